#pragma once
// The send dialog: one fax number and a list of documents become one job on
// the server. Buttons hide the dialog so that a later showing finds the
// fields as they were left; closing it from the title bar discards it.

#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <functional>
#include <optional>

class QPushButton;

namespace tolvex {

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

    // The job number in what job_new returned ("jobid: <n>" or a bare
    // number), if there is one.
    static std::optional<int> jobIdFrom(const QString& jobNewResult);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void CmdAddressBook_Click();
    void CmdBrowse_Click();
    void CmdAddDoc_Click();
    void CmdRemoveDoc_Click();
    void cmSend_Click();
    void cmdCancel_Click();

    void submitJob(std::optional<int>& jobId);
    void attachDocument(const QString& path);
    void discardJob(std::optional<int> jobId);

    AppState& m_state;
    Forms& m_forms;
    QPushButton* m_cmdAddressBook = nullptr;
    QPushButton* m_cmdBrowse = nullptr;
    QPushButton* m_cmdAddDoc = nullptr;
    QPushButton* m_cmdRemoveDoc = nullptr;
    QPushButton* m_cmSend = nullptr;
    QPushButton* m_cmdCancel = nullptr;
};

} // namespace tolvex
