// SPDX-License-Identifier: GPL-3.0-or-later
// The program started as main() starts it (the real component, autologon,
// live folders), in this process, so that the main window's rows and the
// liveness of its thread can be looked at, against a real hfaxd + faxq and,
// where a network fault is needed, a line proxy in front of it.

#include "app/appstate.h"
#include "app/folderwatcher.h"
#include "app/forms.h"
#include "app/furtherserver.h"
#include "app/reconnector.h"
#include "mainwindow/MainForm.h"
#include "sendfax/Sendfax.h"
#include "settings/hive.h"
#include "settings/registry.h"
#include "startup/comutils.h"
#include "startup/mainmod.h"
#include "support/fakes.h"
#include "support/hfaxdserver.h"
#include "support/lineproxy.h"
#include "support/mainwindowdriver.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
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
        // As the program ends: the services first, then the session's
        // thread, which closes the connection there.
        state.folderWatcher.reset();
        state.reconnector.reset();
        state.endSession(true);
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

// The documents in the spool's docq, where uploads and job documents live
// (seqf is the server's counter for their names).
QStringList docq(const HfaxdServer& server)
{
    QStringList files = QDir(server.spoolDir() + QStringLiteral("/docq")).entryList(QDir::Files);
    files.removeAll(QStringLiteral("seqf"));
    return files;
}

// PostScript of about size bytes, the bulk a comment: uploaded as it is.
QString bigPostScript(const QTemporaryDir& dir, const QString& name, qint64 size)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write("%!PS-Adobe-3.0\n/Courier 12 selectfont 72 720 moveto (big) show\n");
    const QByteArray line = "%" + QByteArray(126, 'x') + "\n";
    for (qint64 written = 0; written < size; written += line.size())
        f.write(line);
    f.write("showpage\n");
    return path;
}

