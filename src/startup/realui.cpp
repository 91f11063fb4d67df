// SPDX-License-Identifier: GPL-3.0-or-later
#include "startup/realui.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

namespace tolvex {

// Shows messages and dialogs through nested Qt event loops, so timers and other events are still
// handled while a caller waits in message(), showModal() or wait(). endProgram() is the exception:
// it leaves the process at once.
UserInterface::Answer RealUserInterface::message(const QString& text, const QString& title,
                                                 Buttons buttons)
{
    QMessageBox box;
    box.setWindowTitle(title);
    // Texts can come from the server or from files: never read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    if (buttons == Buttons::YesNoCancel) {
        box.setIcon(QMessageBox::Question);
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Yes);
    } else if (buttons == Buttons::YesNo) {
        box.setIcon(QMessageBox::Question);
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // Enter and Escape both answer No here, whereas Enter in the three-button box above
        // answers Yes.
        box.setDefaultButton(QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    switch (box.exec()) {
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    case QMessageBox::Ok:
        return Answer::Ok;
    // Escape in the three-button box arrives here.
    default:
        return Answer::Cancel;
    }
}

void RealUserInterface::showModal(QDialog& dialog)
{
    // hide() ends exec(), which is how the buttons close a dialog.
    dialog.exec();
}

void RealUserInterface::endProgram(int exitCode)
{
    // _Exit does not flush the C streams, so text still buffered would be lost without these
    // calls.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(exitCode);
}

void RealUserInterface::processEvents()
{
    QCoreApplication::processEvents();
}

void RealUserInterface::wait(int milliseconds)
{
    QEventLoop loop;
    // The timer is what ends the loop. Other events run meanwhile, so the caller's state may have
    // changed on return.
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace tolvex
