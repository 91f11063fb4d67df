#include "mainwindow/frmJobinfo.h"

#include "startup/appstate.h"
#include "startup/forms.h"

namespace tolvex {

frmJobinfo::frmJobinfo(AppState& state, Forms& forms, QWidget* parent)
    : QDialog(parent), m_state(state), m_forms(forms)
{
    setObjectName(QStringLiteral("frmJobinfo"));
    setWindowTitle(QStringLiteral("Jobinfo"));
}

} // namespace tolvex
