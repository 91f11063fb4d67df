// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The server work the windows start on jobs and faxes: the job commands,
// the job-information read and downloads. Each is one request to the
// session; its answer comes on the windows' thread. Failures go through one
// policy: the server's or the transport's text in a message box, nothing
// for a cancelled request (the user knows), and a lost session is taken up
// by the reconnector, which follows the session itself.

#include "app/faxsession.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace tolvex {

class UserInterface;

// The one message for a failed request; nothing when it was cancelled.
// prefix, when given, goes before the error's text.
void showFailure(UserInterface& ui, const SessionFailure& failure, const QString& prefix = {});

// The main parameters of one job and its documents' lines.
struct JobInformation
{
    QString dialString, owner, state, client, jobId;
    QString documents; // the DOCUMENT value as the server sent it
};

class JobWork
{
public:
    using Done = std::function<void()>;
    using Failed = FaxSession::Failed;

    explicit JobWork(FaxSession& session) : m_session(session) {}

    // job_select + job_kill / job_delete.
    int kill(QObject* context, int jobId, Done done, Failed failed);
    int remove(QObject* context, int jobId, Done done, Failed failed);
    // A received fax (recvq/<name>).
    int removeReceived(QObject* context, const QString& fileName, Done done, Failed failed);
    // job_select, the five values, then DOCUMENT; nothing half-read.
    int readInformation(QObject* context, int jobId,
                        std::function<void(const JobInformation&)> done, Failed failed);
    // Every parameter of the current job.
    int readAllParameters(QObject* context, std::function<void(const QString&)> done,
                          Failed failed);
    // serverPath into localPath; progress comes as the session's
    // dataTransferProgress for the returned id.
    int download(QObject* context, const QString& serverPath, const QString& localPath, Done done,
                 Failed failed);

private:
    FaxSession& m_session;
};

} // namespace tolvex
