// SPDX-License-Identifier: GPL-3.0-or-later
// The phone-book file: parsing, writing, encodings and failures.

#include "phonebook/AddressBook.h"
#include "support/smallfs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <iterator>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace tolvex;

using Fields = QList<QByteArray>;
using Entries = QList<Fields>;

namespace {

// Feeds AddressBook phone-book bytes, from files or straight into parse(), and compares the fields
// it then holds and the bytes it writes back. Many tests follow one path: put a file into a
// temporary folder, load it, change entries, save, and read the result. Expected entries are
// spelled with fields() and actual ones taken out with entriesOf(), so the comparison is on stored
// bytes, not on decoded text. init() gives each test, and each data row, a new folder, so nothing
// on disk carries over. The golden files are found through an environment variable that has to be
// set before the run.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    // A marker instead of an empty array keeps a file that cannot be opened from comparing equal
    // to an empty one.
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return f.readAll();
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    // Opening for writing empties an existing file first. A short write counts as failure, because
    // the number of bytes written must match the content's size.
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

Entries entriesOf(const AddressBook& book)
{
    // The result is a copy of the fields as held, so it stays as it was when the book is changed
    // later. Tests use this to remember a state and compare against it.
    Entries out;
    for (int i = 0; i < book.addressEntryCount; ++i)
        out.append(Fields(book.addressEntries[i].begin(), book.addressEntries[i].end()));
    return out;
}

// Builds one expected entry and pads it with empty fields up to ADDRESS_FIELDS: fields({"b", "2"})
// gives "b", "2" and six empty ones. The last field is not filled in with "0"; a row that expects
// it has to say so.
Fields fields(std::initializer_list<const char*> texts)
{
    Fields out;
    for (const char* t : texts)
        out.append(QByteArray(t));
    while (out.size() < ADDRESS_FIELDS)
        out.append(QByteArray());
    return out;
}

QString goldenPath(const QString& name)
{
    // With TOLVEX_SOURCE_DIR unset the path would start at the root folder and the golden files
    // would not be found.
    return qEnvironmentVariable("TOLVEX_SOURCE_DIR") + u"/tests/data/phonebook/" + name;
}

// A book of n entries in the shape the entry dialog writes.
QByteArray bookOf(int n)
{
    // bookOf(1) gives "PBOOK1.1Name 0|5550000||||||0|". Of the six bars after the number, the
    // first ends the number and the other five end the empty fields 2 to 6.
    QByteArray out("PBOOK1.1");
    for (int i = 0; i < n; ++i)
        out += "Name " + QByteArray::number(i) + "|" + QByteArray::number(5550000 + i) + "||||||0|";
    return out;
}

bool runningAsRoot()
{
    // File permission checks go by the effective user, not the real one, so that is the id to ask
    // for.
    return ::geteuid() == 0;
}

} // namespace

class TestPhoneBook : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void parse_data();
    void parse();
    void emptyBookIsTheHeaderAlone();
    void roundTripOfAwkwardFields();
    void fewerEntriesAfterMore();

    void golden_data();
    void golden();
    void builtBookMatchesGolden();

    void utf8EditKeepsOtherFieldsBytes();
    void fieldsOutliveWhatTheyWereParsedFrom();
    void anotherBookLetsGoOfTheFirst();
    void windows1252EditKeepsOtherFieldsBytes();
    void windows1252TableIsLossless();
    void setTextRefusesWhatCannotBeStored_data();
    void setTextRefusesWhatCannotBeStored();
    void appendAndRemove();
    void changedBookWritesEachFieldAsHeld_data();
    void changedBookWritesEachFieldAsHeld();
    void removalMovesNoEntry();

    void lineBrokenBooksLoseNothing_data();
    void lineBrokenBooksLoseNothing();
    void encodingStaysForTheRun();
    void fullDiskKeepsTheOldBook();

    void loadFailures_data();
    void loadFailures();
    void loadRefusesMoreThanTheTableHolds();
    void saveFailuresKeepTheOldBook();
    void saveKeepsPermissionsAndLinks();
    void saveKeepsModeExactly_data();
    void saveKeepsModeExactly();
    void relativePathsLiveInTheDocumentsFolder();
    void missingDocumentsFolderIsMade_data();
    void missingDocumentsFolderIsMade();
    void createExclusive();
    void createReplacing();

private:
    std::unique_ptr<QTemporaryDir> m_temp; // a fresh folder for every test
    QString tmp(const QString& name) const { return m_temp->filePath(name); }
};

void TestPhoneBook::init()
{
    // Qt Test calls this before each test function and again before each data row. Replacing the
    // old object deletes its folder together with the files in it.
    m_temp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_temp->isValid());
}

void TestPhoneBook::parse_data()
{
    // The content column is the whole file, and the entries column is what the book must hold
    // after loading it. Each row is a book that must load without an error, however odd or short
    // it is.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<Entries>("entries");

    QTest::newRow("header only") << QByteArray("PBOOK1.1") << Entries{};
    QTest::newRow("no bytes at all") << QByteArray() << Entries{};
    QTest::newRow("shorter than the header") << QByteArray("PBOO") << Entries{};
    QTest::newRow("header not compared") << QByteArray("XXXXXXXXAnn|1||||||0|")
                                         << Entries{fields({"Ann", "1", "", "", "", "", "", "0"})};
    // The first eight characters are skipped whatever they are. "PB||||||" is exactly eight, so
    // its bars end no fields and the name starts at "Ann".
    QTest::newRow("separators inside the header are skipped")
        << QByteArray("PB||||||Ann|1||||||0|")
        << Entries{fields({"Ann", "1", "", "", "", "", "", "0"})};
    // Eight bars make one entry even with nothing between them. The last field stays empty:
    // loading does not put in the "0" that appendEntry() gives a new entry.
    QTest::newRow("eight empty fields") << QByteArray("PBOOK1.1||||||||") << Entries{fields({})};
    // The eighth bar completes the entry. "xyz" has no bar after it, so it is no field and does
    // not start a second entry.
    QTest::newRow("text after the last bar ignored")
        << QByteArray("PBOOK1.1a|b|c|d|e|f|g|h|xyz")
        << Entries{fields({"a", "b", "c", "d", "e", "f", "g", "h"})};
    QTest::newRow("two entries") << QByteArray("PBOOK1.1a|1||||||0|b|2||||||0|")
                                 << Entries{fields({"a", "1", "", "", "", "", "", "0"}),
                                            fields({"b", "2", "", "", "", "", "", "0"})};
    // The last entry stops short: kept, its missing fields empty, the text
    // after its last bar ignored.
    QTest::newRow("incomplete last entry")
        << QByteArray("PBOOK1.1a|1||||||0|b|2|tail")
        << Entries{fields({"a", "1", "", "", "", "", "", "0"}), fields({"b", "2"})};
    // Line breaks between entries are not field text; the whole file is read.
    QTest::newRow("entries on lines of their own (LF)")
        << QByteArray("PBOOK1.1\na|1||||||0|\nb|2||||||0|\n")
        << Entries{fields({"a", "1", "", "", "", "", "", "0"}),
                   fields({"b", "2", "", "", "", "", "", "0"})};
    QTest::newRow("entries on lines of their own (CR LF)")
        << QByteArray("PBOOK1.1a|1||||||0|\r\n\r\nb|2||||||0|\r\n")
        << Entries{fields({"a", "1", "", "", "", "", "", "0"}),
                   fields({"b", "2", "", "", "", "", "", "0"})};
    // Here the break stands before the bar that ends the number, in the middle of an entry, so it
    // belongs to field 1 and is kept there.
    QTest::newRow("line break inside an entry is field text")
        << QByteArray("PBOOK1.1a|1\r\n||||||0|")
        << Entries{fields({"a", "1\r\n", "", "", "", "", "", "0"})};
    // The three bytes of the mark come on top of the header. Counted as part of it, they would
    // leave "1.1" at the front of the first name.
    QTest::newRow("byte-order mark before the header")
        << QByteArray("\xEF\xBB\xBFPBOOK1.1a|1||||||0|")
        << Entries{fields({"a", "1", "", "", "", "", "", "0"})};
    // Eight characters, nine bytes in UTF-8.
    QTest::newRow("UTF-8 header of other characters")
        << QByteArray("PB\xC3\x96OK1.1a|1||||||0|")
        << Entries{fields({"a", "1", "", "", "", "", "", "0"})};
    // Nothing is trimmed or unquoted: the blanks around " Doe, J. " and the quotation marks around
    // x are part of the fields.
    QTest::newRow("commas and blanks are field text")
        << QByteArray("PBOOK1.1 Doe, J. | 1 2 |\"x\"|||||0|")
        << Entries{fields({" Doe, J. ", " 1 2 ", "\"x\"", "", "", "", "", "0"})};
}

