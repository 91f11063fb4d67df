// SPDX-License-Identifier: GPL-3.0-or-later
// Phone-book entries through CSV and vCard: round trips, what other
// programs write, and malformed files.

#include "phonebook/phonebookexchange.h"

#include <QTest>

using namespace tolvex;

namespace {

// A text's position in the list is its field index, and the header row checked in roundTrip()
// gives the order: 0 name, 1 fax number, 2 recipient, 3 company, 4 location, 5 voice number, 6
// remarks, 7 fine resolution, written "0" or "1". The index is not checked here, so a list must
// not hold more texts than EntryTexts has fields.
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

// Gives two bytes for each UTF-16 code unit and no byte-order mark; a caller that wants one puts
// it in front. U+0141 becomes 41 01 in little-endian order and 01 41 in big-endian order.
QByteArray utf16(const QString& text, bool bigEndian)
{
    QByteArray out;
    for (const QChar c : text) {
        const char high = char(c.unicode() >> 8), low = char(c.unicode() & 0xff);
        // The length of 1 is spelled out because the high byte of an ASCII letter is 0. Taken as a
        // C string, that byte would end the text and be lost.
        out += bigEndian ? QByteArray{&high, 1} + low : QByteArray{&low, 1} + high;
    }
    return out;
}

// A text that does not fit Windows-1252 gives an empty array. A test row built from it then fails,
// because an empty file is refused, instead of passing with characters missing.
QByteArray cp1252(const QString& text)
{
    QByteArray out;
    return encodeWindows1252(text, out) ? out : QByteArray();
}

} // namespace

// QTest runs each slot in turn. Where a slot has a partner ending in _data, that one runs first
// and the test is then run once for each row it added. Column names and types in addColumn() must
// match the QFETCH() lines of the partner, or the run stops there. The formats travel as int and
// are cast back to ExchangeFormat. The class has no data members, so the tests share no state.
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
    QTest::newRow("CSV") << int(ExchangeFormat::Csv);
    QTest::newRow("vCard") << int(ExchangeFormat::VCard);
}

// Exports a book, imports the result and expects the same texts in the same order with nothing
// skipped. The checks at the end look at the bytes of the file, since a writer and a reader that
// shared a mistake would still agree with each other.
void TestPhoneBookExchange::roundTrip()
{
    QFETCH(int, format);
    const auto f = ExchangeFormat(format);
    // The texts hold what each format has to protect: commas, quotes, semicolons, a backslash,
    // blanks at both ends, and letters and a euro sign outside ASCII. The third entry has nothing
    // but a number. The fourth has an empty last field, which must come back empty and not as "0".
    // The name in the fifth is too long for one vCard line, and its umlaut takes two bytes, so
    // folding has to count bytes and not characters.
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
    // The refusal is checked before the entries, so that a failure prints the importer's own
    // reason and not just two lists that differ.
    QVERIFY2(!back.refused, qPrintable(back.error));
    QVERIFY2(back.skipped.isEmpty(), qPrintable(back.skipped.join('\n')));
    QCOMPARE(fieldsOf(back), book);
    if (f == ExchangeFormat::VCard) {
        // Splitting at the line feed leaves the carriage return on each piece, which is why 76 is
        // allowed for a line of 75. size() counts bytes, as the vCard limit does.
        for (const QByteArray& line : file.split('\n'))
            QVERIFY2(line.size() <= 76, line.constData()); // 75 octets and the CR
        QVERIFY(file.contains("VERSION:3.0\r\n"));
        // The number 5550100 belongs to the third entry alone, which has no name, so this line
        // also shows that such an entry is written.
        QVERIFY(file.contains("TEL;TYPE=fax:5550100\r\n"));
    } else {
        // The file has to begin with the UTF-8 byte-order mark, followed directly by the header
        // row in field order. The escape ends before "Name" because N is no hexadecimal digit.
        QVERIFY(file.startsWith("\xEF\xBB\xBFName,Fax number,Recipient,Company,Location,"
                                "Voice number,Remarks,Fine resolution\r\n"));
    }
}

