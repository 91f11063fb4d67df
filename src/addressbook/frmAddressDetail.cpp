#include "addressbook/frmAddressDetail.h"

#include "startup/appstate.h"
#include "startup/forms.h"

namespace tolvex {

frmAddressDetail::frmAddressDetail(AppState& state, Forms& forms, QWidget* parent)
    : QDialog(parent), m_state(state), m_forms(forms)
{
    setObjectName(QStringLiteral("frmAddressDetail"));
    setWindowTitle(QStringLiteral("Address"));
}

} // namespace tolvex
