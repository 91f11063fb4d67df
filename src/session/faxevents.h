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

    // Logs in on a connection of its own and registers for job and receive
    // events. False, with the reason in why, when the server cannot be
    // reached, refuses the login or refuses the registration (a server
    // behind NAT or a firewall cannot open the connection events come on).
    virtual bool start(const QString& server, const QString& user, const QString& password,
                       QString* why) = 0;
    // Ends the event session; no callback comes afterwards.
    virtual void stop() = 0;
    virtual bool isWatching() const = 0;

    // One line per event, as the server sends it (e.g. "... JOB 7 (...):
    // Ready to send").
    std::function<void(const QString& line)> onEvent;
    // The event session ended by itself (server gone, connection broken).
    std::function<void(const QString& why)> onFailure;
};

} // namespace tolvex