// Each row pairs a file with the entries it must give. None of these files says anything about
// fine resolution, so the last field is expected to be "0" throughout.
void TestPhoneBookExchange::otherProgramsFiles_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("format");
    QTest::addColumn<std::vector<EntryTexts>>("expected");

    // The columns stand in another order than the fields, so they have to be found by their names.
    // In Windows-1252 the letter ü is the single byte FC, which cannot occur in UTF-8, and the
    // separator has to be recognised as a semicolon.
    QTest::newRow("German spreadsheet: Windows-1252, semicolons")
        << cp1252(QStringLiteral("Name;Firma;Telefax;Ort\r\nMüller;Grün GmbH;0301 22;Köln\r\n"))
        << int(ExchangeFormat::Csv)
        << std::vector<EntryTexts>{
               entry({"Müller", "0301 22", "", "Grün GmbH", "Köln", "", "", "0"})};
    // The line break inside the quotes belongs to the remarks, so this record runs over two lines
    // of the file and still gives one entry.
    QTest::newRow("tab separated, UTF-8, quoted line break")
        << QByteArray("Fax\tName\tNotes\n0100\tAnn\t\"two\nlines\"\n") << int(ExchangeFormat::Csv)
        << std::vector<EntryTexts>{entry({"Ann", "0100", "", "", "", "", "two\nlines", "0"})};
    // The name is put together from two columns with one blank between them. The comma in "ACME,
    // Inc." stands inside quotes and separates nothing.
    QTest::newRow("mail program: first and last name, business fax")
        << QByteArray("First Name,Last Name,Business Fax,Business Phone,Company\r\n"
                      "Ann,Lee,+1 555 0100,+1 555 0199,\"ACME, Inc.\"\r\n")
        << int(ExchangeFormat::Csv)
        << std::vector<EntryTexts>{
               entry({"Ann Lee", "+1 555 0100", "", "ACME, Inc.", "", "+1 555 0199", "", "0"})};
    // Unfolding removes the line break and one blank, so of the two blanks before "Lee" one stays
    // as text and the name reads "Ann Lee". The recipient comes from N with its prefix put first:
    // "Dr. Ann Lee". ORG gives its first part, ADR its fourth, which is the city, and "tel:" is
    // cut from the numbers.
    QTest::newRow("vCard 4.0: uri numbers, folded and escaped")
        << QByteArray("BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Ann\r\n  Lee\r\nN:Lee;Ann;;Dr.;\r\n"
                      "ORG:ACME\\, Inc.;Sales\r\nTEL;VALUE=uri;TYPE=\"fax,work\":tel:+49-30-1\r\n"
                      "TEL;TYPE=voice:tel:+49-30-2\r\nADR:;;Main St 1;Berlin;;10115;DE\r\n"
                      "NOTE:line one\\nline two\r\nEND:VCARD\r\n")
        << int(ExchangeFormat::VCard)
        << std::vector<EntryTexts>{entry({"Ann Lee", "+49-30-1", "Dr. Ann Lee", "ACME, Inc.",
                                          "Berlin", "+49-30-2", "line one\nline two", "0"})};
    // The first card has no FN, so its name is made from N, which also gives the recipient. The
    // second has FN but no N, and its recipient stays empty. The prefix "item1." and the
    // lower-case "type" must not hide the fax number. The cards end their lines with a bare line
    // feed and have a blank line between them.
    QTest::newRow("vCard 2.1 with bare type parameters, two cards")
        << QByteArray("BEGIN:VCARD\nVERSION:2.1\nN:Roe;Cid\nTEL;WORK;FAX:0200\nEND:VCARD\n\n"
                      "BEGIN:VCARD\nVERSION:3.0\nFN:Bob\nitem1.TEL;type=WORK;type=FAX:0300\n"
                      "END:VCARD\n")
        << int(ExchangeFormat::VCard)
        << std::vector<EntryTexts>{entry({"Cid Roe", "0200", "Cid Roe", "", "", "", "", "0"}),
                                   entry({"Bob", "0300", "", "", "", "", "", "0"})};

    // Here the column names do not tell which phone is the fax; the label beside each value does.
    // In the first row Phone 1 is "Mobile" and gives the voice number, while Phone 2 is "Work Fax"
    // and gives the fax number. In the second row one cell holds two numbers joined by " ::: ",
    // and the first, 0301, is taken.
    QTest::newRow("Google Contacts CSV, Phone N - Label/Value")
        << QByteArray(
               "First Name,Middle Name,Last Name,Phonetic First Name,Phonetic Middle Name,"
               "Phonetic Last Name,Name Prefix,Name Suffix,Nickname,File As,Organization Name,"
               "Organization Title,Organization Department,Birthday,Notes,Photo,Labels,"
               "E-mail 1 - Label,E-mail 1 - Value,Phone 1 - Label,Phone 1 - Value,"
               "Phone 2 - Label,Phone 2 - Value,Address 1 - Label,Address 1 - Formatted,"
               "Address 1 - Street,Address 1 - City,Address 1 - PO Box,Address 1 - Region,"
               "Address 1 - Postal Code,Address 1 - Country,Address 1 - Extended Address\n"
               "J\xc3\xbcrgen,,M\xc3\xbcller,,,,,,,,M\xc3\xbcller GmbH,,,,,,* myContacts,"
               "* Work,j@example.de,Mobile,+49 170 1234567,Work Fax,+49 30 7654321,Work,"
               "\"Hauptstr. 1\n10115 Berlin\",Hauptstr. 1,Berlin,,,10115,,\n"
               "Ann,,Lee,,,,,,,,,,,,,,* myContacts,,,Home Fax,0301 ::: 0302,,,,,,,,,,,\n")
        << int(ExchangeFormat::Csv)
        << std::vector<EntryTexts>{entry({"Jürgen Müller", "+49 30 7654321", "", "Müller GmbH",
                                          "Berlin", "+49 170 1234567", "", "0"}),
                                   entry({"Ann Lee", "0301", "", "", "", "", "", "0"})};
    // The same scheme with "Type" in place of "Label". "Work" gives the voice number and "Work
    // Fax" the fax number, so a label has to be read whole: both contain "Work".
    QTest::newRow("Google Contacts CSV, older Phone N - Type")
        << QByteArray("Name,Given Name,Additional Name,Family Name,Yomi Name,Given Name Yomi,"
                      "Additional Name Yomi,Family Name Yomi,Name Prefix,Name Suffix,Initials,"
                      "Nickname,Short Name,Maiden Name,Birthday,Gender,Location,"
                      "Billing Information,Directory Server,Mileage,Occupation,Hobby,"
                      "Sensitivity,Priority,Subject,Notes,Group Membership,E-mail 1 - Type,"
                      "E-mail 1 - Value,Phone 1 - Type,Phone 1 - Value,Phone 2 - Type,"
                      "Phone 2 - Value,Organization 1 - Type,Organization 1 - Name,"
                      "Organization 1 - Yomi Name,Organization 1 - Title,"
                      "Organization 1 - Department\r\n"
                      "Bob Roe,Bob,,Roe,,,,,,,,,,,,,,,,,,,,,,call first,* My Contacts,"
                      "* Work,bob@example.com,Work,+1 555 0199,Work Fax,+1 555 0100,,"
                      "Roe Ltd,,,\r\n")
        << int(ExchangeFormat::Csv)
        << std::vector<EntryTexts>{entry(
               {"Bob Roe", "+1 555 0100", "", "Roe Ltd", "", "+1 555 0199", "call first", "0"})};
    // The choice of column is made row by row. Ann has a business fax, phone and city; Bob has
    // none of these, so his home fax, home phone and home city are taken. His middle name goes
    // between the other two.
    QTest::newRow("Outlook, English: the fax and city each row has")
        << QByteArray("\"First Name\",\"Middle Name\",\"Last Name\",\"Company\",\"Business City\","
                      "\"Home City\",\"Business Fax\",\"Business Phone\",\"Home Fax\","
                      "\"Home Phone\",\"Mobile Phone\",\"Notes\"\r\n"
                      "\"Ann\",\"\",\"Lee\",\"ACME\",\"Boston\",\"\",\"+1 617 555 0100\","
                      "\"+1 617 555 0199\",\"\",\"\",\"\",\"\"\r\n"
                      "\"Bob\",\"J.\",\"Roe\",\"\",\"\",\"Salem\",\"\",\"\",\"+1 978 555 0100\","
                      "\"+1 978 555 0101\",\"\",\"\"\r\n")
        << int(ExchangeFormat::Csv)
        << std::vector<EntryTexts>{entry({"Ann Lee", "+1 617 555 0100", "", "ACME", "Boston",
                                          "+1 617 555 0199", "", "0"}),
                                   entry({"Bob J. Roe", "+1 978 555 0100", "", "", "Salem",
                                          "+1 978 555 0101", "", "0"})};
    // In the second row both the business and the private phone are empty, so the mobile number
    // 0170 8 becomes the voice number. The form of address, "Herr" or "Frau", is left out of the
    // name.
    QTest::newRow("Outlook, German: Windows-1252")
        << cp1252(QStringLiteral(
               "\"Anrede\",\"Vorname\",\"Weitere Vornamen\",\"Nachname\",\"Suffix\",\"Firma\","
               "\"Abteilung\",\"Position\",\"Straße geschäftlich\",\"Ort geschäftlich\","
               "\"Postleitzahl geschäftlich\",\"Ort privat\",\"Fax geschäftlich\","
               "\"Telefon geschäftlich\",\"Fax privat\",\"Telefon privat\",\"Mobiltelefon\","
               "\"Notizen\"\r\n"
               "\"Herr\",\"Jörg\",\"\",\"Weiß\",\"\",\"Weiß & Söhne\",\"\",\"\",\"Hauptstr. 1\","
               "\"Köln\",\"50667\",\"\",\"0221 123\",\"0221 124\",\"\",\"\",\"\",\"\"\r\n"
               "\"Frau\",\"Änne\",\"\",\"Groß\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"Jena\",\"\","
               "\"\",\"03641 9\",\"\",\"0170 8\",\"\"\r\n"))
        << int(ExchangeFormat::Csv)
        << std::vector<EntryTexts>{
               entry({"Jörg Weiß", "0221 123", "", "Weiß & Söhne", "Köln", "0221 124", "", "0"}),
               entry({"Änne Groß", "03641 9", "", "", "Jena", "0170 8", "", "0"})};
    // The comma at the end of the header makes a 38th column without a name. The data line ends
    // the same way and also has 38 fields, so it is not turned down for having more fields than
    // the header.
    QTest::newRow("Thunderbird: work city and phone, a comma after each line")
        << QByteArray("First Name,Last Name,Display Name,Nickname,Primary Email,Secondary Email,"
                      "Screen Name,Work Phone,Home Phone,Fax Number,Pager Number,Mobile Number,"
                      "Home Address,Home Address 2,Home City,Home State,Home ZipCode,"
                      "Home Country,Work Address,Work Address 2,Work City,Work State,"
                      "Work ZipCode,Work Country,Job Title,Department,Organization,Web Page 1,"
                      "Web Page 2,Birth Year,Birth Month,Birth Day,Custom 1,Custom 2,Custom 3,"
                      "Custom 4,Notes,\r\n"
                      "Cid,Roe,Cid Roe,,cid@example.org,,,+44 20 7946 0000,,+44 20 7946 0001,,,"
                      ",,,,,,1 High St,,London,,EC1A 1BB,UK,,,Roe Ltd,,,,,,,,,,,\r\n")
        << int(ExchangeFormat::Csv)
        << std::vector<EntryTexts>{entry({"Cid Roe", "+44 20 7946 0001", "", "Roe Ltd", "London",
                                          "+44 20 7946 0000", "", "0"})};
    // Within a quoted field two quotes stand for one: the remarks end in three, of which two give
    // the quote after Hallo and the last closes the field.
    QTest::newRow("LibreOffice Calc: UTF-8, quoted only where needed")
        << QByteArray("Name,Firma,Fax,Telefon,Ort,Bemerkungen\n"
                      "M\xc3\xbcller,\"Gr\xc3\xbcn, Blau & Co\",030 1,030 2,Berlin,\"sagt "
                      "\"\"Hallo\"\"\"\n")
        << int(ExchangeFormat::Csv)
        << std::vector<EntryTexts>{entry({"Müller", "030 1", "", "Grün, Blau & Co", "Berlin",
                                          "030 2", "sagt \"Hallo\"", "0"})};
    // The byte-order mark is added here because utf16() writes none. The two names hold letters
    // that Windows-1252 lacks, so a wrong guess at the encoding could not give the expected texts.
    QTest::newRow("spreadsheet's Unicode text: UTF-16LE with a byte-order mark, tabs")
        << (QByteArray("\xff\xfe") +
            utf16(QStringLiteral("Name\tFax\tCity\r\nŁukasz\t+48 22 1\tŁódź\r\n"), false))
        << int(ExchangeFormat::Csv)
        << std::vector<EntryTexts>{entry({"Łukasz", "+48 22 1", "", "", "Łódź", "", "", "0"})};
    // Without a mark the byte order has to be told from the content: the N of "Name" is stored as
    // 00 4E. Such zero bytes must not get the file turned down as binary.
    QTest::newRow("UTF-16BE without a byte-order mark")
        << utf16(QStringLiteral("Name;Fax\n\u4e2d\u6587;0100\n"), true) << int(ExchangeFormat::Csv)
        << std::vector<EntryTexts>{entry({"中文", "0100", "", "", "", "", "", "0"})};
    // An "=" at the end of a line joins it to the next, as in the address, the note and the second
    // card's name. The note names no charset, yet =C3=9F has to give ß, while =E4 gives ä under
    // the Windows-1252 named in the second card. =0D=0A stays a carriage return and line feed in
    // the remarks.
    QTest::newRow("vCard 2.1 quoted-printable with charsets and soft line breaks")
        << QByteArray(
               "BEGIN:VCARD\r\nVERSION:2.1\r\n"
               "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:M=C3=BCller;J=C3=BCrgen;;;\r\n"
               "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:J=C3=BCrgen M=C3=BCller\r\n"
               "ORG;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Gr=C3=BCn & S=C3=B6hne\r\n"
               "TEL;WORK;FAX:+49 30 1234\r\n"
               "ADR;WORK;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:;;Hauptstra=C3=9Fe 1;K=C3=B6ln;;"
               "50667;=\r\nDeutschland\r\n"
               "NOTE;ENCODING=QUOTED-PRINTABLE:Bitte vormittags anrufen, der Anschluss ist =\r\n"
               "nachmittags oft belegt.=0D=0AGru=C3=9F\r\n"
               "END:VCARD\r\n"
               "BEGIN:VCARD\r\nVERSION:2.1\r\n"
               "FN;CHARSET=Windows-1252;QUOTED-PRINTABLE:B=E4r =\r\nAG\r\n"
               "TEL;FAX:0200\r\nEND:VCARD\r\n")
        << int(ExchangeFormat::VCard)
        << std::vector<EntryTexts>{
               entry({"Jürgen Müller", "+49 30 1234", "Jürgen Müller", "Grün & Söhne", "Köln", "",
                      "Bitte vormittags anrufen, der Anschluss ist nachmittags oft "
                      "belegt.\r\nGruß",
                      "0"}),
               entry({"Bär AG", "0200", "", "", "", "", "", "0"})};
}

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

