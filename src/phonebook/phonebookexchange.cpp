// SPDX-License-Identifier: GPL-3.0-or-later
#include "phonebook/phonebookexchange.h"

#include "common/cp1252.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvex {

namespace {

// lupdate files free tr() calls under the enclosing namespace: look them up there.
QString tr(const char* text)
{
    return QCoreApplication::translate("tolvex", text);
}

// Byte order of UTF-16 text: by its byte-order mark, or, without one, by the
// zero high bytes of the plain ASCII a header row starts with.
std::optional<QStringDecoder::Encoding> utf16Order(const QByteArray& bytes)
{
    // A mark decides alone, before any look at the length or the text after it. It is not taken
    // off here; decodeText drops one that is left after decoding.
    if (bytes.startsWith("\xFF\xFE"))
        return QStringDecoder::Utf16LE;
    if (bytes.startsWith("\xFE\xFF"))
        return QStringDecoder::Utf16BE;
    // Without a mark, the first two characters must both be plain ASCII, which takes four bytes,
    // and an odd length cannot be whole UTF-16 units. "Na" stored as 4E 00 61 00 is little-endian,
    // 00 4E 00 61 is big-endian. A text whose first two characters are not both ASCII is not
    // recognised here and needs a mark.
    if (bytes.size() < 4 || bytes.size() % 2 != 0)
        return std::nullopt;
    const auto ascii = [](char c) { return c >= 0x09 && c < 0x7F; };
    if (ascii(bytes[0]) && bytes[1] == 0 && ascii(bytes[2]) && bytes[3] == 0)
        return QStringDecoder::Utf16LE;
    if (bytes[0] == 0 && ascii(bytes[1]) && bytes[2] == 0 && ascii(bytes[3]))
        return QStringDecoder::Utf16BE;
    return std::nullopt;
}

// UTF-16 as spreadsheets write "Unicode text"; else UTF-8 when the bytes are
// valid UTF-8 (a byte-order mark dropped), else Windows-1252. Nothing else is
// guessed. Empty when the text is not text: UTF-16 that does not decode, or
// NUL characters.
std::optional<QString> decodeText(QByteArray bytes)
{
    // UTF-16 has to be tried before the NUL test below, because plain ASCII in UTF-16 has a zero
    // in every second byte and would be turned away as binary.
    if (const auto order = utf16Order(bytes)) {
        QStringDecoder utf16(*order, QStringDecoder::Flag::Stateless);
        QString text = utf16.decode(bytes);
        if (utf16.hasError() || text.contains(QChar(0)))
            return std::nullopt;
        // A mark left in place would become part of the first header name, or stand before BEGIN,
        // and neither would then match.
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        return text;
    }
    if (bytes.contains('\0'))
        return std::nullopt;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // Stateless makes a sequence cut off at the end count as an error rather than wait for more
    // input, so hasError() covers the whole text, its last bytes included.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return decodeWindows1252(bytes);
}

// ------------------------------------------------------------------ CSV

const QString CSV_HEADER[ADDRESS_FIELDS] = {
    QStringLiteral("Name"),    QStringLiteral("Fax number"),      QStringLiteral("Recipient"),
    QStringLiteral("Company"), QStringLiteral("Location"),        QStringLiteral("Voice number"),
    QStringLiteral("Remarks"), QStringLiteral("Fine resolution"),
};

// Column names other programs use for each field, in the order they are
// tried for every row: the first of them that holds a value wins. English
// and German headers of Outlook, Thunderbird and Google, and what people
// name them in a spreadsheet. Compared without case.
const std::vector<std::pair<int, QStringList>> CSV_ALIASES = {
    {0, {"Name", "Display Name", "Full Name", "Anzeigename"}},
    {1,
     {"Fax number", "Faxnumber", "Fax", "Business Fax", "Work Fax", "Fax (work)", "Home Fax",
      "Other Fax", "Faxnummer", "Fax-Nummer", "Telefax", "Fax geschäftlich", "Fax privat",
      "Weiteres Fax"}},
    {2, {"Recipient", "Contact", "Empfänger", "Ansprechpartner"}},
    {3,
     {"Company", "Organization", "Organisation", "Organization Name", "Organization 1 - Name",
      "Firma", "Unternehmen"}},
    {4,
     {"Location", "City", "Business City", "Work City", "Home City", "Other City", "Ort",
      "Ort geschäftlich", "Dienstlich: Ort", "Ort privat", "Privat: Ort", "Weiterer Ort", "Stadt",
      "Address 1 - City", "Address 2 - City", "Address 3 - City"}},
    {5,
     {"Voice number",
      "Voice",
      "Phone",
      "Telephone",
      "Business Phone",
      "Work Phone",
      "Company Main Phone",
      "Primary Phone",
      "Home Phone",
      "Mobile Phone",
      "Mobile Number",
      "Other Phone",
      "Telefon",
      "Telefon geschäftlich",
      "Tel. dienstlich",
      "Telefon Firma",
      "Haupttelefon",
      "Telefon privat",
      "Tel. privat",
      "Mobiltelefon",
      "Mobil-Tel.-Nr.",
      "Weiteres Telefon"}},
    {6, {"Remarks", "Notes", "Note", "Comment", "Comments", "Bemerkungen", "Notizen"}},
    {7, {"Fine resolution", "Fine"}},
};
// These three lists must stay in lower case: columnOf in importCsv compares them as they stand
// with header names already lowered, whereas the aliases above are lowered when they are looked
// up.
const QStringList FIRST_NAME = {"first name", "given name", "vorname"};
const QStringList MIDDLE_NAME = {"middle name", "additional name", "weitere vornamen"};
const QStringList LAST_NAME = {"last name", "family name", "surname", "nachname"};

// Where a row's value for one field may come from: a column, and for
// Google's numbered phone columns ("Phone 1 - Label"/"- Type" beside
// "Phone 1 - Value") the column whose label says what the number is.
struct CsvSource
{
    // Index into both the header names and a row's fields. A row may be shorter than its header,
    // so the index is checked again when a cell is read.
    int column = -1;
    int label = -1;   // -1: any value counts
    bool fax = false; // with a label: a fax label, or any other
};

// Matches anywhere in the label, so "Work Fax" and "homefax" both count. An empty label is not a
// fax label, which makes its number a voice number.
bool isFaxLabel(const QString& label)
{
    return label.contains(QLatin1String("fax"), Qt::CaseInsensitive);
}

// Google keeps several values of one label in one cell, joined by " ::: ".
QString firstOfMany(const QString& value)
{
    // "030 1 ::: 030 2" gives "030 1"; a value without the joiner comes back whole.
    const qsizetype at = value.indexOf(QLatin1String(" ::: "));
    return at < 0 ? value : value.left(at);
}

// Picks comma, semicolon or tab by how often each occurs in the header line. Name;Fax;"Ort, Land"
// counts two semicolons and no comma, since the comma is inside quotes. A tie goes to the earlier
// candidate, so a line with none of them gives a comma.
QChar detectSeparator(const QString& text)
{
    // Counted in the header line, outside quotes.
    int counts[3] = {0, 0, 0};
    const QChar candidates[3] = {QLatin1Char(','), QLatin1Char(';'), QLatin1Char('\t')};
    bool quoted = false;
    for (const QChar c : text) {
        // A doubled quote flips the state twice and so leaves it as it was, which is why "" needs
        // no case of its own.
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (!quoted && (c == QLatin1Char('\n') || c == QLatin1Char('\r')))
            break;
        else if (!quoted)
            for (int i = 0; i < 3; ++i)
                counts[i] += c == candidates[i];
    }
    int best = 0;
    for (int i = 1; i < 3; ++i)
        if (counts[i] > counts[best])
            best = i;
    return candidates[best];
}

// One row as parseCsv hands it to its callback. The line number is that of the row's first
// character, which matters once quoted fields span several lines.
struct CsvRecord
{
    int line = 0; // where it starts, from 1
    QStringList fields;
};

// RFC 4180 records; a quoted field may hold separators, quotes ("") and
// line breaks. Fails on a quote left open.
// Each record goes to take as soon as it is complete, so that a large file is
// never held as records too; take returns false to stop.
bool parseCsv(const QString& text, QChar separator,
              const std::function<bool(const CsvRecord&)>& take, QString& error)
{
    CsvRecord record;
    QString field;
    int line = 1;
    record.line = 1;
    bool quoted = false;
    bool wasQuoted = false;
    int quoteLine = 0;
    bool going = true;
    // The last field of a record has no separator after it, so it is added here. The record is
    // handed over and then reset, line number included; the caller sets the number for the next
    // one. take gets a reference that holds only during the call.
    const auto endRecord = [&] {
        record.fields << field;
        field.clear();
        going = take(record);
        record = CsvRecord{};
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // Inside quotes a doubled quote stands for one and a single quote closes: "a""b" gives
            // a"b. Separators and line breaks fall through to the branch below and become part of
            // the value.
            if (c == QLatin1Char('"')) {
                if (i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                // Only LF is counted, so a CRLF inside a quoted value moves the line number on by
                // one, not two.
                if (c == QLatin1Char('\n'))
                    ++line;
                field += c;
            }
            continue;
        }
        // A quote opens a quoted field only as its first character. Later on it is ordinary text,
        // so ab"c keeps its quote, and text after a closing quote is appended to the value.
        if (c == QLatin1Char('"') && field.isEmpty() && !wasQuoted) {
            quoted = true;
            wasQuoted = true;
            quoteLine = line;
        } else if (c == separator) {
            record.fields << field;
            field.clear();
            wasQuoted = false;
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            // CRLF is taken as one line end; otherwise its LF would end a second, empty record and
            // count an extra line.
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
            endRecord();
            // A stop asked for by take is not a parse error, so this returns true with error
            // untouched. The caller has to remember for itself why it stopped.
            if (!going)
                return true;
            wasQuoted = false;
            record.line = ++line;
        } else {
            field += c;
        }
    }
    // An open quote swallows everything up to the end of the text, so the message names the line
    // where it was opened, the only useful place to look.
    if (quoted) {
        error = tr("a quoted field opened on line %1 is not closed").arg(quoteLine);
        return false;
    }
    // Hands over a last record that has no line break after it. Text that ends in a line break
    // leaves both parts empty here and yields no extra record, while a final "a," still gives two
    // fields.
    if (!field.isEmpty() || !record.fields.isEmpty())
        endRecord();
    return true;
}

// True also for a list without fields. It lets importCsv pass over blank lines and rows made of
// separators alone, such as ",,,".
bool allEmpty(const QStringList& fields)
{
    return std::all_of(fields.begin(), fields.end(),
                       [](const QString& f) { return f.trimmed().isEmpty(); });
}

// Semicolon and tab are quoted too, although exportCsv separates by commas, so a reader that
// splits at one of those still gets one field. Blanks at either end are quoted so that they are
// seen as part of the value. The value a "b" is written as "a ""b""".
QString csvField(const QString& value)
{
    const bool quote = value.contains(QLatin1Char(',')) || value.contains(QLatin1Char('"')) ||
                       value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r')) ||
                       value.contains(QLatin1Char(';')) || value.contains(QLatin1Char('\t')) ||
                       (!value.isEmpty() && (value.front().isSpace() || value.back().isSpace()));
    if (!quote)
        return value;
    QString out = value;
    out.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

// ---------------------------------------------------------------- vCard

struct VProperty
{
    QString name;                 // upper case, group dropped
    QStringList types;            // TYPE values and bare 2.1 parameters, lower case
    QString value;                // raw, still escaped
    bool quotedPrintable = false; // vCard 2.1 ENCODING=QUOTED-PRINTABLE
    QByteArray charset;           // vCard 2.1 CHARSET=, empty when not given
};

// Splits one unfolded line into name, parameters and value. item1.TEL;TYPE="work,fax":+49 30 gives
// the name TEL, the types work and fax, and the value "+49 30". Without a colon, or with nothing
// before it, there is no property; importVCard then counts the line against the whole card.
std::optional<VProperty> parseProperty(const QString& line)
{
    // The first ':' outside a quoted parameter value ends the name part.
    bool quoted = false;
    qsizetype colon = -1;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == QLatin1Char('"'))
            quoted = !quoted;
        else if (line[i] == QLatin1Char(':') && !quoted) {
            colon = i;
            break;
        }
    }
    if (colon <= 0)
        return std::nullopt;
    VProperty p;
    p.value = line.mid(colon + 1);
    const QStringList parts = line.left(colon).split(QLatin1Char(';'));
    // Takes what follows the last dot, so a group prefix such as "item1." is gone before the name
    // is compared.
    p.name = parts.first().section(QLatin1Char('.'), -1).trimmed().toUpper();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString param = parts[i].trimmed();
        const qsizetype eq = param.indexOf(QLatin1Char('='));
        if (eq < 0) {
            p.types << param.toLower(); // 2.1: TEL;FAX;WORK
            if (param.compare(QLatin1String("QUOTED-PRINTABLE"), Qt::CaseInsensitive) == 0)
                p.quotedPrintable = true;
            continue;
        }
        const QString key = param.left(eq).trimmed().toUpper();
        if (key == QLatin1String("ENCODING")) {
            // Joined with |= so that a flag already set by a bare parameter is not cleared by a
            // later ENCODING with another value.
            p.quotedPrintable |= param.mid(eq + 1).trimmed().compare(
                                     QLatin1String("QUOTED-PRINTABLE"), Qt::CaseInsensitive) == 0;
            continue;
        }
        if (key == QLatin1String("CHARSET")) {
            p.charset = param.mid(eq + 1).remove(QLatin1Char('"')).trimmed().toLatin1();
            continue;
        }
        if (key != QLatin1String("TYPE"))
            continue;
        // Adds to the list, so TYPE=work;TYPE=fax and TYPE="work,fax" give the same types. They
        // are lowered because importVCard looks for "fax" in exactly that form.
        QString values = param.mid(eq + 1);
        values.remove(QLatin1Char('"'));
        for (const QString& v : values.split(QLatin1Char(','), Qt::SkipEmptyParts))
            p.types << v.trimmed().toLower();
    }
    return p;
}

