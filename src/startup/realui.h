// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The user interface of a real run: Qt message boxes and nested event loops.

#include "common/userinterface.h"

namespace tolvex {

class RealUserInterface final : public UserInterface
{
public:
    Answer message(const QString& text, const QString& title = APP_TITLE,
                   Buttons buttons = Buttons::Ok) override;
    void showModal(QDialog& dialog) override;
    // Flushes the standard streams and ends the process without running any
    // destructor or close event. Every file the program writes is written
    // synchronously, so nothing is left half-written.
    [[noreturn]] void endProgram(int exitCode) override;
    void processEvents() override;
    void wait(int milliseconds) override;
};

} // namespace tolvex
