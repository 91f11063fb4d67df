// SPDX-License-Identifier: GPL-3.0-or-later
// The session on its own thread: requests in order, answers on the
// windows' thread, cancel, transfer progress, the send's rollback on
// Cancel, the folder watcher's fall-back to polling, and event watchers
// released outside their own signals.

#include "app/appstate.h"
#include "app/faxsender.h"
#include "app/faxsession.h"
#include "app/folderwatcher.h"
#include "session/faxevents.h"
#include "support/fakes.h"
#include "support/forwardingconnection.h"
#include "support/gatedconnection.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <memory>

using namespace tolvex;
using tolvex::test::FakeFaxConnection;
using tolvex::test::ForwardingConnection;
using tolvex::test::TestState;

namespace {

bool onGuiThread()
{
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Holds the named call on the session's thread until the test lets it go;
// reports transfer progress for storefile; hands out scripted watchers.
class ScriptedConnection : public ForwardingConnection
{
public:
    using ForwardingConnection::ForwardingConnection;

    QString holdCall;           // e.g. "getfolder"; empty: none
    std::atomic<int> holdAt{1}; // the how-manieth such call is held
    QSemaphore entered;
    QSemaphore gate;
    std::atomic<bool> sawGuiThread{false};
    // The same, kept by the test for a connection the run frees at its end.
    std::shared_ptr<std::atomic<bool>> sawGuiThreadToo;
    std::function<std::unique_ptr<FaxEventWatcher>()> watcherFactory;

    QString getfolder(const QString& folder) override
    {
        step(QStringLiteral("getfolder"));
        return ForwardingConnection::getfolder(folder);
    }
    QString job_new() override
    {
        step(QStringLiteral("job_new"));
        return ForwardingConnection::job_new();
    }
    QString storefile(const QString& localPath) override
    {
        step(QStringLiteral("storefile"));
        if (m_progress) {
            m_progress(0, 300);
            m_progress(300, 300);
        }
        return ForwardingConnection::storefile(localPath);
    }
    void setProgressHandler(ProgressHandler handler) override { m_progress = std::move(handler); }
    void setDownloadLimit(qint64 bytes) override { downloadLimit = bytes; }
    std::atomic<qint64> downloadLimit{-1};
    std::unique_ptr<FaxEventWatcher> createEventWatcher() override
    {
        return watcherFactory ? watcherFactory() : nullptr;
    }

private:
    void step(const QString& name)
    {
        if (onGuiThread()) {
            sawGuiThread = true;
            if (sawGuiThreadToo)
                *sawGuiThreadToo = true;
        }
        if (name != holdCall || --holdAt != 0)
            return;
        entered.release();
        gate.acquire();
    }
    ProgressHandler m_progress;
};

// How a scripted event session ends its start.
enum class EventStart
{
    RefusedAtOnce,      // start() == false
    FailedBeforeReturn, // onStarted(false) inside start()
    FailedLater,        // start() == true, onStarted(false) from the event loop
    BrokeAfterStarting, // started, then onFailure from inside its own signal
    Works,              // started, and stays
};

struct WatcherLog
{
    std::atomic<int> made{0};
    std::atomic<int> destroyed{0};
    std::atomic<bool> destroyedInsideSignal{false};
};

class ScriptedWatcher : public QObject, public FaxEventWatcher
{
public:
    ScriptedWatcher(EventStart how, std::shared_ptr<WatcherLog> log)
        : m_how(how), m_log(std::move(log))
    {
        ++m_log->made;
    }
    ~ScriptedWatcher() override
    {
        if (m_inSignal)
            m_log->destroyedInsideSignal = true;
        ++m_log->destroyed;
    }
    bool start(const QString&, const QString&, const QString&, QString* why) override
    {
        switch (m_how) {
        case EventStart::RefusedAtOnce:
            *why = QStringLiteral("refused");
            return false;
        case EventStart::FailedBeforeReturn:
            onStarted(false, QStringLiteral("no connection back"));
            return true;
        case EventStart::FailedLater:
            QTimer::singleShot(10, this, [this] { onStarted(false, QStringLiteral("late")); });
            return true;
        case EventStart::Works:
            m_watching = true;
            return true;
        case EventStart::BrokeAfterStarting:
            m_watching = true;
            QTimer::singleShot(10, this, [this] {
                // As a socket's disconnected signal would.
                m_inSignal = true;
                m_watching = false;
                onFailure(QStringLiteral("the server closed the event connection"));
                m_inSignal = false;
            });
            return true;
        }
        return false;
    }
    void stop() override { m_watching = false; }
    bool isWatching() const override { return m_watching; }

private:
    EventStart m_how;
    std::shared_ptr<WatcherLog> m_log;
    bool m_watching = false;
    bool m_inSignal = false;
};

// A run state whose session runs on its thread over a scripted connection.
struct ThreadRun
{
    FakeFaxConnection fax;
    TestState t;
    ScriptedConnection* conn = nullptr;

    ThreadRun()
    {
        t.state.sessionMode = FaxSession::Mode::Thread;
        auto c = std::make_unique<ScriptedConnection>(fax);
        conn = c.get();
        t.state.faxconn = std::move(c);
    }
    FaxSession& session() { return t.state.session(); }
    void settle() { QTRY_VERIFY_WITH_TIMEOUT(session().isIdle(), 10000); }
};

} // namespace

Q_DECLARE_METATYPE(EventStart)

class TestFaxSession : public QObject
{
    Q_OBJECT

