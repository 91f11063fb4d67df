#include "sendfax/Sendfax.h"

#include "startup/appstate.h"
#include "startup/forms.h"

namespace tolvex {

Sendfax::Sendfax(AppState& state, Forms& forms, QWidget* parent)
    : QDialog(parent), m_state(state), m_forms(forms)
{
    setObjectName(QStringLiteral("Sendfax"));
    setWindowTitle(QStringLiteral("Send a fax"));
}

} // namespace tolvex
