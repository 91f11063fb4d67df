// SPDX-License-Identifier: GPL-3.0-or-later
// The send dialog and print mode against a real hfaxd + faxq, through the
// real protocol component. Every job is read back over a second session.

#include "app/forms.h"
#include "common/fileutils.h"
#include "sendfax/Sendfax.h"
#include "session/hylafax/hylafaxconnection.h"
#include "startup/mainmod.h"
#include "support/fakes.h"
#include "support/forwardingconnection.h"
#include "support/hfaxdserver.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace tolvex;
using tolvex::test::HfaxdServer;
using tolvex::test::TestState;

// Clicks through the send dialog and runs print mode against a live fax server, then checks what
// the server holds afterwards. Every test function starts from a fresh run state, temporary folder
// and logged-in run session made in init, while the server and one reader session are shared by
// the whole class. A typical test notes the job ids, fills in the dialog, clicks Send, takes the
// new id from the difference and reads the job back through the reader or from the spool folder. A
// send opens its own connection through the component factory, and that is where a test can slip
// in a wrapper that records calls or fails on purpose. Jobs are not removed between tests, so
// results are compared with the ids seen before the send and not with an empty queue.
Q_DECLARE_METATYPE(tolvex::JobOptions)

namespace {

// Print mode has to pass these bytes on unchanged: they are compared with the temporary file the
// dialog lists and with the document fetched back from the server.
const QByteArray PRINT_JOB = "%!PS-Adobe-3.0\n"
                             "/Courier findfont 12 scalefont setfont\n"
                             "72 720 moveto (printed from another program) show\n"
                             "showpage\n";

// The text goes into a PostScript string as it stands, so callers pass plain words without
// parentheses or backslashes. Different words give different bytes, which is how the tests tell
// documents and their order apart.
QByteArray postScript(const QString& text)
{
    return "%!PS-Adobe-3.0\n/Courier findfont 12 scalefont setfont\n72 720 moveto (" +
           text.toLatin1() + ") show\nshowpage\n";
}

QByteArray readAll(const QString& path)
{
    // A file that cannot be opened gives the same empty array as an empty file, so a missing file
    // shows up later, as a failed comparison in the caller.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Logs in and prepares the session the way start-up does.
void openSession(FaxConnection& conn, const HfaxdServer& server)
{
    // Connect reports a refusal through its return value. Turning it into an exception keeps the
    // commands below from running on a session that is not logged in.
    const int result = conn.Connect(server.address(), server.user(), server.password());
    if (result != FaxConnection::CONNECTED)
        throw FaxError(result, QStringLiteral("login failed"));
    conn.docmd(QStringLiteral("RCVFMT \"%t|%f|%s|%p|%o\""));
    // The job id has to stay the first field: jobIds reads field 0 of each listing line as the id.
    conn.docmd(QStringLiteral("JOBFMT \"%j|%i|%a|%o|%e|%P|%D|%z|%s\""));
    // Binary transfer, so that documents come back byte for byte and can be compared with the
    // local files; a text transfer could change line ends.
    conn.docmd(QStringLiteral("TYPE I"));
    conn.docmd(QStringLiteral("MODE S"));
}

// The real connection, telling the test whether Close was called.
class ObservedConnection final : public tolvex::test::ForwardingConnection
{
public:
    // The flag belongs to the caller and must outlive any call to Close. Connections made with the
    // same flag share it, so true means that at least one of them was closed.
    explicit ObservedConnection(bool& closed)
        : ForwardingConnection(std::make_unique<HylafaxConnection>()), m_closed(closed)
    {
    }
    void Close() override
    {
        // Set before forwarding, so the call counts even if the real Close throws.
        m_closed = true;
        ForwardingConnection::Close();
    }

private:
    bool& m_closed;
};

// The recording user interface, except that waits really pass: the server
// needs the time they give it.
class WaitingUserInterface final : public UserInterface
{
public:
    explicit WaitingUserInterface(tolvex::test::FakeUserInterface& fake) : m_fake(fake) {}
    Answer message(const QString& text, const QString& title, Buttons buttons) override
    {
        return m_fake.message(text, title, buttons);
    }
    void showModal(QDialog& dialog) override { m_fake.showModal(dialog); }
    void endProgram(int exitCode) override { m_fake.endProgram(exitCode); }
    void processEvents() override { m_fake.processEvents(); }
    // The fake still sees the wait first, so whatever it keeps about waits stays complete; only
    // then does the time pass.
    void wait(int milliseconds) override
    {
        m_fake.wait(milliseconds);
        // qWait keeps the event loop turning while the time passes, which a plain sleep on this
        // thread would not do.
        QTest::qWait(milliseconds);
    }

private:
    tolvex::test::FakeUserInterface& m_fake;
};

// A run over the test doubles whose waits take real time.
struct ServerRun
{
    // The order of these three members matters. ui is built from ts.ui, and state from parts of ts
    // and from ui, so each must exist before the next; destruction runs the other way round, and
    // state is gone before the doubles it uses.
    TestState ts;
    WaitingUserInterface ui{ts.ui};
    AppState state{Services{ts.registry, ts.protection, ui, ts.launcher, ts.components}};
    // The connection is logged in on the test's thread and stays there.
    ServerRun() { state.sessionMode = FaxSession::Mode::Inline; }
};

} // namespace

// Qt Test runs the private slots in the order they are declared and calls init and cleanup around
// every data row, not just around every function. A slot ending in _data fills the table for the
// slot of the same name.
class TestSendfaxServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void parametersReadBack_data();
    void parametersReadBack();
    void missingSecondOfThreeDocuments();
    void typedPathGoesFirst();
    void pdfAndTiffAccepted();
    void refusedSendLeavesNoJob_data();
    void refusedSendLeavesNoJob();
    void longestNumberTheServerTakes();
    void printModeEndToEnd();
    void defaultsSendTodaysCalls();
    void optionsReachTheQueueFile_data();
    void optionsReachTheQueueFile();
    void severalRecipientsShareTheUploads();
    void pickedEntriesSetTheirOwnJobsResolution_data();
    void pickedEntriesSetTheirOwnJobsResolution();
    void failurePartWayLeavesNoHalfMadeJob();
    void coverPageIsTheFirstDocument_data();
    void coverPageIsTheFirstDocument();

private:
    // The job's queue file in sendq as name -> value lines.
    QMap<QString, QString> queueFile(int jobId);
    // The ids in sendq and doneq, as another session sees them.
    QSet<int> jobIds();
    // The one job that appeared since `before`.
    int newJob(const QSet<int>& before);
    // The job's documents, in the order the server lists them, as their bytes.
    QList<QByteArray> documentsOf(int jobId, QStringList* types = nullptr);
    QString param(int jobId, const QString& name);
    QString makeFile(const QString& name, const QByteArray& bytes);
    // gs output of a one-page text, for the formats other than PostScript.
    QString render(const QString& device, const QString& name);
    void clickSend(Sendfax& dialog);