    QTemporaryDir m_temp;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_temp.isValid());
        qputenv("TEMP", m_temp.path().toLocal8Bit());
    }

    // Requests run one after the other on the session's thread, in the
    // order asked; each answer comes on the windows' thread, in that order,
    // between its commandStarted and commandFinished.
    void requestsInOrderAnsweredOnTheWindowsThread()
    {
        ThreadRun run;
        FaxSession& session = run.session();
        QStringList answers;
        QStringList signalsSeen;
        bool allOnGui = true;
        connect(&session, &FaxSession::commandStarted, this,
                [&](int id) { signalsSeen << QStringLiteral("start %1").arg(id); });
        connect(&session, &FaxSession::commandFinished, this, [&](int id, bool failed) {
            signalsSeen << QStringLiteral("end %1%2").arg(id).arg(failed ? " failed" : "");
        });
        run.fax.folders[QStringLiteral("sendq")] = QStringLiteral("S");
        run.fax.folders[QStringLiteral("recvq")] = QStringLiteral("R");
        run.fax.failures.emplace(QStringLiteral("job_kill"),
                                 FaxError(504, QStringLiteral("504 no")));
        QList<int> ids;
        for (const char* folder : {"sendq", "recvq", "doneq"}) {
            const QString name = QString::fromLatin1(folder);
            ids << session.call<QString>(
                this, [name](FaxConnection& c) { return c.getfolder(name); },
                [&, name](const QString& listing) {
                    allOnGui = allOnGui && onGuiThread();
                    answers << name + QLatin1Char('=') + listing;
                },
                {});
        }
        ids << session.submit(
            this, [](SessionTask& t) { t.conn.job_kill(); }, {},
            [&](const SessionFailure& f) {
                allOnGui = allOnGui && onGuiThread();
                answers << QStringLiteral("failed %1 lost=%2").arg(f.error.text()).arg(f.lost);
            });
        run.settle();
        QVERIFY(!run.conn->sawGuiThread);
        QVERIFY(allOnGui);
        QCOMPARE(run.fax.calls, (QStringList{"getfolder(sendq)", "getfolder(recvq)",
                                             "getfolder(doneq)", "job_kill"}));
        QCOMPARE(answers, (QStringList{"sendq=S", "recvq=R", "doneq=", "failed 504 no lost=0"}));
        QStringList expected;
        for (int i = 0; i < ids.size(); ++i)
            expected << QStringLiteral("start %1").arg(ids[i])
                     << QStringLiteral("end %1%2").arg(ids[i]).arg(i == 3 ? " failed" : "");
        QCOMPARE(signalsSeen, expected);
    }

    // A request queued behind a running one can be cancelled: it never runs
    // and answers as cancelled; one whose window is gone answers nobody.
    void cancelAndGoneContext()
    {
        ThreadRun run;
        FaxSession& session = run.session();
        run.conn->holdCall = QStringLiteral("getfolder");
        int firstAnswers = 0;
        session.call<QString>(
            this, [](FaxConnection& c) { return c.getfolder(QStringLiteral("sendq")); },
            [&](const QString&) { ++firstAnswers; }, {});
        QVERIFY(run.conn->entered.tryAcquire(1, 5000));
        bool cancelled = false;
        const int second = session.submit(
            this, [](SessionTask& t) { t.conn.job_kill(); }, [] {},
            [&](const SessionFailure& f) { cancelled = f.cancelled; });
        auto* window = new QObject;
        bool goneAnswered = false;
        session.submit(
            window, [](SessionTask& t) { t.conn.job_delete(); }, [&] { goneAnswered = true; },
            [&](const SessionFailure&) { goneAnswered = true; });
        session.cancel(second);
        delete window;
        QVERIFY(!session.isIdle());
        run.conn->gate.release();
        run.settle();
        QVERIFY(cancelled);
        QVERIFY(!goneAnswered);
        QCOMPARE(firstAnswers, 1);
        // The gone window's request still ran; the cancelled one did not.
        QCOMPARE(run.fax.calls, (QStringList{"getfolder(sendq)", "job_delete"}));
    }

    // The download limit of the settings reaches the connection.
    void downloadLimitFromTheSettings()
    {
        ThreadRun run;
        run.t.userHive.createKey(SETTINGS_KEY);
        run.t.userHive.setValue(SETTINGS_KEY, QStringLiteral("downloadlimit"),
                                RegValue(QStringLiteral("3")));
        run.session();
        QTRY_COMPARE(run.conn->downloadLimit.load(), qint64(3) << 20);
    }

    // Bytes of an upload come as dataTransferProgress for its request, on
    // the windows' thread, ending with the total.
    void transferProgress()
    {
        ThreadRun run;
        FaxSession& session = run.session();
        QList<qint64> seen;
        int seenFor = 0;
        connect(&session, &FaxSession::dataTransferProgress, this,
                [&](int id, qint64 done, qint64 total) {
                    QVERIFY(onGuiThread());
                    seenFor = id;
                    seen << done << total;
                });
        const int id = session.call<QString>(
            this, [](FaxConnection& c) { return c.storefile(QStringLiteral("/tmp/x.ps")); }, {},
            {});
        run.settle();
        QCOMPARE(seenFor, id);
        QVERIFY(seen.size() >= 2);
        QCOMPARE(seen.mid(seen.size() - 2), (QList<qint64>{300, 300}));
    }

    // Cancel during a send to three numbers: nothing is submitted, and every
    // job made so far is deleted again on the send's own session, which is
    // closed at the end; the run's session sees none of it.
    void cancelledSendRollsBack()
    {
        ThreadRun run;
        FaxSession& session = run.session();
        const QString doc = m_temp.filePath(QStringLiteral("doc.ps"));
        {
            QFile f(doc);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("%!PS\n");
        }
        FakeFaxConnection sendFax;
        ScriptedConnection* sendConn = nullptr; // freed when the send ends
        const auto sendSawGuiThread = std::make_shared<std::atomic<bool>>(false);
        int made = 0;
        bool madeOffGuiThread = false;
        const auto makeConnection = [&](QString&) -> std::unique_ptr<FaxConnection> {
            madeOffGuiThread = madeOffGuiThread || !onGuiThread();
            ++made;
            auto c = std::make_unique<ScriptedConnection>(sendFax);
            c->holdCall = QStringLiteral("job_new");
            c->holdAt = 2;
            c->sawGuiThreadToo = sendSawGuiThread;
            sendConn = c.get();
            return c;
        };
        FaxSender sender(session, {QStringLiteral("h"), QStringLiteral("u"), QStringLiteral("p")},
                         makeConnection);
        QSignalSpy started(&sender, &FaxSender::recipientStarted);
        QSignalSpy finished(&sender, &FaxSender::finished);
        std::vector<SendRecipient> recipients;
        for (const char* n : {"0100", "0200", "0300"})
            recipients.push_back({QString::fromLatin1(n),
                                  {{QStringLiteral("DIALSTRING"), QString::fromLatin1(n)}},
                                  QString()});
        sender.start(recipients, {doc});
        QVERIFY(sender.isRunning());
        QCOMPARE(made, 1);
        QVERIFY(!madeOffGuiThread);
        QVERIFY(sendConn->entered.tryAcquire(1, 5000)); // inside the second job_new
        sender.cancel();
        sendConn->gate.release();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
        run.settle();
        const SendOutcome outcome = finished.at(0).at(0).value<SendOutcome>();
        QVERIFY(outcome.cancelled);
        QCOMPARE(outcome.submitted, 0);
        QCOMPARE(started.size(), 2);
        QVERIFY(!*sendSawGuiThread);
        // Both jobs made (the fake numbers every job 1) are taken off.
        QCOMPARE(
            sendFax.calls,
            (QStringList{"Connect(h|u|p)", "job_new", "job_param_set(DIALSTRING|0100)",
                         "storefile(" + doc + ")", "job_param_set(DOCUMENT |/tmp/doc1.ps)",
                         "job_new", "job_param_set(DIALSTRING|0200)", "docmd(NOOP)",
                         "job_select(1)", "job_delete", "job_select(1)", "job_delete", "Close"}));
        QCOMPARE(run.fax.calls, QStringList());
        QVERIFY(!sender.isRunning());
    }

    // A send whose own session cannot be made or logged in fails with the
    // reason, and sends nothing on the run's session.
    void sendWithoutItsOwnSession_data()
    {
        QTest::addColumn<bool>("componentFails");
        QTest::addColumn<int>("connectResult");
        QTest::addColumn<QString>("text");
        QTest::newRow("no component")
            << true << 0 << "No session can be made for the send: not loadable";
        QTest::newRow("login refused")
            << false << int(FaxConnection::LOGIN_REFUSED)
            << "The fax server refused the user name or password for the send.";
        QTest::newRow("no connection") << false << int(FaxConnection::NO_CONNECTION)
                                       << "No connection to the fax server for the send.";
        // Not a loss of the run's session, whatever the code.
        QTest::newRow("server busy")
            << false << 421 << "The fax server refused a session for the send (reply 421).";
    }
    void sendWithoutItsOwnSession()
    {
        QFETCH(bool, componentFails);
        QFETCH(int, connectResult);
        QFETCH(QString, text);
        ThreadRun run;
        FakeFaxConnection sendFax;
        sendFax.connectResults.push_back(connectResult);
        FaxSender sender(run.session(), {QStringLiteral("h"), QStringLiteral("u"), QString()},
                         [&](QString& error) -> std::unique_ptr<FaxConnection> {
                             if (componentFails) {
                                 error = QStringLiteral("not loadable");
                                 return nullptr;
                             }
                             return std::make_unique<ForwardingConnection>(sendFax);
                         });
        QSignalSpy finished(&sender, &FaxSender::finished);
        sender.start({{QStringLiteral("1"), {}, QString()}}, {});
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
        run.settle();
        const SendOutcome outcome = finished.at(0).at(0).value<SendOutcome>();
        QVERIFY(outcome.failure);
        QCOMPARE(outcome.failure->error.text(), text);
        QVERIFY(!outcome.failure->lost);
        QCOMPARE(outcome.submitted, 0);
        QCOMPARE(sendFax.callsStartingWith(QStringLiteral("job_new")), QStringList());
        QCOMPARE(run.fax.calls, QStringList());
    }

    // The end of the run does not wait without limit for a call that will
    // not end: it is left behind (the program ends next), and Close follows
    // it when it does end.
    void boundedStopLeavesAHungCallBehind()
    {
        FakeFaxConnection fax;
        tolvex::test::GatedConnection conn(fax);
        auto session = std::make_unique<FaxSession>(conn, FaxSession::Mode::Thread);
        conn.holdAt(QStringLiteral("getfolder"));
        session->call<QString>(
            this, [](FaxConnection& c) { return c.getfolder(QStringLiteral("sendq")); }, {}, {});
        QVERIFY(conn.waitEntered());
        QTest::ignoreMessage(QtWarningMsg,
                             "tolvex: the call to the fax server did not end; leaving it behind");
        session->stop(true, 100); // returns although the call is still held
        QVERIFY(session->isRunningOn());
        QVERIFY(!fax.calls.contains(QStringLiteral("Close")));
        conn.release();
        session.reset(); // a program that goes on waits for it here
        QCOMPARE(fax.calls, (QStringList{"getfolder(sendq)", "Close"}));
    }

    // An event session started again, after the last one broke or while it
    // still runs, keeps running: the release of the old one does not take
    // the new one with it.
    void restartedEventsStay_data()
    {
        QTest::addColumn<EventStart>("first");
        QTest::newRow("after a break") << EventStart::BrokeAfterStarting;
        QTest::newRow("while running") << EventStart::Works;
    }

    void restartedEventsStay()
    {
        QFETCH(EventStart, first);
        ThreadRun run;
        auto log = std::make_shared<WatcherLog>();
        std::atomic<int> made{0};
        run.conn->watcherFactory = [log, &made, first] {
            return std::make_unique<ScriptedWatcher>(made++ == 0 ? first : EventStart::Works, log);
        };
        FaxSession& session = run.session();
        QSignalSpy started(&session, &FaxSession::eventsStarted);
        QSignalSpy failed(&session, &FaxSession::eventsFailed);
        session.startEvents(QStringLiteral("h"), QStringLiteral("u"), QStringLiteral("p"));
        QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, 5000);
        QCOMPARE(started.at(0).at(0).toBool(), true);
        if (first == EventStart::BrokeAfterStarting)
            QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 5000);
        session.startEvents(QStringLiteral("h"), QStringLiteral("u"), QStringLiteral("p"));
        QTRY_COMPARE_WITH_TIMEOUT(started.size(), 2, 5000);
        QTest::qWait(200);
        run.settle();
        QVERIFY(session.hasEvents());
        QCOMPARE(log->made.load(), 2);
        QCOMPARE(log->destroyed.load(), 1);
        QVERIFY(!log->destroyedInsideSignal);
    }

    // However the first event session fails, every folder is polled at once
    // and events are tried again only after ten minutes; the watcher that
    // failed is released outside its own signals.
    void failedEventsFallBackToPolling_data()
    {
        QTest::addColumn<EventStart>("how");
        QTest::newRow("refused at once") << EventStart::RefusedAtOnce;
        QTest::newRow("failed before start returned") << EventStart::FailedBeforeReturn;
        QTest::newRow("failed later") << EventStart::FailedLater;
        QTest::newRow("broke after starting") << EventStart::BrokeAfterStarting;
    }

    void failedEventsFallBackToPolling()
    {
        QFETCH(EventStart, how);
        ThreadRun run;
        auto log = std::make_shared<WatcherLog>();
        run.conn->watcherFactory = [how, log] {
            return std::make_unique<ScriptedWatcher>(how, log);
        };
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no server events"));
        FolderWatcher watcher(run.t.state);
        watcher.setPollInterval(600000);
        QSignalSpy polling(&watcher, &FolderWatcher::pollingAll);
        watcher.start();
        QTRY_VERIFY_WITH_TIMEOUT(watcher.isPollingAll(), 5000);
        QVERIFY(!polling.isEmpty());
        QCOMPARE(polling.last().at(0).toBool(), true);
        QCOMPARE(watcher.eventRetry(), FolderWatcher::EVENT_RETRY_MS);
        QVERIFY2(watcher.eventRetryRemaining() > FolderWatcher::EVENT_RETRY_MS - 60000,
                 qPrintable(QString::number(watcher.eventRetryRemaining())));
        QVERIFY(!watcher.hasEvents());
        QTest::qWait(300); // no second try meanwhile
        QCOMPARE(log->made.load(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(log->destroyed.load(), 1, 5000);
        QVERIFY(!log->destroyedInsideSignal);
        // A poll does not wait for events: the received faxes were read.
        run.settle();
        QVERIFY(run.fax.calls.contains(QStringLiteral("getfolder(recvq)")));
        watcher.stop();
    }

    // A reconnect (the server was gone, and is back) tries events at once
    // instead of waiting out the retry planned after the failure.
    void reconnectTriesEventsAtOnce()
    {
        ThreadRun run;
        auto log = std::make_shared<WatcherLog>();
        std::atomic<int> made{0};
        run.conn->watcherFactory = [log, &made] {
            return std::make_unique<ScriptedWatcher>(
                made++ == 0 ? EventStart::BrokeAfterStarting : EventStart::Works, log);
        };
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no server events"));
        FolderWatcher watcher(run.t.state);
        watcher.setPollInterval(600000);
        watcher.start();
        QTRY_VERIFY_WITH_TIMEOUT(watcher.isPollingAll(), 5000);
        QVERIFY(watcher.eventRetryRemaining() > 0);
        watcher.start(); // what the reconnector's reconnected signal does
        QTRY_VERIFY_WITH_TIMEOUT(watcher.hasEvents(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!watcher.isPollingAll(), 5000);
        QCOMPARE(log->made.load(), 2);
        run.settle();
        watcher.stop();
    }
};

Q_DECLARE_METATYPE(tolvex::SendOutcome)

QTEST_MAIN(TestFaxSession)
#include "test_faxsession.moc"
