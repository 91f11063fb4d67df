// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The servers beyond the first, each run on its own: its own connection
// (made through the component loader, as the first one's), its own session
// thread, reconnector, live folders with its own poll interval, and a
// notifier whose notices name the server. A server that is down or slow
// holds up only itself. Logins are requests to its session, so nothing
// here waits on the network.
//
// FurtherServers follows the stored list (ServerStore) during the run: servers
// added, removed, edited or reordered are matched by their id.

#include "app/serverlink.h"
#include "settings/servers.h"

#include <QObject>
#include <QString>
#include <memory>
#include <vector>

namespace tolvex {

class AppState;
class FaxConnection;

class FurtherServer : public QObject, public ServerLink
{
    Q_OBJECT

public:
    // liveFolders: the folder watcher and the notifier (normal mode).
    FurtherServer(AppState& app, ServerDef def, bool liveFolders, QObject* parent = nullptr);
    ~FurtherServer() override;

    const ServerDef& definition() const { return m_def; }
    // The name the windows show (see AppState::serverName).
    QString name() const;

    // Makes the connection, the session and its services (prepare), then
    // logs in when autologon is "1", otherwise waits for logIn (begin).
    void start();
    void prepare();
    void begin();
    // Logs in now with the values defined (after the user gave them).
    void logIn();
    // Takes over edited values that need no new session; a server waiting
    // logged out logs in when autologon now applies to it.
    void update(const ServerDef& def);
    // Ends the session on its thread, Close its last command; a call that
    // does not end within waitMs is left behind. The session object stays
    // (stopped: what is asked of it fails at once) until this is deleted.
    void end(int waitMs = 5000);

    // The component could not be made: why (empty otherwise).
    QString componentError() const { return m_componentError; }
    // "connected", "reconnecting in 4 s", "login refused", ...
    QString stateText() const;
    bool isConnected() const;

    // ServerLink
    QString serverId() const override { return m_def.id; }
    ServerLogin login() const override { return {m_def.faxserver, m_def.user, m_def.password}; }
    int pollSeconds() const override { return m_def.pollInterval; }
    bool hasConnection() const override
    {
        return !m_ended && m_conn != nullptr && m_session != nullptr;
    }
    FaxSession& session() override { return *m_session; }
    bool hasSession() const override { return hasConnection(); }
    Reconnector* reconnector() const override { return m_reconnector.get(); }
    FolderWatcher* folderWatcher() const override { return m_watcher.get(); }
    Notifier* notifier() const override { return m_notifier.get(); }

    // The state texts, one place for the tree, About and the tests.
    static QString connectedText();
    static QString connectingText();
    static QString reconnectingText(int seconds);
    static QString loginRefusedText();
    static QString loggedOutText();
    static QString noComponentText();
    // The state of a session kept by reconnector (none: kept by nothing).
    static QString stateTextOf(const Reconnector* reconnector, bool hasConnection);

Q_SIGNALS:
    // The connection state changed (also each second of a countdown).
    void stateChanged();

private:
    AppState& m_app;
    ServerDef m_def;
    const bool m_liveFolders;
    std::unique_ptr<FaxConnection> m_conn;
    std::unique_ptr<FaxSession> m_session;
    std::unique_ptr<Reconnector> m_reconnector;
    std::unique_ptr<FolderWatcher> m_watcher;
    std::unique_ptr<Notifier> m_notifier;
    QString m_componentError;
    bool m_ended = false;
    bool m_begun = false;
};

class FurtherServers : public QObject
{
    Q_OBJECT

public:
    FurtherServers(AppState& app, bool liveFolders, QObject* parent = nullptr);
    ~FurtherServers() override;

    // In the user's order.
    const std::vector<FurtherServer*>& runs() const { return m_runs; }
    FurtherServer* find(const QString& id) const;

    // Follows state.servers.servers: new ones are started, removed ones
    // ended, edited ones logged in anew when their login values changed.
    void reconcile();
    // Ends every session (the end of the run).
    void endAll(int waitMs = 5000);

Q_SIGNALS:
    // Servers came, went, were renamed or reordered.
    void listChanged();
    // One server's connection state changed.
    void serverStateChanged(const QString& id);
    // A further server's run was made (to connect its signals).
    void serverAdded(FurtherServer* run);

private:
    AppState& m_app;
    const bool m_liveFolders;
    std::vector<FurtherServer*> m_runs;
    std::vector<FurtherServer*> m_retired;
};

} // namespace tolvex