void TestPhoneBook::parse()
{
    QFETCH(QByteArray, content);
    QFETCH(Entries, entries);
    const QString path = tmp("book.pbk");
    QVERIFY(writeFile(path, content));

    AddressBook book;
    QVERIFY(book.LoadPhoneBook(path));
    // entriesOf() reads as many entries as this count says, so a wrong count is reported here as a
    // plain number before the entries are compared.
    QCOMPARE(book.addressEntryCount, int(entries.size()));
    QCOMPARE(entriesOf(book), entries);
}

void TestPhoneBook::emptyBookIsTheHeaderAlone()
{
    const QString saved = tmp("saved.pbk");
    const QString created = tmp("created.pbk");
    AddressBook book;
    QVERIFY(book.SavePhoneBook(saved));
    // With true the file must not exist yet, which holds in a fresh folder. Creating a book and
    // saving an empty one have to give the same bytes.
    QVERIFY(AddressBook::CreatePhoneBook(created, true));
    QCOMPARE(readFile(saved), QByteArray("PBOOK1.1"));
    QCOMPARE(readFile(created), QByteArray("PBOOK1.1"));

    QVERIFY(book.LoadPhoneBook(created));
    QCOMPARE(book.addressEntryCount, 0);
}

void TestPhoneBook::roundTripOfAwkwardFields()
{
    const QStringList awkward = {
        QStringLiteral("Smith, John"),
        QStringLiteral("  blanks at both ends  "),
        QStringLiteral("\"quoted\""),
        QStringLiteral("it's, \"both\""),
        QStringLiteral(" "),
        QStringLiteral("tab\there"),
        QStringLiteral("Zoë – Ørsted ☎"),
        QString(),
    };
    AddressBook book;
    QVERIFY(book.appendEntry(awkward[0], awkward[1]));
    // This overwrites all eight fields, also the "0" that appendEntry() put in the last one, which
    // becomes empty. The second entry below is left alone and so still ends in "0".
    for (int f = 0; f < ADDRESS_FIELDS; ++f)
        QVERIFY(book.setText(0, f, awkward[f]));
    QVERIFY(book.appendEntry(QString(), QString())); // an entry with nothing in it
    const QString path = tmp("awkward.pbk");
    QVERIFY(book.SavePhoneBook(path));

    AddressBook loaded;
    QVERIFY(loaded.LoadPhoneBook(path));
    QCOMPARE(loaded.addressEntryCount, 2);
    for (int f = 0; f < ADDRESS_FIELDS; ++f)
        QCOMPARE(loaded.text(0, f), awkward[f]);
    QCOMPARE(entriesOf(loaded)[1], fields({"", "", "", "", "", "", "", "0"}));
    // Writing a freshly loaded book must give back the bytes it was read from, blanks, quotation
    // marks and empty fields included.
    QCOMPARE(loaded.serialize(), readFile(path));
}

// One object loads a book of three entries and then a book of one. A load has to replace what was
// held, so neither the lookup by index nor the saved file may show entries 1 and 2 of the larger
// book.
void TestPhoneBook::fewerEntriesAfterMore()
{
    const QString big = tmp("big.pbk");
    const QString small = tmp("small.pbk");
    QVERIFY(writeFile(big, bookOf(3)));
    QVERIFY(writeFile(small, "PBOOK1.1Only|1||||||0|"));

    AddressBook book;
    QVERIFY(book.LoadPhoneBook(big));
    QCOMPARE(book.addressEntryCount, 3);
    QVERIFY(book.LoadPhoneBook(small));
    QCOMPARE(book.addressEntryCount, 1);
    QCOMPARE(book.text(0, 0), QStringLiteral("Only"));
    QCOMPARE(book.text(1, 0), QString()); // nothing of the old book lingers

    const QString out = tmp("out.pbk");
    QVERIFY(book.SavePhoneBook(out));
    QCOMPARE(readFile(out), QByteArray("PBOOK1.1Only|1||||||0|"));
}

void TestPhoneBook::golden_data()
{
    // Each row names the file to load and the file that saving it unchanged must produce.
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("saved");
    QTest::addColumn<int>("count");
    QTest::addColumn<AddressBook::Encoding>("encoding");

    QTest::newRow("empty") << "empty.pbk"
                           << "empty.pbk" << 0 << AddressBook::Encoding::Utf8;
    QTest::newRow("single") << "single.pbk"
                            << "single.pbk" << 1 << AddressBook::Encoding::Utf8;
    QTest::newRow("awkward UTF-8") << "awkward-utf8.pbk"
                                   << "awkward-utf8.pbk" << 3 << AddressBook::Encoding::Utf8;
    QTest::newRow("Windows-1252") << "cp1252.pbk"
                                  << "cp1252.pbk" << 2 << AddressBook::Encoding::Windows1252;
    // The one row where the two names differ: this input is not in the form the book writes, so
    // the saved bytes are compared with a second file. The other inputs must come back byte for
    // byte.
    QTest::newRow("other program") << "other-program.pbk"
                                   << "other-program.saved.pbk" << 2 << AddressBook::Encoding::Utf8;
}

