// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

class QListWidget;

namespace tolvex {

class AppState;
class Forms;

// Lists the address-book definitions; adds one through frmAddressBookSource
// and deletes the selected one (its phone-book file stays on disk).
class frmAddressbookSetup : public QDialog
{
    Q_OBJECT

public:
    frmAddressbookSetup(AppState& state, Forms& forms, QWidget* parent = nullptr);

    // Fills the list from the definitions and shows the dialog modally.
    void Open();

    // Lists the definitions again, in table order.
    void refill();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void CmdAdd_Click();
    void CmdDelete_Click();
    void CmdOk_Click();

    AppState& m_state;
    Forms& m_forms;
    QListWidget* m_list = nullptr;
};

} // namespace tolvex
