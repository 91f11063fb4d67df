// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the session services and the windows need of one fax server's run:
// its login values, its session and the services that keep it. The first
// server is the run state's own connection (AppState::firstServer); each
// further one is a FurtherServer.

#include <QString>

namespace tolvex {

class FaxSession;
class FolderWatcher;
class Notifier;
class Reconnector;

struct ServerLogin
{
    QString server, user, password;
};

class ServerLink
{
public:
    virtual ~ServerLink() = default;

    // Empty for the first server, otherwise its stable id.
    virtual QString serverId() const = 0;
    virtual ServerLogin login() const = 0;
    // Seconds between two readings of the received faxes.
    virtual int pollSeconds() const = 0;
    virtual bool hasConnection() const = 0;
    // Made at first use; only while hasConnection().
    virtual FaxSession& session() = 0;
    virtual bool hasSession() const = 0;
    virtual Reconnector* reconnector() const = 0;
    virtual FolderWatcher* folderWatcher() const = 0;
    virtual Notifier* notifier() const = 0;
    // The outcome of a login the reconnector made.
    virtual void loginAnswered(int result) { static_cast<void>(result); }
};

} // namespace tolvex
