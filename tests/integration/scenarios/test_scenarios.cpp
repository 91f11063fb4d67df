// The program started as main() starts it (the real component, autologon,
// live folders), in this process, so that the main window's rows and the
// liveness of its thread can be looked at, against a real hfaxd + faxq and,
// where a network fault is needed, a line proxy in front of it.

#include "app/appstate.h"
#include "app/folderwatcher.h"
#include "app/forms.h"
#include "mainwindow/MainForm.h"
#include "settings/hive.h"
#include "settings/registry.h"
#include "startup/comutils.h"
#include "startup/mainmod.h"
#include "support/fakes.h"
#include "support/hfaxdserver.h"
#include "support/lineproxy.h"
#include "support/mainwindowdriver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <vector>

using namespace tolvex;
using namespace tolvex::test;

namespace {

// A run over in-memory hives with the real component registered as an
// installation registers it; the settings log on by themselves.
struct ProgramRun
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

    ProgramRun(const QString& server, const HfaxdServer& real)
    {
        registerComponent(machineHive, FAX_PROGID,
                          qEnvironmentVariable("TOLVEX_BIN_DIR") + "/libtolvex-hylafax.so");
        userHive.createKey(SETTINGS_KEY);
        store("faxserver", server);
        store("user", real.user());
        store("password", real.password());
        store("autologon", QStringLiteral("1"));
        store("pollinterval", QStringLiteral("5"));
    }
    ~ProgramRun()
    {
        if (state.faxconn)
            state.faxconn->Close();
    }
    void store(const char* name, const QString& text)
    {
        userHive.setValue(SETTINGS_KEY, QLatin1String(name), RegValue(text));
    }
    MainForm& main() { return forms.mainForm(); }
    QStringList keys() { return listedKeys(main()); }
};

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

// Fires every 100 ms on the thread it is made on and keeps the times; the
// seconds of a run in which it never fired are seconds the thread stood.
class Probe : public QObject
{
public:
    Probe()
    {
        m_clock.start();
        m_timer.setInterval(100);
        connect(&m_timer, &QTimer::timeout, this, [this] { m_fired.push_back(m_clock.elapsed()); });
        m_timer.start();
    }
    // The whole seconds of [0, seconds) without a firing.
    QList<int> silentSeconds(int seconds) const
    {
        std::vector<bool> seen(size_t(seconds), false);
        for (const qint64 t : m_fired)
            if (t / 1000 < seconds)
                seen[size_t(t / 1000)] = true;
        QList<int> silent;
        for (int s = 0; s < seconds; ++s)
            if (!seen[size_t(s)])
                silent << s;
        return silent;
    }
    qint64 elapsed() const { return m_clock.elapsed(); }

private:
    QElapsedTimer m_clock;
    QTimer m_timer;
    std::vector<qint64> m_fired;
};

} // namespace

class TestScenarios : public QObject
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
    }
    void cleanupTestCase() { m_server.stop(); }

    // The window with live folders through five losses of the server (every
    // hfaxd process, or only the event session's): after each, a job made
    // outside by sendfax shows in the Outbox without a click.
    void jobsShowAfterEachLoss_data()
    {
        QTest::addColumn<bool>("wholeServer");
        QTest::newRow("hfaxd restarted with all its sessions") << true;
        QTest::newRow("only the event session's process killed") << false;
    }
    void jobsShowAfterEachLoss()
    {
        QFETCH(bool, wholeServer);
        ProgramRun run(m_server.address(), m_server);
        QCOMPARE(Main(run.state, run.forms), MainOutcome::RunEventLoop);
        QVERIFY(run.main().isVisible());
        // A lost event session is tried again after minutes; here after a
        // second, so that each round has one to lose.
        QVERIFY(run.state.folderWatcher);
        run.state.folderWatcher->setEventRetry(1000);
        QString error;
        for (int round = 1; round <= 5; ++round) {
            if (wholeServer) {
                QVERIFY2(m_server.restartHfaxd(&error), qPrintable(error));
            } else {
                // Once, not in a retried check: each try would kill another.
                int killed = -1;
                QElapsedTimer wait;
                wait.start();
                while ((killed = m_server.killEventSession()) <= 0 && wait.elapsed() < 30000)
                    QTest::qWait(50);
                QVERIFY2(killed > 0,
                         qPrintable(QStringLiteral("round %1: no event session").arg(round)));
            }
            const QString id = submitOutsideJob();
            QVERIFY2(!id.isEmpty(), "sendfax failed");
            QTRY_VERIFY2_WITH_TIMEOUT(
                run.keys().contains(QLatin1Char('A') + id),
                qPrintable(QStringLiteral("round %1: job %2 not listed").arg(round).arg(id)),
                30000);
        }
        QVERIFY2(run.ui.messages.empty(), qPrintable(run.ui.messageTexts().join('\n')));
    }

    // A server that cannot connect back to the client (NAT, a firewall):
    // the event session never opens. For a minute the window's thread goes
    // on with its events in every second, and jobs still show by polling.
    void serverThatCannotConnectBack()
    {
        LineProxy proxy;
        QString error;
        QVERIFY2(proxy.start(m_server.port(), LineProxy::Mode::NoConnectBack, &error),
                 qPrintable(error));
        ProgramRun run(proxy.address(), m_server);
        Probe probe;
        QCOMPARE(Main(run.state, run.forms), MainOutcome::RunEventLoop);
        constexpr int seconds = 60;
        QStringList missing;
        for (int made = 0; probe.elapsed() < seconds * 1000; ++made) {
            const int id = m_server.submitJob(QStringLiteral("55503%1").arg(made), {}, &error);
            QVERIFY2(id > 0, qPrintable(error));
            const QString key = QStringLiteral("A%1").arg(id);
            // The poll interval and a little.
            QElapsedTimer wait;
            wait.start();
            while (!run.keys().contains(key) && wait.elapsed() < 12000)
                QTest::qWait(50);
            if (!run.keys().contains(key))
                missing << key;
        }
        QVERIFY2(proxy.swallowed() > 0, "the program never asked for events");
        const QList<int> silent = probe.silentSeconds(seconds);
        QVERIFY2(silent.isEmpty(),
                 qPrintable(QStringLiteral("the window's thread stood still in %1 of %2 seconds")
                                .arg(silent.size())
                                .arg(seconds)));
        QVERIFY2(missing.isEmpty(),
                 qPrintable(QStringLiteral("not listed: ") + missing.join(QLatin1Char(' '))));
    }
};

QTEST_MAIN(TestScenarios)
#include "test_scenarios.moc"