// Returns -1 for anything but a hexadecimal digit, which decodeQuotedPrintable uses to tell an
// escape from a plain "=".
int hexValue(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    return -1;
}

// A quoted-printable value (soft breaks already joined) in its charset; a
// value without a usable charset decodes as the rest of the file does.
QString decodeQuotedPrintable(const QString& value, const QByteArray& charset)
{
    // The escapes stand for bytes, not characters, so the bytes are gathered first and decoded
    // together: =C3=BC is C3 BC, one "ü" in UTF-8. Decoding each escape alone would break such
    // characters.
    QByteArray bytes;
    bytes.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // An "=" without two hexadecimal digits after it is kept as text, so a malformed value
        // loses nothing.
        if (c == u'=' && i + 2 < value.size() && hexValue(value[i + 1]) >= 0 &&
            hexValue(value[i + 2]) >= 0) {
            bytes += char(hexValue(value[i + 1]) * 16 + hexValue(value[i + 2]));
            i += 2;
        } else if (c.unicode() < 0x100) {
            bytes += char(c.unicode());
        } else {
            bytes += QString(c).toUtf8();
        }
    }
    // These names are handled before QStringDecoder is asked, so that ISO-8859-1 is read as
    // Windows-1252 as well.
    const QByteArray name = charset.toLower();
    if (name == "windows-1252" || name == "cp1252" || name == "iso-8859-1" || name == "latin1")
        return decodeWindows1252(bytes); // what such files hold in practice
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.constData(), QStringDecoder::Flag::Stateless);
        // An unknown charset name gives an invalid decoder, and bytes that do not fit a known one
        // set its error flag. Both fall through to decodeText; if that fails as well, the value
        // becomes empty.
        if (decoder.isValid()) {
            const QString text = decoder.decode(bytes);
            if (!decoder.hasError())
                return text;
        }
    }
    return decodeText(bytes).value_or(QString());
}

