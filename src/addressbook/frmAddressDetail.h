// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <array>

class QCheckBox;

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
    // Field 7: "1" asks for fine resolution.
    QCheckBox* AFine = nullptr;

    // The line edits of fields 0 to 6, in field order.
    std::array<QLineEdit*, 7> fieldEdits() const;
    // Shows field 7 of the entry being edited (empty for a new one). A box
    // left as it was keeps that text; ticked gives "1", cleared "0".
    void setFineField(const QString& text);
    // The user-visible name of field f, for messages.
    static QString fieldName(int f);

protected:
    // Every opening starts in the Name field.
    void showEvent(QShowEvent* event) override;

private:
    bool storeEntry();

    void CmdOk_Click();
    void CmdCancel_Click();

    QString fineField() const;

    AppState& m_state;
    Forms& m_forms;
    QString m_fineText;
    bool m_fineShown = false;
};

} // namespace tolvex
