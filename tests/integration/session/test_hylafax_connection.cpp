// SPDX-License-Identifier: GPL-3.0-or-later
// The HylaFAX component against a real hfaxd + faxq. A tiny scripted
// server stands in only for faults the real one cannot be made to show.

#include "session/hylafax/hylafaxconnection.h"
#include "support/hfaxdserver.h"
#include "support/smallfs.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <sys/stat.h>

using tolvex::FaxConnection;
using tolvex::FaxError;
using tolvex::HylafaxConnection;

namespace {

// Answers each command line with whatever the script returns; an empty
// answer means silence, CLOSE drops the connection.
class ScriptedServer : public QObject
{
public:
    // A marker, not text for the wire: accept() and onRead() compare a greeting or an answer with
    // it and drop the connection where they would have written. It is static so that data rows can
    // name it before any server exists.
    static inline const QByteArray CLOSE = QByteArrayLiteral("<close>");
    using Script = std::function<QByteArray(const QByteArray& line)>;

    // Takes any free port on the loopback address, so address() means something as soon as the
    // constructor is done. The server lives on the thread that creates it, the same one the tests
    // call the component from. It can therefore answer only while the component lets events run
    // during its waits.
    ScriptedServer(QByteArray greeting, Script script)
        : m_greeting(std::move(greeting)), m_script(std::move(script))
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, &ScriptedServer::accept);
    }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(m_server.serverPort()); }
    // Complete lines in order of arrival, without their CR LF, noted before the script sees them.
    // Tests use it to prove what went out and, just as much, what did not. It is not cleared
    // between connections.
    QList<QByteArray> received;

private:
    // Greets each connection anew, so one server can take several Connect() calls, as
    // lostAndSilentServers() needs. An empty greeting writes nothing: the client is connected but
    // hears no word.
    void accept()
    {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onRead(socket); });
            if (m_greeting == CLOSE)
                socket->disconnectFromHost();
            else
                socket->write(m_greeting);
        }
    }
    // TCP keeps no line boundaries, so bytes are collected and cut at CR LF. If "USER x\r\nNO"
    // arrives, "USER x" is answered and "NO" stays in the buffer until the rest comes. The buffer
    // is shared by all connections; the tests use them one after another.
    void onRead(QTcpSocket* socket)
    {
        m_buffer += socket->readAll();
        qsizetype end;
        while ((end = m_buffer.indexOf("\r\n")) >= 0) {
            const QByteArray line = m_buffer.left(end);
            m_buffer.remove(0, end + 2);
            received.append(line);
            const QByteArray answer = m_script(line);
            if (answer == CLOSE) {
                // Returns at once: lines already buffered behind this one get no answer in this
                // call, as the peer is being cut off.
                socket->disconnectFromHost();
                return;
            }
            // An empty answer writes no bytes, which the client sees as a server that keeps
            // silent.
            socket->write(answer);
        }
    }

    QTcpServer m_server;
    QByteArray m_greeting;
    Script m_script;
    QByteArray m_buffer;
};

// Answers USER with 230, meaning logged in without a password. Whatever follows gets silence, so a
// client that sent PASS after all would wait in vain, and the line would show up in `received`.
QByteArray loginScript(const QByteArray& line)
{
    if (line.startsWith("USER "))
        return "230 User x logged in.\r\n";
    return {};
}

// Reads through the device in pieces, so a 50 MB file is not held in memory as a whole. An empty
// result means that the file could not be opened; a real SHA-256 digest has 32 bytes.
QByteArray fileHash(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&f);
    return hash.result();
}

// Writes one 1 MiB block over and over and cuts the last piece to what is left. Size 0 skips the
// loop: opening the file has already created it empty.
bool writePattern(const QString& path, qint64 size)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1 << 20, '\0');
    // i * 7 alone would repeat every 256 bytes; i / 251 adds one more step every 251 bytes, so
    // shifted or swapped pieces change the hash. At i = 251 the value is 1757 + 1 = 1758, which is
    // 222 after the mask, where the plain product would give 221.
    for (int i = 0; i < block.size(); ++i)
        block[i] = char((i * 7 + i / 251) & 0xFF); // every byte value, 0xFF included
    for (qint64 left = size; left > 0; left -= block.size())
        if (f.write(block.constData(), std::min<qint64>(left, block.size())) < 0)
            return false;
    return true;
}

// The text lands inside a PostScript string in round brackets, so it must hold no unbalanced
// bracket and no backslash; the callers pass plain words. The "%!" at the start marks the file as
// PostScript, and jobWithThreeDocuments() expects the server to list it as "PS".
QByteArray postScript(const QString& text)
{
    return QStringLiteral("%!PS-Adobe-3.0\n/Courier 12 selectfont 72 720 moveto (%1) show "
                          "showpage\n")
        .arg(text)
        .toLatin1();
}

} // namespace

// The server, its users and spool, and the temporary directory last for the whole run, while the
// connection is new for each test and each data row. Folders may therefore still hold what earlier
// tests left, and a test looks for its own fax or job in a listing instead of expecting the exact
// contents.
class TestHylafaxConnection : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before any data function, which matters because connectResults_data() already asks the
    // running server for its address, port and user.
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void connectResults_data();
    void connectResults();
    void connectAgainStartsAfresh();
    void loginValuesArriveExactly_data();
    void loginValuesArriveExactly();
    void greetingAndLoginFaults_data();
    void greetingAndLoginFaults();

    void docmdRaisesServerErrors();
    void unsafeCommandsAreNeverSent_data();
    void unsafeCommandsAreNeverSent();
    void idleTimeoutIsNoticed();
    void lostAndSilentServers();
    void nestedCallIsRefused();
    void passiveFallbackUsesControlPeer();
    void stalledDownloadFails();

    void foldersAsSent();
    void unknownJob();
    void killAndDeleteJob();
    void jobWithThreeDocuments();
    void parameterValuesArriveExactly();
    void parametersSurviveTheNewJobsFileTime();
    void refusedSubmitGivesReason();
    void stateAfterSubmitIsTheSchedulers();

    void uploads_data();
    void uploads();
    void faxFetchedByteForByte();
    void failedFetchLeavesNoFile();
    void fullDiskNamesTheReasonAndTheFile();
    void deleteRefusedByPermissions();

    void debugLogMasksPassword();
    void closeIsSafe();

private:
    std::unique_ptr<HylafaxConnection> loggedIn();

    tolvex::test::HfaxdServer m_server;
    bool m_started = false;
    QTemporaryDir m_dir;
    // The connection under test. init() makes it and cleanup() closes and destroys it, so it
    // outlives the local variables of a test function; a handler that refers to such locals must
    // be taken off before the test returns.
    std::unique_ptr<HylafaxConnection> m_conn;
};

void TestHylafaxConnection::initTestCase()
{
    QVERIFY(m_dir.isValid());
    TOLVEX_REQUIRE_SERVER(m_server);
    m_started = true;
    QString error;
    // This account and the next serve loginValuesArriveExactly(): their names and passwords hold
    // the characters a command line needs quoted or escaped.
    QVERIFY2(m_server.addUser(QStringLiteral("quoting"), QStringLiteral("a \"b\\ c"), 1001, &error),
             qPrintable(error));
    QVERIFY2(m_server.addUser(QStringLiteral("two words"), QStringLiteral("pw two"), 1002, &error),
             qPrintable(error));
}

void TestHylafaxConnection::cleanupTestCase()
{
    m_server.stop();
}

