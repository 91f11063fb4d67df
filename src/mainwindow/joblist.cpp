// SPDX-License-Identifier: GPL-3.0-or-later
#include "mainwindow/joblist.h"

#include "app/listingformat.h"

#include <QSet>
#include <algorithm>
#include <limits>

namespace tolvex {

namespace {

// Cuts a server listing into rows of text spans and holds the per-folder rules the job list needs:
// columns, server folder names, button states and row keys. The listing text enters through
// parseListing, and its cells are later ordered with foldCase, sortPrefix, compareCells and
// listedTime. Columns are matched by position, so the header tables must stay in the order of the
// listing's fields. Headers double as lookup keys and are compared untranslated. The functions
// share no changeable state; the only statics are constant tables.
const std::vector<ListColumn>& inboxColumns()
{
    // QT_TRANSLATE_NOOP only marks the word for translation, so the stored header stays English.
    // sortColumnFor and timeColumnIsFuture depend on that, since they compare against these exact
    // words. Five entries, the same number parseListing uses for the inbox.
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
    // Nine entries, matching the 9 cells parseListing cuts for folders other than the inbox. "job"
    // has to stay first, because the row key is built from cell 0.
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

// Narrower than the test in parseListing, which treats each folder but the inbox as a job listing;
// here the root and unknown keys are refused, so they get no columns.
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

// Walks the listing once and appends exactly m_columns spans per kept line, so a row's place in
// m_cells is simply row times column count. Any change that pushes fewer or more spans for one
// line would shift every row after it.
ListingRows parseListing(QString listing, const QString& folder)
{
    ListingRows rows;
    const bool inbox = folder == FOLDER_INBOX;
    rows.m_columns = inbox ? 5 : 9;
    rows.m_jobKeys = !inbox;
    // The "image" column in the inbox, the "job" column elsewhere; ListingRows::key reads the same
    // two cells.
    const int keyColumn = inbox ? 1 : 0;
    // Cells are 32-bit spans; a listing beyond that would not fit in memory
    // as rows anyway.
    if (listing.size() >= qsizetype(std::numeric_limits<quint32>::max()))
        listing.truncate(qsizetype(std::numeric_limits<quint32>::max()) - 1);
    // The text moves into its final place before any pointer into it is taken. Spans hold offsets,
    // not pointers, so they stay correct when the finished rows are moved.
    rows.m_text = std::move(listing);
    const QString& text = rows.m_text;

    // Each line ends at a CR, so the CR count is an upper bound for the rows, and this reservation
    // normally spares the vector from growing.
    const qsizetype lines = text.count(QLatin1Char('\r'));
    rows.m_cells.reserve(size_t(lines) * size_t(rows.m_columns));
    // Holds views into the text instead of copies, which works only because the text is not
    // changed while the listing is being cut.
    QSet<QStringView> seen;
    seen.reserve(lines);
    const QChar* const base = text.constData();
    forEachListingLine(QStringView(text), [&](QStringView line) {
        const size_t first = rows.m_cells.size();
        const QChar* p = line.data();
        const QChar* const end = p + line.size();
        // As GetField cuts them: n separators skipped, up to the next one.
        bool more = true;
        // With "|" standing for the separator, "7||x" gives the spans (0,1), (2,0) and (3,1); the
        // remaining columns each get an empty span at the line's end. Fields beyond the last
        // column are ignored.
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
        // If the insert leaves the set's size unchanged, the key was already there, which saves a
        // separate lookup. An empty key counts like any other, so only the first row without a key
        // stays. The duplicate's cells are cut off again as a whole, which keeps m_cells a
        // multiple of m_columns.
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
    // Also covers a default-constructed object: with no columns rowCount is 0, so each request
    // ends here with a null view.
    if (row < 0 || row >= rowCount() || column < 0 || column >= m_columns)
        return {};
    const Span& s = span(row, column);
    return QStringView(m_text).sliced(s.start, s.length);
}

// Unlike cell, this does not check its arguments; the caller must pass a row and column that
// exist.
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
    // Job id "123" becomes "A123", which jobIdFromRowKey turns back into 123.
    const QStringView id = cell(row, 0);
    QString key;
    key.reserve(id.size() + 1);
    key.append(QLatin1Char('A')).append(id);
    return key;
}

std::optional<bool> timeColumnIsFuture(const QString& header)
{
    // Compares the untranslated header, never the text shown to the user. No value means the
    // column is sorted as text.
    if (header == QLatin1String("time"))
        return false;
    if (header == QLatin1String("sendtime"))
        return true;
    return std::nullopt;
}

// Tells the three forms apart by length and ending, then checks each field, so that malformed text
// yields nothing instead of a wrong time.
std::optional<ListedTime> listedTime(QStringView cell, bool future, const QDateTime& nowUtc)
{
    static const QString DAYS = QStringLiteral("MonTueWedThuFriSatSun");
    static const QString MONTHS = QStringLiteral("JanFebMarAprMayJunJulAugSepOctNovDec");
    cell = cell.trimmed();
    // Returns -1 if any of the n characters is not an ASCII digit, a value no digits can produce.
    // It does not check the length; callers test cell.size() first.
    const auto number = [&](qsizetype at, qsizetype n) {
        int value = 0;
        for (qsizetype i = at; i < at + n; ++i) {
            if (cell[i] < u'0' || cell[i] > u'9')
                return -1;
            value = value * 10 + (cell[i].unicode() - u'0');
        }
        return value;
    };
    // The position must be a multiple of 3, or letters spanning two names would pass: "onT" is
    // found at 1 and refused, while "Wed" at 6 gives index 2.
    const auto nameAt = [&](const QString& names, qsizetype at) {
        const qsizetype found = names.indexOf(cell.mid(at, 3), 0, Qt::CaseInsensitive);
        return found >= 0 && found % 3 == 0 ? int(found / 3) : -1;
    };
    const QDate today = nowUtc.date();
    const auto at = [](QDate date, QTime time) {
        return QDateTime(date, time, Qt::UTC).toSecsSinceEpoch();
    };
    // Ordered as they follow each other in time: the past's oldest form first.
    const int dayTier = 1;
    // ListedTime compares tier before seconds. For the future the order is clock, day, date (0, 1,
    // 2), for the past it is date, day, clock.
    const int dateTier = future ? 2 : 0;
    const int clockTier = future ? 0 : 2;

    if (cell.size() == 5 && cell[2] == u':') {
        const int h = number(0, 2), m = number(3, 2);
        if (h < 0 || h > 23 || m < 0 || m > 59)
            return std::nullopt;
        return ListedTime{clockTier, at(today, QTime(h, m))};
    }
    // Has to come before the date form, which is also 7 characters long but ends in a digit.
    if (cell.size() == 7 &&
        (cell.endsWith(u"AM", Qt::CaseInsensitive) || cell.endsWith(u"PM", Qt::CaseInsensitive))) {
        const int day = nameAt(DAYS, 0), h = number(3, 2);
        if (day < 0 || h < 1 || h > 12)
            return std::nullopt;
        // The remainder turns 12 into 0 before the afternoon is added: 12AM is 0, 12PM is 12 and
        // 03PM is 15.
        const int hour = h % 12 + (cell[5].toUpper() == u'P' ? 12 : 0);
        // Within a week and not today: 1 to 7 days back, or forward.
        const int todayIndex = today.dayOfWeek() - 1;
        // If today is Wednesday (index 2), "Mon" lies (2 - 0 + 7) % 7 = 2 days back, or (0 - 2 +
        // 7) % 7 = 5 days ahead. Adding 7 keeps the remainder from going negative. "Wed" gives 0
        // and is taken as a full week away.
        int days = future ? (day - todayIndex + 7) % 7 : (todayIndex - day + 7) % 7;
        if (days == 0)
            days = 7;
        return ListedTime{dayTier, at(today.addDays(future ? days : -days), QTime(hour, 0))};
    }
    if (cell.size() == 7) {
        const int d = number(0, 2), month = nameAt(MONTHS, 2), y = number(5, 2);
        if (d < 1 || month < 0 || y < 0)
            return std::nullopt;
        // %y: years 69 to 99 are 1969 to 1999, as the C library reads them.
        const QDate date(y < 69 ? 2000 + y : 1900 + y, month + 1, d);
        // Catches days that the month does not have, such as 31Feb24.
        if (!date.isValid())
            return std::nullopt;
        return ListedTime{dateTier, at(date, QTime(0, 0))};
    }
    return std::nullopt;
}

// Walks both cells in step and returns -1, 0 or 1. A result of 0 does not mean identical text,
// since "007" equals "7". In "fax10" against "fax9" the letters match, then a run of two digits
// beats a run of one, giving 1.
int compareCells(QStringView a, QStringView b)
{
    const auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    const QChar* p = a.data();
    const QChar* const pe = p + a.size();
    const QChar* q = b.data();
    const QChar* const qe = q + b.size();
    while (p != pe && q != qe) {
        // Applies only when both sides are at a digit; a digit against another character is
        // compared by code unit below.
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
    // One cell ran out with no difference found, so the shorter one orders first.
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
    // Fills the number from the top bit down. A value too wide for the space left keeps its high
    // bits, so a cut prefix still orders correctly as far as it goes. For "a10" the pieces are
    // 0x0061, 0x0030, byte count 1 and 0x0A, giving 0x0061003010A00000; "a9" gives
    // 0x0061003010900000, which is smaller.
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
        // Skipped zeros make "007" and "7" produce the same bits, as compareCells treats them as
        // equal.
        while (p != end && *p == u'0')
            ++p;
        quint64 value = 0;
        int digits = 0;
        // Nineteen digits always fit in 64 bits. Further digits are counted but not added, so the
        // value cannot overflow.
        for (; p != end && *p >= u'0' && *p <= u'9'; ++p, ++digits)
            if (digits < 19)
                value = value * 10 + (p->unicode() - u'0');
        put(u'0', 16);
        if (digits > 19) {
            put(15, 4); // bigger than any value below; what follows is not known
            break;
        }
        int bytes = 0;
        // 300 needs two bytes, 0x01 and 0x2C, while 0 needs none and so orders before every other
        // number. The limit of 8 also prevents a shift by 64 bits.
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
    // The buffer starts uninitialized, so each branch below must write exactly as many units as it
    // reads. The same rule keeps the cell spans valid for the folded text.
    QString folded(text.size(), Qt::Uninitialized);
    const QChar* in = text.constData();
    const QChar* const end = in + text.size();
    QChar* out = folded.data();
    while (in != end) {
        const char16_t c = in->unicode();
        if (c < 0x80) {
            *out++ = QChar(c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c);
            // A surrogate without its partner does not enter here; it is handled below as a single
            // unit.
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

// The index returned serves both the column table and the cells of a row, as the two run in the
// same order.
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
    // Received and sent entries can be viewed and deleted; those in the outbox can be viewed and
    // cancelled.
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
    // Needed in addition to toInt, which would also take a sign or surrounding spaces: "A-5" must
    // not become an id. Ids too large for int fail at the conversion instead.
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
    // Uses the same line cutter as parseListing, but copies each line, so the result does not
    // depend on the value staying alive.
    forEachListingLine(value, [&](QStringView line) { entries << line.toString(); });
    return entries;
}

std::optional<QString> documentPath(const QString& entry)
{
    const qsizetype space = entry.indexOf(QLatin1Char(' '));
    if (space < 0)
        return std::nullopt;
    // Only the first space splits, so a path may itself contain spaces. An entry ending in its
    // first space gives an empty path, which differs from no value.
    return entry.mid(space + 1);
}

} // namespace tolvex
