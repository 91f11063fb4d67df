// SPDX-License-Identifier: GPL-3.0-or-later
// The main window with several fax servers against recording fakes, one per
// server: a top node per server with its state, each folder read from its
// own server, job commands, job information and sends on the server they
// belong to, the login offered for a server not logged in, and the run
// following the stored list.

#include "app/forms.h"
#include "app/furtherserver.h"
#include "app/notifier.h"
#include "app/reconnector.h"
#include "mainwindow/MainForm.h"
#include "mainwindow/frmAbout.h"
#include "mainwindow/frmJobinfo.h"
#include "sendfax/Sendfax.h"
#include "support/fakes.h"
#include "support/forwardingconnection.h"
#include "support/mainwindowdriver.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <deque>

using namespace tolvex;
using namespace tolvex::test;

namespace {

const QString FIRST_SENDQ = QStringLiteral("7|127|S|tester|5551234| 0:1 | 1:12|Fri08AM|\r\n");
const QString SECOND_SENDQ = QStringLiteral("21|127|S|bob|5552100| 0:1 | 0:12||\r\n"
                                            "22|127|W|bob|5552200| 0:1 | 0:12||\r\n");
const QString SECOND_DONEQ = QStringLiteral("30|127|D|bob|5553000| 1:1 | 1:12||\r\n");
const QString SECOND_RECVQ = QStringLiteral("10:15|fax00031.tif|+1 555 3100|1|^bob\r\n");

// The first server on its own fake; each further server's connection
// forwards to a fake of the test's, made in the order the servers start.
struct Servers
{
    FakeFaxConnection first;
    std::deque<FakeFaxConnection> further;
    // Set up the fake of the n-th further connection before it is used.
    std::map<int, std::function<void(FakeFaxConnection&)>> setup;
    TestState t;
    Forms forms{t.state};
    MainForm* main = nullptr;

    Servers()
    {
        auto& s = t.state.settings.appSettings;
        s.faxserver = QStringLiteral("fax1.example");
        s.user = QStringLiteral("tester");
        s.password = QStringLiteral("pw1");
        s.tifviewer = QStringLiteral("tolvex-viewer");
        first.folders[QStringLiteral("sendq")] = FIRST_SENDQ;
        t.state.faxconn = std::make_unique<ForwardingConnection>(first);
        t.components.factory = [this] {
            FakeFaxConnection& fake = further.emplace_back();
            fake.folders[QStringLiteral("sendq")] = SECOND_SENDQ;
            fake.folders[QStringLiteral("doneq")] = SECOND_DONEQ;
            fake.folders[QStringLiteral("recvq")] = SECOND_RECVQ;
            if (const auto it = setup.find(int(further.size()) - 1); it != setup.end())
                it->second(fake);
            return std::make_unique<ForwardingConnection>(fake);
        };
    }
    ~Servers()
    {
        t.state.furtherServers.reset();
        t.state.endSession(false);
    }
    void define(const QString& id, const QString& address, const QString& user,
                const QString& autologon = QStringLiteral("1"))
    {
        ServerDef def;
        def.id = id;
        def.faxserver = address;
        def.user = user;
        def.password = QStringLiteral("pw-") + id;
        def.autologon = autologon;
        t.state.servers.servers.push_back(def);
    }
    // As start-up does: the window first, then the further servers.
    void start()
    {
        // Stored, as start-up finds them in the settings file.
        QVERIFY(t.state.servers.save().error.isEmpty());
        t.state.furtherServers = std::make_unique<FurtherServers>(t.state, true);
        t.state.servers.changed = [this] { t.state.furtherServers->reconcile(); };
        main = &forms.mainForm();
        main->addserver();
        t.state.furtherServers->reconcile();
    }
    QStringList rootTexts() const
    {
        QStringList texts;
        for (int i = 0; i < main->Faxfolders->topLevelItemCount(); ++i)
            texts << main->Faxfolders->topLevelItem(i)->text(0);
        return texts;
    }
    QTreeWidgetItem* node(int server, const QString& folder) const
    {
        QTreeWidgetItem* root = main->Faxfolders->topLevelItem(server);
        if (folder == QLatin1String("root"))
            return root;
        for (int i = 0; i < root->childCount(); ++i)
            if (root->child(i)->data(0, Qt::UserRole + 1).toString() == folder)
                return root->child(i);
        return nullptr;
    }
    // A click on a folder of the n-th server (0 the first).
    void choose(int server, const QString& folder)
    {
        QTreeWidgetItem* item = node(server, folder);
        QVERIFY(item);
        {
            const QSignalBlocker blocker(main->Faxfolders);
            main->Faxfolders->setCurrentItem(item);
        }
        main->Faxfolders_NodeClick(item);
    }
};

} // namespace