// Timeouts, progress handlers and log settings belong to the object, so a fresh one keeps one
// test's settings out of the next.
void TestHylafaxConnection::init()
{
    m_conn = std::make_unique<HylafaxConnection>();
}

// Qt Test calls this after a failed test as well, where a failed check left the function early
// with the session still open.
void TestHylafaxConnection::cleanup()
{
    if (m_conn)
        m_conn->Close();
    m_conn.reset();
}

std::unique_ptr<HylafaxConnection> TestHylafaxConnection::loggedIn()
{
    auto conn = std::make_unique<HylafaxConnection>();
    if (conn->Connect(m_server.address(), m_server.user(), m_server.password()) != 0)
        return nullptr;
    return conn;
}

// ------------------------------------------------------------- connecting

void TestHylafaxConnection::connectResults_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    // What Connect() returns: 0 for logged in, 1 for a login refused, 2 for no connection to a
    // server.
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("failure"); // how connectFailure() begins

    const QString port = QString::number(m_server.port());
    QTest::newRow("logged in") << m_server.address() << m_server.user() << m_server.password() << 0
                               << QString();
    QTest::newRow("IPv4 literal in brackets")
        << QStringLiteral("[127.0.0.1]:") + port << m_server.user() << m_server.password() << 0
        << QString();
    QTest::newRow("wrong password")
        << m_server.address() << m_server.user() << QStringLiteral("wrong") << 1 << QString();
    // Behind the dash stands the right password. If the dash were simply dropped on the way, this
    // login would succeed and the row would see 0 instead of 1.
    QTest::newRow("leading dash never sent")
        << m_server.address() << m_server.user() << QStringLiteral("-") + m_server.password() << 1
        << QString();
    // Sent as it is, this password would end the PASS line early and make NOOP a command of its
    // own. The result is that of a refused login, and it gives no connection failure text.
    QTest::newRow("line break in password")
        << m_server.address() << m_server.user() << QStringLiteral("x\r\nNOOP") << 1 << QString();
    QTest::newRow("closed port") << QStringLiteral("127.0.0.1:1") << m_server.user()
                                 << m_server.password() << 2
                                 << QStringLiteral("Server 127.0.0.1, port 1: Connection refused");
    // Names under .invalid are reserved and do not resolve. The address gives no port, so the
    // message shows the default, 4559. The resolver's own words follow and may differ between
    // systems, hence the comparison of the beginning only.
    QTest::newRow("name not resolved")
        << QStringLiteral("no-such-host.invalid") << m_server.user() << m_server.password() << 2
        << QStringLiteral("Server no-such-host.invalid, port 4559: ");
    // 99999 is above 65535, the largest port. The address is refused as a whole, with a message
    // that lists the accepted forms.
    QTest::newRow("malformed port")
        << QStringLiteral("127.0.0.1:99999") << m_server.user() << m_server.password() << 2
        << QStringLiteral("The server address \"127.0.0.1:99999\" is not host, host:port or "
                          "[address]:port.");
}

void TestHylafaxConnection::connectResults()
{
    QFETCH(QString, server);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(int, expected);
    QFETCH(QString, failure);
    QCOMPARE(m_conn->Connect(server, user, password), expected);
    // A refused login leaves the failure text empty, as success does: the rows with result 1
    // expect that, and the ones with result 2 give the text.
    if (failure.isEmpty())
        QCOMPARE(m_conn->connectFailure(), QString());
    else
        QVERIFY2(m_conn->connectFailure().startsWith(failure),
                 qPrintable(m_conn->connectFailure()));
    // The result alone is not trusted. After 0 the session must carry a command, and after any
    // other result a command must raise an error, so that no half-open session stays usable.
    if (expected == 0) {
        m_conn->docmd(QStringLiteral("NOOP"));
    } else {
        QVERIFY_THROWS_EXCEPTION(FaxError, m_conn->docmd(QStringLiteral("NOOP")));
    }
}

void TestHylafaxConnection::connectAgainStartsAfresh()
{
    // The refused login comes first on purpose: what it leaves in the object must not spoil the
    // login that follows on the same object.
    QCOMPARE(m_conn->Connect(m_server.address(), m_server.user(), QStringLiteral("wrong")), 1);
    QCOMPARE(m_conn->Connect(m_server.address(), m_server.user(), m_server.password()), 0);
    m_conn->docmd(QStringLiteral("TYPE I"));
    // A second login on a live session replaces it instead of sending USER
    // into the old one ("503 Already logged in").
    QCOMPARE(m_conn->Connect(m_server.address(), m_server.user(), m_server.password()), 0);
    m_conn->docmd(QStringLiteral("NOOP"));
}

// Each value has to pass through the component's quoting and the server's parsing unchanged, and
// the server's password check is the judge of that.
void TestHylafaxConnection::loginValuesArriveExactly_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("expected");

    // The server's crypt hashes only the first 8 characters: each value
    // differs from its neighbours within them.
    QTest::newRow("space, quote and backslash in the password")
        << QStringLiteral("quoting") << QStringLiteral("a \"b\\ c") << 0;
    QTest::newRow("space in the user name")
        << QStringLiteral("two words") << QStringLiteral("pw two") << 0;
    // The right password has seven characters, all within the eight that count, so leaving out the
    // backslash gives another hash. Without this row, a server that accepted any password would
    // pass the test.
    QTest::newRow("the same without its backslash: refused")
        << QStringLiteral("quoting") << QStringLiteral("a \"b c") << 1;
}

void TestHylafaxConnection::loginValuesArriveExactly()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(int, expected);
    // Sent bare, a space gives "500 Syntax error" instead of a login.
    QCOMPARE(m_conn->Connect(m_server.address(), user, password), expected);
    if (expected == 0)
        m_conn->docmd(QStringLiteral("NOOP"));
}

void TestHylafaxConnection::greetingAndLoginFaults_data()
{
    QTest::addColumn<QByteArray>("greeting");
    QTest::addColumn<int>("expected");

    // When the server turns the client away in its greeting, Connect() returns the server's own
    // reply code, so 421 and 420 stay distinguishable from each other and from 2.
    QTest::newRow("service refused with 421")
        << QByteArray("421 Service not available, closing control connection.\r\n") << 421;
    QTest::newRow("cannot initialize 420")
        << QByteArray("420 vm server cannot initialize: No space left\r\n") << 420;
    QTest::newRow("closed before the greeting") << ScriptedServer::CLOSE << 2;
    // The empty greeting is never written, so nothing but the connect timeout can end this
    // attempt; it counts as no connection.
    QTest::newRow("silent server") << QByteArray() << 2;
    // A 1xx line is preliminary: the client has to read on until 220 comes. Taking 130 as the
    // greeting would fail the login or leave every later reply one step behind.
    QTest::newRow("1xx before 220, login without PASS")
        << QByteArray("130 Warning, client address 127.0.0.1 is not listed for host name "
                      "x.\r\n220 fake server (HylaFAX (tm) Version 6.0.7) ready.\r\n")
        << 0;
    // "220-" announces that more lines follow, and the reply ends with the line that has a space
    // after the code. Both lines are one greeting.
    QTest::newRow("multi-line greeting")
        << QByteArray("220-Shutdown at 18:00\r\n220 fake ready.\r\n") << 0;
}

void TestHylafaxConnection::greetingAndLoginFaults()
{
    QFETCH(QByteArray, greeting);
    QFETCH(int, expected);
    ScriptedServer fake(greeting, loginScript);
    // Short, because the silent row runs into this limit in full.
    m_conn->setConnectTimeout(1500);
    QCOMPARE(m_conn->Connect(fake.address(), QStringLiteral("x"), QStringLiteral("y")), expected);
    if (expected == 0) {
        // USER was enough: no PASS went out.
        QCOMPARE(fake.received, QList<QByteArray>{"USER x"});
    }
}

