// SPDX-License-Identifier: GPL-3.0-or-later
// Live folders and the announcement of new faxes, against a real hfaxd +
// faxq and a private session bus (the test runs under dbus-run-session): jobs
// made and killed from outside (sendfax, faxrm) show up without a click, a
// server without events is polled, and a fax dropped into recvq raises one
// desktop notification, recorded by a small notification service here.

#include "app/appstate.h"
#include "app/folderwatcher.h"
#include "app/forms.h"
#include "app/notifier.h"
#include "app/reconnector.h"
#include "app/sessionsetup.h"
#include "mainwindow/MainForm.h"
#include "mainwindow/joblistmodel.h"
#include "session/hylafax/hylafaxconnection.h"
#include "support/fakes.h"
#include "support/forwardingconnection.h"
#include "support/hfaxdserver.h"
#include "support/mainwindowdriver.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <algorithm>
#include <mutex>

using namespace tolvex;
using namespace tolvex::test;

// What a desktop's notification service is asked, recorded.
class NotificationRecorder : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Call
    {
        QString appName, icon, summary, body;
        QStringList actions;
        QVariantMap hints;
    };
    QList<Call> calls;
    QStringList capabilities{QStringLiteral("actions"), QStringLiteral("body")};

public Q_SLOTS:
    uint Notify(const QString& appName, uint, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int)
    {
        calls.append({appName, icon, summary, body, actions, hints});
        return uint(calls.size());
    }
    QStringList GetCapabilities() { return capabilities; }
    void CloseNotification(uint) {}
};

namespace {

// A component without server events (when asked): the folders must be
// polled. Counts the listings of each folder.
class NoEventsConnection : public ForwardingConnection
{
public:
    NoEventsConnection(std::unique_ptr<FaxConnection> inner, bool events)
        : ForwardingConnection(std::move(inner)), m_events(events)
    {
    }
    std::unique_ptr<FaxEventWatcher> createEventWatcher() override
    {
        return m_events ? ForwardingConnection::createEventWatcher() : nullptr;
    }
    QString getfolder(const QString& folder) override
    {
        {
            const std::lock_guard lock(m_lock);
            ++m_reads[folder];
        }
        return ForwardingConnection::getfolder(folder);
    }
    // Listings of folder so far (made on the session's thread).
    int reads(const QString& folder) const
    {
        const std::lock_guard lock(m_lock);
        return m_reads.value(folder);
    }

private:
    bool m_events;
    mutable std::mutex m_lock;
    QMap<QString, int> m_reads;
};

struct Run
{
    TestState t;
    Forms forms{t.state};
    MainForm* main = nullptr;
    NoEventsConnection* counted = nullptr;

    bool open(const HfaxdServer& server, bool events, int pollMs)
    {
        auto conn =
            std::make_unique<NoEventsConnection>(std::make_unique<HylafaxConnection>(), events);
        counted = conn.get();
        t.state.faxconn = std::move(conn);
        auto& s = t.state.settings.appSettings;
        s.faxserver = server.address();
        s.user = server.user();
        s.password = server.password();
        // As the program runs it: the connection and the event session on
        // the session's thread, logged in there.
        t.state.sessionMode = FaxSession::Mode::Thread;
        int result = -1;
        t.state.session().call<int>(
            &t.state.session(),
            [s](FaxConnection& conn) {
                const int r = conn.Connect(s.faxserver, s.user, s.password);
                if (r == FaxConnection::CONNECTED)
                    prepareSession(conn);
                return r;
            },
            [&result](const int& r) { result = r; }, {}, false);
        QElapsedTimer limit;
        limit.start();
        while (result < 0 && limit.elapsed() < 30000)
            QTest::qWait(10);
        if (result != FaxConnection::CONNECTED)
            return false;
        t.state.reconnector = std::make_unique<Reconnector>(t.state);
        t.state.folderWatcher = std::make_unique<FolderWatcher>(t.state);
        t.state.folderWatcher->setPollInterval(pollMs);
        t.state.notifier = std::make_unique<Notifier>();
        QObject::connect(t.state.folderWatcher.get(), &FolderWatcher::receivedListed,
                         t.state.notifier.get(), &Notifier::receivedListed);
        main = &forms.mainForm();
        // In start-up's order: the events ahead of the first listings.
        t.state.folderWatcher->startAhead();
        main->addserver();
        return true;
    }
    ~Run()
    {
        t.state.notifier.reset();
        t.state.folderWatcher.reset();
        t.state.reconnector.reset();
        t.state.endSession(true);
    }
    void chooseFolder(const QString& key) { tolvex::test::chooseFolder(*main, key); }
    QStringList keys() const { return listedKeys(*main); }
    // Milliseconds until key is listed (or gone), -1 after the limit.
    qint64 waitFor(const QString& key, bool listed, int limitMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (keys().contains(key) != listed) {
            if (timer.elapsed() > limitMs)
                return -1;
            QTest::qWait(5);
        }
        return timer.elapsed();
    }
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

} // namespace

class TestLiveFolders : public QObject
{
    Q_OBJECT

