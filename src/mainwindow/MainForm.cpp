// SPDX-License-Identifier: GPL-3.0-or-later
#include "mainwindow/MainForm.h"

#include "app/appstate.h"
#include "app/folderwatcher.h"
#include "app/forms.h"
#include "app/furtherserver.h"
#include "app/jobwork.h"
#include "app/notifier.h"
#include "app/reconnector.h"
#include "common/twips.h"
#include "mainwindow/frmAbout.h"
#include "mainwindow/frmSettings.h"
#include "mainwindow/icons.h"
#include "mainwindow/joblist.h"
#include "mainwindow/joblistmodel.h"
#include "mainwindow/textsearch.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QToolBar>
#include <QTreeView>
#include <QTreeWidget>
#include <algorithm>

namespace tolvex {

namespace {

// Builds the main window and keeps it in step with the fax servers. The tree's current item
// decides which server and folder are shown, and the list, the status text and the status bar
// follow it. A chosen node goes through RefreshItemList(), an unasked change through
// liveRefresh(); both have the server's session fetch a listing and fill the model when the answer
// comes in, after checking that the answer still fits what is shown. The two share a count of
// listings under way, so that changes arriving meanwhile lead to one later read. addserver()
// connects the signals, builds the tree and starts the first listings, in that order.
constexpr int FolderKeyRole = Qt::UserRole + 1;
constexpr int ServerIdRole = Qt::UserRole + 2;
constexpr int KEEP_ALIVE_MS = 65000;

// The toolbar's buttons by index (from 1): caption and key.
struct ToolbarButton
{
    const char* caption;
    const char* key;
};
// The order matters: buildToolbar() numbers the entries from 1 and Toolbar1_ButtonClick() switches
// on that number, so "cancel", the third, arrives as 3 and runs CmdCancel(). The key names the
// icon and the action, and setButtons() finds its actions by it. The captions are only marked for
// translation here; tr() looks them up when the button is made.
constexpr ToolbarButton TOOLBAR_BUTTONS[] = {
    {QT_TRANSLATE_NOOP("tolvex::MainForm", "New Fax"), "new"},
    {QT_TRANSLATE_NOOP("tolvex::MainForm", "View/Edit"), "view"},
    {QT_TRANSLATE_NOOP("tolvex::MainForm", "Cancel"), "cancel"},
    {QT_TRANSLATE_NOOP("tolvex::MainForm", "Delete"), "delete"},
    {QT_TRANSLATE_NOOP("tolvex::MainForm", "Exit"), "exit"},
};

// One icon carries both pictures, so the tree swaps them itself when a node is selected. A
// server's node passes 1 and 2, while the folder nodes pass the same picture twice and look alike
// in both states.
QIcon nodeIcon(int picture, int selectedPicture)
{
    QIcon icon;
    for (int size : {16, 32}) {
        icon.addPixmap(folderIcon(picture).pixmap(size), QIcon::Normal);
        icon.addPixmap(folderIcon(selectedPicture).pixmap(size), QIcon::Selected);
    }
    return icon;
}

} // namespace

// The order of the steps counts: applyLayout() at the end places the tree, the list and the status
// text, so all three must exist by then, and the filters on the menu bar and the central widget go
// in last because a resize of either leads there as well.
MainForm::MainForm(AppState& state, Forms& forms, QWidget* parent)
    : QMainWindow(parent), m_state(state), m_forms(forms)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(tr("Hylafax Client"));
    // Set once the window is up: the window system takes every size of the
    // icon, decoded, and the first listing need not wait for that.
    QTimer::singleShot(0, this, [this] { setWindowIcon(appIcon()); });

    buildMenus();
    buildToolbar();

    auto* client = new QWidget(this);
    setCentralWidget(client);

