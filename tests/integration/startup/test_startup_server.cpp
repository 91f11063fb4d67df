// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up through the real HylaFAX component against a real hfaxd.

#include "app/appstate.h"
#include "app/forms.h"
#include "mainwindow/MainForm.h"
#include "settings/dataprotection.h"
#include "settings/hive.h"
#include "settings/registry.h"
#include "settings/settings.h"
#include "startup/comutils.h"
#include "startup/mainmod.h"
#include "support/fakes.h"
#include "support/hfaxdserver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using namespace tolvex;
using namespace tolvex::test;

namespace {

// A run with the real component loader over in-memory hives; the component
// is registered as an installation would register it.
struct ServerRun
{
    // Members are built in the order they are declared, and each initializer below names only
    // members above it: the registry needs both hives, the loader needs the registry, and the
    // state needs all the services. Destruction runs the other way, so the forms go before the
    // state and the state before its services. Keep the order when adding a member.
    MemoryHive userHive;
    MemoryHive machineHive;
    Registry registry{userHive, machineHive};
    FakeDataProtection protection;
    FakeUserInterface ui;
    FakeProcessLauncher launcher;
    PluginComponentLoader components{registry};
    AppState state{Services{registry, protection, ui, launcher, components}};
    Forms forms{state};

    ServerRun(const HfaxdServer& server, const QString& password)
    {
        // The test reads the connection itself afterwards, on its own thread.
        state.sessionMode = FaxSession::Mode::Inline;
        // With the component already in the machine hive, Main can create it straight away and no
        // offer to register comes up. registrationThroughTheScript leaves this step out on
        // purpose.
        registerComponent(machineHive, FAX_PROGID,
                          qEnvironmentVariable("TOLVEX_BIN_DIR") + "/libtolvex-hylafax.so");
        userHive.createKey(SETTINGS_KEY);
        store("faxserver", server.address());
        store("user", server.user());
        // This goes straight into the hive, past any settings code, so the password is stored as
        // plain text. wrongPassword relies on that to tell a value written by the program from
        // this one.
        store("password", password);
        store("autologon", "1");
    }
    // The connection is closed in the destructor body, while the state and the hives still exist.
    // A run that failed before a connection was made leaves faxconn empty, hence the test.
    ~ServerRun()
    {
        if (state.faxconn)
            state.faxconn->Close();
    }
    void store(const char* name, const QString& text)
    {
        userHive.setValue(SETTINGS_KEY, QLatin1String(name), RegValue(text));
    }
};

// The scripted answers of FakeUserInterface, but waits that really wait, so
// that a started registration script has the time to do its work.
class WaitingUserInterface final : public UserInterface
{
public:
    // Public, so that a test can script the answers and afterwards read the recorded messages and
    // waits.
    FakeUserInterface fake;
    Answer message(const QString& text, const QString& title, Buttons buttons) override
    {
        return fake.message(text, title, buttons);
    }
    void showModal(QDialog& dialog) override { fake.showModal(dialog); }
    void endProgram(int exitCode) override { fake.endProgram(exitCode); }
    void processEvents() override { QCoreApplication::processEvents(); }
    void wait(int milliseconds) override
    {
        // The fake is told first so that the wait is recorded. QTest::qWait then lets the time
        // pass while events are still handled, which a plain sleep would not do.
        fake.wait(milliseconds);
        QTest::qWait(milliseconds);
    }
};

// A keyboard for a program shown through Qt's VNC platform: a minimal RFB
// client that presses keys, so that a real executable's message box can be
// answered as a user would.
class VncKeyboard
{
public:
    // The program needs time before it listens, so refused connections and broken handshakes are
    // simply tried again. The limit is looked at between attempts only, so an attempt under way
    // when it expires still runs to its end.
    bool connectTo(quint16 port, int limitMs)
    {
        QDeadlineTimer deadline(limitMs);
        while (!deadline.hasExpired()) {
            m_socket.connectToHost(QHostAddress::LocalHost, port);
            if (m_socket.waitForConnected(500) && handshake())
                return true;
            // Drops the half-open connection and any bytes left from a failed handshake, so that
            // the next attempt starts from an unconnected socket.
            m_socket.abort();
            QTest::qWait(100);
        }
        return false;
    }

