// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Drives the main window as the user would, through its object names: the
// folder chosen by its key, the rows listed, a row selected by its key.

#include "mainwindow/MainForm.h"
#include "mainwindow/joblistmodel.h"

#include <QSignalBlocker>
#include <QStringList>
#include <QTreeView>
#include <QTreeWidget>

namespace tolvex::test {

// A click on the folder node with that key ("inbox", "outbox", ...).
inline void chooseFolder(MainForm& main, const QString& key)
{
    QTreeWidgetItemIterator it(main.Faxfolders);
    for (; *it; ++it) {
        if ((*it)->data(0, Qt::UserRole + 1).toString() == key) {
            {
                const QSignalBlocker blocker(main.Faxfolders);
                main.Faxfolders->setCurrentItem(*it);
            }
            main.Faxfolders_NodeClick(*it);
            return;
        }
    }
}

// A click on the folder node with that key of the server with that id ("" the
// first, when there are several).
inline void chooseFolder(MainForm& main, const QString& key, const QString& server)
{
    QTreeWidgetItemIterator it(main.Faxfolders);
    for (; *it; ++it) {
        if ((*it)->data(0, Qt::UserRole + 1).toString() == key &&
            (*it)->data(0, Qt::UserRole + 2).toString() == server) {
            {
                const QSignalBlocker blocker(main.Faxfolders);
                main.Faxfolders->setCurrentItem(*it);
            }
            main.Faxfolders_NodeClick(*it);
            return;
        }
    }
}

// The cells of one column of ListView1, top to bottom.
inline QStringList listedColumn(const MainForm& main, int column)
{
    QStringList out;
    const QAbstractItemModel* m = main.ListView1->model();
    for (int r = 0; r < m->rowCount(); ++r)
        out << m->index(r, column).data().toString();
    return out;
}

// The row keys of ListView1, top to bottom.
inline QStringList listedKeys(const MainForm& main)
{
    QStringList out;
    const QAbstractItemModel* m = main.ListView1->model();
    for (int r = 0; r < m->rowCount(); ++r)
        out << m->index(r, 0).data(JobListModel::RowKeyRole).toString();
    return out;
}

// Selects the row with that key; false when there is none.
inline bool selectKey(MainForm& main, const QString& key)
{
    QAbstractItemModel* m = main.ListView1->model();
    for (int r = 0; r < m->rowCount(); ++r) {
        if (m->index(r, 0).data(JobListModel::RowKeyRole).toString() == key) {
            main.ListView1->selectionModel()->select(
                m->index(r, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            return true;
        }
    }
    return false;
}

} // namespace tolvex::test
