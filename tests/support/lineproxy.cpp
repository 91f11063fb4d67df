// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/lineproxy.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QMutex>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <deque>
#include <vector>

namespace tolvex::test {

namespace {

// What the proxy holds back before it stops reading: the kernel then pushes
// back on the sender, as a slow link does.
constexpr qint64 kHoldBytes = 256 * 1024;
// Period of a channel's own timer. Held bytes fall due, and the byte allowance grows, without any
// socket signal, so something else has to call pump() meanwhile.
constexpr int kTickMs = 2;

// Channel and Worker refer to each other: a channel reports to its worker and asks it for data
// listeners, while the worker creates and deletes the channels.
class Worker;

// One direction of a connection: bytes read from one socket, held for the
// latency, released at the byte rate into the other.
struct Direction
{
    QTcpSocket* from = nullptr;
    QTcpSocket* to = nullptr;
    std::deque<std::pair<qint64, QByteArray>> queue; // (due time, bytes)
    // Sum of the sizes in queue, kept in step by enqueue() and pumpDirection(); at kHoldBytes
    // reading stops.
    qint64 queued = 0;
    // Bytes that may still be read now under the byte rate; unused when the rate is 0.
    qint64 allowance = 0;
    qint64 lastRefill = 0;
    QByteArray partialLine; // control connections pass whole lines only
    // The sending socket has ended or failed. Bytes already received from it may still be waiting,
    // so this alone does not end the direction.
    bool fromClosed = false;
    // Everything held has been handed over and the close passed on. From then on pumpDirection()
    // leaves this direction alone.
    bool toldClosed = false;
};

// A client connection and its server side, control or data.
class Channel : public QObject
{
public:
    Channel(Worker& worker, QTcpSocket* client, QTcpSocket* server, bool control,
            qint64 bytesPerSecond, int latencyMs);
    ~Channel() override
    {
        // A socket's destructor still signals (disconnected): nothing of that
        // may reach this half-destroyed channel or the other socket.
        for (QTcpSocket* s : {m_up.from, m_up.to})
            s->disconnect(this);
        m_tick.stop();
        for (QTcpSocket* s : {m_up.from, m_up.to}) {
            s->abort();
            delete s;
        }
    }

    void pump();
    // Both directions must have ended, so a reply still on its way is delivered after the client
    // has closed. Worker::sweep() deletes the channel once this is true.
    bool finished() const { return m_up.toldClosed && m_down.toldClosed; }

private:
    void pumpDirection(Direction& dir, bool upwards);
    void enqueue(Direction& dir, const QByteArray& bytes);
    // Read once per pump and shared by both directions, so that due times and the release check
    // compare against the same moment.
    qint64 m_now = 0; // the time of the pump under way
    QByteArray filterUp(const QByteArray& lines);
    QByteArray filterDown(const QByteArray& lines);
    QByteArray takeLines(Direction& dir, const QByteArray& bytes);

    // Must outlive the channel; Worker::shutdown() deletes all channels while the worker still
    // exists.
    Worker& m_worker;
    Direction m_up;   // client -> server
    Direction m_down; // server -> client
    bool m_control;
    qint64 m_rate;
    int m_latency;
    // Set by an answered EPRT/PORT and kept between pumps, because the command to swallow may
    // arrive in a later read.
    bool m_swallowNext = false;
    QElapsedTimer m_clock;
    QTimer m_tick;
};

// Lives on the proxy's thread and owns the listeners and channels there. The test's thread touches
// it directly only through the atomics and the mutex-guarded transcript; listen() and shutdown()
// are invoked across threads by LineProxy.
class Worker : public QObject
{
public:
    std::atomic<int> mode{int(LineProxy::Mode::Forward)};
    std::atomic<qint64> rate{0};
    std::atomic<int> latency{0};
    std::atomic<int> acceptedCount{0};
    std::atomic<int> swallowedCount{0};
    std::atomic<qint64> uploadedBytes{0};
    std::atomic<qint64> downloadedBytes{0};
    std::atomic<quint16> listenPort{0};
    quint16 upstream = 0;

