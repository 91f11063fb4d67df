// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/faxsender.h"

#include "app/sessionsetup.h"
#include "common/fileutils.h"

#include <QThread>
#include <memory>

namespace tolvex {

namespace {

constexpr int DELETE_ATTEMPTS = 10;
constexpr int DELETE_RETRY_MS = 200;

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

FaxSender::FaxSender(FaxSession& session, Login login, QObject* parent)
    : QObject(parent), m_session(session), m_login(std::move(login)),
      m_pause([](int ms) { QThread::msleep(static_cast<unsigned long>(ms)); })
{
    connect(&m_session, &FaxSession::dataTransferProgress, this,
            [this](int id, qint64 done, qint64 total) {
                if (id != m_request || m_request == 0)
                    return;
                m_transferring = total < 0 || done < total;
                Q_EMIT bytesProgress(done, total);
            });
}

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
    };
    auto progress = std::make_shared<Progress>();
    const Login login = m_login;
    const std::function<void(int)> pause = m_pause;
    QPointer<FaxSender> self(this);
    m_request = -1;
    const int id = m_session.submit(
        this,
        [recipients, documents, progress, login, pause, self](SessionTask& task) {
            FaxConnection& conn = task.conn;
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
                    conn.submitjob();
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
                        FaxConnection::CONNECTED) {
                    prepareSession(conn);
                    connected = true;
                }
                // A broken connection is not retried here (a job may already
                // have reached the server); the session is taken up again
                // meanwhile.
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
            if (failure.lost && !failure.cancelled && progress->submittingIndex >= 0)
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
    // Between two calls nothing is cut off; a long upload is.
    m_session.cancel(m_request, m_transferring);
}

} // namespace tolvex