    // Declared before the sessions, so it is destroyed after them.
    HfaxdServer m_server;
    // Wraps each send's own session, when set.
    std::function<std::unique_ptr<FaxConnection>(std::unique_ptr<FaxConnection>)> m_wrapSend;
    // Logged in once for the whole class and kept apart from the sessions under test, so it sees
    // what the server shows to others and not what the sending session believes.
    std::unique_ptr<HylafaxConnection> m_reader;
    std::unique_ptr<ServerRun> m_run;
    // Built from m_run->state, so it has to go before m_run. The declaration order gives that on
    // destruction, and cleanup does it explicitly.
    std::unique_ptr<Forms> m_forms;
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Fails the n-th submit, as a connection lost at that moment would; the real
// server does not refuse one job of a set on its own.
class FailingSubmit final : public tolvex::test::ForwardingConnection
{
public:
    // failAt counts from 1, and the count belongs to this one connection.
    FailingSubmit(std::unique_ptr<FaxConnection> inner, int failAt)
        : ForwardingConnection(std::move(inner)), m_failAt(failAt)
    {
    }
    void submitjob() override
    {
        // With failAt 2 the first submit makes the count 1 and is forwarded; the second makes it 2
        // and throws before the server hears of it, so that job exists but is not submitted.
        if (++m_submits == m_failAt)
            throw FaxError(0, QStringLiteral("Connection to the server lost."));
        ForwardingConnection::submitjob();
    }

private:
    int m_failAt;
    int m_submits = 0;
};

// Records the session and job calls the dialog makes on the real connection.
class RecordingConnection final : public tolvex::test::ForwardingConnection
{
public:
    // The initialiser order matters: list is empty once it has been moved, so calls is bound
    // through m_list, which is declared earlier and therefore already set.
    RecordingConnection(std::unique_ptr<FaxConnection> inner, std::shared_ptr<QStringList> list)
        : ForwardingConnection(std::move(inner)), m_list(std::move(list)), calls(*m_list)
    {
    }

private:
    // Outlives the test function: the run's connection is closed after it.
    std::shared_ptr<QStringList> m_list;

public:
    // A view of the shared list for the overrides below. A test reads the same list through its
    // own shared pointer, so it need not reach into the wrapper after the dialog has taken the
    // connection.
    QStringList& calls;
    int Connect(const QString& server, const QString& user, const QString& password) override
    {
        // Each override notes the call before forwarding it, so a call that throws is still in the
        // list. Here only the name is kept, which leaves address and login out of the expected
        // lists.
        calls << QStringLiteral("Connect");
        return ForwardingConnection::Connect(server, user, password);
    }
    void docmd(const QString& command) override
    {
        calls << QStringLiteral("docmd(%1)").arg(command);
        ForwardingConnection::docmd(command);
    }
    void Close() override
    {
        calls << QStringLiteral("Close");
        ForwardingConnection::Close();
    }
    QString job_new() override
    {
        calls << QStringLiteral("job_new");
        return ForwardingConnection::job_new();
    }
    void job_param_set(const QString& name, const QString& value) override
    {
        // Name and value are noted exactly as passed, trailing blanks in the name included, so an
        // expected entry such as "job_param_set(DIALSTRING |5550600)" has to carry the blank too.
        calls << QStringLiteral("job_param_set(%1|%2)").arg(name, value);
        ForwardingConnection::job_param_set(name, value);
    }
    QString storefile(const QString& localPath) override
    {
        calls << QStringLiteral("storefile(%1)").arg(localPath);
        return ForwardingConnection::storefile(localPath);
    }
    void job_select(int jobId) override
    {
        calls << QStringLiteral("job_select(%1)").arg(jobId);
        ForwardingConnection::job_select(jobId);
    }
    void submitjob() override
    {
        calls << QStringLiteral("submitjob");
        ForwardingConnection::submitjob();
    }
};

void TestSendfaxServer::initTestCase()
{
    // Has to come first: the reader's login below needs the server's address, user and password.
    TOLVEX_REQUIRE_SERVER(m_server);
    m_reader = std::make_unique<HylafaxConnection>();
    openSession(*m_reader, m_server);
}

void TestSendfaxServer::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_run = std::make_unique<ServerRun>();
    // A send logs in by itself, so it needs these settings even though the run's own session is
    // logged in further down.
    m_run->state.settings.appSettings.faxserver = m_server.address();
    m_run->state.settings.appSettings.user = m_server.user();
    m_run->state.settings.appSettings.password = m_server.password();
    // Clears a wrapper left by an earlier test; otherwise its recording or planned failure would
    // carry over into this one.
    m_wrapSend = nullptr;
    // m_wrapSend is looked up when a connection is made, not when the factory is set, so a test
    // can install a wrapper later, even after the forms exist. The connection handed out is not
    // logged in yet.
    m_run->ts.components.factory = [this]() -> std::unique_ptr<FaxConnection> {
        auto made = std::make_unique<HylafaxConnection>();
        if (m_wrapSend)
            return m_wrapSend(std::move(made));
        return made;
    };
    // Stands in for what start-up would have done: the run already has a logged-in session when
    // the forms are built.
    auto conn = std::make_unique<HylafaxConnection>();
    openSession(*conn, m_server);
    m_run->state.faxconn = std::move(conn);
    m_forms = std::make_unique<Forms>(m_run->state);
}

void TestSendfaxServer::cleanup()
{
    // The forms go before the state they were built from.
    m_forms.reset();
    // The print mode test ends with no connection in the state, hence the null check. Otherwise
    // the session is closed here, before the run that owns it is destroyed.
    if (m_run && m_run->state.faxconn)
        m_run->state.faxconn->Close();
    m_run.reset();
    m_dir.reset();
}