    bool listen(QString* error)
    {
        m_server = new QTcpServer(this);
        if (!m_server->listen(QHostAddress::LocalHost, 0)) {
            *error = m_server->errorString();
            return false;
        }
        listenPort = m_server->serverPort();
        connect(m_server, &QTcpServer::newConnection, this, &Worker::acceptControl);
        // Made here, on the proxy's thread, like everything it serves.
        m_sweep = new QTimer(this);
        m_sweep->setInterval(100);
        connect(m_sweep, &QTimer::timeout, this, &Worker::sweep);
        m_sweep->start();
        return true;
    }

    void shutdown()
    {
        // Null when listen() failed before making the timer; start() calls stop() in that case
        // too.
        if (m_sweep)
            m_sweep->stop();
        for (Channel* c : m_channels)
            delete c;
        m_channels.clear();
        for (QTcpSocket* s : m_silent)
            delete s;
        m_silent.clear();
        for (QTcpServer* s : m_dataListeners)
            delete s;
        m_dataListeners.clear();
        delete m_server;
        m_server = nullptr;
    }

    // A listener for one passive data connection, forwarding to the server's
    // port; returns its port (0 on failure).
    quint16 openDataListener(quint16 serverPort)
    {
        auto* listener = new QTcpServer(this);
        if (!listener->listen(QHostAddress::LocalHost, 0)) {
            delete listener;
            return 0;
        }
        // Kept until shutdown() even after it has closed. Deleting it in the handler below would
        // destroy the listener in the middle of its own signal.
        m_dataListeners.push_back(listener);
        connect(listener, &QTcpServer::newConnection, this, [this, listener, serverPort] {
            while (QTcpSocket* client = listener->nextPendingConnection())
                startChannel(client, serverPort, false);
            listener->close(); // one transfer per passive reply
        });
        return listener->serverPort();
    }

    void countSwallowed() { ++swallowedCount; }
    void countUploaded(qint64 n) { uploadedBytes += n; }
    void countDownloaded(qint64 n) { downloadedBytes += n; }
    // Gets the lines as they were read, before filterUp() or filterDown(). So the transcript shows
    // swallowed commands and the server's own port numbers, but not the 200 replies the proxy
    // makes up.
    void record(bool upwards, const QByteArray& lines)
    {
        // Written on the proxy's thread while recorded() copies the list on the caller's.
        const QMutexLocker lock(&transcriptMutex);
        for (QByteArray line : lines.split('\n')) {
            line = line.trimmed();
            if (line.isEmpty())
                continue;
            // The test relies on takeLines() giving whole lines only: a command split over two
            // reads, "PA" and "SS word", still arrives here as one line and is masked.
            if (upwards && line.toUpper().startsWith("PASS "))
                line = "PASS ****";
            transcript << (upwards ? QStringLiteral("-> ") : QStringLiteral("<- ")) +
                              QString::fromLatin1(line);
        }
    }
    QStringList recorded() const
    {
        const QMutexLocker lock(&transcriptMutex);
        return transcript;
    }

private:
    void acceptControl()
    {
        while (QTcpSocket* client = m_server->nextPendingConnection()) {
            ++acceptedCount;
            if (LineProxy::Mode(mode.load()) == LineProxy::Mode::Silent) {
                // A pending socket is a child of its listener; taking it out leaves m_silent as
                // the only owner, which keeps the connection open and unanswered until shutdown().
                client->setParent(nullptr);
                m_silent.push_back(client);
                continue;
            }
            startChannel(client, upstream, true);
        }
    }

    void startChannel(QTcpSocket* client, quint16 serverPort, bool control)
    {
        client->setParent(nullptr);
        auto* server = new QTcpSocket;
        server->connectToHost(QHostAddress::LocalHost, serverPort);
        // Rate and latency are copied here. A later setLink() leaves this channel as it is, but a
        // data connection opened afterwards gets the new values, even when its control connection
        // is older.
        m_channels.push_back(new Channel(*this, client, server, control, rate, latency));
    }

