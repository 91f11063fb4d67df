// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window's text logic, kept apart from the widgets so that it can be
// tested on its own: folder columns, the cutting of server listings into
// rows, sort columns by header text, button states, job ids from row keys and
// the lines of a job's DOCUMENT parameter.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>
#include <vector>

namespace tolvex {

// Folder keys of the tree.
inline const QString FOLDER_ROOT = QStringLiteral("root");
inline const QString FOLDER_INBOX = QStringLiteral("inbox");
inline const QString FOLDER_OUTBOX = QStringLiteral("outbox");
inline const QString FOLDER_SENTITEMS = QStringLiteral("sentitems");

struct ListColumn
{
    QString header;
    int widthTwips;
};

// The column set of a folder; empty for the root and any unknown key.
std::vector<ListColumn> columnsFor(const QString& folder);

// The server folder read for a folder key ("recvq", "sendq", "doneq",
// "status"); empty for an unknown key.
QString serverFolderFor(const QString& folder);

// A getfolder listing cut into rows the way the list shows them: each line
// ends at a CR, which is dropped together with the one character after it;
// the first empty line ends the listing, and text after the last CR is not
// shown. "inbox" lines are received faxes keyed by their file name, every
// other folder's lines are jobs keyed "A" + job id. A key seen before is
// skipped, so the first row with it is kept.
//
// The listing text is kept once and every cell is a span of it, so cutting
// allocates nothing per row or cell.
class ListingRows
{
public:
    ListingRows() = default;

    int rowCount() const { return m_columns ? int(m_cells.size() / size_t(m_columns)) : 0; }
    // The folder's column count (5 or 9): a short line has empty cells.
    int columnCount() const { return m_columns; }
    // Cell 0 is the row's text.
    QStringView cell(int row, int column) const;
    QString key(int row) const;
    // The listing the cells point into.
    const QString& text() const { return m_text; }
    // Where cell (row, column) starts in text(), and its length.
    qsizetype cellStart(int row, int column) const;

private:
    friend ListingRows parseListing(QString listing, const QString& folder);

    struct Span
    {
        quint32 start;
        quint32 length;
    };
    const Span& span(int row, int column) const
    {
        return m_cells[size_t(row) * size_t(m_columns) + size_t(column)];
    }

    QString m_text;
    int m_columns = 0;
    bool m_jobKeys = false;
    std::vector<Span> m_cells; // row by row, columnCount() per row
};

ListingRows parseListing(QString listing, const QString& folder);

// Orders two cells as the job list does: as text, with runs of ASCII digits
// compared by their value ("2" < "10", "007" = "7"), code unit by code unit
// otherwise. Case is folded beforehand (foldCase), once per listing, not
// per comparison.
int compareCells(QStringView a, QStringView b);
// The first four units of a cell's order as one number: where two cells'
// prefixes differ, they order the cells as compareCells does; where they are
// equal, compareCells decides.
quint64 sortPrefix(QStringView foldedCell);
// text with every character case-folded; the same length, so a span of the
// text is the same span of the result.
QString foldCase(const QString& text);

// Where a cell of a time column stands in time. The server writes a time
// compactly by its distance from now (GMT): "HH:MM" today, "DowHHAM" within
// a week, "DDMonYY" further off; received faxes ("time") lie in the past,
// send times ("sendtime") in the future. tier orders the three forms as the
// server chose them (so that a clock that differs from the server's cannot
// mix them up); seconds is the time itself as far as the form tells it,
// seen from now. Nothing for an empty or other cell.
struct ListedTime
{
    int tier;
    qint64 seconds;
    auto operator<=>(const ListedTime&) const = default;
};
std::optional<ListedTime> listedTime(QStringView cell, bool future, const QDateTime& nowUtc);
// Whether the column of this header holds such times, and which way they lie.
std::optional<bool> timeColumnIsFuture(const QString& header);

// The sort column a header click picks in a folder, if any.
std::optional<int> sortColumnFor(const QString& folder, const QString& headerText);

struct ButtonStates
{
    bool view;
    bool cancel;
    bool del;
};

// The states a row click sets in a folder; nothing for the root and
// unknown keys (the buttons stay as they are).
std::optional<ButtonStates> rowClickStates(const QString& folder);

// The job id of a job row key: "A" followed by decimal digits only, in the
// range of int. HylaFAX job ids grow well beyond 32767, so the id is not
// squeezed into 16 bits.
std::optional<int> jobIdFromRowKey(const QString& rowKey);

// The entries of a DOCUMENT value: each line ends at a CR, which is dropped
// with the one character after it (normally LF); an empty line ends the list
// and text after the last CR is not listed. A value ending in a bare CR still
// lists its last line.
QStringList cutDocumentLines(QStringView value);

// The server path of a document entry ("TYPE path"): everything after the
// first space; nothing when the entry has no space.
std::optional<QString> documentPath(const QString& entry);

} // namespace tolvex
