// The HylaFAX component against a server that never stops talking or talks
// nonsense. hfaxd cannot be made to do this, so a scripted server on its own
// thread plays it: it writes while the component blocks, as a real peer would.

#include "session/hylafax/hylafaxconnection.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <functional>

using tolvex::FaxError;
using tolvex::HylafaxConnection;

namespace {

// Peak resident memory of this process so far, in bytes.
qint64 peakRss()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

enum class Flood
{
    None,
    Line,         // one reply line without an end
    Continuation, // "200-" lines without the final one
    Garbage,      // lines without a reply code
    Replies,      // complete replies nobody asked for
    Listing,      // a listing without an end
    LateReply,    // an extra reply some time after the right one
    SlowGreeting, // a greeting trickling in, one byte at a time
};

// What the server does once it sees `trigger` (or at once for the greeting).
struct Script
{
    Flood flood = Flood::None;
    QByteArray trigger;
};

class HostileServer : public QObject
{
public:
    explicit HostileServer(Script script)
        : m_script(std::move(script)), m_control(this), m_data(this)
    {
    }

    void start()
    {
        m_control.listen(QHostAddress::LocalHost);
        m_data.listen(QHostAddress::LocalHost);
        connect(&m_control, &QTcpServer::newConnection, this, &HostileServer::accept);
        connect(&m_data, &QTcpServer::newConnection, this, &HostileServer::acceptData);
        port = m_control.serverPort();
    }
    std::atomic<quint16> port{0};

private:
    void accept()
    {
        QTcpSocket* s = m_control.nextPendingConnection();
        s->setParent(this);
        connect(s, &QTcpSocket::readyRead, this, [this, s] { onRead(s); });
        if (m_script.flood == Flood::SlowGreeting) {
            auto* timer = new QTimer(s);
            connect(timer, &QTimer::timeout, s, [s] { s->write("1"); });
            timer->start(20);
            return;
        }
        s->write("220 hostile ready.\r\n");
    }

    void onRead(QTcpSocket* s)
    {
        m_buffer += s->readAll();
        qsizetype end;
        while ((end = m_buffer.indexOf("\r\n")) >= 0) {
            const QByteArray line = m_buffer.left(end);
            m_buffer.remove(0, end + 2);
            answer(s, line);
        }
    }

    void answer(QTcpSocket* s, const QByteArray& line)
    {
        if (line.startsWith("USER ")) {
            s->write("230 User x logged in.\r\n");
        } else if (line == "EPSV") {
            s->write(QStringLiteral("229 Entering Extended Passive Mode (|||%1|)\r\n")
                         .arg(m_data.serverPort())
                         .toLatin1());
        } else if (line == m_script.trigger && m_script.flood == Flood::Listing) {
            s->write("150 Opening new data connection for \"sendq\".\r\n");
        } else if (line == m_script.trigger && m_script.flood == Flood::LateReply) {
            s->write("200 Command okay.\r\n");
            QTimer::singleShot(100, s, [s] { s->write("250 Late and unasked.\r\n"); });
        } else if (line == m_script.trigger) {
            static const QByteArray openers[] = {"200 ", "200-", "", "200 ok\r\n"};
            static const QByteArray chunks[] = {QByteArray(64 * 1024, 'x'),
                                                QByteArray("200-more\r\n").repeated(4096),
                                                QByteArray("no code here\r\n").repeated(4096),
                                                QByteArray("200 ok\r\n").repeated(4096)};
            const int i = int(m_script.flood) - int(Flood::Line);
            s->write(openers[i]);
            flood(s, chunks[i]);
        } else if (line.startsWith("JPARM ")) {
            s->write("213 value of " + line.mid(6) + "\r\n");
        } else {
            s->write("200 Command okay.\r\n");
        }
    }

    void acceptData()
    {
        QTcpSocket* s = m_data.nextPendingConnection();
        s->setParent(this);
        if (m_script.flood == Flood::Listing)
            flood(s, QByteArray("7|127|W|tester|5551234| 0:1 | 0:12|  |\r\n").repeated(4096));
    }

    // Keeps writing chunk as fast as the peer takes it, holding little here.
    static void flood(QTcpSocket* s, const QByteArray& chunk)
    {
        connect(s, &QTcpSocket::bytesWritten, s, [s, chunk] {
            if (s->bytesToWrite() < 4 * chunk.size())
                s->write(chunk);
        });
        s->write(chunk);
    }