    HfaxdServer m_server;
    QTemporaryDir m_temp;

private Q_SLOTS:
    void initTestCase()
    {
        TOLVEX_REQUIRE_SERVER(m_server);
        QString error;
        // The outside tools log in as a user of their own, without a password.
        QVERIFY2(m_server.addUser(QStringLiteral("outsider"), QString(), m_server.faxUid(), &error),
                 qPrintable(error));
    }
    void cleanupTestCase() { m_server.stop(); }

    // Start-up reads the folder shown and the received faxes once each,
    // with events and without, and a job made afterwards still shows. First,
    // while no job of another test makes events.
    void startupReadsEachFolderOnce_data()
    {
        QTest::addColumn<bool>("events");
        QTest::newRow("events") << true;
        QTest::newRow("no events") << false;
    }
    void startupReadsEachFolderOnce()
    {
        QFETCH(bool, events);
        Run run;
        QVERIFY(run.open(m_server, events, events ? 600000 : 3000));
        QTRY_COMPARE_WITH_TIMEOUT(run.counted->reads(QStringLiteral("recvq")), 1, 30000);
        // Settled: the events' outcome and every answer are in.
        QTRY_VERIFY_WITH_TIMEOUT(run.t.state.session().isIdle(), 30000);
        QTest::qWait(1000);
        QCOMPARE(run.t.state.folderWatcher->hasEvents(), events);
        QCOMPARE(run.counted->reads(QStringLiteral("sendq")), 1);
        QCOMPARE(run.counted->reads(QStringLiteral("recvq")), 1);
        QCOMPARE(run.counted->reads(QStringLiteral("status")), 1);
        QString error;
        const int id = m_server.submitJob(QStringLiteral("5550210"), {}, &error);
        QVERIFY2(id > 0, qPrintable(error));
        QVERIFY(run.waitFor(QStringLiteral("A%1").arg(id), true, 30000) >= 0);
    }

    void outsideJobsShowWithoutAClick()
    {
        Run run;
        QVERIFY(run.open(m_server, true, 600000)); // no poll in the way: events only
        // Generous: the same test runs under valgrind, many times slower; the
        // folders are never polled here, so only events can bring the jobs.
        QTRY_VERIFY_WITH_TIMEOUT(run.t.state.folderWatcher->hasEvents(), 30000);
        const QString doc = m_temp.filePath(QStringLiteral("outside.ps"));
        {
            QFile f(doc);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("%!PS-Adobe-3.0\n/Courier 12 selectfont 72 720 moveto (outside) show "
                    "showpage\n");
        }
        QString out;
        QVERIFY2(runTool(QStringLiteral("sendfax"),
                         {QStringLiteral("-n"), QStringLiteral("-h"), m_server.address(),
                          QStringLiteral("-a"), QStringLiteral("now + 1 hour"),
                          QStringLiteral("-d"), QStringLiteral("5550199"), doc},
                         &out),
                 qPrintable(out));
        static const QRegularExpression idRe(QStringLiteral("request id is (\\d+)"));
        const QString id = idRe.match(out).captured(1);
        QVERIFY2(!id.isEmpty(), qPrintable(out));
        const qint64 appeared = run.waitFor(QLatin1Char('A') + id, true, 30000);
        QVERIFY2(appeared >= 0, "the job sendfax made did not appear in the Outbox");
        qInfo("sendfax job listed %lld ms after sendfax ended", appeared);

        run.chooseFolder(FOLDER_SENTITEMS);
        QVERIFY2(
            runTool(QStringLiteral("faxrm"), {QStringLiteral("-h"), m_server.address(), id}, &out),
            qPrintable(out));
        const qint64 moved = run.waitFor(QLatin1Char('A') + id, true, 30000);
        QVERIFY2(moved >= 0, "the job faxrm killed did not appear in Sent Items");
        qInfo("killed job listed in Sent Items %lld ms after faxrm ended", moved);
        QVERIFY(run.t.ui.messages.empty());
    }

    void withoutEventsEveryFolderIsPolled()
    {
        Run run;
        QVERIFY(run.open(m_server, false, 300));
        QString error;
        const int seed = m_server.submitJob(QStringLiteral("5550200"), {}, &error);
        QVERIFY2(seed > 0, qPrintable(error));
        QVERIFY(run.waitFor(QStringLiteral("A%1").arg(seed), true, 5000) >= 0);
        QVERIFY(!run.t.state.folderWatcher->hasEvents());
    }

    void newFaxIsAnnouncedOnce()
    {
        QDBusConnection client = QDBusConnection::sessionBus();
        if (!client.isConnected()) {
            if (HfaxdServer::mustRun())
                QFAIL("no session bus: run under dbus-run-session");
            QSKIP("no session bus: run under dbus-run-session");
        }
        QDBusConnection service =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("service"));
        NotificationRecorder recorder;
        QVERIFY(service.registerObject(Notifier::PATH, &recorder, QDBusConnection::ExportAllSlots));
        QVERIFY(service.registerService(Notifier::SERVICE));

