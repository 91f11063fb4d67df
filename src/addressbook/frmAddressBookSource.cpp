#include "addressbook/frmAddressBookSource.h"

#include "startup/appstate.h"
#include "startup/forms.h"

namespace tolvex {

frmAddressBookSource::frmAddressBookSource(AppState& state, Forms& forms, QWidget* parent)
    : QDialog(parent), m_state(state), m_forms(forms)
{
    setObjectName(QStringLiteral("frmAddressBookSource"));
    setWindowTitle(QStringLiteral("Addressbook"));
}

} // namespace tolvex
