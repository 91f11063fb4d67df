// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The search box above the job list: it filters the Inbox by the text of the
// faxes as the user types and shows a snippet of the matching text in a
// column of its own. It keeps the text index of the server logged in to up
// to date after each listing of the Inbox, and follows the setting that
// turns it off (which deletes the index).

#include "textindex/textindex.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <functional>
#include <memory>

class QLineEdit;
class QTreeView;
class QWidget;

namespace tolvex {

class AppState;
class JobListModel;
class TextIndexer;

class TextSearch : public QObject
{
    Q_OBJECT
public:
    // folder: the key of the folder the list shows.
    TextSearch(AppState& state, QTreeView* list, JobListModel* model,
               std::function<QString()> folder, QWidget* boxParent);
    ~TextSearch() override;

    QLineEdit* box() const { return m_box; }
    // Puts the box over the top of the list's place and the list below it.
    void fitAbove(QWidget* list);

    TextIndex* index() const { return m_index.get(); }
    TextIndexer* indexer() const { return m_indexer.get(); }

Q_SIGNALS:
    // The box was shown or hidden: the list's place changes.
    void placeChanged();

private:
    void listingChanged();
    void refreshIndex();
    void applyFilter();
    void settingChanged();
    bool ensureIndexer();
    void stopIndexer(bool deleteIndex);
    void updatePause();
    void setBoxShown(bool shown);
    QString snippet(const QString& file);

    AppState& m_state;
    QTreeView* m_list;
    QPointer<JobListModel> m_model;
    std::function<QString()> m_folder;
    QLineEdit* m_box = nullptr;
    bool m_boxShown = false;
    QTimer m_typing;
    QTimer m_pauseCheck;
    QTimer m_refreshSoon;
    std::unique_ptr<TextIndex> m_index;
    std::unique_ptr<TextIndexer> m_indexer;
    QString m_indexPath;
    QHash<QString, SearchHit> m_hits;   // file -> its hit in the current search
    QHash<QString, QString> m_snippets; // file -> snippet, made when shown
    QString m_searched;
    QSet<QString> m_listedKeys; // the Inbox as last handed to the indexer
    QElapsedTimer m_sinceRefresh;
};

} // namespace tolvex