QSet<int> TestSendfaxServer::jobIds()
{
    QSet<int> ids;
    // A finished or rejected job moves from sendq to doneq, so both are read, and in this order. A
    // job that moves between the two listings appears twice and the set folds it into one; read
    // the other way round, it could be missed in both.
    for (const char* queue : {"sendq", "doneq"}) {
        const QString listing = m_reader->getfolder(QLatin1String(queue));
        for (const QString& line : listing.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
            ids.insert(GetField(line, 0).trimmed().toInt());
    }
    return ids;
}

int TestSendfaxServer::newJob(const QSet<int>& before)
{
    const QSet<int> added = jobIds() - before;
    // Anything but one new job gives zero or a negative count: no new job returns 0, two return
    // -2. Callers therefore test for a result above 0 before they use it as an id.
    if (added.size() != 1)
        return -static_cast<int>(added.size());
    return *added.begin();
}

QString TestSendfaxServer::param(int jobId, const QString& name)
{
    // The parameter is read from whichever job the session has selected, so the job is selected
    // anew each time; an earlier call may have left another one current.
    m_reader->job_select(jobId);
    return m_reader->job_param_get(name);
}

QList<QByteArray> TestSendfaxServer::documentsOf(int jobId, QStringList* types)
{
    QList<QByteArray> contents;
    const QString listing = param(jobId, QStringLiteral("DOCUMENT"));
    int n = 0;
    for (const QString& line : listing.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        // A listing line is a type, a blank and the file's name on the server. For "PDF
        // docq/some.pdf" the blank is at 3, so left(3) gives "PDF" and mid(4) gives the name.
        const qsizetype blank = line.indexOf(QLatin1Char(' '));
        if (blank < 0)
            continue;
        // Collected in the same pass, so types and contents match by index. The list is appended
        // to, so callers pass an empty one.
        if (types)
            *types << line.left(blank);
        // Numbering starts again at fetched1 with every call. That works because the bytes are
        // read into memory at once and nothing relies on the local copy afterwards.
        const QString local = m_dir->filePath(QStringLiteral("fetched%1").arg(++n));
        m_reader->retrfile(line.mid(blank + 1).trimmed(), local);
        contents << readAll(local);
    }
    return contents;
}

QString TestSendfaxServer::makeFile(const QString& name, const QByteArray& bytes)
{
    const QString path = m_dir->filePath(name);
    // The file object is destroyed on return, which flushes and closes the file before the caller
    // can use the path.
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return path;
}

QString TestSendfaxServer::render(const QString& device, const QString& name)
{
    // The name serves three times: as the text on the page, as the target's file name and as the
    // stem of the source, so "page.pdf" is made from "page.pdf.src.ps".
    const QString source = makeFile(name + QStringLiteral(".src.ps"), postScript(name));
    const QString target = m_dir->filePath(name);
    QProcess gs;
    gs.start(QStringLiteral("gs"),
             {QStringLiteral("-q"), QStringLiteral("-dNOPAUSE"), QStringLiteral("-dBATCH"),
              QStringLiteral("-sDEVICE=") + device, QStringLiteral("-o"), target, source});
    gs.waitForFinished(60000);
    // The check for the target also covers a gs that could not be started, since the folder is new
    // for each test. An empty result means failure, and callers have to test for it.
    return gs.exitCode() == 0 && QFile::exists(target) ? target : QString();
}

void TestSendfaxServer::clickSend(Sendfax& dialog)
{
    auto* send = dialog.findChild<QPushButton*>(QStringLiteral("cmSend"));
    // A failure here leaves only this helper, not the calling test. The test goes on and stops at
    // its own later checks.
    QVERIFY(send);
    // Callers look at messages and jobs as soon as this returns, so they count on the send being
    // finished by then.
    send->click();
}

void TestSendfaxServer::parametersReadBack_data()
{
    QTest::addColumn<QString>("email");
    QTest::newRow("without notify address") << QString();
    QTest::newRow("with notify address") << QStringLiteral("faxes@example.org");
}

void TestSendfaxServer::parametersReadBack()
{
    QFETCH(QString, email);
    // Set before the dialog is first asked for, so it is in place however early the dialog reads
    // it.
    m_run->state.settings.appSettings.emailaddress = email;
    const QString doc = makeFile(QStringLiteral("letter.ps"), postScript(QStringLiteral("letter")));
    // Has to be taken before the click; newJob can only find the job as a difference from this
    // set.
    const QSet<int> before = jobIds();

    Sendfax& d = m_forms->sendfax();
    d.show();
    d.faxnumber->setText(QStringLiteral("5550100"));
    d.faxdocuments->addItem(doc);
    clickSend(d);
    // Checked first and with the message texts as output, so a refused send is reported with its
    // reason and not merely as a missing job.
    QVERIFY2(m_run->ts.ui.messages.empty(), qPrintable(m_run->ts.ui.messageTexts().join('\n')));
    QVERIFY(!d.isVisible());

    const int id = newJob(before);
    QVERIFY2(id > 0, "exactly one new job");
    QCOMPARE(param(id, QStringLiteral("FROMUSER")), m_server.user());
    // A relative kill time, read back as the time left.
    const QString lasttime = param(id, QStringLiteral("LASTTIME"));
    // The format is days, hours and minutes, so 000300 is the three hours that were set, and
    // 000259 is what remains once the first minute has begun to run.
    QVERIFY2(lasttime == QLatin1String("000300") || lasttime == QLatin1String("000259"),
             qPrintable(lasttime));
    QCOMPARE(param(id, QStringLiteral("MAXDIALS")), QStringLiteral("12"));
    QCOMPARE(param(id, QStringLiteral("MAXTRIES")), QStringLiteral("3"));
    QCOMPARE(param(id, QStringLiteral("SCHEDPRI")), QStringLiteral("127"));
    QCOMPARE(param(id, QStringLiteral("DIALSTRING")), QStringLiteral("5550100"));
    // Sent in lower case as "done+requeue"; folding the case keeps the check independent of how
    // the server spells it.
    QCOMPARE(param(id, QStringLiteral("NOTIFY")).toUpper(), QStringLiteral("DONE+REQUEUE"));
    const QString notifyAddr = param(id, QStringLiteral("NOTIFYADDR"));
    // Without an address in the settings the server may report one of its own, so the check is
    // only that the address from the other row is absent.
    if (email.isEmpty())
        QVERIFY2(!notifyAddr.contains(QLatin1String("example.org")), qPrintable(notifyAddr));
    else
        QCOMPARE(notifyAddr, email);
    QCOMPARE(documentsOf(id), QList<QByteArray>{postScript(QStringLiteral("letter"))});
}

void TestSendfaxServer::missingSecondOfThreeDocuments()
{
    const QString first = makeFile(QStringLiteral("one.ps"), postScript(QStringLiteral("one")));
    // Only the path is built. The file is deliberately not created.
    const QString missing = m_dir->filePath(QStringLiteral("two.ps"));
    const QString third = makeFile(QStringLiteral("three.ps"), postScript(QStringLiteral("three")));
    const QSet<int> before = jobIds();

    Sendfax& d = m_forms->sendfax();
    d.show();
    d.faxnumber->setText(QStringLiteral("5550101"));
    d.faxdocuments->addItems({first, missing, third});
    clickSend(d);

    // Refused before the server is asked for anything: no job, not even a
    // half-made one.
    QCOMPARE(m_run->ts.ui.messageTexts(),
             QStringList{QStringLiteral("File ") + missing + QStringLiteral(" not exists.")});
    // The dialog stays open after a refusal, which is what lets the user mend the list and send
    // again, as the next step does.
    QVERIFY(d.isVisible());
    QCOMPARE(jobIds() - before, QSet<int>{});

    // Cleared so that the check after the second click sees only that click's messages.
    m_run->ts.ui.messages.clear();
    // takeItem removes the entry and hands its ownership to the caller, hence the delete. Index 1
    // is the missing file.
    delete d.faxdocuments->takeItem(1);
    clickSend(d);
    QVERIFY2(m_run->ts.ui.messages.empty(), qPrintable(m_run->ts.ui.messageTexts().join('\n')));
    const int id = newJob(before);
    QVERIFY2(id > 0, "exactly one new job");
    // The remaining documents have to keep their order, and nothing from the refused first attempt
    // may show up among them.
    QCOMPARE(documentsOf(id), (QList<QByteArray>{postScript(QStringLiteral("one")),
                                                 postScript(QStringLiteral("three"))}));
}

void TestSendfaxServer::typedPathGoesFirst()
{
    const QString typed = makeFile(QStringLiteral("typed.ps"), postScript(QStringLiteral("typed")));
    const QString listed =
        makeFile(QStringLiteral("listed.ps"), postScript(QStringLiteral("listed")));
    const QSet<int> before = jobIds();

    Sendfax& d = m_forms->sendfax();
    d.show();
    d.faxnumber->setText(QStringLiteral("5550102"));
    d.faxdocuments->addItem(listed);
    // Filled in after the list on purpose: the expected order below then shows that the path field
    // comes first by rule and not by the time of entry.
    d.faxfile->setText(typed);
    clickSend(d);

    QVERIFY(m_run->ts.ui.messages.empty());
    const int id = newJob(before);
    QVERIFY2(id > 0, "exactly one new job");
    QCOMPARE(documentsOf(id), (QList<QByteArray>{postScript(QStringLiteral("typed")),
                                                 postScript(QStringLiteral("listed"))}));
}

void TestSendfaxServer::pdfAndTiffAccepted()
{
    const QString pdf = render(QStringLiteral("pdfwrite"), QStringLiteral("page.pdf"));
    const QString tif = render(QStringLiteral("tiffg3"), QStringLiteral("page.tif"));
    // render returns an empty path on failure. Stopping here keeps a Ghostscript problem from
    // looking like a refused send.
    QVERIFY2(!pdf.isEmpty() && !tif.isEmpty(), "ghostscript made the fixtures");
    const QSet<int> before = jobIds();

    Sendfax& d = m_forms->sendfax();
    d.show();
    d.faxnumber->setText(QStringLiteral("5550103"));
    d.faxdocuments->addItems({pdf, tif});
    clickSend(d);

    QVERIFY2(m_run->ts.ui.messages.empty(), qPrintable(m_run->ts.ui.messageTexts().join('\n')));
    const int id = newJob(before);
    QVERIFY2(id > 0, "exactly one new job");
    QStringList types;
    // This call also fills types, so it has to come before the comparison of the types.
    QCOMPARE(documentsOf(id, &types), (QList<QByteArray>{readAll(pdf), readAll(tif)}));
    QCOMPARE(types, (QStringList{"PDF", "TIFF"}));
}

void TestSendfaxServer::refusedSendLeavesNoJob_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<bool>("withDocument");
    QTest::addColumn<QString>("reason");
    // Refused by hfaxd itself: the job never left sendq.
    QTest::newRow("empty number") << QString() << true
                                  << QStringLiteral("null or missing DIALSTRING parameter");
    // Refused by faxq: the job went to doneq.
    QTest::newRow("no document") << QStringLiteral("5550104") << false
                                 << QStringLiteral("No work found in job file");
}

