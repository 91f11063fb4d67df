#pragma once

#include <QDialog>
#include <QLineEdit>

namespace tolvex {

class AppState;
class Forms;

class frmAddressDetail : public QDialog
{
    Q_OBJECT

public:
    frmAddressDetail(AppState& state, Forms& forms, QWidget* parent = nullptr);
    int editmode = 0;
    int addrnumber = 0;
    QLineEdit* AName = nullptr;
    QLineEdit* AFaxNumber = nullptr;

private:
    AppState& m_state;
    Forms& m_forms;
};

} // namespace tolvex
