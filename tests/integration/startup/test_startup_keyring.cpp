// SPDX-License-Identifier: GPL-3.0-or-later
// The real program's start-up and the desktop keyring, seen from outside on
// a private X server against a real hfaxd: with no session bus in the
// environment it starts none (no dbus-launch, no dbus-daemon) and logs in at
// once; with a keyring that accepts calls and never answers (a fake Secret
// Service on a private bus: the real one cannot be made to hang), the main
// window shows while the call is pending, and the first login uses the
// settings file's password or, with none there, the login dialog asks.
// With a further server beside the first (each behind a proxy that records
// what was said to it), the program logs in to both and reads both
// servers' folders, whether the passwords are in the real keyring, moving
// there from the file, or, with no session bus, in the file alone.

#include "settings/dataprotection.h"
#include "settings/hive.h"
#include "settings/keychainstore.h"
#include "settings/registry.h"
#include "settings/servers.h"
#include "settings/settings.h"
#include "startup/comutils.h"
#include "support/hfaxdserver.h"
#include "support/lineproxy.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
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
#include <optional>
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

// The keyring entry under key, as a client of the Secret Service on the bus
// of the environment: "--store-secret key text" stores it, "--read-secret
// key" prints "secret <text>", "not found" or "unavailable".
int runSecretClient(const QString& command, const QString& key, const QString& text)
{
    KeychainSecretStore store(QStringLiteral(TOLVEX_APP_ID), key);
    std::optional<int> result;
    if (command == QLatin1String("--store-secret")) {
        store.write(text, [&](SecretStore::Status status) {
            result = status == SecretStore::Status::Ok ? 0 : 1;
        });
    } else {
        store.read([&](const SecretStore::Read& read) {
            if (read.status == SecretStore::Status::Ok)
                std::printf("secret %s\n", qPrintable(read.secret));
            else
                std::printf(read.status == SecretStore::Status::NotFound ? "not found\n"
                                                                         : "unavailable\n");
            result = 0;
        });
    }
    static_cast<void>(QTest::qWaitFor([&] { return result.has_value(); }, 70000));
    std::fflush(stdout);
    return result.value_or(2);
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

    // The further server, and the proxies that record what each server is
    // told; the further server's user is one of its own.
    HfaxdServer m_further;
    LineProxy m_firstProxy;
    LineProxy m_furtherProxy;
    const QString FURTHER_ID = QStringLiteral("7");
    const QString FURTHER_USER = QStringLiteral("branch");
    const QString FURTHER_PASSWORD = QStringLiteral("brnch42");
    // A user of the further server without a password.
    const QString OPEN_USER = QStringLiteral("open");

    enum class Kept
    {
        Nowhere,   // no password value
        Protected, // a protected blob, as the program writes it
    };

    // Two servers, each through its proxy, autologon on: the first with its
    // password as kept, the further one under the Servers key with its own.
    void writeTwoServers(Kept first, Kept further)
    {
        QFile::remove(userHive());
        QFile::remove(logFile());
        FileHive hive(userHive(), QStringLiteral("HKEY_CURRENT_USER"), false);
        QVERIFY(registerComponent(hive, FAX_PROGID,
                                  qEnvironmentVariable("TOLVEX_BIN_DIR") +
                                      QStringLiteral("/libtolvex-hylafax.so")));
        SodiumDataProtection protection(path(QStringLiteral("home/.local/share/tolvex/user.key")));
        const auto set = [&](const QString& key, const char* name, const RegValue& value) {
            QVERIFY(hive.createKey(key));
            QVERIFY(hive.setValue(key, QLatin1String(name), value));
        };
        const auto setPassword = [&](const QString& key, Kept kept, const QString& password) {
            if (kept == Kept::Protected) {
                const QByteArray blob = protection.protect(password);
                QVERIFY(!blob.isEmpty());
                set(key, "password", RegValue(blob));
            }
        };
        set(SETTINGS_KEY, "faxserver", RegValue(m_firstProxy.address()));
        set(SETTINGS_KEY, "user", RegValue(m_server.user()));
        set(SETTINGS_KEY, "autologon", RegValue(QStringLiteral("1")));
        set(SETTINGS_KEY, "debuglevel", RegValue(QStringLiteral("1")));
        set(SETTINGS_KEY, "logfile", RegValue(logFile()));
        setPassword(SETTINGS_KEY, first, m_server.password());
        const QString key = SERVERS_KEY + QLatin1Char('\\') + FURTHER_ID;
        set(SERVERS_KEY, "order", RegValue(FURTHER_ID));
        set(key, "faxserver", RegValue(m_furtherProxy.address()));
        set(key, "user", RegValue(FURTHER_USER));
        set(key, "autologon", RegValue(QStringLiteral("1")));
        set(key, "pollinterval", RegValue(QStringLiteral("5")));
        setPassword(key, further, FURTHER_PASSWORD);
    }

    // The keyring keys the program uses for the first and the further server.
    QString firstKeyringKey() const { return userHive(); }
    QString furtherKeyringKey() const { return serverKeyringKey(userHive(), FURTHER_ID); }

    // A client of the keyring on the bus at address; its output line.
    QString secretClient(const QString& address, const QStringList& arguments)
    {
        QProcess client;
        QProcessEnvironment env = environment(address);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        client.setProcessEnvironment(env);
        client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        client.start(QCoreApplication::applicationFilePath(), arguments);
        if (!client.waitForFinished(80000) || client.exitCode() != 0)
            return QStringLiteral("failed");
        return QString::fromUtf8(client.readAllStandardOutput()).trimmed();
    }

    // gnome-keyring-daemon, unlocked, on a private bus; its address.
    QString startKeyring(QProcess& bus, QProcess& keyring)
    {
        // A keyring of its own for each test: nothing left from another.
        QDir(path(QStringLiteral("home/.local/share/keyrings"))).removeRecursively();
        const QString address =
            startBus(bus, qEnvironmentVariable("TOLVEX_SOURCE_DIR") +
                              QStringLiteral("/tests/data/keyring/session.conf"));
        if (address.isEmpty())
            return {};
        keyring.setProcessEnvironment(environment(address));
        keyring.start(QStringLiteral("gnome-keyring-daemon"),
                      {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                       QStringLiteral("--components=secrets")});
        if (!keyring.waitForStarted(10000))
            return {};
        keyring.write("keyring-login"); // the login keyring's own password
        keyring.closeWriteChannel();
        QDBusConnection watcher = QDBusConnection::connectToBus(address, m_marker);
        const bool up = QTest::qWaitFor(
            [&] {
                return watcher.interface() && watcher.interface()->isServiceRegistered(SECRETS);
            },
            15000);
        QDBusConnection::disconnectFromBus(m_marker);
        return up ? address : QString();
    }

    // Where each proxy's record stood when a run started.
    struct Mark
    {
        qsizetype lines = 0;
        qint64 downloaded = 0;
    };
    Mark m_firstMark;
    Mark m_furtherMark;

    // From here on the proxies' records are the next run's.
    void markProxies()
    {
        m_firstMark = {m_firstProxy.transcript().size(), m_firstProxy.downloaded()};
        m_furtherMark = {m_furtherProxy.transcript().size(), m_furtherProxy.downloaded()};
    }

    // What proxy saw since mark of a login as user and of the Inbox read
    // with data: empty when all of it came, otherwise what is missing.
    static QString missingFrom(const LineProxy& proxy, const Mark& mark, const QString& user)
    {
        const QStringList lines = proxy.transcript().mid(mark.lines);
        const qsizetype userAt = lines.indexOf(QStringLiteral("-> USER ") + user);
        if (userAt < 0)
            return QStringLiteral("no USER %1").arg(user);
        const auto after = [&](qsizetype from, const QString& start) {
            for (qsizetype i = from; i < lines.size(); ++i) {
                if (lines[i].startsWith(start))
                    return i;
            }
            return qsizetype(-1);
        };
        const qsizetype loggedIn = after(userAt, QStringLiteral("<- 230 "));
        if (loggedIn < 0)
            return QStringLiteral("no login accepted");
        const qsizetype inbox = after(loggedIn, QStringLiteral("-> LIST recvq"));
        if (inbox < 0 || after(inbox, QStringLiteral("<- 226 ")) < 0)
            return QStringLiteral("the Inbox was not read");
        if (proxy.downloaded() == mark.downloaded)
            return QStringLiteral("no listing data");
        return {};
    }

    // Both servers logged in to and their Inboxes read in this run.
    bool awaitBothRead(QString* why)
    {
        const auto firstMissing = [&] {
            return missingFrom(m_firstProxy, m_firstMark, m_server.user());
        };
        const auto furtherMissing = [&] {
            return missingFrom(m_furtherProxy, m_furtherMark, FURTHER_USER);
        };
        const bool both = QTest::qWaitFor(
            [&] { return firstMissing().isEmpty() && furtherMissing().isEmpty(); }, 30000);
        *why =
            QStringLiteral("first server: %1\n%2\nfurther server: %3\n%4")
                .arg(firstMissing(),
                     m_firstProxy.transcript().mid(m_firstMark.lines).join(QLatin1Char('\n')),
                     furtherMissing(),
                     m_furtherProxy.transcript().mid(m_furtherMark.lines).join(QLatin1Char('\n')));
        return both;
    }

    // The two password values of the settings file.
    std::pair<std::optional<RegValue>, std::optional<RegValue>> storedPasswords() const
    {
        FileHive hive(userHive(), QStringLiteral("HKEY_CURRENT_USER"), true);
        return {
            hive.value(SETTINGS_KEY, QStringLiteral("password")),
            hive.value(SERVERS_KEY + QLatin1Char('\\') + FURTHER_ID, QStringLiteral("password"))};
    }

    // The Servers key's part of the settings file.
    QByteArray furtherSection() const
    {
        const QByteArray bytes = settingsBytes();
        const qsizetype at = bytes.indexOf(QByteArray("\\Servers\\" + FURTHER_ID.toUtf8() + "]"));
        if (at < 0)
            return {};
        const qsizetype end = bytes.indexOf("\n[", at);
        return bytes.mid(at, end < 0 ? -1 : end - at);
    }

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
        TOLVEX_REQUIRE_SERVER(m_further);
        QString error;
        QVERIFY2(m_firstProxy.start(m_server.port(), LineProxy::Mode::Forward, &error),
                 qPrintable(error));
        QVERIFY2(m_furtherProxy.start(m_further.port(), LineProxy::Mode::Forward, &error),
                 qPrintable(error));
        QVERIFY2(m_further.addUser(FURTHER_USER, FURTHER_PASSWORD, m_further.faxUid(), &error),
                 qPrintable(error));
        QVERIFY2(m_further.addUser(OPEN_USER, QString(), m_further.faxUid(), &error),
                 qPrintable(error));
        // A fax in each Inbox: a listing with something in it.
        QVERIFY2(m_server.addReceivedFax(QStringLiteral("fax00001.tif"), 0644, &error),
                 qPrintable(error));
        QVERIFY2(m_further.addReceivedFax(QStringLiteral("fax00002.tif"), 0644, &error),
                 qPrintable(error));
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
        m_firstProxy.stop();
        m_furtherProxy.stop();
        m_server.stop();
        m_further.stop();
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

    // A keyring that never answers, and a third server (the same address as
    // the further one) whose password is only there: the servers whose
    // passwords the file holds log in without waiting for it.
    void silentKeyringHoldsUpOnlyItsOwnServer()
    {
        writeTwoServers(Kept::Protected, Kept::Protected);
        {
            FileHive hive(userHive(), QStringLiteral("HKEY_CURRENT_USER"), false);
            const QString key = SERVERS_KEY + QStringLiteral("\\8");
            QVERIFY(hive.createKey(key));
            QVERIFY(hive.setValue(SERVERS_KEY, QStringLiteral("order"),
                                  RegValue(FURTHER_ID + QStringLiteral(",8"))));
            QVERIFY(hive.setValue(key, QStringLiteral("faxserver"),
                                  RegValue(m_furtherProxy.address())));
            QVERIFY(hive.setValue(key, QStringLiteral("user"), RegValue(QStringLiteral("third"))));
            QVERIFY(hive.setValue(key, QStringLiteral("autologon"), RegValue(QStringLiteral("1"))));
        }
        markProxies();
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
        // Well within the minute the keyring is given.
        QString why;
        QVERIFY2(awaitBothRead(&why), qPrintable(why));
        // The third is never tried with a password it does not have.
        QVERIFY2(!m_furtherProxy.transcript()
                      .mid(m_furtherMark.lines)
                      .contains(QStringLiteral("-> USER third")),
                 qPrintable(m_furtherProxy.transcript().join(QLatin1Char('\n'))));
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

    // Both passwords held in the desktop's keyring only, the settings file
    // holding none: the program reads them there and logs in to both
    // servers, without a login dialog, and reads each server's folders.
    void twoServersFromTheKeyring()
    {
        writeTwoServers(Kept::Nowhere, Kept::Nowhere);
        // And a third, for a user the server asks no password of: the
        // keyring holds none for it, and it logs in all the same.
        {
            FileHive hive(userHive(), QStringLiteral("HKEY_CURRENT_USER"), false);
            const QString key = SERVERS_KEY + QStringLiteral("\\8");
            QVERIFY(hive.createKey(key));
            QVERIFY(hive.setValue(SERVERS_KEY, QStringLiteral("order"),
                                  RegValue(FURTHER_ID + QStringLiteral(",8"))));
            QVERIFY(hive.setValue(key, QStringLiteral("faxserver"),
                                  RegValue(m_furtherProxy.address())));
            QVERIFY(hive.setValue(key, QStringLiteral("user"), RegValue(OPEN_USER)));
            QVERIFY(hive.setValue(key, QStringLiteral("autologon"), RegValue(QStringLiteral("1"))));
        }
        markProxies();
        QProcess bus, keyring;
        const auto stopBus = qScopeGuard([&] {
            stop(keyring);
            stop(bus);
        });
        const QString address = startKeyring(bus, keyring);
        QVERIFY2(!address.isEmpty(), "the private bus or gnome-keyring-daemon does not start");
        QCOMPARE(secretClient(address, {QStringLiteral("--store-secret"), firstKeyringKey(),
                                        m_server.password()}),
                 QString());
        QCOMPARE(secretClient(address, {QStringLiteral("--store-secret"), furtherKeyringKey(),
                                        FURTHER_PASSWORD}),
                 QString());
        QVERIFY2(!settingsBytes().contains("\"password\""), settingsBytes().constData());

        QProcess program;
        startProgram(program, address);
        const auto stopProgram = qScopeGuard([&] { stop(program); });
        QVERIFY2(awaitWindow(MAIN_TITLE, 30000), qPrintable(shownWindows().join(", ")));
        QString why;
        QVERIFY2(awaitBothRead(&why), qPrintable(why));
        QVERIFY2(!shownWindows().contains(LOGIN_TITLE), qPrintable(shownWindows().join(", ")));
        QVERIFY2(
            QTest::qWaitFor(
                [&] { return missingFrom(m_furtherProxy, m_furtherMark, OPEN_USER).isEmpty(); },
                30000),
            qPrintable(m_furtherProxy.transcript().join(QLatin1Char('\n'))));
        QCOMPARE(program.state(), QProcess::Running);
        // Nothing was written back into the file meanwhile.
        QVERIFY2(!settingsBytes().contains("\"password\""), settingsBytes().constData());
    }

    // The further server's password stored as its login stores it while no
    // keyring runs: protected in the file. The next start, with a keyring,
    // logs in with it, moves it there and drops it from the file.
    void furtherPasswordMovesToTheKeyring()
    {
        writeTwoServers(Kept::Protected, Kept::Nowhere);
        {
            // What a login (or the settings dialog) of a run without a
            // session bus saves.
            FileHive user(userHive(), QStringLiteral("HKEY_CURRENT_USER"), false);
            MemoryHive machine;
            Registry registry(user, machine);
            SodiumDataProtection protection(
                path(QStringLiteral("home/.local/share/tolvex/user.key")));
            ServerStore servers(registry, protection);
            servers.load();
            QCOMPARE(servers.servers.size(), std::size_t(1));
            servers.servers[0].password = FURTHER_PASSWORD;
            servers.servers[0].passwordUnavailable = false;
            const StoreResult saved = servers.save();
            QVERIFY2(saved, qPrintable(saved.error));
        }
        QVERIFY2(furtherSection().contains("\"password\"=hex:"), settingsBytes().constData());
        QVERIFY2(!settingsBytes().contains(FURTHER_PASSWORD.toUtf8()), settingsBytes().constData());

        markProxies();
        QProcess bus, keyring;
        const auto stopBus = qScopeGuard([&] {
            stop(keyring);
            stop(bus);
        });
        const QString address = startKeyring(bus, keyring);
        QVERIFY2(!address.isEmpty(), "the private bus or gnome-keyring-daemon does not start");
        {
            QProcess program;
            startProgram(program, address);
            const auto stopProgram = qScopeGuard([&] { stop(program); });
            QVERIFY2(awaitWindow(MAIN_TITLE, 30000), qPrintable(shownWindows().join(", ")));
            QString why;
            QVERIFY2(awaitBothRead(&why), qPrintable(why));
            QVERIFY2(
                QTest::qWaitFor([&] { return !settingsBytes().contains("\"password\""); }, 30000),
                settingsBytes().constData());
            QCOMPARE(program.state(), QProcess::Running);
        }
        QVERIFY(QTest::qWaitFor([&] { return !shownWindows().contains(MAIN_TITLE); }, 10000));
        QCOMPARE(secretClient(address, {QStringLiteral("--read-secret"), furtherKeyringKey()}),
                 QStringLiteral("secret ") + FURTHER_PASSWORD);
        QVERIFY2(!furtherSection().isEmpty(), settingsBytes().constData());

        // And from there the next start logs in again.
        markProxies();
        QProcess next;
        startProgram(next, address);
        const auto stopNext = qScopeGuard([&] { stop(next); });
        QString why;
        QVERIFY2(awaitBothRead(&why), qPrintable(why));
        QVERIFY2(!shownWindows().contains(LOGIN_TITLE), qPrintable(shownWindows().join(", ")));
    }

    void twoServersWithoutSessionBus_data()
    {
        QTest::addColumn<QString>("bus"); // the session bus address given
        QTest::newRow("none set") << QString();
        QTest::newRow("a socket that is not there")
            << QStringLiteral("unix:path=") + path(QStringLiteral("run/no-such-bus"));
        // Takes the connection and never says a word: the toolkit would wait
        // on it for ever before the window shows.
        QTest::newRow("a bus that never answers")
            << QStringLiteral("unix:path=") + path(QStringLiteral("run/silent-bus"));
    }

    // No keyring to be had: start-up with two servers waits for none, and
    // both log in with the protected passwords of the file, which stay.
    void twoServersWithoutSessionBus()
    {
        QFETCH(QString, bus);
        QLocalServer silent;
        if (bus.endsWith(QLatin1String("/silent-bus"))) {
            QDir().mkpath(path(QStringLiteral("run")));
            QFile::remove(path(QStringLiteral("run/silent-bus")));
            QVERIFY2(silent.listen(path(QStringLiteral("run/silent-bus"))),
                     qPrintable(silent.errorString()));
        }
        writeTwoServers(Kept::Protected, Kept::Protected);
        const auto passwordsBefore = storedPasswords();
        QVERIFY(passwordsBefore.first && passwordsBefore.second);
        markProxies();
        QProcess program;
        startProgram(program, bus);
        const auto stopProgram = qScopeGuard([&] { stop(program); });
        QVERIFY2(awaitWindow(MAIN_TITLE, 30000), qPrintable(shownWindows().join(", ")));
        QString why;
        QVERIFY2(awaitBothRead(&why), qPrintable(why));
        QVERIFY2(!shownWindows().contains(LOGIN_TITLE), qPrintable(shownWindows().join(", ")));
        QCOMPARE(busProcessesOfRuns(), QList<qint64>());
        QCOMPARE(program.state(), QProcess::Running);
        // The passwords stay where they were, as they were.
        QCOMPARE(storedPasswords(), passwordsBefore);
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 2 && qstrcmp(argv[1], "--silent-secrets") == 0)
        return runSilentSecrets();
    if (argc >= 3 &&
        (qstrcmp(argv[1], "--store-secret") == 0 || qstrcmp(argv[1], "--read-secret") == 0))
        return runSecretClient(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]),
                               argc >= 4 ? QString::fromLocal8Bit(argv[3]) : QString());
    TestStartupKeyring test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_startup_keyring.moc"
