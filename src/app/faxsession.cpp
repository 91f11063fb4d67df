// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/faxsession.h"

#include "session/faxevents.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace tolvex {

namespace {

// Runs calls on one fax connection as a queue of requests, one at a time, either on a thread of
// its own or inline on the caller's. submit queues the work, pump takes requests off in order,
// runRequest turns a thrown FaxError into a failure, and finished hands the outcome to postToGui,
// which brings it back to the session object's thread. m_mutex guards the queue and the running
// request; m_answersDue counts answers still on their way, so idle means nothing queued, running
// or undelivered. The event watcher lives on the same thread and is started as a request. After
// stop, submit only answers with a failure.
constexpr qint64 PROGRESS_EVERY_MS = 100;
// How long the start of the event session holds back the requests queued
// after it: events that are up before a listing runs leave nothing to read
// again, and a server that cannot connect back holds up nothing for long.
constexpr int EVENTS_AHEAD_MS = 300;

} // namespace

// Held by shared pointer: the queue, m_running and the posted answer each keep it, so it lives
// until its answer has been delivered.
struct FaxSession::Request
{
    int id = 0;
    QPointer<QObject> context;
    // Tells a request made without a context from one whose context was destroyed: the QPointer is
    // null in both, but only the second loses its answer.
    bool hasContext = false;
    Work work;
    Done done;
    Failed failed;
    // When true, the request fails without running its work while m_down is set.
    bool needsSession = true;
    std::unique_ptr<SessionTask> task;
};

// The session thread's own object: queued calls to it run there.
class FaxSession::Worker : public QObject
{
public:
    QElapsedTimer sinceProgress;
};

// Cancelling is cooperative: work stops only where it calls this or where its call is aborted. The
// exception is a FaxError, so runRequest catches it and marks the failure as cancelled.
void SessionTask::checkCancelled() const
{
    if (cancelled())
        throw FaxCancelled(FaxSession::tr("Cancelled."));
}

// Not tied to the request's context: fn must check for itself that what it uses still exists, as
// FaxSender does with a QPointer.
void SessionTask::post(std::function<void()> fn) const
{
    m_session.postToGui(std::move(fn));
}

FaxSession::FaxSession(FaxConnection& connection, Mode mode, QObject* parent)
    : QObject(parent), m_conn(connection), m_mode(mode)
{
    m_worker = new Worker;
    if (m_mode == Mode::Thread) {
        m_thread = new QThread;
        m_thread->setObjectName(QStringLiteral("tolvex-session"));
        m_worker->moveToThread(m_thread);
        m_thread->start();
    }
    // Queued before any pump can be, so the handler is in place ahead of the first request, and it
    // is set on the thread that makes the calls.
    QMetaObject::invokeMethod(
        m_worker,
        [this] {
            m_worker->sinceProgress.start();
            m_conn.setProgressHandler([this](qint64 done, qint64 total) { progress(done, total); });
        },
        m_mode == Mode::Thread ? Qt::QueuedConnection : Qt::DirectConnection);
}

FaxSession::~FaxSession()
{
    stop(false);
    // stop gave up waiting earlier and kept thread and worker. The finishOnThread it queued still
    // ends the thread once the call returns, and only then can both be deleted.
    if (m_leftBehind) {
        // Only a program that goes on after its end gets here: the call
        // left behind is waited for now.
        m_thread->wait();
        delete m_thread;
        delete m_worker;
    }
}

QString FaxSession::notConnectedText()
{
    return tr("Not connected to the fax server.");
}

// In inline mode the work and its answer have normally run before this returns; a submit from
// inside running work is only queued, and the outer pump picks it up.
int FaxSession::submit(QObject* context, Work work, Done done, Failed failed, bool needsSession)
{
    auto request = std::make_shared<Request>();
    request->needsSession = needsSession;
    request->context = context;
    request->hasContext = context != nullptr;
    request->work = std::move(work);
    request->done = std::move(done);
    request->failed = std::move(failed);
    {
        // The id is given and the request queued under one lock, so queue order is id order and
        // nothing enters the queue once stop has cleared it.
        std::lock_guard lock(m_mutex);
        request->id = m_nextId++;
        request->task.reset(new SessionTask(m_conn, *this, request->id));
        if (!m_stopped)
            m_queue.push_back(request);
    }
    if (m_stopped) {
        // Called from inside submit, before the caller knows the id. FaxSender allows for this by
        // setting m_request to -1 first and storing the id only if it is still -1.
        if (request->failed)
            request->failed({FaxError(0, notConnectedText()), true, false});
        return request->id;
    }
    setIdle(false);
    if (m_mode == Mode::Inline)
        pump();
    else
        QMetaObject::invokeMethod(
            m_worker, [this] { pump(); }, Qt::QueuedConnection);
    return request->id;
}

