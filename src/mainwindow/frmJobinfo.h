// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The job information dialog: one job's main parameters and documents,
// shown modeless and refilled in place by View/Edit. From it the user reads
// every parameter of the selected job and opens a document in the
// PostScript viewer.

#include <QDialog>

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace tolvex {

class AppState;
class Forms;

class frmJobinfo : public QDialog
{
    Q_OBJECT

public:
    frmJobinfo(AppState& state, Forms& forms, QWidget* parent = nullptr);

    // The server whose job is shown ("" the first): JPARM and View ask it.
    void setServer(const QString& server);
    QString server() const { return m_server; }

    void cmdJPARM_Click();
    void CmdView_Click();
    void JDocuments_DblClick();
    void cmdOK_Click();

    QLineEdit* JDialnumber = nullptr;
    QLineEdit* JFrom = nullptr;
    QLineEdit* JStatus = nullptr;
    QLineEdit* JClient = nullptr;
    QLineEdit* JID = nullptr;
    QListWidget* JDocuments = nullptr;
    QPushButton* cmdJPARM = nullptr;
    QPushButton* CmdView = nullptr;
    QPushButton* cmdOK = nullptr;

protected:
    // The close box discards the dialog; the next View/Edit makes it anew.
    void closeEvent(QCloseEvent* event) override;

private:
    void View();
    // All parameters in a window of their own that scrolls and fits the screen.
    void showParameters(const QString& text);

    AppState& m_state;
    Forms& m_forms;
    QString m_server;
    QDialog* m_parameters = nullptr;
    QPlainTextEdit* m_parametersText = nullptr;
};

} // namespace tolvex
