// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A send to one or more recipients as one piece of work on the session:
// every job is made (parameters, cover page, documents) before any is
// submitted, so that a failure while making them sends nothing; then they
// are submitted in order. Whatever was made and not submitted is deleted
// again after a failure or a cancel. The documents go up once, with the
// first job; the later ones name the same uploads.
//
// The jobs are made and submitted on a short-lived session of their own,
// logged in for the send and closed after it. The server re-reads a job
// only when its file's time, in whole seconds, has moved past the one the
// session noted, so a session that made a job and then lists it can keep
// its own suspended copy while the scheduler has moved on; the run's
// session, which lists the folders, never makes one.

#include "app/faxsession.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tolvex {

struct SendRecipient
{
    QString number;
    // Job parameters in the order they are set.
    std::vector<std::pair<QString, QString>> parameters;
    QString coverPage; // a file to upload first, or empty
};

struct SendOutcome
{
    int count = 0;     // recipients
    int submitted = 0; // the first this many went out
    // The recipient whose submit the connection broke off: whether the
    // server took it is not known. -1 when none.
    int unknown = -1;
    bool cancelled = false;
    std::optional<SessionFailure> failure; // none when everything was sent
};

class FaxSender : public QObject
{
    Q_OBJECT

public:
    struct Login
    {
        QString server, user, password;
    };

    // A new, not yet connected connection for one send, made by start on
    // the caller's thread; null with the reason in error when none can be made.
    using ConnectionMaker = std::function<std::unique_ptr<FaxConnection>(QString& error)>;

    // The send runs as a request of session, on a connection from
    // makeConnection logged in with login (again, too, when a cancel had to
    // cut a transfer off, so that the unsubmitted jobs can still be deleted).
    FaxSender(FaxSession& session, Login login, ConnectionMaker makeConnection,
              QObject* parent = nullptr);
    ~FaxSender() override;

    // The job number in what job_new returned ("jobid: <n>" or a bare
    // number), if there is one; all its digits, or none when they do not
    // fit an int.
    static std::optional<int> jobIdFrom(const QString& jobNewResult);

    // How the rollback waits between its delete attempts (on the session's
    // thread, or on the caller's for an inline session).
    void setPause(std::function<void(int ms)> pause) { m_pause = std::move(pause); }

    // documents: local paths, in order; one that does not exist is reported
    // (documentMissing) and left out.
    void start(const std::vector<SendRecipient>& recipients, const QStringList& documents);
    // Jobs not yet submitted are deleted; a transfer running is cut off.
    void cancel();
    bool isRunning() const { return m_request != 0; }

Q_SIGNALS:
    void recipientStarted(int index, int count);
    void submitting(int index, int count);
    void bytesProgress(qint64 done, qint64 total);
    void documentMissing(const QString& path);
    // The last signal of a send.
    void finished(const SendOutcome& outcome);

private:
    struct Line;

    FaxSession& m_session;
    Login m_login;
    ConnectionMaker m_makeConnection;
    // The send's connection while a send runs, for cancel to cut it off.
    std::shared_ptr<Line> m_line;
    std::function<void(int)> m_pause;
    int m_request = 0;
    bool m_transferring = false;
};

} // namespace tolvex