// A queued request is taken out and never runs; a running one is only flagged, and still counts as
// done if its work completes without noticing. An id that is neither is ignored.
void FaxSession::cancel(int id, bool abortCall)
{
    std::shared_ptr<Request> dropped;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
            if ((*it)->id == id) {
                dropped = *it;
                m_queue.erase(it);
                break;
            }
        }
        // The lock is held across abortCall: pump needs it to clear m_running, so the next request
        // cannot start and be hit by this abort.
        if (!dropped && m_running && m_running->id == id) {
            m_running->task->m_cancelled.store(true);
            if (abortCall)
                m_conn.abortCall();
        }
    }
    if (dropped) {
        // Never started: answered as cancelled, in order with the others.
        ++m_answersDue;
        // Posted, so that failed never runs inside cancel. Such a request gets no commandStarted
        // or commandFinished.
        QMetaObject::invokeMethod(
            this,
            [this, dropped] {
                if (dropped->failed && (!dropped->hasContext || dropped->context))
                    dropped->failed({FaxCancelled(tr("Cancelled.")), false, true});
                --m_answersDue;
                setIdle(isIdle());
            },
            Qt::QueuedConnection);
    }
}

bool FaxSession::isIdle() const
{
    std::lock_guard lock(m_mutex);
    return m_queue.empty() && !m_running && m_answersDue.load() == 0;
}

// Leaves out answers on their way, so this can be 0 while isIdle is still false.
int FaxSession::pendingCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_queue.size()) + (m_running ? 1 : 0);
}

void FaxSession::setIdle(bool idle)
{
    if (idle == m_idle)
        return;
    m_idle = idle;
    Q_EMIT idleChanged(idle);
}

void FaxSession::postToGui(std::function<void()> fn)
{
    if (m_mode == Mode::Inline) {
        fn();
        return;
    }
    // Counted before posting and taken off only after fn has run, so the session does not look
    // idle while an answer is pending or being handled.
    ++m_answersDue;
    QMetaObject::invokeMethod(
        this,
        [this, fn = std::move(fn)] {
            fn();
            --m_answersDue;
            setIdle(isIdle());
        },
        Qt::QueuedConnection);
}

// Each submit in thread mode queues one pump. The first may empty the whole queue; the later ones
// then find nothing to run.
void FaxSession::pump()
{
    // A call that lets events run (a transfer keeping its thread alive)
    // must not have a second one start beside it.
    if (m_inRequest)
        return;
    for (;;) {
        std::shared_ptr<Request> next;
        {
            std::lock_guard lock(m_mutex);
            if (m_queue.empty())
                break;
            // Taken off and marked as running under one lock; otherwise cancel could find the
            // request in neither place and isIdle could report idle too early.
            next = m_queue.front();
            m_queue.pop_front();
            m_running = next;
        }
        runRequest(next);
        {
            std::lock_guard lock(m_mutex);
            m_running.reset();
        }
    }
    // The last answer may be delivered before m_running is cleared, which leaves idle false. The
    // empty post makes postToGui check again afterwards.
    if (m_mode == Mode::Inline)
        setIdle(isIdle());
    else
        postToGui([] {});
}

void FaxSession::runRequest(const std::shared_ptr<Request>& request)
{
    const int id = request->id;
    postToGui([this, id] { Q_EMIT commandStarted(id); });
    std::optional<SessionFailure> failure;
    m_inRequest = true;
    try {
        // Catches a cancel that came after the request left the queue but before its work began.
        request->task->checkCancelled();
        if (request->needsSession && m_down.load())
            throw FaxError(0, notConnectedText());
        request->work(*request->task);
    } catch (const FaxError& e) {
        // 421: the server ended the session. Code 0 is either the transport
        // or the client refusing a command; the connection tells which.
        const bool lost = e.code() == 421 || (e.code() == 0 && !m_conn.isConnected()) ||
                          (request->needsSession && m_down.load());
        failure = SessionFailure{e, lost, dynamic_cast<const FaxCancelled*>(&e) != nullptr};
    }
    m_inRequest = false;
    // With loss tracking on, requests behind this one that need the session now fail at once
    // instead of each trying the dead connection.
    if (failure && failure->lost && m_trackLoss.load())
        m_down.store(true);
    finished(request, std::move(failure));
}

