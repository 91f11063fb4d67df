// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One server's session: the connection's blocking calls run one after the
// other on a thread of the session's own, so that the windows' thread never
// waits on the network. Windows queue requests; each gets an id, and its
// result or failure comes back on the windows' thread, to a context object
// that may be gone by then (nothing is delivered to it). Server events run
// on the same thread, on a second session the component makes.
//
// Inline mode runs each request at once on the caller's thread and answers
// before submit returns: for a component that must stay on one thread.

#include "session/faxconnection.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QEventLoop;
class QThread;

namespace tolvex {

class FaxSession;

// A request that did not succeed.
struct SessionFailure
{
    FaxError error;
    bool lost = false;      // the session is gone with it (or was already)
    bool cancelled = false; // ended by cancel, not by the server
};

// What a request's work sees on the session's thread.
class SessionTask
{
public:
    FaxConnection& conn;

    int id() const { return m_id; }
    bool cancelled() const { return m_cancelled.load(); }
    // Raises FaxCancelled when the request was cancelled: between two calls
    // nothing is cut off.
    void checkCancelled() const;
    // Runs fn on the windows' thread, in order with the request's answer.
    void post(std::function<void()> fn) const;

private:
    friend class FaxSession;

    // A request that did not succeed.
    struct SessionFailure
    {
        FaxError error;
        bool lost = false;      // the session is gone with it (or was already)
        bool cancelled = false; // ended by cancel, not by the server
    };
    SessionTask(FaxConnection& c, FaxSession& s, int id) : conn(c), m_session(s), m_id(id) {}
    FaxSession& m_session;
    int m_id;
    std::atomic<bool> m_cancelled{false};
};

class FaxSession : public QObject
{
    Q_OBJECT

public:
    enum class Mode
    {
        Thread,
        Inline,
    };
    using Work = std::function<void(SessionTask&)>;
    using Done = std::function<void()>;
    using Failed = std::function<void(const SessionFailure& failure)>;

    explicit FaxSession(FaxConnection& connection, Mode mode = Mode::Thread,
                        QObject* parent = nullptr);
    ~FaxSession() override;

    FaxConnection& connection() { return m_conn; }
    Mode mode() const { return m_mode; }

    // Queues work; done or failed is called on the windows' thread after it
    // ran, unless context is gone. Returns the request's id. Work that needs
    // a logged-in session fails at once while the session is known gone.
    int submit(QObject* context, Work work, Done done, Failed failed, bool needsSession = true);
    // The same for a call with a result.
    template <class R>
    int call(QObject* context, std::function<R(FaxConnection&)> work,
             std::function<void(const R&)> done, Failed failed, bool needsSession = true)
    {
        auto result = std::make_shared<std::optional<R>>();
        return submit(
            context, [work = std::move(work), result](SessionTask& t) { *result = work(t.conn); },
            [done = std::move(done), result] {
                if (done)
                    done(**result);
            },
            std::move(failed), needsSession);
    }

    // A request still queued is dropped (its failure says so); the one
    // running ends at its next step, or at once when abortCall is true
    // (which closes the session: the server's state after a cut-off
    // command is not known).
    void cancel(int id, bool abortCall = false);
    // No request queued, running or with an answer on its way.
    bool isIdle() const;
    int pendingCount() const;
    // The session is known to be gone: requests that need it fail at once
    // with "Not connected to the fax server." until a login works again.
    void setDown(bool down) { m_down.store(down); }
    // Whether a lost session makes the following requests fail at once
    // (someone takes it up again); off by default.
    void setTrackLoss(bool track) { m_trackLoss.store(track); }
    bool isDown() const { return m_down.load(); }

    // Server events on the session's thread. The outcome of startEvents comes
    // as eventsStarted; a session that ends by itself as eventsFailed.
    void startEvents(const QString& server, const QString& user, const QString& password);
    void stopEvents();
    bool hasEvents() const { return m_eventsWatching; }
    // Whether the outcome of the last startEvents (eventsStarted) came before
    // any request queued after it ran: those then see everything the events
    // do not tell.
    bool eventsCameAhead() const { return m_eventsAhead; }

    // Ends the thread after the request running (cancelled): the last
    // thing on the connection is Close when closeSession is true. With a
    // wait limit (ms), a call that does not end by then is left running:
    // only for the end of the program, which follows at once.
    void stop(bool closeSession, int waitMs = -1);
    bool isStopped() const { return m_stopped; }
    // Stopped with a call still running on its thread (see stop).
    bool isRunningOn() const { return m_leftBehind; }
    // Ends the thread without touching the connection (it is gone).
    void abandon();
    // Passed to the connection on the session's thread.
    void setDownloadLimit(qint64 bytes);

    // One NOOP, so that the server does not end an idle session; done gets
    // the failure, or null when the server answered.
    int keepAlive(QObject* context, std::function<void(const SessionFailure*)> done);

    // What long work on the session is doing ("Sending 2 of 5"), for the
    // status bar; empty when nothing is worth telling. Windows' thread.
    void setActivity(const QString& text);
    QString activity() const { return m_activity; }

    // The text shown for a request that found no session.
    static QString notConnectedText();

Q_SIGNALS:
    void commandStarted(int id);
    void commandFinished(int id, bool failed);
    // Bytes of the storefile or retrfile running for request id (total -1
    // when not known).
    void dataTransferProgress(int id, qint64 done, qint64 total);
    // A request found the session gone (or a cancelled call closed it).
    void sessionLost();
    void idleChanged(bool idle);
    void activityChanged();
    void eventsStarted(bool ok, const QString& why);
    void eventArrived(const QString& line);
    void eventsFailed(const QString& why);

private:
    struct Request;
    class Worker;
    friend class SessionTask;

    void postToGui(std::function<void()> fn);
    void pump();
    void runRequest(const std::shared_ptr<Request>& request);
    void finished(const std::shared_ptr<Request>& request, std::optional<SessionFailure> failure);
    void finishOnThread(bool closeSession);
    void onThread(std::function<void()> fn);
    bool m_connectionGone = false;
    bool m_leftBehind = false;
    void progress(qint64 done, qint64 total);
    void setIdle(bool idle);
    // On the session's thread.
    void eventsStartedOnThread(bool ok, const QString& why);
    // Releases the event watcher (only which, when given), later when a
    // call is on the stack.
    void dropEvents(FaxEventWatcher* which = nullptr);
    void releaseEvents();

    FaxConnection& m_conn;
    const Mode m_mode;
    QThread* m_thread = nullptr;
    Worker* m_worker = nullptr; // lives on m_thread
    mutable std::mutex m_mutex;
    std::deque<std::shared_ptr<Request>> m_queue;
    std::shared_ptr<Request> m_running;
    int m_nextId = 1;
    std::atomic<int> m_answersDue{0};
    std::atomic<bool> m_down{false};
    std::atomic<bool> m_trackLoss{false};
    bool m_inRequest = false; // session thread: a call is on the stack
    bool m_idle = true;       // windows' thread
    bool m_stopped = false;
    QString m_activity;
    qint64 m_lastProgressMs = -1;
    // Session thread.
    std::unique_ptr<FaxEventWatcher> m_events;
    bool m_eventsReported = false;
    QEventLoop* m_settleLoop = nullptr; // the start waiting for its outcome
    // Windows' thread mirror.
    bool m_eventsWatching = false;
    bool m_eventsAhead = false;
};

} // namespace tolvex
