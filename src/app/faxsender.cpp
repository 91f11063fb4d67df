// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/faxsender.h"

#include "common/fileutils.h"

#include <QElapsedTimer>
#include <QThread>
#include <memory>
#include <mutex>

namespace tolvex {

namespace {

constexpr int DELETE_ATTEMPTS = 10;
constexpr int DELETE_RETRY_MS = 200;
// Upload progress reaches the window at most this often (and at the end).
constexpr qint64 PROGRESS_EVERY_MS = 100;

// A job that was never submitted is suspended and deletes at once. One the
// scheduler refused is moved to doneq, and for a moment the scheduler still
// holds its file locked, so deleting is tried again. The user is told why
// the send failed, so failures here stay quiet; a failure of the
// connection itself ends the attempt.
void discardJob(FaxConnection& conn, std::optional<int> jobId,
                const std::function<void(int)>& pause)
{
    if (!jobId)
        return;
    try {
        conn.job_select(*jobId);
        for (int attempt = 1;; ++attempt) {
            try {
                conn.job_delete();
                return;
            } catch (const FaxError& e) {
                if (e.code() == 0 || attempt == DELETE_ATTEMPTS)
                    return;
            }
            if (attempt == 1) {
                try {
                    conn.job_kill();
                } catch (const FaxError& e) {
                    if (e.code() == 0)
                        return;
                }
            }
            pause(DELETE_RETRY_MS);
        }
    } catch (const FaxError&) {
    }
}

} // namespace

// The send's connection as cancel sees it from the windows' thread.
struct FaxSender::Line
{
    std::mutex mutex;
    FaxConnection* conn = nullptr;
};

FaxSender::FaxSender(FaxSession& session, Login login, ConnectionMaker makeConnection,
                     QObject* parent)
    : QObject(parent), m_session(session), m_login(std::move(login)),
      m_makeConnection(std::move(makeConnection)), m_line(std::make_shared<Line>()),
      m_pause([](int ms) { QThread::msleep(static_cast<unsigned long>(ms)); })
{
}

FaxSender::~FaxSender() = default;

std::optional<int> FaxSender::jobIdFrom(const QString& jobNewResult)
{
    QStringView rest(jobNewResult);
    const qsizetype marker = rest.indexOf(QLatin1String("jobid:"), 0, Qt::CaseInsensitive);
    if (marker >= 0)
        rest = rest.mid(marker + 6);
    rest = rest.trimmed();
    // The number is taken whole: one cut short would name another job.
    qsizetype digits = 0;
    while (digits < rest.size() && rest[digits] >= u'0' && rest[digits] <= u'9')
        ++digits;
    bool ok = false;
    const int id = rest.left(digits).toInt(&ok);
    if (!ok || id <= 0)
        return std::nullopt;
    return id;
}

void FaxSender::start(const std::vector<SendRecipient>& recipients, const QStringList& documents)
{
    if (m_request != 0)
        return;
    auto outcome = std::make_shared<SendOutcome>();
    outcome->count = int(recipients.size());
    // The session thread's own record; copied into outcome by the answer.
    struct Progress
    {
        int submitted = 0;
        int submittingIndex = -1;
        // The send's connection broke off during that submit.
        bool submitLost = false;
    };
    auto progress = std::make_shared<Progress>();
    const Login login = m_login;
    // Made here, on the windows' thread, as every other connection is; it is
    // used only on the session's thread from then on.
    QString why;
    std::shared_ptr<FaxConnection> own(m_makeConnection ? m_makeConnection(why) : nullptr);
    const std::shared_ptr<Line> line = m_line;
    const std::function<void(int)> pause = m_pause;
    QPointer<FaxSender> self(this);
    m_request = -1;
    const int id = m_session.submit(
        this,
        [recipients, documents, progress, login, own, why, line, pause, self](SessionTask& task) {
            if (!own)
                throw FaxError(0, tr("No session can be made for the send: %1").arg(why));
            FaxConnection& conn = *own;
            auto sinceProgress = std::make_shared<QElapsedTimer>();
            conn.setProgressHandler([&task, self, sinceProgress](qint64 done, qint64 total) {
                const bool last = total >= 0 && done >= total;
                if (!last && sinceProgress->isValid() &&
                    sinceProgress->elapsed() < PROGRESS_EVERY_MS)
                    return;
                sinceProgress->start();
                task.post([self, done, total] {
                    if (!self || self->m_request == 0)
                        return;
                    self->m_transferring = total < 0 || done < total;
                    Q_EMIT self->bytesProgress(done, total);
                });
            });
            {
                std::lock_guard lock(line->mutex);
                line->conn = &conn;
            }
            // Closed (QUIT) whatever happens: the server then also drops a
            // job this session made and never submitted.
            struct Release
            {
                Line& line;
                FaxConnection& conn;
                ~Release()
                {
                    {
                        std::lock_guard lock(line.mutex);
                        line.conn = nullptr;
                    }
                    conn.setProgressHandler({});
                    conn.Close();
                }
            } release{*line, conn};

            const int result = conn.Connect(login.server, login.user, login.password);
            if (result == FaxConnection::LOGIN_REFUSED)
                throw FaxError(0, tr("The fax server refused the user name or password for "
                                     "the send."));
            // Code 0 whatever the server answered: the run's session is
            // not the one refused.
            if (result == FaxConnection::NO_CONNECTION) {
                const QString failure = conn.connectFailure();
                throw FaxError(0, failure.isEmpty()
                                      ? tr("No connection to the fax server for the send.")
                                      : failure);
            }
            if (result != FaxConnection::CONNECTED)
                throw FaxError(
                    0, tr("The fax server refused a session for the send (reply %1).").arg(result));

            const int count = int(recipients.size());
            std::vector<std::optional<int>> made;
            try {
                QStringList stored;
                for (int i = 0; i < count; ++i) {
                    task.checkCancelled();
                    task.post([self, i, count] {
                        if (self)
                            Q_EMIT self->recipientStarted(i, count);
                    });
                    made.push_back(jobIdFrom(conn.job_new()));
                    const SendRecipient& r = recipients[size_t(i)];
                    for (const auto& [name, value] : r.parameters)
                        conn.job_param_set(name, value);
                    task.checkCancelled();
                    if (!r.coverPage.isEmpty())
                        conn.job_param_set(QStringLiteral("DOCUMENT "),
                                           conn.storefile(r.coverPage));
                    if (i == 0) {
                        for (const QString& path : documents) {
                            task.checkCancelled();
                            if (!FileExists(path)) {
                                task.post([self, path] {
                                    if (self)
                                        Q_EMIT self->documentMissing(path);
                                });
                                continue;
                            }
                            stored << conn.storefile(path);
                            conn.job_param_set(QStringLiteral("DOCUMENT "), stored.last());
                        }
                    } else {
                        for (const QString& name : stored)
                            conn.job_param_set(QStringLiteral("DOCUMENT "), name);
                    }
                }
                for (int i = 0; i < count; ++i) {
                    task.checkCancelled();
                    task.post([self, i, count] {
                        if (self)
                            Q_EMIT self->submitting(i, count);
                    });
                    // A single job is still the current one.
                    if (made.size() > 1) {
                        if (!made[size_t(i)])
                            throw FaxError(0, tr("The fax server gave no job number."));
                        conn.job_select(*made[size_t(i)]);
                    }
                    progress->submittingIndex = i;
                    try {
                        conn.submitjob();
                    } catch (const FaxError& e) {
                        progress->submitLost =
                            e.code() == 421 || (e.code() == 0 && !conn.isConnected());
                        throw;
                    }
                    progress->submittingIndex = -1;
                    ++progress->submitted;
                }
            } catch (const FaxError& e) {
                const bool cancelled = task.cancelled();
                if (cancelled) {
                    // An abort meant for a transfer that ended meanwhile
                    // would cut off the first call of the clean-up instead.
                    try {
                        conn.docmd(QStringLiteral("NOOP"));
                    } catch (const FaxError&) {
                    }
                }
                bool connected = conn.isConnected();
                // A cancel that cut a transfer off closed the session: log in
                // again, so that the jobs made can still be taken off.
                if (cancelled && !connected && !made.empty() &&
                    conn.Connect(login.server, login.user, login.password) ==
                        FaxConnection::CONNECTED)
                    connected = true;
                // A broken connection is not retried here (a job may already
                // have reached the server).
                if (connected && e.code() != 421)
                    for (std::size_t i = std::size_t(progress->submitted); i < made.size(); ++i)
                        discardJob(conn, made[i], pause);
                if (cancelled && connected)
                    throw FaxCancelled(e.text());
                throw;
            }
        },
        [this, outcome, progress] {
            outcome->submitted = progress->submitted;
            m_request = 0;
            m_transferring = false;
            m_session.setActivity({});
            Q_EMIT finished(*outcome);
        },
        [this, outcome, progress](const SessionFailure& failure) {
            outcome->submitted = progress->submitted;
            outcome->cancelled = failure.cancelled;
            if (progress->submitLost && !failure.cancelled && progress->submittingIndex >= 0)
                outcome->unknown = progress->submittingIndex;
            outcome->failure = failure;
            m_request = 0;
            m_transferring = false;
            m_session.setActivity({});
            Q_EMIT finished(*outcome);
        });
    if (m_request == -1)
        m_request = id;
}

void FaxSender::cancel()
{
    if (m_request <= 0)
        return;
    // Between two calls nothing is cut off; a long upload is, on the send's
    // own connection, which leaves the run's session as it was.
    m_session.cancel(m_request, false);
    if (!m_transferring)
        return;
    std::lock_guard lock(m_line->mutex);
    if (m_line->conn)
        m_line->conn->abortCall();
}

} // namespace tolvex
