#include "mainwindow/joblistmodel.h"

#include <QHash>
#include <algorithm>
#include <numeric>

namespace tolvex {

int JobListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_order.size());
}

int JobListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant JobListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    const int row = m_order[static_cast<size_t>(index.row())];
    if (role == RowKeyRole)
        return m_rows.key(row);
    if (role == Qt::DisplayRole)
        return m_rows.cell(row, index.column()).toString();
    return {};
}

QVariant JobListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= columnCount())
        return {};
    return m_columns[static_cast<size_t>(section)].header;
}

void JobListModel::setColumns(std::vector<ListColumn> columns)
{
    beginResetModel();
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
    m_folded = foldCase(m_rows.text());
    sortRows();
    endResetModel();
}

void JobListModel::clearRows()
{
    setRows({});
}

void JobListModel::setSortColumn(int column)
{
    m_sortColumn = column;
    if (m_order.empty())
        return;
    // Reorder in place so that the selection follows its row.
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<int> rowsBefore;
    rowsBefore.reserve(size_t(before.size()));
    for (const QModelIndex& index : before)
        rowsBefore.push_back(m_order[static_cast<size_t>(index.row())]);
    sortRows();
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
    m_order.resize(size_t(m_rows.rowCount()));
    std::iota(m_order.begin(), m_order.end(), 0);
    if (m_sortColumn < 0 || m_sortColumn >= columnCount() || m_sortColumn >= m_rows.columnCount())
        return;
    const int rows = m_rows.rowCount();
    const QChar* const folded = m_folded.constData();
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
    while (common > 0 && cellOf(0)[common - 1] >= u'0' && cellOf(0)[common - 1] <= u'9')
        --common;

    // Each distinct cell once, in the order first seen, then those ordered:
    // equal cells are never compared again, and most comparisons end at
    // the prefix, without touching the text.
    struct Distinct
    {
        quint64 prefix;
        QStringView cell;
        int rank;
    };
    std::vector<Distinct> distinct;
    std::vector<int> distinctOf(static_cast<size_t>(rows));
    QHash<QStringView, int> seen;
    seen.reserve(rows);
    for (int row = 0; row < rows; ++row) {
        const QStringView cell = cellOf(row);
        const auto it = seen.constFind(cell);
        if (it != seen.constEnd()) {
            distinctOf[size_t(row)] = it.value();
            continue;
        }
        const int id = int(distinct.size());
        seen.insert(cell, id);
        distinct.push_back({sortPrefix(cell.sliced(std::min(common, cell.size()))), cell, 0});
        distinctOf[size_t(row)] = id;
    }
    seen = {};
    std::vector<int> byOrder(distinct.size());
    std::iota(byOrder.begin(), byOrder.end(), 0);
    const auto less = [&](int a, int b) {
        const Distinct& x = distinct[size_t(a)];
        const Distinct& y = distinct[size_t(b)];
        if (x.prefix != y.prefix)
            return x.prefix < y.prefix;
        return compareCells(x.cell, y.cell) < 0;
    };
    std::sort(byOrder.begin(), byOrder.end(), less);
    // Cells that differ but compare equal ("7", "007") share a rank.
    int rank = 0;
    for (size_t i = 0; i < byOrder.size(); ++i) {
        if (i > 0 && less(byOrder[i - 1], byOrder[i]))
            ++rank;
        distinct[size_t(byOrder[i])].rank = rank;
    }

    // Rows by rank, equal ranks in server order: a counting sort.
    std::vector<int> start(size_t(rank) + 2, 0);
    for (int row = 0; row < rows; ++row)
        ++start[size_t(distinct[size_t(distinctOf[size_t(row)])].rank) + 1];
    std::partial_sum(start.begin(), start.end(), start.begin());
    for (int row = 0; row < rows; ++row)
        m_order[size_t(start[size_t(distinct[size_t(distinctOf[size_t(row)])].rank)]++)] = row;
}

} // namespace tolvex