    // Ended connections go here, outside every socket signal.
    void sweep()
    {
        for (auto it = m_channels.begin(); it != m_channels.end();) {
            if ((*it)->finished()) {
                delete *it;
                it = m_channels.erase(it);
            } else {
                ++it;
            }
        }
    }

    mutable QMutex transcriptMutex;
    QStringList transcript;
    QTcpServer* m_server = nullptr;
    QTimer* m_sweep = nullptr;
    std::vector<Channel*> m_channels;
    std::vector<QTcpSocket*> m_silent;
    std::vector<QTcpServer*> m_dataListeners;
};

Channel::Channel(Worker& worker, QTcpSocket* client, QTcpSocket* server, bool control,
                 qint64 bytesPerSecond, int latencyMs)
    : m_worker(worker), m_control(control), m_rate(bytesPerSecond), m_latency(latencyMs)
{
    m_clock.start();
    m_up.from = client;
    m_up.to = server;
    m_down.from = server;
    m_down.to = client;
    for (QTcpSocket* s : {client, server}) {
        // Without a limit Qt would go on reading from the kernel into its own buffer, and the
        // sender would never feel that pump() has stopped reading.
        s->setReadBufferSize(kHoldBytes);
        connect(s, &QTcpSocket::readyRead, this, &Channel::pump);
        // Written bytes make room again below kHoldBytes, so reading that had paused can go on.
        connect(s, &QTcpSocket::bytesWritten, this, &Channel::pump);
        // Client bytes that arrive before the onward connection is up stay unread in their socket;
        // this signal gets them moving.
        connect(s, &QTcpSocket::connected, this, &Channel::pump);
    }
    connect(client, &QTcpSocket::disconnected, this, [this] {
        m_up.fromClosed = true;
        pump();
    });
    connect(server, &QTcpSocket::disconnected, this, [this] {
        m_down.fromClosed = true;
        pump();
    });
    // A refused connection never emits disconnected, only this error. Marking the server side
    // closed lets pumpDirection() pass the failure on to the client as a close.
    connect(server, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        m_down.fromClosed = true;
        pump();
    });
    connect(client, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        m_up.fromClosed = true;
        pump();
    });
    // With neither limit nor delay, bytes leave in the pump that read them, and the socket signals
    // are enough.
    if (m_rate > 0 || m_latency > 0) {
        m_tick.setInterval(kTickMs);
        connect(&m_tick, &QTimer::timeout, this, &Channel::pump);
        m_tick.start();
    }
}

// Up runs before down, so a 200 that filterUp() queues for the client goes out in the same pump
// when there is no latency.
void Channel::pump()
{
    m_now = m_clock.elapsed();
    pumpDirection(m_up, true);
    pumpDirection(m_down, false);
    if (finished())
        m_tick.stop();
}

void Channel::enqueue(Direction& dir, const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    // Due from the pump's own time, so that without latency it goes out in
    // the same pump.
    dir.queue.emplace_back(m_now + m_latency, bytes);
    dir.queued += bytes.size();
}

// Joins the new bytes to the rest kept from before and returns everything up to the last newline.
// With "NO" kept and "OP\r\nQU" read, it returns "NOOP\r\n" and keeps "QU". Without a newline the
// result is empty, which record() and enqueue() ignore.
QByteArray Channel::takeLines(Direction& dir, const QByteArray& bytes)
{
    dir.partialLine += bytes;
    const qsizetype end = dir.partialLine.lastIndexOf('\n');
    if (end < 0)
        return {};
    QByteArray lines = dir.partialLine.left(end + 1);
    dir.partialLine.remove(0, end + 1);
    return lines;
}