// Each of these files is refused as a whole. The reason is compared word for word, so a change to
// a message of the importer has to be made here too.
void TestPhoneBookExchange::malformedFiles_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("reason");
    const int csv = int(ExchangeFormat::Csv);
    const int vcf = int(ExchangeFormat::VCard);
    QTest::newRow("CSV: empty") << QByteArray() << csv << "the file is empty";
    // The second line holds a single blank and still counts as empty.
    QTest::newRow("CSV: blank lines only") << QByteArray("\r\n \r\n") << csv << "the file is empty";
    // The length 12 is 9 bytes of text with its line feed and 3 control bytes. Without it the
    // array would end before the zero byte and the file would look like a plain header row.
    QTest::newRow("CSV: binary") << QByteArray("Name,Fax\n\0\1\2", 12) << csv
                                 << "it is not a text file";
    // A column named "Phone" is not taken for a fax number. The message lists the accepted names,
    // so this text changes whenever a name is added to them.
    QTest::newRow("CSV: no fax column")
        << QByteArray("Name,Phone\nAnn,0100\n") << csv
        << "its header row names no fax number column (accepted: Fax number, Faxnumber, Fax, "
           "Business Fax, Work Fax, Fax (work), Home Fax, Other Fax, Faxnummer, Fax-Nummer, "
           "Telefax, Fax geschäftlich, Fax privat, Weiteres Fax, Phone 1 - Label/Value)";
    // After the byte-order mark these bytes decode to N, a comma, a NUL and a line feed. Zero
    // bytes are normal in UTF-16, so the NUL shows up as a fault only after decoding.
    QTest::newRow("CSV: UTF-16 holding NUL characters")
        << QByteArray("\xff\xfeN\0,\0\0\0\n\0", 10) << csv << "it is not a text file";
    // Once a quote is left open, the end of the file is reached inside the field and the rows
    // after it cannot be told apart. The whole file is refused, the good row for Ann included.
    QTest::newRow("CSV: quote left open")
        << QByteArray("Name,Fax\nAnn,0100\n\"Bob,0200\nCid,0300\n") << csv
        << "a quoted field opened on line 3 is not closed";
    QTest::newRow("vCard: none in the file")
        << QByteArray("Name,Fax\nAnn,0100\n") << vcf << "line 1 stands outside a vCard";
    QTest::newRow("vCard: empty") << QByteArray("\n\n") << vcf << "it holds no vCard";
    // The file is refused because its one card cannot be read. The last card in
    // skippedEntries_data() breaks off as well, but there other cards are readable and just the
    // broken one is dropped.
    QTest::newRow("vCard: not closed")
        << QByteArray("BEGIN:VCARD\nVERSION:3.0\nFN:Ann\nTEL;TYPE=fax:1\n") << vcf
        << "the vCard that begins on line 1 is not closed";
    // The second BEGIN leaves the first card unclosed, and the second card has a line without a
    // colon. With no readable card left the file is refused, and the reason given is that of the
    // first.
    QTest::newRow("vCard: a second begins inside the first, neither readable")
        << QByteArray("BEGIN:VCARD\nFN:Ann\nBEGIN:VCARD\nFN Bob\nEND:VCARD\n") << vcf
        << "the vCard that begins on line 1 is not closed";
    QTest::newRow("vCard: line without a colon")
        << QByteArray("BEGIN:VCARD\nVERSION:3.0\nFN Ann\nEND:VCARD\n") << vcf
        << "line 3 is not a vCard property";
    // The card itself is complete, but text outside a card refuses the file and Ann's kind of
    // partial result is not offered.
    QTest::newRow("vCard: text after the last card")
        << QByteArray("BEGIN:VCARD\nVERSION:3.0\nFN:A\nTEL;TYPE=fax:1\nEND:VCARD\ntrailing\n")
        << vcf << "line 6 stands outside a vCard";
}

