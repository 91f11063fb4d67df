// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window: the server's folders on the left, the selected folder's
// faxes or jobs on the right, the server status below, and the commands on
// them (new fax, view/edit, cancel, delete, refresh, exit).

#include "mainwindow/mainlayout.h"

#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QModelIndex>
#include <QTimer>
#include <optional>

class QAction;
class QMenu;
class QPlainTextEdit;
class QStatusBar;
class QSystemTrayIcon;
class QToolBar;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;

namespace tolvex {

class AppState;
class FaxConnection;
class ServerLink;
class FurtherServer;
struct SessionFailure;
class Forms;
class JobListModel;
class TextSearch;

class MainForm : public QMainWindow
{
    Q_OBJECT

public:
    MainForm(AppState& state, Forms& forms, QWidget* parent = nullptr);

    // Builds the folder tree, lists the outbox and shows the server status.
    void addserver();
    // Re-reads one folder and refills the list and the buttons. A failed read
    // is shown and leaves the list empty.
    void RefreshItemList(const QString& folder);
    void setcolumnheaders(const QString& folder);
    // Re-reads the folder shown without the user asking (a server event, a
    // poll, a reconnect): the selected row (by its key) and the scroll
    // position stay, and failures are not shown in message boxes.
    void liveRefresh();
    // The same with a listing already read (the watcher's poll of recvq);
    // nothing unless folder is the one shown.
    // server: the id of the server it was read from ("" the first).
    void applyLiveListing(const QString& folder, const QString& listing,
                          const QString& server = {});
    void replaceKeepingPlace(const QString& listing, const QString& folder);
    // Brings the window up with the Inbox (of that server) and that fax
    // selected.
    void showReceivedFax(const QString& fileName, const QString& server = {});
    void AddItems(const QString& listing, const QString& folder);

    // The key of the selected tree node ("" when none).
    QString selectedFolder() const;
    // The id of the server the selected node belongs to ("" the first).
    QString selectedServer() const;
    // The text of a server's top node: its address alone with one server;
    // with several, its name and its connection state.
    QString serverNodeText(const QString& server) const;
    // Asks for the login values of a further server (the login dialog,
    // prefilled) and logs in with them; false when the user cancelled.
    bool loginServer(const QString& server);
    // The selected row of ListView1, -1 when none.
    int selectedRow() const;
    // The key of the selected row ("" when none).
    QString selectedRowKey() const;
    int sortColumn() const;
    const ResizeLayout& layoutTwips() const { return m_layout; }

    // Commands.
    void CmdNew();
    void CmdViewEdit();
    void CmdCancel();
    void CmdDelete();
    // The Delete key: asks first (No the default), then deletes as CmdDelete.
    void DeleteKey_Pressed();
    void CmdRefresh();
    void CmdExit();

    // Events.
    void Toolbar1_ButtonClick(int index);
    void Faxfolders_NodeClick(QTreeWidgetItem* node);
    void Form_Resize();
    void ListView1_ColumnClick(int column);
    void ListView1_ItemClick();
    void ListView1_DblClick();
    void Timer1_Timer();

    QToolBar* Toolbar1 = nullptr;
    QTreeWidget* Faxfolders = nullptr;
    QTreeView* ListView1 = nullptr;
    QPlainTextEdit* Text1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QTimer* Timer1 = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    // The tree: one server as designed, or a top node per server; the node
    // of (server, folder) is selected when there is one.
    void buildTree(const QString& server, const QString& folder);
    QTreeWidgetItem* findNode(const QString& server, const QString& folder) const;
    // The run of the server the selection belongs to; null when gone.
    ServerLink* currentLink() const;
    // Whether the selected server can take requests now; a further one that
    // cannot shows why instead.
    bool linkUp(const ServerLink* link) const;
    void serversChanged();
    void serverStateChanged(const QString& server);
    void followServer(FurtherServer* run);
    void liveRefreshOf(const QString& server);
    void Faxfolders_DblClick(QTreeWidgetItem* node);
    void Faxfolders_ContextMenu(const QPoint& pos);
    void updateUnseen();
    void buildToolbar();
    QAction* toolbarButton(const QString& key) const;
    void setButtons(bool view, bool cancel, bool del);
    void applyLayout();
    void showServerError(const SessionFailure& failure);
    void readStatus();
    // Whether a lost session of link, met by the listing asked for now, is
    // left to the reconnect.
    bool quietLoss(ServerLink* link) const;
    void setListButtons(const QString& folder);
    // Makes the row with this key the selected and current one; its index,
    // or an invalid one when no row has the key.
    QModelIndex selectRowByKey(const QString& key);
    // Follows the session services once start-up has made them.
    void watchSession();
    void sessionStateChanged();
    // False, after one message, while the session is being taken up again.
    bool sessionReady();
    void unseenChanged(int count);
    void viewReceivedFax(const QString& fileName);
    void showJobInformation();
    // The job id of the selected row, or a message and nothing.
    std::optional<int> selectedJobId();
    // A job command's end: the failure shown (with the hint for a refused
    // delete of a received fax), then folder listed again unless the
    // connection is gone.
    void jobCommandDone(const QString& folder, const QString& server,
                        const SessionFailure* failure);

    AppState& m_state;
    Forms& m_forms;
    JobListModel* m_model = nullptr;
    TextSearch* m_textSearch = nullptr;
    ResizeLayout m_layout;
    // Column widths in pixels per folder key, kept for the run.
    QHash<QString, QList<int>> m_columnWidths;
    QString m_columnsFolder; // whose columns the header shows
    bool m_settingColumns = false;
    bool m_keepAliveFailed = false;
    bool m_keepAliveDue = false;
    QString m_wantedFolder;     // the folder whose listing is shown next
    QString m_wantedServer;     // and the server it is read from
    int m_listingsDue = 0;      // listings asked for and not yet answered
    bool m_liveAgain = false;   // a live change came while a listing was due
    QString m_selectWhenListed; // a row to choose once the listing is there
    // The listings at login are being asked for.
    bool m_firstListings = false;
    bool m_exiting = false;
    bool m_watchingSession = false;
    bool m_watchingActivity = false;
    bool m_watchingRuns = false;
    QSystemTrayIcon* m_tray = nullptr;
};

} // namespace tolvex
