// Phone-book entries through CSV and vCard: round trips, what other
// programs write, and malformed files.

#include "addressbook/phonebookexchange.h"

#include <QTest>

using namespace tolvex;

namespace {

// Fills the fields by position: name, fax number, recipient, company, location, voice number,
// remarks, fine resolution, the order of the CSV header that roundTrip() checks. The texts are
// read as UTF-8, and the list must not be longer than EntryTexts.
EntryTexts entry(std::initializer_list<const char*> fields)
{
    EntryTexts e;
    int f = 0;
    for (const char* text : fields)
        e[f++] = QString::fromUtf8(text);
    return e;
}

std::vector<EntryTexts> fieldsOf(const ImportResult& r)
{
    std::vector<EntryTexts> out;
    for (const ImportedEntry& e : r.entries)
        out.push_back(e.fields);
    return out;
}

// Gives an empty array if the encoding fails, so a character outside Windows-1252 in the test data
// makes a test fail instead of slipping through half converted.
QByteArray cp1252(const QString& text)
{
    QByteArray out;
    return encodeWindows1252(text, out) ? out : QByteArray();
}

} // namespace

// Most tests come in pairs, with the _data function supplying the rows. They follow three outcomes
// of an import: taken whole, refused as a whole with an error, or taken with single entries
// skipped and a reason for each. The last two tests cover adding entries to a book and choosing
// the format.
class TestPhoneBookExchange : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void otherProgramsFiles_data();
    void otherProgramsFiles();
    void malformedFiles_data();
    void malformedFiles();
    void skippedEntries_data();
    void skippedEntries();
    void addingToTheBook();
    void formatFromNameOrContent();
};

void TestPhoneBookExchange::roundTrip_data()
{
    QTest::addColumn<int>("format");
    // The format travels as an int, a type QtTest can store and print without further help, and is
    // cast back in the test.
    QTest::newRow("CSV") << int(ExchangeFormat::Csv);
    QTest::newRow("vCard") << int(ExchangeFormat::VCard);
}

void TestPhoneBookExchange::roundTrip()
{
    QFETCH(int, format);
    const auto f = ExchangeFormat(format);
    // Each entry strains something: separators, quotes and backslashes inside fields, a missing
    // name, blanks at both ends, a line that must be folded. The fourth leaves the last field
    // empty, and it has to come back empty, not as the "0" that files without that column get.
    const std::vector<EntryTexts> book = {
        entry({"Ann Lee", "+49 30 1234", "Ann Lee", "ACME, Inc.", "Berlin", "030 99", "calls first",
               "0"}),
        entry({"Büro \"Nord\"", "0401;0402", "Jörg; Ärger", "Grün & Co;KG", "Köln\\Süd", "", "a, b",
               "1"}),
        entry({"", "5550100", "", "", "", "", "", "0"}),
        entry({"  spaced  ", " 0100 ", "", "Mañana €", "", "", "", ""}),
        entry({"A very long name that goes past the seventy-five octets of a vCard line, with "
               "ümlauts to fold",
               "1", "", "", "", "", "", "0"}),
    };
    const QByteArray file = exportContacts(f, book);
    const ImportResult back = importContacts(f, file);
    QVERIFY2(!back.refused, qPrintable(back.error));
    QVERIFY2(back.skipped.isEmpty(), qPrintable(back.skipped.join('\n')));
    QCOMPARE(fieldsOf(back), book);
    if (f == ExchangeFormat::VCard) {
        // Splitting at the line feed leaves the CR on each line. The size counts bytes, so an
        // umlaut in UTF-8 weighs two, and folding has to count the same way.
        for (const QByteArray& line : file.split('\n'))
            QVERIFY2(line.size() <= 76, line.constData()); // 75 octets and the CR
        QVERIFY(file.contains("VERSION:3.0\r\n"));
        QVERIFY(file.contains("TEL;TYPE=fax:5550100\r\n"));
    } else {
        // The file starts with the UTF-8 byte order mark. The escape \xBF ends before "Name" only
        // because N is no hexadecimal digit; a header starting with a letter from A to F would
        // need a split literal.
        QVERIFY(file.startsWith("\xEF\xBB\xBFName,Fax number,Recipient,Company,Location,"
                                "Voice number,Remarks,Fine resolution\r\n"));
    }
}