// Besides the reason, a refused import must hold no entries, so that a caller cannot add half of a
// broken file to a book.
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

// These files are accepted, but some of their entries are left out. Each of those must be named
// with its place and reason, in file order.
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
    // Cards are counted from 1, with the name in brackets. A voice number does not stand in for a
    // missing fax number, and Bob's version is turned down although he has a fax number.
    QTest::newRow("vCards") << QByteArray(
                                   "BEGIN:VCARD\nVERSION:3.0\nFN:Ann\nTEL;TYPE=voice:1\nEND:VCARD\n"
                                   "BEGIN:VCARD\nVERSION:5.0\nFN:Bob\nTEL;TYPE=fax:2\nEND:VCARD\n"
                                   "BEGIN:VCARD\nVERSION:3.0\nFN:Cid\nTEL;TYPE=fax:3\nEND:VCARD\n")
                            << int(ExchangeFormat::VCard) << QStringList{"Cid"}
                            << QStringList{"vCard 1 (Ann): no fax number",
                                           "vCard 2 (Bob): vCard version \"5.0\" is not supported"};
    QTest::newRow("a bad vCard skips that card only")
        << QByteArray("BEGIN:VCARD\nVERSION:3.0\nFN:Ann\nTEL;TYPE=fax:1\nEND:VCARD\n"
                      "BEGIN:VCARD\nVERSION:3.0\nFN:Bob\nno colon here\nTEL;TYPE=fax:2\nEND:VCARD\n"
                      "BEGIN:VCARD\nVERSION:3.0\nFN:Cid\nTEL;TYPE=fax:3\n"
                      "BEGIN:VCARD\nVERSION:2.1\nFN:Dan\nTEL;FAX:4\nEND:VCARD\n"
                      "BEGIN:VCARD\nVERSION:3.0\nFN:Eve\n")
        << int(ExchangeFormat::VCard) << QStringList{"Ann", "Dan"}
        << QStringList{"vCard 2: line 9 is not a vCard property",
                       "vCard 3: the vCard that begins on line 12 is not closed",
                       "vCard 5: the vCard that begins on line 21 is not closed"};
    // One filled fax column of the three is enough. Dan is skipped because all three are empty.
    QTest::newRow("CSV: each row its own fax column")
        << QByteArray("Name,Business Fax,Home Fax,Other Fax\nAnn,1,,\nBob,,2,\nCid,,,3\nDan,,,\n")
        << int(ExchangeFormat::Csv) << QStringList{"Ann", "Bob", "Cid"}
        << QStringList{"line 5: no fax number"};
    // Ann's one number is labelled "Mobile" and must not be taken for a fax number.
    QTest::newRow("Google CSV: no phone labelled as a fax")
        << QByteArray("Name,Phone 1 - Type,Phone 1 - Value\nAnn,Mobile,0170 1\nBob,Work Fax,0301\n")
        << int(ExchangeFormat::Csv) << QStringList{"Bob"} << QStringList{"line 2: no fax number"};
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