void TestPhoneBook::golden()
{
    QFETCH(QString, input);
    QFETCH(QString, saved);
    QFETCH(int, count);
    QFETCH(AddressBook::Encoding, encoding);

    AddressBook book;
    // The result is kept in a variable so that a failure can print the reason the load gave.
    const PhoneBookResult loaded = book.LoadPhoneBook(goldenPath(input));
    QVERIFY2(loaded.ok, qPrintable(loaded.error));
    QCOMPARE(book.addressEntryCount, count);
    QCOMPARE(book.encoding, encoding);

    const QString out = tmp("out.pbk");
    QVERIFY(book.SavePhoneBook(out));
    QCOMPARE(readFile(out), readFile(goldenPath(saved)));
}

void TestPhoneBook::builtBookMatchesGolden()
{
    // The format's own example: a 5-character name, a 7-digit number, fields 2
    // to 6 empty and "0" last make 29 bytes.
    AddressBook book;
    QVERIFY(book.appendEntry(QStringLiteral("Alice"), QStringLiteral("5551234")));
    const QString out = tmp("built.pbk");
    QVERIFY(book.SavePhoneBook(out));
    QCOMPARE(readFile(out), readFile(goldenPath("single.pbk")));
    // The sum: 8 for the header, 6 for "Alice|", 8 for "5551234|", 5 bars for the empty fields and
    // 2 for "0|".
    QCOMPARE(readFile(out).size(), 29);

    AddressBook other;
    QVERIFY(other.LoadPhoneBook(goldenPath("other-program.pbk")));
    // Blanks at either end, as the other program wrote them, are still there after loading.
    QCOMPARE(other.text(0, 0), QStringLiteral("Acme, Inc. "));
    QCOMPARE(other.text(0, 1), QStringLiteral("  0 800 123 456"));
    QCOMPARE(other.text(1, 0), QStringLiteral("  Bob  "));
}

void TestPhoneBook::utf8EditKeepsOtherFieldsBytes()
{
    const QString path = tmp("utf8.pbk");
    // The test saves over the file it loaded, so it works on a copy and leaves the golden file as
    // it is.
    QVERIFY(QFile::copy(goldenPath("awkward-utf8.pbk"), path));
    AddressBook book;
    QVERIFY(book.LoadPhoneBook(path));
    QCOMPARE(book.text(1, 0), QStringLiteral("Zoë Ørsted"));
    QCOMPARE(book.text(1, 2), QStringLiteral("Straße 5"));

    QVERIFY(book.setText(1, 1, QStringLiteral("☎ 12")));
    QVERIFY(book.SavePhoneBook(path));
    // The expected bytes are the golden file with this one number exchanged, so a change to any
    // other byte of the book shows up in the comparison.
    QByteArray expected = readFile(goldenPath("awkward-utf8.pbk"));
    expected.replace("0049-30-555", "\xE2\x98\x8E 12");
    QCOMPARE(readFile(path), expected);
}

void TestPhoneBook::fieldsOutliveWhatTheyWereParsedFrom()
{
    const Entries expected{fields({"Ann", "111", "", "", "", "", "", "0"}),
                           fields({"Bob", "222", "x", "", "", "", "", "1"})};
    AddressBook book;
    {
        // The inner block also ends the life of the buffer, so the fields must stand both its
        // change and its destruction.
        QByteArray content("PBOOK1.1Ann|111||||||0|Bob|222|x|||||1|");
        book.parse(content);
        content.fill('#'); // the caller's buffer, changed after the parse
    }
    QCOMPARE(entriesOf(book), expected);

    // Raw data the caller reuses is not the book's to keep.
    char raw[] = "PBOOK1.1Ann|111||||||0|Bob|222|x|||||1|";
    AddressBook fromRaw;
    // fromRawData() makes no copy, so Qt's sharing does not guard these bytes: a field that still
    // pointed into the array would turn into '#' signs below. The size leaves out the terminating
    // zero of the literal.
    fromRaw.parse(QByteArray::fromRawData(raw, qsizetype(sizeof raw - 1)));
    std::fill(std::begin(raw), std::end(raw) - 1, '#');
    QCOMPARE(entriesOf(fromRaw), expected);

    // A field taken out and changed leaves the book, and its neighbours, as
    // they were.
    QByteArray name = book.addressEntries[0][0];
    // The copy may share storage with the book until it is written to. If the write reached the
    // shared bytes, the held name would change, and the longer text appended next would run over
    // the number behind it.
    name[0] = 'X';
    name.append("ette");
    QCOMPARE(entriesOf(book), expected);
    QVERIFY(book.setText(0, 0, QStringLiteral("Anna")));
    QCOMPARE(book.serialize(), QByteArray("PBOOK1.1Anna|111||||||0|Bob|222|x|||||1|"));
}

void TestPhoneBook::anotherBookLetsGoOfTheFirst()
{
    const Entries firstEntries{fields({"Ann", "111", "", "", "", "", "", "0"}),
                               fields({"Bob", "222", "y", "", "", "", "", "1"})};
    const Entries secondEntries{fields({"Cy", "333", "", "", "", "", "", "0"})};
    QByteArray first("PBOOK1.1Ann|111||||||0|Bob|222|x|||||1|");
    QByteArray second("PBOOK1.1Cy|333||||||0|");
    AddressBook book;
    book.parse(first);
    // isDetached() is false while another QByteArray uses the same data, so the test can see
    // whether the book still holds on to the content it parsed.
    QVERIFY(!first.isDetached());                     // the book's fields share it
    QVERIFY(book.setText(1, 2, QStringLiteral("y"))); // a field of its own
    QCOMPARE(entriesOf(book), firstEntries);

    // The slots are reused: what they held of the first content goes.
    book.parse(second);
    // A single field left over in a reused slot would keep the whole first content in memory.
    // Entry 1 is not overwritten by the shorter second book, so its fields have to be released as
    // well.
    QVERIFY(first.isDetached());
    QCOMPARE(entriesOf(book), secondEntries);
    // The same content again, over fields that already share it.
    book.parse(second);
    // Here the fields being replaced share the same data as the content being read, so letting go
    // of the old ones must not disturb the new ones.
    QCOMPARE(entriesOf(book), secondEntries);
    QVERIFY(!second.isDetached());
    second.fill('#'); // the caller's copy is its own again
    QCOMPARE(entriesOf(book), secondEntries);

    book.parse(first);
    QVERIFY(!first.isDetached());
    // Only entry 0 is compared, since firstEntries[1] has the edited "y" where the content itself
    // has "x".
    QCOMPARE(entriesOf(book)[0], firstEntries[0]);
    book.parse(QByteArray("PBOOK1.1"));
    // A book without entries writes over no slot at all, yet the slots used before must still give
    // up the content.
    QVERIFY(first.isDetached());
    QCOMPARE(book.addressEntryCount, 0);
}

