/*
 * Converts address-book entries to and from CSV and vCard data held in memory. Importing picks a
 * format from file name and content, decodes the bytes, parses them and maps columns or properties
 * to the eight numbered fields. A file that cannot be understood is refused as a whole, while a
 * single unusable entry is listed in skipped with its place and reason. addImportedEntries() then
 * appends the result to a book. Exporting runs the other way, from entriesOf() to bytes, and
 * writes details such as header names and "tel:" prefixes so that the importers here can read them
 * back.
 */
#include "addressbook/phonebookexchange.h"

#include "common/cp1252.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <algorithm>
#include <optional>

namespace tolvex {

namespace {

// lupdate files free tr() calls under the enclosing namespace: look them up there.
QString tr(const char* text)
{
    return QCoreApplication::translate("tolvex", text);
}

// UTF-8 when the bytes are valid UTF-8 (a byte-order mark dropped), else
// Windows-1252. Nothing else is guessed.
QString decodeText(QByteArray bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // Stateless makes a sequence cut off at the end count as an error instead of being held for a
    // next call. A lone byte FC, "ü" in Windows-1252, is invalid UTF-8 and so leads to the
    // fallback.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return decodeWindows1252(bytes);
}

// A zero byte does not occur in ordinary UTF-8 or Windows-1252 text. UTF-16 text with Latin
// letters contains them and is turned away here as well.
bool looksBinary(const QByteArray& bytes)
{
    return bytes.contains('\0');
}

// ------------------------------------------------------------------ CSV

const QString CSV_HEADER[ADDRESS_FIELDS] = {
    QStringLiteral("Name"),    QStringLiteral("Fax number"),      QStringLiteral("Recipient"),
    QStringLiteral("Company"), QStringLiteral("Location"),        QStringLiteral("Voice number"),
    QStringLiteral("Remarks"), QStringLiteral("Fine resolution"),
};

// Column names other programs use for the same fields, compared without
// case; the first matching column wins.
const std::vector<std::pair<int, QStringList>> CSV_ALIASES = {
    {0, {"name", "display name", "full name"}},
    {1,
     {"fax number", "faxnumber", "fax", "business fax", "home fax", "other fax", "fax (work)",
      "faxnummer", "telefax", "fax geschäftlich"}},
    {2, {"recipient", "contact", "empfänger", "ansprechpartner"}},
    {3, {"company", "organization", "organisation", "firma", "unternehmen"}},
    {4, {"location", "city", "business city", "ort"}},
    {5,
     {"voice number", "voice", "phone", "telephone", "business phone", "telefon",
      "telefon geschäftlich"}},
    {6, {"remarks", "notes", "note", "comment", "comments", "bemerkungen", "notizen"}},
    {7, {"fine resolution", "fine"}},
};
// Used when no column matches field 0: importCsv() then builds the name from the first and last
// name columns.
const QStringList FIRST_NAME = {"first name", "given name", "vorname"};
const QStringList LAST_NAME = {"last name", "family name", "surname", "nachname"};

// Picks comma, semicolon or tab by the highest count. For Name;Fax;"a,b" the semicolon wins 2 to
// 0, as the quoted comma is not counted. A doubled quote flips the state twice and so changes
// nothing.
QChar detectSeparator(const QString& text)
{
    // Counted in the header line, outside quotes.
    int counts[3] = {0, 0, 0};
    const QChar candidates[3] = {QLatin1Char(','), QLatin1Char(';'), QLatin1Char('\t')};
    bool quoted = false;
    for (const QChar c : text) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (!quoted && (c == QLatin1Char('\n') || c == QLatin1Char('\r')))
            break;
        else if (!quoted)
            for (int i = 0; i < 3; ++i)
                counts[i] += c == candidates[i];
    }
    // The strict comparison lets the earlier candidate win a tie, so a one-column header without
    // separators yields the comma.
    int best = 0;
    for (int i = 1; i < 3; ++i)
        if (counts[i] > counts[best])
            best = i;
    return candidates[best];
}

// Carries its own line number because quoted fields may span lines, so a record's index does not
// tell where it stands in the file.
struct CsvRecord
{
    int line = 0; // where it starts, from 1
    QStringList fields;
};

// RFC 4180 records; a quoted field may hold separators, quotes ("") and
// line breaks. Fails on a quote left open.
bool parseCsv(const QString& text, QChar separator, std::vector<CsvRecord>& records, QString& error)
{
    CsvRecord record;
    QString field;
    int line = 1;
    record.line = 1;
    bool quoted = false;
    bool wasQuoted = false;
    int quoteLine = 0;
    // Resets record completely, including its line, so the caller has to set the line where the
    // next record starts.
    const auto endRecord = [&] {
        record.fields << field;
        field.clear();
        records.push_back(record);
        record = CsvRecord{};
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                // Inside quotes a doubled quote stands for one: "a""b" gives a"b. The extra step
                // of i keeps the second quote from closing the field.
                if (i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                // Counting the line feed alone makes a CRLF inside a quoted field one line, not
                // two.
                if (c == QLatin1Char('\n'))
                    ++line;
                field += c;
            }
            continue;
        }
        // A quote opens a quoted field at its very start; further on it is plain text, so 5" pipe
        // keeps its quote.
        if (c == QLatin1Char('"') && field.isEmpty() && !wasQuoted) {
            quoted = true;
            wasQuoted = true;
            quoteLine = line;
        } else if (c == separator) {
            record.fields << field;
            field.clear();
            wasQuoted = false;
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            // Takes CRLF as one record end. Otherwise each such line would be followed by an
            // additional blank record and the line numbers would run ahead.
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
            endRecord();
            wasQuoted = false;
            record.line = ++line;
        } else {
            field += c;
        }
    }
    if (quoted) {
        error = tr("a quoted field opened on line %1 is not closed").arg(quoteLine);
        return false;
    }
    // Adds a last record that has no line break after it. When the text ends with a break, both
    // are empty and no extra record appears.
    if (!field.isEmpty() || !record.fields.isEmpty())
        endRecord();
    return true;
}

