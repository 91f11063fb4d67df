#pragma once
// The state of one run, created by start-up and handed to every window by
// reference. Tests build their own with fakes.

#include "addressbook/AddressBook.h"
#include "common/fileutils.h"
#include "common/userinterface.h"
#include "session/faxconnection.h"
#include "settings/settings.h"

#include <memory>

namespace tolvex {

class ComponentLoader;
class FolderWatcher;
class Notifier;
class ProcessLauncher;
class Reconnector;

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
    AddressBook addressBook;
    TempFiles tempFiles;
    std::unique_ptr<FaxConnection> faxconn;
    int connectResult = 0;
    QString commandLine; // the argument text that chose the run mode
    // Logs in again when the session is lost; made by start-up once logged
    // in (none in tests that do not ask for one).
    std::unique_ptr<Reconnector> reconnector;
    // Live folders and the announcement of new faxes (normal mode only).
    std::unique_ptr<FolderWatcher> folderWatcher;
    std::unique_ptr<Notifier> notifier;

    // Set while a server call runs, so that a timer firing inside a nested
    // event loop never starts a second call on the connection.
    int serverCallDepth = 0;
    bool serverBusy() const { return serverCallDepth > 0; }

    UserInterface& ui() { return services.ui; }
};

// Marks a server call in progress for its scope.
class ServerCall
{
public:
    explicit ServerCall(AppState& state) : m_state(state) { ++m_state.serverCallDepth; }
    ~ServerCall() { --m_state.serverCallDepth; }
    ServerCall(const ServerCall&) = delete;
    ServerCall& operator=(const ServerCall&) = delete;

private:
    AppState& m_state;
};

} // namespace tolvex