void TestSendfaxServer::refusedSendLeavesNoJob()
{
    QFETCH(QString, number);
    QFETCH(bool, withDocument);
    QFETCH(QString, reason);
    // Made for the row without a document as well, because the second half of the test needs it to
    // mend the input.
    const QString doc = makeFile(QStringLiteral("a.ps"), postScript(QStringLiteral("a")));
    const QSet<int> before = jobIds();

    Sendfax& d = m_forms->sendfax();
    d.show();
    d.faxnumber->setText(number);
    if (withDocument)
        d.faxdocuments->addItem(doc);
    clickSend(d);

    // Exactly one message. It also has to hold before front() may be used below.
    QCOMPARE(m_run->ts.ui.messages.size(), size_t(1));
    QVERIFY2(m_run->ts.ui.messages.front().text.contains(reason),
             qPrintable(m_run->ts.ui.messages.front().text));
    QCOMPARE(m_run->ts.ui.messages.front().title, QStringLiteral("tolvex"));
    QVERIFY(d.isVisible());
    // What was typed is still there after the refusal, so the user changes only the part that was
    // wrong.
    QCOMPARE(d.faxnumber->text(), number);
    QCOMPARE(d.faxdocuments->count(), withDocument ? 1 : 0);
    // The half-made job is gone now, not only when the session ends.
    QCOMPARE(jobIds() - before, QSet<int>{});

    // The session is still usable: mending the input sends the fax.
    m_run->ts.ui.messages.clear();
    // Number and list are both set anew, so the two rows end in the same valid input: the first
    // lacked the number, the second the document.
    d.faxnumber->setText(QStringLiteral("5550105"));
    d.faxdocuments->clear();
    d.faxdocuments->addItem(doc);
    clickSend(d);
    QVERIFY2(m_run->ts.ui.messages.empty(), qPrintable(m_run->ts.ui.messageTexts().join('\n')));
    // The old snapshot is used again on purpose. A result above 0 means one new job in total, so
    // the refused attempt has not come back either.
    QVERIFY(newJob(before) > 0);
}

