// SPDX-License-Identifier: GPL-3.0-or-later
#include "mainwindow/joblistmodel.h"

#include <QCoreApplication>
#include <algorithm>
#include <numeric>

namespace tolvex {

// Shows one folder's listing as a flat table, with an optional extra column whose text comes from
// a callback. The rows keep the server's order; m_order maps each shown row to its listing row, so
// sorting rewrites only that map. m_folded is a case-folded copy of the listing text, used for
// sorting with the same cell positions. setColumns empties the model, so it has to come before
// setRows, which folds and sorts the new listing. The chosen sort column outlives both calls.
int JobListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_order.size());
}

int JobListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size()) + (hasExtraColumn() ? 1 : 0);
}

QVariant JobListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    // From here on row means the listing's row, not the shown one; keys and cells must be read
    // with it.
    const int row = m_order[static_cast<size_t>(index.row())];
    if (role == RowKeyRole)
        return m_rows.key(row);
    // The extra column comes right after the listing's own columns, so its index equals their
    // number.
    const bool extra = index.column() == static_cast<int>(m_columns.size());
    // The callback gets the row key and is asked anew at each display request; without a callback
    // the cell is empty.
    if (role == Qt::DisplayRole && extra)
        return m_extraText ? m_extraText(m_rows.key(row)) : QString();
    if (role == Qt::DisplayRole)
        return m_rows.cell(row, index.column()).toString();
    return {};
}

QVariant JobListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= columnCount())
        return {};
    // Returned as the caller gave it, with no translation here.
    if (section == static_cast<int>(m_columns.size()))
        return m_extraHeader;
    // The column's own name stays the key (sorting); the header shows it in
    // the user's language.
    return QCoreApplication::translate("tolvex::JobList",
                                       m_columns[static_cast<size_t>(section)].header.toUtf8());
}

// An empty header removes the column and a non-empty one adds it, or replaces header and text if
// it is already there. An empty header with no column present does nothing.
void JobListModel::setExtraColumn(const QString& header,
                                  std::function<QString(const QString&)> text)
{
    const int column = static_cast<int>(m_columns.size());
    if (hasExtraColumn() && header.isEmpty()) {
        // The begin call must come before the members change, because attached views rely on the
        // old column count until then.
        beginRemoveColumns({}, column, column);
        m_extraHeader.clear();
        m_extraText = nullptr;
        endRemoveColumns();
    } else if (!hasExtraColumn() && !header.isEmpty()) {
        beginInsertColumns({}, column, column);
        m_extraHeader = header;
        m_extraText = std::move(text);
        endInsertColumns();
    } else if (!header.isEmpty()) {
        m_extraHeader = header;
        m_extraText = std::move(text);
        Q_EMIT headerDataChanged(Qt::Horizontal, column, column);
        extraColumnChanged();
    }
}

void JobListModel::extraColumnChanged()
{
    // Without rows the last index would be built from row -1, so there is nothing valid to
    // announce.
    if (!hasExtraColumn() || rowCount() == 0)
        return;
    const int column = static_cast<int>(m_columns.size());
    Q_EMIT dataChanged(index(0, column), index(rowCount() - 1, column), {Qt::DisplayRole});
}

// Drops the extra column along with the rows, so a caller who wants it must set it again.
// m_sortColumn is left alone and will apply to the new columns by number.
void JobListModel::setColumns(std::vector<ListColumn> columns)
{
    beginResetModel();
    m_extraHeader.clear();
    m_extraText = nullptr;
    m_columns = std::move(columns);
    m_rows = {};
    m_folded.clear();
    m_order.clear();
    endResetModel();
}

void JobListModel::setRows(ListingRows rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    // Has to follow the new rows and precede sortRows, which reads folded cells at the positions
    // of the new listing.
    m_folded = foldCase(m_rows.text());
    sortRows();
    endResetModel();
}

void JobListModel::clearRows()
{
    // A default ListingRows has no rows, so m_order ends up empty while the columns and the sort
    // column stay.
    setRows({});
}

void JobListModel::setSortColumn(int column)
{
    m_sortColumn = column;
    // With no rows the column is only remembered; the next setRows sorts by it.
    if (m_order.empty())
        return;
    // Reorder in place so that the selection follows its row.
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    // Persistent indexes know only shown positions, so their listing rows must be noted before
    // sortRows overwrites m_order.
    std::vector<int> rowsBefore;
    rowsBefore.reserve(size_t(before.size()));
    for (const QModelIndex& index : before)
        rowsBefore.push_back(m_order[static_cast<size_t>(index.row())]);
    sortRows();
    // The inverse of m_order: if that is {2, 0, 1}, this becomes {1, 2, 0}, so listing row 0 is
    // now shown at position 1.
    std::vector<int> shownAt(m_order.size());
    for (size_t i = 0; i < m_order.size(); ++i)
        shownAt[size_t(m_order[i])] = int(i);
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i)
        after << index(shownAt[size_t(rowsBefore[size_t(i)])], before[i].column());
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

QString JobListModel::rowKey(int row) const
{
    if (row < 0 || row >= rowCount())
        return {};
    return m_rows.key(m_order[static_cast<size_t>(row)]);
}

