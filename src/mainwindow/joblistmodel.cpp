#include "mainwindow/joblistmodel.h"

#include <algorithm>
#include <numeric>

namespace tolvex {

int JobListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int JobListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant JobListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    const ListRow& row = m_rows[static_cast<size_t>(index.row())];
    if (role == RowKeyRole)
        return row.key;
    if (role == Qt::DisplayRole)
        return row.cells.value(index.column());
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
    m_rows.clear();
    endResetModel();
}

void JobListModel::setRows(std::vector<ListRow> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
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
    if (m_rows.empty())
        return;
    // Reorder in place so that the selection follows its row.
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<QString> keysBefore;
    for (const QModelIndex& index : before)
        keysBefore.push_back(m_rows[static_cast<size_t>(index.row())].key);
    sortRows();
    QModelIndexList after;
    for (size_t i = 0; i < keysBefore.size(); ++i) {
        const auto it = std::find_if(m_rows.begin(), m_rows.end(),
                                     [&](const ListRow& r) { return r.key == keysBefore[i]; });
        after << index(static_cast<int>(it - m_rows.begin()), before[static_cast<int>(i)].column());
    }
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

QString JobListModel::rowKey(int row) const
{
    if (row < 0 || row >= rowCount())
        return {};
    return m_rows[static_cast<size_t>(row)].key;
}

void JobListModel::sortRows()
{
    if (m_sortColumn < 0 || m_sortColumn >= columnCount())
        return;
    const int column = m_sortColumn;
    std::stable_sort(m_rows.begin(), m_rows.end(), [column](const ListRow& a, const ListRow& b) {
        return QString::compare(a.cells.value(column), b.cells.value(column), Qt::CaseInsensitive) <
               0;
    });
}

} // namespace tolvex