    Script m_script;
    QTcpServer m_control;
    QTcpServer m_data;
    QByteArray m_buffer;
};

// The server on its own thread for the length of one test.
class ServerThread
{
public:
    explicit ServerThread(Script script) : m_server(new HostileServer(std::move(script)))
    {
        m_server->moveToThread(&m_thread);
        QObject::connect(&m_thread, &QThread::finished, m_server, &QObject::deleteLater);
        m_thread.start();
        QMetaObject::invokeMethod(
            m_server, [this] { m_server->start(); }, Qt::BlockingQueuedConnection);
    }
    ~ServerThread()
    {
        m_thread.quit();
        m_thread.wait();
    }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(m_server->port.load()); }

private:
    QThread m_thread;
    HostileServer* m_server;
};

} // namespace

class TestHostileServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void floodsEndTheSession_data();
    void floodsEndTheSession();
    void connectKeepsItsLimit();
    void lateReplyIsNotTakenForTheNext();
};

void TestHostileServer::floodsEndTheSession_data()
{
    QTest::addColumn<int>("flood");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QString>("message");

    QTest::newRow("endless line")
        << int(Flood::Line) << QByteArray("NOOP")
        << "The fax server sent a reply line longer than 64 KiB; the connection was closed.";
    QTest::newRow("endless continuation")
        << int(Flood::Continuation) << QByteArray("NOOP")
        << "The fax server sent a reply larger than 1 MiB or of more than 10000 lines; the "
           "connection was closed.";
    QTest::newRow("garbage without codes")
        << int(Flood::Garbage) << QByteArray("NOOP")
        << "The fax server sent a reply larger than 1 MiB or of more than 10000 lines; the "
           "connection was closed.";
    QTest::newRow("endless replies")
        << int(Flood::Replies) << QByteArray("NOOP")
        << "The fax server sent more than 100 replies that no command asked for; the connection "
           "was closed.";
    QTest::newRow("endless listing")
        << int(Flood::Listing) << QByteArray("LIST sendq")
        << "The fax server sent a listing larger than 64 MiB; the connection was closed.";
}

void TestHostileServer::floodsEndTheSession()
{
    QFETCH(int, flood);
    QFETCH(QByteArray, command);
    QFETCH(QString, message);
    ServerThread server({Flood(flood), command});
    HylafaxConnection conn;
    conn.setReplyTimeout(10000);
    QCOMPARE(conn.Connect(server.address(), QStringLiteral("x"), QStringLiteral("y")), 0);
    const qint64 before = peakRss();
    try {
        if (command.startsWith("LIST")) {
            conn.getfolder(QStringLiteral("sendq"));
        } else {
            conn.docmd(QString::fromLatin1(command));
            // A reply that came whole: the flood behind it meets the next command.
            conn.docmd(QStringLiteral("TYPE I"));
        }
        QFAIL("no error raised");
    } catch (const FaxError& e) {
        QCOMPARE(e.code(), 0);
        QCOMPARE(e.text(), message);
    }
    // Bounded: the listing's limit and a little, not gigabytes.
    const qint64 grown = peakRss() - before;
    qInfo("peak RSS grew by %lld KiB", grown / 1024);
    QVERIFY2(grown < 256LL * 1024 * 1024, qPrintable(QString::number(grown)));
    // The session is over, and says so.
    try {
        conn.docmd(QStringLiteral("NOOP"));
        QFAIL("no error raised");
    } catch (const FaxError& e) {
        QCOMPARE(e.text(), QStringLiteral("Not connected to the fax server."));
    }
}

void TestHostileServer::connectKeepsItsLimit()
{
    // A greeting that never ends but never passes a size limit either.
    ServerThread server({Flood::SlowGreeting, {}});
    HylafaxConnection conn;
    conn.setConnectTimeout(1500);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(conn.Connect(server.address(), QStringLiteral("x"), QStringLiteral("y")),
             HylafaxConnection::NO_CONNECTION);
    // The limit itself and some slack for a loaded machine, not a second one.
    QVERIFY2(timer.elapsed() < 2 * 1500, qPrintable(QString::number(timer.elapsed())));
}

void TestHostileServer::lateReplyIsNotTakenForTheNext()
{
    ServerThread server({Flood::LateReply, "NOOP"});
    HylafaxConnection conn;
    QCOMPARE(conn.Connect(server.address(), QStringLiteral("x"), QStringLiteral("y")), 0);
    conn.docmd(QStringLiteral("NOOP"));
    // No events processed meanwhile: the late reply waits in the kernel.
    QThread::msleep(400);
    QCOMPARE(conn.job_param_get(QStringLiteral("TOUSER")), QStringLiteral("value of TOUSER"));
}

QTEST_GUILESS_MAIN(TestHostileServer)
#include "test_hostile_server.moc"