    // Sends the key going down and then up. Each event has eight bytes: the type, the down flag,
    // two bytes of padding and the keysym in big-endian order. For 0xff0d the last four bytes are
    // 00 00 ff 0d.
    void press(quint32 keysym)
    {
        for (const quint8 down : {quint8(1), quint8(0)}) {
            QByteArray event(8, '\0');
            event[0] = 4; // KeyEvent
            event[1] = char(down);
            qToBigEndian(keysym, event.data() + 4);
            m_socket.write(event);
        }
        // The caller goes on to wait for the process, not for this socket, so the bytes are pushed
        // out here instead of being left to an event loop.
        m_socket.flush();
        m_socket.readAll(); // screen updates are of no interest
    }

private:
    // Returns exactly the bytes asked for, or fewer if five seconds pass first, so callers have to
    // check what they got. A size of 0 returns empty at once.
    QByteArray read(qint64 size)
    {
        QByteArray got;
        QDeadlineTimer deadline(5000);
        while (got.size() < size && !deadline.hasExpired()) {
            // Waits only when nothing is buffered: waitForReadyRead waits for new data and would
            // not report bytes that have already arrived.
            if (m_socket.bytesAvailable() == 0 && !m_socket.waitForReadyRead(200))
                continue;
            got += m_socket.read(size - got.size());
        }
        return got;
    }

    bool handshake()
    {
        const QByteArray version = read(12);
        if (!version.startsWith("RFB "))
            return false;
        // Sending the server's own version back accepts whatever it offered, and the branches
        // below then follow that version.
        m_socket.write(version);
        // Comparing bytes works because the version digits have a fixed width. "RFB 003.008\n"
        // sorts after "RFB 003.007", and so does "RFB 003.007\n", being longer, while "RFB
        // 003.003\n" sorts before it and takes the other branch.
        if (version >= "RFB 003.007") {
            const QByteArray count = read(1);
            // The first byte says how many security types follow. A count of 0 is the server's
            // refusal; it makes read(0) return empty and so ends the handshake as well.
            if (count.isEmpty() || read(quint8(count[0])).isEmpty())
                return false;
            m_socket.write(QByteArray(1, '\1')); // no authentication
            // Without authentication, only 3.8 sends a result here, four zero bytes for success.
            // Expecting it from 3.7 would wait in vain and fail.
            if (version >= "RFB 003.008" && read(4) != QByteArray(4, '\0'))
                return false;
        } else if (read(4) != QByteArray("\0\0\0\1", 4)) {
            // Before 3.7 the server chooses the security type itself and sends it as four bytes,
            // where 1 means none. The literal needs its explicit length because it begins with a
            // zero byte.
            return false;
        }
        m_socket.write(QByteArray(1, '\1')); // shared
        // The fixed part of the server's greeting: width and height take 4 bytes and the pixel
        // format 16, so the length of the desktop name stands at offset 20.
        const QByteArray init = read(24);
        if (init.size() != 24)
            return false;
        read(qFromBigEndian<quint32>(init.constData() + 20));
        return true;
    }

    QTcpSocket m_socket;
};

// Port 0 lets the system choose a free port. The probe closes on return, so that the program
// started afterwards can listen on that number.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Skipping empty parts drops the piece after the final line end: "a\r\nb\r\n" gives two lines, not
// three. The count of received faxes relies on this.
QStringList lines(const QString& listing)
{
    return listing.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

} // namespace

class TestStartupServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Normal mode reaches the main window with the session set up: the
    // listings come in the formats start-up asked for.
    void normalMode()
    {
        HfaxdServer server;
        TOLVEX_REQUIRE_SERVER(server);
        QString error;
        // The job and the received fax are put on the server before start-up, so that both
        // listings have a row whose format can be checked.
        const int job = server.submitJob(QStringLiteral("5551234"), {}, &error, true);
        QVERIFY2(job > 0, qPrintable(error));
        QVERIFY2(server.addReceivedFax(QStringLiteral("fax00001.tif"), 0660, &error),
                 qPrintable(error));

        ServerRun run(server, server.password());
        QCOMPARE(Main(run.state, run.forms), MainOutcome::RunEventLoop);
        QVERIFY2(run.ui.messages.empty(), qPrintable(run.ui.messageTexts().join('\n')));
        QVERIFY(run.ui.modalShown.isEmpty());
        QCOMPARE(run.state.connectResult, 0);
        QVERIFY(run.forms.mainForm().isVisible());
        QVERIFY(run.state.faxconn);

        const QStringList sendq = lines(run.state.faxconn->getfolder(QStringLiteral("sendq")));
        QVERIFY(!sendq.isEmpty());
        // Empty columns still count, since split keeps them: nine fields mean eight separators,
        // whatever the values are.
        for (const QString& line : sendq)
            QCOMPARE(line.split(QLatin1Char('|')).size(), 9);
        QCOMPARE(sendq.first().section(QLatin1Char('|'), 0, 0).trimmed(), QString::number(job));

        const QStringList recvq = lines(run.state.faxconn->getfolder(QStringLiteral("recvq")));
        QCOMPARE(recvq.size(), 1);
        QCOMPARE(recvq.first().split(QLatin1Char('|')).size(), 5);
    }