    Faxfolders = new QTreeWidget(client);
    Faxfolders->setObjectName(QStringLiteral("Faxfolders"));
    Faxfolders->setHeaderHidden(true);
    Faxfolders->setColumnCount(1);
    Faxfolders->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(Faxfolders, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { Faxfolders_NodeClick(item); });
    // A node chosen with the keyboard counts as clicked too; a mouse press
    // is followed by itemClicked, which does the refresh.
    connect(Faxfolders, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (item && QGuiApplication::mouseButtons() == Qt::NoButton)
            Faxfolders_NodeClick(item);
    });
    // A server that is not logged in offers the login on its node.
    connect(Faxfolders, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { Faxfolders_DblClick(item); });
    Faxfolders->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Faxfolders, &QTreeWidget::customContextMenuRequested, this,
            &MainForm::Faxfolders_ContextMenu);

    m_model = new JobListModel(this);
    ListView1 = new QTreeView(client);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    // The model has to be set before selectionModel() is connected below: setModel() gives the
    // view a new selection model, and a connection to an earlier one would hear nothing.
    ListView1->setModel(m_model);
    ListView1->setRootIsDecorated(false);
    ListView1->setItemsExpandable(false);
    ListView1->setUniformRowHeights(true);
    ListView1->setAllColumnsShowFocus(true);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The view does not sort by itself. ListView1_ColumnClick() chooses the sort column through
    // the model, which is why clickable sections and the sort arrow are switched on by hand below.
    ListView1->setSortingEnabled(false);
    ListView1->header()->setSectionsClickable(true);
    ListView1->header()->setSectionsMovable(false);
    ListView1->header()->setStretchLastSection(false);
    ListView1->header()->setSortIndicatorShown(true);
    connect(ListView1->header(), &QHeaderView::sectionClicked, this,
            &MainForm::ListView1_ColumnClick);
    // Both signals are needed: a click on the row already selected changes no selection, and a
    // move by keyboard is no click. A click on a new row runs the handler twice, which only sets
    // the same button states again.
    connect(ListView1, &QTreeView::clicked, this, [this] { ListView1_ItemClick(); });
    connect(ListView1->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { ListView1_ItemClick(); });
    connect(ListView1, &QTreeView::doubleClicked, this, [this] { ListView1_DblClick(); });
    // Enter on a row opens it, as a double-click does.
    ListView1->installEventFilter(this);
    // Widths the user drags are kept for the folder shown.
    connect(ListView1->header(), &QHeaderView::sectionResized, this,
            [this](int column, int, int newSize) {
                // setcolumnheaders() resizes the sections while m_columnsFolder still names the
                // folder before. Without the flag, going from Inbox to Outbox would store the
                // Outbox widths as the user's choice for the Inbox.
                if (m_settingColumns || m_columnsFolder.isEmpty())
                    return;
                QList<int>& widths = m_columnWidths[m_columnsFolder];
                if (column < widths.size())
                    widths[column] = newSize;
            });

    m_textSearch = new TextSearch(
        m_state, ListView1, m_model, [this] { return selectedFolder(); }, client);
    connect(m_textSearch, &TextSearch::placeChanged, this, &MainForm::applyLayout);

    // Read-only: it shows the server's status, and nothing reads it back.
    Text1 = new QPlainTextEdit(client);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setPlainText(QStringLiteral("Text1"));
    Text1->setReadOnly(true);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setFixedHeight(twipsToPixels(375));
    setStatusBar(StatusBar1);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(KEEP_ALIVE_MS);
    connect(Timer1, &QTimer::timeout, this, &MainForm::Timer1_Timer);

    // A native menu bar lies outside the window and takes no height from it. At 15 twips to the
    // pixel the size asked for is 521 by 340 pixels, plus the menu bar where it is inside.
    const int menuHeight = menuBar()->isNativeMenuBar() ? 0 : menuBar()->sizeHint().height();
    resize(twipsToPixels(7815), menuHeight + twipsToPixels(5100));
    // The menu bar and the central widget settle after the window's own
    // resize event; the places depend on both.
    menuBar()->installEventFilter(this);
    client->installEventFilter(this);
    applyLayout();
}

// Only Enter on a selected row is swallowed, so that the view does not act on the same key as
// well. The resize and move events are merely watched and go on to their widget.
bool MainForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ListView1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && selectedRow() >= 0) {
            ListView1_DblClick();
            return true;
        }
    }
    // menuWidget() returns what is there, while menuBar() would create a menu bar if the window
    // had none.
    if ((watched == menuWidget() || watched == centralWidget()) &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        Form_Resize();
    return QMainWindow::eventFilter(watched, event);
}