void TestPhoneBook::windows1252EditKeepsOtherFieldsBytes()
{
    const QString path = tmp("cp1252.pbk");
    QVERIFY(QFile::copy(goldenPath("cp1252.pbk"), path));
    // QFile::copy() takes the permissions of its source along, so the copy is made writable
    // whatever those are.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    AddressBook book;
    QVERIFY(book.LoadPhoneBook(path));
    QCOMPARE(book.encoding, AddressBook::Encoding::Windows1252);
    QCOMPARE(book.text(0, 0), QStringLiteral("René Müller"));
    QCOMPARE(book.text(0, 2), QStringLiteral("€ 5,00"));
    QCOMPARE(book.text(0, 3), QStringLiteral("“hi”"));
    // Windows-1252 assigns no character to these five bytes. They decode to the control characters
    // of the same number, which lets them be written back unchanged.
    QCOMPARE(book.text(0, 4), QString::fromUtf16(u"\u0081\u008D\u008F\u0090\u009D"));

    // Written in the book's own code page; a character it lacks is refused.
    QVERIFY(book.setText(1, 0, QStringLiteral("Zoë €")));
    // A refused edit must leave the old text in place, not a replacement character; the next check
    // reads "123" again.
    QVERIFY(!book.setText(1, 1, QStringLiteral("日本")));
    QCOMPARE(book.text(1, 1), QStringLiteral("123"));
    QVERIFY(book.SavePhoneBook(path));
    QByteArray expected = readFile(goldenPath("cp1252.pbk"));
    // The edited name takes one byte per character: \xEB for the letter and \x80 for the euro
    // sign. UTF-8 would need two and three.
    expected.replace("Plain|", "Zo\xEB \x80|");
    QCOMPARE(readFile(path), expected);
}

void TestPhoneBook::windows1252TableIsLossless()
{
    // Takes all 256 byte values through decoding and back. If two bytes decoded to the same
    // character, or one to nothing, a book could not be saved with its other fields unchanged.
    QByteArray all(256, Qt::Uninitialized);
    for (int b = 0; b < 256; ++b)
        all[b] = static_cast<char>(b);
    const QString text = decodeWindows1252(all);
    QCOMPARE(text.size(), 256);
    // Samples from the range where the code page departs from Latin-1. 0xE9, further down, lies
    // outside that range and keeps its number.
    QCOMPARE(text[0x80], QChar(0x20AC));
    QCOMPARE(text[0x8A], QChar(0x0160));
    QCOMPARE(text[0x9F], QChar(0x0178));
    QCOMPARE(text[0xE9], QChar(0x00E9));
    QByteArray back;
    QVERIFY(encodeWindows1252(text, back));
    QCOMPARE(back, all);

    // C1 controls the code page puts characters on have no byte of their own.
    QVERIFY(!encodeWindows1252(QString(QChar(0x0080)), back));
    QVERIFY(!encodeWindows1252(QString(QChar(0x009F)), back));
    // This character fits in no single byte and is not among those the code page places at 0x80 to
    // 0x9F, so it is refused as well.
    QVERIFY(!encodeWindows1252(QString(QChar(0x0100)), back));
}

void TestPhoneBook::setTextRefusesWhatCannotBeStored_data()
{
    QTest::addColumn<QString>("value");
    // A bar ends a field, so "a|b" would come back as two fields and push the rest of the entry
    // along by one.
    QTest::newRow("bar") << QStringLiteral("a|b");
    // Breaks between entries are skipped when a book is read, so one at the front of a name would
    // be lost on the next load.
    QTest::newRow("CR") << QStringLiteral("a\rb");
    QTest::newRow("LF") << QStringLiteral("a\nb");
    // Half of a surrogate pair is no character and has no valid UTF-8 form.
    QTest::newRow("lone surrogate") << QString(QChar(0xD800));
}

void TestPhoneBook::setTextRefusesWhatCannotBeStored()
{
    QFETCH(QString, value);
    AddressBook book;
    QVERIFY(book.appendEntry(QStringLiteral("Ann"), QStringLiteral("1")));
    const AddressEntry before = book.addressEntries[0];
    QVERIFY(!book.setText(0, 0, value));
    QVERIFY(!book.appendEntry(value, QStringLiteral("2")));
    // The bad text is tried as the name and as the number. In both cases the call must add
    // nothing, not an entry with one good field.
    QVERIFY(!book.appendEntry(QStringLiteral("Bob"), value));
    QCOMPARE(book.addressEntries[0], before);
    QCOMPARE(book.addressEntryCount, 1);
    // storable() is asked only about the bar and the line breaks. For the lone surrogate the test
    // shows just that setText() and appendEntry() refuse it.
    if (value.contains(u'|') || value.contains(u'\r') || value.contains(u'\n'))
        QVERIFY(!AddressBook::storable(value));
}

void TestPhoneBook::appendAndRemove()
{
    AddressBook book;
    for (int i = 0; i < 3; ++i)
        QVERIFY(book.appendEntry(QStringLiteral("N%1").arg(i), QString::number(i)));
    book.removeEntry(0);
    QCOMPARE(book.addressEntryCount, 2);
    QCOMPARE(book.text(0, 0), QStringLiteral("N1"));
    QCOMPARE(book.text(1, 0), QStringLiteral("N2"));
    // Index 2 held N2 before the removal. Past the count the answer is an empty text, not what the
    // slot had before.
    QCOMPARE(book.text(2, 0), QString());
    book.removeEntry(5); // out of range: nothing
    // An edit of an entry the book does not hold fails and writes nothing.
    QVERIFY(!book.setText(2, 0, QStringLiteral("ghost")));
    QVERIFY(!book.setText(-1, 0, QStringLiteral("ghost")));
    QCOMPARE(book.serialize(), QByteArray("PBOOK1.1N1|1||||||0|N2|2||||||0|"));

    // The table is full at 65001 entries.
    AddressBook full;
    QVERIFY(writeFile(tmp("full.pbk"), bookOf(MAX_ADDRESS_ENTRIES)));
    QVERIFY(full.LoadPhoneBook(tmp("full.pbk")));
    QCOMPARE(full.addressEntryCount, MAX_ADDRESS_ENTRIES);
    QVERIFY(!full.appendEntry(QStringLiteral("one more"), QStringLiteral("1")));
    QCOMPARE(full.addressEntryCount, MAX_ADDRESS_ENTRIES);
    // One removal makes room for one entry, and the new one gets the last index, 65000.
    full.removeEntry(MAX_ADDRESS_ENTRIES - 1);
    QVERIFY(full.appendEntry(QStringLiteral("last"), QStringLiteral("1")));
    QCOMPARE(full.text(MAX_ADDRESS_ENTRIES - 1, 0), QStringLiteral("last"));
}