// A blank line parses as a record with one empty field, and a row of bare separators as several;
// both count as empty here, as does a row holding just blanks.
bool allEmpty(const QStringList& fields)
{
    return std::all_of(fields.begin(), fields.end(),
                       [](const QString& f) { return f.trimmed().isEmpty(); });
}

QString csvField(const QString& value)
{
    // Semicolons, tabs and blanks at either end also bring quotes, although the separator written
    // is a comma; another program might otherwise trim the blanks. Quotes inside are doubled,
    // which parseCsv() undoes: a"b is written as "a""b".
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
    QString name;      // upper case, group dropped
    QStringList types; // TYPE values and bare 2.1 parameters, lower case
    QString value;     // raw, still escaped
};

// Splits one unfolded line into name, types and raw value: item1.TEL;TYPE="work,fax":123 gives
// TEL, the types work and fax, and 123. Returns nothing when the line has no usable colon or
// starts with one; importVCard() decides what that means.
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
    // Takes the part after the last dot, which drops a group prefix such as item1.
    p.name = parts.first().section(QLatin1Char('.'), -1).trimmed().toUpper();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString param = parts[i].trimmed();
        const qsizetype eq = param.indexOf(QLatin1Char('='));
        if (eq < 0) {
            p.types << param.toLower(); // 2.1: TEL;FAX;WORK
            continue;
        }
        if (param.left(eq).trimmed().compare(QLatin1String("TYPE"), Qt::CaseInsensitive) != 0)
            continue;
        QString values = param.mid(eq + 1);
        // The quotes go before the split at commas, so TYPE="work,fax" yields two clean types
        // instead of two with a stray quote each.
        values.remove(QLatin1Char('"'));
        for (const QString& v : values.split(QLatin1Char(','), Qt::SkipEmptyParts))
            p.types << v.trimmed().toLower();
    }
    return p;
}

