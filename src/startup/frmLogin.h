// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tolvex {

class AppState;
class Forms;
struct ServerDef;

// The login dialog. OK and Cancel hide it and later showings keep what the
// boxes hold; the boxes are loaded from the settings at the first showing and
// again only after the dialog was closed from its title bar. Closing it that
// way keeps the dialog object, so LoginSucceeded keeps its last value.
class frmLogin : public QDialog
{
    Q_OBJECT

public:
    frmLogin(AppState& state, Forms& forms, QWidget* parent = nullptr);
    // False until OK; Cancel sets it false again. Never reset between showings.
    bool LoginSucceeded = false;

    QLabel* Label1 = nullptr;
    QLineEdit* faxserver = nullptr;
    QLabel* lblLabels[2] = {nullptr, nullptr};
    QLineEdit* faxuser = nullptr;
    QLineEdit* faxpassword = nullptr;
    QCheckBox* Autologon = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

    // Esc: the same as Cancel.
    void reject() override;
    // Loads from and OK writes to def (a further server) instead of the
    // settings; def must outlive the showing.
    void editServer(ServerDef* def);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Form_Load();
    void cmdOK_Click();
    void cmdCancel_Click();

    AppState& m_state;
    Forms& m_forms;
    bool m_loaded = false;
    ServerDef* m_server = nullptr;
};

} // namespace tolvex
