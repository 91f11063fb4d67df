// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Keeps the folders live. Server events come on a second session of the
// component (where it has one); the first event of a burst refreshes at
// once, the rest of it is folded into one more refresh. The received faxes are also read on a poll
// interval, since the server reports receptions only from its own modems. Where there are no events
// (refused, broken, a server that cannot connect back, or no such thing) every folder is polled
// from the first failure on, and the event session is tried again only every ten minutes.
//
// Runs on the windows' thread; the event session and the readings run on
// the session's thread, so nothing here waits on the server.

#include <QObject>
#include <QString>
#include <QTimer>

namespace tolvex {

class AppState;
class ServerLink;

class FolderWatcher : public QObject
{
    Q_OBJECT

public:
    static constexpr int FOLD_MS = 150;
    static constexpr int EVENT_RETRY_MS = 10 * 60 * 1000;

    // For the run state's own server.
    explicit FolderWatcher(AppState& state, QObject* parent = nullptr);
    explicit FolderWatcher(ServerLink& server, QObject* parent = nullptr);
    ~FolderWatcher() override;

    // Starts the event session and the polling; again after a reconnect.
    void start();
    // The same at login, before the first listings are asked for: they run
    // once the events are up (or known missing), so that nothing is read
    // twice; the received faxes are read after them.
    void startAhead();
    void stop();
    bool hasEvents() const;
    // Whether every folder is polled now (no events).
    bool isPollingAll() const { return m_pollingAll; }

    void setPollInterval(int ms);
    int pollInterval() const { return m_poll.interval(); }
    // The pause before the event session is tried again after a failure.
    void setEventRetry(int ms) { m_retryEvents.setInterval(ms); }
    int eventRetry() const { return m_retryEvents.interval(); }
    // Milliseconds until events are tried again, -1 when no try is planned.
    int eventRetryRemaining() const
    {
        return m_retryEvents.isActive() ? m_retryEvents.remainingTime() : -1;
    }

Q_SIGNALS:
    // The folder shown may have changed: read it again (without asking).
    void refreshDue();
    // The received faxes as just listed ("recvq"), for whoever counts them.
    void receivedListed(const QString& listing);
    // Every folder is polled now (false: events are back).
    void pollingAll(bool all);

private:
    void startEvents();
    void eventsStarted(bool ok, const QString& why);
    void eventArrived(const QString& line);
    void refreshNow();
    void eventsFailed(const QString& why);
    void setPollingAll(bool all);
    void poll();
    bool sessionUp() const;
    bool listedAfterEvents();

    ServerLink& m_app;
    QTimer m_fold;
    QTimer m_poll;
    QTimer m_retryEvents;
    bool m_pollReceived = false; // a receive event asks for the faxes at once
    bool m_foldedEvents = false; // events came during the fold wait
    bool m_polling = false;      // a reading is on its way
    bool m_starting = false;     // an event session is being started
    bool m_eventsDue = false;    // start() is about to start the events
    bool m_running = false;
    bool m_pollingAll = false;
    bool m_following = false;
    bool m_listingsFollow = false; // started ahead of the first listings
    bool m_firstPoll = false;      // the poll after them, which refreshes nothing
};

} // namespace tolvex
