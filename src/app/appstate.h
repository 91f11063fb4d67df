// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The state of one run, created by start-up and handed to every window by
// reference. Tests build their own with fakes.

#include "app/faxsession.h"
#include "app/serverlink.h"
#include "common/fileutils.h"
#include "common/userinterface.h"
#include "phonebook/AddressBook.h"
#include "session/faxconnection.h"
#include "settings/servers.h"
#include "settings/settings.h"

#include <memory>
#include <vector>

namespace tolvex {

class ComponentLoader;
class FolderWatcher;
class Notifier;
class ProcessLauncher;
class Reconnector;
class FurtherServers;

struct Services
{
    Registry& registry;
    DataProtection& protection;
    UserInterface& ui;
    ProcessLauncher& launcher;
    ComponentLoader& components;
};

class AppState
{
public:
    explicit AppState(Services services);
    ~AppState();
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    Services services;
    SettingsStore settings;
    // The servers after the first (loaded by start-up).
    ServerStore servers;
    AddressBook addressBook;
    TempFiles tempFiles;
    std::unique_ptr<FaxConnection> faxconn;
    // How the session runs faxconn's calls: on a thread of its own, or (for
    // a connection that must stay on one thread) on the caller's.
    FaxSession::Mode sessionMode = FaxSession::Mode::Thread;
    // The session on faxconn, made at first use (and again for another
    // connection). faxconn is touched only through it from then on.
    FaxSession& session();
    bool hasSession() const { return m_session && faxconn && m_sessionConnection == faxconn.get(); }
    // Ends the session's thread, the session closed first when closeSession;
    // faxconn stays (released by the caller). For the end of the run: a call
    // that does not end within a few seconds is left behind. The further
    // servers' sessions end with it.
    void endSession(bool closeSession);
    int connectResult = 0;
    QString commandLine; // the argument text that chose the run mode
    // Logs in again when the session is lost; made by start-up once logged
    // in (none in tests that do not ask for one).
    std::unique_ptr<Reconnector> reconnector;
    // Live folders and the announcement of new faxes (normal mode only).
    std::unique_ptr<FolderWatcher> folderWatcher;
    std::unique_ptr<Notifier> notifier;
    // The sessions of the further servers (made by start-up once the first
    // is logged in; none in tests that do not ask for them).
    std::unique_ptr<FurtherServers> furtherServers;

    // faxconn, its session and the services above, as one server's run.
    ServerLink& firstServer();
    // The first server for an empty id, a further one by its id; null when
    // there is none such (any more).
    ServerLink* serverLink(const QString& id);
    // Whether servers beyond the first are defined.
    bool hasFurtherServers() const;
    // The name a server goes by in the windows: its address, or user@address
    // when another server shares the address.
    QString serverName(const QString& id) const;

    UserInterface& ui() { return services.ui; }

private:
    class FirstServer;
    std::unique_ptr<FirstServer> m_firstServer;
    std::unique_ptr<FaxSession> m_session;
    // Sessions ended during the run, stopped; freed with the run state.
    std::vector<std::unique_ptr<FaxSession>> m_retired;
    FaxConnection* m_sessionConnection = nullptr;
};

} // namespace tolvex