// ---------------------------------------------------------------- dialogue

void TestHylafaxConnection::docmdRaisesServerErrors()
{
    QCOMPARE(m_conn->Connect(m_server.address(), m_server.user(), m_server.password()), 0);
    m_conn->docmd(QStringLiteral("JOBFMT \"%j|%o|%a\""));
    try {
        // The server's line "500 FROB: Command not recognized." is split: 500 becomes code(), and
        // the rest text(), without the code.
        m_conn->docmd(QStringLiteral("FROB"));
        // QFAIL reports the failure and leaves the test function; it raises no FaxError, so the
        // handler below cannot swallow it.
        QFAIL("no error raised");
    } catch (const FaxError& e) {
        QCOMPARE(e.code(), 500);
        QCOMPARE(e.text(), QStringLiteral("FROB: Command not recognized."));
    }
    m_conn->docmd(QStringLiteral("NOOP")); // the session goes on
}

void TestHylafaxConnection::unsafeCommandsAreNeverSent_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("CR LF and a command") << QStringLiteral("Smith\r\nJKILL");
    QTest::newRow("bare LF") << QStringLiteral("Smith\nX");
    QTest::newRow("bare CR") << QStringLiteral("Smith\rX");
    QTest::newRow("NUL") << QStringLiteral("Smith") + QChar(0) + QStringLiteral("X");
    // Too long by any count: 600 characters of one byte each.
    QTest::newRow("over 509 characters") << QString(600, QLatin1Char('S'));
    // Only 250 characters, but é takes two bytes in UTF-8, so the value alone has 500 and the
    // command around it takes the line past 509. A check that counted characters would let this
    // one through.
    QTest::newRow("over 509 bytes as UTF-8") << QString(250, QChar(0x00e9));
}

void TestHylafaxConnection::unsafeCommandsAreNeverSent()
{
    QFETCH(QString, value);
    QCOMPARE(m_conn->Connect(m_server.address(), m_server.user(), m_server.password()), 0);
    m_conn->job_new();
    // Gives the parameter a known value first, so that the query further down can tell an
    // untouched parameter from one that was cut short or emptied.
    m_conn->job_param_set(QStringLiteral("TOUSER "), QStringLiteral("before"));
    try {
        m_conn->job_param_set(QStringLiteral("TOUSER "), value);
        QFAIL("no error raised");
    } catch (const FaxError& e) {
        // Code 0 marks an error the component raised itself; an error from the server carries the
        // reply's code.
        QCOMPARE(e.code(), 0);
        QVERIFY(e.text().contains(QLatin1String("not sent")));
    }
    // Nothing reached the server: the value is unchanged and the replies are
    // still in step.
    QCOMPARE(m_conn->job_param_get(QStringLiteral("TOUSER")), QStringLiteral("before"));
    // The same check has to hold for a command line handed over whole, not just for values that
    // are put into one.
    QVERIFY_THROWS_EXCEPTION(FaxError, m_conn->docmd(QStringLiteral("NOOP\r\nJKILL")));
    m_conn->docmd(QStringLiteral("NOOP"));
}

void TestHylafaxConnection::idleTimeoutIsNoticed()
{
    QCOMPARE(m_conn->Connect(m_server.address(), m_server.user(), m_server.password()), 0);
    // Tells the server to end the session after one idle second. The wait of 2.5 seconds leaves
    // room for its 421 and the close to arrive before the next command.
    m_conn->docmd(QStringLiteral("IDLE 1"));
    QTest::qWait(2500);
    try {
        m_conn->docmd(QStringLiteral("NOOP"));
        QFAIL("no error raised");
    } catch (const FaxError& e) {
        // The 421 was sent unasked, before NOOP. It has to be reported as the reason the session
        // ended, not lost behind a bare message about a broken connection.
        QCOMPARE(e.code(), 421);
        QVERIFY2(e.text().startsWith(QLatin1String("Timeout (1 seconds)")), qPrintable(e.text()));
    }
    // Once the 421 has been reported, the session counts as closed: the next call fails locally,
    // with code 0.
    try {
        m_conn->docmd(QStringLiteral("NOOP"));
        QFAIL("no error raised");
    } catch (const FaxError& e) {
        QCOMPARE(e.code(), 0);
        QCOMPARE(e.text(), QStringLiteral("Not connected to the fax server."));
    }
}

void TestHylafaxConnection::lostAndSilentServers()
{
    // One script, two faults: NOOP is swallowed in silence, and anything after the login that is
    // neither USER nor NOOP drops the connection.
    ScriptedServer fake("220 fake ready.\r\n", [](const QByteArray& line) -> QByteArray {
        if (line.startsWith("USER "))
            return "230 User x logged in.\r\n";
        if (line == "NOOP")
            return {}; // never answers
        return ScriptedServer::CLOSE;
    });
    // Given in milliseconds and reported in seconds: 500 becomes "0.5 seconds" in the message
    // below.
    m_conn->setReplyTimeout(500);
    QCOMPARE(m_conn->Connect(fake.address(), QStringLiteral("x"), QStringLiteral("y")), 0);
    try {
        m_conn->docmd(QStringLiteral("NOOP"));
        QFAIL("no error raised");
    } catch (const FaxError& e) {
        QCOMPARE(e.code(), 0);
        QCOMPARE(e.text(), QStringLiteral("The fax server did not answer within 0.5 seconds."));
    }

    QCOMPARE(m_conn->Connect(fake.address(), QStringLiteral("x"), QStringLiteral("y")), 0);
    try {
        m_conn->docmd(QStringLiteral("TYPE I"));
        QFAIL("no error raised");
    } catch (const FaxError& e) {
        QCOMPARE(e.code(), 0);
        QCOMPARE(e.text(), QStringLiteral("Connection to the fax server lost."));
    }
}

void TestHylafaxConnection::nestedCallIsRefused()
{
    ScriptedServer fake("220 fake ready.\r\n", [](const QByteArray& line) -> QByteArray {
        if (line.startsWith("USER "))
            return "230 User x logged in.\r\n";
        return {};
    });
    QCOMPARE(m_conn->Connect(fake.address(), QStringLiteral("x"), QStringLiteral("y")), 0);
    m_conn->setReplyTimeout(1500);
    // A timer firing while a call waits (the keep-alive, say) must not put
    // its own command into the middle of the dialogue.
    QString nested;
    // Runs from the event loop inside the outer docmd(). The error is caught and kept as text
    // because an exception must not pass through Qt's event handling. If the timer never ran,
    // `nested` would stay empty and the comparison below would fail.
    QTimer::singleShot(200, this, [&] {
        try {
            m_conn->docmd(QStringLiteral("NOOP"));
            nested = QStringLiteral("ran");
        } catch (const FaxError& e) {
            nested = e.text();
        }
    });
    // The script does not answer TYPE I, so the outer call ends with the reply timeout. The
    // refusal of the inner call must not have ended it in another way.
    QVERIFY_THROWS_EXCEPTION(FaxError, m_conn->docmd(QStringLiteral("TYPE I")));
    QCOMPARE(nested, QStringLiteral("Another server operation is in progress."));
    // Refusing is not enough: the inner command must not have reached the wire either.
    QCOMPARE(fake.received.count("NOOP"), 0);
}