void FaxSession::finished(const std::shared_ptr<Request>& request,
                          std::optional<SessionFailure> failure)
{
    // The order is fixed: sessionLost, the request's own answer, then commandFinished. The two
    // signals go out even when the context is gone.
    postToGui([this, request, failure = std::move(failure)] {
        const bool deliver = !request->hasContext || request->context;
        if (failure && failure->lost)
            Q_EMIT sessionLost();
        if (deliver) {
            if (failure) {
                if (request->failed)
                    request->failed(*failure);
            } else if (request->done) {
                request->done();
            }
        }
        Q_EMIT commandFinished(request->id, failure.has_value());
    });
}

// Called from inside a running call. With total 1000, done 1000 is always reported; done 400 only
// if 100 ms have passed since the last report. A negative total means no report counts as the
// last.
void FaxSession::progress(qint64 done, qint64 total)
{
    int id = 0;
    {
        std::lock_guard lock(m_mutex);
        if (!m_running)
            return;
        id = m_running->id;
    }
    const bool last = total >= 0 && done >= total;
    if (!last && m_worker->sinceProgress.elapsed() < PROGRESS_EVERY_MS)
        return;
    m_worker->sinceProgress.restart();
    postToGui([this, id, done, total] { Q_EMIT dataTransferProgress(id, done, total); });
}

// done gets null on success; the failure pointer is valid only during the call.
int FaxSession::keepAlive(QObject* context, std::function<void(const SessionFailure*)> done)
{
    return submit(
        context, [](SessionTask& t) { t.conn.docmd(QStringLiteral("NOOP")); },
        [done] {
            if (done)
                done(nullptr);
        },
        [done](const SessionFailure& failure) {
            if (done)
                done(&failure);
        });
}

void FaxSession::startEvents(const QString& server, const QString& user, const QString& password)
{
    submit(
        this,
        [this, server, user, password](SessionTask& task) {
            // Not inside the old watcher's signals: this is a request of its own.
            releaseEvents();
            m_events = task.conn.createEventWatcher();
            if (!m_events) {
                eventsStartedOnThread(false, tr("The fax server component has no events."));
                return;
            }
            FaxEventWatcher* events = m_events.get();
            // Cleared for each new watcher, because only the first outcome reported after this
            // counts.
            m_eventsReported = false;
            // The watcher's callbacks come from inside its own signals: only
            // messages leave them; the watcher is released later.
            events->onStarted = [this](bool ok, const QString& why) {
                eventsStartedOnThread(ok, why);
            };
            events->onEvent = [this](const QString& line) {
                postToGui([this, line] { Q_EMIT eventArrived(line); });
            };
            events->onFailure = [this, events](const QString& why) {
                postToGui([this, why] {
                    m_eventsWatching = false;
                    Q_EMIT eventsFailed(why);
                });
                // Queued because the watcher cannot be destroyed while its own signal is still on
                // the stack.
                QMetaObject::invokeMethod(
                    m_worker, [this, events] { dropEvents(events); }, Qt::QueuedConnection);
            };
            QString why;
            if (!events->start(server, user, password, &why)) {
                eventsStartedOnThread(false, why);
                return;
            }
            // A watcher that is already watching when start returns has
            // started, whether or not it says so.
            if (!m_eventsReported && m_events && m_events->isWatching())
                eventsStartedOnThread(true, QString());
            if (m_mode == Mode::Thread && !m_eventsReported) {
                // The watcher runs on this thread's events; what is queued
                // behind waits for its outcome, within a bound.
                QEventLoop wait;
                QTimer bound;
                bound.setSingleShot(true);
                QObject::connect(&bound, &QTimer::timeout, &wait, &QEventLoop::quit);
                m_settleLoop = &wait;
                bound.start(EVENTS_AHEAD_MS);
                // A pump delivered in this loop returns at once, since m_inRequest is set; the
                // requests wait for the outer pump. The loop ends on the outcome or after 300 ms,
                // and a later outcome is still reported, with ahead false.
                wait.exec();
                m_settleLoop = nullptr;
            }
        },
        {},
        [this](const SessionFailure& failure) {
            m_eventsWatching = false;
            m_eventsAhead = false;
            Q_EMIT eventsStarted(false, failure.error.text());
        });
}

void FaxSession::eventsStartedOnThread(bool ok, const QString& why)
{
    if (m_eventsReported)
        return;
    m_eventsReported = true;
    // Within the start's own request: nothing queued after it has run yet.
    const bool ahead = m_inRequest;
    if (m_settleLoop)
        m_settleLoop->quit();
    postToGui([this, ok, why, ahead] {
        m_eventsWatching = ok;
        m_eventsAhead = ahead;
        Q_EMIT eventsStarted(ok, why);
    });
    if (!ok) {
        FaxEventWatcher* events = m_events.get();
        QMetaObject::invokeMethod(
            m_worker, [this, events] { dropEvents(events); }, Qt::QueuedConnection);
    }
}

