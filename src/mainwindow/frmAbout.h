#pragma once

#include <QDialog>

namespace tolvex {

class AppState;
class Forms;

class frmAbout : public QDialog
{
    Q_OBJECT

public:
    frmAbout(AppState& state, Forms& forms, QWidget* parent = nullptr);

private:
    AppState& m_state;
    Forms& m_forms;
};

} // namespace tolvex
