// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/jobwork.h"

#include "common/userinterface.h"

namespace tolvex {

// Wraps each job or fax operation in a task handed to the session; the connection is used only
// inside that task. Ids, names and paths are captured by value, so the task does not depend on the
// caller's arguments once the method has returned. The returned number identifies the request,
// done or failed reports how it ended, and showFailure can turn such a failure into a message.
void showFailure(UserInterface& ui, const SessionFailure& failure, const QString& prefix)
{
    if (failure.cancelled)
        return;
    ui.message(prefix + failure.error.text());
}

int JobWork::kill(QObject* context, int jobId, Done done, Failed failed)
{
    return m_session.submit(
        context,
        [jobId](SessionTask& t) {
            // job_kill takes no id and works on the job selected just before it, so both calls
            // stay in one task, where no other request can change the selection between them.
            t.conn.job_select(jobId);
            t.conn.job_kill();
        },
        std::move(done), std::move(failed));
}

int JobWork::remove(QObject* context, int jobId, Done done, Failed failed)
{
    return m_session.submit(
        context,
        [jobId](SessionTask& t) {
            t.conn.job_select(jobId);
            t.conn.job_delete();
        },
        std::move(done), std::move(failed));
}

int JobWork::removeReceived(QObject* context, const QString& fileName, Done done, Failed failed)
{
    // The name comes without its directory: "fax7.tif" is deleted as "recvq/fax7.tif".
    const QString path = QStringLiteral("recvq/") + fileName;
    return m_session.submit(
        context, [path](SessionTask& t) { t.conn.deletefile(path); }, std::move(done),
        std::move(failed));
}

int JobWork::readInformation(QObject* context, int jobId,
                             std::function<void(const JobInformation&)> done, Failed failed)
{
    return m_session.call<JobInformation>(
        context,
        [jobId](FaxConnection& conn) {
            JobInformation info;
            conn.job_select(jobId);
            // The two arrays are paired by index: a further parameter needs the same place in both
            // and a higher loop bound.
            QString* values[] = {&info.dialString, &info.owner, &info.state, &info.client,
                                 &info.jobId};
            const char* names[] = {"DIALSTRING", "OWNER", "STATE", "CLIENT", "JOBID"};
            for (int i = 0; i < 5; ++i)
                *values[i] = conn.job_param_get(QString::fromLatin1(names[i]));
            info.documents = conn.job_param_get(QStringLiteral("DOCUMENT"));
            return info;
        },
        std::move(done), std::move(failed));
}

int JobWork::readAllParameters(QObject* context, std::function<void(const QString&)> done,
                               Failed failed)
{
    // No job is selected here, so the answer depends on what earlier requests left selected on
    // this connection.
    return m_session.call<QString>(
        context, [](FaxConnection& conn) { return conn.job_param_getall(); }, std::move(done),
        std::move(failed));
}

int JobWork::download(QObject* context, const QString& serverPath, const QString& localPath,
                      Done done, Failed failed)
{
    return m_session.submit(
        context,
        [serverPath, localPath](SessionTask& t) { t.conn.retrfile(serverPath, localPath); },
        std::move(done), std::move(failed));
}

} // namespace tolvex