// Whatever happened to a loaded book, it is written as its fields say, field
// by field: the parts copied from the file as they were read end where an
// entry was edited, removed, added or reordered.
void TestPhoneBook::changedBookWritesEachFieldAsHeld_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("change");
    const QByteArray plain = bookOf(6);
    QByteArray empties("PBOOK1.1");
    // Even entries are like "x0|||||||0|", with only the name and the last field filled. Odd ones
    // are eight bare bars, without the "0", so empty fields of both kinds lie next to each other.
    for (int i = 0; i < 6; ++i)
        empties += i % 2 ? QByteArray("||||||||") : "x" + QByteArray::number(i) + "|||||||0|";
    const QByteArray lines = "\xEF\xBB\xBFPBOOK1.1\r\nA|1||||||0|\r\nB|2||||||0|\nC|3||||||0|";
    // The last entry has just two complete fields, and "x" is dropped. It must still be written
    // with all eight bars, so its bytes in the file cannot simply be copied.
    const QByteArray shortLast = "PBOOK1.1A|1||||||0|B|2||||||0|C|3|x";
    for (const auto& [name, content] :
         {std::pair{"plain", plain}, std::pair{"empty fields", empties},
          std::pair{"mark and line breaks", lines}, std::pair{"last entry short", shortLast}}) {
        // Each of the four books meets each of the eight changes, which makes 32 rows with names
        // such as "plain, remove first".
        for (const char* change : {"none", "remove first", "remove middle", "remove last",
                                   "edit middle", "empty a field", "append", "remove all"})
            QTest::addRow("%s, %s", name, change) << content << QString::fromLatin1(change);
    }
}

void TestPhoneBook::changedBookWritesEachFieldAsHeld()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, change);
    AddressBook book;
    book.parse(content);
    const int n = book.addressEntryCount;
    // With at least three entries, index 1 is neither the first nor the last, as the "middle"
    // changes need.
    QVERIFY(n >= 3);
    if (change == QLatin1String("remove first")) {
        book.removeEntry(0);
    } else if (change == QLatin1String("remove middle")) {
        book.removeEntry(1);
    } else if (change == QLatin1String("remove last")) {
        book.removeEntry(n - 1);
    } else if (change == QLatin1String("edit middle")) {
        QVERIFY(book.setText(1, 0, QStringLiteral("Edited")));
    } else if (change == QLatin1String("empty a field")) {
        QVERIFY(book.setText(1, 1, QString()));
    } else if (change == QLatin1String("append")) {
        // Removing an entry first means the new one joins a book whose order already differs from
        // the file it was read from.
        book.removeEntry(1);
        QVERIFY(book.appendEntry(QStringLiteral("New"), QStringLiteral("9")));
    } else if (change == QLatin1String("remove all")) {
        while (book.addressEntryCount > 0)
            book.removeEntry(0);
    }
    // The byte-order mark is kept, even when every entry is removed, but the line breaks are not:
    // the expected text puts the entries right behind the header and each other.
    QByteArray expected = content.startsWith("\xEF\xBB\xBF") ? "\xEF\xBB\xBFPBOOK1.1" : "PBOOK1.1";
    // The expectation is built from the fields the book holds after the change, so it checks that
    // serialize() agrees with them, not that the change itself was right.
    for (const Fields& entry : entriesOf(book)) {
        for (const QByteArray& field : entry)
            expected += field + '|';
    }
    QCOMPARE(book.serialize(), expected);
    // And again, after another look at the same entries.
    QCOMPARE(book.serialize(), expected);
}

// A removal leaves every other entry where it is: the entries after it are
// reached one index lower, in the same place.
void TestPhoneBook::removalMovesNoEntry()
{
    AddressBook book;
    book.parse(bookOf(1000));
    const AddressBook& held = book;
    std::vector<const AddressEntry*> before;
    for (int i = 0; i < held.addressEntryCount; ++i)
        before.push_back(&held.addressEntries[std::size_t(i)]);
    book.removeEntry(0);
    // Indexes have already moved down by one, so this removes what was entry 501 at the start.
    book.removeEntry(500);
    QCOMPARE(held.addressEntryCount, 998);
    for (int i = 0; i < held.addressEntryCount; ++i) {
        // Up to index 499 one removed entry lies before, from 500 on two: 499 was 500, and 500 was
        // 502, since 501 is gone. The name check at the end uses the same pair.
        const int was = i < 500 ? i + 1 : i + 2;
        QCOMPARE(&held.addressEntries[std::size_t(i)], before[size_t(was)]);
    }
    QCOMPARE(book.text(0, 0), QStringLiteral("Name 1"));
    QCOMPARE(book.text(500, 0), QStringLiteral("Name 502"));
}

// As a text editor or another program writes books: the header on a line of
// its own, or one entry per line. Edited, deleted from and saved, every entry
// is still there.
void TestPhoneBook::lineBrokenBooksLoseNothing_data()
{
    QTest::addColumn<QByteArray>("content");
    QByteArray entries;
    QByteArray perLine = "PBOOK1.1\r\n";
    for (int i = 0; i < 5; ++i) {
        // Entry 4 becomes "Name 4, Ltd.|05550004|a|b|c|d|e|0|". All eight fields are filled, so
        // one that is lost or shifted shows at once.
        const QByteArray entry = "Name " + QByteArray::number(i) + ", Ltd.|0" +
                                 QByteArray::number(5550000 + i) + "|a|b|c|d|e|0|";
        entries += entry;
        perLine += entry + "\r\n";
    }
    QTest::newRow("header on its own line") << QByteArray("PBOOK1.1\n" + entries);
    QTest::newRow("one entry per CRLF line") << perLine;
}

void TestPhoneBook::lineBrokenBooksLoseNothing()
{
    QFETCH(QByteArray, content);
    const QString path = tmp("book.pbk");
    QVERIFY(writeFile(path, content));

    AddressBook book;
    QVERIFY(book.LoadPhoneBook(path));
    QCOMPARE(book.addressEntryCount, 5);
    const Entries before = entriesOf(book);
    QCOMPARE(before[4], fields({"Name 4, Ltd.", "05550004", "a", "b", "c", "d", "e", "0"}));

    // Saving after an edit writes the book without its line breaks. Loading it again must give the
    // same five entries with only this name changed.
    QVERIFY(book.setText(2, 0, QStringLiteral("Renamed")));
    QVERIFY(book.SavePhoneBook(path));
    AddressBook again;
    QVERIFY(again.LoadPhoneBook(path));
    Entries expected = before;
    expected[2][0] = "Renamed";
    QCOMPARE(entriesOf(again), expected);

    // A second round with the two objects swapped: one removes, appends and saves, and the other
    // loads the result over the entries it still holds.
    again.removeEntry(0);
    QVERIFY(again.appendEntry(QStringLiteral("New"), QStringLiteral("1")));
    QVERIFY(again.SavePhoneBook(path));
    QVERIFY(book.LoadPhoneBook(path));
    expected.removeFirst();
    expected.append(fields({"New", "1", "", "", "", "", "", "0"}));
    QCOMPARE(entriesOf(book), expected);
}

