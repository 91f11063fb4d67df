// SPDX-License-Identifier: GPL-3.0-or-later
// The harness itself: what it sets up must be what the real server shows,
// since every other integration test relies on it. Spoken over a raw socket
// so that a fault in the protocol client cannot hide a fault here.

#include "support/hfaxdserver.h"
#include "support/lineproxy.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>

using tolvex::test::HfaxdServer;
using tolvex::test::LineProxy;

namespace {

class RawSession
{
public:
    explicit RawSession(quint16 port)
    {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        if (m_socket.waitForConnected(5000))
            m_greeting = reply();
    }

    const QByteArray& greeting() const { return m_greeting; }
    QList<QByteArray> lines; // of the last reply

    // The last line of the reply.
    QByteArray reply()
    {
        QByteArray first;
        lines.clear();
        for (;;) {
            while (!m_socket.canReadLine())
                if (!m_socket.waitForReadyRead(15000))
                    return {};
            QByteArray line = m_socket.readLine();
            // Only the line end goes: an empty value ("213 ") keeps its space.
            while (line.endsWith('\n') || line.endsWith('\r'))
                line.chop(1);
            lines << line;
            if (line.size() < 4)
                continue;
            if (first.isEmpty())
                first = line.left(3);
            if (line.startsWith(first) && line[3] == ' ')
                return line;
        }
    }

    QByteArray command(const QByteArray& line)
    {
        m_socket.write(line + "\r\n");
        return reply();
    }

    // Sends a line and says whether any byte came back within ms.
    bool answersWithin(const QByteArray& line, int ms)
    {
        m_socket.write(line + "\r\n");
        m_socket.waitForBytesWritten(1000);
        return m_socket.bytesAvailable() > 0 || m_socket.waitForReadyRead(ms);
    }

    bool isOpen()
    {
        m_socket.waitForReadyRead(0);
        return m_socket.state() == QAbstractSocket::ConnectedState;
    }

    // Opens an event stream as a watcher does: the server connects back to
    // a port listening here. Returns the connection it made (owned by
    // listener), or null.
    QTcpSocket* openEvents(QTcpServer& listener)
    {
        if (!listener.listen(QHostAddress::LocalHost, 0))
            return nullptr;
        if (!command("EPRT |1|127.0.0.1|" + QByteArray::number(listener.serverPort()) + "|")
                 .startsWith("200"))
            return nullptr;
        m_socket.write("SITE TRIGGER J*R*\r\n");
        m_socket.flush();
        if (!listener.waitForNewConnection(10000) || !reply().startsWith("150"))
            return nullptr;
        return listener.nextPendingConnection();
    }

    bool login(const QString& user, const QString& password)
    {
        command("USER " + user.toLatin1());
        return command("PASS " + password.toLatin1()).startsWith("230");
    }

    QByteArray list(const QByteArray& folder)
    {
        const QByteArray epsv = command("EPSV");
        static const QRegularExpression portRe(QStringLiteral("\\|\\|\\|(\\d+)\\|"));
        const auto m = portRe.match(QString::fromLatin1(epsv));
        if (!m.hasMatch())
            return "EPSV failed: " + epsv;
        QTcpSocket data;
        data.connectToHost(QHostAddress::LocalHost, m.captured(1).toUShort());
        if (!data.waitForConnected(5000))
            return "data connection failed";
        m_socket.write("LIST " + folder + "\r\n");
        if (!reply().startsWith("150"))
            return "LIST refused";
        QByteArray text;
        while (data.state() == QAbstractSocket::ConnectedState && data.waitForReadyRead(15000))
            text += data.readAll();
        text += data.readAll();
        reply(); // 226
        return text;
    }

private:
    QTcpSocket m_socket;
    QByteArray m_greeting;
};

// A process that exists and is no zombie.
bool processRuns(int pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype end = text.lastIndexOf(')');
    return end > 0 && text.size() > end + 2 && text[end + 2] != 'Z';
}

int countLines(const QByteArray& text)
{
    return int(text.count("\r\n"));
}

} // namespace

