#include "mainwindow/joblist.h"

#include "app/listingformat.h"

#include <QSet>
#include <algorithm>
#include <limits>

namespace tolvex {

namespace {

const std::vector<ListColumn>& inboxColumns()
{
    static const std::vector<ListColumn> columns = {
        {QStringLiteral(QT_TRANSLATE_NOOP("tolvex::JobList", "time")), 800},
        {QStringLiteral(QT_TRANSLATE_NOOP("tolvex::JobList", "image")), 1500},
        {QStringLiteral(QT_TRANSLATE_NOOP("tolvex::JobList", "tsi")), 1500},
        {QStringLiteral(QT_TRANSLATE_NOOP("tolvex::JobList", "pages")), 800},
        {QStringLiteral(QT_TRANSLATE_NOOP("tolvex::JobList", "owner")), 800},
    };
    return columns;
}

const std::vector<ListColumn>& jobColumns()
{
    static const std::vector<ListColumn> columns = {
        {QStringLiteral(QT_TRANSLATE_NOOP("tolvex::JobList", "job")), 500},
        {QStringLiteral(QT_TRANSLATE_NOOP("tolvex::JobList", "pri.")), 500},
        {QStringLiteral(QT_TRANSLATE_NOOP("tolvex::JobList", "state")), 600},
        {QStringLiteral(QT_TRANSLATE_NOOP("tolvex::JobList", "owner")), 800},
        {QStringLiteral(QT_TRANSLATE_NOOP("tolvex::JobList", "number")), 800},
        {QStringLiteral(QT_TRANSLATE_NOOP("tolvex::JobList", "pages")), 800},
        {QStringLiteral(QT_TRANSLATE_NOOP("tolvex::JobList", "dials")), 800},
        {QStringLiteral(QT_TRANSLATE_NOOP("tolvex::JobList", "sendtime")), 1000},
        {QStringLiteral(QT_TRANSLATE_NOOP("tolvex::JobList", "status")), 2000},
    };
    return columns;
}

bool isJobFolder(const QString& folder)
{
    return folder == FOLDER_OUTBOX || folder == FOLDER_SENTITEMS;
}

} // namespace

std::vector<ListColumn> columnsFor(const QString& folder)
{
    if (folder == FOLDER_INBOX)
        return inboxColumns();
    if (isJobFolder(folder))
        return jobColumns();
    return {};
}

QString serverFolderFor(const QString& folder)
{
    if (folder == FOLDER_INBOX)
        return QStringLiteral("recvq");
    if (folder == FOLDER_OUTBOX)
        return QStringLiteral("sendq");
    if (folder == FOLDER_SENTITEMS)
        return QStringLiteral("doneq");
    if (folder == FOLDER_ROOT)
        return QStringLiteral("status");
    return {};
}

ListingRows parseListing(QString listing, const QString& folder)
{
    ListingRows rows;
    const bool inbox = folder == FOLDER_INBOX;
    rows.m_columns = inbox ? 5 : 9;
    rows.m_jobKeys = !inbox;
    const int keyColumn = inbox ? 1 : 0;
    // Cells are 32-bit spans; a listing beyond that would not fit in memory
    // as rows anyway.
    if (listing.size() >= qsizetype(std::numeric_limits<quint32>::max()))
        listing.truncate(qsizetype(std::numeric_limits<quint32>::max()) - 1);
    rows.m_text = std::move(listing);
    const QString& text = rows.m_text;

    const qsizetype lines = text.count(QLatin1Char('\r'));
    rows.m_cells.reserve(size_t(lines) * size_t(rows.m_columns));
    QSet<QStringView> seen;
    seen.reserve(lines);
    const QChar* const base = text.constData();
    forEachListingLine(QStringView(text), [&](QStringView line) {
        const size_t first = rows.m_cells.size();
        const QChar* p = line.data();
        const QChar* const end = p + line.size();
        // As GetField cuts them: n separators skipped, up to the next one.
        bool more = true;
        for (int n = 0; n < rows.m_columns; ++n) {
            const QChar* q = p;
            if (more)
                while (q != end && *q != LISTING_SEPARATOR)
                    ++q;
            rows.m_cells.push_back({quint32(p - base), quint32(q - p)});
            if (q == end) {
                more = false;
                p = end;
            } else {
                p = q + 1;
            }
        }
        const ListingRows::Span key = rows.m_cells[first + size_t(keyColumn)];
        const qsizetype known = seen.size();
        seen.insert(QStringView(base + key.start, key.length));
        if (seen.size() == known)
            rows.m_cells.resize(first); // a duplicate: the first row stays
    });
    return rows;
}

QStringView ListingRows::cell(int row, int column) const
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= m_columns)
        return {};
    const Span& s = span(row, column);
    return QStringView(m_text).sliced(s.start, s.length);
}

qsizetype ListingRows::cellStart(int row, int column) const
{
    return span(row, column).start;
}

QString ListingRows::key(int row) const
{
    if (row < 0 || row >= rowCount())
        return {};
    if (!m_jobKeys)
        return cell(row, 1).toString();
    const QStringView id = cell(row, 0);
    QString key;
    key.reserve(id.size() + 1);
    key.append(QLatin1Char('A')).append(id);
    return key;
}

