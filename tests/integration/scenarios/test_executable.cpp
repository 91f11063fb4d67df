// SPDX-License-Identifier: GPL-3.0-or-later
// The real program (bin/tolvex), started as a user starts it, against a real
// hfaxd + faxq: it must live through server restarts and a lost event
// session, and it must open its window when the desktop has no session bus.
// What the program does is read from outside: whether it still runs, its
// dialogue log (debug level 1) and, under a private X server, its windows.

#include "support/hfaxdserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <unistd.h>

using namespace tolvex::test;

namespace {

QString binDir()
{
    return qEnvironmentVariable("TOLVEX_BIN_DIR");
}

QByteArray regText(const QString& value)
{
    QString v = value;
    v.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    v.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return v.toUtf8();
}

// Runs one of the server's own client tools as the user "outsider".
bool runTool(const QString& program, const QStringList& args, QString* output)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FAXUSER"), QStringLiteral("outsider"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(program, args);
    const bool ok =
        p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    *output = QString::fromLocal8Bit(p.readAll());
    return ok;
}

// A private home for one run of the program: settings (autologon to the
// server, the dialogue logged), the component registered by the installed
// script, and nothing of the real user's.
class ProgramHome
{
public:
    // With further, a second server under the Servers key, as the settings
    // dialog stores it (its password in plain text, which is read as well).
    bool prepare(const HfaxdServer& server, QString* error, const HfaxdServer* further = nullptr)
    {
        if (!m_dir.isValid()) {
            *error = m_dir.errorString();
            return false;
        }
        for (const char* sub : {"config", "data", "state", "tmp"})
            QDir().mkpath(m_dir.filePath(QString::fromLatin1(sub)));
        QFile reg(m_dir.filePath(QStringLiteral("config/user.reg")));
        if (!reg.open(QIODevice::WriteOnly)) {
            *error = reg.errorString();
            return false;
        }
        reg.write("Windows Registry Editor Version 5.00\r\n\r\n"
                  "[HKEY_CURRENT_USER\\SOFTWARE\\VUD\\tolvex]\r\n");
        const QList<std::pair<const char*, QString>> values = {
            {"faxserver", server.address()},       {"user", server.user()},
            {"password", server.password()},       {"autologon", QStringLiteral("1")},
            {"debuglevel", QStringLiteral("1")},   {"logfile", logPath()},
            {"pollinterval", QStringLiteral("5")},
        };
        for (const auto& [name, value] : values)
            reg.write("\"" + QByteArray(name) + "\"=\"" + regText(value) + "\"\r\n");
        if (further) {
            reg.write("\r\n[HKEY_CURRENT_USER\\SOFTWARE\\VUD\\tolvex\\Servers]\r\n"
                      "\"order\"=\"7\"\r\n"
                      "\r\n[HKEY_CURRENT_USER\\SOFTWARE\\VUD\\tolvex\\Servers\\7]\r\n");
            const QList<std::pair<const char*, QString>> second = {
                {"faxserver", further->address()},     {"user", further->user()},
                {"password", further->password()},     {"autologon", QStringLiteral("1")},
                {"pollinterval", QStringLiteral("5")},
            };
            for (const auto& [name, value] : second)
                reg.write("\"" + QByteArray(name) + "\"=\"" + regText(value) + "\"\r\n");
        }
        reg.close();
        QProcess script;
        script.setProcessEnvironment(environment());
        script.setProcessChannelMode(QProcess::MergedChannels);
        script.start(binDir() + QStringLiteral("/quorvel.py"), {});
        if (!script.waitForFinished(30000) || script.exitCode() != 0) {
            *error = QStringLiteral("quorvel.py: ") + QString::fromLocal8Bit(script.readAll());
            return false;
        }
        return true;
    }

    // The environment of a desktop session without a session bus.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.insert(QStringLiteral("TOLVEX_CONFIG_DIR"), m_dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), m_dir.filePath(QStringLiteral("state")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("tmp")));
        env.insert(QStringLiteral("TEMP"), m_dir.filePath(QStringLiteral("tmp")));
        env.insert(QStringLiteral("HOME"), m_dir.path());
        return env;
    }

    QString logPath() const { return m_dir.filePath(QStringLiteral("tolvex.log")); }
    QString log() const
    {
        QFile f(logPath());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    int logins() const { return int(log().count(QStringLiteral("<- 230 "))); }

private:
    QTemporaryDir m_dir;
};

// The program, started in the background.
struct Program
{
    QProcess process;

    void start(const ProgramHome& home, const QProcessEnvironment& extra = {})
    {
        QProcessEnvironment env = home.environment();
        for (const QString& key : extra.keys())
            env.insert(key, extra.value(key));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(binDir() + QStringLiteral("/tolvex"), {});
    }
    bool running() const { return process.state() == QProcess::Running; }
    QString why()
    {
        return QStringLiteral("the program ended (exit %1, %2): %3")
            .arg(process.exitCode())
            .arg(process.exitStatus() == QProcess::CrashExit ? QStringLiteral("crashed")
                                                             : QStringLiteral("normal"))
            .arg(QString::fromLocal8Bit(process.readAll()).right(2000));
    }
    ~Program()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(5000)) {
                process.kill();
                process.waitForFinished(5000);
            }
        }
    }
};

