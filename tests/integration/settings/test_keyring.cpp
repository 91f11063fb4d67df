// SPDX-License-Identifier: GPL-3.0-or-later
// The password in the desktop keyring: a real Secret Service
// (gnome-keyring-daemon) on a private session bus stores and returns it,
// with no keyring the settings file keeps it protected, moving between the
// two loses nothing, and it appears in no file in the clear.

#include "settings/dataprotection.h"
#include "settings/hive.h"
#include "settings/keychainstore.h"
#include "settings/servers.h"
#include "settings/settings.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <unistd.h>
#include <vector>

using namespace tolvex;

namespace {

const QString SERVICE = QStringLiteral("org.tolvex.Tolvex");
const QString SECRETS = QStringLiteral("org.freedesktop.secrets");
constexpr char INSIDE[] = "TOLVEX_KEYRING_TEST_BUS";

bool inCi()
{
    return qEnvironmentVariable("CI") == QLatin1String("true");
}

bool secretsOnBus()
{
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    return bus && bus->isServiceRegistered(SECRETS);
}

// The settings and keyring of one run of the program.
struct Run
{
    FileHive user{userHivePath(), QStringLiteral("HKEY_CURRENT_USER"), false};
    MemoryHive machine;
    Registry registry{user, machine};
    SodiumDataProtection protection;
    KeychainSecretStore keyring{SERVICE, userHivePath()};
    SettingsStore store{registry, protection};
    // The further servers' keyrings, as the program makes them, by id.
    std::map<QString, KeychainSecretStore*> serverKeyrings;
    ServerStore servers{registry, protection};

    explicit Run(bool withKeyring = true)
    {
        if (withKeyring) {
            store.setSecretStore(&keyring);
            servers.setSecretStoreFactory(
                [this](const QString& id) -> std::unique_ptr<SecretStore> {
                    auto made = std::make_unique<KeychainSecretStore>(
                        SERVICE, serverKeyringKey(userHivePath(), id));
                    serverKeyrings[id] = made.get();
                    return made;
                });
        }
        store.LoadSettings();
        servers.load();
        auto answered = std::make_shared<int>(0);
        store.readKeyringPassword([answered] { ++*answered; });
        servers.readKeyringPasswords([answered] { ++*answered; });
        // Longer than any keyring job may take: it always answers.
        static_cast<void>(QTest::qWaitFor([answered] { return *answered == 2; }, 70000));
        settle();
    }
    // What the keyring holds; its answer also means that every keyring
    // operation before it has finished.
    static SecretStore::Read readFrom(SecretStore& secrets)
    {
        auto result = std::make_shared<std::optional<SecretStore::Read>>();
        secrets.read([result](const SecretStore::Read& read) { *result = read; });
        static_cast<void>(QTest::qWaitFor([result] { return result->has_value(); }, 70000));
        return result->value_or(SecretStore::Read{});
    }
    SecretStore::Read keyringRead() { return readFrom(keyring); }
    // Through the store the server's own operations went to, after them.
    SecretStore::Read serverKeyringRead(const QString& id)
    {
        const auto found = serverKeyrings.find(id);
        if (found != serverKeyrings.end())
            return readFrom(*found->second);
        KeychainSecretStore fresh(SERVICE, serverKeyringKey(userHivePath(), id));
        return readFrom(fresh);
    }
    void settle()
    {
        static_cast<void>(keyringRead());
        for (const auto& [id, secrets] : serverKeyrings)
            static_cast<void>(readFrom(*secrets));
    }
    std::optional<RegValue> filePassword()
    {
        return user.value(SETTINGS_KEY, QStringLiteral("password"));
    }
    std::optional<RegValue> serverFilePassword(const QString& id)
    {
        return user.value(SERVERS_KEY + QLatin1Char('\\') + id, QStringLiteral("password"));
    }
};

ServerDef serverDef(const QString& id, const QString& faxserver, const QString& password)
{
    ServerDef def;
    def.id = id;
    def.faxserver = faxserver;
    def.user = QStringLiteral("fred");
    def.password = password;
    return def;
}

} // namespace

