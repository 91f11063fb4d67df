#include "startup/frmLogin.h"

#include "startup/appstate.h"
#include "startup/forms.h"

namespace tolvex {

frmLogin::frmLogin(AppState& state, Forms& forms, QWidget* parent)
    : QDialog(parent), m_state(state), m_forms(forms)
{
    setObjectName(QStringLiteral("frmLogin"));
    setWindowTitle(QStringLiteral("Login"));
}

} // namespace tolvex