// Works in one pass and takes the character after a backslash along with it. Two backslashes
// followed by n therefore give a backslash and an n, not a line break, which separate replacements
// could get wrong. A lone backslash at the end is kept.
QString unescape(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar next = value[++i];
            out += next == QLatin1Char('n') || next == QLatin1Char('N') ? QChar(QLatin1Char('\n'))
                                                                        : next;
        } else {
            out += value[i];
        }
    }
    return out;
}

// Components of a structured value (N, ORG, ADR), split at unescaped ';'.
QStringList components(const QString& value)
{
    // Escapes are copied untouched while splitting and resolved per part, because unescaping first
    // would make "\;" look like a separator. Sales\;EU;Berlin gives "Sales;EU" and "Berlin". There
    // is at least one part even for an empty value, so callers may use first().
    QStringList parts;
    QString current;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == QLatin1Char('\\') && i + 1 < value.size()) {
            current += value[i];
            current += value[++i];
        } else if (value[i] == QLatin1Char(';')) {
            parts << unescape(current);
            current.clear();
        } else {
            current += value[i];
        }
    }
    parts << unescape(current);
    return parts;
}

// Counterpart of unescape: what is written here reads back the same, except that carriage returns
// are dropped and a CRLF comes back as LF. The semicolon matters most in N, ORG and ADR, where a
// bare one would start a new component.
QString escape(const QString& value)
{
    QString out;
    for (const QChar c : value) {
        if (c == QLatin1Char('\\') || c == QLatin1Char(',') || c == QLatin1Char(';'))
            out += QLatin1Char('\\');
        if (c == QLatin1Char('\n')) {
            out += QStringLiteral("\\n");
            continue;
        }
        if (c == QLatin1Char('\r'))
            continue;
        out += c;
    }
    return out;
}