void TestHylafaxConnection::passiveFallbackUsesControlPeer()
{
    // A server without EPSV that names a foreign address in its 227 and
    // sends 226 before the listing's last byte.
    QTcpServer dataServer;
    QVERIFY(dataServer.listen(QHostAddress::LocalHost));
    const quint16 port = dataServer.serverPort();
    // 2000 lines of 16 bytes, 32000 in all, so a listing cut short is plain to see.
    const QByteArray listing = QByteArray("fax00001.tif|1\r\n").repeated(2000);
    ScriptedServer fake("220 fake ready.\r\n", [&](const QByteArray& line) -> QByteArray {
        if (line.startsWith("USER "))
            return "230 User x logged in.\r\n";
        // Refusing EPSV makes the client fall back to PASV, the command whose reply carries an
        // address as well as a port.
        if (line == "EPSV")
            return "500 EPSV: Command not recognized.\r\n";
        if (line == "PASV")
            return QStringLiteral("227 Entering passive mode (10,1,2,3,%1,%2)\r\n")
                .arg(port / 256)
                .arg(port % 256)
                .toLatin1();
        if (line == "LIST recvq") {
            // The data starts 300 ms after both replies went out. A client that took 226 for the
            // end of the listing would return too little; the end is the close of the data
            // connection, which disconnectFromHost() makes once everything is written.
            QTimer::singleShot(300, &dataServer, [&] {
                QTcpSocket* data = dataServer.nextPendingConnection();
                if (!data)
                    return;
                data->write(listing);
                data->disconnectFromHost();
            });
            return "150 Opening new data connection for \"recvq\".\r\n"
                   "226 Transfer complete.\r\n";
        }
        return "200 ok\r\n";
    });
    QCOMPARE(m_conn->Connect(fake.address(), QStringLiteral("x"), QStringLiteral("y")), 0);
    QCOMPARE(m_conn->getfolder(QStringLiteral("recvq")), QString::fromLatin1(listing));
    // Shows that the early 226 was read as part of the listing and is not taken for the answer to
    // this command.
    m_conn->docmd(QStringLiteral("NOOP"));
}

void TestHylafaxConnection::stalledDownloadFails()
{
    QTcpServer dataServer;
    QVERIFY(dataServer.listen(QHostAddress::LocalHost));
    ScriptedServer fake("220 fake ready.\r\n", [&](const QByteArray& line) -> QByteArray {
        if (line.startsWith("USER "))
            return "230 User x logged in.\r\n";
        if (line == "EPSV")
            return QStringLiteral("229 Entering Extended Passive Mode (|||%1|)\r\n")
                .arg(dataServer.serverPort())
                .toLatin1();
        if (line.startsWith("RETR ")) {
            // Sends a few bytes and then leaves the data connection open, so the client sees
            // neither more data nor an end. Only its stall timeout can finish the download.
            QTimer::singleShot(100, &dataServer, [&] {
                if (QTcpSocket* data = dataServer.nextPendingConnection())
                    data->write("II*\0 half a fax"); // and then nothing
            });
            return "150 Opening new data connection for recvq/fax00001.tif (9999 bytes).\r\n";
        }
        return "200 ok\r\n";
    });
    m_conn->setStallTimeout(500);
    QCOMPARE(m_conn->Connect(fake.address(), QStringLiteral("x"), QStringLiteral("y")), 0);
    const QString local = m_dir.filePath(QStringLiteral("stalled.tif"));
    try {
        m_conn->retrfile(QStringLiteral("recvq/fax00001.tif"), local);
        QFAIL("no error raised");
    } catch (const FaxError& e) {
        QCOMPARE(e.code(), 0);
        // The time really waited: the stall and the short wait for the
        // server's verdict, not a second full stall time.
        static const QRegularExpression re(
            QStringLiteral("^The data transfer stalled for (\\d+\\.\\d) seconds\\.$"));
        const auto m = re.match(e.text());
        QVERIFY2(m.hasMatch(), qPrintable(e.text()));
        // The lower bound lies above the 0.5 seconds of the stall timeout, so the time spent
        // waiting for the server's last word must be counted too. The upper bound catches a wait
        // that goes on far too long.
        QVERIFY2(m.captured(1).toDouble() >= 0.9 && m.captured(1).toDouble() < 3.0,
                 qPrintable(e.text()));
    }
    // The bytes that did arrive must not be left under the final name, where they would pass for a
    // whole fax.
    QVERIFY(!QFile::exists(local));
}

// ------------------------------------------------------------ folders, jobs

void TestHylafaxConnection::foldersAsSent()
{
    QString error;
    QVERIFY2(m_server.addReceivedFax(QStringLiteral("fax00021.tif"), 0660, &error),
             qPrintable(error));
    const int job = m_server.submitJob(QStringLiteral("5550021"), {}, &error);
    QVERIFY2(job > 0, qPrintable(error));

    QCOMPARE(m_conn->Connect(m_server.address(), m_server.user(), m_server.password()), 0);
    // The two formats hold for this session and make the lines predictable: file names and job
    // numbers can be looked for with their separators.
    m_conn->docmd(QStringLiteral("RCVFMT \"%f|%p\""));
    m_conn->docmd(QStringLiteral("JOBFMT \"%j|%e|%a\""));
    const QString recvq = m_conn->getfolder(QStringLiteral("recvq"));
    QVERIFY2(recvq.contains(QLatin1String("fax00021.tif|1\r\n")), qPrintable(recvq));
    QVERIFY(recvq.endsWith(QLatin1String("\r\n")));
    const QString sendq = m_conn->getfolder(QStringLiteral("sendq"));
    QVERIFY2(sendq.contains(QStringLiteral("%1|5550021|").arg(job)), qPrintable(sendq));
    const QString status = m_conn->getfolder(QStringLiteral("status"));
    QVERIFY2(status.startsWith(QLatin1String("HylaFAX scheduler on ")), qPrintable(status));
    QVERIFY(status.endsWith(QLatin1String("\r\n")));
    // Each data connection is fresh: repeated listings stay in step.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(m_conn->getfolder(QStringLiteral("recvq")), recvq);
    try {
        m_conn->getfolder(QStringLiteral("nosuchq"));
        QFAIL("no error raised");
    } catch (const FaxError& e) {
        // Refused by the server, hence its code 550 instead of 0. The NOOP at the end shows that a
        // refused listing leaves the replies in step.
        QCOMPARE(e.code(), 550);
        QCOMPARE(e.text(), QStringLiteral("nosuchq: No such file or directory."));
    }
    m_conn->docmd(QStringLiteral("NOOP"));
}

void TestHylafaxConnection::unknownJob()
{
    QCOMPARE(m_conn->Connect(m_server.address(), m_server.user(), m_server.password()), 0);
    try {
        // Relies on the spool holding no job of this number.
        m_conn->job_select(9999);
        QFAIL("no error raised");
    } catch (const FaxError& e) {
        QCOMPARE(e.code(), 500);
        QCOMPARE(e.text(), QStringLiteral("Cannot set job 9999; job does not exist (No such "
                                          "file or directory)."));
    }
}

