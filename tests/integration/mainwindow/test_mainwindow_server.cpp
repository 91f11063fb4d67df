// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's commands against a real hfaxd + faxq through the real
// protocol client; only the viewers are recorded instead of started.

#include "app/forms.h"
#include "mainwindow/MainForm.h"
#include "mainwindow/frmJobinfo.h"
#include "mainwindow/joblistmodel.h"
#include "session/hylafax/hylafaxconnection.h"
#include "support/fakes.h"
#include "support/hfaxdserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <csignal>

using namespace tolvex;
using namespace tolvex::test;

namespace {

// One session of the main window with the test server, made afresh by each test as a local
// variable. A test calls open() first, since main stays null until it has succeeded. Then it picks
// a folder, selects a row by its key and calls a window command directly, and reads the outcome
// from the list, the spool directory or the fakes in t.
struct Run
{
    // The order of the members matters: t and systemLauncher are built before realState, which
    // takes its services from them, and state is bound before forms, which is constructed with it.
    TestState t;
    // Starts programs for real, for the runs that keep the default viewers.
    SystemProcessLauncher systemLauncher;
    // Differs from t.state in its launcher, but shares the ui of t. Messages are therefore found
    // in run.t.ui in both kinds of run, while settings and temporary files must be read through
    // state.
    AppState realState{Services{t.registry, t.protection, t.ui, systemLauncher, t.components}};
    AppState& state;
    Forms forms;
    MainForm* main = nullptr;
    const bool recordedViewers;

    // With startViewers set, state refers to realState and recordedViewers is false; by default it
    // refers to t.state, whose launcher only records what it is asked to start.
    explicit Run(bool startViewers = false)
        : state(startViewers ? realState : t.state), forms(state), recordedViewers(!startViewers)
    {
        // The connection is logged in on the test's thread and stays there.
        realState.sessionMode = FaxSession::Mode::Inline;
    }

    // Logs in, hands the connection to state and only then makes the window. When the login fails
    // it returns false with state.faxconn unset and main still null, so callers must check the
    // result before going on.
    bool open(const HfaxdServer& server)
    {
        auto conn = std::make_unique<HylafaxConnection>();
        if (conn->Connect(server.address(), server.user(), server.password()) !=
            FaxConnection::CONNECTED)
            return false;
        conn->docmd(QStringLiteral("RCVFMT \"%t|%f|%s|%p|%o\""));
        conn->docmd(QStringLiteral("JOBFMT \"%j|%i|%a|%o|%e|%P|%D|%z|%s\""));
        // Binary type, so that a fax arrives byte for byte; the exact-copy test relies on it.
        conn->docmd(QStringLiteral("TYPE I"));
        conn->docmd(QStringLiteral("MODE S"));
        state.faxconn = std::move(conn);
        // Loading comes before the server address is assigned below, so that it cannot replace
        // that address.
        if (!recordedViewers)
            state.settings.LoadSettings(); // the defaults, over an empty hive
        auto& s = state.settings.appSettings;
        s.faxserver = server.address();
        // These names need not exist as programs; the tests only look for them in the recorded
        // starts.
        if (recordedViewers) {
            s.tifviewer = QStringLiteral("tifview");
            s.psviewer = QStringLiteral("psview");
        }
        main = &forms.mainForm();
        main->addserver();
        return true;
    }
    // The body runs before the members are destroyed, so the session is closed while state and
    // forms still exist. After CmdExit the connection is already gone, hence the test for null.
    ~Run()
    {
        if (state.faxconn)
            state.faxconn->Close();
    }
    // Walks the whole tree, nested items included, for the item whose data in column 0 matches the
    // key. An unknown key changes nothing, and the folder shown before stays.
    void chooseFolder(const QString& key)
    {
        QTreeWidgetItemIterator it(main->Faxfolders);
        for (; *it; ++it) {
            if ((*it)->data(0, Qt::UserRole + 1).toString() == key) {
                // With the tree's signals blocked, changing the current item cannot reach the
                // window as well; the handler runs once, by the direct call below.
                const QSignalBlocker blocker(main->Faxfolders);
                main->Faxfolders->setCurrentItem(*it);
                main->Faxfolders_NodeClick(*it);
                return;
            }
        }
    }
    // The keys of the listed rows from top to bottom: a job has "A" and its id, as in "A12" for
    // job 12, and a received fax has its file name.
    QStringList keys()
    {
        QStringList out;
        QAbstractItemModel* m = main->ListView1->model();
        for (int r = 0; r < m->rowCount(); ++r)
            out << m->index(r, 0).data(JobListModel::RowKeyRole).toString();
        return out;
    }
    // Replaces any earlier selection with the whole row of this key. If the key is not listed it
    // returns false and leaves the selection as it was.
    bool select(const QString& key)
    {
        QAbstractItemModel* m = main->ListView1->model();
        for (int r = 0; r < m->rowCount(); ++r) {
            if (m->index(r, 0).data(JobListModel::RowKeyRole).toString() == key) {
                main->ListView1->selectionModel()->select(m->index(r, 0),
                                                          QItemSelectionModel::ClearAndSelect |
                                                              QItemSelectionModel::Rows);
                return true;
            }
        }
        return false;
    }
    // Re-reads the folder until the key is listed (or not) as wanted; faxq
    // moves queue files on its own time.
    bool waitFor(const QString& key, bool listed)
    {
        // The first check comes without a delay; after that there are up to 100 pauses of 100 ms,
        // so about 10 seconds plus the time of the refreshes. qWait keeps events running
        // meanwhile.
        for (int i = 0; i < 100; ++i) {
            main->CmdRefresh();
            if (keys().contains(key) == listed)
                return true;
            QTest::qWait(100);
        }
        return false;
    }
};

// A file that cannot be opened gives the same empty result as an empty file, so a caller comparing
// two files must also check that there is content.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The process running `program` with the arguments `options` and `file` that
// holds `file` open; 0 while there is none.
pid_t viewerHolding(const QString& program, const QStringList& options, const QString& file)
{
    // Builds the bytes as /proc shows a command line, each argument ended by a NUL: program,
    // "--name", "fax00104.tif", file. The comparison is exact, so an extra, missing or reordered
    // argument does not match.
    QByteArray wanted = QFile::encodeName(program) + '\0';
    for (const QString& option : options)
        wanted += option.toLocal8Bit() + '\0';
    wanted += QFile::encodeName(file) + '\0';
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        // /proc also has entries that are not processes, such as "self"; toInt fails on these.
        if (!number || readAll(proc.filePath(entry + QStringLiteral("/cmdline"))) != wanted)
            continue;
        // A matching command line only proves that the viewer was started. A descriptor linked to
        // the file proves that it was opened. The link holds an absolute path, so file must be
        // given as one too.
        const QDir fds(proc.filePath(entry + QStringLiteral("/fd")));
        for (const QString& fd : fds.entryList(QDir::Files | QDir::System)) {
            if (QFileInfo(fds.filePath(fd)).symLinkTarget() == file)
                return pid;
        }
    }
    return 0;
}

} // namespace

