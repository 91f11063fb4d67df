// SPDX-License-Identifier: GPL-3.0-or-later
// The main window with several fax servers: a top node per server with its
// connection state, each server's live folders and notices, and the login
// offered for a server that is not logged in.

#include "app/appstate.h"
#include "app/folderwatcher.h"
#include "app/forms.h"
#include "app/furtherserver.h"
#include "app/notifier.h"
#include "app/reconnector.h"
#include "mainwindow/MainForm.h"
#include "mainwindow/joblist.h"
#include "mainwindow/joblistmodel.h"

#include <QMenu>
#include <QPlainTextEdit>
#include <QTreeWidget>

namespace tolvex {

namespace {

constexpr int FolderKeyRole = Qt::UserRole + 1;
constexpr int ServerIdRole = Qt::UserRole + 2;

} // namespace

QString MainForm::serverNodeText(const QString& server) const
{
    if (!m_state.hasFurtherServers())
        return m_state.settings.appSettings.faxserver;
    QString stateText;
    if (server.isEmpty()) {
        stateText =
            FurtherServer::stateTextOf(m_state.reconnector.get(), m_state.faxconn != nullptr);
    } else if (const FurtherServer* run = m_state.furtherServers->find(server)) {
        stateText = run->stateText();
    }
    return tr("%1 (%2)").arg(m_state.serverName(server), stateText);
}

ServerLink* MainForm::currentLink() const
{
    return m_state.serverLink(selectedServer());
}

bool MainForm::linkUp(const ServerLink* link) const
{
    if (!link)
        return false;
    // The first server keeps its own ways (a message, the reconnector).
    if (link->serverId().isEmpty())
        return true;
    const FurtherServer* run =
        m_state.furtherServers ? m_state.furtherServers->find(link->serverId()) : nullptr;
    if (run && run->isConnected())
        return true;
    // A server that is down shows why, and waits for nothing.
    QString text = tr("%1: %2").arg(m_state.serverName(link->serverId()),
                                    run ? run->stateText() : FurtherServer::loggedOutText());
    const Reconnector* reconnector = run ? run->reconnector() : nullptr;
    if (reconnector && (reconnector->state() == Reconnector::State::LoginRefused ||
                        reconnector->state() == Reconnector::State::LoggedOut))
        text += QLatin1Char('\n') + tr("Double-click the server to log in.");
    else if (run && !run->componentError().isEmpty())
        text += QLatin1Char('\n') + run->componentError();
    Text1->setPlainText(text);
    return false;
}

void MainForm::serversChanged()
{
    const QString server = selectedServer();
    const QString folder = selectedFolder();
    buildTree(server, folder);
    // A server removed takes its folders with it: the first one's Outbox.
    if (selectedServer() != server || selectedFolder() != folder)
        RefreshItemList(selectedFolder());
    sessionStateChanged();
    updateUnseen();
}

void MainForm::serverStateChanged(const QString& server)
{
    if (QTreeWidgetItem* node = findNode(server, FOLDER_ROOT)) {
        const QString text = serverNodeText(server);
        if (node->text(0) != text) {
            node->setText(0, text);
            node->setToolTip(0, m_state.hasFurtherServers() ? text : QString());
        }
    }
    if (server != selectedServer() || server.isEmpty())
        return;
    sessionStateChanged();
    // What the folder shows when its server goes: nothing old, and why.
    if (ServerLink* link = currentLink(); !linkUp(link) && !m_model->columns().empty()) {
        m_model->clearRows();
        setButtons(false, false, false);
    }
}

void MainForm::followServer(FurtherServer* run)
{
    const QString id = run->serverId();
    if (Reconnector* reconnector = run->reconnector())
        connect(reconnector, &Reconnector::reconnected, this, [this, id] { liveRefreshOf(id); });
    if (FolderWatcher* watcher = run->folderWatcher()) {
        connect(watcher, &FolderWatcher::refreshDue, this, [this, id] { liveRefreshOf(id); });
        connect(watcher, &FolderWatcher::receivedListed, this,
                [this, id, run](const QString& listing) {
                    applyLiveListing(FOLDER_INBOX, listing, id);
                    if (selectedFolder() == FOLDER_INBOX && selectedServer() == id &&
                        isActiveWindow() && run->notifier())
                        run->notifier()->markSeen();
                });
    }
    if (Notifier* notifier = run->notifier()) {
        connect(notifier, &Notifier::showFax, this,
                [this, id](const QString& fileName) { showReceivedFax(fileName, id); });
        connect(notifier, &Notifier::unseenChanged, this, &MainForm::updateUnseen);
    }
    if (run->hasSession()) {
        connect(&run->session(), &FaxSession::activityChanged, this, [this, id] {
            if (selectedServer() == id)
                sessionStateChanged();
        });
    }
}

void MainForm::liveRefreshOf(const QString& server)
{
    if (server == selectedServer())
        liveRefresh();
}

void MainForm::Faxfolders_DblClick(QTreeWidgetItem* node)
{
    if (!node || node->data(0, FolderKeyRole).toString() != FOLDER_ROOT)
        return;
    const QString server = node->data(0, ServerIdRole).toString();
    const FurtherServer* run =
        m_state.furtherServers ? m_state.furtherServers->find(server) : nullptr;
    if (!run || run->isConnected())
        return;
    loginServer(server);
}

void MainForm::Faxfolders_ContextMenu(const QPoint& pos)
{
    QTreeWidgetItem* node = Faxfolders->itemAt(pos);
    if (!node)
        return;
    const QString server = node->data(0, ServerIdRole).toString();
    const FurtherServer* run =
        m_state.furtherServers ? m_state.furtherServers->find(server) : nullptr;
    if (!run)
        return;
    QMenu menu(this);
    QAction* login = menu.addAction(tr("&Log in..."));
    login->setObjectName(QStringLiteral("MnuServerLogin"));
    // A session that is there stays; other values make a new one anyway.
    login->setEnabled(!run->isConnected());
    if (menu.exec(Faxfolders->viewport()->mapToGlobal(pos)) == login)
        loginServer(server);
}

bool MainForm::loginServer(const QString& server)
{
    FurtherServer* run = m_state.furtherServers ? m_state.furtherServers->find(server) : nullptr;
    if (!run)
        return false;
    ServerDef def = run->definition();
    if (!m_forms.askServerLogin(def))
        return false;
    // Stored before the attempt, as for the first server; the run follows
    // the stored list.
    for (ServerDef& stored : m_state.servers.servers) {
        if (stored.id == server) {
            def.passwordUnavailable = false;
            stored = def;
        }
    }
    const StoreResult saved = m_state.servers.save();
    if (!saved) {
        m_state.ui().message(saved.error);
        m_state.furtherServers->reconcile();
    }
    // The same values again (after a refusal) are tried again; a session
    // made anew for other values logs in by itself with autologon on.
    FurtherServer* now = m_state.furtherServers ? m_state.furtherServers->find(server) : nullptr;
    if (now && !now->isConnected())
        now->logIn();
    return true;
}

} // namespace tolvex