void MainForm::buildMenus()
{
    // Captions carry their mnemonic ("&"), which shows as an underline and
    // leaves the text as designed.
    auto addMenu = [this](const char* name, const char* title) {
        // The translation tool cannot see a caption behind a variable, so each caller wraps its
        // literal in QT_TR_NOOP. A new caption without it would never reach the translators.
        QMenu* menu = menuBar()->addMenu(tr(title));
        menu->setObjectName(QString::fromLatin1(name));
        return menu;
    };
    auto addItem = [](QMenu* menu, const char* name, const char* caption, bool enabled,
                      const QKeySequence& shortcut = {}) {
        QAction* action = menu->addAction(tr(caption));
        action->setObjectName(QString::fromLatin1(name));
        action->setEnabled(enabled);
        action->setShortcut(shortcut);
        return action;
    };

    QMenu* file = addMenu("MnuFile", QT_TR_NOOP("&File"));
    addItem(file, "MnuConnect", QT_TR_NOOP("&Connect to..."), false);
    QAction* exitItem =
        addItem(file, "MnuExit", QT_TR_NOOP("E&xit"), true, QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(exitItem, &QAction::triggered, this, [this] { CmdExit(); });

    QMenu* jobs = addMenu("MnuJobs", QT_TR_NOOP("&Jobs"));
    connect(
        addItem(jobs, "MnuNew", QT_TR_NOOP("&New..."), true, QKeySequence(Qt::CTRL | Qt::Key_N)),
        &QAction::triggered, this, [this] { CmdNew(); });
    connect(addItem(jobs, "MnuEdit", QT_TR_NOOP("&View/Edit"), true), &QAction::triggered, this,
            [this] { CmdViewEdit(); });
    addItem(jobs, "MnuResend", QT_TR_NOOP("Re&send"), false);
    connect(addItem(jobs, "MnuCancel", QT_TR_NOOP("&Cancel"), true), &QAction::triggered, this,
            [this] { CmdCancel(); });
    connect(addItem(jobs, "MnuDelete", QT_TR_NOOP("&Delete"), true), &QAction::triggered, this,
            [this] { CmdDelete(); });
    // The key is not the menu command's: one keystroke must not delete for good.
    auto* deleteKey = new QAction(this);
    deleteKey->setObjectName(QStringLiteral("DeleteKey"));
    deleteKey->setShortcut(QKeySequence(Qt::Key_Delete));
    // The action is in no menu, so it has to be added to the window itself; otherwise its shortcut
    // would not be active.
    addAction(deleteKey);
    connect(deleteKey, &QAction::triggered, this, [this] { DeleteKey_Pressed(); });
    jobs->addSeparator()->setObjectName(QStringLiteral("Mnuxxx"));
    connect(addItem(jobs, "MnuRefresh", QT_TR_NOOP("&Refresh"), true, QKeySequence(Qt::Key_F5)),
            &QAction::triggered, this, [this] { CmdRefresh(); });

    QMenu* settings = addMenu("Mnux", QT_TR_NOOP("&Settings"));
    connect(addItem(settings, "mnuAddressSetup", QT_TR_NOOP("&Addressbook"), true),
            &QAction::triggered, this, [this] { m_forms.openAddressbookSetup(); });
    connect(addItem(settings, "MnuSettings", QT_TR_NOOP("&Settings"), true), &QAction::triggered,
            this, [this] { m_forms.openSettings(); });

    QMenu* help = addMenu("MnuHelp", QT_TR_NOOP("&Help"));
    connect(addItem(help, "MnuAbout", QT_TR_NOOP("&About"), true), &QAction::triggered, this,
            [this] { m_state.ui().showModal(m_forms.about()); });
}

void MainForm::buildToolbar()
{
    Toolbar1 = new QToolBar(this);
    Toolbar1->setObjectName(QStringLiteral("Toolbar1"));
    Toolbar1->setMovable(false);
    Toolbar1->setFloatable(false);
    Toolbar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    Toolbar1->setIconSize(QSize(20, 20));
    Toolbar1->setFixedHeight(twipsToPixels(690));
    // The main window's own context menu lists its toolbars by this action; disabled, it cannot be
    // used to hide the toolbar.
    Toolbar1->toggleViewAction()->setEnabled(false);
    addToolBar(Qt::TopToolBarArea, Toolbar1);
    int index = 1;
    for (const ToolbarButton& button : TOOLBAR_BUTTONS) {
        const QString key = QString::fromLatin1(button.key);
        auto* action = new QAction(toolbarIcon(key), tr(button.caption), this);
        action->setObjectName(key);
        // The index is captured by value, so each button keeps its own number while the loop
        // counts on.
        connect(action, &QAction::triggered, this, [this, index] { Toolbar1_ButtonClick(index); });
        Toolbar1->addAction(action);
        ++index;
    }
}

// Gives nullptr for a key that no button has. setButtons() uses the result unchecked, so "view",
// "cancel" and "delete" must stay in TOOLBAR_BUTTONS.
QAction* MainForm::toolbarButton(const QString& key) const
{
    for (QAction* action : Toolbar1->actions())
        if (action->objectName() == key)
            return action;
    return nullptr;
}

// Touches these three toolbar buttons only. "new" and "exit" stay enabled whatever is selected,
// and the menu entries are not changed.
void MainForm::setButtons(bool view, bool cancel, bool del)
{
    toolbarButton(QStringLiteral("view"))->setEnabled(view);
    toolbarButton(QStringLiteral("cancel"))->setEnabled(cancel);
    toolbarButton(QStringLiteral("delete"))->setEnabled(del);
}

// buildTree() selects the first server's Outbox with the tree's signals blocked, so nothing is
// read by that selection and the listing has to be asked for here. It must come after the tree,
// since RefreshItemList() takes the server from the current node.
void MainForm::addserver()
{
    watchSession();
    buildTree(QString(), FOLDER_OUTBOX);
    // Unasked for, like a live refresh: a session lost before they ran is
    // taken up again and shows in the status bar, without a message box.
    m_firstListings = true;
    // Both calls note whether they are quiet at the moment they start and carry that into their
    // failure handlers. The flag can therefore be cleared right after them, though the answers
    // come later.
    RefreshItemList(FOLDER_OUTBOX);
    if (m_state.faxconn)
        readStatus();
    m_firstListings = false;
}

// Without a reconnector nothing would take the lost session up again, so such a loss is still
// reported with a message even during the first listings.
bool MainForm::quietLoss(ServerLink* link) const
{
    return m_firstListings && link && link->reconnector();
}

// Rebuilds the whole tree: the first server, whose id is the empty string, then the further ones
// in the order of runs(). It only moves the selection to the node asked for; reading the listing
// is left to the caller.
void MainForm::buildTree(const QString& server, const QString& folder)
{
    // clear() and setCurrentItem() both change the current item. Unblocked, they would reach
    // Faxfolders_NodeClick() and start listings for a half-built tree.
    const QSignalBlocker blocker(Faxfolders);
    Faxfolders->clear();
    QStringList servers{QString()};
    if (m_state.furtherServers) {
        for (const FurtherServer* run : m_state.furtherServers->runs())
            servers << run->serverId();
    }
    struct Node
    {
        const QString& key;
        const char* text;
        int picture;
    };
    const Node nodes[] = {{FOLDER_INBOX, QT_TR_NOOP("Inbox"), 3},
                          {FOLDER_OUTBOX, QT_TR_NOOP("Outbox"), 4},
                          {FOLDER_SENTITEMS, QT_TR_NOOP("Sent Items"), 5}};
    QTreeWidgetItem* chosen = nullptr;
    for (const QString& id : servers) {
        auto* root = new QTreeWidgetItem(Faxfolders);
        root->setText(0, serverNodeText(id));
        // The pane is narrow for an address and a state: all of it on hover.
        if (m_state.hasFurtherServers())
            root->setToolTip(0, root->text(0));
        root->setData(0, FolderKeyRole, FOLDER_ROOT);
        root->setData(0, ServerIdRole, id);
        root->setIcon(0, nodeIcon(1, 2));
        if (id == server && folder == FOLDER_ROOT)
            chosen = root;
        for (const Node& node : nodes) {
            auto* item = new QTreeWidgetItem(root);
            item->setText(0, tr(node.text));
            item->setData(0, FolderKeyRole, node.key);
            item->setData(0, ServerIdRole, id);
            item->setIcon(0, nodeIcon(node.picture, node.picture));
            if (id == server && node.key == folder)
                chosen = item;
        }
        root->setExpanded(true);
    }
    // The node asked for may be gone, for instance when its server is no longer among the runs.
    // The first server's Outbox is built every time, so there is always something to fall back on.
    Faxfolders->setCurrentItem(chosen ? chosen : findNode(QString(), FOLDER_OUTBOX));
}

void MainForm::readStatus()
{
    const QString server = selectedServer();
    ServerLink* link = currentLink();
    if (!linkUp(link))
        return;
    // Decided now and captured: by the time a failure arrives, addserver() has cleared
    // m_firstListings and the question would get another answer.
    const bool quiet = quietLoss(link);
    link->session().call<QString>(
        this, [](FaxConnection& conn) { return conn.getfolder(QStringLiteral("status")); },
        [this, server](const QString& status) {
            // The user may have moved to another server while this one was answering; its status
            // must not appear under the other's name. A change of folder on the same server does
            // not matter, as the status text is shown beside all of them.
            if (server == selectedServer())
                Text1->setPlainText(status);
        },
        [this, quiet](const SessionFailure& failure) {
            if (!(quiet && failure.lost))
                showServerError(failure);
        });
}

void MainForm::RefreshItemList(const QString& folder)
{
    // The folder shown read again keeps its rows, selection and scroll until
    // the new listing replaces them; only another folder starts empty.
    const QString server = selectedServer();
    // Must be worked out before the wanted folder and server are overwritten below. F5 in the
    // Outbox gives true and keeps the rows; going from one server's Outbox to another's gives
    // false, because the folder matches but the server does not.
    const bool again =
        folder == m_columnsFolder && folder == m_wantedFolder && server == m_wantedServer;
    if (!again) {
        setButtons(true, false, false);
        setcolumnheaders(folder);
    }
    m_wantedFolder = folder;
    m_wantedServer = server;
    const QString serverFolder = serverFolderFor(folder);
    ServerLink* link = currentLink();
    if (folder == FOLDER_ROOT) {
        m_model->clearRows();
        setButtons(false, false, false);
        // A further server without a session says why there.
        if (link && (link->hasConnection() || !link->serverId().isEmpty()))
            readStatus();
        return;
    }
    // linkUp() is called in this branch even when the link is null, so it has to accept that. With
    // the session down the old rows go, as nothing could be done with them; the buttons are
    // switched off whenever no rows are left.
    if (serverFolder.isEmpty() || !link || !link->hasConnection() || !linkUp(link)) {
        if (!linkUp(link))
            m_model->clearRows();
        if (m_model->rowCount() == 0)
            setButtons(false, false, false);
        return;
    }
    // Until the listing is there another folder shows no rows (and no
    // commands).
    if (!again)
        setButtons(false, false, false);
    const bool quiet = quietLoss(link);
    // Each listing under way counts here, whether asked for by the user or by liveRefresh(). Both
    // the success and the failure handler must take it off again: a count left above zero would
    // make liveRefresh() put off its reading for good.
    ++m_listingsDue;
    link->session().call<QString>(
        this, [serverFolder](FaxConnection& conn) { return conn.getfolder(serverFolder); },
        [this, folder, server, again](const QString& listing) {
            --m_listingsDue;
            // A change was seen while this listing was on its way. The new read starts from the
            // event loop, so it begins only after the rest of this handler has put its own rows
            // and selection in place.
            if (std::exchange(m_liveAgain, false))
                QTimer::singleShot(0, this, &MainForm::liveRefresh);
            // A folder chosen meanwhile has the say.
            if (folder != m_wantedFolder || server != m_wantedServer)
                return;
            // With a fax waiting to be selected, the old selection and scroll position are not
            // restored, since the lines below choose and scroll to another row.
            if (again && m_selectWhenListed.isEmpty())
                replaceKeepingPlace(listing, folder);
            else
                AddItems(listing, folder);
            setListButtons(folder);
            if (!m_selectWhenListed.isEmpty()) {
                // The key is emptied as it is taken, so the next listing does not jump to the same
                // fax again. This comes after setListButtons() because selecting the row runs
                // ListView1_ItemClick(), whose button states then have the last word.
                const QModelIndex index = selectRowByKey(std::exchange(m_selectWhenListed, {}));
                if (index.isValid())
                    ListView1->scrollTo(index);
            }
        },
        [this, folder, server, quiet](const SessionFailure& failure) {
            --m_listingsDue;
            // A late failure of a folder the user has already left must not clear the rows of the
            // one shown now. The error itself is reported in either case, unless it is a quiet
            // loss.
            if (folder == m_wantedFolder && server == m_wantedServer) {
                // No old rows under the new columns.
                m_model->clearRows();
                setButtons(false, false, false);
            }
            if (!(quiet && failure.lost))
                showServerError(failure);
        });
}

void MainForm::setListButtons(const QString& folder)
{
    // The Outbox offers Cancel and no Delete, the other folders the reverse. The check for an
    // empty list comes last and overrides both, so a folder without rows has all three buttons
    // off.
    if (folder == FOLDER_OUTBOX)
        setButtons(true, true, false);
    else
        setButtons(true, false, true);
    if (m_model->rowCount() == 0)
        setButtons(false, false, false);
}

// Reads the shown folder again without being asked. Unlike RefreshItemList() it leaves the column
// headers, the wanted folder and the present rows alone until the answer is in, and it gives up
// silently when there is no connection.
void MainForm::liveRefresh()
{
    const QString folder = selectedFolder();
    const QString server = selectedServer();
    ServerLink* link = currentLink();
    if (folder.isEmpty() || !link || !link->hasConnection() ||
        (link->reconnector() && !link->reconnector()->isConnected()))
        return;
    if (m_listingsDue > 0) {
        // A change seen while a listing is on its way may be newer than it:
        // read once more when it is in.
        m_liveAgain = true;
        return;
    }
    const QString serverFolder = serverFolderFor(folder);
    if (serverFolder.isEmpty())
        return;
    ++m_listingsDue;
    link->session().call<QString>(
        this, [serverFolder](FaxConnection& conn) { return conn.getfolder(serverFolder); },
        [this, folder, server](const QString& listing) {
            --m_listingsDue;
            applyLiveListing(folder, listing, server);
            // The count has been lowered above, so this call is not put off by the listing just
            // finished. It is the last step here and can be made directly, where RefreshItemList()
            // has to go through a timer.
            if (std::exchange(m_liveAgain, false))
                liveRefresh();
        },
        [this, serverFolder](const SessionFailure& failure) {
            --m_listingsDue;
            // The noted change is dropped along with the failed read. Trying again at once would
            // probably fail the same way, and a later change or reconnection calls liveRefresh()
            // anew.
            m_liveAgain = false;
            // Unasked for, so no message box: a lost session shows in the
            // status bar, anything else waits for the next look.
            if (!failure.lost)
                qWarning("tolvex: re-reading %s: %s", qUtf8Printable(serverFolder),
                         qUtf8Printable(failure.error.text()));
        });
}

void MainForm::applyLiveListing(const QString& folder, const QString& listing,
                                const QString& server)
{
    // Compared with the selection as it is now, not as it was when the listing was asked for: an
    // answer for a folder left meanwhile is thrown away.
    if (folder != selectedFolder() || server != selectedServer())
        return;
    if (folder == FOLDER_ROOT) {
        // Setting the text again would throw away the user's scroll position and text selection,
        // so an unchanged status is left alone.
        if (Text1->toPlainText() != listing)
            Text1->setPlainText(listing);
        return;
    }
    replaceKeepingPlace(listing, folder);
    setListButtons(folder);
}

void MainForm::replaceKeepingPlace(const QString& listing, const QString& folder)
{
    // The selection is remembered by the row's key, not its number: if a new job comes in above
    // row 3, the same job is found again at row 4. If the job is gone, nothing is selected again.
    const QString key = selectedRowKey();
    const int vertical = ListView1->verticalScrollBar()->value();
    const int horizontal = ListView1->horizontalScrollBar()->value();
    AddItems(listing, folder);
    if (!key.isEmpty())
        selectRowByKey(key);
    // The scroll bars come after the selection, because making a row current can itself scroll the
    // view. Where the new list is shorter, the bar limits the value to its range.
    ListView1->verticalScrollBar()->setValue(vertical);
    ListView1->horizontalScrollBar()->setValue(horizontal);
}

// Takes the first row with the key and returns an invalid index when there is none, leaving the
// selection as it was. A changed selection also runs ListView1_ItemClick() and so sets the
// buttons.
QModelIndex MainForm::selectRowByKey(const QString& key)
{
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (m_model->rowKey(row) != key)
            continue;
        const QModelIndex index = m_model->index(row, 0);
        ListView1->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                                QItemSelectionModel::Rows);
        return index;
    }
    return {};
}

