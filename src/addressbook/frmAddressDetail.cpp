// SPDX-License-Identifier: GPL-3.0-or-later
#include "addressbook/frmAddressDetail.h"

#include "addressbook/frmAddressBook.h"
#include "app/appstate.h"
#include "app/forms.h"
#include "common/twips.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace tolvex {

// Builds the widgets once. editmode and addrnumber are not arguments: they keep their 0 until set
// from outside, and in mode 0 storeEntry() writes nothing.
frmAddressDetail::frmAddressDetail(AppState& state, Forms& forms, QWidget* parent)
    : QDialog(parent), m_state(state), m_forms(forms)
{
    setObjectName(QStringLiteral("frmAddressDetail"));
    setWindowTitle(tr("Address"));
    resize(twipsToPixels(5200), twipsToPixels(1900));

    AName = new QLineEdit(this);
    AName->setObjectName(QStringLiteral("AName"));
    AFaxNumber = new QLineEdit(this);
    AFaxNumber->setObjectName(QStringLiteral("AFaxNumber"));
    auto* nameLabel = new QLabel(tr("&Name:"), this);
    nameLabel->setBuddy(AName);
    auto* numberLabel = new QLabel(tr("&Faxnumber:"), this);
    numberLabel->setBuddy(AFaxNumber);

    // Holds the addresses of the member pointers, because the line edits do not exist yet; the
    // loop below creates them. The order here gives grid rows 2 to 6 and must match field numbers
    // 2 to 6.
    const std::pair<QLineEdit**, std::pair<const char*, QString>> extras[] = {
        {&ARecipient, {"ARecipient", tr("&Recipient:")}},
        {&ACompany, {"ACompany", tr("&Company:")}},
        {&ALocation, {"ALocation", tr("&Location:")}},
        {&AVoiceNumber, {"AVoiceNumber", tr("&Voice number:")}},
        {&ARemarks, {"ARemarks", tr("R&emarks:")}},
    };

    auto* cmdOk = new QPushButton(tr("&Ok"), this);
    cmdOk->setObjectName(QStringLiteral("CmdOk"));
    cmdOk->setDefault(true);
    auto* cmdCancel = new QPushButton(tr("C&ancel"), this);
    cmdCancel->setObjectName(QStringLiteral("CmdCancel"));

    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(cmdOk);
    bottom->addWidget(cmdCancel);
    bottom->addStretch();

    auto* grid = new QGridLayout(this);
    grid->addWidget(nameLabel, 0, 0);
    grid->addWidget(AName, 0, 1);
    grid->addWidget(numberLabel, 1, 0);
    grid->addWidget(AFaxNumber, 1, 1);
    int row = 2;
    for (const auto& [edit, text] : extras) {
        *edit = new QLineEdit(this);
        (*edit)->setObjectName(QLatin1String(text.first));
        auto* label = new QLabel(text.second, this);
        label->setBuddy(*edit);
        grid->addWidget(label, row, 0);
        grid->addWidget(*edit, row, 1);
        ++row;
    }
    AFine = new QCheckBox(tr("F&ine resolution"), this);
    AFine->setObjectName(QStringLiteral("AFine"));
    grid->addWidget(AFine, row++, 1);
    // The loop leaves row at 7, the tick box takes 7 and moves it on, so the buttons land in row 8
    // across both columns.
    grid->addLayout(bottom, row, 0, 1, 2);

    connect(cmdOk, &QPushButton::clicked, this, &frmAddressDetail::CmdOk_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmAddressDetail::CmdCancel_Click);
}

// Both buttons hide the dialog rather than destroy it, so the focus would otherwise still be where
// the last use left it.
void frmAddressDetail::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    AName->setFocus(Qt::OtherFocusReason);
}

