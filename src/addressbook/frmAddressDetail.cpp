#include "addressbook/frmAddressDetail.h"

#include "addressbook/frmAddressBook.h"
#include "app/appstate.h"
#include "app/forms.h"
#include "common/twips.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace tolvex {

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
    auto* nameLabel = new QLabel(tr("Name:"), this);
    nameLabel->setBuddy(AName);
    auto* numberLabel = new QLabel(tr("Faxnumber:"), this);
    numberLabel->setBuddy(AFaxNumber);

    const std::pair<QLineEdit**, std::pair<const char*, QString>> extras[] = {
        {&ARecipient, {"ARecipient", tr("Recipient:")}},
        {&ACompany, {"ACompany", tr("Company:")}},
        {&ALocation, {"ALocation", tr("Location:")}},
        {&AVoiceNumber, {"AVoiceNumber", tr("Voice number:")}},
        {&ARemarks, {"ARemarks", tr("Remarks:")}},
    };

    auto* cmdOk = new QPushButton(tr("Ok"), this);
    cmdOk->setObjectName(QStringLiteral("CmdOk"));
    cmdOk->setDefault(true);
    auto* cmdCancel = new QPushButton(tr("Cancel"), this);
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
    grid->addLayout(bottom, row, 0, 1, 2);

    connect(cmdOk, &QPushButton::clicked, this, &frmAddressDetail::CmdOk_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmAddressDetail::CmdCancel_Click);
}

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
    const QString name = AName->text();
    const QString number = AFaxNumber->text();
    if (editmode != 1 && editmode != 2)
        return true;
    // Nothing could be sent to an entry without a number.
    if (number.trimmed().isEmpty()) {
        m_state.ui().message(tr("An address needs at least a fax number."));
        AFaxNumber->setFocus(Qt::OtherFocusReason);
        return false;
    }
    if (!AddressBook::storable(name) || !AddressBook::storable(number)) {
        m_state.ui().message(tr("Name and faxnumber cannot contain \"|\" or a line break."));
        return false;
    }
    const auto edits = fieldEdits();
    for (int f = 2; f < int(edits.size()); ++f) {
        if (!AddressBook::storable(edits[f]->text())) {
            m_state.ui().message(tr("The address fields cannot contain \"|\" or a line break."));
            return false;
        }
    }
    const QString notEncodable =
        tr("Name and faxnumber hold characters this address book cannot store.");
    if (editmode == 1) {
        if (addrnumber < 0 || addrnumber >= book.addressEntryCount)
            return true;
        const AddressEntry before = book.addressEntries[addrnumber];
        bool stored = true;
        for (int f = 0; stored && f < int(edits.size()); ++f)
            stored = book.setText(addrnumber, f, edits[f]->text());
        if (!stored) {
            book.addressEntries[addrnumber] = before;
            m_state.ui().message(notEncodable);
            return false;
        }
        return true;
    }
    if (m_forms.addressBook().refuseIfFull())
        return false;
    QStringList texts;
    for (const QLineEdit* edit : edits)
        texts << edit->text();
    if (!book.appendEntry(texts)) {
        m_state.ui().message(notEncodable);
        return false;
    }
    return true;
}

std::array<QLineEdit*, 7> frmAddressDetail::fieldEdits() const
{
    return {AName, AFaxNumber, ARecipient, ACompany, ALocation, AVoiceNumber, ARemarks};
}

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

void frmAddressDetail::CmdCancel_Click()
{
    hide();
}

} // namespace tolvex
