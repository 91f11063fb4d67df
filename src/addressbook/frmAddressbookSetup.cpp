#include "addressbook/frmAddressbookSetup.h"

#include "startup/appstate.h"
#include "startup/forms.h"

namespace tolvex {

frmAddressbookSetup::frmAddressbookSetup(AppState& state, Forms& forms, QWidget* parent)
    : QDialog(parent), m_state(state), m_forms(forms)
{
    setObjectName(QStringLiteral("frmAddressbookSetup"));
    setWindowTitle(QStringLiteral("Define addressbook"));
}

void frmAddressbookSetup::Open()
{
    m_state.ui().showModal(*this);
}

} // namespace tolvex
