// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rows of the job list under the current folder's columns, kept ordered
// by the sort column: ascending, compared as text that knows numbers, without
// regard to case (compareCells), rows with equal cells in server order. A
// time column orders by the time its cells stand for (listedTime), empty
// cells first and cells of another form last. A sort column beyond the
// columns shown leaves the rows in server order.
//
// The rows stay as the listing was cut (one text, spans for the cells); the
// order is an index sorted over them, and the case-folded text the sort
// compares is made once per listing.

#include "mainwindow/joblist.h"

#include <QAbstractTableModel>
#include <functional>

namespace tolvex {

class JobListModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    // data() of any cell in this role gives the row key.
    static constexpr int RowKeyRole = Qt::UserRole + 1;

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // Replaces the columns and drops every row.
    void setColumns(std::vector<ListColumn> columns);
    // Replaces the rows.
    void setRows(ListingRows rows);
    void clearRows();
    void setSortColumn(int column);
    int sortColumn() const { return m_sortColumn; }

    const std::vector<ListColumn>& columns() const { return m_columns; }
    // The moment (UTC) time columns are read against; the clock's current
    // time when not set.
    void setReferenceTime(const QDateTime& nowUtc) { m_now = nowUtc; }
    QString rowKey(int row) const;

    // One more column after the folder's own, its cells given by row key
    // (the text search's snippets); not sortable, and dropped with the
    // columns by setColumns. An empty header removes it.
    void setExtraColumn(const QString& header, std::function<QString(const QString&)> text);
    bool hasExtraColumn() const { return !m_extraHeader.isEmpty(); }
    // The extra column's cells changed.
    void extraColumnChanged();

private:
    void sortRows();
    void sortByTime(bool future);

    std::vector<ListColumn> m_columns;
    ListingRows m_rows;
    QString m_folded;         // m_rows.text() case-folded
    std::vector<int> m_order; // shown row -> row of m_rows
    int m_sortColumn = 0;
    QDateTime m_now;
    QString m_extraHeader;
    std::function<QString(const QString&)> m_extraText;
};

} // namespace tolvex
