// SPDX-License-Identifier: GPL-3.0-or-later
// tolvex-printwatch: the session side of the fax printer. Started with the
// desktop session, it watches the user's own print-job folder and runs
// "tolvex printdialog" with each job on standard input, one at a time, in
// arrival order. Print mode's exit status decides: 0 (sent) and 2 (cancelled
// by the user) remove the job; anything else keeps it, marks it and tells the
// user, and it waits until tolvex offers it again.
//
//   tolvex-printwatch [--once] [--folder DIR] [--program PATH]
//
// --once: the jobs waiting now, failed ones included, then end (what tolvex
// starts when the user accepts its offer).

#include "common/installlayout.h"
#include "common/installpaths.h"
#include "common/sessionbus.h"
#include "common/translations.h"
#include "faxprinter/printjobs.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QProcess>
#include <QTimer>
#include <cstdio>

namespace {

using namespace tolvex;

constexpr int PRINT_MODE_SENT = 0;
constexpr int PRINT_MODE_CANCELLED = 2;
constexpr int SETTLE_MS = 300; // folds a burst of changes into one scan
constexpr int RETRY_MS = 2000; // while someone else holds the folder

// A job's title and file name come from whoever printed: a service that
// reads the body as markup gets them escaped, so they show as they stand.
// One that cannot say is taken to read markup, as most do.
QString notificationBody(QDBusConnection& bus, const QString& text)
{
    const QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("GetCapabilities"));
    const QDBusMessage reply = bus.call(ask, QDBus::Block, 5000);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
        !reply.arguments().first().toStringList().contains(QStringLiteral("body-markup")))
        return text;
    QString escaped = text;
    escaped.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    escaped.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    escaped.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    return escaped;
}

// Tells the user through the desktop's notifications, and on standard error
// (the session log) whether or not a notification server answers.
void tellUser(const QString& text)
{
    std::fprintf(stderr, "tolvex-printwatch: %s\n", qPrintable(text));
    std::fflush(stderr);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    const QString body = notificationBody(bus, text);
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral(TOLVEX_APP_ID));
    call << QStringLiteral("tolvex") << 0u << QStringLiteral(TOLVEX_APP_ID)
         << QStringLiteral("tolvex") << body << QStringList{} << hints << -1;
    bus.call(call, QDBus::Block, 5000);
}

QString describe(const PrintJob& job)
{
    return job.title.isEmpty() ? QFileInfo(job.path).fileName() : job.title;
}

class PrintWatcher : public QObject
{
public:
    PrintWatcher(QString folder, QString program, bool once)
        : m_folder(std::move(folder)), m_program(std::move(program)), m_once(once)
    {
        m_settle.setSingleShot(true);
        connect(&m_settle, &QTimer::timeout, this, &PrintWatcher::next);
        connect(&m_watch, &QFileSystemWatcher::directoryChanged, this,
                [this] { m_settle.start(SETTLE_MS); });
        connect(&m_process, &QProcess::finished, this, &PrintWatcher::printModeFinished);
        connect(&m_process, &QProcess::errorOccurred, this, &PrintWatcher::printModeFailedToStart);
    }

    bool start()
    {
        QString problem;
        if (!preparePrintJobsFolder(m_folder, &problem)) {
            tellUser(problem);
            return false;
        }
        if (!m_once)
            m_watch.addPath(m_folder);
        QTimer::singleShot(0, this, &PrintWatcher::next);
        return true;
    }

private:
    void next()
    {
        if (m_current)
            return;
        if (!m_lock) {
            m_lock = tryLockPrintJobs(m_folder);
            if (!m_lock) {
                m_settle.start(RETRY_MS);
                return;
            }
            if (m_once && !m_clearedFailures) {
                // The user asked for them again.
                for (const PrintJob& job : listPrintJobs(m_folder))
                    clearPrintJobFailed(job);
                m_clearedFailures = true;
            }
        }
        for (const PrintJob& job : listPrintJobs(m_folder)) {
            if (!job.failed) {
                run(job);
                return;
            }
        }
        // Nothing left: let others at the folder until the next change.
        m_lock.reset();
        if (m_once)
            QCoreApplication::exit(0);
    }

    void run(const PrintJob& job)
    {
        m_current = std::make_unique<PrintJob>(job);
        m_process.setStandardInputFile(job.path);
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        // Print mode decides about the session bus for itself.
        m_process.setProcessEnvironment(childEnvironment());
        m_process.start(m_program, {QStringLiteral("printdialog")});
    }

    void printModeFinished(int exitCode, QProcess::ExitStatus status)
    {
        if (!m_current)
            return;
        const PrintJob job = *m_current;
        if (status == QProcess::NormalExit &&
            (exitCode == PRINT_MODE_SENT || exitCode == PRINT_MODE_CANCELLED))
            removePrintJob(job);
        else
            keep(job,
                 status == QProcess::NormalExit
                     ? QCoreApplication::translate("tolvex::PrintWatcher",
                                                   "print mode ended with status %1")
                           .arg(exitCode)
                     : QCoreApplication::translate("tolvex::PrintWatcher", "print mode crashed"));
        m_current.reset();
        QTimer::singleShot(0, this, &PrintWatcher::next);
    }

    void printModeFailedToStart(QProcess::ProcessError error)
    {
        if (error != QProcess::FailedToStart || !m_current)
            return;
        const PrintJob job = *m_current;
        keep(job, m_program + QStringLiteral(": ") + m_process.errorString());
        m_current.reset();
        QTimer::singleShot(0, this, &PrintWatcher::next);
    }

    void keep(const PrintJob& job, const QString& why)
    {
        markPrintJobFailed(job, why);
        tellUser(
            QCoreApplication::translate("tolvex::PrintWatcher",
                                        "The print job \"%1\" was not faxed (%2). It is kept, and "
                                        "tolvex offers it again when it starts.")
                .arg(describe(job), why));
    }

    QString m_folder;
    QString m_program;
    bool m_once = false;
    bool m_clearedFailures = false;
    QFileSystemWatcher m_watch;
    QTimer m_settle;
    QProcess m_process;
    std::unique_ptr<PrintJob> m_current;
    std::unique_ptr<QLockFile> m_lock;
};

// The watcher lies in the program's helper folder; this is the way from there
// to the program folder.
QString binFromHere()
{
    return QStringLiteral(TOLVEX_BIN_FROM_LIBEXEC);
}

} // namespace

int main(int argc, char** argv)
{
    keepSessionBusFromAutolaunch();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tolvex-printwatch"));
    installTranslations(app, QLocale(), translationsFolder(binFromHere()));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Opens the tolvex send dialog for each job printed to the fax printer."));
    parser.addHelpOption();
    const QCommandLineOption once(QStringLiteral("once"),
                                  QStringLiteral("Fax the jobs waiting now, then end."));
    const QCommandLineOption folder(QStringLiteral("folder"),
                                    QStringLiteral("The print-job folder."), QStringLiteral("dir"));
    const QCommandLineOption program(QStringLiteral("program"),
                                     QStringLiteral("The program run in print mode."),
                                     QStringLiteral("path"));
    parser.addOptions({once, folder, program});
    parser.process(app);

    PrintWatcher watcher(parser.isSet(folder) ? parser.value(folder) : printJobsFolder(),
                         parser.isSet(program)
                             ? parser.value(program)
                             : installedPart(binFromHere(), QStringLiteral("tolvex")),
                         parser.isSet(once));
    if (!watcher.start())
        return 1;
    return app.exec();
}
