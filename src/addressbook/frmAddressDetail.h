#pragma once

#include <QDialog>
#include <QLineEdit>

namespace tolvex {

class AppState;
class Forms;

// Edits the name and fax number of one phone-book entry for the address book
// dialog: editmode 1 changes entry addrnumber, editmode 2 adds an entry.
class frmAddressDetail : public QDialog
{
    Q_OBJECT

public:
    frmAddressDetail(AppState& state, Forms& forms, QWidget* parent = nullptr);
    int editmode = 0;
    int addrnumber = 0;
    QLineEdit* AName = nullptr;
    QLineEdit* AFaxNumber = nullptr;

private:
    bool storeEntry();

    void CmdOk_Click();
    void CmdCancel_Click();

    AppState& m_state;
    Forms& m_forms;
};

} // namespace tolvex