// Deleting the last accented entry of a Windows-1252 book leaves bytes that
// are valid UTF-8; loaded again in the same run it is still Windows-1252.
void TestPhoneBook::encodingStaysForTheRun()
{
    const QString path = tmp("cp.pbk");
    // The literal is split because "c" is a hexadecimal digit: unsplit, the escape would take it
    // in as part of the byte's number.
    QVERIFY(writeFile(path, "PBOOK1.1\xC9"
                            "cole|1||||||0|Plain|2||||||0|"));
    AddressBook book;
    QVERIFY(book.LoadPhoneBook(path));
    QCOMPARE(book.encoding, AddressBook::Encoding::Windows1252);
    book.removeEntry(0);
    QVERIFY(book.SavePhoneBook(path));

    QVERIFY(book.LoadPhoneBook(tmp("./cp.pbk"))); // the same file by another spelling
    QCOMPARE(book.encoding, AddressBook::Encoding::Windows1252);
    // This shows which encoding is in force: the letter must be saved as the single byte \xC9, not
    // as the two bytes \xC3\x89 of UTF-8.
    QVERIFY(book.appendEntry(QStringLiteral("\u00C9mile"), QStringLiteral("3")));
    QVERIFY(book.SavePhoneBook(path));
    QCOMPARE(readFile(path), QByteArray("PBOOK1.1Plain|2||||||0|\xC9"
                                        "mile|3||||||0|"));
    QVERIFY(book.LoadPhoneBook(path));
    QCOMPARE(book.text(1, 0), QStringLiteral("\u00C9mile"));

    // A UTF-8 book whose bytes turn invalid in UTF-8 is read as Windows-1252.
    const QString utf8 = tmp("utf8.pbk");
    QVERIFY(writeFile(utf8, "PBOOK1.1\xC3\x89"
                            "cole|1||||||0|"));
    QVERIFY(book.LoadPhoneBook(utf8));
    QCOMPARE(book.encoding, AddressBook::Encoding::Utf8);
    // What the book was read as before does not outweigh its bytes here: \xC9 followed by "c" is
    // not valid UTF-8. So a Windows-1252 book keeps its encoding, while a UTF-8 one can change.
    QVERIFY(writeFile(utf8, "PBOOK1.1\xC9"
                            "cole|1||||||0|"));
    QVERIFY(book.LoadPhoneBook(utf8));
    QCOMPARE(book.encoding, AddressBook::Encoding::Windows1252);
    QCOMPARE(book.text(0, 0), QStringLiteral("\u00C9cole"));
}

void TestPhoneBook::fullDiskKeepsTheOldBook()
{
    test::SmallFilesystem disk;
    // Without the small filesystem there is no full disk to test on, so the test is skipped with
    // the reason instead of failing.
    if (!disk.mounted())
        QSKIP(qPrintable(disk.error()));
    const QString path = disk.filePath(QStringLiteral("book.pbk"));
    const QByteArray old = bookOf(300);
    QVERIFY(writeFile(path, old));
    AddressBook book;
    QVERIFY(book.LoadPhoneBook(path));
    QVERIFY(book.appendEntry(QStringLiteral("One more"), QStringLiteral("1")));
    // The disk is filled only after the old book is written and loaded, so the saves that follow
    // are the first to run out of space.
    QVERIFY(disk.fill());

    // A book larger than a write buffer, then one smaller (written only at
    // the end by buffered files): both fail, the old book stays whole.
    for (int entries : {301, 1}) {
        // In the first pass nothing is removed, as 300 loaded entries and one added make 301. The
        // second pass leaves only "One more".
        while (book.addressEntryCount > entries)
            book.removeEntry(0);
        const PhoneBookResult saved = book.SavePhoneBook(path);
        QVERIFY(!saved);
        QVERIFY2(saved.error.contains(QStringLiteral("No space left on device")),
                 qPrintable(saved.error));
        QCOMPARE(readFile(path), old);
    }
    // Creating over an existing book follows the same rule as saving: if the new one cannot be
    // written, the old one is still there.
    const PhoneBookResult created = AddressBook::CreatePhoneBook(path);
    QVERIFY(!created);
    QCOMPARE(readFile(path), old);
    // Beside the book only the file that takes up the space is left, so the failed attempts leave
    // no partial file behind, hidden ones included.
    QCOMPARE(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList({".filler", "book.pbk"}));

    // With space free again the same object can be saved, so the failed saves have not spoilt the
    // entries it holds.
    disk.release();
    QVERIFY(book.SavePhoneBook(path));
    QVERIFY(book.LoadPhoneBook(path));
    QCOMPARE(book.addressEntryCount, 1);
}

void TestPhoneBook::loadFailures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << "missing.pbk"
                             << "No such file or directory";
    // Only this one word of the message is required for a folder, while the other rows ask for the
    // whole phrase.
    QTest::newRow("folder") << "folder"
                            << "directory";
    QTest::newRow("unreadable") << "unreadable.pbk"
                                << "Permission denied";
}

void TestPhoneBook::loadFailures()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    QVERIFY(QDir(m_temp->path()).mkpath("folder"));
    const QString unreadable = tmp("unreadable.pbk");
    QVERIFY(writeFile(unreadable, bookOf(2)));
    QVERIFY(QFile::setPermissions(unreadable, QFileDevice::Permissions()));
    // The superuser can read a file with no permission bits at all, so this row would see a load
    // that succeeds.
    if (name == u"unreadable.pbk" && runningAsRoot())
        QSKIP("permissions do not bind the superuser");

    const QString good = tmp("good.pbk");
    QVERIFY(writeFile(good, bookOf(3)));
    AddressBook book;
    // Three entries are loaded first, so that the checks at the end prove the failed load emptied
    // the book and did not just leave it empty.
    QVERIFY(book.LoadPhoneBook(good));

    const QString path = tmp(name);
    const PhoneBookResult result = book.LoadPhoneBook(path);
    QVERIFY(!result.ok);
    // The result also converts to bool, the form used across these tests, and it must agree with
    // ok.
    QVERIFY(!result);
    QVERIFY2(result.error.startsWith(u"Cannot read phone book " + path + u": "),
             qPrintable(result.error));
    QVERIFY2(result.error.contains(reason), qPrintable(result.error));
    QCOMPARE(book.addressEntryCount, 0);
    QCOMPARE(book.text(0, 0), QString());
    QCOMPARE(book.serialize(), QByteArray("PBOOK1.1"));
}

