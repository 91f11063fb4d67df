#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QListWidget>

namespace tolvex {

class AppState;
class Forms;

class Sendfax : public QDialog
{
    Q_OBJECT

public:
    Sendfax(AppState& state, Forms& forms, QWidget* parent = nullptr);
    QLineEdit* faxnumber = nullptr;
    QLineEdit* faxfile = nullptr;
    QListWidget* faxdocuments = nullptr;

private:
    AppState& m_state;
    Forms& m_forms;
};

} // namespace tolvex
