// SPDX-License-Identifier: GPL-3.0-or-later
#include "startup/mainmod.h"

#include "app/appstate.h"
#include "app/folderwatcher.h"
#include "app/forms.h"
#include "app/furtherserver.h"
#include "app/notifier.h"
#include "app/reconnector.h"
#include "app/sessionsetup.h"
#include "common/installpaths.h"
#include "common/shellutils.h"
#include "common/stdpipes.h"
#include "faxprinter/printjobs.h"
#include "mainwindow/MainForm.h"
#include "sendfax/Sendfax.h"
#include "sendfax/documentcheck.h"
#include "startup/comutils.h"
#include "startup/frmLogin.h"
#include "startup/printjoboffer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>
#include <memory>
#include <utility>

namespace tolvex {

namespace {

// Exit statuses. In print mode they tell the caller what became of the job:
// sent, not sent because something failed, or cancelled by the user.
constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_CANCELLED = 2;
constexpr int KEEP_ALIVE_MS = 65000;
// How long the first login waits for the keyring's answer.
constexpr int KEYRING_WAIT_MS = 3000;

QString connectFailureText(int result)
{
    switch (result) {
    case FaxConnection::LOGIN_REFUSED:
        return QCoreApplication::translate("tolvex", "Cannt login, wrong username or password.");
    case FaxConnection::NO_CONNECTION:
        return QCoreApplication::translate("tolvex", "Cannt connect, socket error.");
    default:
        return QCoreApplication::translate("tolvex", "Login failure: %1").arg(result);
    }
}

// A key file found readable by others while the password was read or stored.
void showProtectionNotice(AppState& state)
{
    const QString notice = state.services.protection.takeNotice();
    if (!notice.isEmpty())
        state.ui().message(notice);
}

// Steps 2 and 3: the connection object, offering the registration once.
bool createConnection(AppState& state, bool printMode)
{
    QString errorText;
    state.faxconn =
        CreateComObject(state.services.components, state.ui(), FAX_PROGID, 0, errorText);
    if (state.faxconn)
        return true;

    const QString scriptPath = registrationScriptPath();
    bool launched = false;
    try {
        launched = RegisterComServer(state.ui(), state.services.launcher, scriptPath, true,
                                     registrationPrompt(errorText));
    } catch (const ShellExecError& e) {
        // The script could not be started at all: say why, then report the
        // registration as failed below.
        state.ui().message(e.description());
        state.ui().message(
            QCoreApplication::translate("tolvex", "Failed registering com-server \"%1\".")
                .arg(FAX_PROGID));
        state.ui().endProgram(EXIT_FAILED);
        return false;
    }
    if (!launched) {
        // In print mode the job is not sent: whatever printed must know.
        state.ui().endProgram(printMode ? EXIT_FAILED : EXIT_OK);
        return false;
    }
    state.faxconn =
        CreateComObject(state.services.components, state.ui(), FAX_PROGID, 5, errorText);
    if (state.faxconn)
        return true;
    state.ui().message(
        QCoreApplication::translate("tolvex", "Failed registering com-server \"%1\".")
            .arg(FAX_PROGID));
    state.ui().endProgram(EXIT_FAILED);
    return false;
}

// The password kept in the keyring, for a first login that uses the stored
// one: the main window shows first, and the wait has a limit, so that a
// keyring behind a prompt (or one that never answers) holds up nothing.
// True when the stored password could not be had: the login dialog asks.
bool awaitStoredPassword(AppState& state, Forms& forms, bool printMode)
{
    SettingsStore& settings = state.settings;
    if (!settings.passwordInKeyring())
        return settings.passwordUnavailable();
    if (!printMode && settings.appSettings.autologon != QLatin1String("1")) {
        // The login dialog asks anyway; the answer still tells whether a
        // password is kept there.
        settings.readKeyringPassword({});
        return false;
    }
    if (!printMode)
        forms.mainForm().show();
    QEventLoop loop;
    auto answered = std::make_shared<bool>(false);
    settings.readKeyringPassword([answered, waiting = QPointer<QEventLoop>(&loop)] {
        *answered = true;
        if (waiting)
            waiting->quit();
    });
    if (!*answered) {
        QTimer::singleShot(KEYRING_WAIT_MS, &loop, &QEventLoop::quit);
        // Painted meanwhile; clicks wait until the session is there.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    return settings.passwordUnavailable();
}

// The server as the user sees it in "Connecting to host:port...".
QString serverWithPort(const QString& server)
{
    const qsizetype bracket = server.lastIndexOf(QLatin1Char(']'));
    if (server.indexOf(QLatin1Char(':'), bracket + 1) >= 0)
        return server;
    return server + QStringLiteral(":4559");
}

// One login on the session's thread, the session's set-up commands with
// it. The windows' thread waits in an event loop, with a dialog whose
// Cancel ends the attempt at once (no connection, cancelled set).
int connectThroughSession(AppState& state, QString* reason, bool* cancelled)
{
    const AppSettings settings = state.settings.appSettings;
    FaxSession& session = state.session();
    struct Outcome
    {
        bool answered = false;
        int result = FaxConnection::NO_CONNECTION;
        QString reason;
    };
    auto outcome = std::make_shared<Outcome>();
    QEventLoop loop;
    QObject context;
    const int id = session.submit(
        &context,
        [outcome, settings, &session](SessionTask& task) {
            const int result =
                task.conn.Connect(settings.faxserver, settings.user, settings.password);
            if (result == FaxConnection::CONNECTED) {
                prepareSession(task.conn);
                session.setDown(false);
            }
            const QString why =
                result == FaxConnection::NO_CONNECTION ? task.conn.connectFailure() : QString();
            task.post([outcome, result, why] {
                outcome->result = result;
                outcome->reason = why;
            });
        },
        [outcome, &loop] {
            outcome->answered = true;
            loop.quit();
        },
        [outcome, &loop](const SessionFailure& failure) {
            outcome->answered = true;
            outcome->reason = failure.error.text();
            loop.quit();
        },
        false);
    if (!outcome->answered) {
        QProgressDialog progress(QCoreApplication::translate("tolvex", "Connecting to %1…")
                                     .arg(serverWithPort(settings.faxserver)),
                                 QCoreApplication::translate("tolvex", "Cancel"), 0, 0);
        progress.setObjectName(QStringLiteral("ConnectProgress"));
        progress.setWindowTitle(APP_TITLE);
        progress.setAutoClose(false);
        progress.setAutoReset(false);
        QObject::connect(&progress, &QProgressDialog::canceled, &loop, [&] {
            session.cancel(id, true);
            outcome->reason = QCoreApplication::translate("tolvex", "Cancelled.");
            loop.quit();
        });
        progress.show();
        loop.exec();
    }
    *cancelled = !outcome->answered;
    if (*cancelled) {
        // Whatever the attempt brings later goes nowhere.
        *reason = outcome->reason;
        return FaxConnection::NO_CONNECTION;
    }
    *reason = outcome->reason;
    return outcome->result;
}

// Step 5: until the server accepts. False when the user cancelled. With
// askFirst the first pass shows the login dialog too.
bool loginLoop(AppState& state, Forms& forms, bool printMode, bool askFirst)
{
    AppSettings& settings = state.settings.appSettings;
    state.connectResult = 0;
    do {
        const bool showDialog = std::exchange(askFirst, false) ||
                                (!printMode && settings.autologon != QLatin1String("1")) ||
                                state.connectResult != 0;
        if (showDialog && !askForLogin(state, forms)) {
            // In print mode the dialog comes only after a failed attempt: the
            // job was not sent, which the caller must be able to tell.
            state.ui().endProgram(printMode ? EXIT_FAILED : EXIT_OK);
            return false;
        }
        QString reason;
        bool cancelled = false;
        state.connectResult = connectThroughSession(state, &reason, &cancelled);
        // A cancelled attempt goes back to the login dialog without a word.
        if (state.connectResult != 0 && !cancelled) {
            QString text = connectFailureText(state.connectResult);
            // The designed line alone does not say what to mend.
            if (!reason.isEmpty())
                text += QLatin1Char('\n') + reason;
            state.ui().message(text);
        }
    } while (state.connectResult != 0);
    return true;
}

// The further servers, each on its own session, kept in step with the
// stored list. Made at once: a keyring slow to answer for one server's
// password holds up only that one, which waits logged out (never tried
// without its password) and logs in once the answer is in.
void startFurtherServers(AppState& state)
{
    if (!state.furtherServers)
        return;
    state.servers.changed = [&state] {
        if (state.furtherServers)
            state.furtherServers->reconcile();
    };
    state.furtherServers->reconcile();
    state.servers.readKeyringPasswords([&state] {
        if (state.furtherServers)
            state.furtherServers->reconcile();
    });
}

// Once logged in: the session is kept from now on. A refused password
// (the stored one, after a reconnect) brings up the login dialog.
void startSessionServices(AppState& state, Forms& forms, bool printMode)
{
    state.furtherServers = std::make_unique<FurtherServers>(state, !printMode);
    state.reconnector = std::make_unique<Reconnector>(state);
    Reconnector* reconnector = state.reconnector.get();
    QObject::connect(reconnector, &Reconnector::loginRefused, reconnector,
                     [&state, &forms, reconnector] {
                         if (askForLogin(state, forms))
                             reconnector->retryAfterLogin();
                     });
}

void runNormalMode(AppState& state, Forms& forms)
{
    // Live folders and the announcement of new faxes, followed by the window.
    state.folderWatcher = std::make_unique<FolderWatcher>(state);
    state.notifier = std::make_unique<Notifier>();
    QObject::connect(state.folderWatcher.get(), &FolderWatcher::receivedListed,
                     state.notifier.get(), &Notifier::receivedListed);
    FolderWatcher* watcher = state.folderWatcher.get();
    QObject::connect(state.reconnector.get(), &Reconnector::reconnected, watcher,
                     &FolderWatcher::start);
    MainForm& mainForm = forms.mainForm();
    // Shown first: the listings take as long as the server needs for the
    // folder, and the window is painted while they are read. The events
    // are started ahead of them, so that each folder is read once.
    mainForm.show();
    watcher->startAhead();
    mainForm.addserver();
    startFurtherServers(state);
    if (mainForm.Timer1) {
        mainForm.Timer1->setInterval(KEEP_ALIVE_MS);
        mainForm.Timer1->start();
    }
    offerWaitingPrintJobs(state.ui(), state.services.launcher, printJobsFolder(),
                          printWatcherPath());
}

// A print job that is no document the server can take ends print mode as a
// failure before the send dialog offers it; whatever printed must know.
bool printJobSendable(AppState& state, const QString& path)
{
    if (path.isEmpty() || documentProblem(path).isEmpty())
        return true;
    state.ui().message(QCoreApplication::translate(
        "tolvex", "The printed document is not a PostScript, PDF or TIFF file, which is all "
                  "the fax server can send. The fax was not sent."));
    // The connection belongs to the session's thread: Close goes there.
    state.reconnector.reset();
    state.endSession(true);
    state.faxconn.reset();
    state.tempFiles.DeleteTempFiles();
    state.ui().endProgram(EXIT_FAILED);
    return false;
}

void runPrintMode(AppState& state, Forms& forms)
{
    const QString path = state.tempFiles.MakeTempFileName(QStringLiteral(".tmp"));
    CopyStdinToFile(state.ui(), path);
    if (!printJobSendable(state, path))
        return;
    Sendfax& sendfax = forms.sendfax();
    // With no name reserved there is no path to list; the dialog still opens.
    if (sendfax.faxdocuments && !path.isEmpty())
        sendfax.faxdocuments->addItem(path);
    // The first server unless the user picks another.
    startFurtherServers(state);
    // The server drops a session idle for 15 minutes; the user may well
    // take longer over the dialog.
    QTimer keepAlive;
    keepAlive.setInterval(KEEP_ALIVE_MS);
    QObject::connect(&keepAlive, &QTimer::timeout, &keepAlive, [&state] {
        if (state.reconnector)
            state.reconnector->keepAlive();
    });
    keepAlive.start();
    state.ui().showModal(sendfax);
    keepAlive.stop();
    // The dialog is gone only by Send or by the user's Cancel (or its close
    // button): a failed Send keeps it open, and the job with it.
    const bool sent = sendfax.wasSent();
    state.reconnector.reset();
    state.endSession(true);
    state.faxconn.reset();
    state.tempFiles.DeleteTempFiles();
    state.ui().endProgram(sent ? EXIT_OK : EXIT_CANCELLED);
}

} // namespace

bool askForLogin(AppState& state, Forms& forms)
{
    frmLogin& login = forms.login();
    state.ui().showModal(login);
    if (!login.LoginSucceeded)
        return false;
    // Stored before the attempt, so a failed login keeps what was typed; the
    // four values go to the hive file in one write.
    const StoreResult stored =
        state.settings.saveSettings({QStringLiteral("faxserver"), QStringLiteral("user"),
                                     QStringLiteral("password"), QStringLiteral("autologon")});
    if (!stored)
        state.ui().message(stored.error);
    showProtectionNotice(state);
    return true;
}

QString registrationPrompt(const QString& errorText)
{
    const QStringList lines{
        QCoreApplication::translate(
            "tolvex", "An error occoured, 'CreateObject(\"trelvik.vidovedadaz\")' failed. "),
        QCoreApplication::translate("tolvex", "The native win32-error was: \"%1\".").arg(errorText),
        QString(),
        QCoreApplication::translate("tolvex",
                                    "Please read \"install.txt\" and \"installsetup.txt\" for "
                                    "installing the python-com-object (hylafax-wrapper)."),
        QString(),
        QCoreApplication::translate("tolvex", "Shortcut:"),
        QCoreApplication::translate(
            "tolvex", "   - call \"quorvel.py\" for registering the com-component and ..."),
        QCoreApplication::translate(
            "tolvex",
            "   - \"quorvel.py --unregister\" for unregistering it. (like \"regsvr32 /u\")"),
        QString(),
        QCoreApplication::translate("tolvex", "Try to register this component?"),
    };
    return lines.join(QStringLiteral("\r\n"));
}

qint16 debugLevelFromSetting(const QString& text)
{
    return parseDebugLevel(text).value_or(0);
}

QString commandLineText(const QStringList& arguments)
{
    return arguments.join(QLatin1Char(' '));
}

MainOutcome Main(AppState& state, Forms& forms)
{
    const bool printMode = state.commandLine == PRINT_MODE_ARGUMENT;
    try {
        state.settings.LoadSettings();
        state.servers.load();
        showProtectionNotice(state);
        if (!createConnection(state, printMode))
            return MainOutcome::Ended;
        {
            // Before the session's thread takes the connection over.
            const AppSettings& settings = state.settings.appSettings;
            state.faxconn->setdebuginfo(debugLevelFromSetting(settings.debuglevel),
                                        settings.logfile);
        }
        // The login dialog is then a dialog of the (not yet shown) main
        // window, which keeps it out of the task bar.
        if (!printMode)
            forms.mainForm();
        const bool askFirst = awaitStoredPassword(state, forms, printMode);
        if (!loginLoop(state, forms, printMode, askFirst))
            return MainOutcome::Ended;
        startSessionServices(state, forms, printMode);
        if (printMode) {
            runPrintMode(state, forms);
            return MainOutcome::Ended;
        }
        runNormalMode(state, forms);
        return MainOutcome::RunEventLoop;
    } catch (const FaxError& e) {
        // A server that fails during start-up leaves nothing to run on: say
        // why, end the session and clean up.
        state.ui().message(e.text());
        state.endSession(true);
        state.faxconn.reset();
        state.tempFiles.DeleteTempFiles();
        state.ui().endProgram(EXIT_FAILED);
        return MainOutcome::Ended;
    }
}

} // namespace tolvex