void TestPhoneBook::loadRefusesMoreThanTheTableHolds()
{
    const QString path = tmp("huge.pbk");
    // One entry too many, even when the last one is incomplete.
    QVERIFY(writeFile(path, bookOf(MAX_ADDRESS_ENTRIES) + "x|"));
    AddressBook book;
    // This entry must be gone after the refusal: the book ends up empty, with neither its old
    // content nor the first part of the file.
    QVERIFY(book.appendEntry(QStringLiteral("held"), QStringLiteral("1")));
    const PhoneBookResult result = book.LoadPhoneBook(path);
    QVERIFY(!result);
    QCOMPARE(result.error,
             u"Cannot read phone book " + path + u": it holds more than 65001 entries");
    QCOMPARE(book.addressEntryCount, 0);
    QCOMPARE(book.text(0, 0), QString());
}

void TestPhoneBook::saveFailuresKeepTheOldBook()
{
    AddressBook book;
    QVERIFY(book.appendEntry(QStringLiteral("New"), QStringLiteral("2")));

    // Into a missing folder, below a file, onto a folder.
    QVERIFY(writeFile(tmp("plain"), "x"));
    QVERIFY(QDir(m_temp->path()).mkpath("isdir"));
    for (const QString& path : {tmp("missing/book.pbk"), tmp("plain/book.pbk"), tmp("isdir")}) {
        const PhoneBookResult result = book.SavePhoneBook(path);
        QVERIFY2(!result, qPrintable(path));
        QVERIFY2(result.error.startsWith(u"Cannot write phone book " + path + u": "),
                 qPrintable(result.error));
        // The sum is the length of the message with nothing after the last colon, so anything
        // longer carries a reason.
        QVERIFY2(result.error.size() >
                     QStringLiteral("Cannot write phone book : ").size() + path.size(),
                 qPrintable(result.error)); // a reason follows
    }
    QVERIFY(QFileInfo(tmp("isdir")).isDir());

    // The skip comes only here, so the three failures above, which do not depend on permissions,
    // are checked for root too.
    if (runningAsRoot())
        QSKIP("permissions do not bind the superuser");
    // The file is writable but its folder is not: an in-place rewrite would be
    // possible, but only a replace is crash-safe, so the save fails and the old
    // book stays whole.
    QVERIFY(QDir(m_temp->path()).mkpath("locked"));
    const QString path = tmp("locked/book.pbk");
    QVERIFY(writeFile(path, "PBOOK1.1Old|1||||||0|"));
    // Read and search permission let the book be found and opened, but no file can be created or
    // renamed in the folder.
    QVERIFY(QFile::setPermissions(tmp("locked"), QFile::ReadOwner | QFile::ExeOwner));
    const PhoneBookResult result = book.SavePhoneBook(path);
    // The permissions are given back before the checks, since a failing check returns at once and
    // would leave a folder that cannot be cleared away.
    QVERIFY(QFile::setPermissions(tmp("locked"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(!result);
    QVERIFY2(result.error.startsWith(u"Cannot write phone book " + path + u": "),
             qPrintable(result.error));
    QCOMPARE(readFile(path), QByteArray("PBOOK1.1Old|1||||||0|"));
    QCOMPARE(QDir(tmp("locked")).entryList(QDir::Files | QDir::Hidden), QStringList{"book.pbk"});
}

void TestPhoneBook::saveKeepsPermissionsAndLinks()
{
    const QString path = tmp("shared.pbk");
    QVERIFY(writeFile(path, "PBOOK1.1"));
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
    struct stat before;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);

    AddressBook book;
    QVERIFY(book.appendEntry(QStringLiteral("Ann"), QStringLiteral("1")));
    QVERIFY(book.SavePhoneBook(path));
    struct stat after;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &after), 0);
    // The mask drops the file-type bits of st_mode and keeps the permission bits with set-id and
    // sticky.
    QCOMPARE(after.st_mode & 07777, mode_t(0640));
    QCOMPARE(readFile(path), QByteArray("PBOOK1.1Ann|1||||||0|"));

    // A book reached through a symlink stays a symlink; its target is written.
    const QString link = tmp("link.pbk");
    QVERIFY(QFile::link(path, link));
    QVERIFY(book.appendEntry(QStringLiteral("Bob"), QStringLiteral("2")));
    QVERIFY(book.SavePhoneBook(link));
    // A save that replaced the path itself would turn the link into a plain file and leave the
    // shared book without Bob.
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(readFile(path), QByteArray("PBOOK1.1Ann|1||||||0|Bob|2||||||0|"));
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &after), 0);
    QCOMPARE(after.st_mode & 07777, mode_t(0640));

    // No temporary file is left beside the book.
    QCOMPARE(QDir(m_temp->path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList({"link.pbk", "shared.pbk"}));
}

// Also as root, whose write access to a 0444 file must not turn into 0644.
void TestPhoneBook::saveKeepsModeExactly_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("0444 read-only") << 0444;
    QTest::newRow("0400 owner read-only") << 0400;
    QTest::newRow("0604") << 0604;
    // Under a common umask of 022 a newly made file could not get this mode by itself: 0660 would
    // come out as 0640.
    QTest::newRow("0660") << 0660;
    QTest::newRow("0600") << 0600;
}

void TestPhoneBook::saveKeepsModeExactly()
{
    QFETCH(int, mode);
    const QString path = tmp("mode.pbk");
    QVERIFY(writeFile(path, "PBOOK1.1"));
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
    AddressBook book;
    QVERIFY(book.appendEntry(QStringLiteral("Ann"), QStringLiteral("1")));
    const PhoneBookResult saved = book.SavePhoneBook(path);
    struct stat after;
    // The mode is checked whether or not the save went through, because a read-only book may be
    // refused. The content is compared only after a save that reports success.
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &after), 0);
    QCOMPARE(after.st_mode & 07777, mode_t(mode));
    if (saved)
        QCOMPARE(readFile(path), QByteArray("PBOOK1.1Ann|1||||||0|"));
}

