#include "mainwindow/frmAbout.h"

#include "startup/appstate.h"
#include "startup/forms.h"

namespace tolvex {

frmAbout::frmAbout(AppState& state, Forms& forms, QWidget* parent)
    : QDialog(parent), m_state(state), m_forms(forms)
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("About tolvex"));
}

} // namespace tolvex