// The dialog's limit is the server's: the longest number arrives whole, one
// more character is refused before any job (or job number) is made.
void TestSendfaxServer::longestNumberTheServerTakes()
{
    const QString doc = makeFile(QStringLiteral("a.ps"), postScript(QStringLiteral("a")));
    // Exactly the limit named in the message below; the second send adds one digit to make 491.
    const QString longest(490, QLatin1Char('5'));
    Sendfax& d = m_forms->sendfax();
    d.show();
    d.faxdocuments->addItem(doc);

    QSet<int> before = jobIds();
    d.faxnumber->setText(longest);
    clickSend(d);
    QVERIFY2(m_run->ts.ui.messages.empty(), qPrintable(m_run->ts.ui.messageTexts().join('\n')));
    const int first = newJob(before);
    QVERIFY(first > 0);
    QCOMPARE(param(first, QStringLiteral("DIALSTRING")), longest);

    // Taken again because the first send has added a job; with the old set, that job would count
    // as new.
    before = jobIds();
    // The successful send has closed the dialog. The document is not added again: the last send
    // below succeeds with the entry made at the start.
    d.show();
    d.faxnumber->setText(longest + QLatin1Char('5'));
    clickSend(d);
    QCOMPARE(m_run->ts.ui.messageTexts(),
             QStringList{"The fax number is longer than the fax server can take (at most 490 "
                         "characters)."});
    QVERIFY(d.isVisible());
    QCOMPARE(jobIds() - before, QSet<int>{});

    m_run->ts.ui.messages.clear();
    d.faxnumber->setText(QStringLiteral("5550106"));
    clickSend(d);
    // Job numbers are handed out in sequence, so the next number shows that the refused send did
    // not use one up. If the first job is 20, this one has to be 21; a job made and then deleted
    // in between would have pushed it to 22.
    QCOMPARE(newJob(before), first + 1);
}

void TestSendfaxServer::printModeEndToEnd()
{
    // A run of its own: settings in the hive, the component made by the
    // loader, the print job on standard input and TEMP in a private folder.
    m_forms.reset();
    // The run made by init is replaced here, so its session is logged out first, as cleanup would
    // do.
    if (m_run->state.faxconn)
        m_run->state.faxconn->Close();
    m_run = std::make_unique<ServerRun>();
    TestState& ts = m_run->ts;
    AppState& state = m_run->state;
    bool closed = false;
    // Replaces the factory set by init, so m_wrapSend plays no part in this test. The flag is
    // captured by reference because the factory runs inside Main.
    ts.components.factory = [&closed] { return std::make_unique<ObservedConnection>(closed); };
    ts.registry.CreateKey(RootKey::HKEY_CURRENT_USER, SETTINGS_KEY);
    // Written through the settings because the run is new: the values init put into the old one
    // are gone, and Main has to find the server by itself.
    state.settings.writeSetting(QStringLiteral("faxserver"), m_server.address());
    state.settings.writeSetting(QStringLiteral("user"), m_server.user());
    state.settings.writeSetting(QStringLiteral("password"), m_server.password());
    state.settings.writeSetting(QStringLiteral("autologon"), QStringLiteral("0"));
    state.commandLine = PRINT_MODE_ARGUMENT;
    m_forms = std::make_unique<Forms>(state);

    QTemporaryDir temp;
    const QByteArray oldTemp = qgetenv("TEMP");
    // Has to be set before Main runs, since the print job's temporary file is expected in this
    // folder.
    qputenv("TEMP", QFile::encodeName(temp.path()));

    int fds[2];
    QVERIFY(::pipe(fds) == 0);
    // The whole job is written before anyone reads. That works only because it is small enough for
    // the pipe's buffer; a large one would block here. Closing the write end afterwards is what
    // gives the reader its end of file.
    QCOMPARE(::write(fds[1], PRINT_JOB.constData(), PRINT_JOB.size()),
             static_cast<ssize_t>(PRINT_JOB.size()));
    ::close(fds[1]);
    // Keeps the real standard input, so that it can be put back once Main has returned.
    const int savedStdin = ::dup(0);
    ::dup2(fds[0], 0);
    ::close(fds[0]);

    QStringList listed;
    QByteArray captured;
    // Registered beforehand because Main shows the dialog itself and does not return until it is
    // done. The handler takes the user's place while the dialog is up.
    ts.ui.modalHandlers.push_back([&](QDialog& dialog) {
        auto* sendfax = qobject_cast<Sendfax*>(&dialog);
        // Leaves any other dialog alone; the check of modalShown further down reports it.
        if (!sendfax)
            return;
        for (int i = 0; i < sendfax->faxdocuments->count(); ++i)
            listed << sendfax->faxdocuments->item(i)->text();
        if (!listed.isEmpty())
            captured = readAll(listed.first());
        sendfax->faxnumber->setText(QStringLiteral("5550106"));
        clickSend(*sendfax);
    });
    const QSet<int> before = jobIds();
    // The outcome is only stored here. The checks wait until standard input and TEMP are restored,
    // because a failing check returns at once and would leave both changed for the tests that
    // follow.
    const MainOutcome outcome = Main(state, *m_forms);

    ::dup2(savedStdin, 0);
    ::close(savedStdin);
    qputenv("TEMP", oldTemp);

    QCOMPARE(outcome, MainOutcome::Ended);
    // The -1 makes a program that was not ended at all differ from one that ended with code 0.
    QCOMPARE(ts.ui.endedWith.value_or(-1), 0);
    QCOMPARE(ts.ui.modalShown, QStringList{QStringLiteral("Sendfax")});
    QVERIFY2(ts.ui.messages.empty(), qPrintable(ts.ui.messageTexts().join('\n')));
    // Has to hold before first() may be called on the list in the next check.
    QCOMPARE(listed.size(), 1);
    QVERIFY(listed.first().startsWith(temp.path()));
    QCOMPARE(captured, PRINT_JOB);
    QVERIFY(closed);
    QVERIFY(!state.faxconn);
    // Hidden files are listed too, so a leftover whose name starts with a dot is also noticed.
    QCOMPARE(QDir(temp.path()).entryList(QDir::Files | QDir::Hidden), QStringList{});

    const int id = newJob(before);
    QVERIFY2(id > 0, "exactly one new job");
    QCOMPARE(param(id, QStringLiteral("DIALSTRING")), QStringLiteral("5550106"));
    QCOMPARE(documentsOf(id), QList<QByteArray>{PRINT_JOB});
}

QMap<QString, QString> TestSendfaxServer::queueFile(int jobId)
{
    QMap<QString, QString> values;
    // Read straight from the spool folder, so the job must still be in sendq. If it has moved on,
    // the file cannot be opened, the map is empty and the caller's comparison fails.
    const QByteArray text =
        readAll(m_server.spoolDir() + QStringLiteral("/sendq/q") + QString::number(jobId));
    for (const QByteArray& line : text.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        // The first colon separates name and value, so a value may contain more of them. Lines
        // without a colon or with nothing before it are skipped, and of several lines with the
        // same name the last one stays in the map.
        if (colon > 0)
            values.insert(QString::fromLatin1(line.left(colon)),
                          QString::fromLatin1(line.mid(colon + 1)));
    }
    return values;
}

