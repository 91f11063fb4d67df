// SPDX-License-Identifier: GPL-3.0-or-later
#include "addressbook/frmAddressBookSource.h"

#include "addressbook/frmAddressbookSetup.h"
#include "app/appstate.h"
#include "app/forms.h"
#include "common/fileutils.h"
#include "common/twips.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <algorithm>

namespace tolvex {

// Builds the form with a preset name and file, so that it can be confirmed as it stands. The radio
// buttons are not kept as members: the text file is the one source that can be chosen, and
// CmdOk_Click does not ask which is set.
frmAddressBookSource::frmAddressBookSource(AppState& state, Forms& forms, QWidget* parent)
    : QDialog(parent), m_state(state), m_forms(forms)
{
    setObjectName(QStringLiteral("frmAddressBookSource"));
    setWindowTitle(tr("Addressbook"));
    resize(twipsToPixels(6000), twipsToPixels(3300));

    m_name = new QLineEdit(tr("address book"), this);
    m_name->setObjectName(QStringLiteral("Adrbookname"));
    auto* nameLabel = new QLabel(tr("&Name:"), this);
    nameLabel->setBuddy(m_name);

    auto* option1 = new QRadioButton(tr("&Textfile (Vava-Style):"), this);
    option1->setObjectName(QStringLiteral("Option1"));
    option1->setChecked(true);
    // The preset path lies in the user's documents folder; it is only a suggestion, and no file is
    // created before Ok.
    m_file = new QLineEdit(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
                               QStringLiteral("/test.phb"),
                           this);
    m_file->setObjectName(QStringLiteral("adrtextfilename"));
    auto* fileLabel = new QLabel(tr("&File:"), this);
    fileLabel->setBuddy(m_file);

    // The other sources are not available; they are shown disabled.
    auto* option2 = new QRadioButton(tr("O&utlookcontacts"), this);
    option2->setObjectName(QStringLiteral("Option2"));
    option2->setEnabled(false);
    auto* option3 = new QRadioButton(tr("O&dbc"), this);
    option3->setObjectName(QStringLiteral("Option3"));
    option3->setEnabled(false);
    auto* dsn = new QLineEdit(this);
    dsn->setObjectName(QStringLiteral("Text3"));
    dsn->setEnabled(false);
    auto* dsnLabel = new QLabel(tr("D&SN:"), this);
    dsnLabel->setBuddy(dsn);
    dsnLabel->setEnabled(false);

    auto* cmdOk = new QPushButton(tr("&Ok"), this);
    cmdOk->setObjectName(QStringLiteral("CmdOk"));
    cmdOk->setDefault(true);
    auto* cmdCancel = new QPushButton(tr("&Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("CmdCancel"));

    const int indent = twipsToPixels(360);
    auto* grid = new QGridLayout(this);
    grid->setColumnMinimumWidth(0, indent);
    grid->addWidget(nameLabel, 0, 0, 1, 2);
    grid->addWidget(m_name, 0, 2);
    grid->addWidget(option1, 1, 0, 1, 3);
    grid->addWidget(fileLabel, 2, 1);
    grid->addWidget(m_file, 2, 2);
    grid->addWidget(option2, 3, 0, 1, 3);
    grid->addWidget(option3, 4, 0, 1, 3);
    grid->addWidget(dsnLabel, 5, 1);
    grid->addWidget(dsn, 5, 2);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(cmdOk);
    bottom->addWidget(cmdCancel);
    bottom->addStretch();
    grid->addLayout(bottom, 6, 0, 1, 3);
    grid->setColumnStretch(2, 1);

    connect(cmdOk, &QPushButton::clicked, this, &frmAddressBookSource::CmdOk_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmAddressBookSource::CmdCancel_Click);
}

bool frmAddressBookSource::refuseIfFull(AppState& state)
{
    // Works on the state it is given and not on the fields of the form, so the limit can be tested
    // apart from what was typed. At exactly MAX_ADDRESS_BOOK_DEFS a further book is refused.
    if (state.settings.addressBookDefCount < MAX_ADDRESS_BOOK_DEFS)
        return false;
    state.ui().message(
        tr("No more than %1 address books can be defined.").arg(MAX_ADDRESS_BOOK_DEFS));
    return true;
}

// The name becomes a key of the settings hive: it must be there, be one key
// (no "\"), fit on one line, and differ from every other definition as the
// hive compares names, or two books would be stored as one.
bool frmAddressBookSource::nameAcceptable(const QString& name)
{
    // Trimming serves the test only. A name of nothing but spaces is refused, while " Home" is
    // accepted and stored with its leading space.
    if (name.trimmed().isEmpty()) {
        m_state.ui().message(tr("Please enter a name for the address book."));
        return false;
    }
    // A key name in the hive file stands on one line: no line break, tab or
    // other control character.
    const bool hasControl = std::any_of(name.begin(), name.end(), [](QChar c) {
        // Covers both ranges of control characters and the delete character between them: a tab
        // (0x09) or 0x85 is refused, while the no-break space (0xa0) is the first one allowed
        // again.
        return c.unicode() < 0x20 || c.unicode() == 0x7f ||
               (c.unicode() >= 0x80 && c.unicode() < 0xa0);
    });
    if (name.contains(QLatin1Char('\\')) || hasControl) {
        m_state.ui().message(tr("The name of an address book cannot contain \"\\\", a line break, "
                                "a tab or another control character."));
        return false;
    }
    const auto& settings = m_state.settings;
    for (int i = 0; i < settings.addressBookDefCount; ++i) {
        // "HOME" is refused when "Home" is defined. frmAddressBook finds its held book by the same
        // comparison, so the two should change together.
        if (settings.addressBookDefs[i].name.compare(name, Qt::CaseInsensitive) == 0) {
            m_state.ui().message(tr("An address book named \"%1\" already exists.").arg(name));
            return false;
        }
    }
    return true;
}

void frmAddressBookSource::closeEvent(QCloseEvent* event)
{
    // Closing from the title bar discards the form, typed text included. The object is deleted
    // once control is back in the event loop, so the base class can still handle the event.
    deleteLater();
    QDialog::closeEvent(event);
}

void frmAddressBookSource::CmdOk_Click()
{
    const QString name = m_name->text();
    const QString path = m_file->text();
    // Both checks come before any file is touched, so a refused name or a full list leaves no
    // stray empty book on disk. The limit goes first, since no other name would help there.
    if (refuseIfFull(m_state) || !nameAcceptable(name))
        return;
    // Only a path where nothing exists gets an empty book; an existing file
    // of any kind is taken as it is and never overwritten.
    if (!FileExists(AddressBook::resolvePath(path))) {
        const PhoneBookResult created = AddressBook::CreatePhoneBook(path, true);
        if (!created.ok) {
            m_state.ui().message(created.error);
            return;
        }
    }
    // From here on the book's file may exist without a definition if storing fails; the next
    // attempt with the same path then finds the file and takes it as it is.
    const StoreResult stored = m_state.settings.addAddressBookDef({name, 0, path});
    // Refilled before the result is looked at, so that the setup dialog shows the definitions as
    // they now are when an error message appears.
    m_forms.addressbookSetup().refill();
    if (!stored)
        m_state.ui().message(stored.error);
    hide();
}

void frmAddressBookSource::CmdCancel_Click()
{
    // Only hides: the typed name and file stay in the fields if this same object is shown again.
    hide();
}

} // namespace tolvex
