// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Server events, beside the operations of FaxConnection: a second session
// that the server tells about changes to jobs and received faxes as they
// happen, so that the windows need not ask again and again.
//
// Runs on the thread that made it, from that thread's event loop; the
// callbacks come from there too.

#include <QString>
#include <functional>

namespace tolvex {

class FaxEventWatcher
{
public:
    virtual ~FaxEventWatcher() = default;

    // Begins to log in on a connection of its own and to register for job
    // and receive events. False at once, with the reason in why, when it
    // cannot even begin; otherwise the outcome comes through onStarted, from
    // this thread's event loop or before start returns: false with the
    // reason when the server cannot be reached, refuses the login or the
    // registration, or cannot open the connection events come on (a server
    // behind NAT or a firewall). Never waits long on the calling thread.
    virtual bool start(const QString& server, const QString& user, const QString& password,
                       QString* why) = 0;
    // Ends the event session; no callback comes afterwards.
    virtual void stop() = 0;
    virtual bool isWatching() const = 0;

    // The outcome of start (see there); once per start.
    std::function<void(bool ok, const QString& why)> onStarted;
    // One line per event, as the server sends it (e.g. "... JOB 7 (...):
    // Ready to send").
    std::function<void(const QString& line)> onEvent;
    // The event session ended by itself (server gone, connection broken).
    std::function<void(const QString& why)> onFailure;
};

} // namespace tolvex
