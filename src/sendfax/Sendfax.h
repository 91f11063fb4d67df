// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The send dialog: one fax number and a list of documents become one job on
// the server. Buttons hide the dialog so that a later showing finds the
// fields as they were left; closing it from the title bar discards it.

#include "sendfax/covertemplate.h"
#include "sendfax/joboptions.h"

#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace tolvex {

class frmSendOptions;
class AppState;
class FaxSender;
struct SendOutcome;
class Forms;

class Sendfax : public QDialog
{
    Q_OBJECT

public:
    Sendfax(AppState& state, Forms& forms, QWidget* parent = nullptr);
    QLineEdit* faxnumber = nullptr;
    QLineEdit* faxfile = nullptr;
    QListWidget* faxdocuments = nullptr;
    // The server the fax goes to; shown only when more than one is defined.
    QComboBox* cboServer = nullptr;

    // The server chosen when the dialog shows next ("" the first); one
    // that is not defined (any more) leaves the first chosen.
    void chooseServer(const QString& server);
    // The id of the server chosen ("" the first).
    QString selectedServer() const;

    // Asks the user for one document file; an empty text means none was
    // chosen. Replaceable so that tests need no real file dialog.
    std::function<QString(QWidget& parent, const QString& startPath)> chooseDocument;

    // The options of the next send: the last choices at the first showing,
    // then as set with "Options". A picked entry's fine flag changes only
    // its own recipient's job, never these.
    JobOptions jobOptions;

    // Puts the numbers of entries picked in an address book into faxnumber
    // ("; " between several) and remembers the entries for their jobs.
    void pickRecipients(const std::vector<Recipient>& picked);
    // What was picked for a number still in faxnumber, if anything.
    std::optional<Recipient> pickedRecipient(const QString& number) const;

    // The job number in what job_new returned ("jobid: <n>" or a bare
    // number), if there is one.
    static std::optional<int> jobIdFrom(const QString& jobNewResult);

    // Whether the last Send submitted a job.
    bool wasSent() const { return m_sent; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void CmdAddressBook_Click();
    void CmdBrowse_Click();
    void CmdAddDoc_Click();
    void CmdRemoveDoc_Click();
    void CmdOptions_Click();
    void cmSend_Click();
    // False, with the field named, when the server could not take what a
    // field holds; checked before any job is made.
    bool fieldsSendable(const QStringList& numbers);
    // Every document a PostScript, PDF or TIFF file; otherwise says which
    // is not and returns false, before any job is made.
    bool documentsSendable();
    // The cover page's fields as far as they are known before Send.
    CoverFields previewCoverFields() const;
    void cmdCancel_Click();
    // Fills the server choice from the servers defined; shows it (and makes
    // room for it) only with more than one.
    void updateServerChoice();
    // The user name of the server chosen: the sender of its jobs.
    QString senderUser() const;

    void setSending(bool sending);
    // The end of a send: the dialog hides, or says what went out and keeps
    // the numbers not sent.
    void sendFinished(const QStringList& numbers, const SendOutcome& outcome);
    // One cover page PDF per number, in temporary files; raises FaxError
    // (code 0) when the template cannot be read or a page not be made.
    QStringList makeCoverPages(const QStringList& numbers);

    AppState& m_state;
    Forms& m_forms;
    QLabel* m_serverLabel = nullptr;
    std::optional<QString> m_wantedServer;
    bool m_serverRowShown = false;
    bool m_followingServers = false;
    QPushButton* m_cmdAddressBook = nullptr;
    QPushButton* m_cmdBrowse = nullptr;
    QPushButton* m_cmdAddDoc = nullptr;
    QPushButton* m_cmdRemoveDoc = nullptr;
    QPushButton* m_cmdOptions = nullptr;
    QPushButton* m_cmSend = nullptr;
    QPushButton* m_cmdCancel = nullptr;
    frmSendOptions* m_options = nullptr;
    QProgressBar* m_progress = nullptr;
    FaxSender* m_sender = nullptr;
    int m_recipientIndex = 0;
    std::vector<Recipient> m_picked;
    bool m_sent = false;
};

} // namespace tolvex
