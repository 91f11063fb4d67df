// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's commands on faxes and jobs, and View/Edit.

#include "app/appstate.h"
#include "app/forms.h"
#include "app/furtherserver.h"
#include "app/jobwork.h"
#include "mainwindow/MainForm.h"
#include "mainwindow/frmJobinfo.h"
#include "mainwindow/joblist.h"
#include "mainwindow/viewer.h"

#include <QLineEdit>
#include <QListWidget>

namespace tolvex {

namespace {

// hfaxd refuses DELE with this text when the file is not writable for the
// user in its terms; the bare reply does not say how to get there.
const char* const DELETE_REFUSED_HINT = QT_TRANSLATE_NOOP(
    "tolvex::MainForm",
    "The server lets you delete a received fax only when the file's group is your fax user id "
    "and it is group-writable.");

bool isPermissionRefusal(const FaxError& e)
{
    return e.code() == 550 && e.text().contains(QLatin1String("Operation not permitted"));
}

} // namespace

std::optional<int> MainForm::selectedJobId()
{
    const QString key = selectedRowKey();
    const std::optional<int> id = jobIdFromRowKey(key);
    if (!id)
        m_state.ui().message(tr("The selected row \"%1\" does not name a job.").arg(key));
    return id;
}

void MainForm::jobCommandDone(const QString& folder, const QString& server,
                              const SessionFailure* failure)
{
    if (failure) {
        if (isPermissionRefusal(failure->error))
            m_state.ui().message(failure->error.text() + QStringLiteral("\n\n") +
                                 tr(DELETE_REFUSED_HINT));
        else
            showServerError(*failure);
        // With the connection gone a refresh would only fail again.
        if (failure->error.code() == 0)
            return;
    }
    if (folder == selectedFolder() && server == selectedServer())
        RefreshItemList(folder);
}

void MainForm::CmdNew()
{
    // The server of the folder selected is the send dialog's first choice.
    m_forms.runSendfax(selectedServer());
    if (selectedFolder() == FOLDER_OUTBOX)
        RefreshItemList(FOLDER_OUTBOX);
}

void MainForm::CmdCancel()
{
    const QString folder = selectedFolder();
    const QString server = selectedServer();
    ServerLink* link = currentLink();
    if (folder != FOLDER_OUTBOX || selectedRow() < 0 || !link || !link->hasConnection())
        return;
    if (!sessionReady())
        return;
    const std::optional<int> id = selectedJobId();
    if (!id)
        return;
    // On the session of the server the job belongs to.
    JobWork(link->session())
        .kill(
            this, *id, [this, folder, server] { jobCommandDone(folder, server, nullptr); },
            [this, folder, server](const SessionFailure& f) {
                jobCommandDone(folder, server, &f);
            });
}

void MainForm::CmdDelete()
{
    const QString folder = selectedFolder();
    const QString server = selectedServer();
    ServerLink* link = currentLink();
    if (selectedRow() < 0 || !link || !link->hasConnection())
        return;
    if (!sessionReady())
        return;
    auto done = [this, folder, server] { jobCommandDone(folder, server, nullptr); };
    auto failed = [this, folder, server](const SessionFailure& f) {
        jobCommandDone(folder, server, &f);
    };
    if (folder == FOLDER_SENTITEMS) {
        const std::optional<int> id = selectedJobId();
        if (!id)
            return;
        JobWork(link->session()).remove(this, *id, done, failed);
    } else if (folder == FOLDER_INBOX) {
        JobWork(link->session()).removeReceived(this, selectedRowKey(), done, failed);
    }
}

void MainForm::DeleteKey_Pressed()
{
    const QString folder = selectedFolder();
    const QString server = selectedServer();
    const ServerLink* link = currentLink();
    if ((folder != FOLDER_INBOX && folder != FOLDER_SENTITEMS) || selectedRow() < 0 || !link ||
        !link->hasConnection())
        return;
    const QString key = selectedRowKey();
    const QString question =
        folder == FOLDER_INBOX
            ? tr("Delete %1 from the server? This cannot be undone.").arg(key)
            : tr("Delete job %1 from the server? This cannot be undone.").arg(key.mid(1));
    if (m_state.ui().message(question, APP_TITLE, UserInterface::Buttons::YesNo) !=
        UserInterface::Answer::Yes)
        return;
    // A live refresh while the question was open may have moved the
    // selection: delete only what the user was asked about.
    if (selectedFolder() != folder || selectedServer() != server || selectedRow() < 0 ||
        selectedRowKey() != key)
        return;
    CmdDelete();
}

void MainForm::CmdRefresh()
{
    // Tries a lost session again at once instead of waiting for the next
    // attempt.
    if (!sessionReady())
        return;
    RefreshItemList(selectedFolder());
}

void MainForm::CmdExit()
{
    m_exiting = true;
    Timer1->stop();
    // Every further server's session ends too, each with its Close.
    if (m_state.furtherServers)
        m_state.furtherServers->endAll();
    // The call running is cut off; Close is the session's last command.
    if (m_state.faxconn) {
        m_state.endSession(true);
        m_state.faxconn.reset();
    }
    m_state.tempFiles.DeleteTempFiles();
    m_state.ui().endProgram(0);
}

void MainForm::CmdViewEdit()
{
    const ServerLink* link = currentLink();
    if (selectedRow() < 0 || !link || !link->hasConnection())
        return;
    if (!sessionReady())
        return;
    if (selectedFolder() == FOLDER_INBOX)
        viewReceivedFax(selectedRowKey());
    else
        showJobInformation();
}

void MainForm::viewReceivedFax(const QString& fileName)
{
    ServerLink* link = currentLink();
    if (!link || !link->hasConnection())
        return;
    downloadAndView(m_state, link->session(), this, QStringLiteral("recvq/") + fileName,
                    QStringLiteral(".tif"), m_state.settings.appSettings.tifviewer,
                    m_state.hasFurtherServers() ? m_state.serverName(link->serverId()) : QString());
}

void MainForm::showJobInformation()
{
    const std::optional<int> id = selectedJobId();
    ServerLink* link = currentLink();
    if (!id || !link || !link->hasConnection())
        return;
    const QString server = link->serverId();
    JobWork(link->session())
        .readInformation(
            this, *id,
            [this, server](const JobInformation& job) {
                frmJobinfo& info = m_forms.jobinfo();
                // Its JPARM and View go to the job's own server.
                info.setServer(server);
                info.JDialnumber->setText(job.dialString);
                info.JFrom->setText(job.owner);
                info.JStatus->setText(job.state);
                info.JClient->setText(job.client);
                info.JID->setText(job.jobId);
                info.JDocuments->clear();
                info.JDocuments->addItems(cutDocumentLines(job.documents));
                info.show();
                info.raise();
                info.activateWindow();
            },
            // Nothing half-read is shown.
            [this](const SessionFailure& failure) { showServerError(failure); });
}

} // namespace tolvex
