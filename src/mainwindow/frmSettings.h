// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "settings/servers.h"
#include "settings/settings.h"

#include <QDialog>
#include <vector>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;

namespace tolvex {

class AppState;
class Forms;

// One further fax server: address, user, password, autologon and how often
// its received faxes are read.
class frmServer : public QDialog
{
    Q_OBJECT

public:
    explicit frmServer(AppState& state, QWidget* parent = nullptr);

    // Shows def in the fields modally; after OK def holds what was typed and
    // the result is true. passwordTyped tells whether the password was
    // changed here.
    bool Edit(ServerDef& def, bool* passwordTyped = nullptr);

private:
    void CmdOK_Click();
    void cmdCancel_Click();

    AppState& m_state;
    QLineEdit* m_faxserver = nullptr;
    QLineEdit* m_user = nullptr;
    QLineEdit* m_password = nullptr;
    QCheckBox* m_autologon = nullptr;
    QSpinBox* m_pollinterval = nullptr;
    bool m_accepted = false;
};

// Edits the viewers, debug level, log file, notification address and
// autologon flag; OK stores all nine settings. Below them, whether received
// faxes are read for the text search and in which languages, and the fax
// servers after the first (the first is the one the login dialog sets).
class frmSettings : public QDialog
{
    Q_OBJECT

public:
    frmSettings(AppState& state, Forms& forms, QWidget* parent = nullptr);

    // Fills the fields from the settings and shows the dialog modally.
    void Open();

private:
    void CmdOK_Click();
    void cmdCancel_Click();
    void lstServers_Click();
    void lstServers_DblClick();
    void cmdAddServer_Click();
    void cmdEditServer_Click();
    void cmdRemoveServer_Click();
    void cmdServerUp_Click();
    void cmdServerDown_Click();

    struct ServerRow
    {
        ServerDef def;
        bool passwordTyped = false; // else the store's own stays
    };
    void fillServers(int current);
    void moveServer(int by);

    AppState& m_state;
    Forms& m_forms;
    AppSettings m_shown; // what Open put into the fields
    QLineEdit* m_psviewer = nullptr;
    QLineEdit* m_tifviewer = nullptr;
    QLineEdit* m_debuglevel = nullptr;
    QLineEdit* m_logfile = nullptr;
    QLineEdit* m_emailaddress = nullptr;
    QCheckBox* m_autologon = nullptr;
    QCheckBox* m_textindex = nullptr;
    QLineEdit* m_textindexlanguages = nullptr;
    bool m_shownTextIndex = true;
    QString m_shownLanguages;
    QListWidget* m_servers = nullptr;
    QPushButton* m_editServer = nullptr;
    QPushButton* m_removeServer = nullptr;
    QPushButton* m_serverUp = nullptr;
    QPushButton* m_serverDown = nullptr;
    frmServer* m_serverDialog = nullptr;
    std::vector<ServerRow> m_rows; // the list as edited here
    bool m_serversTouched = false;
};

} // namespace tolvex