void TestPhoneBookExchange::otherProgramsFiles_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("format");
    QTest::addColumn<std::vector<EntryTexts>>("expected");

    // The ü of "Müller" is the single byte 0xFC here, which valid UTF-8 never contains, so the
    // text has to be read as Windows-1252. Columns are found by their German titles, and the
    // absent resolution column gives "0".
    QTest::newRow("German spreadsheet: Windows-1252, semicolons")
        << cp1252(QStringLiteral("Name;Firma;Telefax;Ort\r\nMüller;Grün GmbH;0301 22;Köln\r\n"))
        << int(ExchangeFormat::Csv)
        << std::vector<EntryTexts>{
               entry({"Müller", "0301 22", "", "Grün GmbH", "Köln", "", "", "0"})};
    // The fax column comes first, so columns must be matched by title and not by position. The
    // quoted line break belongs to the field and does not end the record.
    QTest::newRow("tab separated, UTF-8, quoted line break")
        << QByteArray("Fax\tName\tNotes\n0100\tAnn\t\"two\nlines\"\n") << int(ExchangeFormat::Csv)
        << std::vector<EntryTexts>{entry({"Ann", "0100", "", "", "", "", "two\nlines", "0"})};
    // Two name columns are joined to "Ann Lee", and the comma inside the quoted company does not
    // split it.
    QTest::newRow("mail program: first and last name, business fax")
        << QByteArray("First Name,Last Name,Business Fax,Business Phone,Company\r\n"
                      "Ann,Lee,+1 555 0100,+1 555 0199,\"ACME, Inc.\"\r\n")
        << int(ExchangeFormat::Csv)
        << std::vector<EntryTexts>{
               entry({"Ann Lee", "+1 555 0100", "", "ACME, Inc.", "", "+1 555 0199", "", "0"})};
    // Unfolding drops the line break and one blank, so "Ann", break, two blanks, "Lee" gives "Ann
    // Lee". The N parts are rearranged to "Dr. Ann Lee" for the recipient, only the first part of
    // ORG becomes the company, the fourth part of ADR gives the location, and "tel:" is cut from
    // the numbers.
    QTest::newRow("vCard 4.0: uri numbers, folded and escaped")
        << QByteArray("BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Ann\r\n  Lee\r\nN:Lee;Ann;;Dr.;\r\n"
                      "ORG:ACME\\, Inc.;Sales\r\nTEL;VALUE=uri;TYPE=\"fax,work\":tel:+49-30-1\r\n"
                      "TEL;TYPE=voice:tel:+49-30-2\r\nADR:;;Main St 1;Berlin;;10115;DE\r\n"
                      "NOTE:line one\\nline two\r\nEND:VCARD\r\n")
        << int(ExchangeFormat::VCard)
        << std::vector<EntryTexts>{entry({"Ann Lee", "+49-30-1", "Dr. Ann Lee", "ACME, Inc.",
                                          "Berlin", "+49-30-2", "line one\nline two", "0"})};
    // The first card has no FN, so its name is built from N: "Roe;Cid" gives "Cid Roe", for the
    // recipient as well. The second has no N, so the recipient stays empty. The prefix "item1."
    // and the lower-case "type" must not hide the fax number.
    QTest::newRow("vCard 2.1 with bare type parameters, two cards")
        << QByteArray("BEGIN:VCARD\nVERSION:2.1\nN:Roe;Cid\nTEL;WORK;FAX:0200\nEND:VCARD\n\n"
                      "BEGIN:VCARD\nVERSION:3.0\nFN:Bob\nitem1.TEL;type=WORK;type=FAX:0300\n"
                      "END:VCARD\n")
        << int(ExchangeFormat::VCard)
        << std::vector<EntryTexts>{entry({"Cid Roe", "0200", "Cid Roe", "", "", "", "", "0"}),
                                   entry({"Bob", "0300", "", "", "", "", "", "0"})};
}

// Nothing may be skipped either, so a row that loses an entry fails with the importer's own reason
// in the output.
void TestPhoneBookExchange::otherProgramsFiles()
{
    QFETCH(QByteArray, file);
    QFETCH(int, format);
    QFETCH(std::vector<EntryTexts>, expected);
    const ImportResult r = importContacts(ExchangeFormat(format), file);
    QVERIFY2(!r.refused, qPrintable(r.error));
    QVERIFY2(r.skipped.isEmpty(), qPrintable(r.skipped.join('\n')));
    QCOMPARE(fieldsOf(r), expected);
}

