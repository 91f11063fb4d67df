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

    // Prepares the dialog and shows it modally.
    void Open();

private:
    AppState& m_state;
    Forms& m_forms;
};

} // namespace tolvex
