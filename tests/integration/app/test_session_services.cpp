// SPDX-License-Identifier: GPL-3.0-or-later
// The session kept over a working day, against a real hfaxd + faxq: a
// server restart, the server's idle timeout and a reply that never comes
// each end the session; the program logs in again by itself and lists the
// folder shown again, without the user doing anything.

#include "app/appstate.h"
#include "app/forms.h"
#include "app/reconnector.h"
#include "app/sessionsetup.h"
#include "mainwindow/MainForm.h"
#include "mainwindow/joblistmodel.h"
#include "sendfax/Sendfax.h"
#include "session/hylafax/hylafaxconnection.h"
#include "startup/mainmod.h"
#include "support/fakes.h"
#include "support/forwardingconnection.h"
#include "support/hfaxdserver.h"
#include "support/mainwindowdriver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <atomic>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

using namespace tolvex;
using namespace tolvex::test;

namespace {

// Counts the logins, to see that retrying stops.
class CountingConnection : public ForwardingConnection
{
public:
    explicit CountingConnection(std::unique_ptr<FaxConnection> inner, std::atomic<int>& connects)
        : ForwardingConnection(std::move(inner)), m_connects(connects)
    {
    }
    int Connect(const QString& s, const QString& u, const QString& p) override
    {
        ++m_connects;
        return ForwardingConnection::Connect(s, u, p);
    }

private:
    std::atomic<int>& m_connects;
};

struct Run
{
    TestState t;
    Forms forms{t.state};
    MainForm* main = nullptr;
    HylafaxConnection* conn = nullptr;
    std::atomic<int> connects{0};

    // beforeListing runs between the login and the first listings.
    bool open(const HfaxdServer& server, const std::function<bool()>& beforeListing = {})
    {
        auto real = std::make_unique<HylafaxConnection>();
        real->setReplyTimeout(1500);
        conn = real.get();
        t.state.faxconn = std::make_unique<CountingConnection>(std::move(real), connects);
        auto& s = t.state.settings.appSettings;
        s.faxserver = server.address();
        s.user = server.user();
        s.password = server.password();
        // As the program runs it: every call on the session's thread.
        t.state.sessionMode = FaxSession::Mode::Thread;
        int result = -1;
        onSession([&](FaxConnection& c) {
            result = c.Connect(s.faxserver, s.user, s.password);
            if (result == FaxConnection::CONNECTED)
                prepareSession(c);
        });
        if (result != FaxConnection::CONNECTED)
            return false;
        t.state.reconnector = std::make_unique<Reconnector>(t.state);
        t.state.reconnector->setBackoff(100, 800);
        t.state.reconnector->setWatchInterval(50);
        main = &forms.mainForm();
        if (beforeListing && !beforeListing())
            return false;
        main->addserver(); // lists the outbox
        QElapsedTimer limit;
        limit.start();
        while (!t.state.session().isIdle() && limit.elapsed() < 30000)
            QTest::qWait(5);
        return true;
    }
    ~Run()
    {
        t.state.reconnector.reset();
        t.state.endSession(true);
    }
    // Runs work on the session's thread and waits for it; its failure, if any.
    std::optional<FaxError> onSession(const std::function<void(FaxConnection&)>& work)
    {
        bool answered = false;
        std::optional<FaxError> failure;
        FaxSession& session = t.state.session();
        session.submit(
            &session, [work](SessionTask& task) { work(task.conn); }, [&] { answered = true; },
            [&](const SessionFailure& f) {
                failure = f.error;
                answered = true;
            },
            false);
        QElapsedTimer limit;
        limit.start();
        while (!answered && limit.elapsed() < 30000)
            QTest::qWait(5);
        return failure;
    }
    Reconnector& session() { return *t.state.reconnector; }
    QStringList keys() const { return listedKeys(*main); }
    bool select(const QString& key) { return selectKey(*main, key); }
};

// Standard input from a file for the scope (print mode reads it).
class StdinFile
{
public:
    explicit StdinFile(const QString& path)
    {
        m_saved = ::dup(0);
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
        ::dup2(fd, 0);
        ::close(fd);
    }
    ~StdinFile()
    {
        ::dup2(m_saved, 0);
        ::close(m_saved);
    }

private:
    int m_saved = -1;
};

} // namespace

class TestSessionServices : public QObject
{
    Q_OBJECT