// Waits up to ms, in small steps that let the program's output in, for
// condition; false when the time ran out.
template <typename F> bool waitUntil(F condition, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > ms)
            return false;
        QTest::qWait(50);
    }
    return true;
}

// A private X server (Xvfb) on a display no one else uses.
class XServer
{
public:
    bool start(QString* error)
    {
        for (int n = 90 + int(::getpid() % 50); n < 400; ++n) {
            if (QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)) ||
                QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
                continue;
            m_process.setProcessChannelMode(QProcess::MergedChannels);
            m_process.start(QStringLiteral("Xvfb"),
                            {QStringLiteral(":%1").arg(n), QStringLiteral("-nolisten"),
                             QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                             QStringLiteral("1024x768x24")});
            if (!m_process.waitForStarted(10000)) {
                *error = QStringLiteral("Xvfb: ") + m_process.errorString();
                return false;
            }
            const bool up = waitUntil(
                [&] {
                    return QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) ||
                           m_process.state() != QProcess::Running;
                },
                10000);
            if (up && m_process.state() == QProcess::Running) {
                m_display = QStringLiteral(":%1").arg(n);
                return true;
            }
            m_process.kill();
            m_process.waitForFinished(5000);
        }
        *error = QStringLiteral("no free X display for Xvfb");
        return false;
    }
    ~XServer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    QString display() const { return m_display; }
    // The names of the windows on the display (xwininfo).
    QString windows() const
    {
        QProcess p;
        p.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree"),
                                             QStringLiteral("-display"), m_display});
        p.waitForFinished(10000);
        return QString::fromLocal8Bit(p.readAllStandardOutput());
    }

private:
    QProcess m_process;
    QString m_display;
};

} // namespace

class TestExecutable : public QObject
{
    Q_OBJECT

    HfaxdServer m_server;
    QTemporaryDir m_temp;

    QString submitOutsideJob()
    {
        const QString doc = m_temp.filePath(QStringLiteral("outside.ps"));
        QFile f(doc);
        if (!f.exists() && f.open(QIODevice::WriteOnly))
            f.write("%!PS-Adobe-3.0\n/Courier 12 selectfont 72 720 moveto (outside) show "
                    "showpage\n");
        f.close();
        QString out;
        if (!runTool(QStringLiteral("sendfax"),
                     {QStringLiteral("-n"), QStringLiteral("-h"), m_server.address(),
                      QStringLiteral("-a"), QStringLiteral("now + 1 hour"), QStringLiteral("-d"),
                      QStringLiteral("5550199"), doc},
                     &out))
            return {};
        static const QRegularExpression idRe(QStringLiteral("request id is (\\d+)"));
        return idRe.match(out).captured(1);
    }

private Q_SLOTS:
    void initTestCase()
    {
        TOLVEX_REQUIRE_SERVER(m_server);
        QString error;
        QVERIFY2(m_server.addUser(QStringLiteral("outsider"), QString(), m_server.faxUid(), &error),
                 qPrintable(error));
        QVERIFY(QFileInfo(binDir() + QStringLiteral("/tolvex")).isExecutable());
    }
    void cleanupTestCase() { m_server.stop(); }

    // Each round takes the server away as an administrator or a crash
    // would, while the program holds its session and its event session; the
    // program must stay and log in again, and its event session must come
    // back for the next round.
    // A bare X session (or ssh -X): a display, but no session bus in the
    // environment. The main window must come up at once, logged in, not
    // after the wait for a keyring service that cannot show its prompt.
    void startsWithoutSessionBus()
    {
        XServer x;
        QString error;
        if (!x.start(&error)) {
            if (HfaxdServer::mustRun())
                QFAIL(qPrintable(error));
            QSKIP(qPrintable(error));
        }
        ProgramHome home;
        QVERIFY2(home.prepare(m_server, &error), qPrintable(error));
        Program program;
        QProcessEnvironment desktop;
        desktop.insert(QStringLiteral("DISPLAY"), x.display());
        desktop.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        program.start(home, desktop);
        QVERIFY2(program.process.waitForStarted(10000), qPrintable(program.process.errorString()));
        // Well within the minute a pending bus call or keyring prompt takes.
        const bool shown = waitUntil(
            [&] {
                return x.windows().contains(QStringLiteral("\"Hylafax Client\"")) ||
                       !program.running();
            },
            15000);
        QVERIFY2(program.running(), qPrintable(program.why()));
        QVERIFY2(shown,
                 qPrintable(QStringLiteral("no main window after 15 s; windows:\n") + x.windows()));
        QVERIFY2(home.logins() > 0, "the window is up but the program did not log in");
    }

