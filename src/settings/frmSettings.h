#pragma once

#include <QDialog>

namespace tolvex {

class AppState;
class Forms;

class frmSettings : public QDialog
{
    Q_OBJECT

public:
    frmSettings(AppState& state, Forms& forms, QWidget* parent = nullptr);

private:
    AppState& m_state;
    Forms& m_forms;
};

} // namespace tolvex
