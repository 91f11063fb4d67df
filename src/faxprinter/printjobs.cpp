// SPDX-License-Identifier: GPL-3.0-or-later
#include "faxprinter/printjobs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvex {

namespace {

// Takes the home folder from the user database entry of the real uid, as the backend does, so that
// a changed HOME cannot send the two sides to different folders. QDir::homePath() serves only when
// there is no entry or its path is not absolute.
QString homeFromUserDatabase()
{
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
        return QFile::decodeName(pw->pw_dir);
    return QDir::homePath();
}

bool isOwnPrivateFolder(const QString& path)
{
    struct stat st
    {
    };
    // lstat does not follow a link at path itself, so a link fails S_ISDIR even when its target is
    // private. Any group or other bit disqualifies: mode 0700 passes, 0750 does not.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

void readInfo(PrintJob& job)
{
    QFile info(job.basePath() + QStringLiteral(".info"));
    if (!info.open(QIODevice::ReadOnly))
        return;
    // A few short lines; anything longer is not ours.
    const QByteArray text = info.read(8192);
    // The backend replaces control characters in the title, so a title cannot spill into a second
    // line. Both keys are six characters long, hence mid(6); a page count that is not a number
    // becomes 0.
    for (const QByteArray& line : text.split('\n')) {
        if (line.startsWith("title="))
            job.title = QString::fromUtf8(line.mid(6));
        else if (line.startsWith("pages="))
            job.pages = line.mid(6).toInt();
    }
}

} // namespace

QString printJobsFolder()
{
    const QString configured = qEnvironmentVariable("TOLVEX_PRINTJOBS_DIR");
    if (!configured.isEmpty())
        return configured;
    // Must stay equal to the backend's FOLDER_PATH below the owner's home, or stored jobs are
    // never found here.
    return homeFromUserDatabase() + QStringLiteral("/.local/state/tolvex/printjobs");
}

bool preparePrintJobsFolder(const QString& folder, QString* problem)
{
    // The program's own two levels are private; what lies above may be shared.
    const QString parent = QFileInfo(folder).path();
    // Parent comes first, so folder can be made inside it. The mode applies only to folders
    // created here; an existing one keeps its own, and the check below decides whether folder is
    // usable.
    for (const QString& dir : {parent, folder}) {
        if (!QFileInfo::exists(dir)) {
            QDir().mkpath(QFileInfo(dir).path());
            QDir().mkdir(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    }
    if (!printJobsFolderIsPrivate(folder)) {
        if (problem)
            *problem = QCoreApplication::translate("tolvex::PrintJobs",
                                                   "The print-job folder %1 is missing, not yours "
                                                   "or open to other users.")
                           .arg(folder);
        return false;
    }
    return true;
}

bool printJobsFolderIsPrivate(const QString& folder)
{
    return isOwnPrivateFolder(folder);
}

QList<PrintJob> listPrintJobs(const QString& folder)
{
    QList<PrintJob> jobs;
    const QStringList names =
        QDir(folder).entryList({QStringLiteral("*.job")}, QDir::Files | QDir::NoSymLinks);
    for (const QString& name : names) {
        if (name.startsWith(QLatin1Char('.')))
            continue; // still being written
        PrintJob job;
        job.path = folder + QLatin1Char('/') + name;
        job.failed = QFileInfo::exists(job.basePath() + QStringLiteral(".failed"));
        readInfo(job);
        jobs << job;
    }
    // Backend names start with a fixed-width UTC time, so path order is storing order:
    // 20240105-093000 comes before 20240105-101500.
    std::sort(jobs.begin(), jobs.end(),
              [](const PrintJob& a, const PrintJob& b) { return a.path < b.path; });
    return jobs;
}

void removePrintJob(const PrintJob& job)
{
    // The .job file goes first because listing looks for it alone: an interrupted removal leaves
    // no job listed without its title.
    QFile::remove(job.path);
    QFile::remove(job.basePath() + QStringLiteral(".info"));
    QFile::remove(job.basePath() + QStringLiteral(".failed"));
}

// The marker's existence is what sets failed in listPrintJobs; a later failure replaces the
// earlier reason.
void markPrintJobFailed(const PrintJob& job, const QString& why)
{
    QFile marker(job.basePath() + QStringLiteral(".failed"));
    if (marker.open(QIODevice::WriteOnly | QIODevice::Truncate))
        marker.write(why.toUtf8() + '\n');
}

void clearPrintJobFailed(const PrintJob& job)
{
    QFile::remove(job.basePath() + QStringLiteral(".failed"));
}

// The caller holds the lock for as long as it keeps the returned object. Null means the lock was
// not obtained at once, whether held elsewhere or impossible to create. The leading dot keeps the
// lock file out of the backend's count of waiting bytes.
std::unique_ptr<QLockFile> tryLockPrintJobs(const QString& folder)
{
    auto lock = std::make_unique<QLockFile>(folder + QStringLiteral("/.lock"));
    // Held for as long as a send dialog is open: never stale by age.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0))
        return nullptr;
    return lock;
}

} // namespace tolvex
