// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's commands on faxes and jobs, and View/Edit.

#include "app/appstate.h"
#include "app/forms.h"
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

void MainForm::jobCommandDone(const QString& folder, const SessionFailure* failure)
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
    if (folder == selectedFolder())
        RefreshItemList(folder);
}

void MainForm::CmdNew()
{
    m_forms.runSendfax();
    if (selectedFolder() == FOLDER_OUTBOX)
        RefreshItemList(FOLDER_OUTBOX);
}

void MainForm::CmdCancel()
{
    const QString folder = selectedFolder();
    if (folder != FOLDER_OUTBOX || selectedRow() < 0 || !m_state.faxconn)
        return;
    if (!sessionReady())
        return;
    const std::optional<int> id = selectedJobId();
    if (!id)
        return;
    JobWork(m_state.session())
        .kill(
            this, *id, [this, folder] { jobCommandDone(folder, nullptr); },
            [this, folder](const SessionFailure& f) { jobCommandDone(folder, &f); });
}

void MainForm::CmdDelete()
{
    const QString folder = selectedFolder();
    if (selectedRow() < 0 || !m_state.faxconn)
        return;
    if (!sessionReady())
        return;
    auto done = [this, folder] { jobCommandDone(folder, nullptr); };
    auto failed = [this, folder](const SessionFailure& f) { jobCommandDone(folder, &f); };
    if (folder == FOLDER_SENTITEMS) {
        const std::optional<int> id = selectedJobId();
        if (!id)
            return;
        JobWork(m_state.session()).remove(this, *id, done, failed);
    } else if (folder == FOLDER_INBOX) {
        JobWork(m_state.session()).removeReceived(this, selectedRowKey(), done, failed);
    }
}

void MainForm::DeleteKey_Pressed()
{
    const QString folder = selectedFolder();
    if ((folder != FOLDER_INBOX && folder != FOLDER_SENTITEMS) || selectedRow() < 0 ||
        !m_state.faxconn)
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
    if (selectedFolder() != folder || selectedRow() < 0 || selectedRowKey() != key)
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
    if (selectedRow() < 0 || !m_state.faxconn)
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
    downloadAndView(m_state, this, QStringLiteral("recvq/") + fileName, QStringLiteral(".tif"),
                    m_state.settings.appSettings.tifviewer);
}

void MainForm::showJobInformation()
{
    const std::optional<int> id = selectedJobId();
    if (!id)
        return;
    JobWork(m_state.session())
        .readInformation(
            this, *id,
            [this](const JobInformation& job) {
                frmJobinfo& info = m_forms.jobinfo();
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