// Offers four entries to an empty book, of which two can be stored, and then one more to a full
// book.
void TestPhoneBookExchange::addingToTheBook()
{
    AddressBook book;
    // The encoding has to be set before entries are added, because it decides which of them fit: é
    // exists in Windows-1252, Ω does not.
    book.encoding = AddressBook::Encoding::Windows1252;
    std::vector<ImportedEntry> entries = {
        {QStringLiteral("line 2"), entry({"Ann", "0100", "", "", "", "", "two\r\nlines", "0"})},
        {QStringLiteral("line 3"), entry({"Bob|Jr", "0200", "", "", "", "", "", "0"})},
        {QStringLiteral("line 4"), entry({"Ωmega", "0300", "", "", "", "", "", "0"})},
        {QStringLiteral("line 5"), entry({"Cid", "0400", "", "Café", "", "", "", "1"})},
    };
    QStringList skipped;
    QCOMPARE(addImportedEntries(book, entries, skipped), 2);
    // The bar separates the fields in the stored form checked below, so a name that holds one
    // would shift the fields after it. The extra brackets keep the commas of the list from
    // splitting the macro's arguments.
    QCOMPARE(skipped, (QStringList{"line 3: holds \"|\", which a phone book cannot store",
                                   "line 4: holds characters this address book cannot store"}));
    QCOMPARE(book.addressEntryCount, 2);
    // A stored remark has one line: the carriage return and line feed together become a single
    // blank.
    QCOMPARE(book.text(0, 6), QStringLiteral("two lines"));
    // Cid was fourth in the list but is entry 1 in the book, since skipped entries leave no gap.
    QCOMPARE(book.text(1, 3), QStringLiteral("Café"));
    QCOMPARE(book.text(1, 7), QStringLiteral("1"));
    // After the heading come eight fields for each entry, each closed by a bar, so an empty field
    // leaves two bars side by side.
    QCOMPARE(book.serialize(), cp1252(QStringLiteral("PBOOK1.1Ann|0100|||||two lines|0|"
                                                     "Cid|0400||Café||||1|")));

    // A full book takes nothing more.
    book.addressEntryCount = MAX_ADDRESS_ENTRIES;
    skipped.clear();
    // This entry was accepted a moment ago, so the full book is the one reason left to turn it
    // down.
    QCOMPARE(addImportedEntries(book, {entries[0]}, skipped), 0);
    QCOMPARE(skipped, QStringList{"line 2: the address book is full"});
}

