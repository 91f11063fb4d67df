#include "addressbook/frmAddressBook.h"

#include "startup/appstate.h"
#include "startup/forms.h"

namespace tolvex {

frmAddressBook::frmAddressBook(AppState& state, Forms& forms, QWidget* parent)
    : QDialog(parent), m_state(state), m_forms(forms)
{
    setObjectName(QStringLiteral("frmAddressBook"));
    setWindowTitle(QStringLiteral("Address book"));
}

void frmAddressBook::Open()
{
    m_state.ui().showModal(*this);
}

} // namespace tolvex