// May be called again at any time: a flag for each watched object keeps its signals from being
// connected twice, and the object's destroyed signal clears the flag, so that a later call
// connects to its successor.
void MainForm::watchSession()
{
    // What long work on the session is doing ("Sending 2 of 5").
    if (m_state.faxconn && !m_watchingActivity) {
        m_watchingActivity = true;
        FaxSession& session = m_state.session();
        connect(&session, &FaxSession::activityChanged, this, &MainForm::sessionStateChanged);
        connect(&session, &QObject::destroyed, this, [this] { m_watchingActivity = false; });
    }
    if (FurtherServers* runs = m_state.furtherServers.get(); runs && !m_watchingRuns) {
        m_watchingRuns = true;
        connect(runs, &FurtherServers::serverAdded, this, &MainForm::followServer);
        connect(runs, &FurtherServers::listChanged, this, &MainForm::serversChanged);
        connect(runs, &FurtherServers::serverStateChanged, this, &MainForm::serverStateChanged);
        connect(runs, &QObject::destroyed, this, [this] { m_watchingRuns = false; });
        // Servers that were already running were announced before serverAdded was connected, so
        // they are followed by hand.
        for (FurtherServer* run : runs->runs())
            followServer(run);
    }
    Reconnector* reconnector = m_state.reconnector.get();
    if (!reconnector || m_watchingSession)
        return;
    // The folder watcher and the notifier below are connected under this same flag, together with
    // the reconnector; they need to exist by the call that sets it.
    m_watchingSession = true;
    connect(reconnector, &Reconnector::stateChanged, this, [this] {
        sessionStateChanged();
        serverStateChanged(QString());
    });
    connect(reconnector, &Reconnector::reconnected, this, [this] { liveRefreshOf(QString()); });
    connect(reconnector, &QObject::destroyed, this, [this] { m_watchingSession = false; });
    if (FolderWatcher* watcher = m_state.folderWatcher.get()) {
        connect(watcher, &FolderWatcher::refreshDue, this, [this] { liveRefreshOf(QString()); });
        // The signal brings the listing with it, so the Inbox is updated without asking the server
        // again. The faxes count as seen only if the first server's Inbox is shown in the active
        // window.
        connect(watcher, &FolderWatcher::receivedListed, this, [this](const QString& listing) {
            applyLiveListing(FOLDER_INBOX, listing);
            if (selectedFolder() == FOLDER_INBOX && selectedServer().isEmpty() &&
                isActiveWindow() && m_state.notifier)
                m_state.notifier->markSeen();
        });
    }
    if (Notifier* notifier = m_state.notifier.get()) {
        connect(notifier, &Notifier::showFax, this,
                [this](const QString& fileName) { showReceivedFax(fileName); });
        connect(notifier, &Notifier::unseenChanged, this, &MainForm::updateUnseen);
    }
}