void TestHylafaxConnection::killAndDeleteJob()
{
    QString error;
    const int job = m_server.submitJob(QStringLiteral("5550031"), {}, &error);
    QVERIFY2(job > 0, qPrintable(error));
    QCOMPARE(m_conn->Connect(m_server.address(), m_server.user(), m_server.password()), 0);
    m_conn->docmd(QStringLiteral("JOBFMT \"%j|%a\""));

    m_conn->job_select(job);
    // Asks the server which job is current, which proves that the selection took effect there
    // before the job is killed.
    QCOMPARE(m_conn->job_param_get(QStringLiteral("JOBID")), QString::number(job));
    // Still queued: the server wants it killed or suspended first.
    try {
        m_conn->job_delete();
        QFAIL("no error raised");
    } catch (const FaxError& e) {
        QCOMPARE(e.code(), 504);
        QCOMPARE(e.text(), QStringLiteral("Job %1 not deleted; use JSUSP first.").arg(job));
    }
    m_conn->job_kill();
    // The scheduler moves the killed job to doneq in its own time.
    QTRY_VERIFY_WITH_TIMEOUT(
        m_conn->getfolder(QStringLiteral("doneq")).contains(QStringLiteral("%1|").arg(job)), 20000);
    // Listed in doneq while faxq may still hold the job file's lock; the
    // server then refuses with "Job file lock failed", and a retry works.
    bool deleted = false;
    // Selects the job anew on each try and forgives just one error, 504 with "lock failed".
    // Anything else is thrown on and ends the test instead of being retried until the time is up.
    const auto tryDelete = [&] {
        try {
            m_conn->job_select(job);
            m_conn->job_delete();
            deleted = true;
        } catch (const FaxError& e) {
            if (e.code() != 504 || !e.text().contains(QLatin1String("lock failed")))
                throw;
        }
        return deleted;
    };
    // The macro evaluates its expression once more after it has come true. Testing `deleted` first
    // keeps that second look from selecting a job that is already gone, which would raise an
    // error.
    QTRY_VERIFY_WITH_TIMEOUT(deleted || tryDelete(), 10000);
    QVERIFY(!m_conn->getfolder(QStringLiteral("doneq")).contains(QStringLiteral("%1|").arg(job)));
    // The server would answer JPARM with its default job now; the deleted
    // job's parameters are what was asked for.
    const auto jobGone = [&] {
        try {
            m_conn->job_param_getall();
            QFAIL("no error raised");
        } catch (const FaxError& e) {
            QCOMPARE(e.text(), QStringLiteral("The job %1 no longer exists.").arg(job));
        }
    };
    jobGone();
    // A failed selection must not wipe out the memory of the deleted job, so the same question is
    // asked again right after it.
    QVERIFY_THROWS_EXCEPTION(FaxError, m_conn->job_select(job));
    jobGone();
    // Another job selected answers again.
    m_conn->job_new();
    QVERIFY(m_conn->job_param_getall().contains(QLatin1String("Job state")));
}

void TestHylafaxConnection::jobWithThreeDocuments()
{
    QCOMPARE(m_conn->Connect(m_server.address(), m_server.user(), m_server.password()), 0);
    const QString job = m_conn->job_new();
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d+$")).match(job).hasMatch(), qPrintable(job));

    QStringList stored;
    for (int i = 1; i <= 3; ++i) {
        const QString path = m_dir.filePath(QStringLiteral("doc%1.ps").arg(i));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(postScript(QStringLiteral("Document %1").arg(i)));
        f.close();
        // The server picks the name and returns it. It goes into the DOCUMENT parameter as it
        // stands, once for each file, and each setting adds a document instead of replacing the
        // one before.
        const QString name = m_conn->storefile(path);
        QVERIFY2(name.startsWith(QLatin1String("/tmp/doc")), qPrintable(name));
        m_conn->job_param_set(QStringLiteral("DOCUMENT "), name);
        stored << name;
    }
    const QString docs = m_conn->job_param_get(QStringLiteral("DOCUMENT"));
    const QStringList lines = docs.split(QStringLiteral("\r\n"));
    // Splitting "a\r\nb\r\nc\r\n" at CR LF gives a, b, c and an empty string, hence four parts for
    // three documents.
    QCOMPARE(lines.size(), 4); // three lines, each followed by CR LF
    QVERIFY(lines.last().isEmpty());
    for (int i = 0; i < 3; ++i) {
        // The server files the document under docq with the job number behind its name:
        // "/tmp/doc12.ps" in job 7 is listed as "PS docq/doc12.ps.7".
        const QString base = stored[i].section(QLatin1Char('/'), -1);
        QCOMPARE(lines[i], QStringLiteral("PS docq/%1.%2").arg(base, job));
    }

    // The answer must be whole, from the "Job state" line to the "End of job" line, with the
    // indented lines between them still separated by CR LF.
    const QString all = m_conn->job_param_getall();
    QVERIFY2(all.startsWith(QStringLiteral("Job state: jobid %1 ").arg(job)), qPrintable(all));
    QVERIFY(all.endsWith(QStringLiteral("End of job %1 state.\r\n").arg(job)));
    QVERIFY(all.contains(QLatin1String("\r\n    ")));

    // Submitted like the send dialog does; it then waits in sendq.
    const QList<std::pair<QString, QString>> params = {
        {QStringLiteral("FROMUSER "), m_server.user()},
        {QStringLiteral("LASTTIME "), QStringLiteral("000300")},
        {QStringLiteral("MAXDIALS "), QStringLiteral("12")},
        {QStringLiteral("MAXTRIES "), QStringLiteral("3")},
        {QStringLiteral("SCHEDPRI "), QStringLiteral("127")},
        {QStringLiteral("DIALSTRING "), QStringLiteral("5550041")},
        {QStringLiteral("NOTIFYADDR "), m_server.user() + QStringLiteral("@localhost")},
        {QStringLiteral("NOTIFY "), QStringLiteral("done+requeue")},
    };
    for (const auto& [name, value] : params)
        m_conn->job_param_set(name, value);
    m_conn->submitjob();
    // The job stays the current one after it is submitted, so its parameters can still be read
    // back.
    QCOMPARE(m_conn->job_param_get(QStringLiteral("MAXDIALS")), QStringLiteral("12"));
    // Sent in lower case, returned in upper case: the server gives back its own spelling of this
    // value, so code that compares it must not expect the text it sent.
    QCOMPARE(m_conn->job_param_get(QStringLiteral("NOTIFY")), QStringLiteral("DONE+REQUEUE"));
    m_conn->docmd(QStringLiteral("JOBFMT \"%j|%e\""));
    QVERIFY(m_conn->getfolder(QStringLiteral("sendq")).contains(job + QStringLiteral("|5550041")));
}

void TestHylafaxConnection::parameterValuesArriveExactly()
{
    QCOMPARE(m_conn->Connect(m_server.address(), m_server.user(), m_server.password()), 0);
    m_conn->job_new();
    // An empty value, blanks at both ends, the two characters that need escaping, letters beyond
    // ASCII, and separators. Each would be changed or cut short if the quoting or the encoding
    // were wrong in one direction.
    const QStringList values = {
        QString(),
        QStringLiteral("  two  spaces  "),
        QStringLiteral("quote \" and back\\slash"),
        QStringLiteral("M\u00fcller, caf\u00e9"),
        QStringLiteral("a,b|c"),
    };
    for (const QString& value : values) {
        // Blanks around the parameter name do not count: it is set as " TOUSER " and read as
        // "TOUSER ", and both must mean the same parameter.
        m_conn->job_param_set(QStringLiteral(" TOUSER "), value);
        QCOMPARE(m_conn->job_param_get(QStringLiteral("TOUSER ")), value);
    }
    // Documents of a fresh job: none, and no "End of documents." either.
    QCOMPARE(m_conn->job_param_get(QStringLiteral("DOCUMENT")), QString());
    // The query the server never answers is not sent.
    QVERIFY_THROWS_EXCEPTION(FaxError, m_conn->job_param_get(QStringLiteral("JOBTYPE")));
    // Would get out of step, or find the session closed, if the refused query had gone out after
    // all.
    m_conn->docmd(QStringLiteral("NOOP"));
}