// Writes the typed texts into the held entries; false (with the reason shown
// and the entries unchanged) when they cannot be stored.
bool frmAddressDetail::storeEntry()
{
    AddressBook& book = m_state.addressBook;
    // Without a valid mode there is nothing to write, and true lets CmdOk_Click() go on and hide
    // the dialog. The same holds below for an entry number outside 0 to addressEntryCount - 1.
    if (editmode != 1 && editmode != 2)
        return true;
    if (editmode == 1 && (addrnumber < 0 || addrnumber >= book.addressEntryCount))
        return true;
    // Nothing could be sent to a new entry without a number. Entries made
    // elsewhere (other programs' books, imports) may lack one and stay
    // editable.
    if (editmode == 2 && AFaxNumber->text().trimmed().isEmpty()) {
        m_state.ui().message(tr("An address needs at least a fax number."));
        AFaxNumber->setFocus(Qt::OtherFocusReason);
        return false;
    }
    // Checks the seven texts before the first one is written. Checking and writing in one loop
    // could leave an entry half changed when a later field is refused. The index f is at once the
    // position in fieldEdits(), the field number in the book and the argument of fieldName().
    const auto edits = fieldEdits();
    for (int f = 0; f < int(edits.size()); ++f) {
        const QString text = edits[f]->text();
        QString refusal;
        if (!AddressBook::storable(text))
            refusal = tr("The field \"%1\" cannot contain \"|\" or a line break.");
        else if (!book.canStore(text))
            refusal = tr("The field \"%1\" holds characters this address book cannot store.");
        if (refusal.isEmpty())
            continue;
        m_state.ui().message(refusal.arg(fieldName(f)));
        edits[f]->setFocus(Qt::OtherFocusReason);
        return false;
    }
    if (editmode == 1) {
        // The results are dropped because these texts have just passed storable() and canStore().
        // Field 7 has no line edit and is written separately.
        for (int f = 0; f < int(edits.size()); ++f)
            (void)book.setText(addrnumber, f, edits[f]->text());
        (void)book.setText(addrnumber, 7, fineField());
        return true;
    }
    // Matters for a new entry alone; changing an existing one needs no further room.
    if (m_forms.addressBook().refuseIfFull())
        return false;
    // appendEntry() gets the texts by position: fields 0 to 6 from the edits, then field 7.
    QStringList texts;
    for (const QLineEdit* edit : edits)
        texts << edit->text();
    texts << fineField();
    return book.appendEntry(texts);
}

// Keeps the raw text together with the tick state derived from it, so fineField() can tell whether
// the box was changed. " 1 " shows ticked; "yes" or an empty text shows cleared.
void frmAddressDetail::setFineField(const QString& text)
{
    m_fineText = text;
    m_fineShown = text.trimmed() == QLatin1String("1");
    AFine->setChecked(m_fineShown);
}

QString frmAddressDetail::fineField() const
{
    // An unchanged box gives back the original text: an entry holding "yes" shows cleared and
    // keeps "yes" after Ok. Ticking and clearing again counts as unchanged too. A new entry skips
    // this and gets "1" or "0".
    if (AFine->isChecked() == m_fineShown && editmode == 1)
        return m_fineText;
    return AFine->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
}

// The numbers follow the order of fieldEdits(); a number outside 0 to 6 gets the name of field 7.
QString frmAddressDetail::fieldName(int f)
{
    switch (f) {
    case 0:
        return tr("Name");
    case 1:
        return tr("Faxnumber");
    case 2:
        return tr("Recipient");
    case 3:
        return tr("Company");
    case 4:
        return tr("Location");
    case 5:
        return tr("Voice number");
    case 6:
        return tr("Remarks");
    default:
        return tr("Fine resolution");
    }
}

std::array<QLineEdit*, 7> frmAddressDetail::fieldEdits() const
{
    return {AName, AFaxNumber, ARecipient, ACompany, ALocation, AVoiceNumber, ARemarks};
}

// The order matters: the entry is stored in memory first, then the list is rebuilt and the book
// saved from it. A refused entry returns early, leaving the dialog open with the typed texts.
void frmAddressDetail::CmdOk_Click()
{
    frmAddressBook& addressBook = m_forms.addressBook();
    if (addressBook.selectedBook() < 0) {
        // No book to save to: changing memory alone would be lost silently.
        hide();
        return;
    }
    if (!storeEntry())
        return;
    addressBook.listEntries();
    addressBook.saveSelectedBook();
    hide();
}

// Typed texts reach the book through storeEntry() alone, so hiding discards them as far as the
// book is concerned.
void frmAddressDetail::CmdCancel_Click()
{
    hide();
}

} // namespace tolvex
