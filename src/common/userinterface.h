// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The seam between the program's logic and the person in front of it:
// message boxes, modal showing and ending the run. The real implementation
// uses QMessageBox and QDialog::exec(); tests answer in advance.

#include <QString>

class QDialog;

namespace tolvex {

inline const QString APP_TITLE = QStringLiteral("tolvex");

class UserInterface
{
public:
    // YesNo makes No the default: for questions whose Yes cannot be undone.
    enum class Buttons
    {
        Ok,
        YesNoCancel,
        YesNo
    };
    enum class Answer
    {
        Ok,
        Yes,
        No,
        Cancel
    };

    virtual ~UserInterface() = default;

    // Shows a message box and returns the button pressed.
    virtual Answer message(const QString& text, const QString& title = APP_TITLE,
                           Buttons buttons = Buttons::Ok) = 0;

    // Shows dialog modally and returns when it is hidden or closed.
    virtual void showModal(QDialog& dialog) = 0;

    // Ends the program at once: no window gets a close event and no further
    // event is processed. A test implementation records the call and returns,
    // so callers must return right after calling it.
    virtual void endProgram(int exitCode) = 0;

    // Lets pending window events be processed once.
    virtual void processEvents() = 0;

    // Waits the given time while the windows stay painted.
    virtual void wait(int milliseconds) = 0;
};

} // namespace tolvex