// hfaxd keeps the time of a new job's queue file in whole seconds, while the
// file's own time can land in the next second; a client that does nothing
// about it loses what it sets after JNEW now and then (well under one job in
// a hundred here), so this takes enough jobs to see it.
void TestHylafaxConnection::parametersSurviveTheNewJobsFileTime()
{
    QCOMPARE(m_conn->Connect(m_server.address(), m_server.user(), m_server.password()), 0);
    for (int i = 0; i < 400; ++i) {
        m_conn->job_new();
        // Padded to four digits, so job 7 gets 5550007. Each job has a number of its own, which
        // lets the comparison catch a value carried over from the job before as well as a lost
        // one.
        const QString number = QStringLiteral("555%1").arg(i, 4, 10, QLatin1Char('0'));
        m_conn->job_param_set(QStringLiteral("DIALSTRING "), number);
        m_conn->job_param_set(QStringLiteral("TOUSER "), QStringLiteral("to ") + number);
        QCOMPARE(m_conn->job_param_get(QStringLiteral("DIALSTRING")), number);
        QCOMPARE(m_conn->job_param_get(QStringLiteral("TOUSER")), QStringLiteral("to ") + number);
    }
}

void TestHylafaxConnection::refusedSubmitGivesReason()
{
    QCOMPARE(m_conn->Connect(m_server.address(), m_server.user(), m_server.password()), 0);
    const QString job = m_conn->job_new();
    try {
        // Refused before the scheduler comes into it: a new job has no DIALSTRING yet, and the
        // message names both the job and the missing parameter.
        m_conn->submitjob();
        QFAIL("no error raised");
    } catch (const FaxError& e) {
        QCOMPARE(e.code(), 504);
        QCOMPARE(
            e.text(),
            QStringLiteral("Cannot submit job %1; null or missing DIALSTRING parameter.").arg(job));
    }

    // Every parameter faxq needs, but no document: the scheduler refuses.
    m_conn->job_new();
    for (const auto& [name, value] : QList<std::pair<QString, QString>>{
             {QStringLiteral("FROMUSER "), m_server.user()},
             {QStringLiteral("LASTTIME "), QStringLiteral("000300")},
             {QStringLiteral("DIALSTRING "), QStringLiteral("5550051")},
             {QStringLiteral("NOTIFYADDR "), m_server.user()}})
        m_conn->job_param_set(name, value);
    try {
        m_conn->submitjob();
        QFAIL("no error raised");
    } catch (const FaxError& e) {
        // Another code and wording than above, as this refusal comes from the scheduler and is
        // passed on by the server. Both kinds must reach the caller as they were given.
        QCOMPARE(e.code(), 460);
        QCOMPARE(e.text(), QStringLiteral("REJECT: No work found in job file"));
    }
    m_conn->docmd(QStringLiteral("NOOP"));
}

// The job states faxstat, a session of its own, reports: id -> state letter.
// On a loaded machine the server's own tool now and then does not finish in
// time; it gets a second try, and what it said goes into why.
QMap<QString, QString> schedulerStates(const tolvex::test::HfaxdServer& server, const QString& user,
                                       QString* why = nullptr)
{
    QMap<QString, QString> states;
    for (int attempt = 0; attempt < 2; ++attempt) {
        QProcess faxstat;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("FAXUSER"), user);
        faxstat.setProcessEnvironment(env);
        faxstat.start(QStringLiteral("faxstat"),
                      {QStringLiteral("-s"), QStringLiteral("-h"), server.address()});
        // Closes the tool's standard input, so that it finds an end there instead of waiting for
        // something to be typed.
        faxstat.closeWriteChannel();
        const bool finished = faxstat.waitForFinished(15000);
        if (!finished) {
            // The process is ended and waited for before its QProcess goes out of scope, so the
            // second try does not run beside the first.
            faxstat.kill();
            faxstat.waitForFinished(5000);
        }
        // Written on each try, so the caller gets what the last one said.
        // stateAfterSubmitIsTheSchedulers() looks for "did not finish" in it to tell a hung tool
        // from a job that is missing.
        if (why)
            *why = QStringLiteral("faxstat %1: %2")
                       .arg(finished ? QStringLiteral("exit %1").arg(faxstat.exitCode())
                                     : QStringLiteral("did not finish in 15 s"),
                            QString::fromLocal8Bit(faxstat.readAllStandardError()).trimmed());
        if (!finished || faxstat.exitCode() != 0)
            continue;
        // Default job format: id, priority, state letter, ...
        for (const QByteArray& line : faxstat.readAllStandardOutput().split('\n')) {
            // Runs of blanks are reduced to one before the split: " 7  127 W tester" gives 7, 127,
            // W, tester, and the map gets 7 -> W. Headings and empty lines drop out because their
            // first field is not a number.
            const QList<QByteArray> fields = line.simplified().split(' ');
            bool numeric = false;
            fields.value(0).toInt(&numeric);
            if (numeric && fields.size() > 2)
                states.insert(QString::fromLatin1(fields[0]), QString::fromLatin1(fields[2]));
        }
        return states;
    }
    // Reached when both tries failed. The map is empty, so a lookup in it gives an empty state.
    return states;
}