void TestSendfaxServer::defaultsSendTodaysCalls()
{
    const QString doc = makeFile(QStringLiteral("a.ps"), postScript(QStringLiteral("a")));
    // The forms are dropped before the connection in their state is exchanged, and built again
    // once the wrapper is in place.
    m_forms.reset();
    auto runList = std::make_shared<QStringList>();
    // This session was logged in by init before it was wrapped, so its own login is not in the
    // list and an empty list is the right expectation.
    m_run->state.faxconn =
        std::make_unique<RecordingConnection>(std::move(m_run->state.faxconn), runList);
    auto sendList = std::make_shared<QStringList>();
    const QStringList& runCalls = *runList;
    const QStringList& sendCalls = *sendList;
    // Captures the list by value as a shared pointer, so the wrapper can go on writing to it after
    // this function has ended.
    m_wrapSend = [sendList](std::unique_ptr<FaxConnection> made) {
        return std::make_unique<RecordingConnection>(std::move(made), sendList);
    };
    m_forms = std::make_unique<Forms>(m_run->state);
    const QSet<int> before = jobIds();

    Sendfax& d = m_forms->sendfax();
    d.show();
    d.faxnumber->setText(QStringLiteral("5550600"));
    d.faxdocuments->addItem(doc);
    clickSend(d);
    QVERIFY2(m_run->ts.ui.messages.empty(), qPrintable(m_run->ts.ui.messageTexts().join('\n')));
    // On a session of its own, logged in for the send and closed after it;
    // the run's session, which lists the folders, takes no part.
    QCOMPARE(runCalls, QStringList());
    // Makes sure the index counted from the end is valid before at() is called.
    QVERIFY(sendCalls.size() > 10);
    // The server picks the name of the stored file, so this entry cannot be written down
    // beforehand. Of the 13 expected calls it is the one before submitjob and Close, at index 10.
    // It stands for itself in the comparison, and its beginning is checked separately afterwards.
    const QString stored = sendCalls.at(sendCalls.size() - 3);
    // The full list fixes the order as well as the content: parameters before the upload, the
    // document before the submit. It also shows what default options leave out, such as any docmd.
    QCOMPARE(
        sendCalls,
        (QStringList{"Connect", "job_new", "job_param_set(FROMUSER |" + m_server.user() + ")",
                     "job_param_set(LASTTIME|000300)", "job_param_set(MAXDIALS|12)",
                     "job_param_set(MAXTRIES|3)", "job_param_set(SCHEDPRI|127)",
                     "job_param_set(DIALSTRING |5550600)", "job_param_set(NOTIFY|done+requeue)",
                     "storefile(" + doc + ")", stored, "submitjob", "Close"}));
    QVERIFY2(stored.startsWith(QLatin1String("job_param_set(DOCUMENT |/tmp/doc")),
             qPrintable(stored));
    QVERIFY(newJob(before) > 0);
}

void TestSendfaxServer::optionsReachTheQueueFile_data()
{
    QTest::addColumn<JobOptions>("options");
    QTest::addColumn<QStringList>("expected"); // name:value lines of the queue file

    // The same defaults that the recorded calls carry, as the server writes them down:
    // done+requeue becomes "when done+requeued".
    QTest::newRow("defaults") << JobOptions{}
                              << QStringList{"resolution:98", "maxtries:3", "maxdials:12",
                                             "notify:when done+requeued", "killhours:3"};
    JobOptions fine;
    fine.resolution = Resolution::Fine;
    QTest::newRow("fine") << fine << QStringList{"resolution:196"};
    JobOptions counts;
    counts.maxTries = 7;
    counts.maxDials = 21;
    counts.killHours = 30;
    QTest::newRow("tries, dials, kill time")
        << counts << QStringList{"maxtries:7", "maxdials:21", "killhours:30"};
    // The expected line also serves as the row's name, so a failure names the setting at once.
    for (auto [n, text] : {std::pair{Notification::None, "notify:none"},
                           std::pair{Notification::Done, "notify:when done"},
                           std::pair{Notification::Requeued, "notify:when requeued"}}) {
        JobOptions notify;
        notify.notification = n;
        QTest::newRow(text) << notify << QStringList{QLatin1String(text)};
    }
    JobOptions letter;
    letter.pageSize = PageSize::Letter;
    QTest::newRow("letter") << letter << QStringList{"pagewidth:215", "pagelength:279"};
    JobOptions later;
    // Two days ahead, so the job is still waiting whenever the test runs. At 14:30 it is at least
    // 38 hours away, even if the test starts just before midnight.
    later.sendTime = QDateTime(QDate::currentDate().addDays(2), QTime(14, 30));
    // Shorter than the wait until the send time, which is the point of the row: counted from now,
    // the kill time would lie before the send time and the span would be negative.
    later.killHours = 4;
    QTest::newRow("send time, kill time counted from it")
        << later
        << QStringList{QStringLiteral("tts:") + QString::number(later.sendTime->toSecsSinceEpoch()),
                       "killhours:4"};
}

void TestSendfaxServer::optionsReachTheQueueFile()
{
    QFETCH(JobOptions, options);
    QFETCH(QStringList, expected);
    const QString doc = makeFile(QStringLiteral("a.ps"), postScript(QStringLiteral("a")));
    const QSet<int> before = jobIds();

    Sendfax& d = m_forms->sendfax();
    d.show();
    d.jobOptions = options;
    d.faxnumber->setText(QStringLiteral("5550200"));
    d.faxdocuments->addItem(doc);
    clickSend(d);
    QVERIFY2(m_run->ts.ui.messages.empty(), qPrintable(m_run->ts.ui.messageTexts().join('\n')));

    const int id = newJob(before);
    QVERIFY2(id > 0, "exactly one new job");
    const QMap<QString, QString> q = queueFile(id);
    for (const QString& line : expected) {
        const QString name = line.section(QLatin1Char(':'), 0, 0);
        // Everything after the first colon, just as queueFile splits the lines.
        const QString value = line.section(QLatin1Char(':'), 1);
        if (name == QLatin1String("killhours")) {
            // The kill time is absolute in the file, counted from the send time.
            const qint64 span = q.value(QStringLiteral("killtime")).toLongLong() -
                                q.value(QStringLiteral("tts")).toLongLong();
            // For 30 hours the span should be 108000 seconds. Two minutes of slack in either
            // direction allow for rounding and for time spent while the job is being made.
            QVERIFY2(qAbs(span - value.toLongLong() * 3600) <= 120,
                     qPrintable(QString::number(span)));
        } else {
            // Compared as a whole line, so that a failure shows the name together with the value.
            QCOMPARE(name + QLatin1Char(':') + q.value(name), line);
        }
    }
}

