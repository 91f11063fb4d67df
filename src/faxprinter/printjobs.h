// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The user's print-job folder, as the fax printer's backend fills it: for
// each job "<stamp>-<id>.job" (the print data) and "<stamp>-<id>.info"
// ("title=", "pages=" lines) beside it; the names sort in arrival order.
// A job that print mode could not send gets "<stamp>-<id>.failed" and waits
// until the user asks for it again. Whoever runs print mode on these jobs
// holds the folder's lock (".lock"), so that no job is faxed twice.
// QtCore only.

#include <QList>
#include <QLockFile>
#include <QString>
#include <memory>

namespace tolvex {

struct PrintJob
{
    QString path; // the .job file
    QString title;
    int pages = 0;
    bool failed = false; // print mode could not send it before

    QString basePath() const { return path.chopped(4); }
};

// <home>/.local/state/tolvex/printjobs, home from the user database (the
// print system cannot see the session's XDG_STATE_HOME, so neither side uses
// it); TOLVEX_PRINTJOBS_DIR names another folder.
QString printJobsFolder();

// Creates the folder (and the ones above it) when missing, owner-only; true
// when it is now a real folder of this user that nobody else may enter.
bool preparePrintJobsFolder(const QString& folder, QString* problem);

// The folder is this user's own, not a link, and closed to everyone else.
bool printJobsFolderIsPrivate(const QString& folder);

// The jobs in arrival order. Only regular files are listed, never links.
QList<PrintJob> listPrintJobs(const QString& folder);

// Removes the job and what lies beside it.
void removePrintJob(const PrintJob& job);
// Notes that print mode could not send the job (`why` is kept in the marker).
void markPrintJobFailed(const PrintJob& job, const QString& why);
void clearPrintJobFailed(const PrintJob& job);

// The folder's lock, taken when no one else holds it (nullptr otherwise).
std::unique_ptr<QLockFile> tryLockPrintJobs(const QString& folder);

} // namespace tolvex
