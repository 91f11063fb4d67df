// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Start-up: settings, the connection component, login, session set-up and
// the run mode chosen by the command line.

#include <QString>
#include <QStringList>

namespace tolvex {

class AppState;
class Forms;

enum class MainOutcome
{
    RunEventLoop, // normal mode: the main window is shown and drives the run
    Ended         // the program was ended through UserInterface::endProgram
};

inline const QString PRINT_MODE_ARGUMENT = QStringLiteral("printdialog");

// Runs start-up on state.commandLine. After Ended the caller must not go on.
MainOutcome Main(AppState& state, Forms& forms);

// Shows the login dialog; after OK stores the four values it holds and
// returns true; after Cancel returns false.
bool askForLogin(AppState& state, Forms& forms);

// The prompt offering to register the component, errorText being the
// loader's description of the failed creation.
QString registrationPrompt(const QString& errorText);

// The debug level handed to the connection: the setting's level
// (parseDebugLevel), otherwise 0.
qint16 debugLevelFromSetting(const QString& text);

// The argument text: the arguments after the program name joined by spaces.
QString commandLineText(const QStringList& arguments);

} // namespace tolvex