void TestSendfaxServer::severalRecipientsShareTheUploads()
{
    const QString a = makeFile(QStringLiteral("a.ps"), postScript(QStringLiteral("first")));
    // A second format next to the PostScript, so sharing is tested for both kinds of upload.
    const QString b = render(QStringLiteral("pdfwrite"), QStringLiteral("second.pdf"));
    QVERIFY(!b.isEmpty());
    const QSet<int> before = jobIds();

    Sendfax& d = m_forms->sendfax();
    d.show();
    // One field holds all the recipients, separated by semicolons, and each becomes a job of its
    // own.
    d.faxnumber->setText(QStringLiteral("5550301; 5550302; 5550303"));
    d.faxdocuments->addItems({a, b});
    clickSend(d);
    QVERIFY2(m_run->ts.ui.messages.empty(), qPrintable(m_run->ts.ui.messageTexts().join('\n')));
    QVERIFY(!d.isVisible());

    const QSet<int> added = jobIds() - before;
    QCOMPARE(added.size(), 3);
    const QStringList listed = m_server.faxstatJobs();
    QStringList numbers;
    for (const int id : added) {
        numbers << param(id, QStringLiteral("DIALSTRING"));
        // The blank after the id is part of the pattern; without it, id 12 would also match the
        // line of job 123.
        QVERIFY2(listed.filter(QRegularExpression(QStringLiteral("^%1 ").arg(id))).size() == 1,
                 qPrintable(listed.join('\n')));
        // Fetched separately for each job: every recipient gets both documents, in the order of
        // the list.
        QCOMPARE(documentsOf(id),
                 (QList<QByteArray>{postScript(QStringLiteral("first")), readAll(b)}));
        // Each job its own group, as sendfax with several -d makes them.
        QCOMPARE(queueFile(id).value(QStringLiteral("groupid")), QString::number(id));
    }
    // A QSet has no fixed order, so the numbers are sorted before they are compared.
    numbers.sort();
    QCOMPARE(numbers, (QStringList{"5550301", "5550302", "5550303"}));

    // docq: one upload per document, linked into each job (docN.ps.<job>).
    QMap<QString, QStringList> uploads;
    for (const QString& name :
         QDir(m_server.spoolDir() + QStringLiteral("/docq")).entryList(QDir::Files)) {
        // For doc5.ps.31 the last dot splits off 31 as the job, and left gives doc5.ps as the
        // upload. A plain doc5.ps ends in "ps", which converts to 0 and matches no job, so it is
        // left out.
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        if (dot > 0 && added.contains(name.mid(dot + 1).toInt()))
            uploads[name.left(dot)] << name;
    }
    // Two documents for three jobs: uploading once per job would give six groups here and not two.
    QCOMPARE(uploads.size(), 2);
    for (const QStringList& links : uploads) {
        QCOMPARE(links.size(), 3);
        // One file: the three names are hard links to the same upload.
        QSet<ino_t> inodes;
        for (const QString& link : links) {
            struct stat st
            {
            };
            const QString path = m_server.spoolDir() + QStringLiteral("/docq/") + link;
            // The inode is read only after stat has succeeded; otherwise an empty structure would
            // pass for a match.
            QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
            inodes.insert(st.st_ino);
        }
        // All three names lead to one inode, so the document is stored once however many jobs
        // refer to it.
        QCOMPARE(inodes.size(), 1);
    }
}

void TestSendfaxServer::pickedEntriesSetTheirOwnJobsResolution_data()
{
    QTest::addColumn<bool>("chooseFine");
    QTest::addColumn<QStringList>("picked");   // number, "fine" for a fine entry
    QTest::addColumn<QString>("typed");        // typed over the picked numbers afterwards
    QTest::addColumn<QStringList>("expected"); // number:resolution of each new job

    // The fine setting belongs to the picked entry and not to the dialog, so it goes when its
    // number is replaced by a typed one.
    QTest::newRow("a number typed after a fine pick goes normal")
        << false << QStringList{"5550701 fine"} << QStringLiteral("5550702")
        << QStringList{"5550702:98"};
    QTest::newRow("a fine and a normal entry")
        << false << QStringList{"5550711 fine", "5550712"} << QString()
        << QStringList{"5550711:196", "5550712:98"};
    // The other direction: an entry can raise the resolution but not lower what was chosen in the
    // options.
    QTest::newRow("a normal entry keeps a chosen Fine")
        << true << QStringList{"5550721"} << QString() << QStringList{"5550721:196"};
}

void TestSendfaxServer::pickedEntriesSetTheirOwnJobsResolution()
{
    QFETCH(bool, chooseFine);
    QFETCH(QStringList, picked);
    QFETCH(QString, typed);
    QFETCH(QStringList, expected);
    const QString doc = makeFile(QStringLiteral("a.ps"), postScript(QStringLiteral("a")));
    const QSet<int> before = jobIds();

    Sendfax& d = m_forms->sendfax();
    d.show();
    d.jobOptions.resolution = chooseFine ? Resolution::Fine : Resolution::Normal;
    std::vector<Recipient> entries;
    for (const QString& p : picked) {
        Recipient r;
        // The table writes an entry as "5550711 fine": the part before the first blank is the
        // number, and the ending sets the flag. "5550712" alone gives a normal entry.
        r.number = p.section(QLatin1Char(' '), 0, 0);
        r.fine = p.endsWith(QLatin1String(" fine"));
        entries.push_back(r);
    }
    d.pickRecipients(entries);
    // Replaces the whole field, picked numbers included, as typing over them would.
    if (!typed.isEmpty())
        d.faxnumber->setText(typed);
    d.faxdocuments->addItem(doc);
    clickSend(d);
    QVERIFY2(m_run->ts.ui.messages.empty(), qPrintable(m_run->ts.ui.messageTexts().join('\n')));

    QStringList jobs;
    for (const int id : jobIds() - before) {
        const QMap<QString, QString> q = queueFile(id);
        // Builds the form used in the table, for example "5550711:196" for a fine job.
        jobs << q.value(QStringLiteral("number")) + QLatin1Char(':') +
                    q.value(QStringLiteral("resolution"));
    }
    jobs.sort();
    QCOMPARE(jobs, expected);
    // The resolution raised for an entry applies to that entry's job alone; the dialog's own
    // choice has to be the same after the send as before it.
    QCOMPARE(d.jobOptions.resolution, chooseFine ? Resolution::Fine : Resolution::Normal);
}

