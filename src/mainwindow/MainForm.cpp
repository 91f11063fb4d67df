#include "mainwindow/MainForm.h"

#include "startup/appstate.h"
#include "startup/forms.h"

namespace tolvex {

MainForm::MainForm(AppState& state, Forms& forms, QWidget* parent)
    : QMainWindow(parent), m_state(state), m_forms(forms)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Hylafax Client"));
}

} // namespace tolvex

namespace tolvex {
void MainForm::addserver() {}
} // namespace tolvex