class TestHarness : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { TOLVEX_REQUIRE_SERVER(m_server); }
    void cleanupTestCase() { m_server.stop(); }

    void greetsAndLogsInTheTestUser()
    {
        RawSession s(m_server.port());
        QVERIFY2(s.greeting().startsWith("220 "), s.greeting().constData());
        QVERIFY(s.login(m_server.user(), m_server.password()));
        QCOMPARE(m_server.address(), QStringLiteral("127.0.0.1:%1").arg(m_server.port()));
    }

    void refusesAWrongPassword()
    {
        RawSession s(m_server.port());
        QVERIFY(!s.login(m_server.user(), QStringLiteral("wrong")));
    }

    void addedUserLogsIn()
    {
        QString error;
        QVERIFY2(m_server.addUser(QStringLiteral("other"), QStringLiteral("pw2"), 1001, &error),
                 qPrintable(error));
        RawSession s(m_server.port());
        QVERIFY(s.login(QStringLiteral("other"), QStringLiteral("pw2")));
        RawSession t(m_server.port()); // the test user still logs in
        QVERIFY(t.login(m_server.user(), m_server.password()));
    }

    void receivedFaxVisibility_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<bool>("deletable");
        QTest::newRow("0660 listed, deletable") << "fax00101.tif" << 0660 << true << true;
        QTest::newRow("0640 listed, kept") << "fax00102.tif" << 0640 << true << false;
        QTest::newRow("0600 hidden") << "fax00103.tif" << 0600 << false << false;
    }

    void receivedFaxVisibility()
    {
        QFETCH(QString, name);
        QFETCH(int, mode);
        QFETCH(bool, listed);
        QFETCH(bool, deletable);
        QString error;
        QVERIFY2(m_server.addReceivedFax(name, mode, &error), qPrintable(error));
        RawSession s(m_server.port());
        QVERIFY(s.login(m_server.user(), m_server.password()));
        const QByteArray listing = s.list("recvq");
        QCOMPARE(listing.contains(name.toLatin1()), listed);
        const QByteArray dele = s.command("DELE recvq/" + name.toLatin1());
        QVERIFY2(dele.startsWith(deletable ? "250" : "550"), dele.constData());
    }

    void taggedFaxShowsItsSender()
    {
        QString error;
        QVERIFY2(m_server.addReceivedFax(QStringLiteral("fax00110.tif"), 0640, &error),
                 qPrintable(error));
        QVERIFY2(m_server.tagReceivedFax(QStringLiteral("fax00110.tif"),
                                         QStringLiteral("+1 555 0100\n5550100\nACME"), &error),
                 qPrintable(error));
        RawSession s(m_server.port());
        QVERIFY(s.login(m_server.user(), m_server.password()));
        s.command("RCVFMT \"%f|%s|%p\"");
        const QByteArray listing = s.list("recvq");
        QVERIFY2(listing.contains("fax00110.tif|+1 555 0100|1\r\n"), listing.constData());
    }

    void jobsLandInTheirQueues()
    {
        QString error;
        const int waiting = m_server.submitJob(QStringLiteral("5550001"), {}, &error, true);
        QVERIFY2(waiting > 0, qPrintable(error));
        const int now = m_server.submitJob(QStringLiteral("5550002"), {}, &error, false);
        QVERIFY2(now > waiting, qPrintable(error));
        const int done = m_server.makeDoneJob(QStringLiteral("5550003"), &error);
        QVERIFY2(done > now, qPrintable(error));

        RawSession s(m_server.port());
        QVERIFY(s.login(m_server.user(), m_server.password()));
        s.command("JOBFMT \"%j|%e|%s\"");
        const QByteArray sendq = s.list("sendq");
        QVERIFY2(sendq.contains(QByteArray(QByteArray::number(waiting) + "|5550001|")),
                 sendq.constData());
        QVERIFY2(sendq.contains(QByteArray(QByteArray::number(now) + "|5550002|")),
                 sendq.constData());
        const QByteArray doneq = s.list("doneq");
        QVERIFY2(doneq.contains(
                     QByteArray(QByteArray::number(done) + "|5550003|Job aborted by request")),
                 doneq.constData());
    }

    // The file JNEW writes can carry a time in the second after the one
    // hfaxd notes for that write; the session then reads the file again at
    // its next command. The submitted job must still have its parameters
    // and its documents.
    void jobSurvivesAQueueFileNewerThanTheSession()
    {
        const QString sendq = m_server.spoolDir() + QStringLiteral("/sendq/q");
        int touched = 0;
        m_server.setJobCreatedHook([&](int id) {
            const QByteArray path = QFile::encodeName(sendq + QString::number(id));
            const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 2, 0}};
            if (::utimensat(AT_FDCWD, path.constData(), times, 0) == 0)
                ++touched;
        });
        const auto noHook = qScopeGuard([this] { m_server.setJobCreatedHook({}); });
        QString error;
        const int first = m_server.submitJob(QStringLiteral("5550101"), {}, &error, true);
        QVERIFY2(first > 0, qPrintable(error));
        const int second = m_server.submitJob(QStringLiteral("5550102"), {}, &error, false);
        QVERIFY2(second > first, qPrintable(error));
        QCOMPARE(touched, 2);

        RawSession s(m_server.port());
        QVERIFY(s.login(m_server.user(), m_server.password()));
        s.command("JOBFMT \"%j|%e\"");
        const QByteArray listing = s.list("sendq");
        QVERIFY2(listing.contains(QByteArray(QByteArray::number(first) + "|5550101\r\n")),
                 listing.constData());
        QVERIFY2(listing.contains(QByteArray(QByteArray::number(second) + "|5550102\r\n")),
                 listing.constData());
        QVERIFY(s.command("JOB " + QByteArray::number(first)).startsWith("200"));
        QVERIFY(s.command("JPARM DOCUMENT").startsWith("213 End of documents."));
        QVERIFY2(s.lines.size() == 2 && s.lines[0].startsWith("213-PS docq/doc"),
                 s.lines.join('\n').constData());
    }

    void jobWithDocumentsCarriesThemAll()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QStringList docs;
        for (int i = 0; i < 2; ++i) {
            QFile f(dir.filePath(QStringLiteral("doc%1.ps").arg(i)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("%!PS\nshowpage\n");
            docs << f.fileName();
        }
        QString error;
        const int id = m_server.submitJob(QStringLiteral("5550004"), docs, &error);
        QVERIFY2(id > 0, qPrintable(error));
        RawSession s(m_server.port());
        QVERIFY(s.login(m_server.user(), m_server.password()));
        QVERIFY(s.command("JOB " + QByteArray::number(id)).startsWith("200"));
        QVERIFY(s.command("JPARM DOCUMENT").startsWith("213 End of documents."));
        int listed = 0;
        for (const QByteArray& line : s.lines)
            listed += line.startsWith("213-PS docq/doc") ? 1 : 0;
        QCOMPARE(listed, 2);
    }

    void clonedJobsAreListed()
    {
        QString error;
        const int seed = m_server.submitJob(QStringLiteral("5550005"), {}, &error);
        QVERIFY2(seed > 0, qPrintable(error));
        RawSession before(m_server.port());
        QVERIFY(before.login(m_server.user(), m_server.password()));
        const int lines = countLines(before.list("sendq"));

        const int first = m_server.cloneJobs(seed, 250, &error);
        QVERIFY2(first > seed, qPrintable(error));
        RawSession s(m_server.port());
        QVERIFY(s.login(m_server.user(), m_server.password()));
        s.command("JOBFMT \"%j|%e\"");
        const QByteArray sendq = s.list("sendq");
        QCOMPARE(countLines(sendq), lines + 250);
        QVERIFY(sendq.contains(QByteArray(QByteArray::number(first + 249) + "|5550005\r\n")));
        // Jobs made afterwards do not collide with the clones.
        const int next = m_server.submitJob(QStringLiteral("5550006"), {}, &error);
        QVERIFY2(next >= first + 250, qPrintable(error));
    }

    // A restart ends every session the old server had, and a new login works.
    void restartEndsEverySession()
    {
        HfaxdServer server;
        TOLVEX_REQUIRE_SERVER(server);
        RawSession old(server.port());
        QVERIFY(old.login(server.user(), server.password()));
        const QList<int> before = server.sessionProcesses();
        QVERIFY(!before.isEmpty());
        QString error;
        QVERIFY2(server.restartHfaxd(&error), qPrintable(error));
        for (const int pid : before)
            QTRY_VERIFY2_WITH_TIMEOUT(!processRuns(pid), "a session of the old server still runs",
                                      5000);
        QTRY_VERIFY_WITH_TIMEOUT(!old.isOpen(), 5000);
        RawSession fresh(server.port());
        QVERIFY(fresh.greeting().startsWith("220 "));
        QVERIFY(fresh.login(server.user(), server.password()));
    }

    // Only the event stream's session dies; another session of the same
    // user goes on.
    void killEventSessionEndsOnlyThatSession()
    {
        HfaxdServer server;
        TOLVEX_REQUIRE_SERVER(server);
        QCOMPARE(server.killEventSession(), -1); // no event stream yet
        RawSession plain(server.port());
        QVERIFY(plain.login(server.user(), server.password()));
        RawSession watcher(server.port());
        QVERIFY(watcher.login(server.user(), server.password()));
        QTcpServer listener;
        QTcpSocket* events = watcher.openEvents(listener);
        QVERIFY(events);
        const int pid = server.killEventSession();
        QVERIFY(pid > 0);
        QTRY_VERIFY_WITH_TIMEOUT(events->state() != QAbstractSocket::ConnectedState ||
                                     !events->waitForReadyRead(100),
                                 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!watcher.isOpen(), 5000);
        QVERIFY(plain.command("NOOP").startsWith("200"));
        QTRY_VERIFY_WITH_TIMEOUT(!processRuns(pid), 5000);
    }

    void proxyForwardsLinesAndPassiveData()
    {
        LineProxy proxy;
        QString error;
        QVERIFY2(proxy.start(m_server.port(), LineProxy::Mode::Forward, &error), qPrintable(error));
        const int job = m_server.submitJob(QStringLiteral("5550300"), {}, &error);
        QVERIFY2(job > 0, qPrintable(error));
        RawSession s(proxy.port());
        QVERIFY(s.greeting().startsWith("220 "));
        QVERIFY(s.login(m_server.user(), m_server.password()));
        // The listing comes over a data connection through the proxy.
        QVERIFY(s.command("JOBFMT \"%j|%e\"").startsWith("200"));
        QVERIFY(s.list("sendq").contains(QByteArray(QByteArray::number(job) + "|5550300\r\n")));
        QCOMPARE(proxy.accepted(), 1);
    }

    // Without connect-back, EPRT and PORT are answered but the transfer
    // command reaches no server; other commands pass.
    void proxyWithoutConnectBack_data()
    {
        QTest::addColumn<QByteArray>("address");
        QTest::newRow("EPRT") << QByteArray("EPRT |1|127.0.0.1|9|");
        QTest::newRow("PORT") << QByteArray("PORT 127,0,0,1,0,9");
    }
    void proxyWithoutConnectBack()
    {
        QFETCH(QByteArray, address);
        LineProxy proxy;
        QString error;
        QVERIFY2(proxy.start(m_server.port(), LineProxy::Mode::NoConnectBack, &error),
                 qPrintable(error));
        RawSession s(proxy.port());
        QVERIFY(s.login(m_server.user(), m_server.password()));
        QVERIFY(s.command(address).startsWith("200 "));
        QVERIFY(!s.answersWithin("SITE TRIGGER J*", 1500));
        QCOMPARE(proxy.swallowed(), 1);
        QVERIFY(s.isOpen());
    }

    void silentProxyNeverGreets()
    {
        LineProxy proxy;
        QString error;
        QVERIFY2(proxy.start(m_server.port(), LineProxy::Mode::Silent, &error), qPrintable(error));
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, proxy.port());
        QVERIFY(socket.waitForConnected(5000));
        socket.write("NOOP\r\n");
        QVERIFY(!socket.waitForReadyRead(1500));
        QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
        QTRY_COMPARE(proxy.accepted(), 1);
    }

    // A slowed link passes every byte, no faster than its rate.
    void slowedLinkThrottlesUploads()
    {
        LineProxy proxy;
        QString error;
        QVERIFY2(proxy.start(m_server.port(), LineProxy::Mode::Forward, &error), qPrintable(error));
        constexpr qint64 rate = 400 * 1024;
        proxy.setLink(rate, 20);
        RawSession s(proxy.port());
        QVERIFY(s.login(m_server.user(), m_server.password()));
        QVERIFY(s.command("TYPE I").startsWith("200"));
        const QByteArray epsv = s.command("EPSV");
        static const QRegularExpression portRe(QStringLiteral("\\|\\|\\|(\\d+)\\|"));
        const auto m = portRe.match(QString::fromLatin1(epsv));
        QVERIFY2(m.hasMatch(), epsv.constData());
        QTcpSocket data;
        data.connectToHost(QHostAddress::LocalHost, m.captured(1).toUShort());
        QVERIFY(data.waitForConnected(5000));
        QVERIFY(s.command("STOT").startsWith("150"));
        const QByteArray bytes(qsizetype(rate), 'x');
        QElapsedTimer timer;
        timer.start();
        data.write(bytes);
        while (data.bytesToWrite() > 0)
            QVERIFY(data.waitForBytesWritten(10000));
        data.disconnectFromHost();
        if (data.state() != QAbstractSocket::UnconnectedState)
            QVERIFY(data.waitForDisconnected(10000));
        QVERIFY(s.reply().startsWith("226"));
        QCOMPARE(proxy.uploaded(), rate);
        // A second of bytes at the rate: well over half a second, whatever
        // the kernel buffers before the proxy reads.
        QVERIFY2(timer.elapsed() >= 500, qPrintable(QString::number(timer.elapsed())));
    }

    void stopEndsBothDaemonsAndRemovesTheSpool()
    {
        HfaxdServer server;
        TOLVEX_REQUIRE_SERVER(server);
        const quint16 port = server.port();
        const QString spool = server.spoolDir();
        QVERIFY(QFileInfo(spool + QStringLiteral("/etc/hosts.hfaxd")).isFile());
        QVERIFY(QFileInfo(spool + QStringLiteral("/etc/hosts.hfaxd")).permissions() ==
                (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                 QFileDevice::WriteUser));
        {
            RawSession open(port); // a live session must not keep it alive
            QVERIFY(open.login(server.user(), server.password()));
            server.stop();
        }
        QVERIFY(!server.isRunning());
        QVERIFY(!QFileInfo::exists(spool));
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(!probe.waitForConnected(2000) || !probe.waitForReadyRead(2000));
    }

private:
    HfaxdServer m_server;
};

QTEST_GUILESS_MAIN(TestHarness)
#include "test_harness.moc"