class TestServerTree : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each server a top node named by its address (user@address when two
    // share one) and its state; one server alone looks as designed.
    void treeShowsEachServer_data()
    {
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QStringList>("autologons");
        QTest::addColumn<int>("connectResult"); // of the further servers' first login
        QTest::addColumn<int>("componentFailures");
        QTest::addColumn<QStringList>("roots");
        QTest::newRow("one server") << QStringList() << QStringList() << 0 << 0
                                    << QStringList{QStringLiteral("fax1.example")};
        QTest::newRow("two servers")
            << QStringList{QStringLiteral("fax2.example:4560")} << QStringList{"1"} << 0 << 0
            << QStringList{QStringLiteral("fax1.example (connected)"),
                           QStringLiteral("fax2.example:4560 (connected)")};
        QTest::newRow("two share an address")
            << QStringList{QStringLiteral("fax1.example")} << QStringList{"1"} << 0 << 0
            << QStringList{QStringLiteral("tester@fax1.example (connected)"),
                           QStringLiteral("bob1@fax1.example (connected)")};
        QTest::newRow("login refused")
            << QStringList{QStringLiteral("fax2.example")} << QStringList{"1"} << 1 << 0
            << QStringList{QStringLiteral("fax1.example (connected)"),
                           QStringLiteral("fax2.example (login refused)")};
        QTest::newRow("server down")
            << QStringList{QStringLiteral("fax2.example")} << QStringList{"1"} << 2 << 0
            << QStringList{QStringLiteral("fax1.example (connected)"),
                           QStringLiteral("fax2.example (reconnecting in 2 s)")};
        QTest::newRow("no autologon")
            << QStringList{QStringLiteral("fax2.example")} << QStringList{"0"} << 0 << 0
            << QStringList{QStringLiteral("fax1.example (connected)"),
                           QStringLiteral("fax2.example (not logged in)")};
        QTest::newRow("no component")
            << QStringList{QStringLiteral("fax2.example")} << QStringList{"1"} << 0 << 1
            << QStringList{QStringLiteral("fax1.example (connected)"),
                           QStringLiteral("fax2.example (no connection component)")};
        QTest::newRow("three servers")
            << QStringList{QStringLiteral("fax2.example"), QStringLiteral("fax3.example")}
            << QStringList{"1", "0"} << 0 << 0
            << QStringList{QStringLiteral("fax1.example (connected)"),
                           QStringLiteral("fax2.example (connected)"),
                           QStringLiteral("fax3.example (not logged in)")};
    }
    void treeShowsEachServer()
    {
        QFETCH(QStringList, addresses);
        QFETCH(QStringList, autologons);
        QFETCH(int, connectResult);
        QFETCH(int, componentFailures);
        QFETCH(QStringList, roots);
        Servers s;
        s.t.components.failuresLeft = componentFailures;
        for (int i = 0; i < addresses.size(); ++i) {
            s.define(QString::number(i + 1), addresses[i], QStringLiteral("bob%1").arg(i + 1),
                     autologons[i]);
            s.setup[i] = [connectResult](FakeFaxConnection& fake) {
                fake.connectResults.push_back(connectResult);
            };
        }
        s.start();
        QCOMPARE(s.rootTexts(), roots);
        for (int i = 0; i < roots.size(); ++i) {
            QTreeWidgetItem* root = s.main->Faxfolders->topLevelItem(i);
            // The narrow pane cuts a node's text short: all of it on hover.
            QCOMPARE(root->toolTip(0), roots.size() > 1 ? root->text(0) : QString());
            QCOMPARE(root->childCount(), 3);
            QCOMPARE(root->child(0)->text(0), QStringLiteral("Inbox"));
            QCOMPARE(root->child(1)->text(0), QStringLiteral("Outbox"));
            QCOMPARE(root->child(2)->text(0), QStringLiteral("Sent Items"));
        }
        // The first server's Outbox is chosen and listed, as designed.
        QCOMPARE(s.main->selectedFolder(), QStringLiteral("outbox"));
        QCOMPARE(s.main->selectedServer(), QString());
        QCOMPARE(listedKeys(*s.main), QStringList{QStringLiteral("A7")});
        // Nobody was bothered by a server that is down or refused.
        QVERIFY2(s.t.ui.messages.empty(), qPrintable(s.t.ui.messageTexts().join('\n')));
        // Its notices name the server.
        for (const FurtherServer* run : s.t.state.furtherServers->runs())
            if (run->notifier())
                QCOMPARE(run->notifier()->serverName(), run->name());
    }

    // A further server's folders come from its own session; the first
    // server's session is asked nothing for them.
    void foldersReadFromTheirOwnServer_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("serverFolder");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("inbox") << "inbox"
                               << "recvq" << QStringList{"fax00031.tif"};
        QTest::newRow("outbox") << "outbox"
                                << "sendq" << QStringList{"A21", "A22"};
        QTest::newRow("sent items") << "sentitems"
                                    << "doneq" << QStringList{"A30"};
    }
    void foldersReadFromTheirOwnServer()
    {
        QFETCH(QString, folder);
        QFETCH(QString, serverFolder);
        QFETCH(QStringList, keys);
        Servers s;
        s.define(QStringLiteral("1"), QStringLiteral("fax2.example"), QStringLiteral("bob"));
        s.start();
        s.first.calls.clear();
        s.choose(1, folder);
        QCOMPARE(listedKeys(*s.main), keys);
        QCOMPARE(s.main->selectedServer(), QStringLiteral("1"));
        QVERIFY(s.further.front().calls.contains("getfolder(" + serverFolder + ")"));
        QVERIFY2(s.first.callsStartingWith(QStringLiteral("getfolder")).isEmpty(),
                 qPrintable(s.first.calls.join(' ')));
        // Back on the first server, its own rows.
        s.choose(0, QStringLiteral("outbox"));
        QCOMPARE(listedKeys(*s.main), QStringList{QStringLiteral("A7")});
    }

    // Cancel, delete and job information act on the session of the server
    // the job is listed under, and nowhere else.
    void jobCommandsGoToTheJobsServer_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("cancel") << "outbox"
                                << "A22"
                                << "cancel" << QStringList{"job_select(22)", "job_kill"};
        QTest::newRow("delete a finished job")
            << "sentitems"
            << "A30"
            << "delete" << QStringList{"job_select(30)", "job_delete"};
        QTest::newRow("delete a received fax")
            << "inbox"
            << "fax00031.tif"
            << "delete" << QStringList{"deletefile(recvq/fax00031.tif)"};
        QTest::newRow("job information") << "outbox"
                                         << "A21"
                                         << "view" << QStringList{"job_select(21)"};
        QTest::newRow("view a received fax")
            << "inbox"
            << "fax00031.tif"
            << "view" << QStringList{"retrfile(recvq/fax00031.tif|"};
    }
    void jobCommandsGoToTheJobsServer()
    {
        QFETCH(QString, folder);
        QFETCH(QString, row);
        QFETCH(QString, command);
        QFETCH(QStringList, calls);
        Servers s;
        s.define(QStringLiteral("1"), QStringLiteral("fax2.example"), QStringLiteral("bob"));
        s.start();
        s.choose(1, folder);
        QVERIFY(selectKey(*s.main, row));
        s.first.calls.clear();
        FakeFaxConnection& second = s.further.front();
        second.calls.clear();
        if (command == QLatin1String("cancel"))
            s.main->CmdCancel();
        else if (command == QLatin1String("delete"))
            s.main->CmdDelete();
        else
            s.main->CmdViewEdit();
        for (const QString& call : calls)
            QVERIFY2(!second.callsStartingWith(call).isEmpty(), qPrintable(second.calls.join(' ')));
        QVERIFY2(s.first.calls.isEmpty(), qPrintable(s.first.calls.join(' ')));
        QVERIFY2(s.t.ui.messages.empty(), qPrintable(s.t.ui.messageTexts().join('\n')));
        if (command != QLatin1String("view"))
            return;
        if (folder == QLatin1String("inbox")) {
            // The viewer is told whose fax it shows.
            QCOMPARE(s.t.launcher.shellStarts.size(), size_t(1));
            QVERIFY2(s.t.launcher.shellStarts[0].parameters.contains(
                         QStringLiteral("fax00031 (fax2.example).tif")),
                     qPrintable(s.t.launcher.shellStarts[0].parameters));
            return;
        }
        // The job's own server is named, and its JPARM asks that server.
        frmJobinfo& info = s.forms.jobinfo();
        QCOMPARE(info.windowTitle(), QStringLiteral("Jobinfo (fax2.example)"));
        QCOMPARE(info.server(), QStringLiteral("1"));
        second.calls.clear();
        info.cmdJPARM_Click();
        QVERIFY(second.calls.contains(QStringLiteral("job_param_getall")));
        QVERIFY2(s.first.calls.isEmpty(), qPrintable(s.first.calls.join(' ')));
    }

    // A server without autologon (or refused) shows so on its node and in
    // the status pane, asks its server nothing, and offers the login dialog
    // prefilled for it; OK stores the values and logs in with them.
    void loginOfferedOnTheNode_data()
    {
        QTest::addColumn<QString>("autologon");
        QTest::addColumn<int>("firstResult");
        QTest::addColumn<QString>("stateShown");
        QTest::newRow("no autologon") << "0" << 0 << "not logged in";
        QTest::newRow("login refused") << "1" << 1 << "login refused";
    }
    void loginOfferedOnTheNode()
    {
        QFETCH(QString, autologon);
        QFETCH(int, firstResult);
        QFETCH(QString, stateShown);
        Servers s;
        s.define(QStringLiteral("4"), QStringLiteral("fax2.example"), QStringLiteral("bob"),
                 autologon);
        s.setup[0] = [firstResult](FakeFaxConnection& fake) {
            fake.connectResults = {firstResult, 0};
        };
        s.start();
        QCOMPARE(s.rootTexts().at(1), QStringLiteral("fax2.example (%1)").arg(stateShown));
        FakeFaxConnection& second = s.further.front();
        second.calls.clear();
        s.choose(1, QStringLiteral("outbox"));
        QVERIFY(listedKeys(*s.main).isEmpty());
        QVERIFY2(second.calls.isEmpty(), qPrintable(second.calls.join(' ')));
        QVERIFY(s.main->Text1->toPlainText().contains(stateShown));
        QVERIFY(s.main->Text1->toPlainText().contains(QStringLiteral("Double-click")));
        QVERIFY(s.t.ui.messages.empty());

        QString shownServer, shownUser;
        bool shownAutologon = true;
        s.t.ui.modalHandlers.push_back([&](QDialog& d) {
            QCOMPARE(d.objectName(), QStringLiteral("frmLogin"));
            shownServer = d.findChild<QLineEdit*>(QStringLiteral("faxserver"))->text();
            shownUser = d.findChild<QLineEdit*>(QStringLiteral("faxuser"))->text();
            shownAutologon = d.findChild<QCheckBox*>(QStringLiteral("Autologon"))->isChecked();
            d.findChild<QLineEdit*>(QStringLiteral("faxpassword"))->setText("typed");
            d.findChild<QCheckBox*>(QStringLiteral("Autologon"))->setChecked(true);
            d.findChild<QPushButton*>(QStringLiteral("cmdOK"))->click();
        });
        Q_EMIT s.main->Faxfolders->itemDoubleClicked(s.node(1, QStringLiteral("root")), 0);
        QCOMPARE(shownServer, QStringLiteral("fax2.example"));
        QCOMPARE(shownUser, QStringLiteral("bob"));
        QCOMPARE(shownAutologon, autologon == QLatin1String("1"));
        // The run logs in with what was typed (a new session: the password
        // changed), and the values are stored.
        QTRY_COMPARE(s.rootTexts().at(1), QStringLiteral("fax2.example (connected)"));
        QVERIFY2(s.further.back().calls.contains(QStringLiteral("Connect(fax2.example|bob|typed)")),
                 qPrintable(s.further.back().calls.join(' ')));
        s.t.state.servers.load();
        QCOMPARE(s.t.state.servers.servers.size(), size_t(1));
        QCOMPARE(s.t.state.servers.servers[0].password, QStringLiteral("typed"));
        QCOMPARE(s.t.state.servers.servers[0].autologon, QStringLiteral("1"));
        // The first server's values are untouched.
        QCOMPARE(s.t.state.settings.appSettings.password, QStringLiteral("pw1"));
        QVERIFY2(s.t.ui.messages.empty(), qPrintable(s.t.ui.messageTexts().join('\n')));
    }

    // The run follows the stored list: a server added gets its node and
    // session, a removed one's session ends with Close and its node goes
    // (the selection back on the first server), an edited address makes a
    // new session, a reorder reorders the nodes.
    void followsTheStoredList()
    {
        Servers s;
        s.define(QStringLiteral("1"), QStringLiteral("fax2.example"), QStringLiteral("bob"));
        s.start();
        QCOMPARE(s.rootTexts().size(), 2);

        s.define(QStringLiteral("2"), QStringLiteral("fax3.example"), QStringLiteral("carol"));
        QVERIFY(!s.t.state.servers.save().error.size());
        QCOMPARE(s.rootTexts(), (QStringList{QStringLiteral("fax1.example (connected)"),
                                             QStringLiteral("fax2.example (connected)"),
                                             QStringLiteral("fax3.example (connected)")}));
        QCOMPARE(s.further.size(), size_t(2));

        std::swap(s.t.state.servers.servers[0], s.t.state.servers.servers[1]);
        QVERIFY(!s.t.state.servers.save().error.size());
        QCOMPARE(s.rootTexts().at(1), QStringLiteral("fax3.example (connected)"));
        QCOMPARE(s.further.size(), size_t(2)); // reordered, not made anew

        s.choose(2, QStringLiteral("sentitems"));
        QCOMPARE(s.main->selectedServer(), QStringLiteral("1"));
        s.t.state.servers.servers.pop_back(); // fax2.example
        QVERIFY(!s.t.state.servers.save().error.size());
        QVERIFY(s.further.front().closed);
        QCOMPARE(s.rootTexts(), (QStringList{QStringLiteral("fax1.example (connected)"),
                                             QStringLiteral("fax3.example (connected)")}));
        QCOMPARE(s.main->selectedServer(), QString());
        QCOMPARE(s.main->selectedFolder(), QStringLiteral("outbox"));
        QCOMPARE(listedKeys(*s.main), QStringList{QStringLiteral("A7")});

        s.t.state.servers.servers[0].faxserver = QStringLiteral("fax4.example");
        QVERIFY(!s.t.state.servers.save().error.size());
        QVERIFY(s.further[1].closed);
        QCOMPARE(s.further.size(), size_t(3));
        QVERIFY(s.further[2].calls.contains(QStringLiteral("Connect(fax4.example|carol|pw-2)")));
        QCOMPARE(s.rootTexts().at(1), QStringLiteral("fax4.example (connected)"));

        // The last further server gone: the window as designed again.
        s.t.state.servers.servers.clear();
        QVERIFY(!s.t.state.servers.save().error.size());
        QCOMPARE(s.rootTexts(), QStringList{QStringLiteral("fax1.example")});
        QVERIFY(s.first.closed == false);
        QVERIFY2(s.t.ui.messages.empty(), qPrintable(s.t.ui.messageTexts().join('\n')));
    }

    // Autologon switched on (in the settings) for a server that waits for
    // the user logs it in at once; switched off, nothing is cut.
    void autologonSwitchedOnLogsIn()
    {
        Servers s;
        s.define(QStringLiteral("1"), QStringLiteral("fax2.example"), QStringLiteral("bob"),
                 QStringLiteral("0"));
        s.start();
        QCOMPARE(s.rootTexts().at(1), QStringLiteral("fax2.example (not logged in)"));
        QVERIFY(s.further.front().callsStartingWith(QStringLiteral("Connect")).isEmpty());
        s.t.state.servers.servers[0].autologon = QStringLiteral("1");
        QVERIFY(s.t.state.servers.save().error.isEmpty());
        QCOMPARE(s.further.size(), size_t(1));
        QCOMPARE(s.rootTexts().at(1), QStringLiteral("fax2.example (connected)"));
        s.t.state.servers.servers[0].autologon = QStringLiteral("0");
        QVERIFY(s.t.state.servers.save().error.isEmpty());
        QCOMPARE(s.rootTexts().at(1), QStringLiteral("fax2.example (connected)"));
        QVERIFY(!s.further.front().closed);
    }

    // A server removed while a window still holds its session: what is
    // asked of that session afterwards fails at once with the usual text.
    void removedServersSessionFailsAtOnce()
    {
        Servers s;
        s.define(QStringLiteral("1"), QStringLiteral("fax2.example"), QStringLiteral("bob"));
        s.start();
        FaxSession& held = s.t.state.furtherServers->runs().front()->session();
        s.t.state.servers.servers.clear();
        QVERIFY(s.t.state.servers.save().error.isEmpty());
        QVERIFY(s.further.front().closed);
        QString failure;
        QObject context;
        held.submit(
            &context, [](SessionTask& t) { t.conn.job_new(); }, {},
            [&](const SessionFailure& f) { failure = f.error.text(); });
        QTRY_COMPARE(failure, FaxSession::notConnectedText());
        QVERIFY(s.further.front().callsStartingWith(QStringLiteral("job_new")).isEmpty());
    }

    // A server that cannot be reached counts down on its node and comes
    // back by itself; the first server is listed meanwhile as ever.
    void serverDownCountsDownAndComesBack()
    {
        Servers s;
        s.define(QStringLiteral("1"), QStringLiteral("fax2.example"), QStringLiteral("bob"));
        s.setup[0] = [](FakeFaxConnection& fake) { fake.connectResults = {2, 0}; };
        s.start();
        QCOMPARE(s.rootTexts().at(1), QStringLiteral("fax2.example (reconnecting in 2 s)"));
        s.choose(1, QStringLiteral("outbox"));
        QVERIFY(listedKeys(*s.main).isEmpty());
        s.choose(0, QStringLiteral("outbox"));
        QCOMPARE(listedKeys(*s.main), QStringList{QStringLiteral("A7")});
        s.choose(1, QStringLiteral("outbox"));
        // After the 2 s: connected, and the folder shown fills by itself.
        QTRY_COMPARE_WITH_TIMEOUT(s.rootTexts().at(1), QStringLiteral("fax2.example (connected)"),
                                  10000);
        QTRY_COMPARE(listedKeys(*s.main), (QStringList{"A21", "A22"}));
        QVERIFY2(s.t.ui.messages.empty(), qPrintable(s.t.ui.messageTexts().join('\n')));
    }

    // The send dialog offers the servers when there are several, the
    // server of the folder selected first, and sends on the one chosen
    // with its user as the sender; with one server there is no choice.
    void sendGoesToTheChosenServer_data()
    {
        QTest::addColumn<bool>("several");
        QTest::addColumn<int>("selectedServer");
        QTest::addColumn<int>("pick"); // -1: leave the default
        QTest::addColumn<int>("sentOn");
        QTest::newRow("one server") << false << 0 << -1 << 0;
        QTest::newRow("first selected, default") << true << 0 << -1 << 0;
        QTest::newRow("second selected, default") << true << 1 << -1 << 1;
        QTest::newRow("second selected, first picked") << true << 1 << 0 << 0;
        QTest::newRow("first selected, second picked") << true << 0 << 1 << 1;
    }
    void sendGoesToTheChosenServer()
    {
        QFETCH(bool, several);
        QFETCH(int, selectedServer);
        QFETCH(int, pick);
        QFETCH(int, sentOn);
        Servers s;
        if (several)
            s.define(QStringLiteral("1"), QStringLiteral("fax2.example"), QStringLiteral("bob"));
        s.start();
        s.choose(selectedServer, QStringLiteral("inbox"));
        int shownIndex = -1;
        bool shown = true;
        s.t.ui.modalHandlers.push_back([&](QDialog& d) {
            auto* choice = d.findChild<QComboBox*>(QStringLiteral("cboServer"));
            shown = !choice->isHidden();
            shownIndex = choice->currentIndex();
            if (pick >= 0)
                choice->setCurrentIndex(pick);
            d.findChild<QLineEdit*>(QStringLiteral("faxnumber"))->setText("5550100");
            d.findChild<QPushButton*>(QStringLiteral("cmSend"))->click();
        });
        s.first.calls.clear();
        if (several)
            s.further.front().calls.clear();
        const std::size_t made = s.further.size();
        s.main->CmdNew();
        QCOMPARE(shown, several);
        QCOMPARE(shownIndex, several ? selectedServer : 0);
        // Each send runs on a connection of its own, logged in to the
        // server chosen; the sessions that list the folders make no job.
        QTRY_VERIFY(s.further.size() > made);
        FakeFaxConnection& used = s.further[made];
        QTRY_VERIFY2(used.calls.contains(QStringLiteral("submitjob")),
                     qPrintable(used.calls.join(' ')));
        const QString login = sentOn == 0 ? QStringLiteral("Connect(fax1.example|tester|pw1)")
                                          : QStringLiteral("Connect(fax2.example|bob|pw-1)");
        QVERIFY2(used.calls.contains(login), qPrintable(used.calls.join(' ')));
        const QString user = sentOn == 0 ? QStringLiteral("tester") : QStringLiteral("bob");
        QVERIFY2(used.calls.contains("job_param_set(FROMUSER |" + user + ")"),
                 qPrintable(used.calls.join(' ')));
        QVERIFY2(s.first.callsStartingWith(QStringLiteral("job_")).isEmpty(),
                 qPrintable(s.first.calls.join(' ')));
        if (several) {
            QVERIFY2(s.further.front().callsStartingWith(QStringLiteral("job_")).isEmpty(),
                     qPrintable(s.further.front().calls.join(' ')));
        }
        QVERIFY2(s.t.ui.messages.empty(), qPrintable(s.t.ui.messageTexts().join('\n')));
    }

    // About lists each server with its state when there are several.
    void aboutShowsEachServer()
    {
        Servers s;
        s.start();
        frmAbout& about = s.forms.about();
        about.show();
        QVERIFY(about.lblServers->isHidden());
        const QSize designed = about.size();
        about.hide();
        for (int i = 2; i <= 6; ++i)
            s.define(QString::number(i), QStringLiteral("fax%1.example").arg(i),
                     QStringLiteral("bob"), i == 6 ? QStringLiteral("0") : QStringLiteral("1"));
        s.t.state.furtherServers->reconcile();
        about.show();
        QVERIFY(!about.lblServers->isHidden());
        const QStringList lines = about.lblServers->text().split('\n');
        QCOMPARE(lines.size(), 6);
        QCOMPARE(lines.first(), QStringLiteral("fax1.example: connected"));
        QCOMPARE(lines.last(), QStringLiteral("fax6.example: not logged in"));
        // Every line fits above the rule, which moved down for them.
        QVERIFY(about.lblServers->geometry().bottom() <= about.Line1->geometry().top());
        QVERIFY(about.height() > designed.height());
        QVERIFY(about.cmdOK->geometry().bottom() <= about.height());
    }

    // A new fax on a further server is announced naming that server; the
    // notice's action shows that server's Inbox with the fax selected.
    void noticeNamesItsServer()
    {
        Servers s;
        s.define(QStringLiteral("1"), QStringLiteral("fax2.example"), QStringLiteral("bob"));
        s.start();
        QCOMPARE(Notifier::summaryText(QStringLiteral("fax2.example")),
                 QStringLiteral("New fax received on fax2.example"));
        QCOMPARE(Notifier::summaryText(QString()), Notifier::summaryText());
        FurtherServer* run = s.t.state.furtherServers->runs().front();
        QVERIFY(run->notifier());
        Q_EMIT run->notifier()->showFax(QStringLiteral("fax00031.tif"));
        QCOMPARE(s.main->selectedServer(), QStringLiteral("1"));
        QCOMPARE(s.main->selectedFolder(), QStringLiteral("inbox"));
        QTRY_COMPARE(s.main->selectedRowKey(), QStringLiteral("fax00031.tif"));
    }
};

QTEST_MAIN(TestServerTree)
#include "test_servertree.moc"
