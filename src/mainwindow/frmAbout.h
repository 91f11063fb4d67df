// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The About box: the program's title, version and homepage, and a button
// that starts the system's own system-information tool.

#include "settings/registry.h"

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

namespace tolvex {

class AppState;
class Forms;

class frmAbout : public QDialog
{
    Q_OBJECT

public:
    frmAbout(AppState& state, Forms& forms, QWidget* parent = nullptr);

    void cmdOK_Click();
    void cmdSysInfo_Click();

    // Finds and starts the system-information tool, or says it cannot.
    void StartSysInfo();
    // One registry value as text: a string as it is, a number as its
    // decimal digits, any other type as an empty text that still counts as
    // found. Read-only access: the machine hive is never written.
    bool GetKeyValue(RootKey root, const QString& keyPath, const QString& valueName,
                     QString& text) const;

    QLabel* picIcon = nullptr;
    QLabel* lblTitle = nullptr;
    QLabel* lblVersion = nullptr;
    QLabel* lblDescription = nullptr;
    QLabel* Label1 = nullptr;
    QFrame* Line1 = nullptr;
    QLabel* lblDisclaimer = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdSysInfo = nullptr;
    // With several servers: each one's name and connection state.
    QLabel* lblServers = nullptr;

public Q_SLOTS:
    // Esc presses cmdOK.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Fills lblServers and makes room for it (nothing with one server).
    void showServers();
    int m_serverShift = 0;

    AppState& m_state;
    Forms& m_forms;
};

// Programs tried on PATH, in order, when the machine hive names no
// system-information tool.
extern const char* const SYSINFO_FALLBACK_PROGRAMS[4];

} // namespace tolvex