// Folds a content line at 75 octets without splitting a character.
QByteArray folded(const QString& line)
{
    QByteArray out;
    int width = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        // A surrogate pair is encoded as one piece, since half of it has no valid UTF-8 form.
        qsizetype n = line[i].isHighSurrogate() && i + 1 < line.size() ? 2 : 1;
        const QByteArray bytes = line.mid(i, n).toUtf8();
        i += n - 1;
        // Counts UTF-8 bytes, not characters. The blank that marks a continuation uses up one of
        // the 75, hence the width of 1: 80 ASCII characters become a line of 75 and one of a blank
        // and 5. importVCard takes exactly that one blank off again.
        if (width + bytes.size() > 75) {
            out += "\r\n ";
            width = 1;
        }
        out += bytes;
        width += int(bytes.size());
    }
    return out + "\r\n";
}

// A number that itself starts with "tel:" keeps it: the reader takes one off.
QString telValue(const QString& number)
{
    // "tel:123" is written as "tel:tel:123", and importVCard removes the first four characters,
    // which gives back "tel:123".
    if (number.trimmed().startsWith(QLatin1String("tel:"), Qt::CaseInsensitive))
        return QStringLiteral("tel:") + number;
    return number;
}

void addTextLine(QByteArray& out, const QString& line)
{
    out += folded(line);
}

} // namespace

// Reads a regular file of at most maxBytes. A failed system call is reported in readError, a file
// that is not acceptable in refusal; in both cases content is empty, so a caller has to look at
// the two texts before using it.
ContactFile readContactFile(const QString& path, qint64 maxBytes)
{
    ContactFile out;
    // Non-blocking, so that opening a FIFO does not wait for a writer.
    int fd;
    do {
        fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // errno has to be turned into text at once, as a later call may overwrite it.
        out.readError = qt_error_string(errno);
        return out;
    }
    struct stat st
    {
    };
    // Asks the open descriptor, not the path, so type and size belong to the very file that is
    // read below, even if the path has since come to name another.
    if (::fstat(fd, &st) != 0) {
        out.readError = qt_error_string(errno);
    } else if (!S_ISREG(st.st_mode)) {
        out.refusal = tr("it is not a regular file");
    } else if (st.st_size > maxBytes) {
        out.refusal = tr("it is too large for a contact file");
    } else {
        // Read no more than the cap, even if the file grows meanwhile.
        out.content.resize(qsizetype(st.st_size) + 1);
        // The buffer is one byte larger than the reported size. For an unchanged file of 100
        // bytes, the loop has 100 of 101 and asks again, and the read of 0 bytes confirms the end.
        qsizetype have = 0;
        while (have < out.content.size()) {
            const ssize_t n = ::read(fd, out.content.data() + have, out.content.size() - have);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                out.readError = qt_error_string(errno);
                break;
            }
            if (n == 0)
                break;
            have += n;
            // A full buffer means the file has grown. It is doubled, but to no more than maxBytes
            // + 1, as one byte over the limit is enough to refuse. With a limit of 1000 and a
            // reported 600, the buffer goes from 601 to 1001.
            if (have == out.content.size() && have <= maxBytes)
                out.content.resize(std::min<qint64>(have * 2, maxBytes + 1));
        }
        if (have > maxBytes)
            out.refusal = tr("it is too large for a contact file");
        // Cuts off the part of the buffer that was never filled, which would otherwise be read as
        // NUL characters.
        out.content.truncate(have);
    }
    ::close(fd);
    // A read that fails halfway must not leave part of a file behind that looks like a complete
    // one.
    if (!out.refusal.isEmpty() || !out.readError.isEmpty())
        out.content.clear();
    return out;
}

// Reading, choosing the format and parsing in one call. If the file could not be read, result
// keeps its initial state, so file.refusal and file.readError are to be checked first.
ContactFileImport importContactFile(const QString& path)
{
    ContactFileImport out;
    out.file = readContactFile(path);
    if (out.file.refusal.isEmpty() && out.file.readError.isEmpty())
        out.result = importContacts(exchangeFormatOf(path, out.file.content), out.file.content);
    out.file.content = QByteArray(); // read; not kept while the entries are added
    return out;
}

