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

class QPushButton;

namespace tolvex {

class frmSendOptions;
class AppState;
class Forms;

class Sendfax : public QDialog
{
    Q_OBJECT

public:
    Sendfax(AppState& state, Forms& forms, QWidget* parent = nullptr);
    QLineEdit* faxnumber = nullptr;
    QLineEdit* faxfile = nullptr;
    QListWidget* faxdocuments = nullptr;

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

    // Makes one job per number, then submits them in order. made holds the
    // jobs created so far, submitted how many of them went through.
    void submitJobs(const QStringList& numbers, std::vector<std::optional<int>>& made,
                    int& submitted);
    void attachDocument(const QString& path, QStringList& stored);
    // One cover page PDF per number, in temporary files; raises FaxError
    // (code 0) when the template cannot be read or a page not be made.
    QStringList makeCoverPages(const QStringList& numbers);
    void discardJob(std::optional<int> jobId);

    AppState& m_state;
    Forms& m_forms;
    QPushButton* m_cmdAddressBook = nullptr;
    QPushButton* m_cmdBrowse = nullptr;
    QPushButton* m_cmdAddDoc = nullptr;
    QPushButton* m_cmdRemoveDoc = nullptr;
    QPushButton* m_cmdOptions = nullptr;
    QPushButton* m_cmSend = nullptr;
    QPushButton* m_cmdCancel = nullptr;
    frmSendOptions* m_options = nullptr;
    std::vector<Recipient> m_picked;
    bool m_sent = false;
};

} // namespace tolvex