void TestPhoneBookExchange::malformedFiles_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("reason");
    const int csv = int(ExchangeFormat::Csv);
    const int vcf = int(ExchangeFormat::VCard);
    QTest::newRow("CSV: empty") << QByteArray() << csv << "the file is empty";
    QTest::newRow("CSV: blank lines only") << QByteArray("\r\n \r\n") << csv << "the file is empty";
    // The length is given because the data contains a zero byte, at which a plain C string would
    // end: 9 bytes of header line and 3 more make 12.
    QTest::newRow("CSV: binary") << QByteArray("Name,Fax\n\0\1\2", 12) << csv
                                 << "it is not a text file";
    // "Phone" does not count as a fax column, so the file is refused although it holds a number.
    QTest::newRow("CSV: no fax column") << QByteArray("Name,Phone\nAnn,0100\n") << csv
                                        << "its header row names no fax number column";
    QTest::newRow("CSV: quote left open")
        << QByteArray("Name,Fax\nAnn,0100\n\"Bob,0200\nCid,0300\n") << csv
        << "a quoted field opened on line 3 is not closed";
    QTest::newRow("vCard: none in the file")
        << QByteArray("Name,Fax\nAnn,0100\n") << vcf << "line 1 stands outside a vCard";
    QTest::newRow("vCard: empty") << QByteArray("\n\n") << vcf << "it holds no vCard";
    QTest::newRow("vCard: not closed")
        << QByteArray("BEGIN:VCARD\nVERSION:3.0\nFN:Ann\nTEL;TYPE=fax:1\n") << vcf
        << "the vCard that begins on line 1 is not closed";
    QTest::newRow("vCard: a second begins inside the first")
        << QByteArray("BEGIN:VCARD\nFN:Ann\nBEGIN:VCARD\nEND:VCARD\n") << vcf
        << "the vCard that begins on line 1 is not closed";
    QTest::newRow("vCard: line without a colon")
        << QByteArray("BEGIN:VCARD\nVERSION:3.0\nFN Ann\nEND:VCARD\n") << vcf
        << "line 3 is not a vCard property";
    // The complete card before the stray line does not save the file: it is refused and no entry
    // is returned.
    QTest::newRow("vCard: text after the last card")
        << QByteArray("BEGIN:VCARD\nVERSION:3.0\nFN:A\nTEL;TYPE=fax:1\nEND:VCARD\ntrailing\n")
        << vcf << "line 6 stands outside a vCard";
}

void TestPhoneBookExchange::malformedFiles()
{
    QFETCH(QByteArray, file);
    QFETCH(int, format);
    QFETCH(QString, reason);
    const ImportResult r = importContacts(ExchangeFormat(format), file);
    QVERIFY(r.refused);
    QCOMPARE(r.error, reason);
    QVERIFY(r.entries.empty());
}

// In contrast to the malformed files, the fault here lies in single entries, so the good ones are
// still taken.
void TestPhoneBookExchange::skippedEntries_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("format");
    QTest::addColumn<QStringList>("names"); // the entries taken
    QTest::addColumn<QStringList>("skipped");
    QTest::newRow("CSV rows") << QByteArray(
                                     "Name,Fax\nAnn,0100\nBob,\n\nCid,0300,extra\nDan,0400\n")
                              << int(ExchangeFormat::Csv) << QStringList{"Ann", "Dan"}
                              << QStringList{"line 3: no fax number",
                                             "line 5: more fields than the header row"};
    // Cards are numbered from 1 and named in the report. Ann has a voice number only, which does
    // not serve as a fax number.
    QTest::newRow("vCards") << QByteArray(
                                   "BEGIN:VCARD\nVERSION:3.0\nFN:Ann\nTEL;TYPE=voice:1\nEND:VCARD\n"
                                   "BEGIN:VCARD\nVERSION:5.0\nFN:Bob\nTEL;TYPE=fax:2\nEND:VCARD\n"
                                   "BEGIN:VCARD\nVERSION:3.0\nFN:Cid\nTEL;TYPE=fax:3\nEND:VCARD\n")
                            << int(ExchangeFormat::VCard) << QStringList{"Cid"}
                            << QStringList{"vCard 1 (Ann): no fax number",
                                           "vCard 2 (Bob): vCard version \"5.0\" is not supported"};
}