ExchangeFormat exchangeFormatOf(const QString& path, const QByteArray& content)
{
    // A known extension wins over the content: a .csv file that starts with BEGIN:VCARD is still
    // read as CSV. The content is looked at only for other extensions.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("vcf") || suffix == QLatin1String("vcard"))
        return ExchangeFormat::VCard;
    if (suffix == QLatin1String("csv"))
        return ExchangeFormat::Csv;
    // The start as text, whatever the encoding (UTF-16 included).
    const QString head = decodeText(content.left(64)).value_or(QString());
    // Cutting at 64 bytes may split a UTF-8 character. decodeText then falls back to Windows-1252,
    // which leaves the ASCII of BEGIN:VCARD unchanged. 64 is even, so UTF-16 units stay whole.
    return head.trimmed().startsWith(QLatin1String("BEGIN:VCARD"), Qt::CaseInsensitive)
               ? ExchangeFormat::VCard
               : ExchangeFormat::Csv;
}

// parseCsv pushes records one at a time into the callback below. The first that is not blank goes
// to readHeader, which fills names and sources; each later one goes to readRow, which picks values
// through those sources and adds an entry or a note in skipped.
ImportResult importCsv(const QByteArray& content)
{
    ImportResult result;
    const auto refuse = [&](const QString& why) {
        result.refused = true;
        result.error = why;
        return result;
    };
    const std::optional<QString> decoded = decodeText(content);
    if (!decoded)
        return refuse(tr("it is not a text file"));
    const QString& text = *decoded;
    if (text.trimmed().isEmpty())
        return refuse(tr("the file is empty"));

    const QChar separator = detectSeparator(text);
    QStringList names;
    std::vector<CsvSource> sources[ADDRESS_FIELDS];
    int firstName = -1, middleName = -1, lastName = -1;
    QString headerRefusal;

    // The header: the first record that is not blank.
    const auto readHeader = [&](const CsvRecord& header) {
        // Empty names are kept, so that a position in names is also the column number.
        for (const QString& n : header.fields)
            names << n.trimmed().toLower();
        // Sources are added in alias order, not column order: with "Home Fax" to the left of
        // "Business Fax", the business number is still tried first. Of two columns with the same
        // name only the left one is used.
        for (const auto& [field, aliases] : CSV_ALIASES) {
            for (const QString& alias : aliases) {
                const qsizetype at = names.indexOf(alias.toLower());
                if (at >= 0)
                    sources[field].push_back({int(at)});
            }
        }
        // Google's numbered phones, in their order, after the named columns.
        static const QRegularExpression googlePhone(
            QStringLiteral("^phone (\\d+) - (label|type)$"));
        for (qsizetype c = 0; c < names.size(); ++c) {
            const QRegularExpressionMatch m = googlePhone.match(names[c]);
            if (!m.hasMatch())
                continue;
            // The number ties the pair together: "phone 2 - label" looks for "phone 2 - value".
            // Names are in lower case by now, as is the pattern.
            const qsizetype value =
                names.indexOf(QStringLiteral("phone %1 - value").arg(m.captured(1)));
            if (value < 0)
                continue;
            // The same column is offered to both the fax and the voice field, with opposite flags.
            // Which of them takes it is decided row by row: a label "Work Fax" gives the number to
            // the fax field, "Mobile" to the voice field.
            sources[1].push_back({int(value), int(c), true});
            sources[5].push_back({int(value), int(c), false});
        }
        const auto columnOf = [&](const QStringList& aliases) {
            for (const QString& alias : aliases)
                if (const qsizetype at = names.indexOf(alias); at >= 0)
                    return int(at);
            return -1;
        };
        firstName = columnOf(FIRST_NAME);
        middleName = columnOf(MIDDLE_NAME);
        lastName = columnOf(LAST_NAME);
        // Has to come after the numbered phones, or a file whose fax numbers stand only in those
        // columns would be refused.
        if (sources[1].empty()) {
            QStringList accepted = CSV_ALIASES[1].second;
            accepted << QStringLiteral("Phone 1 - Label/Value");
            headerRefusal = tr("its header row names no fax number column (accepted: %1)")
                                .arg(accepted.join(QStringLiteral(", ")));
        }
    };

    const auto readRow = [&](const CsvRecord& r) {
        const QString where = tr("line %1").arg(r.line);
        // With more fields than names, an unquoted separator has probably split a value and moved
        // those after it, so the row is left out rather than read into the wrong fields. A shorter
        // row is accepted, its missing cells being empty.
        if (r.fields.size() > names.size()) {
            result.skipped << where + QStringLiteral(": ") + tr("more fields than the header row");
            return;
        }
        const auto cell = [&](int c) {
            return c >= 0 && c < r.fields.size() ? r.fields[c] : QString();
        };
        // Fields go by number throughout: 0 name, 1 fax, 2 recipient, 3 company, 4 location, 5
        // voice, 6 remarks, 7 fine resolution.
        ImportedEntry entry;
        entry.where = where;
        bool found[ADDRESS_FIELDS] = {};
        for (int f = 0; f < ADDRESS_FIELDS; ++f) {
            // Blank everywhere: the first column's text as it stands.
            if (!sources[f].empty() && sources[f].front().label < 0) {
                // Setting found even for a blank cell matters for field 7: a blank in an existing
                // column stays blank, and only a file without that column gets "0" below. Named
                // columns precede labelled ones in the list, so looking at the front is enough.
                entry.fields[f] = cell(sources[f].front().column);
                found[f] = true;
            }
            for (const CsvSource& source : sources[f]) {
                // Label and flag have to agree. For the fax field, a pair labelled "Mobile" is
                // passed over even though it holds a number.
                if (source.label >= 0 && isFaxLabel(cell(source.label)) != source.fax)
                    continue;
                const QString value =
                    source.label >= 0 ? firstOfMany(cell(source.column)) : cell(source.column);
                if (value.trimmed().isEmpty())
                    continue;
                entry.fields[f] = value;
                found[f] = true;
                break;
            }
        }
        // Only a row without a name gets one put together, from the parts that are not blank:
        // "Anna", "" and "Berg" give "Anna Berg". A column the file lacks has index -1, which
        // cell() answers with an empty text.
        if (entry.fields[0].trimmed().isEmpty()) {
            QStringList parts;
            for (int c : {firstName, middleName, lastName})
                if (!cell(c).trimmed().isEmpty())
                    parts << cell(c).trimmed();
            if (!parts.isEmpty())
                entry.fields[0] = parts.join(QLatin1Char(' '));
        }
        if (!found[7])
            entry.fields[7] = QStringLiteral("0");
        if (entry.fields[1].trimmed().isEmpty()) {
            result.skipped << where + QStringLiteral(": ") + tr("no fax number");
            return;
        }
        result.entries.push_back(std::move(entry));
    };

    bool haveHeader = false;
    QString error;
    const bool parsed = parseCsv(
        text, separator,
        [&](const CsvRecord& record) {
            // Blank records are passed over before the header as well as between rows.
            if (allEmpty(record.fields))
                return true;
            if (haveHeader) {
                readRow(record);
                return true;
            }
            haveHeader = true;
            readHeader(record);
            return headerRefusal.isEmpty();
        },
        error);
    // An unclosed quote is noticed only at the end of the text, when earlier rows have already
    // been collected, so a refusal has to take those back.
    const auto refuseAll = [&](const QString& why) {
        result.entries.clear();
        result.skipped.clear();
        return refuse(why);
    };
    if (!parsed)
        return refuseAll(error);
    if (!haveHeader)
        return refuseAll(tr("the file is empty"));
    // A refused header stops parseCsv early but leaves parsed true, so it needs this check of its
    // own.
    if (!headerRefusal.isEmpty())
        return refuseAll(headerRefusal);
    return result;
}