// Turns \n and \N into a line feed and drops the backslash before another character. A single
// backslash at the very end has nothing to escape and stays.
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
    QStringList parts;
    QString current;
    for (qsizetype i = 0; i < value.size(); ++i) {
        // Copies an escaped pair untouched, so its semicolon does not split and unescape() later
        // sees the backslash: A\;B;C gives "A;B" and "C". Unescaping first would lose that
        // difference.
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
    // Added without a condition, so the list has at least one part even for an empty value.
    // importVCard() relies on this when it calls first() for ORG.
    parts << unescape(current);
    return parts;
}

// Reverse of unescape(), except that carriage returns are dropped: CRLF becomes a single \n. A raw
// line break must not get through, since it would end the property line.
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
        // Takes a surrogate pair as one step, because half a pair has no UTF-8 form of its own.
        qsizetype n = line[i].isHighSurrogate() && i + 1 < line.size() ? 2 : 1;
        const QByteArray bytes = line.mid(i, n).toUtf8();
        i += n - 1;
        if (width + bytes.size() > 75) {
            out += "\r\n ";
            // The blank that marks a continuation counts towards the limit, leaving 74 octets for
            // text. A line of 80 ASCII characters becomes 75, then the blank and the other 5.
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
    // "tel:123" is written as "tel:tel:123"; importVCard() takes off the first four characters and
    // gets "tel:123" back.
    if (number.trimmed().startsWith(QLatin1String("tel:"), Qt::CaseInsensitive))
        return QStringLiteral("tel:") + number;
    return number;
}

void addTextLine(QByteArray& out, const QString& line)
{
    out += folded(line);
}

} // namespace

// A known suffix decides before the content is looked at. Otherwise the start of the data does,
// past a byte-order mark and leading blanks, and whatever does not begin like a vCard is treated
// as CSV.
ExchangeFormat exchangeFormatOf(const QString& path, const QByteArray& content)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("vcf") || suffix == QLatin1String("vcard"))
        return ExchangeFormat::VCard;
    if (suffix == QLatin1String("csv"))
        return ExchangeFormat::Csv;
    QByteArray head = content.left(64);
    if (head.startsWith("\xEF\xBB\xBF"))
        head = head.mid(3);
    return head.trimmed().toUpper().startsWith("BEGIN:VCARD") ? ExchangeFormat::VCard
                                                              : ExchangeFormat::Csv;
}

