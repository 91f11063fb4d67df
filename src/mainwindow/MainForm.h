#pragma once

#include <QMainWindow>
#include <QTimer>

namespace tolvex {

class AppState;
class Forms;

class MainForm : public QMainWindow
{
    Q_OBJECT

public:
    MainForm(AppState& state, Forms& forms, QWidget* parent = nullptr);
    void addserver();
    QTimer* Timer1 = nullptr;

private:
    AppState& m_state;
    Forms& m_forms;
};

} // namespace tolvex