void MainForm::showReceivedFax(const QString& fileName, const QString& server)
{
    showNormal();
    raise();
    activateWindow();
    if (QTreeWidgetItem* inbox = findNode(server, FOLDER_INBOX)) {
        {
            // With the signals let through, the new current item could start a listing of its own
            // besides the one below. Since Faxfolders_NodeClick() is thereby skipped, its work on
            // the status bar and the seen mark is done here by hand.
            const QSignalBlocker blocker(Faxfolders);
            Faxfolders->setCurrentItem(inbox);
        }
        // The row is chosen once the listing is there.
        m_selectWhenListed = fileName;
        RefreshItemList(FOLDER_INBOX);
        sessionStateChanged();
    }
    if (ServerLink* link = m_state.serverLink(server); link && link->notifier())
        link->notifier()->markSeen();
}

// The sum is worked out afresh each time, so no server's change has to be tracked: 2 unseen faxes
// on the first server and 1 on a further one show as 3.
void MainForm::updateUnseen()
{
    // One count for every server's faxes.
    int count = m_state.notifier ? m_state.notifier->unseenCount() : 0;
    if (m_state.furtherServers) {
        for (const FurtherServer* run : m_state.furtherServers->runs())
            if (run->notifier())
                count += run->notifier()->unseenCount();
    }
    unseenChanged(count);
}