QByteArray Channel::filterUp(const QByteArray& lines)
{
    if (LineProxy::Mode(m_worker.mode.load()) != LineProxy::Mode::NoConnectBack)
        return lines;
    QByteArray out;
    // The split drops only the newline: a "\r" stays on its line, and the empty piece after the
    // last newline is skipped. Appending '\n' below restores the line.
    for (const QByteArray& line : lines.split('\n')) {
        if (line.isEmpty())
            continue;
        const QByteArray upper = line.trimmed().toUpper();
        // Checked before EPRT/PORT, so the line after an answered one is swallowed whatever it
        // says.
        if (m_swallowNext) {
            // The command that would make the server connect back: the
            // server never sees it, so nothing ever answers it.
            m_swallowNext = false;
            m_worker.countSwallowed();
            continue;
        }
        if (upper.startsWith("EPRT ") || upper.startsWith("PORT ")) {
            // Queued behind whatever the server has already said, and with the same latency, as if
            // the server had replied.
            enqueue(m_down, "200 " + upper.left(4) + " command successful.\r\n");
            m_swallowNext = true;
            continue;
        }
        out += line + '\n';
    }
    return out;
}

// Points passive replies at a listener of the proxy, since data connections made straight to the
// server would escape the rate, the latency and the byte counts.
QByteArray Channel::filterDown(const QByteArray& lines)
{
    static const QRegularExpression epsv(QStringLiteral("^229 .*\\(\\|\\|\\|(\\d+)\\|\\)"));
    static const QRegularExpression pasv(
        QStringLiteral("^227 .*\\((\\d+),(\\d+),(\\d+),(\\d+),(\\d+),(\\d+)\\)"));
    QByteArray out;
    for (const QByteArray& line : lines.split('\n')) {
        if (line.isEmpty())
            continue;
        const QString text = QString::fromLatin1(line);
        if (const auto m = epsv.match(text); m.hasMatch()) {
            // The listener is open before the reply is queued, so a client that connects at once
            // finds it. For a server port of 40000 and a listener on 41000 the client reads
            // (|||41000|).
            const quint16 mine = m_worker.openDataListener(m.captured(1).toUShort());
            out += "229 Entering Extended Passive Mode (|||" + QByteArray::number(mine) + "|)\r\n";
            continue;
        }
        if (const auto m = pasv.match(text); m.hasMatch()) {
            // The port comes as two numbers, high byte first: 156,64 is 156 * 256 + 64 = 40000.
            // The reply splits its own port the same way, 41000 becoming 160,40. The address in
            // the server's reply is not used.
            const quint16 serverPort =
                quint16(m.captured(5).toUInt() * 256 + m.captured(6).toUInt());
            const quint16 mine = m_worker.openDataListener(serverPort);
            out += "227 Entering passive mode (127,0,0,1," + QByteArray::number(mine / 256) + "," +
                   QByteArray::number(mine % 256) + ")\r\n";
            continue;
        }
        out += line + '\n';
    }
    return out;
}

void Channel::pumpDirection(Direction& dir, bool upwards)
{
    if (dir.toldClosed)
        return;
    const qint64 now = m_now;
    if (m_rate > 0) {
        // Adds what the rate earned since the last pump, up to a twentieth of a second's worth, so
        // an idle link cannot save up a large burst. At 8000 bytes per second, 2 ms add 16 bytes
        // and the cap is 400.
        dir.allowance = qMin(dir.allowance + (now - dir.lastRefill) * m_rate / 1000,
                             qMax<qint64>(m_rate / 20, 1));
        dir.lastRefill = now;
    }
    // Read what the link lets through, unless the far side is still busy.
    if (dir.from->isOpen() && dir.to->bytesToWrite() < kHoldBytes && dir.queued < kHoldBytes &&
        dir.to->state() == QAbstractSocket::ConnectedState) {
        const qint64 want = m_rate > 0 ? dir.allowance : kHoldBytes;
        if (want > 0) {
            const QByteArray bytes = dir.from->read(want);
            if (!bytes.isEmpty()) {
                if (m_rate > 0)
                    dir.allowance -= bytes.size();
                if (m_control) {
                    // Control bytes are filtered by whole lines, as commands and replies can only
                    // be recognised complete; data bytes pass unchanged below and are counted as
                    // they are read, before any delay.
                    const QByteArray lines = takeLines(dir, bytes);
                    m_worker.record(upwards, lines);
                    enqueue(dir, upwards ? filterUp(lines) : filterDown(lines));
                } else {
                    if (upwards)
                        m_worker.countUploaded(bytes.size());
                    else
                        m_worker.countDownloaded(bytes.size());
                    enqueue(dir, bytes);
                }
            }
        }
    }
    // The latency is fixed per channel and time only grows, so the queue is in order of due time
    // and looking at its front is enough.
    while (!dir.queue.empty() && dir.queue.front().first <= now) {
        dir.to->write(dir.queue.front().second);
        dir.queued -= dir.queue.front().second.size();
        dir.queue.pop_front();
    }
    if (dir.fromClosed && (!dir.from->isOpen() || dir.from->bytesAvailable() == 0) &&
        dir.queue.empty()) {
        // Set before disconnectFromHost(), which may emit disconnected at once and so run pump()
        // again inside this call; the check at the top then returns.
        dir.toldClosed = true;
        // Once the bytes are out, the other side learns of the close too.
        if (dir.to->state() != QAbstractSocket::UnconnectedState)
            dir.to->disconnectFromHost();
    }
}

} // namespace

