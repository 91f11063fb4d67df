// SPDX-License-Identifier: GPL-3.0-or-later
// The session bus without autolaunch: when one counts as reachable, and
// that without one the program's own bus users are pointed at none while
// the programs it starts get the environment as it was.

#include "common/sessionbus.h"
#include "common/shellutils.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace tolvex;

namespace {

// A listening unix socket at path, as a bus daemon leaves it; -1 on failure.
int listenAt(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    // The name must be shorter than sun_path, not just as long. The structure starts out zeroed
    // and the copy adds no end mark, so the byte left over is what ends the path. With the 108
    // bytes Linux has here, 107 is the longest name that passes.
    if (fd < 0 || name.size() >= qsizetype(sizeof(address.sun_path)))
        return -1;
    std::copy(name.begin(), name.end(), address.sun_path);
    // Once listen() succeeds the kernel completes connections by itself, though nothing here calls
    // accept(). That is what makes this a bus that takes a connection and stays silent.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(fd, 1) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A script that writes the bus address it was given ("unset" for none) to
// the file named by its first argument.
bool writeBusScript(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // The text goes to a ".part" file that is then renamed, so a test polling for the final name
    // never reads a half-written one. "-unset" without a colon replaces only a missing variable;
    // one set to nothing would give an empty line.
    f.write("#!/bin/sh\necho \"${DBUS_SESSION_BUS_ADDRESS-unset}\" > \"$1.part\" && "
            "mv \"$1.part\" \"$1\"\n");
    // Closed before anything starts it: the text has to be on disk, and Linux refuses to execute a
    // file that is still open for writing.
    f.close();
    return f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString firstLine(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readLine()).trimmed() : QString();
}

} // namespace

class TestSessionBus : public QObject
{
    Q_OBJECT

private:
    // Null means the variable was not set, which differs from set but empty. cleanup() relies on
    // that to choose between removing the variable and writing it back.
    QByteArray m_address;
    QByteArray m_runtime;

private Q_SLOTS:
    void init()
    {
        m_address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        m_runtime = qgetenv("XDG_RUNTIME_DIR");
    }
    void cleanup()
    {
        // Runs after each data row, failed ones included, so a row that changes the process
        // environment cannot affect the next.
        for (const auto& [name, value] : {std::pair{"DBUS_SESSION_BUS_ADDRESS", &m_address},
                                          std::pair{"XDG_RUNTIME_DIR", &m_runtime}}) {
            if (value->isNull())
                qunsetenv(name);
            else
                qputenv(name, *value);
        }
    }

    void reachable_data()
    {
        QTest::addColumn<QString>("address"); // empty: not set
        QTest::addColumn<QString>("runtime"); // none, socket, file, empty
        QTest::addColumn<bool>("reachable");
        // No socket is made for this row, so naming an address is expected to be enough, whether
        // or not something listens there.
        QTest::newRow("address named") << "unix:path=/run/user/1000/bus"
                                       << "none" << true;
        // A socket does listen in the runtime folder here, yet the answer must be false: an
        // address that is set wins over the standard place.
        QTest::newRow("address pointed at none") << "disabled:"
                                                 << "socket" << false;
        QTest::newRow("socket at its standard place") << ""
                                                      << "socket" << true;
        QTest::newRow("a plain file there") << ""
                                            << "file" << false;
        QTest::newRow("nothing there") << ""
                                       << "empty" << false;
        QTest::newRow("no runtime folder") << ""
                                           << "none" << false;
    }

