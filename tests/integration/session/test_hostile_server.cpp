// SPDX-License-Identifier: GPL-3.0-or-later
// The HylaFAX component against a server that never stops talking or talks
// nonsense. hfaxd cannot be made to do this, so a scripted server on its own
// thread plays it: it writes while the component blocks, as a real peer would.

#include "session/hylafax/hylafaxconnection.h"
#include "session/hylafax/hylafaxevents.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

using tolvex::FaxCancelled;
using tolvex::FaxError;
using tolvex::HylafaxConnection;
using tolvex::HylafaxEventWatcher;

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
    Line,          // one reply line without an end
    Continuation,  // "200-" lines without the final one
    Garbage,       // lines without a reply code
    Replies,       // complete replies nobody asked for
    Listing,       // a listing without an end
    LateReply,     // an extra reply some time after the right one
    SlowGreeting,  // a greeting trickling in, one byte at a time
    Waiting,       // "wait" (1xx) lines, a few at a time, never an answer
    WaitingSlowly, // one "wait" line now and then, never an answer
    Strays,        // the answer, and unasked replies right behind it
    Answer,        // `answer` as it stands
    Download,      // a file without an end
    Silent,        // accepts, never greets
    Trickle,       // the download slowly; the upload taken slowly
    Events,        // registers for events and connects back as `eventFrom` says
    FullBacklog,   // for its first second, every listen queue is full
};

// Where the connection back for events comes from.
enum class EventFrom
{
    ServerPort,   // the control port − 1, as hfaxd does
    OtherPort,    // the server's address, any port
    OtherAddress, // another address, the control port − 1
    Nowhere,      // never (behind NAT or a firewall)
};

// What the server does once it sees `trigger` (or at once for the greeting).
struct Script
{
    Flood flood = Flood::None;
    QByteArray trigger;
    QByteArray answer = {};
    EventFrom eventFrom = EventFrom::ServerPort;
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
        if (m_script.flood == Flood::FullBacklog) {
            // One connection waiting to be accepted fills such a queue.
            m_control.setListenBacklogSize(0);
            m_data.setListenBacklogSize(0);
        }
        m_control.listen(QHostAddress::LocalHost);
        m_data.listen(QHostAddress::LocalHost);
        connect(&m_control, &QTcpServer::newConnection, this, &HostileServer::accept);
        connect(&m_data, &QTcpServer::newConnection, this, &HostileServer::acceptData);
        port = m_control.serverPort();
        if (m_script.flood == Flood::FullBacklog)
            fillQueue(m_control, &m_controlFillers);
    }
    std::atomic<quint16> port{0};

