// SPDX-License-Identifier: GPL-3.0-or-later
// The real program's start-up and the desktop keyring, seen from outside on
// a private X server against a real hfaxd: with no session bus in the
// environment it starts none (no dbus-launch, no dbus-daemon) and logs in at
// once; with a keyring that accepts calls and never answers (a fake Secret
// Service on a private bus: the real one cannot be made to hang), the main
// window shows while the call is pending, and the first login uses the
// settings file's password or, with none there, the login dialog asks.

#include "settings/hive.h"
#include "startup/comutils.h"
#include "support/hfaxdserver.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUuid>
#include <csignal>
#include <cstdio>
#include <sys/types.h>

using namespace tolvex;
using namespace tolvex::test;

namespace {

const QString SECRETS = QStringLiteral("org.freedesktop.secrets");
const QString MAIN_TITLE = QStringLiteral("Hylafax Client");
const QString LOGIN_TITLE = QStringLiteral("Login");
// gnome-keyring's prompt on screen.
const QString PROMPTER = QStringLiteral("org.gnome.keyring.SystemPrompter");

bool inCi()
{
    return qEnvironmentVariable("CI") == QLatin1String("true");
}

// The Secret Service that takes every call and answers none.
class SilentSecrets final : public QDBusVirtualObject
{
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        std::printf("call %s.%s\n", qPrintable(message.interface()), qPrintable(message.member()));
        std::fflush(stdout);
        return true;
    }
};

int runSilentSecrets()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    SilentSecrets secrets;
    if (!bus.registerVirtualObject(QStringLiteral("/"), &secrets, QDBusConnection::SubPath) ||
        !bus.registerService(SECRETS)) {
        std::fprintf(stderr, "cannot own %s: %s\n", qPrintable(SECRETS),
                     qPrintable(bus.lastError().message()));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}

// The processes started by a test, stopped by their ids at the end.
void stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

// Reads from process until a line matching pattern comes (or the limit).
QString awaitLine(QProcess& process, const QRegularExpression& pattern, int limitMs)
{
    const QDeadlineTimer deadline(limitMs);
    QByteArray seen;
    while (!deadline.hasExpired()) {
        while (process.canReadLine()) {
            const QString line = QString::fromUtf8(process.readLine()).trimmed();
            if (pattern.match(line).hasMatch())
                return line;
        }
        if (process.state() == QProcess::NotRunning)
            return {};
        process.waitForReadyRead(100);
    }
    return {};
}

} // namespace