// The tray icon is made at the first call that finds a system tray and then kept; a count of 0
// only hides it. Where there is no tray the next call asks again, so one that appears later is
// still used.
void MainForm::unseenChanged(int count)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    if (!m_tray) {
        m_tray = new QSystemTrayIcon(appIcon(), this);
        m_tray->setObjectName(QStringLiteral("TrayIcon"));
        connect(m_tray, &QSystemTrayIcon::activated, this, [this] {
            showNormal();
            raise();
            activateWindow();
        });
    }
    m_tray->setIcon(unseenFaxIcon(appIcon(), count));
    m_tray->setToolTip(count > 0 ? Notifier::unseenText(count) : QStringLiteral("tolvex"));
    m_tray->setVisible(count > 0);
}

void MainForm::sessionStateChanged()
{
    // The server of the selection: each one's state is its own.
    ServerLink* link = currentLink();
    if (!link)
        link = &m_state.firstServer();
    // The texts have a rank: a further server without a connection replaces whatever the
    // reconnector says, and the session's activity shows only if both left the text empty. With
    // nothing to say the status bar is cleared, so no old message stays.
    QString text = link->reconnector() ? link->reconnector()->statusText() : QString();
    if (!link->serverId().isEmpty() && !link->hasConnection())
        text = m_state.serverName(link->serverId()) + QStringLiteral(": ") +
               FurtherServer::noComponentText();
    // What the session is doing shows while nothing is wrong with it.
    if (text.isEmpty() && link->hasSession())
        text = link->session().activity();
    if (text.isEmpty())
        StatusBar1->clearMessage();
    else
        StatusBar1->showMessage(text);
}

