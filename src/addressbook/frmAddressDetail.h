#pragma once

#include <QDialog>
#include <QLineEdit>
#include <array>

namespace tolvex {

class AppState;
class Forms;

// Edits the name, fax number and further texts of one phone-book entry for the address book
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
    // Fields 2 to 6 of the entry, below the name and number.
    QLineEdit* ARecipient = nullptr;
    QLineEdit* ACompany = nullptr;
    QLineEdit* ALocation = nullptr;
    QLineEdit* AVoiceNumber = nullptr;
    QLineEdit* ARemarks = nullptr;

    // The line edits of fields 0 to 6, in field order.
    std::array<QLineEdit*, 7> fieldEdits() const;

protected:
    // Every opening starts in the Name field.
    void showEvent(QShowEvent* event) override;

private:
    bool storeEntry();

    void CmdOk_Click();
    void CmdCancel_Click();

    AppState& m_state;
    Forms& m_forms;
};

} // namespace tolvex