// The server and its queues last for all the tests, while each test has its own Run with its own
// login and window.
class TestMainWindowServer : public QObject
{
    Q_OBJECT

    HfaxdServer m_server;
    QTemporaryDir m_temp;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_temp.isValid());
        // Set for the whole process, before a test makes its Run.
        qputenv("TEMP", m_temp.path().toLocal8Bit());
        TOLVEX_REQUIRE_SERVER(m_server);
    }
    void cleanupTestCase() { m_server.stop(); }

    void cancelWaitingJob()
    {
        QString error;
        const int id = m_server.submitJob(QStringLiteral("5550101"), {}, &error, true);
        QVERIFY2(id > 0, qPrintable(error));
        // The row key the window should give this job; for id 12 it is "A12".
        const QString key = QStringLiteral("A%1").arg(id);
        Run run;
        QVERIFY(run.open(m_server));
        // No folder has been chosen yet: the waiting job must be listed in the folder the window
        // opens with.
        QVERIFY(run.keys().contains(key));
        QVERIFY(run.select(key));
        run.main->CmdCancel();
        QCOMPARE(run.t.ui.messageTexts(), QStringList{});
        // The job has to leave this list and then turn up in "sentitems". Both take polling,
        // because the queue file is moved after the command has returned.
        QVERIFY(run.waitFor(key, false));
        run.chooseFolder(QStringLiteral("sentitems"));
        QVERIFY(run.waitFor(key, true));
    }

    void deleteFinishedJob()
    {
        QString error;
        const int id = m_server.makeDoneJob(QStringLiteral("5550102"), &error);
        QVERIFY2(id > 0, qPrintable(error));
        const QString key = QStringLiteral("A%1").arg(id);
        Run run;
        QVERIFY(run.open(m_server));
        run.chooseFolder(QStringLiteral("sentitems"));
        QVERIFY(run.waitFor(key, true));
        QVERIFY(run.select(key));
        run.main->CmdDelete();
        QCOMPARE(run.t.ui.messageTexts(), QStringList{});
        // Checked without waitFor: the row must be gone as soon as CmdDelete returns.
        QVERIFY(!run.keys().contains(key));
    }

    void deleteReceivedFax()
    {
        QString error;
        // Mode 0660 lets the group write, which the server requires for the delete; the next test
        // uses 0640 to have it refused.
        QVERIFY2(m_server.addReceivedFax(QStringLiteral("fax00101.tif"), 0660, &error),
                 qPrintable(error));
        Run run;
        QVERIFY(run.open(m_server));
        run.chooseFolder(QStringLiteral("inbox"));
        QVERIFY(run.select(QStringLiteral("fax00101.tif")));
        run.main->CmdDelete();
        QCOMPARE(run.t.ui.messageTexts(), QStringList{});
        QVERIFY(!run.keys().contains(QStringLiteral("fax00101.tif")));
        // The list alone could have dropped the row, so the spool directory is checked as well.
        QVERIFY(!QFile::exists(m_server.spoolDir() + QStringLiteral("/recvq/fax00101.tif")));
    }

    void refusedDeleteIsExplained()
    {
        QString error;
        QVERIFY2(m_server.addReceivedFax(QStringLiteral("fax00102.tif"), 0640, &error),
                 qPrintable(error));
        Run run;
        QVERIFY(run.open(m_server));
        run.chooseFolder(QStringLiteral("inbox"));
        QVERIFY(run.select(QStringLiteral("fax00102.tif")));
        run.main->CmdDelete();
        const QStringList messages = run.t.ui.messageTexts();
        // Exactly one message, which also makes messages[0] below valid. It must contain the
        // server's own reply and end with the explanation.
        QCOMPARE(messages.size(), 1);
        QVERIFY2(
            messages[0].contains(QLatin1String("recvq/fax00102.tif: Operation not permitted.")),
            qPrintable(messages[0]));
        QVERIFY(messages[0].endsWith(
            QLatin1String("The server lets you delete a received fax only when the file's group "
                          "is your fax user id and it is group-writable.")));
        // Still there, and the window still works.
        QVERIFY(run.keys().contains(QStringLiteral("fax00102.tif")));
        QVERIFY(QFile::exists(m_server.spoolDir() + QStringLiteral("/recvq/fax00102.tif")));
    }

    void viewReceivedFaxGivesTheViewerAnExactCopy()
    {
        QString error;
        QVERIFY2(m_server.addReceivedFax(QStringLiteral("fax00103.tif"), 0644, &error),
                 qPrintable(error));
        Run run;
        QVERIFY(run.open(m_server));
        run.chooseFolder(QStringLiteral("inbox"));
        QVERIFY(run.select(QStringLiteral("fax00103.tif")));
        run.main->CmdViewEdit();
        QCOMPARE(run.t.ui.messageTexts(), QStringList{});
        // Checked before the first start is read, as the list would be empty if no viewer had been
        // asked for.
        QCOMPARE(run.t.launcher.shellStarts.size(), size_t(1));
        const auto& start = run.t.launcher.shellStarts[0];
        QCOMPARE(start.program, QStringLiteral("tifview"));
        QCOMPARE(start.showMode, 4);
        const QByteArray original =
            readAll(m_server.spoolDir() + QStringLiteral("/recvq/fax00103.tif"));
        // Without this, two failed reads would both be empty and compare as equal.
        QVERIFY(original.size() > 100);
        // The parameters are used as a file name just as they are, so they must be the bare path
        // without quotes or options.
        QCOMPARE(readAll(start.parameters), original);
    }

    // With the default setting the launcher starts the program's own viewer,
    // which opens the downloaded fax under the fax's own name.
    void viewReceivedFaxOpensTheOwnViewer()
    {
        QString error;
        QVERIFY2(m_server.addReceivedFax(QStringLiteral("fax00104.tif"), 0644, &error),
                 qPrintable(error));
        // This run uses realState, so the settings and temporary files below are read through
        // run.state and not run.t.state.
        Run run(true);
        QVERIFY(run.open(m_server));
        const QString viewer =
            QCoreApplication::applicationDirPath() + QStringLiteral("/tolvex-viewer");
        QCOMPARE(run.state.settings.appSettings.tifviewer, viewer);
        run.chooseFolder(QStringLiteral("inbox"));
        QVERIFY(run.select(QStringLiteral("fax00104.tif")));
        run.main->CmdViewEdit();
        QCOMPARE(run.t.ui.messageTexts(), QStringList{});
        const QStringList temps = run.state.tempFiles.tempFiles();
        QCOMPARE(temps.size(), 1);
        // Kept outside the lambda, which only reports success, because the process must be stopped
        // afterwards.
        pid_t pid = 0;
        const bool found = QTest::qWaitFor(
            [&] {
                return (pid = viewerHolding(viewer, {"--name", "fax00104.tif"}, temps[0])) != 0;
            },
            20000);
        // Stopped before the result is checked, so that a failing check cannot leave the viewer
        // running. The test for 0 is needed because kill(0, ...) would signal the test's own
        // process group.
        if (pid)
            ::kill(pid, SIGTERM);
        QVERIFY2(found, "the viewer did not open the downloaded fax");
        // An ended process that has not been reaped keeps its /proc entry but shows an empty
        // command line, so either sign counts as the end.
        QVERIFY(QTest::qWaitFor(
            [pid] {
                return !QFileInfo::exists(QStringLiteral("/proc/%1/fd").arg(pid)) ||
                       readAll(QStringLiteral("/proc/%1/cmdline").arg(pid)).isEmpty();
            },
            10000));
    }

    void jobInformationAndDocuments()
    {
        QString error;
        QStringList docs;
        // Each document prints its own file name, which later tells the second one from the first.
        for (const char* name : {"first.ps", "second.ps"}) {
            const QString path = m_temp.filePath(QLatin1String(name));
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("%!PS-Adobe-3.0\n/Helvetica findfont 12 scalefont setfont\n72 720 moveto (");
            f.write(name);
            f.write(") show showpage\n");
            docs << path;
        }
        const int id = m_server.submitJob(QStringLiteral("5550103"), docs, &error, true);
        QVERIFY2(id > 0, qPrintable(error));
        Run run;
        QVERIFY(run.open(m_server));
        QVERIFY(run.select(QStringLiteral("A%1").arg(id)));
        // For a job this opens the information window, where for a received fax it starts the
        // viewer.
        run.main->CmdViewEdit();
        QCOMPARE(run.t.ui.messageTexts(), QStringList{});
        QVERIFY(run.forms.hasJobinfo());
        frmJobinfo& info = run.forms.jobinfo();
        QVERIFY(info.isVisible());
        QCOMPARE(info.JDialnumber->text(), QStringLiteral("5550103"));
        QCOMPARE(info.JFrom->text(), m_server.user());
        QCOMPARE(info.JID->text(), QString::number(id));
        QVERIFY(!info.JStatus->text().isEmpty());
        QCOMPARE(info.JDocuments->count(), 2);
        for (int i = 0; i < 2; ++i)
            QVERIFY2(info.JDocuments->item(i)->text().startsWith(QLatin1String("PS docq/")),
                     qPrintable(info.JDocuments->item(i)->text()));

        // JPARM shows every parameter of the job in a window of its own.
        QString all;
        // Queued before the click, because the dialog is modal and its text has to be read while
        // it is open.
        run.t.ui.modalHandlers.push_back([&all](QDialog& d) {
            all = d.findChild<QPlainTextEdit*>(QStringLiteral("JParameters"))->toPlainText();
        });
        info.cmdJPARM->click();
        QVERIFY(run.t.ui.messages.empty());
        QCOMPARE(run.t.ui.modalShown.last(), QStringLiteral("frmJobParameters"));
        QVERIFY2(all.contains(QStringLiteral("jobid %1").arg(id)), qPrintable(all));
        QVERIFY2(all.contains(QLatin1String("5550103")), qPrintable(all));

        // View opens the second document from the server.
        info.JDocuments->setCurrentRow(1);
        info.CmdView->click();
        QVERIFY(run.t.ui.messages.empty());
        QCOMPARE(run.t.launcher.shellStarts.size(), size_t(1));
        QCOMPARE(run.t.launcher.shellStarts[0].program, QStringLiteral("psview"));
        const QByteArray document = readAll(run.t.launcher.shellStarts[0].parameters);
        QVERIFY2(document.startsWith("%!") && document.contains("second.ps"), document.left(200));
    }

    void exitDeletesEveryTemporaryFile()
    {
        QString error;
        QVERIFY2(m_server.addReceivedFax(QStringLiteral("fax00104.tif"), 0644, &error),
                 qPrintable(error));
        Run run;
        QVERIFY(run.open(m_server));
        run.chooseFolder(QStringLiteral("inbox"));
        QVERIFY(run.select(QStringLiteral("fax00104.tif")));
        run.main->CmdViewEdit();
        // Viewing the same fax again makes a second temporary file, so exit has more than one to
        // delete.
        run.main->CmdViewEdit();
        // Taken before the exit, so that the paths are still known afterwards. That they exist now
        // gives their later absence its meaning.
        const QStringList temps = run.t.state.tempFiles.tempFiles();
        QCOMPARE(temps.size(), 2);
        for (const QString& path : temps)
            QVERIFY(QFile::exists(path));
        // The fake ui records the exit code instead of ending the process, so the checks below can
        // still run.
        run.main->CmdExit();
        QCOMPARE(run.t.ui.endedWith, std::optional<int>(0));
        QVERIFY(!run.t.state.faxconn);
        for (const QString& path : temps)
            QVERIFY2(!QFile::exists(path), qPrintable(path));
    }
};

// QTEST_MAIN creates the application object that the widgets need.
QTEST_MAIN(TestMainWindowServer)
#include "test_mainwindow_server.moc"