QWidget* topLevel(const QString& objectName)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == objectName && w->isVisible())
            return w;
    return nullptr;
}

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
        const QStringList args{QStringLiteral("-n"),
                               QStringLiteral("-h"),
                               m_server.address(),
                               QStringLiteral("-a"),
                               QStringLiteral("now + 1 hour"),
                               QStringLiteral("-d"),
                               QStringLiteral("5550199"),
                               doc};
        // The peer's own tool on a loaded machine: one more try before the
        // round counts as failed, and what it said goes into the failure.
        if (!runTool(QStringLiteral("sendfax"), args, &out)) {
            m_toolOutput = out;
            QTest::qWait(1000);
            if (!runTool(QStringLiteral("sendfax"), args, &out)) {
                m_toolOutput += QLatin1Char('\n') + out;
                return {};
            }
        }
        static const QRegularExpression idRe(QStringLiteral("request id is (\\d+)"));
        return idRe.match(out).captured(1);
    }
    QString m_toolOutput;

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
            QVERIFY2(
                !id.isEmpty(),
                qPrintable(
                    QStringLiteral("round %1: sendfax failed: %2").arg(round).arg(m_toolOutput)));
            QTRY_VERIFY2_WITH_TIMEOUT(
                run.keys().contains(QLatin1Char('A') + id),
                qPrintable(QStringLiteral("round %1: job %2 not listed").arg(round).arg(id)),
                30000);
        }
        QVERIFY2(run.ui.messages.empty(), qPrintable(run.ui.messageTexts().join('\n')));
    }

    // A server that accepts and never greets: the login's Cancel ends the
    // attempt at once and the login dialog is back, without a message.
    void silentServerLoginCancel()
    {
        LineProxy proxy;
        QString error;
        QVERIFY2(proxy.start(m_server.port(), LineProxy::Mode::Silent, &error), qPrintable(error));
        ProgramRun run(proxy.address(), m_server);
        QElapsedTimer sinceCancel;
        bool sawProgress = false;
        // The user waits a second, then cancels.
        QTimer cancel;
        cancel.setInterval(1000);
        QObject::connect(&cancel, &QTimer::timeout, [&] {
            auto* progress =
                qobject_cast<QProgressDialog*>(topLevel(QStringLiteral("ConnectProgress")));
            if (!progress)
                return;
            sawProgress = true;
            cancel.stop();
            sinceCancel.start();
            // Its button, as the user clicks it.
            auto* button = progress->findChild<QPushButton*>();
            QVERIFY(button);
            button->click();
        });
        cancel.start();
        qint64 loginBackAfter = -1;
        run.ui.modalHandlers.push_back([&](QDialog& d) {
            if (sinceCancel.isValid())
                loginBackAfter = sinceCancel.elapsed();
            QCOMPARE(d.objectName(), QStringLiteral("frmLogin"));
            d.findChild<QPushButton*>(QStringLiteral("cmdCancel"))->click();
        });
        QElapsedTimer whole;
        whole.start();
        QCOMPARE(Main(run.state, run.forms), MainOutcome::Ended);
        QVERIFY2(sawProgress, "no \"Connecting to\" dialog while the server is silent");
        QVERIFY2(loginBackAfter >= 0, "the login dialog did not come back after Cancel");
        // At once: well within any of the program's timeouts.
        QVERIFY2(loginBackAfter < 2000, qPrintable(QString::number(loginBackAfter)));
        QVERIFY2(run.ui.messages.empty(), qPrintable(run.ui.messageTexts().join('\n')));
        QVERIFY(proxy.accepted() >= 1);
    }

    // Long sends over a slow link, cancelled part-way: nothing they made
    // stays on the server, neither a job nor an uploaded document.
    void cancelledSendLeavesNothing_data()
    {
        QTest::addColumn<int>("recipients");
        QTest::addColumn<qint64>("documentBytes");
        QTest::addColumn<int>("cancelAfterMs");
        QTest::newRow("10 recipients") << 10 << qint64(20 * 1024) << 2500;
        QTest::newRow("200 MB upload") << 1 << qint64(200) * 1024 * 1024 << 3000;
    }
    void cancelledSendLeavesNothing()
    {
        QFETCH(int, recipients);
        QFETCH(qint64, documentBytes);
        QFETCH(int, cancelAfterMs);
        LineProxy proxy;
        QString error;
        QVERIFY2(proxy.start(m_server.port(), LineProxy::Mode::Forward, &error), qPrintable(error));
        proxy.setLink(4 * 1024 * 1024, 30); // 4 MiB/s, 60 ms round trip
        const QStringList docsBefore = docq(m_server);
        const QStringList jobsBefore = m_server.faxstatJobs();
        ProgramRun run(proxy.address(), m_server);
        QCOMPARE(Main(run.state, run.forms), MainOutcome::RunEventLoop);
        Sendfax& dialog = run.forms.sendfax();
        dialog.show();
        QStringList numbers;
        for (int i = 0; i < recipients; ++i)
            numbers << QStringLiteral("55507%1").arg(i, 2, 10, QLatin1Char('0'));
        dialog.faxnumber->setText(numbers.join(QStringLiteral("; ")));
        dialog.faxdocuments->addItem(
            bigPostScript(m_temp, QStringLiteral("send%1.ps").arg(recipients), documentBytes));
        dialog.findChild<QPushButton*>(QStringLiteral("cmSend"))->click();
        QTest::qWait(cancelAfterMs);
        QVERIFY2(dialog.isVisible(), "the send ended before it could be cancelled");
        dialog.findChild<QPushButton*>(QStringLiteral("cmdCancel"))->click();
        // The rollback runs on the session: wait until it is done.
        QTRY_VERIFY_WITH_TIMEOUT(run.state.session().isIdle(), 60000);
        // faxq removes a deleted job's documents a moment later.
        QStringList jobs;
        QElapsedTimer settle;
        settle.start();
        do {
            QTest::qWait(200);
            jobs = m_server.faxstatJobs();
            jobs.removeIf([&](const QString& j) { return jobsBefore.contains(j); });
        } while ((!jobs.isEmpty() || docq(m_server) != docsBefore) && settle.elapsed() < 15000);
        QVERIFY2(jobs.isEmpty(), qPrintable(QStringLiteral("jobs left: ") + jobs.join('\n')));
        QStringList left = docq(m_server);
        left.removeIf([&](const QString& d) { return docsBefore.contains(d); });
        QVERIFY2(left.isEmpty(), qPrintable(QStringLiteral("left in docq: ") + left.join(' ')));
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

    // Two real servers in one window, each on its own session: both trees
    // filled from their own spools; a fax sent to the second is queued there
    // only (faxstat on each); with the second server gone the first's
    // folders stay live, its sends work and the window's thread never
    // stands still; the second comes back by itself.
    void twoServersInOneWindow()
    {
        HfaxdServer second;
        TOLVEX_REQUIRE_SERVER(second);
        QString error;
        QVERIFY2(second.addReceivedFax(QStringLiteral("fax00077.tif"), 0660, &error),
                 qPrintable(error));
        QVERIFY2(m_server.submitJob(QStringLiteral("5550101"), {}, &error) > 0, qPrintable(error));
        QVERIFY2(second.submitJob(QStringLiteral("5550202"), {}, &error) > 0, qPrintable(error));
        ProgramRun run(m_server.address(), m_server);
        ServerDef def;
        def.id = QStringLiteral("1");
        def.faxserver = second.address();
        def.user = second.user();
        def.password = second.password();
        def.autologon = QStringLiteral("1");
        def.pollInterval = 5;
        run.state.servers.servers = {def};
        QVERIFY(run.state.servers.save().error.isEmpty());
        QCOMPARE(Main(run.state, run.forms), MainOutcome::RunEventLoop);
        MainForm& main = run.main();
        QCOMPARE(main.Faxfolders->topLevelItemCount(), 2);
        const auto secondNode = [&] { return main.Faxfolders->topLevelItem(1)->text(0); };
        QTRY_VERIFY2_WITH_TIMEOUT(secondNode() == second.address() + QStringLiteral(" (connected)"),
                                  qPrintable(secondNode()), 60000);
        QCOMPARE(main.Faxfolders->topLevelItem(0)->text(0),
                 m_server.address() + QStringLiteral(" (connected)"));

        // Each tree from its own server.
        const QString first;
        const QString other = QStringLiteral("1");
        constexpr int NUMBER = 4;
        chooseFolder(main, QStringLiteral("outbox"), first);
        QTRY_VERIFY_WITH_TIMEOUT(listedColumn(main, NUMBER).contains("5550101"), 30000);
        QVERIFY(!listedColumn(main, NUMBER).contains("5550202"));
        chooseFolder(main, QStringLiteral("outbox"), other);
        QTRY_VERIFY_WITH_TIMEOUT(listedColumn(main, NUMBER).contains("5550202"), 30000);
        QVERIFY(!listedColumn(main, NUMBER).contains("5550101"));
        chooseFolder(main, QStringLiteral("inbox"), other);
        QTRY_VERIFY_WITH_TIMEOUT(run.keys().contains("fax00077.tif"), 30000);
        chooseFolder(main, QStringLiteral("inbox"), first);
        QTRY_VERIFY_WITH_TIMEOUT(!run.keys().contains("fax00077.tif"), 30000);

        // A send to the second server (the one of the folder selected).
        const QString doc = m_temp.filePath(QStringLiteral("two.ps"));
        {
            QFile f(doc);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("%!PS-Adobe-3.0\n/Courier 12 selectfont 72 720 moveto (two) show showpage\n");
        }
        chooseFolder(main, QStringLiteral("outbox"), other);
        Sendfax& dialog = run.forms.sendfax();
        const auto send = [&](const QString& server, const QString& number) {
            dialog.chooseServer(server);
            dialog.show();
            dialog.faxnumber->setText(number);
            dialog.faxdocuments->clear();
            dialog.faxdocuments->addItem(doc);
            dialog.findChild<QPushButton*>(QStringLiteral("cmSend"))->click();
        };
        send(other, QStringLiteral("5550303"));
        QCOMPARE(dialog.cboServer->currentText(), second.address());
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(second.faxstatJobs().join('\n').contains("5550303"), 30000);
        QVERIFY2(!m_server.faxstatJobs().join('\n').contains("5550303"),
                 qPrintable(m_server.faxstatJobs().join('\n')));
        QVERIFY(!m_server.faxstatJobs().join('\n').contains("5550202"));
        QVERIFY(!second.faxstatJobs().join('\n').contains("5550101"));
        // Its Outbox shows it without a click.
        QTRY_VERIFY_WITH_TIMEOUT(listedColumn(main, NUMBER).contains("5550303"), 30000);

        // The second server gone: it counts down on its node, the first
        // goes on as before.
        Probe probe;
        second.stopHfaxd();
        QTRY_VERIFY2_WITH_TIMEOUT(secondNode().contains(QStringLiteral("reconnecting in")),
                                  qPrintable(secondNode()), 60000);
        chooseFolder(main, QStringLiteral("outbox"), first);
        const QString id = submitOutsideJob();
        QVERIFY2(!id.isEmpty(), qPrintable(m_toolOutput));
        QTRY_VERIFY_WITH_TIMEOUT(run.keys().contains(QLatin1Char('A') + id), 30000);
        send(first, QStringLiteral("5550404"));
        QCOMPARE(dialog.cboServer->currentText(), m_server.address());
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(m_server.faxstatJobs().join('\n').contains("5550404"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(listedColumn(main, NUMBER).contains("5550404"), 30000);
        const int seconds = int(probe.elapsed() / 1000);
        const QList<int> silent = probe.silentSeconds(seconds);
        QVERIFY2(silent.isEmpty(),
                 qPrintable(QStringLiteral("the window's thread stood still in %1 of %2 seconds")
                                .arg(silent.size())
                                .arg(seconds)));

        // Back by itself (the pause before the next attempt is at most a
        // minute), and its folders with it.
        QVERIFY2(second.restartHfaxd(&error), qPrintable(error));
        QTRY_VERIFY2_WITH_TIMEOUT(secondNode() == second.address() + QStringLiteral(" (connected)"),
                                  qPrintable(secondNode()), 120000);
        chooseFolder(main, QStringLiteral("outbox"), other);
        QTRY_VERIFY_WITH_TIMEOUT(listedColumn(main, NUMBER).contains("5550303"), 30000);
        QVERIFY2(run.ui.messages.empty(), qPrintable(run.ui.messageTexts().join('\n')));
    }

    // A second server that accepts and never greets: its node says it is
    // connecting, the first server's folders stay live and the window's
    // thread never stands still; at the end its session is cut off at once
    // instead of waiting out the greeting.
    void silentSecondServerSlowsNothing()
    {
        LineProxy silent;
        QString error;
        QVERIFY2(silent.start(m_server.port(), LineProxy::Mode::Silent, &error), qPrintable(error));
        QElapsedTimer ended;
        {
            ProgramRun run(m_server.address(), m_server);
            ServerDef def;
            def.id = QStringLiteral("2");
            def.faxserver = silent.address();
            def.user = m_server.user();
            def.password = m_server.password();
            def.autologon = QStringLiteral("1");
            run.state.servers.servers = {def};
            QVERIFY(run.state.servers.save().error.isEmpty());
            Probe probe;
            QCOMPARE(Main(run.state, run.forms), MainOutcome::RunEventLoop);
            MainForm& main = run.main();
            QTRY_VERIFY(silent.accepted() >= 1);
            QCOMPARE(main.Faxfolders->topLevelItem(1)->text(0),
                     silent.address() + QStringLiteral(" (connecting)"));
            chooseFolder(main, QStringLiteral("outbox"), QString());
            // A few seconds with the second server's login hanging.
            for (int round = 0; round < 3; ++round) {
                QTest::qWait(2000);
                const int id =
                    m_server.submitJob(QStringLiteral("555061%1").arg(round), {}, &error);
                QVERIFY2(id > 0, qPrintable(error));
                QTRY_VERIFY_WITH_TIMEOUT(run.keys().contains(QStringLiteral("A%1").arg(id)), 30000);
            }
            // The second server's folder asks nothing and says why.
            chooseFolder(main, QStringLiteral("outbox"), def.id);
            QVERIFY(run.keys().isEmpty());
            QVERIFY(main.Text1->toPlainText().contains(QStringLiteral("connecting")));
            const int seconds = int(probe.elapsed() / 1000);
            const QList<int> stood = probe.silentSeconds(seconds);
            QVERIFY2(stood.isEmpty(),
                     qPrintable(QStringLiteral("the window's thread stood still in %1 of %2 s")
                                    .arg(stood.size())
                                    .arg(seconds)));
            QVERIFY2(run.ui.messages.empty(), qPrintable(run.ui.messageTexts().join('\n')));
            ended.start();
        }
        // Generously bounded: the greeting's own wait is far longer.
        QVERIFY2(ended.elapsed() < 15000, qPrintable(QString::number(ended.elapsed())));
    }

    // A further server removed in the settings while its login hangs (a
    // server that never greets), with its own folder the one shown: the
    // login is cut off at once, its node goes, the first server's Outbox
    // is shown and stays live, and nothing is said.
    void removedWhileItsLoginRuns()
    {
        LineProxy silent;
        QString error;
        QVERIFY2(silent.start(m_server.port(), LineProxy::Mode::Silent, &error), qPrintable(error));
        ProgramRun run(m_server.address(), m_server);
        ServerDef def;
        def.id = QStringLiteral("3");
        def.faxserver = silent.address();
        def.user = m_server.user();
        def.password = m_server.password();
        def.autologon = QStringLiteral("1");
        run.state.servers.servers = {def};
        QVERIFY(run.state.servers.save().error.isEmpty());
        QCOMPARE(Main(run.state, run.forms), MainOutcome::RunEventLoop);
        MainForm& main = run.main();
        QTRY_VERIFY(silent.accepted() >= 1);
        QCOMPARE(main.Faxfolders->topLevelItemCount(), 2);
        chooseFolder(main, QStringLiteral("outbox"), def.id);

        Probe probe;
        QElapsedTimer removing;
        removing.start();
        run.state.servers.servers.clear();
        QVERIFY(run.state.servers.save().error.isEmpty());
        // Generously bounded: the greeting's own wait is far longer.
        QVERIFY2(removing.elapsed() < 5000, qPrintable(QString::number(removing.elapsed())));
        QCOMPARE(main.Faxfolders->topLevelItemCount(), 1);
        QVERIFY(!run.state.hasFurtherServers());
        QCOMPARE(main.Faxfolders->currentItem()->text(0), QStringLiteral("Outbox"));
        const int id = m_server.submitJob(QStringLiteral("5550707"), {}, &error);
        QVERIFY2(id > 0, qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(run.keys().contains(QStringLiteral("A%1").arg(id)), 30000);
        const int seconds = int(probe.elapsed() / 1000);
        const QList<int> stood = probe.silentSeconds(seconds);
        QVERIFY2(stood.isEmpty(),
                 qPrintable(QStringLiteral("the window's thread stood still in %1 of %2 s")
                                .arg(stood.size())
                                .arg(seconds)));
        QVERIFY2(run.ui.messages.empty(), qPrintable(run.ui.messageTexts().join('\n')));
    }
};

QTEST_MAIN(TestScenarios)
#include "test_scenarios.moc"