    void reachable()
    {
        QFETCH(QString, address);
        QFETCH(QString, runtime);
        QFETCH(bool, reachable);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Starts with no variables at all, so the bus of the desktop running the test cannot
        // decide the result.
        QProcessEnvironment env;
        if (!address.isEmpty())
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        if (runtime != QLatin1String("none"))
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
        int fd = -1;
        if (runtime == QLatin1String("socket"))
            QVERIFY((fd = listenAt(dir.filePath(QStringLiteral("bus")))) >= 0);
        // Opening for writing creates an empty file named "bus", and the end of the block closes
        // it. The "empty" case matches neither branch and leaves the folder without that name.
        if (runtime == QLatin1String("file")) {
            QFile file(dir.filePath(QStringLiteral("bus")));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QCOMPARE(sessionBusReachable(env), reachable);
        if (fd >= 0)
            ::close(fd);
    }

    void answers_data()
    {
        QTest::addColumn<QString>("peer"); // what the address leads to
        QTest::addColumn<bool>("answers");
        QTest::newRow("a real bus daemon") << "daemon" << true;
        QTest::newRow("a socket that takes the connection and says nothing") << "silent" << false;
        QTest::newRow("the same at its standard place") << "silent at runtime" << false;
        // Only silence after a connection counts as not answering. A missing socket cannot keep
        // anyone waiting, so this row expects true, as does the tcp one.
        QTest::newRow("a socket that is not there") << "missing" << true;
        QTest::newRow("an address of another kind") << "tcp" << true;
    }

    // A bus that never answers would hold the window up for ever inside the
    // toolkit; the program then goes on without one.
    void answers()
    {
        QFETCH(QString, peer);
        QFETCH(bool, answers);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QProcessEnvironment env;
        int fd = -1;
        QProcess daemon;
        const QString socket = dir.filePath(QStringLiteral("bus"));
        if (peer == QLatin1String("daemon")) {
            // "--nofork" keeps the daemon as this process's child, so that kill() below reaches
            // it. The address it prints on standard output is both the sign that it is up and the
            // value to connect to.
            daemon.start(QStringLiteral("dbus-daemon"),
                         {QStringLiteral("--session"), QStringLiteral("--nofork"),
                          QStringLiteral("--nopidfile"),
                          QStringLiteral("--address=unix:path=") + socket,
                          QStringLiteral("--print-address=1")});
            QVERIFY2(daemon.waitForReadyRead(10000), "dbus-daemon did not start");
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QString::fromLocal8Bit(daemon.readLine()).trimmed());
        } else if (peer == QLatin1String("silent")) {
            QVERIFY((fd = listenAt(socket)) >= 0);
            // The extra ",guid=" key means the path has to be cut at the comma; taken whole, it
            // would name a socket that does not exist and the row would turn into the "missing"
            // case.
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + socket + QStringLiteral(",guid=0123"));
        } else if (peer == QLatin1String("silent at runtime")) {
            QVERIFY((fd = listenAt(socket)) >= 0);
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
        } else if (peer == QLatin1String("missing")) {
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + socket);
        } else {
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("tcp:host=127.0.0.1,port=9"));
        }
        QCOMPARE(sessionBusAnswers(env), answers);
        // keepSessionBusFromAutolaunch() takes no environment, so the address must first go into
        // the process's own. cleanup() puts the old value back.
        if (peer == QLatin1String("silent")) {
            // The program's own bus users are pointed at none.
            qputenv("DBUS_SESSION_BUS_ADDRESS",
                    env.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")).toLocal8Bit());
            QCOMPARE(keepSessionBusFromAutolaunch(), false);
            QCOMPARE(qgetenv("DBUS_SESSION_BUS_ADDRESS"), QByteArray("disabled:"));
        }
        // The socket has to stay open until the checks are done. Closed earlier, it would refuse
        // connections instead of leaving them unanswered.
        if (fd >= 0)
            ::close(fd);
        if (daemon.state() != QProcess::NotRunning) {
            daemon.kill();
            daemon.waitForFinished();
        }
    }

    void startedProgramsGetTheEnvironmentAsItWas_data()
    {
        QTest::addColumn<QByteArray>("address"); // null: not set
        QTest::addColumn<bool>("reachable");
        QTest::newRow("no bus") << QByteArray() << false;
        QTest::newRow("a bus") << QByteArray("unix:path=/nonexistent/bus") << true;
    }

    // Both ways the launcher starts a program.
    void startedProgramsGetTheEnvironmentAsItWas()
    {
        QFETCH(QByteArray, address);
        QFETCH(bool, reachable);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Points at a fresh folder with nothing named "bus" in it, so the "no bus" row does not
        // find the real one of the session.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.path()));
        if (address.isNull())
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        else
            qputenv("DBUS_SESSION_BUS_ADDRESS", address);

        QCOMPARE(keepSessionBusFromAutolaunch(), reachable);
        // This process's own bus users find no bus to start or reach.
        QCOMPARE(sessionBusReachable(QProcessEnvironment::systemEnvironment()), reachable);

        const QString script = dir.filePath(QStringLiteral("bus-of"));
        QVERIFY(writeBusScript(script));
        // In the "no bus" row the script must report "unset". If a value put into this process's
        // environment leaked to the started program, that value would show up here instead.
        const QString expected = address.isNull() ? QStringLiteral("unset") : QString(address);
        SystemProcessLauncher launcher;
        const QString shellOut = dir.filePath(QStringLiteral("shell"));
        QVERIFY(launcher.shellStart(script, shellOut, dir.path(), 1) > 32);
        const QString lineOut = dir.filePath(QStringLiteral("line"));
        QCOMPARE(launcher.startCommandLine(script + QLatin1Char(' ') + lineOut, 1),
                 std::optional<QString>());
        // Both programs run on their own after the start calls return, so their files are polled
        // for, up to ten seconds.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(shellOut) && QFile::exists(lineOut), 10000);
        QCOMPARE(firstLine(shellOut), expected);
        QCOMPARE(firstLine(lineOut), expected);
    }
};

QTEST_MAIN(TestSessionBus)
#include "test_sessionbus.moc"