// A telling file extension decides, in upper or lower case. For other names the beginning of the
// content does, and what does not begin like a vCard is taken as CSV.
void TestPhoneBookExchange::formatFromNameOrContent()
{
    QCOMPARE(exchangeFormatOf(QStringLiteral("a.VCF"), {}), ExchangeFormat::VCard);
    QCOMPARE(exchangeFormatOf(QStringLiteral("a.vcard"), {}), ExchangeFormat::VCard);
    // The name wins even over content that begins like a vCard.
    QCOMPARE(exchangeFormatOf(QStringLiteral("a.csv"), "BEGIN:VCARD"), ExchangeFormat::Csv);
    // The byte-order mark, the blank and the lower-case letters must not keep the content from
    // being recognised.
    QCOMPARE(exchangeFormatOf(QStringLiteral("contacts"), "\xEF\xBB\xBF begin:vcard\r\n"),
             ExchangeFormat::VCard);
    QCOMPARE(exchangeFormatOf(QStringLiteral("contacts.txt"), "Name,Fax"), ExchangeFormat::Csv);
    // The content has to be decoded before it is compared, since in UTF-16 a zero byte stands
    // between the letters.
    QCOMPARE(exchangeFormatOf(QStringLiteral("contacts.txt"),
                              "\xff\xfe" + utf16(QStringLiteral("BEGIN:VCARD\r\n"), false)),
             ExchangeFormat::VCard);
}

// Nothing here draws, so the tests run without a GUI application and need no display.
QTEST_GUILESS_MAIN(TestPhoneBookExchange)
#include "test_phonebookexchange.moc"