ImportResult importCsv(const QByteArray& content)
{
    ImportResult result;
    // The refusals in this function come before the first entry is collected, so nothing has to be
    // cleared.
    const auto refuse = [&](const QString& why) {
        result.refused = true;
        result.error = why;
        return result;
    };
    if (looksBinary(content))
        return refuse(tr("it is not a text file"));
    const QString text = decodeText(content);
    if (text.trimmed().isEmpty())
        return refuse(tr("the file is empty"));

    const QChar separator = detectSeparator(text);
    std::vector<CsvRecord> records;
    QString error;
    if (!parseCsv(text, separator, records, error))
        return refuse(error);

    // The header: the first record that is not blank.
    auto header = std::find_if(records.begin(), records.end(),
                               [](const CsvRecord& r) { return !allEmpty(r.fields); });
    if (header == records.end())
        return refuse(tr("the file is empty"));
    // Trimmed and lower-cased to compare with the aliases, which are written in lower case. A
    // column has to match an alias as a whole.
    QStringList names;
    for (const QString& n : header->fields)
        names << n.trimmed().toLower();
    int column[ADDRESS_FIELDS];
    std::fill(std::begin(column), std::end(column), -1);
    // The order of the aliases decides, not that of the columns: with the header Home Fax,Business
    // Fax the second column is used. A field without a match keeps -1.
    for (const auto& [field, aliases] : CSV_ALIASES) {
        for (const QString& alias : aliases) {
            const qsizetype at = names.indexOf(alias);
            if (at >= 0) {
                column[field] = int(at);
                break;
            }
        }
    }
    int firstName = -1, lastName = -1;
    for (const QString& alias : FIRST_NAME)
        if (firstName < 0)
            firstName = int(names.indexOf(alias));
    for (const QString& alias : LAST_NAME)
        if (lastName < 0)
            lastName = int(names.indexOf(alias));
    if (column[1] < 0)
        return refuse(tr("its header row names no fax number column"));

    for (auto r = header + 1; r != records.end(); ++r) {
        if (allEmpty(r->fields))
            continue;
        const QString where = tr("line %1").arg(r->line);
        // With more cells than headings there is no telling which cell belongs where, as after an
        // unquoted separator. A shorter row is accepted, and its missing cells leave their fields
        // empty.
        if (r->fields.size() > names.size()) {
            result.skipped << where + QStringLiteral(": ") + tr("more fields than the header row");
            continue;
        }
        ImportedEntry entry;
        entry.where = where;
        for (int f = 0; f < ADDRESS_FIELDS; ++f) {
            if (column[f] >= 0 && column[f] < r->fields.size())
                entry.fields[f] = r->fields[column[f]];
        }
        // Joins first and last name with one blank, "Ann" and "Lee" giving "Ann Lee". Empty parts
        // are left out, so a lone last name gets no leading blank. A name column, when present, is
        // used even if its cell is empty.
        if (column[0] < 0) {
            QStringList parts;
            for (int c : {firstName, lastName})
                if (c >= 0 && c < r->fields.size() && !r->fields[c].trimmed().isEmpty())
                    parts << r->fields[c].trimmed();
            entry.fields[0] = parts.join(QLatin1Char(' '));
        }
        // The "0" replaces a missing column. Where the column exists, its cell is taken as it is,
        // even when empty.
        if (column[7] < 0)
            entry.fields[7] = QStringLiteral("0");
        if (entry.fields[1].trimmed().isEmpty()) {
            result.skipped << where + QStringLiteral(": ") + tr("no fax number");
            continue;
        }
        result.entries.push_back(entry);
    }
    return result;
}