    HfaxdServer m_server;
    QTemporaryDir m_temp;
    int m_seedJob = -1;

private Q_SLOTS:
    void initTestCase()
    {
        TOLVEX_REQUIRE_SERVER(m_server);
        QString error;
        m_seedJob = m_server.submitJob(QStringLiteral("5550100"), {}, &error);
        QVERIFY2(m_seedJob > 0, qPrintable(error));
    }
    void cleanupTestCase() { m_server.stop(); }

    void sessionIsTakenUpAgain_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("server restart") << "restart";
        QTest::newRow("idle timeout 421") << "idle";
        QTest::newRow("reply timeout") << "silence";
    }

    void sessionIsTakenUpAgain()
    {
        QFETCH(QString, how);
        Run run;
        QVERIFY(run.open(m_server));
        const QString seed = QStringLiteral("A%1").arg(m_seedJob);
        QVERIFY(run.keys().contains(seed));
        QVERIFY(run.select(seed));
        const int loginsBefore = run.connects;

        // A job that appears while the session is gone: listed after the
        // reconnect only if the folder is read again.
        QString error;
        const int added = m_server.cloneJobs(m_seedJob, 1, &error);
        QVERIFY2(added > 0, qPrintable(error));
        if (how == QLatin1String("restart")) {
            m_server.stopHfaxd();
            QTRY_VERIFY_WITH_TIMEOUT(!run.session().isConnected(), 5000);
            QVERIFY2(run.main->StatusBar1->currentMessage().startsWith(
                         QLatin1String("Not connected to the fax server")),
                     qPrintable(run.main->StatusBar1->currentMessage()));
            QVERIFY2(m_server.restartHfaxd(&error), qPrintable(error));
        } else if (how == QLatin1String("idle")) {
            QVERIFY(!run.onSession([](FaxConnection& c) { c.docmd(QStringLiteral("IDLE 1")); }));
        } else {
            // hfaxd never answers this; the reply timeout ends the session.
            QVERIFY(
                run.onSession([](FaxConnection& c) { c.docmd(QStringLiteral("JPARM JOBTYPE")); }));
            run.session().lost();
        }
        QTRY_VERIFY_WITH_TIMEOUT(run.keys().contains(QStringLiteral("A%1").arg(added)), 15000);
        QVERIFY(run.session().isConnected());
        QVERIFY(run.connects > loginsBefore);
        QCOMPARE(run.main->StatusBar1->currentMessage(), QString());
        // The selected row is still selected after the re-read.
        QCOMPARE(run.main->selectedRowKey(), seed);
        QVERIFY(run.t.ui.messages.empty());
        // The new session was set up: its listing has the program's format.
        QString sendq;
        QVERIFY(!run.onSession(
            [&](FaxConnection& c) { sendq = c.getfolder(QStringLiteral("sendq")); }));
        QVERIFY(sendq.contains(QStringLiteral("%1|").arg(added)));
    }

    // The server restarted between the login and the first listings: they
    // find the session lost, which is taken up again as it is for a live
    // refresh, without a message box, and the Outbox is listed then.
    void firstListingsFindTheSessionLost()
    {
        Run run;
        QString error;
        QVERIFY2(run.open(m_server, [&] { return m_server.restartHfaxd(&error); }),
                 qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(run.keys().contains(QStringLiteral("A%1").arg(m_seedJob)), 15000);
        QVERIFY(run.session().isConnected());
        QVERIFY2(run.t.ui.messages.empty(), qPrintable(run.t.ui.messageTexts().join('\n')));
    }

    // While the server is away, a command says so once; Refresh tries at
    // once and lists again when it is back.
    void commandsWhileDisconnected()
    {
        Run run;
        QVERIFY(run.open(m_server));
        run.session().setBackoff(60000, 60000); // no attempt of its own meanwhile
        QVERIFY(run.select(QStringLiteral("A%1").arg(m_seedJob)));
        m_server.stopHfaxd();
        QTRY_VERIFY_WITH_TIMEOUT(!run.session().isConnected(), 5000);
        run.main->CmdCancel();
        QTRY_COMPARE_WITH_TIMEOUT(run.t.ui.messageTexts(),
                                  QStringList{"Not connected to the fax server."}, 10000);
        QTRY_VERIFY(run.t.state.session().isIdle());
        run.t.ui.messages.clear();
        run.main->CmdRefresh();
        QTRY_COMPARE_WITH_TIMEOUT(run.t.ui.messageTexts(),
                                  QStringList{"Not connected to the fax server."}, 10000);
        QTRY_VERIFY(run.t.state.session().isIdle());
        run.t.ui.messages.clear();
        QString error;
        QVERIFY2(m_server.restartHfaxd(&error), qPrintable(error));
        run.main->CmdRefresh();
        QTRY_VERIFY_WITH_TIMEOUT(run.session().isConnected(), 10000);
        QTRY_VERIFY(run.t.state.session().isIdle());
        QVERIFY(run.t.ui.messages.empty());
        QVERIFY(run.keys().contains(QStringLiteral("A%1").arg(m_seedJob)));
    }

    // A refused password stops the attempts and asks the user.
    void refusedPasswordAsks()
    {
        Run run;
        QVERIFY(run.open(m_server));
        int asked = 0;
        connect(&run.session(), &Reconnector::loginRefused, this, [&] { ++asked; });
        run.t.state.settings.appSettings.password = QStringLiteral("changed");
        QVERIFY(!run.onSession([](FaxConnection& c) { c.docmd(QStringLiteral("IDLE 1")); }));
        QTRY_COMPARE_WITH_TIMEOUT(asked, 1, 20000);
        QCOMPARE(run.session().state(), Reconnector::State::LoginRefused);
        const int logins = run.connects;
        QTest::qWait(1500); // well past the longest pause between attempts
        QCOMPARE(run.connects, logins);
        QCOMPARE(asked, 1);
        run.t.state.settings.appSettings.password = m_server.password();
        run.session().retryAfterLogin();
        QTRY_VERIFY_WITH_TIMEOUT(run.session().isConnected(), 10000);
    }

    // Print mode: the session dropped while the send dialog was open; Send
    // takes it up again and sends. Exit status 0, the print job deleted.
    void printModeSendAfterDrop_data()
    {
        QTest::addColumn<bool>("threaded");
        QTest::newRow("session on its thread") << true;
        QTest::newRow("session inline") << false;
    }

    void printModeSendAfterDrop()
    {
        QFETCH(bool, threaded);
        const QString jobPath = m_temp.filePath(QStringLiteral("printjob.ps"));
        {
            QFile f(jobPath);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("%!PS-Adobe-3.0\n/Courier 12 selectfont 72 720 moveto (printed) show "
                    "showpage\n");
        }
        StdinFile input(jobPath);
        TestState ts;
        if (threaded)
            ts.state.sessionMode = FaxSession::Mode::Thread;
        Forms forms{ts.state};
        ts.state.commandLine = PRINT_MODE_ARGUMENT;
        ts.components.factory = [] { return std::make_unique<HylafaxConnection>(); };
        ts.userHive.createKey(SETTINGS_KEY);
        ts.userHive.setValue(SETTINGS_KEY, QStringLiteral("faxserver"),
                             RegValue(m_server.address()));
        ts.userHive.setValue(SETTINGS_KEY, QStringLiteral("user"), RegValue(m_server.user()));
        ts.userHive.setValue(SETTINGS_KEY, QStringLiteral("password"),
                             RegValue(ts.protection.protect(m_server.password())));
        QString number = QStringLiteral("5550177");
        QString captured;
        QString error;
        ts.ui.modalHandlers.push_back([&](QDialog& d) {
            auto& dialog = static_cast<Sendfax&>(d);
            captured = dialog.faxdocuments->item(0)->text();
            // The server goes away and comes back while the user types.
            QVERIFY2(m_server.restartHfaxd(&error), qPrintable(error));
            QTest::qWait(100);
            dialog.faxnumber->setText(number);
            d.findChild<QPushButton*>(QStringLiteral("cmSend"))->click();
            // The dialog goes once the send is through.
            QTRY_VERIFY_WITH_TIMEOUT(!d.isVisible(), 20000);
        });
        QCOMPARE(Main(ts.state, forms), MainOutcome::Ended);
        QCOMPARE(ts.ui.messageTexts().join(QLatin1Char('|')), QString());
        QCOMPARE(ts.ui.endedWith, std::optional<int>(0));
        QVERIFY(!captured.isEmpty());
        QVERIFY(!QFile::exists(captured));
        HylafaxConnection check;
        QCOMPARE(check.Connect(m_server.address(), m_server.user(), m_server.password()), 0);
        check.docmd(QStringLiteral("JOBFMT \"%e\""));
        QVERIFY(check.getfolder(QStringLiteral("sendq")).contains(number));
        check.Close();
    }
};

QTEST_MAIN(TestSessionServices)
#include "test_session_services.moc"
