#include "startup/mainmod.h"

#include "app/appstate.h"
#include "common/installpaths.h"
#include "faxprinter/printjobs.h"
#include "mainwindow/MainForm.h"
#include "sendfax/Sendfax.h"
#include "startup/forms.h"
#include "startup/frmLogin.h"
#include "startup/printjoboffer.h"
#include "startup/stdpipes.h"

#include <QCoreApplication>

namespace tolvex {

namespace {

constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;

QString connectFailureText(int result)
{
    switch (result) {
    case FaxConnection::LOGIN_REFUSED:
        return QStringLiteral("Cannt login, wrong username or password.");
    case FaxConnection::NO_CONNECTION:
        return QStringLiteral("Cannt connect, socket error.");
    default:
        return QStringLiteral("Login failure: ") + QString::number(result);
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
bool createConnection(AppState& state)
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
        state.ui().message(QStringLiteral("Failed registering com-server \"%1\".").arg(FAX_PROGID));
        state.ui().endProgram(EXIT_FAILED);
        return false;
    }
    if (!launched) {
        state.ui().endProgram(EXIT_OK);
        return false;
    }
    state.faxconn =
        CreateComObject(state.services.components, state.ui(), FAX_PROGID, 5, errorText);
    if (state.faxconn)
        return true;
    state.ui().message(QStringLiteral("Failed registering com-server \"%1\".").arg(FAX_PROGID));
    state.ui().endProgram(EXIT_FAILED);
    return false;
}

// Step 5: until the server accepts. False when the user cancelled.
bool loginLoop(AppState& state, Forms& forms, bool printMode)
{
    AppSettings& settings = state.settings.appSettings;
    state.connectResult = 0;
    do {
        const bool showDialog =
            (!printMode && settings.autologon != QLatin1String("1")) || state.connectResult != 0;
        if (showDialog) {
            frmLogin& login = forms.login();
            state.ui().showModal(login);
            if (!login.LoginSucceeded) {
                state.ui().endProgram(EXIT_OK);
                return false;
            }
            // Stored before the attempt, so a failed login keeps what was typed;
            // the four values go to the hive file in one write.
            const StoreResult stored = state.settings.saveSettings(
                {QStringLiteral("faxserver"), QStringLiteral("user"), QStringLiteral("password"),
                 QStringLiteral("autologon")});
            if (!stored)
                state.ui().message(stored.error);
            showProtectionNotice(state);
        }
        {
            ServerCall guard(state);
            state.connectResult =
                state.faxconn->Connect(settings.faxserver, settings.user, settings.password);
        }
        if (state.connectResult != 0) {
            QString text = connectFailureText(state.connectResult);
            // The designed line alone does not say what to mend.
            const QString reason = state.connectResult == FaxConnection::NO_CONNECTION
                                       ? state.faxconn->connectFailure()
                                       : QString();
            if (!reason.isEmpty())
                text += QLatin1Char('\n') + reason;
            state.ui().message(text);
        }
    } while (state.connectResult != 0);
    return true;
}

// The results are ignored: a server that refuses one of them still serves
// what it can. The refusal goes to the log (standard error).
void prepareSession(AppState& state)
{
    ServerCall guard(state);
    FaxConnection& conn = *state.faxconn;
    for (const QString& command : {QStringLiteral("RCVFMT \"%t|%f|%s|%p|%o\""),
                                   QStringLiteral("JOBFMT \"%j|%i|%a|%o|%e|%P|%D|%z|%s\""),
                                   QStringLiteral("TYPE I"), QStringLiteral("MODE S")}) {
        try {
            conn.docmd(command);
        } catch (const FaxError& e) {
            qWarning("tolvex: session set-up command \"%s\" failed: %s", qUtf8Printable(command),
                     qUtf8Printable(e.text()));
        }
    }
}

void runNormalMode(AppState& state, Forms& forms)
{
    MainForm& mainForm = forms.mainForm();
    mainForm.addserver();
    if (mainForm.Timer1) {
        mainForm.Timer1->setInterval(65000);
        mainForm.Timer1->start();
    }
    mainForm.show();
    offerWaitingPrintJobs(state.ui(), state.services.launcher, printJobsFolder(),
                          printWatcherPath());
}

void runPrintMode(AppState& state, Forms& forms)
{
    const QString path = state.tempFiles.MakeTempFileName(QStringLiteral(".tmp"));
    CopyStdinToFile(state.ui(), path);
    Sendfax& sendfax = forms.sendfax();
    // With no name reserved there is no path to list; the dialog still opens.
    if (sendfax.faxdocuments && !path.isEmpty())
        sendfax.faxdocuments->addItem(path);
    state.ui().showModal(forms.sendfax());
    if (state.faxconn)
        state.faxconn->Close();
    state.faxconn.reset();
    state.tempFiles.DeleteTempFiles();
    state.ui().endProgram(EXIT_OK);
}

} // namespace

QString registrationPrompt(const QString& errorText)
{
    const QStringList lines{
        QStringLiteral("An error occoured, 'CreateObject(\"trelvik.vidovedadaz\")' failed. "),
        QStringLiteral("The native win32-error was: \"") + errorText + QStringLiteral("\"."),
        QString(),
        QStringLiteral("Please read \"install.txt\" and \"installsetup.txt\" for installing the "
                       "python-com-object (hylafax-wrapper)."),
        QString(),
        QStringLiteral("Shortcut:"),
        QStringLiteral("   - call \"quorvel.py\" for registering the com-component and ..."),
        QStringLiteral(
            "   - \"quorvel.py --unregister\" for unregistering it. (like \"regsvr32 /u\")"),
        QString(),
        QStringLiteral("Try to register this component?"),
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
        showProtectionNotice(state);
        if (!createConnection(state))
            return MainOutcome::Ended;
        {
            ServerCall guard(state);
            const AppSettings& settings = state.settings.appSettings;
            state.faxconn->setdebuginfo(debugLevelFromSetting(settings.debuglevel),
                                        settings.logfile);
        }
        // The login dialog is then a dialog of the (not yet shown) main
        // window, which keeps it out of the task bar.
        if (!printMode)
            forms.mainForm();
        if (!loginLoop(state, forms, printMode))
            return MainOutcome::Ended;
        prepareSession(state);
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
        if (state.faxconn)
            state.faxconn->Close();
        state.faxconn.reset();
        state.tempFiles.DeleteTempFiles();
        state.ui().endProgram(EXIT_FAILED);
        return MainOutcome::Ended;
    }
}

} // namespace tolvex