ImportResult importVCard(const QByteArray& content)
{
    ImportResult result;
    // Unlike in importCsv(), cards may already have been collected when an error turns up, so both
    // lists are emptied: a refused file yields no entries.
    const auto refuse = [&](const QString& why) {
        result.refused = true;
        result.error = why;
        result.entries.clear();
        result.skipped.clear();
        return result;
    };
    if (looksBinary(content))
        return refuse(tr("it is not a text file"));
    QString text = decodeText(content);
    // Both other kinds of line end become a line feed first, because the unfolding pattern and the
    // split below look for that alone.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Unfold: a line starting with a blank or tab continues the one before.
    static const QRegularExpression fold(QStringLiteral("\n[ \t]"));
    text.replace(fold, QString());

    bool inCard = false;
    bool sawCard = false;
    int cardNumber = 0;
    int cardLine = 0;
    int lineNumber = 0;
    std::vector<VProperty> card;
    for (const QString& rawLine : text.split(QLatin1Char('\n'))) {
        ++lineNumber;
        const QString line = rawLine.trimmed().isEmpty() ? QString() : rawLine;
        if (line.isEmpty())
            continue;
        const std::optional<VProperty> p = parseProperty(line);
        const bool begin =
            p && p->name == QLatin1String("BEGIN") &&
            p->value.trimmed().compare(QLatin1String("VCARD"), Qt::CaseInsensitive) == 0;
        const bool end =
            p && p->name == QLatin1String("END") &&
            p->value.trimmed().compare(QLatin1String("VCARD"), Qt::CaseInsensitive) == 0;
        // Outside a card, a BEGIN line is the one thing accepted besides blank lines. Inside, a
        // second BEGIN means the earlier card was never closed. Either error refuses the whole
        // file.
        if (!inCard) {
            if (!begin)
                return refuse(tr("line %1 stands outside a vCard").arg(lineNumber));
            inCard = sawCard = true;
            card.clear();
            cardLine = lineNumber;
            ++cardNumber;
            continue;
        }
        if (begin)
            return refuse(tr("the vCard that begins on line %1 is not closed").arg(cardLine));
        if (!end) {
            if (!p)
                return refuse(tr("line %1 is not a vCard property").arg(lineNumber));
            card.push_back(*p);
            continue;
        }
        // The card is evaluated at its END line, so VERSION, FN, N and TEL may come in a different
        // order.
        inCard = false;

        // One card: the first of each property counts.
        ImportedEntry entry;
        entry.fields[7] = QStringLiteral("0");
        QString version, fn, n, voice, fax;
        // The has... flags keep the first property even when its value is empty. VERSION, N, ORG,
        // ADR and NOTE are tested for emptiness instead, so a later one can fill the gap.
        bool hasFn = false, hasFax = false, hasVoice = false, hasFine = false;
        for (const VProperty& prop : card) {
            if (prop.name == QLatin1String("VERSION") && version.isEmpty())
                version = prop.value.trimmed();
            else if (prop.name == QLatin1String("FN") && !hasFn) {
                fn = unescape(prop.value);
                hasFn = true;
            } else if (prop.name == QLatin1String("N") && n.isEmpty()) {
                const QStringList c = components(prop.value);
                QStringList parts;
                // N holds family, given and additional names, then prefix and suffix. This order
                // reads naturally: Lee;Ann;;Dr.; becomes "Dr. Ann Lee".
                for (int i : {3, 1, 2, 0, 4})
                    if (i < c.size() && !c[i].trimmed().isEmpty())
                        parts << c[i];
                n = parts.join(QLatin1Char(' '));
            } else if (prop.name == QLatin1String("ORG") && entry.fields[3].isEmpty())
                entry.fields[3] = components(prop.value).first();
            else if (prop.name == QLatin1String("ADR") && entry.fields[4].isEmpty()) {
                const QStringList c = components(prop.value);
                // The locality is the fourth component of ADR, after post office box, extended
                // address and street. A shorter value leaves the location empty.
                if (c.size() > 3)
                    entry.fields[4] = c[3];
            } else if (prop.name == QLatin1String("NOTE") && entry.fields[6].isEmpty())
                entry.fields[6] = unescape(prop.value);
            else if (prop.name == QLatin1String("X-TOLVEX-FINE") && !hasFine) {
                entry.fields[7] = unescape(prop.value);
                hasFine = true;
            } else if (prop.name == QLatin1String("TEL")) {
                QString number = unescape(prop.value);
                // A number may be written as a tel: URI. One prefix is removed, not several, to
                // match telValue().
                if (number.trimmed().startsWith(QLatin1String("tel:"), Qt::CaseInsensitive))
                    number = number.trimmed().mid(4);
                // A number not marked as fax counts as voice, whatever its other types, and also
                // when it has none.
                if (prop.types.contains(QLatin1String("fax"))) {
                    if (!hasFax) {
                        fax = number;
                        hasFax = true;
                    }
                } else if (!hasVoice) {
                    voice = number;
                    hasVoice = true;
                }
            }
        }
        // FN takes precedence, with the joined N as a substitute. N also becomes the recipient,
        // matching exportVCard(), which writes field 0 as FN and field 2 as N.
        entry.fields[0] = hasFn ? fn : n;
        entry.fields[1] = fax;
        entry.fields[2] = n;
        entry.fields[5] = voice;
        entry.where = entry.fields[0].isEmpty()
                          ? tr("vCard %1").arg(cardNumber)
                          : tr("vCard %1 (%2)").arg(cardNumber).arg(entry.fields[0]);
        // A card without VERSION has an empty version and is skipped here as well. The other cards
        // of the file are still imported.
        if (version != QLatin1String("2.1") && version != QLatin1String("3.0") &&
            version != QLatin1String("4.0")) {
            result.skipped << entry.where + QStringLiteral(": ") +
                                  tr("vCard version \"%1\" is not supported").arg(version);
            continue;
        }
        if (fax.isEmpty()) {
            result.skipped << entry.where + QStringLiteral(": ") + tr("no fax number");
            continue;
        }
        result.entries.push_back(entry);
    }
    // The text ran out before an END line, so the last card may be cut short; the cards before it
    // are dropped with it.
    if (inCard)
        return refuse(tr("the vCard that begins on line %1 is not closed").arg(cardLine));
    if (!sawCard)
        return refuse(tr("it holds no vCard"));
    return result;
}