struct LineProxy::Impl
{
    QThread thread;
    // Null while stopped. The getters then return zero or empty, so counters and transcript have
    // to be read before stop().
    Worker* worker = nullptr;
};

LineProxy::LineProxy() : d(std::make_unique<Impl>()) {}

LineProxy::~LineProxy()
{
    // A QThread must not be destroyed while it runs, so it is ended before d goes.
    stop();
}

bool LineProxy::start(quint16 upstreamPort, Mode mode, QString* error)
{
    stop();
    d->worker = new Worker;
    // Set before the thread starts, so the worker never sees a half-prepared state.
    d->worker->upstream = upstreamPort;
    d->worker->mode = int(mode);
    d->worker->moveToThread(&d->thread);
    d->thread.start();
    bool ok = false;
    QString why;
    // Sockets and timers belong to the thread that makes them, so listen() has to run on the
    // proxy's. The call blocks until it is done, which keeps the captured references valid and
    // lets the port be read as soon as start() returns.
    QMetaObject::invokeMethod(
        d->worker, [&] { ok = d->worker->listen(&why); }, Qt::BlockingQueuedConnection);
    if (!ok) {
        if (error)
            *error = QStringLiteral("proxy cannot listen: ") + why;
        stop();
    }
    return ok;
}

void LineProxy::stop()
{
    if (!d->worker)
        return;
    if (d->thread.isRunning()) {
        Worker* w = d->worker;
        // The sockets are deleted on their own thread, while its event loop still runs. Being a
        // blocking call, it would deadlock if made from the proxy's thread itself.
        QMetaObject::invokeMethod(
            w, [w] { w->shutdown(); }, Qt::BlockingQueuedConnection);
        d->thread.quit();
        d->thread.wait();
    }
    // Only after wait(): with the thread finished, nothing can still be running in the worker.
    delete d->worker;
    d->worker = nullptr;
}

// Has an effect only after start(), which makes a new worker with no limit and no delay; a call
// made earlier, or before a restart, is lost.
void LineProxy::setLink(qint64 bytesPerSecond, int latencyMs)
{
    if (!d->worker)
        return;
    d->worker->rate = bytesPerSecond;
    d->worker->latency = latencyMs;
}

quint16 LineProxy::port() const
{
    return d->worker ? d->worker->listenPort.load() : 0;
}

QString LineProxy::address() const
{
    return QStringLiteral("127.0.0.1:%1").arg(port());
}

int LineProxy::accepted() const
{
    return d->worker ? d->worker->acceptedCount.load() : 0;
}

int LineProxy::swallowed() const
{
    return d->worker ? d->worker->swallowedCount.load() : 0;
}

qint64 LineProxy::uploaded() const
{
    return d->worker ? d->worker->uploadedBytes.load() : 0;
}

qint64 LineProxy::downloaded() const
{
    return d->worker ? d->worker->downloadedBytes.load() : 0;
}

QStringList LineProxy::transcript() const
{
    return d->worker ? d->worker->recorded() : QStringList();
}

} // namespace tolvex::test
