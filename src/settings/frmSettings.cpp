/*
 * Names and titles the settings dialog, and shows it modally through the ui() object of the shared
 * application state.
 */
#include "settings/frmSettings.h"

#include "startup/appstate.h"
#include "startup/forms.h"

namespace tolvex {

frmSettings::frmSettings(AppState& state, Forms& forms, QWidget* parent)
    : QDialog(parent), m_state(state), m_forms(forms)
{
    setObjectName(QStringLiteral("frmSettings"));
    setWindowTitle(QStringLiteral("Settings"));
}

void frmSettings::Open()
{
    m_state.ui().showModal(*this);
}

} // namespace tolvex