private:
    void accept()
    {
        QTcpSocket* s = m_control.nextPendingConnection();
        s->setParent(this);
        if (m_controlFillers > 0) {
            --m_controlFillers;
            s->close();
            return;
        }
        m_session = s;
        connect(s, &QTcpSocket::readyRead, this, [this, s] { onRead(s); });
        if (m_script.flood == Flood::Silent)
            return;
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
            if (m_script.flood == Flood::FullBacklog)
                fillQueue(m_data, &m_dataFillers);
            s->write(QStringLiteral("229 Entering Extended Passive Mode (|||%1|)\r\n")
                         .arg(m_data.serverPort())
                         .toLatin1());
        } else if (line == m_script.trigger && m_script.flood == Flood::Listing) {
            s->write("150 Opening new data connection for \"sendq\".\r\n");
        } else if (line == m_script.trigger && m_script.flood == Flood::LateReply) {
            s->write("200 Command okay.\r\n");
            QTimer::singleShot(100, s, [s] { s->write("250 Late and unasked.\r\n"); });
        } else if (line == "LIST sendq" && m_script.flood == Flood::FullBacklog) {
            // The data connection may still wait to be accepted here.
            m_listing = true;
            if (m_dataSession)
                serveListing();
        } else if (line == m_script.trigger && m_script.flood == Flood::Waiting) {
            // Few at a time, so that the client meets them as replies to
            // its command, not as a heap of unasked ones it did not read.
            auto* timer = new QTimer(s);
            connect(timer, &QTimer::timeout, s,
                    [s] { s->write(QByteArray("110 Still working.\r\n").repeated(5)); });
            timer->start(20);
        } else if (line == m_script.trigger && m_script.flood == Flood::WaitingSlowly) {
            auto* timer = new QTimer(s);
            connect(timer, &QTimer::timeout, s, [s] { s->write("110 Still working.\r\n"); });
            timer->start(100);
        } else if (line == m_script.trigger && m_script.flood == Flood::Strays) {
            QByteArray replies = "200 Command okay.\r\n";
            for (int i = 1; i <= 30; ++i)
                replies += "200 unsolicited " + QByteArray::number(i) + "\r\n";
            s->write(replies);
        } else if (line == m_script.trigger && m_script.flood == Flood::Answer) {
            s->write(m_script.answer);
        } else if (line.startsWith("RETR ") || line == "STOT") {
            s->write("150 FILE: /tmp/doc1.ps (Opening new data connection).\r\n");
            if (m_dataSession)
                startTransfer(m_dataSession, line == "STOT");
            m_transfer = line == "STOT" ? 2 : 1;
        } else if (line.startsWith("EPRT ") && m_script.flood == Flood::Events) {
            m_eventPort = quint16(line.split('|').value(3).toUInt());
            s->write("200 EPRT command successful.\r\n");
        } else if (line.startsWith("SITE TRIGGER") && m_script.flood == Flood::Events) {
            connectBack(s);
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
        if (m_dataFillers > 0) {
            --m_dataFillers;
            s->close();
            return;
        }
        if (m_script.flood == Flood::Listing)
            flood(s, QByteArray("7|127|W|tester|5551234| 0:1 | 0:12|  |\r\n").repeated(4096));
        m_dataSession = s;
        if (m_listing)
            serveListing();
        if (m_transfer != 0)
            startTransfer(s, m_transfer == 2);
        if (m_script.flood != Flood::Download && m_script.flood != Flood::Trickle)
            return;
        // As hfaxd does, a transfer the client broke off is answered.
        connect(s, &QTcpSocket::disconnected, this, [this] {
            if (m_session)
                m_session->write(m_script.flood == Flood::Trickle && m_transfer == 2
                                     ? "226 Transfer complete (FILE: /tmp/doc1.ps).\r\n"
                                     : "426 Data connection: Broken pipe.\r\n");
        });
    }

    void serveListing()
    {
        m_listing = false;
        m_session->write("150 Opening new data connection for \"sendq\".\r\n");
        m_dataSession->write("7|127|W|tester|5551234| 0:1 | 0:12|  |\r\n");
        m_dataSession->disconnectFromHost();
        m_session->write("226 Transfer complete.\r\n");
    }

    // Makes a connection that is not accepted for a second, so that until
    // then the kernel drops further connection requests, and each must
    // wait for its retransmission.
    void fillQueue(QTcpServer& server, int* fillers)
    {
        server.pauseAccepting();
        auto* filler = new QTcpSocket(this);
        filler->connectToHost(QHostAddress::LocalHost, server.serverPort());
        if (filler->waitForConnected(1000))
            ++*fillers;
        QTimer::singleShot(1000, this, [&server] { server.resumeAccepting(); });
    }

    void startTransfer(QTcpSocket* s, bool upload)
    {
        if (upload) {
            // Taken 64 KiB at a time, ten times a second.
            s->setReadBufferSize(64 * 1024);
            auto* timer = new QTimer(s);
            connect(timer, &QTimer::timeout, s, [s] { s->read(64 * 1024); });
            timer->start(100);
            return;
        }
        if (m_script.flood == Flood::Download) {
            flood(s, QByteArray(256 * 1024, 'D'));
        } else if (m_script.flood == Flood::Trickle) {
            auto* timer = new QTimer(s);
            connect(timer, &QTimer::timeout, s, [s] { s->write(QByteArray(16 * 1024, 'T')); });
            timer->start(50);
        }
    }

    void connectBack(QTcpSocket* control)
    {
        if (m_script.eventFrom == EventFrom::Nowhere)
            return; // the client waits for nothing
        auto* back = new QTcpSocket(this);
        const quint16 serverPort = quint16(m_control.serverPort() - 1);
        bool bound = false;
        switch (m_script.eventFrom) {
        case EventFrom::ServerPort:
            bound = back->bind(QHostAddress::LocalHost, serverPort);
            break;
        case EventFrom::OtherPort:
            bound = back->bind(QHostAddress::LocalHost, 0);
            break;
        case EventFrom::OtherAddress:
            bound = back->bind(QHostAddress(QStringLiteral("127.0.0.2")), serverPort);
            break;
        case EventFrom::Nowhere:
            break;
        }
        if (!bound) {
            control->write("425 Cannot create data socket.\r\n");
            return;
        }
        connect(back, &QTcpSocket::connected, this, [control, back] {
            control->write("150 Data connection for events.\r\n");
            back->write("123456 100 JOB 7 (dest 5551234 pri 127 com ): Created\r\n");
        });
        back->connectToHost(QHostAddress::LocalHost, m_eventPort);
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
    QPointer<QTcpSocket> m_session;
    QPointer<QTcpSocket> m_dataSession;
    int m_transfer = 0; // 1 download, 2 upload
    bool m_listing = false;
    int m_controlFillers = 0;
    int m_dataFillers = 0;
    quint16 m_eventPort = 0;
};