class TestKeyring : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_home;
    QProcess m_daemon;
    QStringList m_passwords; // every password the tests stored

    bool startKeyring(QString& why)
    {
        m_daemon.setProgram(QStringLiteral("gnome-keyring-daemon"));
        m_daemon.setArguments({QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                               QStringLiteral("--components=secrets")});
        m_daemon.start();
        if (!m_daemon.waitForStarted(10000)) {
            why = QStringLiteral("gnome-keyring-daemon does not start: ") + m_daemon.errorString();
            return false;
        }
        // The login keyring's own password, on standard input.
        m_daemon.write("keyring-login");
        m_daemon.waitForBytesWritten(5000);
        m_daemon.closeWriteChannel();
        const QDeadlineTimer deadline(15000);
        while (!secretsOnBus() && !deadline.hasExpired() && m_daemon.state() == QProcess::Running)
            QThread::msleep(50);
        if (!secretsOnBus()) {
            why = QStringLiteral("gnome-keyring-daemon did not offer the Secret Service (%1): %2")
                      .arg(m_daemon.state() == QProcess::Running
                               ? QStringLiteral("running")
                               : QStringLiteral("exit %1").arg(m_daemon.exitCode()),
                           QString::fromLocal8Bit(m_daemon.readAllStandardError() +
                                                  m_daemon.readAllStandardOutput()));
            stopKeyring();
            return false;
        }
        return true;
    }

    void stopKeyring()
    {
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            if (!m_daemon.waitForFinished(10000)) {
                m_daemon.kill();
                m_daemon.waitForFinished(5000);
            }
        }
        const QDeadlineTimer deadline(10000);
        while (secretsOnBus() && !deadline.hasExpired())
            QThread::msleep(50);
    }

    void requireKeyring()
    {
        if (secretsOnBus())
            return;
        QString why;
        if (startKeyring(why))
            return;
        if (inCi())
            QFAIL(qPrintable(why));
        QSKIP(qPrintable(why));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // Everything of this run, the keyring's own files included, in one
        // private folder.
        for (const auto& [name, sub] :
             {std::pair{"HOME", ""}, std::pair{"XDG_DATA_HOME", "/data"},
              std::pair{"XDG_CONFIG_HOME", "/config"}, std::pair{"XDG_CACHE_HOME", "/cache"},
              std::pair{"XDG_STATE_HOME", "/state"}, std::pair{"XDG_RUNTIME_DIR", "/run"},
              std::pair{"TOLVEX_CONFIG_DIR", "/config/tolvex"}}) {
            const QString path = m_home.path() + QLatin1String(sub);
            QVERIFY(QDir().mkpath(path));
            qputenv(name, QFile::encodeName(path));
        }
        QFile::setPermissions(m_home.path() + QStringLiteral("/run"), QFileDevice::ReadOwner |
                                                                          QFileDevice::WriteOwner |
                                                                          QFileDevice::ExeOwner);
        requireKeyring();
    }

    void cleanupTestCase() { stopKeyring(); }

    void keyringHoldsThePassword()
    {
        requireKeyring();
        const QString password = QStringLiteral("Keyring-Pass-1 \u00e9");
        m_passwords << password;
        {
            Run run;
            run.store.appSettings.password = password;
            run.store.appSettings.user = QStringLiteral("fred");
            QVERIFY(run.store.SaveSettings());
            run.settle();
            QVERIFY(!run.filePassword()); // in the keyring, not in the file
            QCOMPARE(run.keyringRead().secret, password);
        }
        Run next;
        QCOMPARE(next.store.appSettings.password, password);
        QCOMPARE(next.store.appSettings.user, QStringLiteral("fred"));

        // Cleared by the user: gone from the keyring too.
        next.store.appSettings.password.clear();
        QVERIFY(next.store.saveSettings({QStringLiteral("password")}));
        next.settle();
        QVERIFY(!next.filePassword());
        QCOMPARE(next.keyringRead().status, SecretStore::Status::NotFound);
        QCOMPARE(Run().store.appSettings.password, QString());
    }

    // A password kept in the file (no keyring at the time) moves to the
    // keyring at the next start that finds one.
    void fileValueMovesToTheKeyring()
    {
        requireKeyring();
        const QString password = QStringLiteral("From-The-File-2");
        m_passwords << password;
        {
            Run withoutKeyring(false);
            withoutKeyring.store.appSettings.password = password;
            QVERIFY(withoutKeyring.store.SaveSettings());
            QVERIFY(withoutKeyring.filePassword());
        }
        Run run;
        QCOMPARE(run.store.appSettings.password, password);
        QVERIFY(!run.filePassword());
        QCOMPARE(run.keyringRead().secret, password);
        QCOMPARE(Run().store.appSettings.password, password);
    }

    // Each further server keeps its password in an entry of its own, beside
    // the first server's; removing a server removes its entry and no other.
    void eachServerHasItsOwnEntry()
    {
        requireKeyring();
        const QString first = QStringLiteral("First-Server-Pass-4");
        const QString second = QStringLiteral("Second-Server-Pass-5");
        const QString third = QStringLiteral("Third-Server-Pass-6 \u00fc");
        m_passwords << first << second << third;
        {
            Run run;
            run.store.appSettings.password = first;
            QVERIFY(run.store.SaveSettings());
            run.servers.servers = {serverDef(QStringLiteral("1"), QStringLiteral("b.lan"), second),
                                   serverDef(QStringLiteral("2"), QStringLiteral("c.lan"), third)};
            QVERIFY(run.servers.save());
            run.settle();
            QVERIFY(!run.filePassword());
            QVERIFY(!run.serverFilePassword(QStringLiteral("1")));
            QVERIFY(!run.serverFilePassword(QStringLiteral("2")));
            QCOMPARE(run.keyringRead().secret, first);
            QCOMPARE(run.serverKeyringRead(QStringLiteral("1")).secret, second);
            QCOMPARE(run.serverKeyringRead(QStringLiteral("2")).secret, third);
        }
        {
            Run next;
            QCOMPARE(next.store.appSettings.password, first);
            QCOMPARE(next.servers.servers.size(), std::size_t(2));
            QCOMPARE(next.servers.servers[0].password, second);
            QCOMPARE(next.servers.servers[1].password, third);
            QVERIFY(!next.servers.servers[0].passwordUnavailable);

            next.servers.servers.erase(next.servers.servers.begin());
            QVERIFY(next.servers.save());
            next.settle();
            QCOMPARE(next.serverKeyringRead(QStringLiteral("1")).status,
                     SecretStore::Status::NotFound);
            QCOMPARE(next.serverKeyringRead(QStringLiteral("2")).secret, third);
            QCOMPARE(next.keyringRead().secret, first);
        }
        Run last;
        QCOMPARE(last.servers.servers.size(), std::size_t(1));
        QCOMPARE(last.servers.servers[0].password, third);
        QCOMPARE(last.store.appSettings.password, first);
        last.servers.servers.clear();
        QVERIFY(last.servers.save());
        last.settle();
        QCOMPARE(last.serverKeyringRead(QStringLiteral("2")).status, SecretStore::Status::NotFound);
    }

    // A server password kept in the file (no keyring at the time) moves to
    // its entry at the next start that finds the keyring.
    void serverFileValueMovesToTheKeyring()
    {
        requireKeyring();
        const QString password = QStringLiteral("Server-From-The-File-7");
        m_passwords << password;
        {
            Run withoutKeyring(false);
            withoutKeyring.servers.servers = {
                serverDef(withoutKeyring.servers.newId(), QStringLiteral("d.lan"), password)};
            QVERIFY(withoutKeyring.servers.save());
            QVERIFY(withoutKeyring.serverFilePassword(QStringLiteral("1")));
        }
        {
            Run run;
            QCOMPARE(run.servers.servers.at(0).password, password);
            QVERIFY(!run.serverFilePassword(QStringLiteral("1")));
            QCOMPARE(run.serverKeyringRead(QStringLiteral("1")).secret, password);
        }
        Run again;
        QCOMPARE(again.servers.servers.at(0).password, password);
        again.servers.servers.clear();
        QVERIFY(again.servers.save());
        again.settle();
    }

    void plainPasswordLeavesTheFile_data()
    {
        QTest::addColumn<QString>("keyring");
        QTest::newRow("keyring running") << "running";
        QTest::newRow("keyring not running") << "stopped";
        QTest::newRow("no session bus") << "none";
    }

    // An older settings file holds the password in the clear: the first start
    // moves it to the keyring, or rewrites it in the protected form when no
    // keyring takes it; the file never holds it in the clear again. (Before
    // the keyring is restarted: this process's keyring library does not find
    // a restarted one.)
    void plainPasswordLeavesTheFile()
    {
        QFETCH(QString, keyring);
        if (keyring == QLatin1String("running"))
            requireKeyring();
        else if (keyring == QLatin1String("stopped"))
            stopKeyring();
        const bool withKeyring = keyring != QLatin1String("none");
        {
            QFile file(userHivePath());
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("Windows Registry Editor Version 5.00\n\n"
                       "[HKEY_CURRENT_USER\\SOFTWARE\\VUD\\tolvex]\n"
                       "\"user\"=\"fred\"\n"
                       "\"password\"=\"secret\"\n");
        }
        const auto fileBytes = [] {
            QFile file(userHivePath());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        {
            Run run(withKeyring);
            QCOMPARE(run.store.appSettings.password, QStringLiteral("secret"));
            const QByteArray bytes = fileBytes();
            QVERIFY2(bytes.contains("\"user\"=\"fred\""), bytes.constData());
            QVERIFY2(!bytes.contains("secret"), bytes.constData());
            QVERIFY2(!bytes.contains(QByteArray("secret").toHex()), bytes.constData());
            const auto inFile = run.filePassword();
            if (keyring == QLatin1String("running")) {
                QVERIFY(!inFile);
                QCOMPARE(run.keyringRead().secret, QStringLiteral("secret"));
            } else {
                QVERIFY(inFile && std::holds_alternative<QByteArray>(*inFile));
            }
        }
        QCOMPARE(Run(withKeyring).store.appSettings.password, QStringLiteral("secret"));
        QVERIFY(QFile::remove(userHivePath()));
        if (keyring == QLatin1String("stopped")) {
            QString why;
            QVERIFY2(startKeyring(why), qPrintable(why));
        }
    }

    // No keyring running: the protected value in the file serves; a start
    // without it stores no empty password over the one it could not reach;
    // when the keyring is back, the newer password from the file wins.
    void withoutKeyringTheFileServes()
    {
        requireKeyring();
        stopKeyring();
        QVERIFY(!secretsOnBus());
        {
            Run run; // the keyring's password is out of reach
            QCOMPARE(run.store.appSettings.password, QString());
            QVERIFY(run.store.SaveSettings());
            QVERIFY(!run.filePassword());
        }
        const QString password = QStringLiteral("Fallback-Pass-3");
        m_passwords << password;
        {
            Run run;
            run.store.appSettings.password = password;
            QVERIFY(run.store.SaveSettings());
            run.settle();
            QVERIFY(run.filePassword());
        }
        QCOMPARE(Run().store.appSettings.password, password);

        QString why;
        QVERIFY2(startKeyring(why), qPrintable(why));
        // The next start of the program finds the keyring again.
        QProcess next;
        next.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--start")});
        QVERIFY(next.waitForFinished(60000));
        QCOMPARE(next.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(next.readAllStandardOutput()),
                 QStringLiteral("loaded: %1\nkeyring: %1\nfile: none\n").arg(password));
    }

    void passwordInNoFileInTheClear()
    {
        QVERIFY(!m_passwords.isEmpty());
        QDirIterator it(m_home.path(), QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        int files = 0;
        while (it.hasNext()) {
            QFile file(it.next());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            ++files;
            const QByteArray bytes = file.readAll();
            for (const QString& password : std::as_const(m_passwords)) {
                QVERIFY2(!bytes.contains(password.toUtf8()), qPrintable(file.fileName()));
                QVERIFY2(!bytes.contains(password.toUtf8().toHex()), qPrintable(file.fileName()));
            }
        }
        QVERIFY(files >= 3); // the settings, the key, the keyring
    }
};

int main(int argc, char** argv)
{
    // Every run gets its own session bus, which ends with it.
    if (!qEnvironmentVariableIsSet(INSIDE)) {
        QByteArray program("dbus-run-session"), separator("--");
        QByteArray option =
            "--config-file=" + qgetenv("TOLVEX_SOURCE_DIR") + "/tests/data/keyring/session.conf";
        std::vector<char*> args{program.data(), option.data(), separator.data()};
        for (int i = 0; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        ::setenv(INSIDE, "1", 1);
        ::execvp(args[0], args.data());
        std::fprintf(stderr, "cannot run dbus-run-session: %s\n", std::strerror(errno));
        if (inCi())
            return 1;
        std::fprintf(stderr, "SKIP: no private session bus\n");
        return 0;
    }
    QCoreApplication app(argc, argv);
    if (argc == 2 && qstrcmp(argv[1], "--start") == 0) {
        // One start of the program: what it loads, then where the password is.
        Run run;
        const auto inFile = run.filePassword();
        std::printf("loaded: %s\nkeyring: %s\nfile: %s\n",
                    qPrintable(run.store.appSettings.password),
                    qPrintable(run.keyringRead().secret), inFile ? "present" : "none");
        return 0;
    }
    TestKeyring test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_keyring.moc"
