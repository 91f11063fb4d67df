// The main window's commands on faxes and jobs, and View/Edit.

#include "app/appstate.h"
#include "app/forms.h"
#include "mainwindow/MainForm.h"
#include "mainwindow/frmJobinfo.h"
#include "mainwindow/joblist.h"
#include "mainwindow/viewer.h"
#include "sendfax/Sendfax.h"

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

void MainForm::runJobCommand(const QString& folder, void (FaxConnection::*command)())
{
    const std::optional<int> id = selectedJobId();
    if (!id)
        return;
    ServerCall guard(m_state);
    try {
        m_state.faxconn->job_select(*id);
        (m_state.faxconn.get()->*command)();
    } catch (const FaxError& e) {
        showServerError(e);
        // With the connection gone a refresh would only fail again.
        if (e.code() == 0)
            return;
    }
    RefreshItemList(folder);
}

void MainForm::CmdNew()
{
    if (m_state.serverBusy())
        return;
    m_state.ui().showModal(m_forms.sendfax());
    if (selectedFolder() == FOLDER_OUTBOX && !m_state.serverBusy())
        RefreshItemList(FOLDER_OUTBOX);
}

void MainForm::CmdCancel()
{
    const QString folder = selectedFolder();
    if (folder != FOLDER_OUTBOX || selectedRow() < 0 || !m_state.faxconn || m_state.serverBusy())
        return;
    if (!sessionReady())
        return;
    runJobCommand(folder, &FaxConnection::job_kill);
}

void MainForm::CmdDelete()
{
    const QString folder = selectedFolder();
    if (selectedRow() < 0 || !m_state.faxconn || m_state.serverBusy())
        return;
    if (!sessionReady())
        return;
    if (folder == FOLDER_SENTITEMS) {
        runJobCommand(folder, &FaxConnection::job_delete);
    } else if (folder == FOLDER_INBOX) {
        const QString serverPath = QStringLiteral("recvq/") + selectedRowKey();
        ServerCall guard(m_state);
        try {
            m_state.faxconn->deletefile(serverPath);
        } catch (const FaxError& e) {
            if (isPermissionRefusal(e))
                m_state.ui().message(e.text() + QStringLiteral("\n\n") + tr(DELETE_REFUSED_HINT));
            else
                showServerError(e);
            if (e.code() == 0)
                return;
        }
        RefreshItemList(folder);
    }
}

void MainForm::DeleteKey_Pressed()
{
    const QString folder = selectedFolder();
    if ((folder != FOLDER_INBOX && folder != FOLDER_SENTITEMS) || selectedRow() < 0 ||
        !m_state.faxconn || m_state.serverBusy())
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
    if (m_state.serverBusy())
        return;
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
    // Closing or releasing a connection whose call is still on the stack
    // would pull it from under that call; the program ends either way.
    if (m_state.faxconn && !m_state.serverBusy()) {
        try {
            m_state.faxconn->Close();
        } catch (...) {
            // Nothing to report at the end of the run.
        }
        m_state.faxconn.reset();
    }
    m_state.tempFiles.DeleteTempFiles();
    m_state.ui().endProgram(0);
}

void MainForm::CmdViewEdit()
{
    if (selectedRow() < 0 || !m_state.faxconn || m_state.serverBusy())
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
    downloadAndView(m_state, QStringLiteral("recvq/") + fileName, QStringLiteral(".tif"),
                    m_state.settings.appSettings.tifviewer);
}

void MainForm::showJobInformation()
{
    const std::optional<int> id = selectedJobId();
    if (!id)
        return;
    QString values[5];
    QString documents;
    {
        ServerCall guard(m_state);
        try {
            m_state.faxconn->job_select(*id);
            const char* names[] = {"DIALSTRING", "OWNER", "STATE", "CLIENT", "JOBID"};
            for (int i = 0; i < 5; ++i)
                values[i] = m_state.faxconn->job_param_get(QString::fromLatin1(names[i]));
            documents = m_state.faxconn->job_param_get(QStringLiteral("DOCUMENT"));
        } catch (const FaxError& e) {
            // Nothing half-read is shown.
            showServerError(e);
            return;
        }
    }
    frmJobinfo& info = m_forms.jobinfo();
    info.JDialnumber->setText(values[0]);
    info.JFrom->setText(values[1]);
    info.JStatus->setText(values[2]);
    info.JClient->setText(values[3]);
    info.JID->setText(values[4]);
    info.JDocuments->clear();
    info.JDocuments->addItems(cutDocumentLines(documents));
    info.show();
    info.raise();
    info.activateWindow();
}

} // namespace tolvex