// The check before a command that needs the server. A session that is down gets one attempt to
// reconnect, and the user is told only if that fails. Without a reconnector the answer is true,
// and a failure then shows in the command itself.
bool MainForm::sessionReady()
{
    ServerLink* link = currentLink();
    if (!link)
        return false;
    if (!link->reconnector() || link->reconnector()->reconnectNow())
        return true;
    m_state.ui().message(FaxSession::notConnectedText());
    return false;
}

void MainForm::setcolumnheaders(const QString& folder)
{
    const std::vector<ListColumn> columns = columnsFor(folder);
    m_settingColumns = true;
    m_model->setColumns(columns);
    QHeaderView* header = ListView1->header();
    // The designed widths at a folder's first showing, then what the user
    // made of them.
    auto known = m_columnWidths.find(folder);
    if (known == m_columnWidths.end()) {
        // Worked out once for each folder and then kept, so the widths are in pixels as the user
        // last left them. A column designed for 60 pixels whose header needs 75 starts at 75.
        QList<int> widths;
        // Never narrower than the header's text and sort arrow need.
        for (int i = 0; i < int(columns.size()); ++i)
            widths << std::max(twipsToPixels(columns[size_t(i)].widthTwips),
                               header->sectionSizeHint(i));
        known = m_columnWidths.insert(folder, widths);
    }
    for (int i = 0; i < known->size(); ++i)
        header->resizeSection(i, known->at(i));
    header->setSortIndicator(m_model->sortColumn(), Qt::AscendingOrder);
    // Set only after the resizing: from here on a dragged width belongs to this folder, and
    // RefreshItemList() can tell that its columns are already in place.
    m_columnsFolder = folder;
    m_settingColumns = false;
}

// The listing is always the complete folder, so the model is given a whole new set of rows and not
// an addition to the old ones.
void MainForm::AddItems(const QString& listing, const QString& folder)
{
    m_model->setRows(parseListing(listing, folder));
}

QString MainForm::selectedFolder() const
{
    const QTreeWidgetItem* item = Faxfolders->currentItem();
    return item ? item->data(0, FolderKeyRole).toString() : QString();
}

// An empty result means the first server, but also that no node is current. Where the difference
// matters, selectedFolder() tells: it is empty only in the second case.
QString MainForm::selectedServer() const
{
    const QTreeWidgetItem* item = Faxfolders->currentItem();
    return item ? item->data(0, ServerIdRole).toString() : QString();
}

// Both values must match, because each server has the same folder keys below it.
QTreeWidgetItem* MainForm::findNode(const QString& server, const QString& folder) const
{
    QTreeWidgetItemIterator it(Faxfolders);
    for (; *it; ++it) {
        if ((*it)->data(0, FolderKeyRole).toString() == folder &&
            (*it)->data(0, ServerIdRole).toString() == server)
            return *it;
    }
    return nullptr;
}

int MainForm::selectedRow() const
{
    const QModelIndexList rows = ListView1->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.front().row();
}

QString MainForm::selectedRowKey() const
{
    // With no selection the row is -1, and replaceKeepingPlace() relies on getting an empty key
    // for it.
    return m_model->rowKey(selectedRow());
}

int MainForm::sortColumn() const
{
    return m_model->sortColumn();
}

void MainForm::Toolbar1_ButtonClick(int index)
{
    switch (index) {
    case 1:
        CmdNew();
        break;
    case 2:
        CmdViewEdit();
        break;
    case 3:
        CmdCancel();
        break;
    case 4:
        CmdDelete();
        break;
    case 5:
        CmdExit();
        break;
    default:
        break;
    }
}