// Physical lines are joined into logical ones at the end of the function and passed to handle,
// which gathers a card's properties between BEGIN and END and turns them into an entry at END. A
// faulty card is skipped with a note; text outside any card refuses the whole file.
ImportResult importVCard(const QByteArray& content)
{
    ImportResult result;
    const auto refuse = [&](const QString& why) {
        result.refused = true;
        result.error = why;
        result.entries.clear();
        result.skipped.clear();
        return result;
    };
    const std::optional<QString> decoded = decodeText(content);
    if (!decoded)
        return refuse(tr("it is not a text file"));
    const QString& text = *decoded;

    bool inCard = false;
    bool sawCard = false;
    bool cardBad = false; // the open card holds a line that is not a property
    QString cardProblem;
    QString firstProblem; // the first card skipped for its form
    // Counts cards closed without a bad line, including those later skipped for their version or a
    // missing fax number. A file of such cards is thus accepted with notes, not refused.
    int wellFormed = 0;
    int cardNumber = 0;
    int cardLine = 0;
    std::vector<VProperty> card;
    // Used for faults of form only, since the first reason given here may become the refusal of
    // the whole file.
    const auto skipCard = [&](const QString& why) {
        const QString where = tr("vCard %1").arg(cardNumber);
        result.skipped << where + QStringLiteral(": ") + why;
        if (firstProblem.isEmpty())
            firstProblem = why;
    };
    // One logical line; false when the file is refused.
    const auto handle = [&](int number, const QString& rawLine) -> bool {
        if (rawLine.trimmed().isEmpty())
            return true;
        std::optional<VProperty> p = parseProperty(rawLine);
        const bool begin =
            p && p->name == QLatin1String("BEGIN") &&
            p->value.trimmed().compare(QLatin1String("VCARD"), Qt::CaseInsensitive) == 0;
        const bool end =
            p && p->name == QLatin1String("END") &&
            p->value.trimmed().compare(QLatin1String("VCARD"), Qt::CaseInsensitive) == 0;
        if (!inCard) {
            // Drops the entries already collected too, as refuse clears them.
            if (!begin) {
                (void)refuse(tr("line %1 stands outside a vCard").arg(number));
                return false;
            }
            inCard = sawCard = true;
            cardBad = false;
            card.clear();
            cardLine = number;
            ++cardNumber;
            return true;
        }
        // The note has to be made before the number is raised, so that it names the card that was
        // left open. inCard stays true for the new one.
        if (begin) {
            // The card before was never closed: it alone is lost.
            skipCard(tr("the vCard that begins on line %1 is not closed").arg(cardLine));
            cardBad = false;
            card.clear();
            cardLine = number;
            ++cardNumber;
            return true;
        }
        if (!end) {
            // The card is read on to its END so that the next one starts cleanly; only its first
            // bad line is reported.
            if (!p) {
                if (!cardBad)
                    cardProblem = tr("line %1 is not a vCard property").arg(number);
                cardBad = true;
                return true;
            }
            // Decoded before it is stored, so that unescaping and splitting further down work on
            // real characters.
            if (p->quotedPrintable)
                p->value = decodeQuotedPrintable(p->value, p->charset);
            card.push_back(*p);
            return true;
        }
        inCard = false;
        if (cardBad) {
            skipCard(cardProblem);
            return true;
        }
        ++wellFormed;

        // One card: the first of each property counts.
        ImportedEntry entry;
        entry.fields[7] = QStringLiteral("0");
        QString version, fn, n, voice, fax;
        bool hasFn = false, hasFax = false, hasVoice = false, hasFine = false;
        // FN, the fine mark and the numbers use flags, so an empty first one still counts as the
        // first. N, ORG, ADR and NOTE go by emptiness, so a later one can fill in for an empty
        // one.
        for (const VProperty& prop : card) {
            if (prop.name == QLatin1String("VERSION") && version.isEmpty())
                version = prop.value.trimmed();
            else if (prop.name == QLatin1String("FN") && !hasFn) {
                fn = unescape(prop.value);
                hasFn = true;
            } else if (prop.name == QLatin1String("N") && n.isEmpty()) {
                const QStringList c = components(prop.value);
                QStringList parts;
                // N holds family name, given name, further names, prefix and suffix, in that
                // order; this puts them in reading order. Berg;Anna;Maria;Dr.; becomes "Dr. Anna
                // Maria Berg".
                for (int i : {3, 1, 2, 0, 4})
                    if (i < c.size() && !c[i].trimmed().isEmpty())
                        parts << c[i];
                n = parts.join(QLatin1Char(' '));
            } else if (prop.name == QLatin1String("ORG") && entry.fields[3].isEmpty())
                entry.fields[3] = components(prop.value).first();
            else if (prop.name == QLatin1String("ADR") && entry.fields[4].isEmpty()) {
                // The town is the fourth component, after post office box, extended address and
                // street: ;;;Berlin;;; gives "Berlin". A shorter address leaves the field empty.
                const QStringList c = components(prop.value);
                if (c.size() > 3)
                    entry.fields[4] = c[3];
            } else if (prop.name == QLatin1String("NOTE") && entry.fields[6].isEmpty())
                entry.fields[6] = unescape(prop.value);
            else if (prop.name == QLatin1String("X-TOLVEX-FINE") && !hasFine) {
                entry.fields[7] = unescape(prop.value);
                hasFine = true;
            } else if (prop.name == QLatin1String("TEL")) {
                QString tel = unescape(prop.value);
                // Takes one prefix off, as in a URI value: "tel:+4930" becomes "+4930". telValue
                // relies on it being only one.
                if (tel.trimmed().startsWith(QLatin1String("tel:"), Qt::CaseInsensitive))
                    tel = tel.trimmed().mid(4);
                // A number without the fax type, whatever its other types, counts as voice, and
                // the first of each kind is kept.
                if (prop.types.contains(QLatin1String("fax"))) {
                    if (!hasFax) {
                        fax = tel;
                        hasFax = true;
                    }
                } else if (!hasVoice) {
                    voice = tel;
                    hasVoice = true;
                }
            }
        }
        entry.fields[0] = hasFn ? fn : n;
        entry.fields[1] = fax;
        entry.fields[2] = n;
        entry.fields[5] = voice;
        entry.where = entry.fields[0].isEmpty()
                          ? tr("vCard %1").arg(cardNumber)
                          : tr("vCard %1 (%2)").arg(cardNumber).arg(entry.fields[0]);
        // Checked only after the loop, so VERSION may stand anywhere in the card. A card without
        // one is reported with an empty version.
        if (version != QLatin1String("2.1") && version != QLatin1String("3.0") &&
            version != QLatin1String("4.0")) {
            result.skipped << entry.where + QStringLiteral(": ") +
                                  tr("vCard version \"%1\" is not supported").arg(version);
            return true;
        }
        if (fax.isEmpty()) {
            result.skipped << entry.where + QStringLiteral(": ") + tr("no fax number");
            return true;
        }
        result.entries.push_back(entry);
        return true;
    };

    // Logical lines, each handled as soon as it is complete, with the number
    // of the physical line it starts on. A line starting with a blank or tab
    // continues the one before (folding); so does the line after a
    // quoted-printable value that ends in "=" (a soft line break). Lines end
    // at CRLF, LF or CR; cut in one pass, as replacing line ends in a large
    // text moves the rest of it each time.
    int pendingNumber = 0;
    QString pending;
    bool havePending = false;
    bool softBreak = false;
    int lineNumber = 0;
    const QChar* const data = text.constData();
    const qsizetype size = text.size();
    for (qsizetype start = 0;;) {
        qsizetype end = start;
        while (end < size && data[end] != u'\r' && data[end] != u'\n')
            ++end;
        const QStringView raw(data + start, end - start);
        ++lineNumber;
        // Tested before folding: after a soft break, a leading blank belongs to the value and must
        // stay. Only the "=" at the end of the pending line goes.
        if (softBreak && havePending) {
            pending.chop(1);
            pending += raw;
        } else if (havePending && !raw.isEmpty() && (raw[0] == u' ' || raw[0] == u'\t')) {
            pending += raw.mid(1);
        } else {
            // A logical line is known to be complete only when the next physical line does not
            // continue it, so handling runs one line behind, and the last one is handled after the
            // loop.
            if (havePending && !handle(pendingNumber, pending))
                return result;
            pendingNumber = lineNumber;
            pending = raw.toString();
            havePending = true;
        }
        softBreak = false;
        // Looked at afresh after each join, as the appended piece may itself end in "=". A base64
        // value can end that way too, so the property must be marked quoted-printable before the
        // next line is drawn in.
        if (pending.endsWith(QLatin1Char('='))) {
            const std::optional<VProperty> p = parseProperty(pending);
            softBreak = p && p->quotedPrintable;
        }
        // Text ending in a line break gives one last empty line here, which handle ignores.
        if (end >= size)
            break;
        if (data[end] == u'\r' && end + 1 < size && data[end + 1] == u'\n')
            ++end;
        start = end + 1;
    }
    if (havePending && !handle(pendingNumber, pending))
        return result;
    // The end of the text can leave a card open, which is reported in the same way as one cut
    // short by another BEGIN.
    if (inCard)
        skipCard(tr("the vCard that begins on line %1 is not closed").arg(cardLine));
    if (!sawCard)
        return refuse(tr("it holds no vCard"));
    // Not one card could be read: the file is not what it claims to be.
    if (wellFormed == 0 && !firstProblem.isEmpty())
        return refuse(firstProblem);
    return result;
}

