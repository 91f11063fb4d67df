// SPDX-License-Identifier: GPL-3.0-or-later
#include "startup/printjoboffer.h"

#include "common/shellutils.h"
#include "common/userinterface.h"
#include "faxprinter/printjobs.h"

#include <QCoreApplication>

namespace tolvex {

namespace {

// Offers the print jobs left in a folder: the folder is checked, probed for a lock and counted,
// and a Yes starts the watcher program. The jobs themselves are only listed here. A result of 0
// stands for a refused or locked folder as well as for an empty one.
constexpr int SHOW_NORMAL_NOT_ACTIVATED = 4;
constexpr int SHELL_STARTED_ABOVE = 32;

} // namespace

QString waitingPrintJobsText(int count)
{
    if (count == 1)
        return QCoreApplication::translate("tolvex", "1 print job is waiting to be faxed");
    return QCoreApplication::translate("tolvex", "%1 print jobs are waiting to be faxed")
        .arg(count);
}

int offerWaitingPrintJobs(UserInterface& ui, ProcessLauncher& launcher, const QString& folder,
                          const QString& watcher)
{
    if (!printJobsFolderIsPrivate(folder))
        return 0;
    {
        // A watcher holding the folder is sending them right now.
        const auto lock = tryLockPrintJobs(folder);
        // The lock is only a probe. It is released at the end of this block, so it is not held
        // while the user decides or when the watcher starts.
        if (!lock)
            return 0;
    }
    const int count = static_cast<int>(listPrintJobs(folder).size());
    if (count == 0)
        return 0;
    const QString question = count == 1 ? QCoreApplication::translate("tolvex", "Fax it now?")
                                        : QCoreApplication::translate("tolvex", "Fax them now?");
    const auto answer =
        ui.message(waitingPrintJobsText(count) + QStringLiteral("\r\n\r\n") + question, APP_TITLE,
                   UserInterface::Buttons::YesNoCancel);
    if (answer != UserInterface::Answer::Yes)
        return count;
    // A result of 32 counts as a failed start, 33 as a started one. A failure is reported but does
    // not change the returned count.
    if (launcher.shellStart(watcher, QStringLiteral("--once"), QString(),
                            SHOW_NORMAL_NOT_ACTIVATED) <= SHELL_STARTED_ABOVE)
        ui.message(QCoreApplication::translate("tolvex", "Cannot start \"%1\".").arg(watcher));
    return count;
}

} // namespace tolvex