// The node has to be the tree's current item: the folder is read from it, but RefreshItemList()
// takes the server from the selection. The status bar is brought up to date only with further
// servers, since a single server's state does not change with the node. Opening an Inbox marks
// that server's faxes as seen.
void MainForm::Faxfolders_NodeClick(QTreeWidgetItem* node)
{
    if (!node)
        return;
    const QString folder = node->data(0, FolderKeyRole).toString();
    RefreshItemList(folder);
    if (m_state.hasFurtherServers())
        sessionStateChanged();
    if (folder != FOLDER_INBOX)
        return;
    if (ServerLink* link = currentLink(); link && link->notifier())
        link->notifier()->markSeen();
}

void MainForm::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    Form_Resize();
}

void MainForm::Form_Resize()
{
    // Qt keeps the menu bar inside the window and window-manager frames
    // differ, so the outer size is taken as the design measured it: the
    // client area plus the design's frame, caption and menu bar.
    const int menuHeight = menuWidget() && menuWidget()->isVisible() ? menuWidget()->height() : 0;
    const int W = pixelsToTwips(width()) + DESIGN_FRAME_WIDTH_TWIPS;
    const int H = pixelsToTwips(height() - menuHeight) + DESIGN_FRAME_HEIGHT_TWIPS;
    // The previous layout goes into the calculation and is replaced by its result, so the places
    // can depend on the sizes that came before and not on the window's size alone.
    m_layout = computeResize(W, H, m_layout);
    applyLayout();
}

void MainForm::applyLayout()
{
    // Design places are relative to the client area below the menu bar; the
    // controls live in the central widget below the toolbar.
    const int menuHeight = menuWidget() && menuWidget()->isVisible() ? menuWidget()->height() : 0;
    // Turns places below the menu bar into places inside the central widget. With a menu bar of 22
    // pixels and a toolbar of 46, the central widget starts at 68 and the offset is -46; a control
    // designed at 48 pixels lands at 2, which is 70 in the window.
    const QPoint origin = QPoint(0, menuHeight) - centralWidget()->pos();
    auto place = [&](QWidget* w, int left, int top, int width, int height) {
        w->setGeometry(
            QRect(origin + QPoint(twipsToPixels(left), twipsToPixels(top)),
                  QSize(twipsToPixels(std::max(width, 0)), twipsToPixels(std::max(height, 0)))));
    };
    place(Faxfolders, 0, 720, m_layout.treeWidth, m_layout.treeHeight);
    place(ListView1, 2160, 720, m_layout.listWidth, m_layout.listHeight);
    // Comes after the list is placed, since it works from the list's position and would otherwise
    // be overridden by it.
    if (m_textSearch)
        m_textSearch->fitAbove(ListView1);
    place(Text1, 0, m_layout.text1Top, m_layout.text1Width, 615);
}

void MainForm::ListView1_ColumnClick(int column)
{
    if (column < 0 || column >= static_cast<int>(m_model->columns().size()))
        return;
    // The column is identified by its header text, because the same number means different columns
    // in different folders. Where no sort column belongs to it, the sorting stays as it is and the
    // arrow is put back.
    const QString header = m_model->columns()[static_cast<size_t>(column)].header;
    if (const auto sort = sortColumnFor(selectedFolder(), header))
        m_model->setSortColumn(*sort);
    // The header flips its arrow on a click; the direction never changes.
    ListView1->header()->setSortIndicator(m_model->sortColumn(), Qt::AscendingOrder);
}

void MainForm::ListView1_ItemClick()
{
    if (selectedRow() < 0)
        return;
    // Where no states are given for the folder, the buttons keep what setListButtons() gave them.
    if (const auto states = rowClickStates(selectedFolder()))
        setButtons(states->view, states->cancel, states->del);
}

void MainForm::ListView1_DblClick()
{
    CmdViewEdit();
}

void MainForm::Timer1_Timer()
{
    // While the session is being taken up again there is nothing to keep;
    // one NOOP at a time.
    if (!m_state.faxconn || m_keepAliveDue ||
        (m_state.reconnector && !m_state.reconnector->isConnected()))
        return;
    m_keepAliveDue = true;
    // A null failure means the server answered. The due flag is cleared first in either case, or
    // no further keep-alive would be sent. If the first three ticks fail without losing the
    // session, only the first shows a message; an answer at the fourth clears the flag, and a
    // failure at the fifth is reported again.
    m_state.session().keepAlive(this, [this](const SessionFailure* failure) {
        m_keepAliveDue = false;
        if (!failure) {
            m_keepAliveFailed = false;
            return;
        }
        // A lost session shows in the status bar and is taken up again.
        if (failure->lost && m_state.reconnector)
            return;
        // Reported once; again only after the server has answered in between.
        if (std::exchange(m_keepAliveFailed, true))
            return;
        m_state.ui().message(tr("The fax server did not answer the keep-alive command: %1")
                                 .arg(failure->error.text()));
    });
}

void MainForm::showServerError(const SessionFailure& failure)
{
    showFailure(m_state.ui(), failure);
}

void MainForm::closeEvent(QCloseEvent* event)
{
    // Closing the window takes the same way out as the menu and the toolbar, unless leaving is
    // already under way. The event is accepted in both cases, so the close is not refused here.
    if (!m_exiting)
        CmdExit();
    event->accept();
}

} // namespace tolvex