// Runs body on the calling thread, or on a thread of its own that runs no
// event loop, as the session's worker does.
void runOn(bool worker, const std::function<void()>& body)
{
    if (!worker) {
        body();
        return;
    }
    std::unique_ptr<QThread> thread(QThread::create(body));
    thread->start();
    thread->wait();
}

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
    void retransmittedHandshakeStillConnects_data();
    void retransmittedHandshakeStillConnects();
    void jobNumbersWholeOrRefused_data();
    void jobNumbersWholeOrRefused();
    void downloadStopsAtItsLimit();
    void abortEndsTheCallAtOnce_data();
    void abortEndsTheCallAtOnce();
    void eventConnectionOnlyFromTheServer_data();
    void eventConnectionOnlyFromTheServer();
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
    QTest::newRow("1xx for ever")
        << int(Flood::Waiting) << QByteArray("NOOP")
        << "The fax server sent more than 100 preliminary replies to one command; the connection "
           "was closed.";
    // The reply limit covers them all, not each one.
    QTest::newRow("1xx slowly for ever") << int(Flood::WaitingSlowly) << QByteArray("NOOP")
                                         << "The fax server did not answer within 2 seconds.";
    QTest::newRow("stray replies behind the answer")
        << int(Flood::Strays) << QByteArray("NOOP")
        << "The fax server sent replies that no command asked for; the connection was closed.";
}

void TestHostileServer::floodsEndTheSession()
{
    QFETCH(int, flood);
    QFETCH(QByteArray, command);
    QFETCH(QString, message);
    ServerThread server({Flood(flood), command});
    HylafaxConnection conn;
    conn.setReplyTimeout(flood == int(Flood::WaitingSlowly) ? 2000 : 10000);
    QCOMPARE(conn.Connect(server.address(), QStringLiteral("x"), QStringLiteral("y")), 0);
    const qint64 before = peakRss();
    QElapsedTimer timer;
    timer.start();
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
    // One reply limit, not one for each of a hundred preliminaries.
    QVERIFY2(timer.elapsed() < 9000, qPrintable(QString::number(timer.elapsed())));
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

void TestHostileServer::retransmittedHandshakeStillConnects_data()
{
    QTest::addColumn<bool>("worker");
    QTest::newRow("on the application's thread") << false;
    QTest::newRow("on a worker thread") << true;
}

void TestHostileServer::retransmittedHandshakeStillConnects()
{
    QFETCH(bool, worker);
    ServerThread server({Flood::FullBacklog, {}});
    int result = -1;
    qint64 loginMs = -1;
    qint64 listingMs = -1;
    QString listing;
    runOn(worker, [&] {
        HylafaxConnection conn;
        QElapsedTimer timer;
        timer.start();
        result = conn.Connect(server.address(), QStringLiteral("x"), QStringLiteral("y"));
        loginMs = timer.elapsed();
        if (result != 0)
            return;
        timer.start();
        try {
            listing = conn.getfolder(QStringLiteral("sendq"));
        } catch (const FaxError& e) {
            listing = e.text();
        }
        listingMs = timer.elapsed();
    });
    QCOMPARE(result, 0);
    // The first request was really dropped: the login came after a resend.
    QVERIFY2(loginMs >= 900, qPrintable(QString::number(loginMs)));
    QCOMPARE(listing, QStringLiteral("7|127|W|tester|5551234| 0:1 | 0:12|  |\r\n"));
    QVERIFY2(listingMs >= 900, qPrintable(QString::number(listingMs)));
}

void TestHostileServer::jobNumbersWholeOrRefused_data()
{
    QTest::addColumn<QByteArray>("number");
    QTest::addColumn<QString>("taken"); // empty: refused

    QTest::newRow("nine digits") << QByteArray("123456789") << QStringLiteral("123456789");
    QTest::newRow("ten digits") << QByteArray("1234567890") << QStringLiteral("1234567890");
    QTest::newRow("largest int") << QByteArray("2147483647") << QStringLiteral("2147483647");
    QTest::newRow("beyond an int") << QByteArray("9876543210") << QString();
    QTest::newRow("twenty digits") << QByteArray("12345678901234567890") << QString();
    QTest::newRow("zero") << QByteArray("0") << QString();
}

void TestHostileServer::jobNumbersWholeOrRefused()
{
    QFETCH(QByteArray, number);
    QFETCH(QString, taken);
    const QByteArray answer =
        "200 New job created: jobid: " + number + " groupid: " + number + ".\r\n";
    ServerThread server({Flood::Answer, "JNEW", answer});
    HylafaxConnection conn;
    QCOMPARE(conn.Connect(server.address(), QStringLiteral("x"), QStringLiteral("y")), 0);
    try {
        const QString id = conn.job_new();
        QVERIFY2(!taken.isEmpty(), qPrintable(id));
        QCOMPARE(id, taken);
    } catch (const FaxError& e) {
        QVERIFY2(taken.isEmpty(), qPrintable(e.text()));
        QCOMPARE(e.text(),
                 QStringLiteral("The fax server gave the new job a number the program cannot "
                                "use: New job created: jobid: %1 groupid: %1.")
                     .arg(QString::fromLatin1(number)));
    }
}

void TestHostileServer::downloadStopsAtItsLimit()
{
    ServerThread server({Flood::Download, {}});
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    HylafaxConnection conn;
    conn.setDownloadLimit(3 * 1024 * 1024);
    QCOMPARE(conn.Connect(server.address(), QStringLiteral("x"), QStringLiteral("y")), 0);
    const QString target = dir.filePath(QStringLiteral("fax.tif"));
    try {
        conn.retrfile(QStringLiteral("recvq/fax00001.tif"), target);
        QFAIL("no error raised");
    } catch (const FaxError& e) {
        QCOMPARE(e.text(), QStringLiteral("The file from the fax server is larger than the limit "
                                          "of 3 MiB; the download was stopped."));
    }
    // Nothing half-done stays behind, under any name.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
    // The server said how the transfer ended, so the session goes on.
    QCOMPARE(conn.job_param_get(QStringLiteral("TOUSER")), QStringLiteral("value of TOUSER"));
}

void TestHostileServer::abortEndsTheCallAtOnce_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<bool>("worker");
    for (const bool worker : {false, true}) {
        const char* const where = worker ? "worker thread" : "application's thread";
        QTest::addRow("connect to a server that never greets, %s", where)
            << QStringLiteral("connect") << worker;
        QTest::addRow("slow upload, %s", where) << QStringLiteral("upload") << worker;
        QTest::addRow("slow download, %s", where) << QStringLiteral("download") << worker;
        QTest::addRow("asked for between calls, %s", where) << QStringLiteral("idle") << worker;
    }
}

