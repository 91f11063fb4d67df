// SPDX-License-Identifier: GPL-3.0-or-later
#include "addressbook/frmAddressbookSetup.h"

#include "addressbook/frmAddressBookSource.h"
#include "app/appstate.h"
#include "app/forms.h"
#include "common/twips.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace tolvex {

// Builds the list and its buttons; the list stays empty until refill() runs.
frmAddressbookSetup::frmAddressbookSetup(AppState& state, Forms& forms, QWidget* parent)
    : QDialog(parent), m_state(state), m_forms(forms)
{
    setObjectName(QStringLiteral("frmAddressbookSetup"));
    setWindowTitle(tr("Define addressbook"));
    resize(twipsToPixels(5400), twipsToPixels(3600));

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("AddressBooks"));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);

    auto* cmdAdd = new QPushButton(tr("&New"), this);
    cmdAdd->setObjectName(QStringLiteral("CmdAdd"));
    auto* cmdEdit = new QPushButton(tr("&Edit"), this);
    cmdEdit->setObjectName(QStringLiteral("CmdEdit"));
    cmdEdit->setEnabled(false); // definitions cannot be edited; the button has no action
    auto* cmdDelete = new QPushButton(tr("&Delete"), this);
    cmdDelete->setObjectName(QStringLiteral("CmdDelete"));
    auto* cmdOk = new QPushButton(tr("&Ok"), this);
    cmdOk->setObjectName(QStringLiteral("CmdOk"));
    cmdOk->setDefault(true);

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(cmdAdd);
    buttons->addWidget(cmdEdit);
    buttons->addWidget(cmdDelete);
    buttons->addStretch();

    auto* grid = new QGridLayout(this);
    grid->addWidget(m_list, 0, 0);
    grid->addLayout(buttons, 0, 1);
    grid->addWidget(cmdOk, 1, 0, Qt::AlignLeft);
    grid->setRowStretch(0, 1);

    connect(cmdAdd, &QPushButton::clicked, this, &frmAddressbookSetup::CmdAdd_Click);
    connect(cmdDelete, &QPushButton::clicked, this, &frmAddressbookSetup::CmdDelete_Click);
    connect(cmdOk, &QPushButton::clicked, this, &frmAddressbookSetup::CmdOk_Click);
}

// The dialog can be shown again after Ok has hidden it, so the list is rebuilt before each modal
// showing.
void frmAddressbookSetup::Open()
{
    refill();
    m_state.ui().showModal(*this);
}

// Row i shows definition i, and CmdDelete_Click() relies on that when it passes the row on as an
// index. Sorting or filtering the list here would make it delete the wrong definition.
void frmAddressbookSetup::refill()
{
    m_list->clear();
    const auto& settings = m_state.settings;
    for (int i = 0; i < settings.addressBookDefCount; ++i)
        m_list->addItem(settings.addressBookDefs[i].name);
}

// deleteLater() waits for the event loop, so the base call below still has a live object. Ok
// merely hides the dialog and does not come through here.
void frmAddressbookSetup::closeEvent(QCloseEvent* event)
{
    deleteLater();
    QDialog::closeEvent(event);
}

// Checks for room before the second dialog opens, so the user does not type a definition that has
// no place.
void frmAddressbookSetup::CmdAdd_Click()
{
    if (frmAddressBookSource::refuseIfFull(m_state))
        return;
    m_state.ui().showModal(m_forms.addressBookSource());
}

void frmAddressbookSetup::CmdDelete_Click()
{
    auto& settings = m_state.settings;
    const int n = m_list->currentRow();
    // A list can have a current row with nothing selected, so the row number alone does not prove
    // a choice. With no current row, n is -1.
    if (n < 0 || n >= settings.addressBookDefCount || m_list->selectedItems().isEmpty())
        return;
    // The list is rebuilt whether or not storing succeeded, so it shows what the settings now
    // hold; the error message follows.
    const StoreResult stored = settings.removeAddressBookDef(n);
    refill();
    if (!stored)
        m_state.ui().message(stored.error);
}

void frmAddressbookSetup::CmdOk_Click()
{
    hide();
}

} // namespace tolvex