void JobListModel::sortRows()
{
    // Starts again from server order each time, so ties fall back to that order and not to the
    // previous sort. A sort column outside the valid range, such as -1, leaves it at that.
    m_order.resize(size_t(m_rows.rowCount()));
    std::iota(m_order.begin(), m_order.end(), 0);
    if (m_sortColumn < 0 || m_sortColumn >= columnCount() || m_sortColumn >= m_rows.columnCount())
        return;
    const int rows = m_rows.rowCount();
    if (const auto future = timeColumnIsFuture(m_columns[size_t(m_sortColumn)].header)) {
        sortByTime(*future);
        return;
    }
    const QChar* const folded = m_folded.constData();
    // Takes position and length from the original cell and applies them to the folded text, which
    // works because foldCase keeps the length.
    const auto cellOf = [&](int row) {
        return QStringView(folded + m_rows.cellStart(row, m_sortColumn),
                           m_rows.cell(row, m_sortColumn).size());
    };

    // What every cell of the column begins with orders nothing; it is left
    // out of the prefixes below (cut before a digit run, so that runs stay
    // whole).
    qsizetype common = rows ? cellOf(0).size() : 0;
    for (int row = 1; row < rows && common > 0; ++row) {
        const QStringView cell = cellOf(row);
        const QStringView first = cellOf(0);
        qsizetype i = 0;
        const qsizetype limit = std::min(common, cell.size());
        while (i < limit && cell[i] == first[i])
            ++i;
        common = i;
    }
    // Cutting inside a number would break the order: "100" and "15" share "1", but the rests "00"
    // and "5" would compare as 0 < 5.
    while (common > 0 && cellOf(0)[common - 1] >= u'0' && cellOf(0)[common - 1] <= u'9')
        --common;

    // Ordered by prefix first, in server order where prefixes are equal:
    // most rows end there, without touching the text. Only a run of equal
    // prefixes whose cells differ further is ordered by the cells (stably,
    // so equal cells keep server order).
    struct Key
    {
        quint64 prefix;
        int row;
    };
    std::vector<Key> keys(static_cast<size_t>(rows));
    for (int row = 0; row < rows; ++row) {
        const QStringView cell = cellOf(row);
        keys[size_t(row)] = {sortPrefix(cell.sliced(std::min(common, cell.size()))), row};
    }
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        // The row number as tie-breaker gives server order, which std::sort alone does not promise
        // for equal elements.
        return a.prefix != b.prefix ? a.prefix < b.prefix : a.row < b.row;
    });
    for (size_t i = 0; i < keys.size();) {
        size_t end = i + 1;
        while (end < keys.size() && keys[end].prefix == keys[i].prefix)
            ++end;
        if (end - i > 1) {
            const QStringView first = cellOf(keys[i].row);
            // Comparing with the first cell is enough, since equality carries over to the others.
            // A column with one value repeated many times thus avoids the sort.
            const bool allEqual =
                std::all_of(keys.begin() + qsizetype(i) + 1, keys.begin() + qsizetype(end),
                            [&](const Key& k) { return compareCells(first, cellOf(k.row)) == 0; });
            if (!allEqual)
                std::stable_sort(keys.begin() + qsizetype(i), keys.begin() + qsizetype(end),
                                 [&](const Key& a, const Key& b) {
                                     return compareCells(cellOf(a.row), cellOf(b.row)) < 0;
                                 });
        }
        i = end;
    }
    for (size_t i = 0; i < keys.size(); ++i)
        m_order[i] = keys[i].row;
}

void JobListModel::sortByTime(bool future)
{
    // Read once for the whole sort, so that all cells are placed relative to the same moment.
    const QDateTime now = m_now.isValid() ? m_now : QDateTime::currentDateTimeUtc();
    const int rows = m_rows.rowCount();
    // Empty cells first, then times in order, then anything else as text.
    struct Key
    {
        int group;
        ListedTime time;
        int row;
    };
    std::vector<Key> keys;
    keys.reserve(size_t(rows));
    for (int row = 0; row < rows; ++row) {
        const QStringView cell = m_rows.cell(row, m_sortColumn);
        // Cells holding only spaces count as empty too.
        if (cell.trimmed().isEmpty()) {
            keys.push_back({0, {}, row});
        } else if (const auto time = listedTime(cell, future, now)) {
            keys.push_back({1, *time, row});
        } else {
            keys.push_back({2, {}, row});
        }
    }
    const QChar* const folded = m_folded.constData();
    const auto foldedCell = [&](int row) {
        return QStringView(folded + m_rows.cellStart(row, m_sortColumn),
                           m_rows.cell(row, m_sortColumn).size());
    };
    // Group 0 has no order of its own, so returning false leaves it to the stable sort to keep
    // server order. Times compare by tier, then seconds. Text that is no time goes last and uses
    // the folded cells, as compareCells does not fold case itself.
    std::stable_sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
        if (a.group != b.group)
            return a.group < b.group;
        if (a.group == 1)
            return a.time < b.time;
        if (a.group == 2)
            return compareCells(foldedCell(a.row), foldedCell(b.row)) < 0;
        return false;
    });
    for (size_t i = 0; i < keys.size(); ++i)
        m_order[i] = keys[i].row;
}

} // namespace tolvex