// A job made and submitted on a short-lived session of its own, as a send
// does, is listed by the long-lived session as the scheduler has it: only
// the session that made a job keeps its own copy when the scheduler
// rewrites the queue file within the same second.
void TestHylafaxConnection::stateAfterSubmitIsTheSchedulers()
{
    QString error;
    QVERIFY2(m_server.addUser(QStringLiteral("watcher"), QString(), 1000, &error),
             qPrintable(error));
    QCOMPARE(m_conn->Connect(m_server.address(), m_server.user(), m_server.password()), 0);
    m_conn->docmd(QStringLiteral("JOBFMT \"%j|%a\""));
    const QString path = m_dir.filePath(QStringLiteral("state.ps"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(postScript(QStringLiteral("state")));
    f.close();
    // One hour ahead, in UTC, for the jobs that must not be sent yet.
    const QString later =
        QDateTime::currentDateTimeUtc().addSecs(3600).toString(QStringLiteral("yyyyMMddHHmm"));
    // Every send of a quick client falls into one second: the first one
    // showed it, a few more keep a lucky pass from hiding it. The listing
    // session has seen the earlier jobs, as the Outbox has.
    int uncompared = 0;
    for (int i = 0; i < 12; ++i) {
        QString job;
        {
            // Has to be closed before the long-lived session is asked: the point is that the
            // listing comes from a session that did not make the job.
            HylafaxConnection send;
            QCOMPARE(send.Connect(m_server.address(), m_server.user(), m_server.password()), 0);
            job = send.job_new();
            // storefile() runs while the list is being built, before the first parameter is set.
            // The upload has to happen in this same session, because the stored file lasts no
            // longer than the session does.
            for (const auto& [name, value] : QList<std::pair<QString, QString>>{
                     {QStringLiteral("FROMUSER"), m_server.user()},
                     {QStringLiteral("LASTTIME"), QStringLiteral("020000")},
                     {QStringLiteral("DIALSTRING"), QStringLiteral("555%1").arg(i)},
                     {QStringLiteral("NOTIFYADDR"), m_server.user()},
                     {QStringLiteral("DOCUMENT"), send.storefile(path)}})
                send.job_param_set(name, value);
            // Every other job gets a send time in the future, so the test sees both jobs ready to
            // go and jobs held back, which differ in their state.
            if (i % 2)
                send.docmd(QStringLiteral("JPARM SENDTIME ") + later);
            send.submitjob();
            send.Close();
        }
        QString ours;
        for (const QString& line :
             m_conn->getfolder(QStringLiteral("sendq")).split(QStringLiteral("\r\n")))
            if (line.startsWith(job + QLatin1Char('|')))
                ours = line.section(QLatin1Char('|'), 1);
        QString faxstatSaid;
        const QString theirs =
            schedulerStates(m_server, QStringLiteral("watcher"), &faxstatSaid).value(job);
        // Both conditions are needed: an empty state without a hung tool means that the scheduler
        // does not know the job, and that must fail the test.
        if (theirs.isEmpty() && faxstatSaid.contains(QLatin1String("did not finish"))) {
            // The server's own tool hung on a loaded machine: nothing to
            // compare with for this job; most of them must still be.
            qWarning("job %s: %s", qPrintable(job), qPrintable(faxstatSaid));
            ++uncompared;
            // At most two of the twelve jobs may go uncompared, so a pass rests on ten comparisons
            // or more.
            QVERIFY2(uncompared <= 2, qPrintable(faxstatSaid));
            continue;
        }
        QVERIFY2(!theirs.isEmpty(), qPrintable(job + QLatin1String(": ") + faxstatSaid));
        QCOMPARE(ours, theirs);
        m_conn->job_select(job.toInt());
        // The STATE parameter, read for a job selected in the long-lived session, must agree with
        // the listing: W goes with a value that begins with R, any other letter with one that
        // begins with P.
        QCOMPARE(m_conn->job_param_get(QStringLiteral("STATE")).left(1),
                 theirs == QLatin1String("W") ? QStringLiteral("R") : QStringLiteral("P"));
    }
}

// --------------------------------------------------------------- transfers

void TestHylafaxConnection::uploads_data()
{
    QTest::addColumn<qint64>("size");
    // Nothing to transfer, yet the file must still appear on the server and the progress handler
    // must still be called, with 0 as the first and the last value.
    QTest::newRow("empty file") << qint64(0);
    QTest::newRow("50 MB") << qint64(50) * 1024 * 1024;
}

void TestHylafaxConnection::uploads()
{
    QFETCH(qint64, size);
    const QString path = m_dir.filePath(QStringLiteral("upload.bin"));
    QVERIFY(writePattern(path, size));
    QCOMPARE(m_conn->Connect(m_server.address(), m_server.user(), m_server.password()), 0);
    QList<std::pair<qint64, qint64>> progress;
    // The handler refers to `progress`, a local variable, while m_conn lives on into cleanup().
    // That is why the handler is removed again at the end of the test.
    m_conn->setProgressHandler([&](qint64 done, qint64 total) { progress.append({done, total}); });
    // From nothing to all of it, never backwards, the same total throughout.
    const auto checkProgress = [&](qint64 total) {
        // A failed check in here leaves only the lambda, so the test function asks
        // currentTestFailed() after each call and returns by itself.
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.first().first, qint64(0));
        QCOMPARE(progress.last().first, size);
        for (qsizetype i = 0; i < progress.size(); ++i) {
            QCOMPARE(progress[i].second, total);
            if (i > 0)
                QVERIFY(progress[i].first >= progress[i - 1].first);
        }
    };
    // Whatever mode the session was left in, files go up as binary streams.
    m_conn->docmd(QStringLiteral("TYPE A"));
    const QString name = m_conn->storefile(path);
    QVERIFY2(name.startsWith(QLatin1String("/tmp/doc")), qPrintable(name));
    checkProgress(size);
    if (QTest::currentTestFailed())
        return;
    // The download is judged on its own reports and has to start from 0 again.
    progress.clear();
    // STOT files live while the session does.
    const QString onServer = m_server.spoolDir() + name;
    QCOMPARE(QFileInfo(onServer).size(), size);
    QCOMPARE(fileHash(onServer), fileHash(path));
    // And they come back the same.
    const QString back = m_dir.filePath(QStringLiteral("back.bin"));
    m_conn->retrfile(name, back);
    QCOMPARE(fileHash(back), fileHash(path));
    checkProgress(-1); // the server does not say how large a file is
    if (QTest::currentTestFailed())
        return;
    m_conn->setProgressHandler({});
    m_conn->docmd(QStringLiteral("NOOP"));
    // Removed here because the directory lasts for the whole run and would otherwise keep two
    // files of 50 MB each.
    QFile::remove(back);
    QFile::remove(path);
}

void TestHylafaxConnection::faxFetchedByteForByte()
{
    QString error;
    QVERIFY2(m_server.addReceivedFax(QStringLiteral("fax00061.tif"), 0640, &error,
                                     QStringLiteral("Fetched byte for byte")),
             qPrintable(error));
    QCOMPARE(m_conn->Connect(m_server.address(), m_server.user(), m_server.password()), 0);
    // Leaves the session in text mode on purpose: retrfile() has to switch to binary itself,
    // whatever command came before.
    m_conn->docmd(QStringLiteral("TYPE A")); // would turn LF into CR LF
    const QString local = m_dir.filePath(QStringLiteral("tvx61.tif"));
    m_conn->retrfile(QStringLiteral("recvq/fax00061.tif"), local);
    QFile original(m_server.spoolDir() + QStringLiteral("/recvq/fax00061.tif"));
    QVERIFY(original.open(QIODevice::ReadOnly));
    QFile fetched(local);
    QVERIFY(fetched.open(QIODevice::ReadOnly));
    const QByteArray bytes = fetched.readAll();
    // Keeps two empty or nearly empty files from passing as a match.
    QVERIFY(bytes.size() > 1000);
    QCOMPARE(bytes, original.readAll());
}

void TestHylafaxConnection::failedFetchLeavesNoFile()
{
    QCOMPARE(m_conn->Connect(m_server.address(), m_server.user(), m_server.password()), 0);
    const QString local = m_dir.filePath(QStringLiteral("tvx62.tif"));
    QFile reserved(local);
    QVERIFY(reserved.open(QIODevice::WriteOnly));
    // Three known bytes, to tell an untouched file from one that was emptied or replaced by the
    // failed download.
    reserved.write("old");
    reserved.close();
    try {
        m_conn->retrfile(QStringLiteral("recvq/fax99999.tif"), local);
        QFAIL("no error raised");
    } catch (const FaxError& e) {
        QCOMPARE(e.code(), 550);
        QVERIFY2(e.text().startsWith(QLatin1String("recvq/fax99999.tif: ")), qPrintable(e.text()));
    }
    // The file was there before the download: it stays as it was.
    QVERIFY(reserved.open(QIODevice::ReadOnly));
    QCOMPARE(reserved.readAll(), QByteArray("old"));
    reserved.close();
    // One the download made itself is gone again.
    const QString fresh = m_dir.filePath(QStringLiteral("tvx63.tif"));
    QVERIFY_THROWS_EXCEPTION(FaxError,
                             m_conn->retrfile(QStringLiteral("recvq/fax99999.tif"), fresh));
    QVERIFY(!QFile::exists(fresh));
    // Looks at hidden files too, and by part of the name, so a temporary file named after the
    // target would be found as well.
    QCOMPARE(
        QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("tvx63")),
        QStringList());
    // A local file that cannot be written: nothing asked of the server.
    QVERIFY_THROWS_EXCEPTION(FaxError,
                             m_conn->retrfile(QStringLiteral("recvq/fax99999.tif"),
                                              m_dir.filePath(QStringLiteral("no/such/dir/x"))));
    QVERIFY_THROWS_EXCEPTION(FaxError,
                             m_conn->storefile(m_dir.filePath(QStringLiteral("missing.ps"))));
    m_conn->docmd(QStringLiteral("NOOP"));
}

