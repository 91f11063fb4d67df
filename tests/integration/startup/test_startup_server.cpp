// Start-up through the real HylaFAX component against a real hfaxd.

#include "app/appstate.h"
#include "app/forms.h"
#include "mainwindow/MainForm.h"
#include "settings/hive.h"
#include "settings/registry.h"
#include "startup/comutils.h"
#include "startup/mainmod.h"
#include "support/fakes.h"
#include "support/hfaxdserver.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace tolvex;
using namespace tolvex::test;

namespace {

// A run with the real component loader over in-memory hives; the component
// is registered as an installation would register it.
struct ServerRun
{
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
        registerComponent(machineHive, FAX_PROGID,
                          qEnvironmentVariable("TOLVEX_BIN_DIR") + "/libtolvex-hylafax.so");
        userHive.createKey(SETTINGS_KEY);
        store("faxserver", server.address());
        store("user", server.user());
        store("password", password);
        store("autologon", "1");
    }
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
        fake.wait(milliseconds);
        QTest::qWait(milliseconds);
    }
};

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
        for (const QString& line : sendq)
            QCOMPARE(line.split(QLatin1Char('|')).size(), 9);
        QCOMPARE(sendq.first().section(QLatin1Char('|'), 0, 0).trimmed(), QString::number(job));

        const QStringList recvq = lines(run.state.faxconn->getfolder(QStringLiteral("recvq")));
        QCOMPARE(recvq.size(), 1);
        QCOMPARE(recvq.first().split(QLatin1Char('|')).size(), 5);
    }

    // A refused login shows the message and then the login dialog.
    void wrongPassword()
    {
        HfaxdServer server;
        TOLVEX_REQUIRE_SERVER(server);
        ServerRun run(server, QStringLiteral("wrong-pw"));
        const QString password = server.password();
        run.ui.modalHandlers.push_back([&](QDialog& d) {
            QCOMPARE(d.objectName(), QStringLiteral("frmLogin"));
            d.findChild<QLineEdit*>(QStringLiteral("faxpassword"))->setText(password);
            d.findChild<QPushButton*>(QStringLiteral("cmdOK"))->click();
        });

        QCOMPARE(Main(run.state, run.forms), MainOutcome::RunEventLoop);
        QCOMPARE(run.ui.messageTexts(), QStringList{"Cannt login, wrong username or password."});
        QCOMPARE(run.ui.modalShown, QStringList{"frmLogin"});
        QCOMPARE(run.state.connectResult, 0);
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
        qputenv("TOLVEX_CONFIG_DIR", QFile::encodeName(config.path()));

        FileHive userHive(config.path() + "/user.reg", QStringLiteral("HKEY_CURRENT_USER"), false);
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
        qunsetenv("TOLVEX_CONFIG_DIR");
        QCOMPARE(ui.fake.messages.size(), size_t(1));
        QVERIFY(ui.fake.messages[0].text.contains(
            QStringLiteral("Class not registered (no InprocServer for trelvik.vidovedadaz)")));
        QCOMPARE(outcome, MainOutcome::RunEventLoop);
        QVERIFY(!ui.fake.waits.empty());
        QCOMPARE(state.connectResult, 0);
        const auto stored =
            userHive.value(componentKey(FAX_PROGID), QStringLiteral("InprocServer"));
        QVERIFY(stored && std::holds_alternative<QString>(*stored));
        QVERIFY(std::get<QString>(*stored).endsWith(QStringLiteral("/libtolvex-hylafax.so")));
        state.faxconn->Close();
    }
};

QTEST_MAIN(TestStartupServer)
#include "test_startup_server.moc"