ImportResult importContacts(ExchangeFormat format, const QByteArray& content)
{
    return format == ExchangeFormat::VCard ? importVCard(content) : importCsv(content);
}

// Writes a file that importCsv reads back: the header names are the first aliases of their fields,
// and none of them needs quoting.
QByteArray exportCsv(const std::vector<EntryTexts>& entries)
{
    QStringList header;
    for (const QString& name : CSV_HEADER)
        header << name;
    QString text = header.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    for (const EntryTexts& e : entries) {
        QStringList fields;
        for (const QString& f : e)
            fields << csvField(f);
        text += fields.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    // The mark tells spreadsheets that the text is UTF-8; decodeText removes it on import.
    return "\xEF\xBB\xBF" + text.toUtf8();
}

// Writes each entry as a version 3.0 card in the form importVCard expects. Empty optional fields
// are left out, but the fax line is written even when empty, and such a card is skipped on import.
QByteArray exportVCard(const std::vector<EntryTexts>& entries)
{
    QByteArray out;
    for (const EntryTexts& e : entries) {
        addTextLine(out, QStringLiteral("BEGIN:VCARD"));
        addTextLine(out, QStringLiteral("VERSION:3.0"));
        addTextLine(out, QStringLiteral("FN:") + escape(e[0]));
        // The recipient as one family name: structured names are not kept.
        addTextLine(out, QStringLiteral("N:") + escape(e[2]) + QStringLiteral(";;;;"));
        if (!e[3].isEmpty())
            addTextLine(out, QStringLiteral("ORG:") + escape(e[3]));
        if (!e[4].isEmpty())
            addTextLine(out,
                        QStringLiteral("ADR;TYPE=work:;;;") + escape(e[4]) + QStringLiteral(";;;"));
        addTextLine(out, QStringLiteral("TEL;TYPE=fax:") + escape(telValue(e[1])));
        if (!e[5].isEmpty())
            addTextLine(out, QStringLiteral("TEL;TYPE=voice:") + escape(telValue(e[5])));
        if (!e[6].isEmpty())
            addTextLine(out, QStringLiteral("NOTE:") + escape(e[6]));
        // The reader assumes "0" when the property is absent, so only other values are written, an
        // empty one included, which then comes back empty.
        if (e[7] != QLatin1String("0"))
            addTextLine(out, QStringLiteral("X-TOLVEX-FINE:") + escape(e[7]));
        addTextLine(out, QStringLiteral("END:VCARD"));
    }
    return out;
}

QByteArray exportContacts(ExchangeFormat format, const std::vector<EntryTexts>& entries)
{
    return format == ExchangeFormat::VCard ? exportVCard(entries) : exportCsv(entries);
}

// Adds what the book will take and returns how many that were. The others are added to skipped,
// each with its place in the source file, after the notes already there.
int addImportedEntries(AddressBook& book, const std::vector<ImportedEntry>& entries,
                       QStringList& skipped)
{
    int added = 0;
    for (const ImportedEntry& entry : entries) {
        // Tested for each entry, so once the book is full, every entry left over gets its own
        // note.
        if (book.addressEntryCount >= MAX_ADDRESS_ENTRIES) {
            skipped << entry.where + QStringLiteral(": ") + tr("the address book is full");
            continue;
        }
        EntryTexts fields = entry.fields;
        // Turns a run of line breaks, with the blanks around it, into one space: a note of two
        // lines becomes "first second". This comes before appendEntry, so that the book is given
        // single-line texts.
        static const QRegularExpression lineBreaks(QStringLiteral("\\s*[\r\n]+\\s*"));
        for (QString& f : fields)
            f.replace(lineBreaks, QStringLiteral(" "));
        if (std::any_of(fields.begin(), fields.end(),
                        [](const QString& f) { return f.contains(QLatin1Char('|')); })) {
            skipped << entry.where + QStringLiteral(": ") +
                           tr("holds \"|\", which a phone book cannot store");
            continue;
        }
        if (!book.appendEntry(QStringList(fields.begin(), fields.end()))) {
            skipped << entry.where + QStringLiteral(": ") +
                           tr("holds characters this address book cannot store");
            continue;
        }
        ++added;
    }
    return added;
}

// Gives the entries in book order, with the fields at the numbers that exportCsv and exportVCard
// use.
std::vector<EntryTexts> entriesOf(const AddressBook& book)
{
    std::vector<EntryTexts> out;
    out.reserve(std::size_t(book.addressEntryCount));
    for (int i = 0; i < book.addressEntryCount; ++i) {
        EntryTexts e;
        for (int f = 0; f < ADDRESS_FIELDS; ++f)
            e[f] = book.text(i, f);
        out.push_back(e);
    }
    return out;
}

} // namespace tolvex
