// SPDX-License-Identifier: GPL-3.0-or-later
#include "hylafaxevents.h"

#include "hylafaxconnection.h"

#include <QPointer>
#include <QTcpSocket>

namespace tolvex {

namespace {

// Compares two peers by IPv4 value when both have one, and as whole addresses otherwise;
// acceptConnection() relies on it to match the event connection with the control connection's
// peer.
bool sameHost(const QHostAddress& a, const QHostAddress& b)
{
    // An IPv4 peer may show as ::ffff:a.b.c.d on one socket and plain on another.
    bool aV4 = false;
    bool bV4 = false;
    const quint32 a4 = a.toIPv4Address(&aV4);
    const quint32 b4 = b.toIPv4Address(&bV4);
    // Both flags must be set: an address with no IPv4 form converts to 0, so two different IPv6
    // hosts would otherwise compare equal.
    if (aV4 && bV4)
        return a4 == b4;
    return a.isEqual(b);
}

} // namespace

HylafaxEventWatcher::HylafaxEventWatcher(qint16 debugLevel, const QString& logFile)
    : m_debugLevel(debugLevel), m_logFile(logFile)
{
    m_deadline.setSingleShot(true);
    // The timer and the listener are members that serve one session after another, so they are
    // wired once here; the control socket is new for each session and is wired in start().
    connect(&m_deadline, &QTimer::timeout, this, &HylafaxEventWatcher::timedOut);
    connect(&m_listener, &QTcpServer::newConnection, this, &HylafaxEventWatcher::acceptConnection);
}

// Ends a running session without calling back; release() is also what frees the sockets, which
// have no parent.
HylafaxEventWatcher::~HylafaxEventWatcher()
{
    stop();
}

// True only means that the attempt has begun; its outcome comes later through onStarted. False
// means nothing was begun: the reason goes to *why, if given, and no callback runs. A session
// still running is dropped first, without a callback.
bool HylafaxEventWatcher::start(const QString& server, const QString& user, const QString& password,
                                QString* why)
{
    stop();
    QString host;
    quint16 port = 0;
    if (!HylafaxConnection::parseServer(server, &host, &port)) {
        if (why)
            *why = QStringLiteral("the server address \"%1\" is not usable").arg(server);
        return false;
    }
    // Both lines are built now because they are sent only later, when the greeting and the reply
    // to USER have come in.
    m_userLine = "USER " + HylafaxConnection::loginToken(user).toUtf8();
    m_passLine = "PASS " + HylafaxConnection::loginToken(password).toUtf8();
    if (!HylafaxConnection::isSendableLogin(user, password)) {
        if (why)
            *why = QStringLiteral("the user name or password cannot be sent");
        return false;
    }
    log(QStringLiteral("--"),
        QStringLiteral("event session: connecting to %1 port %2").arg(host).arg(port));
    // Set before connecting: fail() ignores everything in Idle, and the error handler words its
    // message by this state.
    m_state = State::Connecting;
    m_preliminaries = 0;
    m_opened = false;
    m_control = new QTcpSocket;
    connect(m_control, &QTcpSocket::connected, this, &HylafaxEventWatcher::controlConnected);
    connect(m_control, &QTcpSocket::readyRead, this, &HylafaxEventWatcher::controlRead);
    connect(m_control, &QTcpSocket::errorOccurred, this, [this] {
        // A refused or broken connection; the end of the stream is told apart.
        if (m_control && m_control->error() != QAbstractSocket::RemoteHostClosedError)
            fail(m_state == State::Connecting
                     ? QStringLiteral("no connection to the server: %1")
                           .arg(m_control->errorString())
                     : QStringLiteral("the event session broke: %1").arg(m_control->errorString()));
    });
    connect(m_control, &QTcpSocket::disconnected, this, [this] {
        // Replies that came with the end still count (a parting 421 or a refusal).
        controlRead();
        if (m_control)
            fail(QStringLiteral("the server closed the event session"));
    });
    // One deadline for everything from the TCP connection to the reply to EPRT or PORT; single
    // replies do not extend it.
    m_deadline.start(m_loginTimeout);
    m_control->connectToHost(host, port);
    return true;
}

// Returns to Idle from any state and may be called repeatedly. It runs no callback itself; fail()
// does that afterwards.
void HylafaxEventWatcher::stop()
{
    m_deadline.stop();
    release(m_data);
    // The session is in its event state and would not answer QUIT.
    release(m_control);
    m_listener.close();
    m_parser.reset();
    m_line.clear();
    m_state = State::Idle;
}

void HylafaxEventWatcher::release(QTcpSocket*& socket)
{
    if (!socket)
        return;
    // This may run inside one of the socket's own signals, which Qt still
    // works on after the handler returns: closed now, freed later.
    QTcpSocket* s = std::exchange(socket, nullptr);
    // Our handlers go first, since abort() can emit disconnected, which would lead back into
    // fail(). Taking the pointer out beforehand likewise lets handlers see at once that the socket
    // is gone.
    s->disconnect(this);
    s->abort();
    s->deleteLater();
}

void HylafaxEventWatcher::controlConnected()
{
    m_state = State::Greeting;
    // Kept for acceptConnection(), which checks address and port of whoever connects back against
    // them.
    m_peer = m_control->peerAddress();
    m_peerPort = m_control->peerPort();
    m_control->setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

void HylafaxEventWatcher::controlRead()
{
    if (!m_control)
        return;
    m_parser.feed(m_control->readAll());
    if (!m_parser.overflow().isEmpty()) {
        fail(QStringLiteral("the server sent too much on the event session"));
        return;
    }
    // Written as raw bytes, not through sendLine(), which would add a line end and a log entry.
    const QByteArray answer = m_parser.takeTelnetAnswer();
    if (!answer.isEmpty())
        m_control->write(answer);
    // A reply can end in fail(), whose callback may destroy this watcher or stop it, so both are
    // checked again before each further reply.
    const QPointer<HylafaxEventWatcher> self(this);
    while (self && m_control && m_parser.hasReply())
        handleReply(m_parser.takeReply());
}

void HylafaxEventWatcher::handleReply(const ServerReply& reply)
{
    const QString text = serverText(reply.finalText());
    log(QStringLiteral("<-"), QString::number(reply.code) + QLatin1Char(' ') + text);
    // Checked ahead of the state, because 421 ends the session at whatever point it comes.
    if (reply.code == 421) {
        fail(QStringLiteral("the server closed the event session: %1").arg(text));
        return;
    }
    // While Trigger is pending a 1xx is the very answer awaited, so it passes on to the switch.
    // Elsewhere it is skipped, and the count starts over with the next reply that is not skipped.
    if (reply.kind() == 1 && m_state != State::Trigger) {
        // Never an answer; but only so many of them.
        if (++m_preliminaries > MAX_PRELIMINARY_REPLIES)
            fail(QStringLiteral("the server sent more than %1 preliminary replies")
                     .arg(MAX_PRELIMINARY_REPLIES));
        return;
    }
    m_preliminaries = 0;
    switch (m_state) {
    case State::Idle:
    case State::Connecting:
        return;
    case State::Greeting:
        if (reply.kind() != 2) {
            fail(QStringLiteral("the server refused the session: %1").arg(text));
            return;
        }
        m_state = State::User;
        sendLine(m_userLine);
        return;
    case State::User:
        // 3xx asks for the password. A 2xx means the user is accepted without one and takes the
        // same path as a successful PASS.
        if (reply.kind() == 3) {
            m_state = State::Pass;
            sendLine(m_passLine);
            return;
        }
        [[fallthrough]];
    case State::Pass:
        if (reply.kind() != 2) {
            fail(reply.code == 530 ? QStringLiteral("the server refused the login")
                                   : QStringLiteral("the server refused the login: %1").arg(text));
            return;
        }
        requestConnection();
        return;
    case State::Eprt:
    case State::Port: {
        bool isV4 = false;
        const quint32 v4 = m_control->localAddress().toIPv4Address(&isV4);
        // A 5xx to EPRT is answered by one retry with PORT, which can only carry an IPv4 address.
        // The state is then Port, so a second refusal ends the session.
        if (m_state == State::Eprt && reply.kind() == 5 && isV4) {
            const quint16 port = m_listener.serverPort();
            m_state = State::Port;
            // The port goes out as two bytes, high one first: 50000 becomes 195,80, as 195 * 256 +
            // 80 = 50000.
            sendLine(QStringLiteral("PORT %1,%2,%3,%4,%5,%6")
                         .arg(v4 >> 24)
                         .arg((v4 >> 16) & 0xFF)
                         .arg((v4 >> 8) & 0xFF)
                         .arg(v4 & 0xFF)
                         .arg(port >> 8)
                         .arg(port & 0xFF)
                         .toLatin1());
            return;
        }
        if (reply.kind() != 2) {
            fail(QStringLiteral("the server refused the event connection: %1").arg(text));
            return;
        }
        m_state = State::Trigger;
        sendLine("SITE TRIGGER " + EXPRESSION.toLatin1());
        // Restarts the timer with its own limit, which covers both the 1xx reply and the server's
        // connection; startWatching() stops it once both are there.
        m_deadline.start(m_connectBackTimeout);
        return;
    }
    case State::Trigger:
        if (reply.kind() != 1) {
            fail(QStringLiteral("the server refused to send events: %1").arg(text));
            return;
        }
        m_opened = true;
        // The server connects before it answers, but the two come on
        // different sockets and may be seen in either order.
        if (m_data)
            startWatching();
        return;
    case State::Watching:
        fail(QStringLiteral("the event session ended: %1").arg(text));
        return;
    }
}

void HylafaxEventWatcher::sendLine(const QByteArray& line)
{
    // Keeps the password out of the log; this depends on the line beginning with exactly "PASS ".
    log(QStringLiteral("->"),
        line.startsWith("PASS ") ? QStringLiteral("PASS ****") : QString::fromUtf8(line));
    m_control->write(line + "\r\n");
}

void HylafaxEventWatcher::requestConnection()
{
    const QHostAddress local = m_control->localAddress();
    // Listens on the address the control connection already uses, on a port the system picks. This
    // has to come before EPRT, which announces that port.
    if (!m_listener.listen(local, 0)) {
        fail(QStringLiteral("cannot wait for the server's event connection: %1")
                 .arg(m_listener.errorString()));
        return;
    }
    bool isV4 = false;
    const quint32 v4 = local.toIPv4Address(&isV4);
    // Active mode: events do not arrive over a passive connection.
    m_state = State::Eprt;
    // Family 1 is IPv4 and 2 is IPv6. An IPv4-mapped local address is announced in plain IPv4
    // form, to agree with family 1.
    sendLine(QStringLiteral("EPRT |%1|%2|%3|")
                 .arg(isV4 ? 1 : 2)
                 .arg(isV4 ? QHostAddress(v4).toString() : local.toString())
                 .arg(m_listener.serverPort())
                 .toLatin1());
}

void HylafaxEventWatcher::acceptConnection()
{
    while (QTcpSocket* candidate = m_listener.nextPendingConnection()) {
        // Pending sockets belong to the listener; without a parent the socket is ours, and
        // release() frees it.
        candidate->setParent(nullptr);
        // hfaxd opens its data connections from the port below its own.
        const bool fromServer = m_state == State::Trigger && !m_data &&
                                sameHost(candidate->peerAddress(), m_peer) &&
                                candidate->peerPort() == quint16(m_peerPort - 1);
        // With the control connection on port 4559 only a peer coming from 4558 is taken. Once one
        // is accepted, others still queued are refused too.
        if (!fromServer) {
            log(QStringLiteral("--"), QStringLiteral("event connection from %1 port %2 refused")
                                          .arg(candidate->peerAddress().toString())
                                          .arg(candidate->peerPort()));
            release(candidate);
            continue;
        }
        m_data = candidate;
        connect(m_data, &QTcpSocket::readyRead, this, &HylafaxEventWatcher::readEvents);
        connect(m_data, &QTcpSocket::disconnected, this,
                [this] { fail(QStringLiteral("the server closed the event connection")); });
    }
    if (m_data) {
        // Nobody else may connect to us now.
        m_listener.close();
        // Otherwise the 1xx is still to come, and handleReply() starts the watching when it does.
        if (m_opened)
            startWatching();
    }
}

// Reached from handleReply() or acceptConnection(), whichever sees the second of the two
// conditions. The state changes before onStarted runs, so a later failure is reported through
// onFailure.
void HylafaxEventWatcher::startWatching()
{
    m_deadline.stop();
    m_state = State::Watching;
    log(QStringLiteral("--"), QStringLiteral("event session open"));
    const QPointer<HylafaxEventWatcher> self(this);
    if (onStarted)
        onStarted(true, QString());
    // Events may have come with the connection already.
    if (self && m_state == State::Watching)
        readEvents();
}

void HylafaxEventWatcher::readEvents()
{
    // Events arriving before the 1xx stay in the socket until startWatching() calls this again.
    if (!m_data || m_state != State::Watching)
        return;
    const QPointer<HylafaxEventWatcher> self(this);
    QTcpSocket* const data = m_data;
    const QByteArray bytes = data->readAll();
    for (const char c : bytes) {
        if (c == '\n') {
            // m_line carries an unfinished line from one read to the next. It is emptied before
            // the callback, which may start a new session using the same buffer.
            QByteArray line = std::exchange(m_line, QByteArray());
            if (line.endsWith('\r'))
                line.chop(1);
            if (!line.isEmpty() && onEvent)
                onEvent(serverText(line));
            // self is tested first, as m_data is a member and gone with the watcher. The rest of
            // bytes belongs to the old session and is dropped.
            if (!self || m_data != data)
                return; // stopped (or started again) from the callback
            continue;
        }
        // Checked before appending, so a line of exactly MAX_EVENT_LINE bytes, a final carriage
        // return included, still passes.
        if (m_line.size() >= MAX_EVENT_LINE) {
            fail(QStringLiteral("the server sent an event line longer than 64 KiB"));
            return;
        }
        m_line.append(c);
    }
}

void HylafaxEventWatcher::timedOut()
{
    // Dividing by 1000.0 keeps fractions: 2500 ms is reported as 2.5 seconds.
    if (m_state == State::Trigger)
        fail(QStringLiteral("the server did not open the event connection within %1 seconds")
                 .arg(m_connectBackTimeout / 1000.0));
    else if (m_state != State::Watching && m_state != State::Idle)
        fail(QStringLiteral("the server did not answer within %1 seconds")
                 .arg(m_loginTimeout / 1000.0));
}

void HylafaxEventWatcher::fail(const QString& why)
{
    // stop() leaves the state Idle, so a session reports its end once even if several signals
    // follow.
    if (m_state == State::Idle)
        return;
    // Read before stop() resets the state; it decides whether this counts as a failed start or as
    // the loss of an open session.
    const bool watching = m_state == State::Watching;
    log(QStringLiteral("--"), QStringLiteral("event session ended: %1").arg(why));
    stop();
    // Last: the callback may stop, start again or destroy this watcher.
    if (!watching && onStarted)
        onStarted(false, why);
    else if (onFailure)
        onFailure(why);
}

void HylafaxEventWatcher::log(const QString& direction, const QString& text)
{
    if (m_debugLevel > 0)
        HylafaxConnection::appendToLog(m_logFile, &m_logChecked, direction, text);
}

} // namespace tolvex