void TestHostileServer::abortEndsTheCallAtOnce()
{
    QFETCH(QString, call);
    QFETCH(bool, worker);
    ServerThread server({call == QLatin1String("connect") ? Flood::Silent : Flood::Trickle, {}});
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString upload = dir.filePath(QStringLiteral("big.ps"));
    const qint64 uploadSize = 64LL * 1024 * 1024;
    {
        QFile f(upload);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(uploadSize));
    }
    const QString target = dir.filePath(QStringLiteral("fax.tif"));

    // Created, used and destroyed on one thread, as the session's worker does.
    std::atomic<HylafaxConnection*> current{nullptr};
    std::mutex currentInUse; // held while the canceller calls it
    std::atomic<qint64> done{-1};
    std::atomic<qint64> total{-2};
    std::atomic<int> reports{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> aborted{false};
    QElapsedTimer sinceAbort;
    // From another thread, as a Cancel button's would: once the transfer is
    // under way, or a while into the connect.
    std::thread canceller([&] {
        const QDeadlineTimer until(5000);
        while (!stop && !until.hasExpired() &&
               (!current.load() || (call != QLatin1String("connect") && done.load() <= 0)))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (stop || !current.load())
            return;
        if (call == QLatin1String("connect"))
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const std::lock_guard lock(currentInUse);
        if (HylafaxConnection* conn = current.load()) {
            sinceAbort.start();
            aborted = true;
            conn->abortCall();
        }
    });

    int login = -1;
    qint64 elapsed = -1;
    qint64 afterAbort = -1;
    QString outcome;
    bool connectedAfter = true;
    QString next;
    runOn(worker, [&] {
        HylafaxConnection conn;
        if (call != QLatin1String("connect")) {
            login = conn.Connect(server.address(), QStringLiteral("x"), QStringLiteral("y"));
            if (login != 0)
                return;
        }
        conn.setProgressHandler([&](qint64 d, qint64 t) {
            done = d;
            total = t;
            ++reports;
        });
        if (call == QLatin1String("idle"))
            conn.abortCall(); // before the call: that call ends
        else
            current = &conn;
        QElapsedTimer timer;
        timer.start();
        try {
            if (call == QLatin1String("connect"))
                conn.Connect(server.address(), QStringLiteral("x"), QStringLiteral("y"));
            else if (call == QLatin1String("upload"))
                conn.storefile(upload);
            else
                conn.retrfile(QStringLiteral("recvq/fax00001.tif"), target);
            outcome = QStringLiteral("no error raised");
        } catch (const FaxCancelled& e) {
            outcome = e.text();
        } catch (const FaxError& e) {
            outcome = QStringLiteral("not cancelled: ") + e.text();
        }
        elapsed = timer.elapsed();
        afterAbort = aborted ? sinceAbort.elapsed() : -1;
        stop = true;
        {
            const std::lock_guard lock(currentInUse);
            current = nullptr;
        }
        connectedAfter = conn.isConnected();
        // The session is over; the next call says so instead of being cancelled too.
        try {
            conn.docmd(QStringLiteral("NOOP"));
            next = QStringLiteral("no error raised");
        } catch (const FaxError& e) {
            next = e.text();
        }
    });
    stop = true;
    canceller.join();
    if (call != QLatin1String("connect"))
        QCOMPARE(login, 0);
    QCOMPARE(outcome, QStringLiteral("The operation was cancelled."));
    // At once: long before any of the component's limits (20 s and more).
    QVERIFY2(elapsed < 6000, qPrintable(QString::number(elapsed)));
    QVERIFY2(afterAbort < 2000, qPrintable(QString::number(afterAbort)));
    QVERIFY(!connectedAfter);
    QCOMPARE(next, QStringLiteral("Not connected to the fax server."));
    if (call == QLatin1String("upload")) {
        QVERIFY(reports.load() > 0);
        QCOMPARE(total.load(), uploadSize);
        QVERIFY2(done.load() > 0 && done.load() < uploadSize, qPrintable(QString::number(done)));
    } else if (call == QLatin1String("download")) {
        QVERIFY(reports.load() > 0);
        QCOMPARE(total.load(), qint64(-1));
        QVERIFY2(done.load() > 0, qPrintable(QString::number(done)));
        QVERIFY(!QFile::exists(target));
    }
}