int compareCells(QStringView a, QStringView b)
{
    const auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    const QChar* p = a.data();
    const QChar* const pe = p + a.size();
    const QChar* q = b.data();
    const QChar* const qe = q + b.size();
    while (p != pe && q != qe) {
        if (isDigit(*p) && isDigit(*q)) {
            // Leading zeros add nothing to the value; then the longer run is
            // the bigger number, and runs of one length compare digit by digit.
            while (p != pe && *p == u'0')
                ++p;
            while (q != qe && *q == u'0')
                ++q;
            const QChar* pr = p;
            const QChar* qr = q;
            while (pr != pe && isDigit(*pr))
                ++pr;
            while (qr != qe && isDigit(*qr))
                ++qr;
            if (pr - p != qr - q)
                return pr - p < qr - q ? -1 : 1;
            for (; p != pr; ++p, ++q)
                if (*p != *q)
                    return *p < *q ? -1 : 1;
            q = qr;
            continue;
        }
        if (*p != *q)
            return *p < *q ? -1 : 1;
        ++p;
        ++q;
    }
    if (p == pe)
        return q == qe ? 0 : -1;
    return 1;
}

quint64 sortPrefix(QStringView cell)
{
    // compareCells' order is that of a bit string in which a character is
    // its 16-bit unit and a digit run is the unit '0' (which orders against
    // any other character as every digit does), then its value: 4 bits of
    // byte count and the bytes, most significant first, so that a bigger
    // number always orders after. A run beyond 64 bits ends the prefix.
    // Missing bits are 0, so a cell that begins another never orders after it.
    quint64 prefix = 0;
    int free = 64;
    const auto put = [&](quint64 value, int bits) {
        if (free <= 0)
            return;
        if (bits > free) {
            value >>= bits - free;
            bits = free;
        }
        free -= bits;
        prefix |= (value & (bits == 64 ? ~quint64(0) : (quint64(1) << bits) - 1)) << free;
    };
    const QChar* p = cell.data();
    const QChar* const end = p + cell.size();
    while (p != end && free > 0) {
        if (*p < u'0' || *p > u'9') {
            put(p->unicode(), 16);
            ++p;
            continue;
        }
        while (p != end && *p == u'0')
            ++p;
        quint64 value = 0;
        int digits = 0;
        for (; p != end && *p >= u'0' && *p <= u'9'; ++p, ++digits)
            if (digits < 19)
                value = value * 10 + (p->unicode() - u'0');
        put(u'0', 16);
        if (digits > 19) {
            put(15, 4); // bigger than any value below; what follows is not known
            break;
        }
        int bytes = 0;
        while (bytes < 8 && (value >> (8 * bytes)) != 0)
            ++bytes;
        put(quint64(bytes), 4);
        for (int b = bytes - 1; b >= 0; --b)
            put((value >> (8 * b)) & 0xFF, 8);
    }
    return prefix;
}

QString foldCase(const QString& text)
{
    QString folded(text.size(), Qt::Uninitialized);
    const QChar* in = text.constData();
    const QChar* const end = in + text.size();
    QChar* out = folded.data();
    while (in != end) {
        const char16_t c = in->unicode();
        if (c < 0x80) {
            *out++ = QChar(c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c);
            ++in;
        } else if (QChar::isHighSurrogate(c) && in + 1 != end && in[1].isLowSurrogate()) {
            const char32_t f = QChar::toCaseFolded(QChar::surrogateToUcs4(c, in[1].unicode()));
            // Keep the length: a fold that left the plane keeps the original.
            if (QChar::requiresSurrogates(f)) {
                *out++ = QChar(QChar::highSurrogate(f));
                *out++ = QChar(QChar::lowSurrogate(f));
            } else {
                *out++ = in[0];
                *out++ = in[1];
            }
            in += 2;
        } else {
            const char32_t f = QChar::toCaseFolded(char32_t(c));
            *out++ = QChar::requiresSurrogates(f) ? *in : QChar(char16_t(f));
            ++in;
        }
    }
    return folded;
}

std::optional<int> sortColumnFor(const QString& folder, const QString& headerText)
{
    const std::vector<ListColumn>* columns = nullptr;
    if (folder == FOLDER_INBOX)
        columns = &inboxColumns();
    else if (isJobFolder(folder))
        columns = &jobColumns();
    else
        return std::nullopt;
    for (size_t i = 0; i < columns->size(); ++i)
        if ((*columns)[i].header == headerText)
            return static_cast<int>(i);
    return std::nullopt;
}

std::optional<ButtonStates> rowClickStates(const QString& folder)
{
    if (folder == FOLDER_INBOX || folder == FOLDER_SENTITEMS)
        return ButtonStates{true, false, true};
    if (folder == FOLDER_OUTBOX)
        return ButtonStates{true, true, false};
    return std::nullopt;
}

std::optional<int> jobIdFromRowKey(const QString& rowKey)
{
    if (rowKey.size() < 2 || rowKey.front() != QLatin1Char('A'))
        return std::nullopt;
    const QStringView digits = QStringView(rowKey).mid(1);
    for (const QChar c : digits)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    const int id = digits.toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return id;
}

QStringList cutDocumentLines(QStringView value)
{
    QStringList entries;
    forEachListingLine(value, [&](QStringView line) { entries << line.toString(); });
    return entries;
}

std::optional<QString> documentPath(const QString& entry)
{
    const qsizetype space = entry.indexOf(QLatin1Char(' '));
    if (space < 0)
        return std::nullopt;
    return entry.mid(space + 1);
}

} // namespace tolvex
