// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The offer at a normal start: print jobs that reached the fax printer while
// no session picked them up (or that print mode could not send) wait in the
// user's print-job folder until the user takes them up here.

#include <QString>

namespace tolvex {

class ProcessLauncher;
class UserInterface;

// "2 print jobs are waiting to be faxed" for count 2 (the offer's first line).
QString waitingPrintJobsText(int count);

// Counts the jobs in folder; when there are some and no watcher is at work on
// them, asks the user and, on Yes, starts the watcher (`watcher` --once) to
// run print mode for each. Returns the number of jobs offered.
int offerWaitingPrintJobs(UserInterface& ui, ProcessLauncher& launcher, const QString& folder,
                          const QString& watcher);

} // namespace tolvex
