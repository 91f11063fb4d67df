#pragma once

#include <QDialog>

namespace tolvex {

class AppState;
class Forms;

class frmLogin : public QDialog
{
    Q_OBJECT

public:
    frmLogin(AppState& state, Forms& forms, QWidget* parent = nullptr);
    bool LoginSucceeded = false;

private:
    AppState& m_state;
    Forms& m_forms;
};

} // namespace tolvex
