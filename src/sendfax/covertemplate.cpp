// SPDX-License-Identifier: GPL-3.0-or-later
#include "sendfax/covertemplate.h"

#include "common/cp1252.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tolvex {

namespace {

// lupdate files free tr() calls under the enclosing namespace: look them up there.
QString tr(const char* text)
{
    return QCoreApplication::translate("tolvex", text);
}

QString asHtml(const QString& value)
{
    QString html = value.toHtmlEscaped();
    html.replace(QStringLiteral("\r\n"), QStringLiteral("<br/>"));
    html.replace(QLatin1Char('\n'), QStringLiteral("<br/>"));
    return html;
}

// Labels that mean Windows-1252 (browsers read ISO-8859-1 and ASCII so too).
bool isWindows1252Label(const QByteArray& label)
{
    static const char* const labels[] = {
        "windows-1252",   "cp1252", "x-cp1252", "iso-8859-1", "iso8859-1",
        "iso_8859-1",     "latin1", "l1",       "us-ascii",   "ascii",
        "ansi_x3.4-1968", "cp819",  "ibm819",   "iso-ir-100", "csisolatin1"};
    for (const char* known : labels)
        if (label == known)
            return true;
    return false;
}

QByteArray declaredCharset(const QByteArray& bytes)
{
    // Looked for where a browser looks: in the first kilobyte.
    static const QRegularExpression meta(
        QStringLiteral("<meta\\b[^>]*?\\bcharset\\s*=\\s*[\"']?\\s*([A-Za-z0-9._:+-]+)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = meta.match(QString::fromLatin1(bytes.left(1024)));
    return m.hasMatch() ? m.captured(1).toLatin1().toLower() : QByteArray();
}

QString decodeUtf8OrWindows1252(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return decodeWindows1252(bytes);
}

bool isVoidElement(QStringView name)
{
    static const char* const names[] = {"area",  "base", "br",   "col",   "embed",  "hr",    "img",
                                        "input", "link", "meta", "param", "source", "track", "wbr"};
    for (const char* n : names)
        if (name == QLatin1String(n))
            return true;
    return false;
}

// Ended by their next sibling or their parent's end, so they never nest
// by themselves; what nests inside them is counted by its own tag.
bool isImpliedEndElement(QStringView name)
{
    static const char* const names[] = {"p",  "li",    "dt",    "dd",    "td",     "th",
                                        "tr", "thead", "tbody", "tfoot", "caption"};
    for (const char* n : names)
        if (name == QLatin1String(n))
            return true;
    return false;
}

int headingLevel(QStringView name)
{
    if (name.size() == 2 && name[0] == u'h' && name[1] >= u'1' && name[1] <= u'6')
        return name[1].unicode() - u'0';
    return 0;
}

// The heading's own look, given before its style so that the style wins.
QString headingDefaults(int level)
{
    static const int top[] = {18, 16, 14, 12, 12, 12};
    static const int bottom[] = {12, 12, 12, 12, 4, 4};
    return QStringLiteral("font-weight: bold; margin-top: %1px; margin-bottom: %2px; ")
        .arg(top[level - 1])
        .arg(bottom[level - 1]);
}

QString sheetClass(int level)
{
    return QStringLiteral("tolvex-h%1").arg(level);
}

// A heading start tag as a paragraph start tag when a font size is set for
// it, by its own style or (sizedBySheet) by a style sheet rule for its
// level; the sheet's rules for the level apply through a class. Empty when
// the tag is to stay.
QString sizedHeadingAsParagraph(const QString& tag, int level, bool sizedBySheet)
{
    static const QRegularExpression style(
        QStringLiteral("\\bstyle\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>\"']+))"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression classes(
        QStringLiteral("\\bclass\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>\"']+))"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression fontSize(QStringLiteral("font-size\\s*:"),
                                             QRegularExpression::CaseInsensitiveOption);
    const auto valueGroup = [](const QRegularExpressionMatch& m) {
        int group = 1;
        while (group < 3 && m.capturedStart(group) < 0)
            ++group;
        return group;
    };
    const QRegularExpressionMatch m = style.match(tag);
    const int group = m.hasMatch() ? valueGroup(m) : 0;
    const bool ownSize = m.hasMatch() && fontSize.match(m.captured(group)).hasMatch();
    if (!ownSize && !sizedBySheet)
        return {};
    QString out = tag;
    const QString value = headingDefaults(level) + (m.hasMatch() ? m.captured(group) : QString());
    const QString quoted = QLatin1Char('"') + value + QLatin1Char('"');
    if (m.hasMatch())
        out.replace(m.capturedStart(group), m.capturedLength(group), group == 3 ? quoted : value);
    else
        out.insert(3, QStringLiteral(" style=") + quoted);
    // The class keeps every style sheet rule for the heading's level.
    {
        const QRegularExpressionMatch c = classes.match(out);
        if (c.hasMatch()) {
            const int g = valueGroup(c);
            const QString names = sheetClass(level) + QLatin1Char(' ') + c.captured(g);
            out.replace(c.capturedStart(g), c.capturedLength(g),
                        g == 3 ? QLatin1Char('"') + names + QLatin1Char('"') : names);
        } else {
            out.insert(3, QStringLiteral(" class=\"%1\"").arg(sheetClass(level)));
        }
    }
    // "<hN" -> "<p"
    out.replace(1, 2, QStringLiteral("p"));
    return out;
}

// The rules of a style sheet for a heading level by its bare name, once more
// for the class its paragraphs get; sized[level] is set where one sets the
// font size.
QString sheetHeadingRules(const QString& sheet, bool sized[7])
{
    static const QRegularExpression rule(QStringLiteral("([^{}]+)\\{([^{}]*)\\}"));
    static const QRegularExpression fontSize(QStringLiteral("font-size\\s*:"),
                                             QRegularExpression::CaseInsensitiveOption);
    QString extra;
    for (auto it = rule.globalMatch(sheet); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // Copied rules must add no tags of their own to what was counted.
        if (m.capturedView(2).contains(u'<'))
            continue;
        const bool setsSize = fontSize.match(m.capturedView(2)).hasMatch();
        for (const QString& selector : m.captured(1).split(QLatin1Char(','))) {
            const int level = headingLevel(selector.trimmed().toLower());
            if (level == 0)
                continue;
            sized[level] = sized[level] || setsSize;
            extra += QStringLiteral("\n.%1 {%2}").arg(sheetClass(level), m.captured(2));
        }
    }
    return extra;
}

} // namespace

QString fillCoverTemplate(const QString& templateHtml, const CoverFields& fields)
{
    const std::pair<const char*, const QString*> values[] = {
        {"to", &fields.to},
        {"company", &fields.company},
        {"faxnumber", &fields.faxnumber},
        {"from", &fields.from},
        {"date", &fields.date},
        {"pages", &fields.pages},
        {"subject", &fields.subject},
        {"comment", &fields.comment},
    };
    // One pass, so that a value holding "{{to}}" is not filled in turn.
    static const QRegularExpression placeholder(QStringLiteral("\\{\\{\\s*([a-z]+)\\s*\\}\\}"));
    QString out;
    qsizetype from = 0;
    for (auto it = placeholder.globalMatch(templateHtml); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString name = m.captured(1);
        const QString* value = nullptr;
        for (const auto& [key, text] : values)
            if (name == QLatin1String(key))
                value = text;
        if (value == nullptr)
            continue;
        out += QStringView(templateHtml).mid(from, m.capturedStart() - from);
        out += asHtml(*value);
        from = m.capturedEnd();
    }
    out += QStringView(templateHtml).mid(from);
    return out;
}

QString builtinCoverTemplate()
{
    QString rows;
    const std::pair<QString, const char*> lines[] = {
        {tr("To:"), "to"},           {tr("Company:"), "company"}, {tr("Fax number:"), "faxnumber"},
        {tr("From:"), "from"},       {tr("Date:"), "date"},       {tr("Pages:"), "pages"},
        {tr("Subject:"), "subject"},
    };
    for (const auto& [label, key] : lines)
        rows += QStringLiteral("<tr><td><b>%1</b></td><td>{{%2}}</td></tr>\n")
                    .arg(label.toHtmlEscaped(), QLatin1String(key));
    return QStringLiteral("<html><body style=\"font-family: sans-serif; font-size: 14pt;\">\n"
                          "<h1 style=\"font-size: 36pt;\">%1</h1>\n"
                          "<table cellpadding=\"6\">\n%2</table>\n"
                          "<hr/>\n<p>{{comment}}</p>\n</body></html>\n")
        .arg(tr("Fax").toHtmlEscaped(), rows);
}

QString decodeCoverTemplate(const QByteArray& bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder utf16(bytes.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE
                                                          : QStringDecoder::Utf16BE);
        return utf16.decode(bytes.mid(2));
    }
    const QByteArray label = declaredCharset(bytes);
    if (label.isEmpty())
        return decodeUtf8OrWindows1252(bytes);
    // A declaration readable as ASCII cannot be UTF-16 (browsers take UTF-8).
    if (label == "utf-8" || label == "utf8" || label.startsWith("utf-16"))
        return QString::fromUtf8(bytes);
    if (isWindows1252Label(label))
        return decodeWindows1252(bytes);
    QStringDecoder declared(label.constData());
    if (declared.isValid())
        return declared.decode(bytes);
    return decodeUtf8OrWindows1252(bytes);
}

bool readRegularFile(const QString& path, qint64 limit, QByteArray& bytes, QString& error)
{
    // Non-blocking, so that a FIFO put in the file's place cannot hold the
    // program; anything but a regular file is refused before a read.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    struct stat st
    {
    };
    bool ok = ::fstat(fd, &st) == 0;
    if (ok && !S_ISREG(st.st_mode)) {
        error = tr("not a regular file");
        ok = false;
    } else if (ok && st.st_size > limit) {
        error = tr("larger than %1 MiB").arg(limit / (1024 * 1024));
        ok = false;
    }
    QByteArray read;
    while (ok) {
        char buffer[64 * 1024];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = QString::fromLocal8Bit(std::strerror(errno));
            ok = false;
            break;
        }
        if (got == 0)
            break;
        // The file may grow while it is read.
        if (read.size() + got > limit) {
            error = tr("larger than %1 MiB").arg(limit / (1024 * 1024));
            ok = false;
            break;
        }
        read.append(buffer, got);
    }
    ::close(fd);
    if (ok)
        bytes = read;
    return ok;
}

bool loadCoverTemplate(const QString& path, QString& html, QString& error)
{
    QByteArray bytes;
    QString reason;
    if (!readRegularFile(path, MAX_COVER_TEMPLATE_BYTES, bytes, reason)) {
        error = tr("The cover template %1 cannot be read: %2").arg(path, reason);
        return false;
    }
    QString text = decodeCoverTemplate(bytes);
    if (!prepareCoverLayout(text, reason)) {
        error = tr("The cover template %1 cannot be used: %2").arg(path, reason);
        return false;
    }
    html = text;
    return true;
}

std::optional<QString> prepareCoverLayout(const QString& html, QString& problem)
{
    QString out;
    out.reserve(html.size());
    std::vector<QString> open; // elements not yet ended, outermost first
    int tables = 0;            // open ones
    int allTables = 0;
    bool paragraphFor[7] = {};
    bool sizedBySheet[7] = {};
    const qsizetype n = html.size();
    qsizetype copied = 0;
    qsizetype i = 0;
    // The layout drops what a style sheet, script or title holds, but still
    // reads the tags in it: they are counted like any, and only headings
    // outside a style sheet are rewritten. A style sheet's extra rules go in
    // at its end.
    qsizetype sheetEnd = -1;
    QString sheetExtra;
    const auto replaceTag = [&](qsizetype start, qsizetype end, const QString& with) {
        out += QStringView(html).mid(copied, start - copied);
        out += with;
        copied = end;
    };
    const auto flushSheet = [&] {
        if (sheetEnd >= 0 && i >= sheetEnd) {
            replaceTag(sheetEnd, sheetEnd, sheetExtra);
            sheetEnd = -1;
        }
    };
    while (i < n) {
        flushSheet();
        if (html[i] != u'<') {
            ++i;
            continue;
        }
        if (QStringView(html).mid(i, 4) == QLatin1String("<!--")) {
            const qsizetype end = html.indexOf(QLatin1String("-->"), i + 4);
            i = end < 0 ? n : end + 3;
            continue;
        }
        const bool closing = i + 1 < n && html[i + 1] == u'/';
        qsizetype k = i + 1 + (closing ? 1 : 0);
        const qsizetype nameStart = k;
        while (k < n && (html[k].isLetterOrNumber() || html[k] == u'-' || html[k] == u':'))
            ++k;
        if (k == nameStart) {
            // "<!DOCTYPE", "<?xml" or a lone "<": no element.
            ++i;
            continue;
        }
        const QString name = html.mid(nameStart, k - nameStart).toLower();
        // The tag ends at the first ">" outside a quoted value; a quote
        // opens a value only right after "=", as the layout reads it.
        qsizetype end = k;
        while (end < n && html[end] != u'>') {
            if (html[end++] != u'=')
                continue;
            while (end < n && html[end].isSpace())
                ++end;
            if (end < n && (html[end] == u'"' || html[end] == u'\'')) {
                const qsizetype close = html.indexOf(html[end], end + 1);
                end = close < 0 ? n : close + 1;
            }
        }
        const qsizetype after = end < n ? end + 1 : n;
        const int level = headingLevel(name);
        if (closing) {
            const auto it = std::find(open.rbegin(), open.rend(), name);
            if (it != open.rend()) {
                const auto first = it.base() - 1;
                tables -= int(std::count(first, open.end(), QStringLiteral("table")));
                open.erase(first, open.end());
            }
            if (level > 0 && paragraphFor[level] && sheetEnd < 0) {
                paragraphFor[level] = false;
                replaceTag(i, after, QStringLiteral("</p>"));
            }
            i = after;
            continue;
        }
        if (name == QLatin1String("style") && sheetEnd < 0) {
            const qsizetype close =
                html.indexOf(QLatin1String("</style"), after, Qt::CaseInsensitive);
            const qsizetype stop = close < 0 ? n : close;
            const QString extra = sheetHeadingRules(html.mid(after, stop - after), sizedBySheet);
            if (!extra.isEmpty()) {
                sheetEnd = stop;
                sheetExtra = extra + QLatin1Char('\n');
            }
        }
        const bool selfClosed = end > k && end < n && html[end - 1] == u'/';
        if (!isVoidElement(name) && !isImpliedEndElement(name) && !selfClosed) {
            open.push_back(name);
            if (name == QLatin1String("table")) {
                ++tables;
                if (++allTables > MAX_COVER_TABLES) {
                    problem = tr("it holds more than %1 tables").arg(MAX_COVER_TABLES);
                    return std::nullopt;
                }
            }
            if (tables > MAX_COVER_TABLE_NESTING) {
                problem =
                    tr("its tables are nested more than %1 deep").arg(MAX_COVER_TABLE_NESTING);
                return std::nullopt;
            }
            if (int(open.size()) > MAX_COVER_NESTING) {
                problem = tr("its elements are nested more than %1 deep").arg(MAX_COVER_NESTING);
                return std::nullopt;
            }
        }
        if (level > 0 && sheetEnd < 0) {
            const QString paragraph =
                sizedHeadingAsParagraph(html.mid(i, after - i), level, sizedBySheet[level]);
            paragraphFor[level] = !paragraph.isEmpty();
            if (!paragraph.isEmpty())
                replaceTag(i, after, paragraph);
        }
        i = after;
    }
    i = n;
    flushSheet();
    out += QStringView(html).mid(copied);
    return out;
}

} // namespace tolvex