void TestPhoneBookExchange::skippedEntries()
{
    QFETCH(QByteArray, file);
    QFETCH(int, format);
    QFETCH(QStringList, names);
    QFETCH(QStringList, skipped);
    const ImportResult r = importContacts(ExchangeFormat(format), file);
    QVERIFY(!r.refused);
    QStringList taken;
    for (const ImportedEntry& e : r.entries)
        taken << e.fields[0];
    QCOMPARE(taken, names);
    QCOMPARE(r.skipped, skipped);
}

// Of four entries two fit the book. The refused ones leave no gap: Cid, fourth in the list,
// becomes entry 1, counted from 0.
void TestPhoneBookExchange::addingToTheBook()
{
    AddressBook book;
    book.encoding = AddressBook::Encoding::Windows1252;
    // "Bob|Jr" holds the character that ends each field in the file, so storing it would shift the
    // fields after it. Windows-1252 has no Ω but does have é, so "Café" passes.
    std::vector<ImportedEntry> entries = {
        {QStringLiteral("line 2"), entry({"Ann", "0100", "", "", "", "", "two\r\nlines", "0"})},
        {QStringLiteral("line 3"), entry({"Bob|Jr", "0200", "", "", "", "", "", "0"})},
        {QStringLiteral("line 4"), entry({"Ωmega", "0300", "", "", "", "", "", "0"})},
        {QStringLiteral("line 5"), entry({"Cid", "0400", "", "Café", "", "", "", "1"})},
    };
    QStringList skipped;
    QCOMPARE(addImportedEntries(book, entries, skipped), 2);
    QCOMPARE(skipped, (QStringList{"line 3: holds \"|\", which a phone book cannot store",
                                   "line 4: holds characters this address book cannot store"}));
    QCOMPARE(book.addressEntryCount, 2);
    // The CR and LF together become a single blank, not two.
    QCOMPARE(book.text(0, 6), QStringLiteral("two lines"));
    QCOMPARE(book.text(1, 3), QStringLiteral("Café"));
    QCOMPARE(book.text(1, 7), QStringLiteral("1"));
    // Each of the eight fields is closed by "|", empty ones included, and entries follow the
    // signature with nothing between them.
    QCOMPARE(book.serialize(), cp1252(QStringLiteral("PBOOK1.1Ann|0100|||||two lines|0|"
                                                     "Cid|0400||Café||||1|")));

    // A full book takes nothing more.
    book.addressEntryCount = MAX_ADDRESS_ENTRIES;
    skipped.clear();
    // entries[0] was accepted before, so the full book is the only reason left to refuse it.
    QCOMPARE(addImportedEntries(book, {entries[0]}, skipped), 0);
    QCOMPARE(skipped, QStringList{"line 2: the address book is full"});
}

// A known extension decides, whatever its case: "a.csv" stays CSV even though its content begins
// like a vCard. Without an extension the content is examined.
void TestPhoneBookExchange::formatFromNameOrContent()
{
    QCOMPARE(exchangeFormatOf(QStringLiteral("a.VCF"), {}), ExchangeFormat::VCard);
    QCOMPARE(exchangeFormatOf(QStringLiteral("a.vcard"), {}), ExchangeFormat::VCard);
    QCOMPARE(exchangeFormatOf(QStringLiteral("a.csv"), "BEGIN:VCARD"), ExchangeFormat::Csv);
    // A byte order mark, a blank and lower case must not hide the start of a card. In the literal
    // the blank also ends the escape \xBF, since the b of "begin" would be read as another
    // hexadecimal digit.
    QCOMPARE(exchangeFormatOf(QStringLiteral("contacts"), "\xEF\xBB\xBF begin:vcard\r\n"),
             ExchangeFormat::VCard);
    QCOMPARE(exchangeFormatOf(QStringLiteral("contacts.txt"), "Name,Fax"), ExchangeFormat::Csv);
}

// A QCoreApplication is enough, as no widgets are involved. The include that follows supplies the
// moc code for the class defined in this source file.
QTEST_GUILESS_MAIN(TestPhoneBookExchange)
#include "test_phonebookexchange.moc"