        QString error;
        // There at login: not announced.
        QVERIFY2(m_server.addReceivedFax(QStringLiteral("fax00101.tif"), 0660, &error),
                 qPrintable(error));
        Run run;
        QVERIFY(run.open(m_server, true, 300));
        QTest::qWait(800);
        QVERIFY(recorder.calls.isEmpty());

        QVERIFY2(m_server.addReceivedFax(QStringLiteral("fax00102.tif"), 0660, &error),
                 qPrintable(error));
        QVERIFY2(m_server.tagReceivedFax(QStringLiteral("fax00102.tif"),
                                         QStringLiteral("+49 30 1234567"), &error),
                 qPrintable(error));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.calls.size(), 1, 5000);
        QTest::qWait(800); // later polls announce it no more
        QCOMPARE(recorder.calls.size(), 1);
        const NotificationRecorder::Call& call = recorder.calls.first();
        QCOMPARE(call.appName, QStringLiteral("tolvex"));
        QCOMPARE(call.icon, QStringLiteral("org.tolvex.Tolvex"));
        QCOMPARE(call.summary, QStringLiteral("New fax received"));
        QCOMPARE(call.body, QStringLiteral("From: +49 30 1234567\nPages: 1"));
        QVERIFY(call.actions.contains(QStringLiteral("default")));
        QCOMPARE(call.hints.value(QStringLiteral("desktop-entry")).toString(),
                 QStringLiteral("org.tolvex.Tolvex"));
        QCOMPARE(run.t.state.notifier->unseenCount(), 1);

        // Its default action: the window with that fax selected.
        QDBusMessage clicked = QDBusMessage::createSignal(Notifier::PATH, Notifier::SERVICE,
                                                          QStringLiteral("ActionInvoked"));
        clicked << uint(1) << QStringLiteral("default");
        QVERIFY(service.send(clicked));
        QTRY_COMPARE_WITH_TIMEOUT(run.main->selectedRowKey(), QStringLiteral("fax00102.tif"), 5000);
        QCOMPARE(run.main->selectedFolder(), FOLDER_INBOX);
        QCOMPARE(run.t.state.notifier->unseenCount(), 0);
        service.unregisterService(Notifier::SERVICE);
    }

    // The sender id is chosen by the remote machine: a service that reads
    // markup must show it as it stands, one that does not gets it unescaped.
    void senderShowsAsSent_data()
    {
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<QString>("tsi");
        QTest::addColumn<QString>("body");
        const QStringList markup{QStringLiteral("actions"), QStringLiteral("body"),
                                 QStringLiteral("body-markup")};
        const QStringList plain{QStringLiteral("actions"), QStringLiteral("body")};
        QTest::newRow("markup: tags and ampersand")
            << markup << QStringLiteral("A&B <b>Bold</b>")
            << QStringLiteral("From: A&amp;B &lt;b&gt;Bold&lt;/b&gt;\nPages: 1");
        QTest::newRow("markup: an entity stays text")
            << markup << QStringLiteral("&lt;x&gt; <a href=\"http://x\">y</a>")
            << QStringLiteral("From: &amp;lt;x&amp;gt; &lt;a "
                              "href=\"http://x\"&gt;y&lt;/a&gt;\nPages: 1");
        QTest::newRow("plain service: as sent")
            << plain << QStringLiteral("A&B <b>Bold</b>")
            << QStringLiteral("From: A&B <b>Bold</b>\nPages: 1");
    }

    void senderShowsAsSent()
    {
        QFETCH(QStringList, capabilities);
        QFETCH(QString, tsi);
        QFETCH(QString, body);
        QDBusConnection client = QDBusConnection::sessionBus();
        if (!client.isConnected()) {
            if (HfaxdServer::mustRun())
                QFAIL("no session bus: run under dbus-run-session");
            QSKIP("no session bus: run under dbus-run-session");
        }
        QDBusConnection service =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("service"));
        NotificationRecorder recorder;
        recorder.capabilities = capabilities;
        QVERIFY(service.registerObject(Notifier::PATH, &recorder, QDBusConnection::ExportAllSlots));
        QVERIFY(service.registerService(Notifier::SERVICE));
        const auto unregister = qScopeGuard([&] {
            service.unregisterService(Notifier::SERVICE);
            service.unregisterObject(Notifier::PATH);
        });

        Run run;
        QVERIFY(run.open(m_server, true, 300));
        QTest::qWait(500);
        static int next = 300; // a fresh fax for every row
        const QString name = QStringLiteral("fax%1.tif").arg(++next, 5, 10, QLatin1Char('0'));
        QString error;
        QVERIFY2(m_server.addReceivedFax(name, 0660, &error), qPrintable(error));
        QVERIFY2(m_server.tagReceivedFax(name, tsi, &error), qPrintable(error));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.calls.size(), 1, 5000);
        QCOMPARE(recorder.calls.first().body, body);
    }
};

QTEST_MAIN(TestLiveFolders)
#include "test_live_folders.moc"