ImportResult importContacts(ExchangeFormat format, const QByteArray& content)
{
    return format == ExchangeFormat::VCard ? importVCard(content) : importCsv(content);
}

QByteArray exportCsv(const std::vector<EntryTexts>& entries)
{
    QStringList header;
    // These headings, in lower case, are among CSV_ALIASES, so an exported file can be imported
    // again. Changing one here needs the matching alias there.
    for (const QString& name : CSV_HEADER)
        header << name;
    QString text = header.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    for (const EntryTexts& e : entries) {
        QStringList fields;
        for (const QString& f : e)
            fields << csvField(f);
        text += fields.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    // The byte-order mark tells spreadsheet programs that the text is UTF-8; decodeText() removes
    // it on import.
    return "\xEF\xBB\xBF" + text.toUtf8();
}

// FN, N and the fax number are written even when empty; the other fields are left out when they
// have nothing to say.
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
        // Three empty components stand before the location, which puts it at index 3, where
        // importVCard() looks for it.
        if (!e[4].isEmpty())
            addTextLine(out,
                        QStringLiteral("ADR;TYPE=work:;;;") + escape(e[4]) + QStringLiteral(";;;"));
        // The prefix is added before escaping, as the reader unescapes first and strips the prefix
        // afterwards.
        addTextLine(out, QStringLiteral("TEL;TYPE=fax:") + escape(telValue(e[1])));
        if (!e[5].isEmpty())
            addTextLine(out, QStringLiteral("TEL;TYPE=voice:") + escape(telValue(e[5])));
        if (!e[6].isEmpty())
            addTextLine(out, QStringLiteral("NOTE:") + escape(e[6]));
        // "0" is what the reader assumes when the property is missing, so it can be left out.
        // Other texts, the empty one included, are written so that they come back unchanged.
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

// Appends what fits and returns how many entries were added; the others are reported in skipped.
// The book changes in memory, and nothing here writes it to a file.
int addImportedEntries(AddressBook& book, const std::vector<ImportedEntry>& entries,
                       QStringList& skipped)
{
    int added = 0;
    for (const ImportedEntry& entry : entries) {
        // Goes on instead of stopping, so each entry that no longer fits gets its own line in
        // skipped.
        if (book.addressEntryCount >= MAX_ADDRESS_ENTRIES) {
            skipped << entry.where + QStringLiteral(": ") + tr("the address book is full");
            continue;
        }
        EntryTexts fields = entry.fields;
        // A break and the blanks round it become one blank: a two-line note "a", "b" is stored as
        // "a b". Imported notes may well have several lines, and they would be refused otherwise.
        static const QRegularExpression lineBreaks(QStringLiteral("\\s*[\r\n]+\\s*"));
        for (QString& f : fields)
            f.replace(lineBreaks, QStringLiteral(" "));
        if (std::any_of(fields.begin(), fields.end(),
                        [](const QString& f) { return f.contains(QLatin1Char('|')); })) {
            skipped << entry.where + QStringLiteral(": ") +
                           tr("holds \"|\", which a phone book cannot store");
            continue;
        }
        // Room and the "|" sign have been checked and line breaks replaced by now, so a failure is
        // reported as a matter of characters.
        if (!book.appendEntry(QStringList(fields.begin(), fields.end()))) {
            skipped << entry.where + QStringLiteral(": ") +
                           tr("holds characters this address book cannot store");
            continue;
        }
        ++added;
    }
    return added;
}

// Copies the eight texts of each entry in book order, unchanged, as input for exportContacts().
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