void TestHylafaxConnection::fullDiskNamesTheReasonAndTheFile()
{
    tolvex::test::SmallFilesystem disk;
    // Where the small disk cannot be set up, the test is skipped, unless the run is marked as one
    // in which nothing may be skipped; then it fails.
    if (!disk.mounted()) {
        if (tolvex::test::HfaxdServer::mustRun())
            QFAIL(qPrintable(disk.error()));
        QSKIP(qPrintable(disk.error()));
    }
    QString error;
    QVERIFY2(m_server.addReceivedFax(QStringLiteral("fax00072.tif"), 0640, &error),
             qPrintable(error));
    QCOMPARE(m_conn->Connect(m_server.address(), m_server.user(), m_server.password()), 0);
    // The disk is filled before the download starts, so the very first bytes of the fax have no
    // room.
    QVERIFY(disk.fill());
    const QString local = disk.filePath(QStringLiteral("fax.tif"));
    try {
        m_conn->retrfile(QStringLiteral("recvq/fax00072.tif"), local);
        QFAIL("no error raised");
    } catch (const FaxError& e) {
        // The user's file, not the temporary one beside it, and the system's reason.
        QCOMPARE(e.text(),
                 QStringLiteral("Cannot write the file %1: No space left on device").arg(local));
    }
    // Just the file that fills the disk is left: neither the target nor a temporary file has
    // stayed behind.
    QCOMPARE(QDir(disk.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral(".filler")});
    // Only the transfer failed: the session goes on, and with room the file comes.
    m_conn->docmd(QStringLiteral("NOOP"));
    disk.release();
    m_conn->retrfile(QStringLiteral("recvq/fax00072.tif"), local);
    QVERIFY(QFileInfo(local).size() > 0);
}

void TestHylafaxConnection::deleteRefusedByPermissions()
{
    QString error;
    // The two faxes are given modes that differ in the group's write permission: 0640 has to be
    // refused, 0660 accepted.
    QVERIFY2(m_server.addReceivedFax(QStringLiteral("fax00071.tif"), 0640, &error),
             qPrintable(error));
    QVERIFY2(m_server.addReceivedFax(QStringLiteral("fax00072.tif"), 0660, &error),
             qPrintable(error));
    QCOMPARE(m_conn->Connect(m_server.address(), m_server.user(), m_server.password()), 0);
    try {
        m_conn->deletefile(QStringLiteral("recvq/fax00071.tif"));
        QFAIL("no error raised");
    } catch (const FaxError& e) {
        QCOMPARE(e.code(), 550);
        QCOMPARE(e.text(), QStringLiteral("recvq/fax00071.tif: Operation not permitted."));
    }
    // Looks into the spool itself, since a reply alone does not prove that the file was kept or,
    // below, removed.
    QVERIFY(QFile::exists(m_server.spoolDir() + QStringLiteral("/recvq/fax00071.tif")));
    m_conn->deletefile(QStringLiteral("recvq/fax00072.tif"));
    QVERIFY(!QFile::exists(m_server.spoolDir() + QStringLiteral("/recvq/fax00072.tif")));
}

// ------------------------------------------------------------------ misc

void TestHylafaxConnection::debugLogMasksPassword()
{
    // Neither "logs" nor "logs/new" exists yet, so the component has to create both directories as
    // well as the file.
    const QString log = m_dir.filePath(QStringLiteral("logs/new/tolvex.log"));
    m_conn->setdebuginfo(1, log);
    // Under this mask a file made the usual way gets 0644 and a directory 0755. The 0600 and 0700
    // expected below can then come only from the component. The mask belongs to the whole process,
    // so the old one is put back.
    const mode_t oldMask = ::umask(022);
    QCOMPARE(m_conn->Connect(m_server.address(), m_server.user(), m_server.password()), 0);
    ::umask(oldMask);
    m_conn->docmd(QStringLiteral("NOOP"));
    m_conn->Close();
    // User names, job lists and fax numbers: the owner's alone, also a log
    // an earlier run left readable to others.
    const auto mode = [](const QString& path) {
        struct stat st
        {
        };
        // The mask strips the file type and leaves the permission bits. A path that cannot be
        // examined gives 0, which equals none of the expected modes, so a missing log fails the
        // test too.
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0u;
    };
    QCOMPARE(mode(log), 0600u);
    QCOMPARE(mode(m_dir.filePath(QStringLiteral("logs"))), 0700u);
    QCOMPARE(mode(m_dir.filePath(QStringLiteral("logs/new"))), 0700u);
    const QString older = m_dir.filePath(QStringLiteral("older.log"));
    QVERIFY(QFile(older).open(QIODevice::WriteOnly));
    // Set explicitly, so that the log starts out readable to others whatever mask the process runs
    // under. Opening it for a new session has to narrow it to 0600.
    QVERIFY(::chmod(QFile::encodeName(older).constData(), 0644) == 0);
    HylafaxConnection again;
    again.setdebuginfo(1, older);
    QCOMPARE(again.Connect(m_server.address(), m_server.user(), m_server.password()), 0);
    again.Close();
    QCOMPARE(mode(older), 0600u);
    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // Arrows show the direction: "->" was sent, "<-" was received. The user name is logged in
    // clear, the password as four stars.
    QVERIFY2(text.contains(QStringLiteral("-> USER ") + m_server.user()), qPrintable(text));
    QVERIFY(text.contains(QLatin1String("-> PASS ****")));
    QVERIFY(text.contains(QLatin1String("<- 230 ")));
    QVERIFY(text.contains(QLatin1String("-> NOOP")));
    // Searches the whole text, not just the PASS line, so the password may not turn up in any
    // other entry either.
    QVERIFY(!text.contains(m_server.password()));
    // Each line starts with its time.
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d"))
                .match(text)
                .hasMatch());

    // Level 0 writes nothing.
    const QString quiet = m_dir.filePath(QStringLiteral("quiet.log"));
    HylafaxConnection other;
    other.setdebuginfo(0, quiet);
    // The login has to succeed, for otherwise the missing log would prove nothing about level 0.
    QCOMPARE(other.Connect(m_server.address(), m_server.user(), m_server.password()), 0);
    other.Close();
    QVERIFY(!QFile::exists(quiet));
}

void TestHylafaxConnection::closeIsSafe()
{
    // Closing must do nothing when there is no session, both before the first Connect() and after
    // an earlier Close(). cleanup() relies on this, as it calls Close() whatever state a test left
    // behind.
    m_conn->Close(); // never connected
    QCOMPARE(m_conn->Connect(m_server.address(), m_server.user(), m_server.password()), 0);
    m_conn->Close();
    m_conn->Close();
    try {
        // A listing needs a data connection as well; it must be refused for lack of a session
        // before anything of that kind is tried.
        m_conn->getfolder(QStringLiteral("recvq"));
        QFAIL("no error raised");
    } catch (const FaxError& e) {
        QCOMPARE(e.code(), 0);
        QCOMPARE(e.text(), QStringLiteral("Not connected to the fax server."));
    }
}

// Supplies a main() with a QCoreApplication, which gives sockets and timers their event loop
// without needing a display. The .moc file is included below because the Q_OBJECT class is defined
// in this source file and not in a header.
QTEST_GUILESS_MAIN(TestHylafaxConnection)
#include "test_hylafax_connection.moc"