void FaxSession::stopEvents()
{
    m_eventsWatching = false;
    if (m_stopped)
        return; // went with the thread
    if (m_mode == Mode::Inline)
        dropEvents();
    else
        QMetaObject::invokeMethod(
            m_worker, [this] { dropEvents(); }, Qt::QueuedConnection);
}

// Null means whichever watcher is held. A given pointer is only compared, never followed, since a
// queued drop may arrive after that watcher was released.
void FaxSession::dropEvents(FaxEventWatcher* which)
{
    // One that has been replaced meanwhile is gone already.
    if (!m_events || (which && m_events.get() != which))
        return;
    if (m_inRequest) {
        // Not from under a call that is running (it may be the start).
        FaxEventWatcher* events = m_events.get();
        QMetaObject::invokeMethod(
            m_worker, [this, events] { dropEvents(events); }, Qt::QueuedConnection);
        return;
    }
    releaseEvents();
}

void FaxSession::releaseEvents()
{
    if (!m_events)
        return;
    // Callbacks go first, so that nothing stop sets off is reported. startEvents calls this
    // directly because dropEvents would put itself off during a request.
    m_events->onStarted = nullptr;
    m_events->onEvent = nullptr;
    m_events->onFailure = nullptr;
    m_events->stop();
    m_events.reset();
}

void FaxSession::finishOnThread(bool closeSession)
{
    if (m_inRequest) {
        // Events run inside the call being cut off: after it.
        QMetaObject::invokeMethod(
            m_worker, [this, closeSession] { finishOnThread(closeSession); }, Qt::QueuedConnection);
        return;
    }
    dropEvents();
    // After abandon the connection may no longer exist, so neither Close nor the handler reset may
    // touch it.
    if (m_connectionGone) {
        if (m_mode == Mode::Thread)
            QThread::currentThread()->quit();
        return;
    }
    if (closeSession) {
        try {
            m_conn.Close();
        } catch (...) {
            // Nothing to report at the end of the session.
        }
    }
    // The handler captures this session, while the connection can outlive it.
    m_conn.setProgressHandler({});
    if (m_mode == Mode::Thread)
        QThread::currentThread()->quit();
}

void FaxSession::setActivity(const QString& text)
{
    if (text == m_activity)
        return;
    m_activity = text;
    Q_EMIT activityChanged();
}

// Not a request: it has no id or answer and does not count towards idle.
void FaxSession::onThread(std::function<void()> fn)
{
    if (m_mode == Mode::Inline)
        fn();
    else
        QMetaObject::invokeMethod(m_worker, std::move(fn), Qt::QueuedConnection);
}

void FaxSession::setDownloadLimit(qint64 bytes)
{
    if (!m_stopped)
        onThread([this, bytes] { m_conn.setDownloadLimit(bytes); });
}

void FaxSession::abandon()
{
    // Must be set before stop, which reads it to skip abortCall, as finishOnThread does to leave
    // the connection alone.
    m_connectionGone = true;
    stop(false);
}

// Works once; later calls return at once. A negative waitMs waits without limit, while 5000 gives
// up after five seconds.
void FaxSession::stop(bool closeSession, int waitMs)
{
    if (m_stopped)
        return;
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        // Requests still queued are dropped without an answer: neither done nor failed is called
        // for them.
        m_queue.clear();
        if (m_running) {
            m_running->task->m_cancelled.store(true);
            if (!m_connectionGone)
                m_conn.abortCall();
        }
    }
    if (m_mode == Mode::Inline) {
        finishOnThread(closeSession);
    } else {
        QMetaObject::invokeMethod(
            m_worker, [this, closeSession] { finishOnThread(closeSession); }, Qt::QueuedConnection);
        if (!m_thread->wait(waitMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever)
                                       : QDeadlineTimer(waitMs))) {
            qWarning("tolvex: the call to the fax server did not end; leaving it behind");
            // Thread and worker stay allocated because the call still runs on them. AppState then
            // gives up ownership of session and connection, so that neither is destroyed under it.
            m_leftBehind = true;
            m_eventsWatching = false;
            return;
        }
        delete m_thread;
        m_thread = nullptr;
    }
    delete m_worker;
    m_worker = nullptr;
    m_eventsWatching = false;
}

} // namespace tolvex