void TestSendfaxServer::failurePartWayLeavesNoHalfMadeJob()
{
    const QString doc = makeFile(QStringLiteral("a.ps"), postScript(QStringLiteral("a")));

    // A number too long for one command is refused before any job is made,
    // also when it is the second of three.
    QSet<int> before = jobIds();
    Sendfax& d = m_forms->sendfax();
    d.show();
    const QString tooLong(600, QLatin1Char('5'));
    d.faxnumber->setText(QStringLiteral("5550401; ") + tooLong + QStringLiteral("; 5550403"));
    d.faxdocuments->addItem(doc);
    clickSend(d);
    QCOMPARE(m_run->ts.ui.messageTexts(),
             QStringList{"The fax number is longer than the fax server can take (at most 490 "
                         "characters)."});
    QVERIFY(d.isVisible());
    QCOMPARE(jobIds() - before, QSet<int>{});

    // The second submit fails: the first job stays sent, the other two go.
    m_wrapSend = [](std::unique_ptr<FaxConnection> made) {
        // The counter lives in the wrapper, and every connection made gets a new one, so counting
        // starts at zero with this send.
        return std::make_unique<FailingSubmit>(std::move(made), 2);
    };
    m_run->ts.ui.messages.clear();
    Sendfax& again = m_forms->sendfax();
    again.show();
    again.faxnumber->setText(QStringLiteral("5550411; 5550412; 5550413"));
    again.faxdocuments->addItem(doc);
    clickSend(again);
    // The message has to tell the user who has been served, so that a repeat does not reach the
    // first recipient twice. The recipient whose submit failed is listed as not sent, along with
    // the one that was not reached.
    QCOMPARE(m_run->ts.ui.messageTexts(),
             QStringList{QStringLiteral("Connection to the server lost.\n\nSent to: 5550411\n"
                                        "Not sent to: 5550412; 5550413")});
    const QSet<int> added = jobIds() - before;
    QCOMPARE(added.size(), 1);
    QCOMPARE(param(*added.begin(), QStringLiteral("DIALSTRING")), QStringLiteral("5550411"));
    // A job that was made but not submitted stays suspended. Any other state shows that the first
    // one was really released and not left behind with the others.
    QVERIFY(param(*added.begin(), QStringLiteral("STATE")).toUpper() != QLatin1String("SUSPENDED"));
}

void TestSendfaxServer::coverPageIsTheFirstDocument_data()
{
    QTest::addColumn<bool>("ownTemplate");
    QTest::newRow("built-in template") << false;
    QTest::newRow("user template") << true;
}

void TestSendfaxServer::coverPageIsTheFirstDocument()
{
    QFETCH(bool, ownTemplate);
    // Two pages by its DSC comment, as print jobs carry it.
    const QByteArray twoPages = "%!PS-Adobe-3.0\n%%Pages: 2\n%%EndComments\n"
                                "/Courier findfont 12 scalefont setfont\n"
                                "72 720 moveto (one) show showpage\n"
                                "72 720 moveto (two) show showpage\n%%EOF\n";
    const QString doc = makeFile(QStringLiteral("two.ps"), twoPages);
    const QSet<int> before = jobIds();

    Sendfax& d = m_forms->sendfax();
    d.show();
    Recipient ann;
    ann.number = QStringLiteral("5550501");
    // Different from the contact on purpose: the check below looks for "Ann Lee", so the cover has
    // to name the contact person and not just this entry's label.
    ann.name = QStringLiteral("Ann at ACME");
    ann.contact = QStringLiteral("Ann Lee");
    ann.company = QStringLiteral("ACME Widgets");
    d.pickRecipients({ann});
    d.jobOptions.coverPage = true;
    d.jobOptions.coverSubject = QStringLiteral("Quarterly offer");
    d.jobOptions.coverComment = QStringLiteral("Please call back.");
    // With no template of its own, the row leaves coverTemplate at its default, which selects the
    // built-in page.
    if (ownTemplate)
        d.jobOptions.coverTemplate = makeFile(
            QStringLiteral("mine.html"),
            "<html><body><h2>Company fax</h2><p>For {{to}} of {{company}} at {{faxnumber}}, "
            "from {{from}} on {{date}}: {{pages}} pages about {{subject}}.</p>"
            "<p>{{comment}}</p></body></html>");
    d.faxdocuments->addItem(doc);
    clickSend(d);
    QVERIFY2(m_run->ts.ui.messages.empty(), qPrintable(m_run->ts.ui.messageTexts().join('\n')));

    const int id = newJob(before);
    QVERIFY2(id > 0, "exactly one new job");
    QStringList types;
    const QList<QByteArray> documents = documentsOf(id, &types);
    // The cover is made as a PDF and goes ahead of the PostScript document, in a job of its
    // recipient.
    QCOMPARE(types, (QStringList{"PDF", "PS"}));
    QCOMPARE(documents.at(1), twoPages);
    // pdftotext works on a file, so the fetched bytes are written back to disk first.
    const QString cover = makeFile(QStringLiteral("cover-back.pdf"), documents.at(0));
    QProcess pdftotext;
    pdftotext.start(QStringLiteral("pdftotext"), {cover, QStringLiteral("-")});
    QVERIFY(pdftotext.waitForFinished(30000));
    // The font may join letters, as in "offer"; form KC splits such ligatures into plain letters
    // again. simplified turns line breaks into single blanks, so a phrase is found even if the
    // page wraps it.
    const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput())
                             .normalized(QString::NormalizationForm_KC)
                             .simplified();
    // Written with the default locale in its long form, so the cover has to use the same format
    // for the text to match.
    const QString date = QLocale().toString(QDate::currentDate(), QLocale::LongFormat);
    // The "3" is the page total: two pages from the document's %%Pages comment plus the cover
    // itself.
    for (const QString& expected :
         {QStringLiteral("Ann Lee"), QStringLiteral("ACME Widgets"), QStringLiteral("5550501"),
          m_server.user(), date, QStringLiteral("3"), QStringLiteral("Quarterly offer"),
          QStringLiteral("Please call back.")})
        QVERIFY2(text.contains(expected), qPrintable(expected + QStringLiteral(" in: ") + text));
    // Works both ways: the heading has to appear with the user's template and must not appear with
    // the built-in one.
    QCOMPARE(text.contains(QLatin1String("Company fax")), ownTemplate);
}

// Supplies main with the application object that the dialogs need. The include that follows brings
// in the generated meta-object code, which is required because the Q_OBJECT class is defined in a
// source file and not in a header.
QTEST_MAIN(TestSendfaxServer)
#include "test_sendfax_server.moc"