class TestStartupKeyring : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QProcess m_xserver;
    QString m_display;
    QString m_marker;
    HfaxdServer m_server;

    QString path(const QString& name) const { return m_dir.filePath(name); }
    QString userHive() const { return path(QStringLiteral("config/user.reg")); }

    // A settings file as an installation leaves it: the component
    // registered, autologon on, the password (if any) in the clear, as
    // older files hold it.
    void writeSettings(bool withPassword)
    {
        QFile::remove(userHive());
        FileHive hive(userHive(), QStringLiteral("HKEY_CURRENT_USER"), false);
        QVERIFY(registerComponent(hive, FAX_PROGID,
                                  qEnvironmentVariable("TOLVEX_BIN_DIR") +
                                      QStringLiteral("/libtolvex-hylafax.so")));
        QVERIFY(hive.createKey(QStringLiteral("SOFTWARE\\VUD\\tolvex")));
        const auto set = [&](const char* name, const QString& text) {
            QVERIFY(hive.setValue(QStringLiteral("SOFTWARE\\VUD\\tolvex"), QLatin1String(name),
                                  RegValue(text)));
        };
        set("faxserver", m_server.address());
        set("user", m_server.user());
        set("autologon", QStringLiteral("1"));
        // The dialogue with the server, for telling a login from outside.
        set("debuglevel", QStringLiteral("1"));
        set("logfile", logFile());
        QFile::remove(logFile());
        if (withPassword)
            set("password", m_server.password());
    }

    QString logFile() const { return path(QStringLiteral("home/tolvex.log")); }
    QByteArray logBytes() const
    {
        QFile file(logFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The server accepted a login (the component logs its dialogue).
    bool awaitLogin() const
    {
        return QTest::qWaitFor([this] { return logBytes().contains(" <- 230 "); }, 30000);
    }

    QByteArray settingsBytes() const
    {
        QFile file(userHive());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The private environment of one run, with no session bus unless one
    // is given.
    QProcessEnvironment environment(const QString& busAddress) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // The keyring library picks KWallet or the Secret Service by the
        // desktop's name: none here, so the Secret Service.
        for (const char* desktop : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                    "KDE_SESSION_VERSION", "GNOME_DESKTOP_SESSION_ID"})
            env.remove(QLatin1String(desktop));
        if (!busAddress.isEmpty())
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        env.insert(QStringLiteral("DISPLAY"), m_display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("home/.config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("home/.local/share")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), path(QStringLiteral("home/.local/state")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral("home/.cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("run")));
        env.insert(QStringLiteral("TOLVEX_CONFIG_DIR"), path(QStringLiteral("config")));
        // Every process started from a run inherits it: how a bus daemon
        // started behind the program's back is found.
        env.insert(QStringLiteral("TOLVEX_STARTUP_RUN"), m_marker);
        return env;
    }

    // The top-level windows of the private X server that are on screen, by
    // their titles.
    QStringList shownWindows() const
    {
        QProcess tree;
        tree.start(QStringLiteral("xwininfo"),
                   {QStringLiteral("-display"), m_display, QStringLiteral("-root"),
                    QStringLiteral("-children")});
        if (!tree.waitForFinished(10000))
            return {};
        QStringList titles;
        static const QRegularExpression child(QStringLiteral("^\\s*(0x[0-9a-f]+) \"(.*)\":"));
        const QStringList lines = QString::fromUtf8(tree.readAllStandardOutput()).split('\n');
        for (const QString& line : lines) {
            const auto match = child.match(line);
            if (!match.hasMatch())
                continue;
            QProcess info;
            info.start(QStringLiteral("xwininfo"), {QStringLiteral("-display"), m_display,
                                                    QStringLiteral("-id"), match.captured(1)});
            if (info.waitForFinished(10000) && info.readAllStandardOutput().contains("IsViewable"))
                titles << match.captured(2);
        }
        return titles;
    }

    bool awaitWindow(const QString& title, int limitMs) const
    {
        const QDeadlineTimer deadline(limitMs);
        while (!deadline.hasExpired()) {
            if (shownWindows().contains(title))
                return true;
            QThread::msleep(100);
        }
        return false;
    }

    // Bus daemons (or dbus-launch) that a run started: they carry its marker.
    QList<qint64> busProcessesOfRuns() const
    {
        return processesOfRuns({"dbus-daemon", "dbus-launch"});
    }

    // The processes, of those names (all when none given), that carry the
    // marker of this test's runs.
    QList<qint64> processesOfRuns(const QList<QByteArray>& names = {}) const
    {
        QList<qint64> found;
        const QStringList pids =
            QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs);
        for (const QString& pid : pids) {
            QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
            if (!comm.open(QIODevice::ReadOnly))
                continue;
            const QByteArray name = comm.readAll().trimmed();
            if (!names.isEmpty() && !names.contains(name))
                continue;
            QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
            if (environ.open(QIODevice::ReadOnly) &&
                environ.readAll().split('\0').contains("TOLVEX_STARTUP_RUN=" + m_marker.toUtf8()))
                found << pid.toLongLong();
        }
        return found;
    }

    void startProgram(QProcess& program, const QString& busAddress)
    {
        program.setProcessEnvironment(environment(busAddress));
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(qEnvironmentVariable("TOLVEX_BIN_DIR") + QStringLiteral("/tolvex"));
        QVERIFY2(program.waitForStarted(10000), qPrintable(program.errorString()));
    }

    // A private session bus from configFile, its services started in the
    // environment of a run; the bus address.
    QString startBus(QProcess& bus, const QString& configFile)
    {
        bus.setProcessEnvironment(environment({}));
        bus.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                   QStringLiteral("--config-file=") + configFile});
        return awaitLine(bus, QRegularExpression(QStringLiteral("^unix:")), 10000);
    }

    // A private session bus without activatable services, and the silent
    // Secret Service on it; the bus address.
    QString startSilentKeyring(QProcess& bus, QProcess& secrets)
    {
        const QString address =
            startBus(bus, qEnvironmentVariable("TOLVEX_SOURCE_DIR") +
                              QStringLiteral("/tests/data/keyring/session.conf"));
        if (address.isEmpty())
            return {};
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        secrets.setProcessEnvironment(env);
        secrets.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        secrets.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--silent-secrets")});
        if (awaitLine(secrets, QRegularExpression(QStringLiteral("^ready$")), 10000).isEmpty())
            return {};
        return address;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        for (const char* sub : {"home/.config", "home/.local/share", "home/.local/state",
                                "home/.cache", "run", "config"})
            QVERIFY(QDir().mkpath(path(QLatin1String(sub))));
        QVERIFY(QFile::setPermissions(path(QStringLiteral("run")), QFileDevice::ReadOwner |
                                                                       QFileDevice::WriteOwner |
                                                                       QFileDevice::ExeOwner));
        for (const char* tool : {"Xvfb", "xwininfo", "dbus-daemon", "gnome-keyring-daemon"}) {
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) {
                const QString why = QStringLiteral("%1 is not installed").arg(QLatin1String(tool));
                if (inCi())
                    QFAIL(qPrintable(why));
                QSKIP(qPrintable(why));
            }
        }
        // A free display number, chosen by the X server itself.
        m_xserver.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                                 QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                                 QStringLiteral("-screen"), QStringLiteral("0"),
                                                 QStringLiteral("1024x768x24")});
        const QString number =
            awaitLine(m_xserver, QRegularExpression(QStringLiteral("^\\d+$")), 20000);
        if (number.isEmpty()) {
            const QString why = QStringLiteral("Xvfb does not start: ") + m_xserver.errorString();
            if (inCi())
                QFAIL(qPrintable(why));
            QSKIP(qPrintable(why));
        }
        m_display = QLatin1Char(':') + number;
        TOLVEX_REQUIRE_SERVER(m_server);
    }

    void init() { m_marker = QUuid::createUuid().toString(QUuid::WithoutBraces); }

    // Whatever the runs started and left behind (a bus daemon, a keyring
    // and its prompt started by the bus).
    void cleanup()
    {
        for (qint64 pid : processesOfRuns())
            ::kill(pid_t(pid), SIGTERM);
    }

    void cleanupTestCase()
    {
        stop(m_xserver);
        m_server.stop();
    }

    // A bare X session: nothing to keep the password but the settings file,
    // no bus started for a keyring, and no wait for one.
    void noSessionBus()
    {
        writeSettings(true);
        QProcess program;
        startProgram(program, {});
        const auto stopProgram = qScopeGuard([&] { stop(program); });
        QVERIFY2(awaitWindow(MAIN_TITLE, 30000), qPrintable(shownWindows().join(", ")));
        QVERIFY2(!shownWindows().contains(LOGIN_TITLE), qPrintable(shownWindows().join(", ")));
        QVERIFY2(awaitLogin(), logBytes().constData());
        QCOMPARE(busProcessesOfRuns(), QList<qint64>());
        QVERIFY(!QDir(path(QStringLiteral("home/.dbus"))).exists());
        // The old plain password is kept, in the protected form only.
        const QByteArray bytes = settingsBytes();
        QVERIFY2(!bytes.contains(m_server.password().toUtf8()), bytes.constData());
        QVERIFY2(bytes.contains("\"password\"=hex:"), bytes.constData());
    }

    void silentKeyring_data()
    {
        QTest::addColumn<bool>("passwordInFile");
        QTest::addColumn<QString>("then"); // the window that follows the main window
        QTest::newRow("password in the file: logged in") << true << QString();
        QTest::newRow("no password in the file: the login dialog") << false << LOGIN_TITLE;
    }

    void silentKeyring()
    {
        QFETCH(bool, passwordInFile);
        QFETCH(QString, then);
        writeSettings(passwordInFile);
        QProcess bus, secrets;
        const auto stopBus = qScopeGuard([&] {
            stop(secrets);
            stop(bus);
        });
        const QString address = startSilentKeyring(bus, secrets);
        QVERIFY2(!address.isEmpty(), "the private bus or the silent Secret Service does not start");

        QProcess program;
        startProgram(program, address);
        const auto stopProgram = qScopeGuard([&] { stop(program); });
        QVERIFY2(awaitWindow(MAIN_TITLE, 30000), qPrintable(shownWindows().join(", ")));
        // The keyring was asked, and has not answered: it never does.
        QVERIFY(secrets.waitForReadyRead(10000) || secrets.canReadLine());
        QVERIFY(secrets.readLine().startsWith("call "));
        if (then.isEmpty()) {
            QVERIFY2(!shownWindows().contains(LOGIN_TITLE), qPrintable(shownWindows().join(", ")));
            QVERIFY2(awaitLogin(), logBytes().constData());
            // The move to the keyring never finished: the file keeps the
            // password, protected.
            const QByteArray bytes = settingsBytes();
            QVERIFY2(!bytes.contains(m_server.password().toUtf8()), bytes.constData());
            QVERIFY2(bytes.contains("\"password\"=hex:"), bytes.constData());
        } else {
            QVERIFY2(awaitWindow(then, 30000), qPrintable(shownWindows().join(", ")));
            QVERIFY2(!logBytes().contains(" <- 230 "), logBytes().constData());
        }
        QCOMPARE(program.state(), QProcess::Running);
    }

    // The desktop's keyring, unlocked as a desktop session has it: the first
    // start moves the old plain password there, the next logs in with it
    // from the keyring, without the login dialog.
    void keyringHoldsThePassword()
    {
        writeSettings(true);
        QProcess bus, keyring;
        const auto stopBus = qScopeGuard([&] {
            stop(keyring);
            stop(bus);
        });
        const QString address =
            startBus(bus, qEnvironmentVariable("TOLVEX_SOURCE_DIR") +
                              QStringLiteral("/tests/data/keyring/session.conf"));
        QVERIFY2(!address.isEmpty(), "the private bus does not start");
        QProcessEnvironment env = environment(address);
        keyring.setProcessEnvironment(env);
        keyring.start(QStringLiteral("gnome-keyring-daemon"),
                      {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                       QStringLiteral("--components=secrets")});
        QVERIFY2(keyring.waitForStarted(10000), qPrintable(keyring.errorString()));
        keyring.write("keyring-login"); // the login keyring's own password
        keyring.closeWriteChannel();
        QDBusConnection watcher = QDBusConnection::connectToBus(address, m_marker);
        const auto disconnect = qScopeGuard([&] { QDBusConnection::disconnectFromBus(m_marker); });
        QVERIFY(QTest::qWaitFor(
            [&] {
                return watcher.interface() && watcher.interface()->isServiceRegistered(SECRETS);
            },
            15000));

        {
            QProcess first;
            startProgram(first, address);
            const auto stopFirst = qScopeGuard([&] { stop(first); });
            QVERIFY2(awaitWindow(MAIN_TITLE, 30000), qPrintable(shownWindows().join(", ")));
            QVERIFY(
                QTest::qWaitFor([&] { return !settingsBytes().contains("\"password\""); }, 30000));
        }
        QVERIFY(QTest::qWaitFor([&] { return !shownWindows().contains(MAIN_TITLE); }, 10000));
        QVERIFY2(!settingsBytes().contains(m_server.password().toUtf8()),
                 settingsBytes().constData());

        QFile::remove(logFile());
        QProcess next;
        startProgram(next, address);
        const auto stopNext = qScopeGuard([&] { stop(next); });
        QVERIFY2(awaitWindow(MAIN_TITLE, 30000), qPrintable(shownWindows().join(", ")));
        // Logged in: the window lists the server once the session is set up.
        QVERIFY2(!shownWindows().contains(LOGIN_TITLE), qPrintable(shownWindows().join(", ")));
        QVERIFY2(awaitLogin(), logBytes().constData());
    }

    // The desktop's own keyring, started on demand, with no login keyring
    // yet: taking the password, it asks on screen for a new keyring's
    // password, which nobody gives. Start-up does not wait behind that
    // prompt, and the file keeps the password meanwhile, protected.
    void keyringWithoutLoginKeyring()
    {
        QVERIFY(QDir(path(QStringLiteral("home/.local/share/keyrings"))).removeRecursively());
        writeSettings(true);
        QFile config(path(QStringLiteral("activating.conf")));
        QVERIFY(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
        config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                     "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                     "<busconfig><type>session</type><keep_umask/>"
                     "<listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>"
                     "<standard_session_servicedirs/>"
                     "<policy context=\"default\"><allow send_destination=\"*\" "
                     "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                     "</policy></busconfig>\n");
        config.close();
        QProcess bus;
        const auto stopBus = qScopeGuard([&] { stop(bus); });
        const QString address = startBus(bus, config.fileName());
        QVERIFY2(!address.isEmpty(), "the private bus does not start");

        QProcess program;
        startProgram(program, address);
        const auto stopProgram = qScopeGuard([&] { stop(program); });
        QVERIFY2(awaitWindow(MAIN_TITLE, 30000), qPrintable(shownWindows().join(", ")));
        QVERIFY2(!shownWindows().contains(LOGIN_TITLE), qPrintable(shownWindows().join(", ")));
        QVERIFY2(awaitLogin(), logBytes().constData());
        // The keyring is at its prompt meanwhile.
        QDBusConnection watcher = QDBusConnection::connectToBus(address, m_marker);
        const auto disconnect = qScopeGuard([&] { QDBusConnection::disconnectFromBus(m_marker); });
        QVERIFY(QTest::qWaitFor(
            [&] {
                return watcher.interface() && watcher.interface()->isServiceRegistered(PROMPTER);
            },
            30000));
        const QByteArray bytes = settingsBytes();
        QVERIFY2(!bytes.contains(m_server.password().toUtf8()), bytes.constData());
        QVERIFY2(bytes.contains("\"password\"=hex:"), bytes.constData());
        QCOMPARE(program.state(), QProcess::Running);
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 2 && qstrcmp(argv[1], "--silent-secrets") == 0)
        return runSilentSecrets();
    TestStartupKeyring test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_startup_keyring.moc"