void TestHostileServer::eventConnectionOnlyFromTheServer_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<bool>("taken");
    QTest::newRow("from the server's port") << int(EventFrom::ServerPort) << true;
    QTest::newRow("from another port") << int(EventFrom::OtherPort) << false;
    QTest::newRow("from another address") << int(EventFrom::OtherAddress) << false;
    QTest::newRow("never") << int(EventFrom::Nowhere) << false;
}

void TestHostileServer::eventConnectionOnlyFromTheServer()
{
    QFETCH(int, from);
    QFETCH(bool, taken);
    ServerThread server({Flood::Events, {}, {}, EventFrom(from)});
    HylafaxEventWatcher watcher(0, QString());
    watcher.setConnectBackTimeout(1000);
    int outcomes = 0;
    bool ok = false;
    QString why;
    QStringList events;
    watcher.onStarted = [&](bool started, const QString& reason) {
        ++outcomes;
        ok = started;
        why = reason;
    };
    watcher.onEvent = [&](const QString& line) { events.append(line); };
    QString startWhy;
    QElapsedTimer timer;
    timer.start();
    QVERIFY(watcher.start(server.address(), QStringLiteral("x"), QStringLiteral("y"), &startWhy));
    // start() only begins: the outcome comes from the event loop.
    QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(outcomes, 0);
    // The thread goes on meanwhile: its timers fire while the watcher waits.
    int ticks = 0;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, &probe, [&] { ++ticks; });
    probe.start(100);
    QTRY_COMPARE_WITH_TIMEOUT(outcomes, 1, 5000);
    if (!taken) {
        QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
        QVERIFY(!ok);
        QCOMPARE(why, QStringLiteral("the server did not open the event connection within 1 "
                                     "seconds"));
        QVERIFY(!watcher.isWatching());
        QVERIFY(events.isEmpty());
        return;
    }
    if (!ok && why.startsWith(QLatin1String("the server refused the event connection")))
        QSKIP("the port below the test server's was taken");
    QVERIFY2(ok, qPrintable(why));
    QVERIFY(watcher.isWatching());
    QTRY_COMPARE(events.size(), 1);
    QCOMPARE(events.first(),
             QStringLiteral("123456 100 JOB 7 (dest 5551234 pri 127 com ): Created"));
}

QTEST_GUILESS_MAIN(TestHostileServer)
#include "test_hostile_server.moc"