    // The real program in print mode: a print job that is no document the
    // server can take is refused before any job is made, and the exit
    // status tells the printing side.
    void printModeRefusesJunk_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::newRow("three bytes") << QByteArray("PS\n");
        QTest::newRow("nothing") << QByteArray();
        QTest::newRow("text") << QByteArray("Dear customer,\nplease find attached\n");
        // The length is given because the data contains zero bytes. Without it the array would end
        // after the 8-byte signature; 16 takes in the chunk length and the chunk name too.
        QTest::newRow("png") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    }

    void printModeRefusesJunk()
    {
        QFETCH(QByteArray, input);
        HfaxdServer server;
        TOLVEX_REQUIRE_SERVER(server);
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        const QString log = temp.filePath(QStringLiteral("dialogue.log"));
        // The program gets its own configuration, data, state and temporary directories, so
        // neither the settings of the person running the test nor leftovers of another row can
        // affect the result.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TOLVEX_CONFIG_DIR"), temp.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("TOLVEX_MACHINE_CONFIG_DIR"),
                   temp.filePath(QStringLiteral("etc")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), temp.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), temp.filePath(QStringLiteral("state")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), temp.path());
        QVERIFY(QDir().mkpath(temp.filePath(QStringLiteral("tmp"))));
        env.insert(QStringLiteral("TEMP"), temp.filePath(QStringLiteral("tmp")));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")); // no keyring in the way
        const quint16 port = freePort();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"),
                   QStringLiteral("vnc:size=800x600:port=%1").arg(port));
        {
            // The settings are written in this process but read by the program, so both must use
            // the same data directory. The guard is declared first and therefore runs last, after
            // the hive and the store are gone. The block ends before the program starts.
            const QByteArray oldData = qgetenv("XDG_DATA_HOME");
            qputenv("XDG_DATA_HOME", QFile::encodeName(temp.filePath(QStringLiteral("data"))));
            const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", oldData); });
            FileHive user(temp.filePath(QStringLiteral("config/user.reg")),
                          QStringLiteral("HKEY_CURRENT_USER"), false);
            QVERIFY(registerComponent(user, FAX_PROGID,
                                      qEnvironmentVariable("TOLVEX_BIN_DIR") +
                                          QStringLiteral("/libtolvex-hylafax.so")));
            QVERIFY(user.createKey(SETTINGS_KEY));
            MemoryHive none;
            Registry registry(user, none);
            SodiumDataProtection protection;
            SettingsStore store(registry, protection);
            store.writeSetting(QStringLiteral("faxserver"), server.address());
            store.writeSetting(QStringLiteral("user"), server.user());
            store.writeSetting(QStringLiteral("password"), server.password());
            store.writeSetting(QStringLiteral("autologon"), QStringLiteral("1"));
            store.writeSetting(QStringLiteral("debuglevel"), QStringLiteral("1"));
            // The program logs its dialogue with the server to this file, which the checks at the
            // end read.
            store.writeSetting(QStringLiteral("logfile"), log);
        }
        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(qEnvironmentVariable("TOLVEX_BIN_DIR") + QStringLiteral("/tolvex"),
                      {QStringLiteral("printdialog")});
        QVERIFY(program.waitForStarted());
        // A failed check returns from the test at once. This guard still ends the program then,
        // and being declared after the process object it runs before that object is destroyed.
        const auto stop = qScopeGuard([&] {
            if (program.state() != QProcess::NotRunning) {
                program.kill();
                program.waitForFinished();
            }
        });
        program.write(input);
        // Closing the channel gives the program its end of input once the data is written. In the
        // "nothing" row that is all it ever sees.
        program.closeWriteChannel();
        VncKeyboard keyboard;
        QVERIFY2(keyboard.connectTo(port, 20000), program.readAll().constData());
        // Return answers the message box as soon as it shows.
        QDeadlineTimer deadline(60000);
        // The key is pressed again on each round because nothing here tells when the box appears.
        // waitForFinished returns early when the program ends, so the loop adds little delay.
        while (program.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            keyboard.press(0xff0d);
            program.waitForFinished(300);
        }
        QCOMPARE(program.state(), QProcess::NotRunning);
        // What a crash printed is the first thing to read.
        const QByteArray output = program.readAll();
        // The exit code means something only after a normal exit, so the status is checked first.
        // Only the last 4000 bytes of the output are shown.
        QVERIFY2(program.exitStatus() == QProcess::NormalExit, output.right(4000).constData());
        QVERIFY2(program.exitCode() == 1, output.right(4000).constData());
        QFile dialogue(log);
        QVERIFY(dialogue.open(QIODevice::ReadOnly));
        const QByteArray said = dialogue.readAll();
        // Logged in and set up, but asked for no job and stored nothing.
        QVERIFY2(said.contains("MODE S"), said.constData());
        QVERIFY2(!said.contains("JNEW") && !said.contains("STOT") && !said.contains("STOR"),
                 said.constData());
        // The directory was created empty for this run, so any name listed is a file the program
        // left behind. Hidden files are asked for explicitly, as they would otherwise be passed
        // over.
        QCOMPARE(QDir(temp.filePath(QStringLiteral("tmp"))).entryList(QDir::Files | QDir::Hidden),
                 QStringList{});
    }

    // A refused login shows the message and then the login dialog.
    void wrongPassword()
    {
        HfaxdServer server;
        TOLVEX_REQUIRE_SERVER(server);
        ServerRun run(server, QStringLiteral("wrong-pw"));
        const QString password = server.password();
        // Stands in for the user at the login dialog. A failed comparison in here returns from the
        // handler only; the test still counts as failed, but Main goes on running.
        run.ui.modalHandlers.push_back([&](QDialog& d) {
            QCOMPARE(d.objectName(), QStringLiteral("frmLogin"));
            d.findChild<QLineEdit*>(QStringLiteral("faxpassword"))->setText(password);
            d.findChild<QPushButton*>(QStringLiteral("cmdOK"))->click();
        });

        QCOMPARE(Main(run.state, run.forms), MainOutcome::RunEventLoop);
        QCOMPARE(run.ui.messageTexts(), QStringList{"Cannt login, wrong username or password."});
        QCOMPARE(run.ui.modalShown, QStringList{"frmLogin"});
        QCOMPARE(run.state.connectResult, 0);
        // The accepted password has replaced the wrong one. It is now stored as bytes behind "P:",
        // so "abc" would be found as P:abc and no longer as the plain text ServerRun wrote.
        QCOMPARE(run.userHive.value(SETTINGS_KEY, QStringLiteral("password")),
                 RegValue(QByteArray("P:") + password.toUtf8()));
    }

    // The whole registration road: the offer, quorvel.py started through the
    // launcher, the program's entry point writing the user hive file, and a
    // later creation attempt finding the component there.
    void registrationThroughTheScript()
    {
        HfaxdServer server;
        TOLVEX_REQUIRE_SERVER(server);
        QTemporaryDir config;
        QVERIFY(config.isValid());
        // Set in this process so that the started script inherits it and the registration lands in
        // the same user.reg that is opened below.
        qputenv("TOLVEX_CONFIG_DIR", QFile::encodeName(config.path()));

        FileHive userHive(config.path() + "/user.reg", QStringLiteral("HKEY_CURRENT_USER"), false);
        // Neither hive knows the component at first, which is what makes start-up offer the
        // registration.
        MemoryHive machineHive;
        Registry registry(userHive, machineHive);
        FakeDataProtection protection;
        WaitingUserInterface ui;
        SystemProcessLauncher launcher;
        PluginComponentLoader components(registry);
        AppState state(Services{registry, protection, ui, launcher, components});
        state.sessionMode = FaxSession::Mode::Inline;
        Forms forms(state);
        userHive.createKey(SETTINGS_KEY);
        userHive.setValue(SETTINGS_KEY, "faxserver", RegValue(server.address()));
        userHive.setValue(SETTINGS_KEY, "user", RegValue(server.user()));
        userHive.setValue(SETTINGS_KEY, "password", RegValue(server.password()));
        userHive.setValue(SETTINGS_KEY, "autologon", RegValue(QStringLiteral("1")));
        ui.fake.answers = {UserInterface::Answer::Yes};

        const MainOutcome outcome = Main(state, forms);
        // Unset before the first check, because a failing check leaves the function and the
        // variable would stay set for whatever runs next in this process.
        qunsetenv("TOLVEX_CONFIG_DIR");
        QCOMPARE(ui.fake.messages.size(), size_t(1));
        QVERIFY(ui.fake.messages[0].text.contains(
            QStringLiteral("Class not registered (no InprocServer for trelvik.vidovedadaz)")));
        QCOMPARE(outcome, MainOutcome::RunEventLoop);
        // A recorded wait shows that start-up gave the script time to work before it tried the
        // component again.
        QVERIFY(!ui.fake.waits.empty());
        QCOMPARE(state.connectResult, 0);
        const auto stored =
            userHive.value(componentKey(FAX_PROGID), QStringLiteral("InprocServer"));
        // Checks that there is a value and that it is a string before std::get, which would throw
        // on another type.
        QVERIFY(stored && std::holds_alternative<QString>(*stored));
        QVERIFY(std::get<QString>(*stored).endsWith(QStringLiteral("/libtolvex-hylafax.so")));
        // No ServerRun is used here, so its destructor is not there to close the connection.
        state.faxconn->Close();
    }
};

QTEST_MAIN(TestStartupServer)
#include "test_startup_server.moc"
