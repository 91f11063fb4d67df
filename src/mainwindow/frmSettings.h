// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "settings/settings.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;

namespace tolvex {

class AppState;
class Forms;

// Edits the viewers, debug level, log file, notification address and
// autologon flag; OK stores all nine settings. Below them, whether received
// faxes are read for the text search and in which languages.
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
};

} // namespace tolvex