// A relative path names the same file wherever the program was started.
void TestPhoneBook::relativePathsLiveInTheDocumentsFolder()
{
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    const QString oldCwd = QDir::currentPath();
    // With no user-dirs.dirs under the configuration folder, Qt takes the documents folder to be
    // Documents below HOME, which puts it inside the temporary folder.
    qputenv("HOME", QFile::encodeName(m_temp->path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(tmp("config"))); // no user-dirs.dirs
    QVERIFY(QDir().mkpath(tmp("Documents")));
    QVERIFY(QDir().mkpath(tmp("started-here")));
    QVERIFY(QDir::setCurrent(tmp("started-here")));
    // The guard runs on every way out, also when a failed check returns early. Environment and
    // working directory belong to the whole process and would otherwise reach the tests that
    // follow.
    const auto restore = qScopeGuard([&] {
        QDir::setCurrent(oldCwd);
        qputenv("HOME", oldHome);
        qputenv("XDG_CONFIG_HOME", oldConfig);
    });

    QCOMPARE(AddressBook::resolvePath(QStringLiteral("friends.pbk")), tmp("Documents/friends.pbk"));
    QCOMPARE(AddressBook::resolvePath(QStringLiteral("./books/../friends.pbk")),
             tmp("Documents/friends.pbk"));
    QCOMPARE(AddressBook::resolvePath(tmp("abs.pbk")), tmp("abs.pbk"));
    // An empty path stays empty and does not turn into the documents folder itself.
    QCOMPARE(AddressBook::resolvePath(QString()), QString());

    QVERIFY(AddressBook::CreatePhoneBook(QStringLiteral("friends.pbk"), true));
    QCOMPARE(readFile(tmp("Documents/friends.pbk")), QByteArray("PBOOK1.1"));
    // The working directory differs from the documents folder on purpose, so a file written
    // relative to it would be found here.
    QVERIFY(!QFile::exists(tmp("started-here/friends.pbk")));
    AddressBook book;
    QVERIFY(book.appendEntry(QStringLiteral("Ann"), QStringLiteral("1")));
    QVERIFY(book.SavePhoneBook(QStringLiteral("friends.pbk")));
    QCOMPARE(readFile(tmp("Documents/friends.pbk")), QByteArray("PBOOK1.1Ann|1||||||0|"));
    AddressBook loaded;
    QVERIFY(loaded.LoadPhoneBook(QStringLiteral("friends.pbk")));
    QCOMPARE(loaded.addressEntryCount, 1);
    QCOMPARE(QDir(tmp("started-here")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList());
}

void TestPhoneBook::missingDocumentsFolderIsMade_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QByteArray>("content");
    // The three ways to write a book are all covered; the last column is what the file must
    // contain afterwards.
    QTest::newRow("create") << "create" << QByteArray("PBOOK1.1");
    QTest::newRow("create exclusive") << "exclusive" << QByteArray("PBOOK1.1");
    QTest::newRow("save") << "save" << QByteArray("PBOOK1.1Ann|1||||||0|");
}

// A fresh account has no documents folder yet.
void TestPhoneBook::missingDocumentsFolderIsMade()
{
    QFETCH(QString, operation);
    QFETCH(QByteArray, content);
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    const QString home = tmp("fresh-" + operation);
    QVERIFY(QDir().mkpath(home));
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(tmp("config"))); // no user-dirs.dirs
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", oldHome);
        qputenv("XDG_CONFIG_HOME", oldConfig);
    });
    // Checks the starting point: if the folder were there already, the rest would prove nothing
    // about making it.
    QVERIFY(!QFileInfo::exists(home + QStringLiteral("/Documents")));

    const QString name = QStringLiteral("kunden.phb");
    PhoneBookResult result;
    if (operation == QLatin1String("save")) {
        AddressBook book;
        QVERIFY(book.appendEntry(QStringLiteral("Ann"), QStringLiteral("1")));
        result = book.SavePhoneBook(name);
    } else {
        // Only the "exclusive" row passes true; "create" passes false and would replace an
        // existing book.
        result = AddressBook::CreatePhoneBook(name, operation == QLatin1String("exclusive"));
    }
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(readFile(home + QStringLiteral("/Documents/kunden.phb")), content);

    // An absolute path's folder is not made on a guess.
    const QString elsewhere = home + QStringLiteral("/not-there/kunden.phb");
    QVERIFY(!AddressBook::CreatePhoneBook(elsewhere).ok);
    QVERIFY(!QFileInfo::exists(home + QStringLiteral("/not-there")));
}

void TestPhoneBook::createExclusive()
{
    const QString file = tmp("existing.pbk");
    const QString folder = tmp("folder");
    const QString dangling = tmp("dangling.pbk");
    const QString target = tmp("target.pbk");
    const QString link = tmp("link.pbk");
    QVERIFY(writeFile(file, "PBOOK1.1Keep|1||||||0|"));
    QVERIFY(writeFile(target, "PBOOK1.1Keep|1||||||0|"));
    QVERIFY(QDir(m_temp->path()).mkdir("folder"));
    // The link points to a file that does not exist. A check that follows links would find nothing
    // there, but the name is taken, so exclusive creation must refuse it.
    QVERIFY(QFile::link(tmp("nowhere.pbk"), dangling));
    QVERIFY(QFile::link(target, link));

    for (const QString& path : {file, folder, dangling, link}) {
        const PhoneBookResult result = AddressBook::CreatePhoneBook(path, true);
        QVERIFY2(!result, qPrintable(path));
        QCOMPARE(result.error, u"Cannot create phone book " + path + u": File exists");
    }
    QCOMPARE(readFile(file), QByteArray("PBOOK1.1Keep|1||||||0|"));
    QCOMPARE(readFile(target), QByteArray("PBOOK1.1Keep|1||||||0|"));
    // The refusal must also not have created the missing file through the link.
    QVERIFY(!QFileInfo::exists(tmp("nowhere.pbk")));
    QVERIFY(QFileInfo(folder).isDir());

    const QString fresh = tmp("fresh.pbk");
    QVERIFY(AddressBook::CreatePhoneBook(fresh, true));
    QCOMPARE(readFile(fresh), QByteArray("PBOOK1.1"));

    const QString inMissing = tmp("missing/new.pbk");
    const PhoneBookResult result = AddressBook::CreatePhoneBook(inMissing, true);
    QVERIFY(!result);
    // A missing folder gives its own reason. Under an absolute path it is not created, unlike the
    // documents folder for a relative one.
    QCOMPARE(result.error,
             u"Cannot create phone book " + inMissing + u": No such file or directory");
}

void TestPhoneBook::createReplacing()
{
    const QString path = tmp("replace.pbk");
    QVERIFY(writeFile(path, bookOf(2)));
    // Without the second argument an existing book is replaced: its two entries go and only the
    // header is left.
    QVERIFY(AddressBook::CreatePhoneBook(path));
    QCOMPARE(readFile(path), QByteArray("PBOOK1.1"));

    const PhoneBookResult result = AddressBook::CreatePhoneBook(tmp("missing/x.pbk"));
    QVERIFY(!result);
    QVERIFY2(result.error.startsWith(u"Cannot create phone book " + tmp("missing/x.pbk")),
             qPrintable(result.error));
}

// Only a core application is set up, so these tests run without a display.
QTEST_GUILESS_MAIN(TestPhoneBook)
#include "test_phonebook.moc"