    // Two servers in the settings file: the program logs in to both at
    // start-up, holds a session on each, and stays with the first when the
    // second goes away.
    void twoServersFromTheSettingsFile()
    {
        HfaxdServer second;
        TOLVEX_REQUIRE_SERVER(second);
        ProgramHome home;
        QString error;
        QVERIFY2(home.prepare(m_server, &error, &second), qPrintable(error));
        Program program;
        QProcessEnvironment offscreen;
        offscreen.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.start(home, offscreen);
        QVERIFY2(program.process.waitForStarted(10000), qPrintable(program.process.errorString()));
        const QString toSecond =
            QStringLiteral("connecting to 127.0.0.1 port %1").arg(second.port());
        QVERIFY2(waitUntil(
                     [&] {
                         return (home.logins() >= 2 && home.log().contains(toSecond)) ||
                                !program.running();
                     },
                     30000),
                 qPrintable(QStringLiteral("not logged in to both servers:\n") +
                            home.log().right(3000)));
        QVERIFY2(program.running(), qPrintable(program.why()));
        // A session process of each server serves the program.
        QVERIFY2(waitUntil([&] { return !second.sessionProcesses().isEmpty(); }, 10000),
                 "the second server serves no session");
        QVERIFY(!m_server.sessionProcesses().isEmpty());
        // Both Outboxes are read, the second's on its own connection.
        QVERIFY2(waitUntil([&] { return home.log().count(QStringLiteral("-> LIST sendq")) >= 1; },
                           30000),
                 qPrintable(home.log().right(3000)));

        second.stop();
        QTest::qWait(2000);
        QVERIFY2(program.running(), qPrintable(program.why()));
        const QString id = submitOutsideJob();
        QVERIFY2(!id.isEmpty(), "sendfax failed");
        // The first server's folders are still read while the second is gone.
        const int listsBefore = int(home.log().count(QStringLiteral("-> LIST ")));
        QVERIFY2(waitUntil(
                     [&] {
                         return home.log().count(QStringLiteral("-> LIST ")) > listsBefore ||
                                !program.running();
                     },
                     30000),
                 "nothing is listed any more while the second server is gone");
        QVERIFY2(program.running(), qPrintable(program.why()));
    }

    void survivesLosingTheServer_data()
    {
        QTest::addColumn<bool>("wholeServer");
        QTest::newRow("hfaxd restarted with all its sessions") << true;
        QTest::newRow("only the event session's process killed") << false;
    }
    void survivesLosingTheServer()
    {
        QFETCH(bool, wholeServer);
        ProgramHome home;
        QString error;
        QVERIFY2(home.prepare(m_server, &error), qPrintable(error));
        Program program;
        QProcessEnvironment offscreen;
        offscreen.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.start(home, offscreen);
        QVERIFY2(program.process.waitForStarted(10000), qPrintable(program.process.errorString()));
        QVERIFY2(waitUntil([&] { return home.logins() > 0 || !program.running(); }, 30000),
                 "the program did not log in");
        QVERIFY2(program.running(), qPrintable(program.why()));

        for (int round = 1; round <= 5; ++round) {
            const int loginsBefore = home.logins();
            if (wholeServer) {
                QVERIFY2(m_server.restartHfaxd(&error), qPrintable(error));
            } else {
                // The first loss needs an event session; after it the program
                // may keep to polling for a while, and a round without an
                // event session to kill checks that polling goes on unharmed.
                int killed = -1;
                waitUntil(
                    [&] {
                        killed = m_server.killEventSession();
                        return killed > 0 || !program.running();
                    },
                    round == 1 ? 30000 : 5000);
                if (round == 1)
                    QVERIFY2(killed > 0, "no event session to kill");
            }
            QVERIFY2(program.running(), qPrintable(program.why()));
            const QString id = submitOutsideJob();
            QVERIFY2(!id.isEmpty(), "sendfax failed");
            if (wholeServer) {
                // Logged in again by itself.
                QVERIFY2(
                    waitUntil([&] { return home.logins() > loginsBefore || !program.running(); },
                              30000),
                    qPrintable(QStringLiteral("round %1: no new login").arg(round)));
            }
            // The crash came seconds after the loss: the program must still
            // be there a while after, and still talking to the server.
            const int listsBefore = int(home.log().count(QStringLiteral("-> LIST sendq")));
            QVERIFY2(
                waitUntil(
                    [&] {
                        return home.log().count(QStringLiteral("-> LIST sendq")) > listsBefore ||
                               !program.running();
                    },
                    30000),
                qPrintable(QStringLiteral("round %1: the Outbox is no longer listed").arg(round)));
            QTest::qWait(3000);
            QVERIFY2(program.running(),
                     qPrintable(QStringLiteral("round %1: ").arg(round) + program.why()));
        }
    }
};

QTEST_GUILESS_MAIN(TestExecutable)
#include "test_executable.moc"
