// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

class QLineEdit;
class QRadioButton;

namespace tolvex {

class AppState;
class Forms;

// Asks for a new address-book definition: its name and phone-book file.
class frmAddressBookSource : public QDialog
{
    Q_OBJECT

public:
    frmAddressBookSource(AppState& state, Forms& forms, QWidget* parent = nullptr);

    // Tells the user and returns true when no further definition fits.
    static bool refuseIfFull(AppState& state);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool nameAcceptable(const QString& name);

    void CmdOk_Click();
    void CmdCancel_Click();

    AppState& m_state;
    Forms& m_forms;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_file = nullptr;
};

} // namespace tolvex
