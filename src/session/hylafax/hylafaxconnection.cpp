// SPDX-License-Identifier: GPL-3.0-or-later
#include "hylafaxconnection.h"

#include "common/fileutils.h"
#include "hylafaxevents.h"
#include "tcptuning.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace tolvex {

namespace {

// Transfers go straight between the file and the socket in chunks of this
// size; nothing else holds file data.
constexpr qint64 CHUNK = 256 * 1024;
constexpr int UI_SLICE_MS = 50;
// The longest an abortCall() from another thread waits to be noticed.
constexpr int ABORT_SLICE_MS = 50;
constexpr int QUIT_TIMEOUT_MS = 5000;
// Progress is reported at most this often (and once at the end).
constexpr qint64 PROGRESS_INTERVAL_MS = 100;
// After a stalled transfer the server's verdict (426...) is awaited this long
// at most, so that a stall does not cost a second full wait.
constexpr int STALL_VERDICT_MS = 5000;
// Qt's own read buffer of the control connection: what comes while nobody
// reads (during a download, say) waits in the kernel beyond this.
constexpr qint64 CONTROL_READ_BUFFER = 1024 * 1024;

// The texts the user reads, in the user's language. lupdate files free tr()
// calls under the enclosing namespace: they are looked up there.
QString tr(const char* text)
{
    return QCoreApplication::translate("tolvex", text);
}

QString lostText()
{
    return tr("Connection to the fax server lost.");
}

// The system's text for an errno value, such as "No space left on device".
QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// 0, or the errno value of the write that failed.
int writeAll(int fd, const char* bytes, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        bytes += n;
        size -= n;
    }
    return 0;
}

QString cancelledText()
{
    return tr("The operation was cancelled.");
}

QString sizeText(qint64 bytes)
{
    if (bytes % (1024 * 1024 * 1024) == 0)
        return QStringLiteral("%1 GiB").arg(bytes / (1024 * 1024 * 1024));
    if (bytes % (1024 * 1024) == 0)
        return QStringLiteral("%1 MiB").arg(bytes / (1024 * 1024));
    return QStringLiteral("%1 KiB").arg(bytes / 1024);
}

// What the parser refused, as the user reads it.
QString overflowText(const QString& what)
{
    QString size;
    if (what == QLatin1String("reply line"))
        size = tr("a reply line longer than %1").arg(sizeText(ReplyLimits::LINE));
    else if (what == QLatin1String("reply"))
        size = tr("a reply larger than %1 or of more than %2 lines")
                   .arg(sizeText(ReplyLimits::REPLY))
                   .arg(ReplyLimits::REPLY_LINES);
    else
        size = tr("more than %1 replies that no command asked for").arg(ReplyLimits::QUEUED);
    return tr("The fax server sent %1; the connection was closed.").arg(size);
}

// Whole seconds from ten on, tenths below.
QString elapsedText(qint64 ms)
{
    if (ms >= 10000)
        return QString::number((ms + 500) / 1000);
    return QString::number(double(ms) / 1000.0, 'f', 1);
}

bool onUiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

bool hasForbiddenByte(const QByteArray& bytes)
{
    return bytes.contains('\r') || bytes.contains('\n') || bytes.contains('\0');
}

// The spool name from "150 FILE: /tmp/doc7.ps (Opening ...)" or
// "226 Transfer complete (FILE: /tmp/doc7.ps).".
QString storedName(const ServerReply& reply)
{
    const QString text = serverText(reply.finalText());
    qsizetype at = text.indexOf(QLatin1String("FILE:"));
    if (at < 0)
        at = text.indexOf(QLatin1String("file:"));
    if (at < 0)
        return {};
    at += 5;
    while (at < text.size() && text[at] == QLatin1Char(' '))
        ++at;
    qsizetype end = at;
    while (end < text.size() && text[end] != QLatin1Char(' ') && text[end] != QLatin1Char(')'))
        ++end;
    return text.mid(at, end - at);
}

// The digits after "jobid:" in a JOB or JNEW reply.
QString jobIdIn(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("jobid:\\s*(\\d+)"));
    const auto match = re.match(text);
    return match.hasMatch() ? match.captured(1) : QString();
}

// A job number as the program holds it (an int), or 0 when it is none.
int usableJobId(const QString& digits)
{
    bool ok = false;
    const int id = digits.toInt(&ok);
    return ok && id > 0 ? id : 0;
}

quint16 epsvPort(const QString& text)
{
    // "229 Entering Extended Passive Mode (|||port|)"; the delimiter may vary.
    const qsizetype open = text.indexOf(QLatin1Char('('));
    if (open < 0 || open + 4 >= text.size())
        return 0;
    const QChar d = text[open + 1];
    if (text[open + 2] != d || text[open + 3] != d)
        return 0;
    const qsizetype end = text.indexOf(d, open + 4);
    if (end < 0)
        return 0;
    bool ok = false;
    const uint port = text.mid(open + 4, end - open - 4).toUInt(&ok);
    return ok && port > 0 && port <= 65535 ? quint16(port) : 0;
}

quint16 pasvPort(const QString& text)
{
    // "227 Entering passive mode (h1,h2,h3,h4,p1,p2)"; the address is ignored.
    static const QRegularExpression re(QStringLiteral(
        "(\\d+)\\s*,\\s*(\\d+)\\s*,\\s*(\\d+)\\s*,\\s*(\\d+)\\s*,\\s*(\\d+)\\s*,\\s*(\\d+)"));
    const auto match = re.match(text);
    if (!match.hasMatch())
        return 0;
    const uint hi = match.captured(5).toUInt();
    const uint lo = match.captured(6).toUInt();
    if (hi > 255 || lo > 255)
        return 0;
    return quint16(hi * 256 + lo);
}

// hfaxd reads USER and PASS as one token: a space ends a bare one (500
// "expecting <CRLF>"), and a leading quote starts a quoted one. Such values
// go quoted, with " and \ escaped, and arrive exactly; plain ones go as
// they are.
} // namespace

QString HylafaxConnection::loginToken(const QString& value)
{
    const bool plain = !value.isEmpty() && std::none_of(value.begin(), value.end(), [](QChar c) {
        return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('"') ||
               c == QLatin1Char('\\');
    });
    return plain ? value : HylafaxConnection::quoted(value);
}

bool HylafaxConnection::isSendableLogin(const QString& user, const QString& password)
{
    // A leading "-" would switch off the header lines of multi-line replies
    // for the whole session (and the server ignores it when checking), and
    // line breaks would inject commands: such names are refused unsent.
    const QByteArray userLine = "USER " + loginToken(user).toUtf8();
    const QByteArray passLine = "PASS " + loginToken(password).toUtf8();
    return !user.isEmpty() && !password.startsWith(QLatin1Char('-')) &&
           !hasForbiddenByte(userLine) && !hasForbiddenByte(passLine) &&
           userLine.size() <= MAX_COMMAND_LENGTH && passLine.size() <= MAX_COMMAND_LENGTH;
}

namespace {

QString masked(const QString& command)
{
    for (const auto verb : {QLatin1String("PASS"), QLatin1String("ADMIN")}) {
        if (command.startsWith(verb, Qt::CaseInsensitive) && command.size() > verb.size())
            return verb + QLatin1String(" ****");
    }
    return command;
}

} // namespace

QString HylafaxConnection::tr(const char* text)
{
    return QCoreApplication::translate("tolvex::HylafaxConnection", text);
}

// Marks a call in progress; a second call from an event processed while
// waiting is refused rather than mixed into the same dialogue.
class HylafaxConnection::Busy
{
public:
    explicit Busy(HylafaxConnection& connection) : m_connection(connection)
    {
        if (connection.m_busy)
            throw FaxError(0, HylafaxConnection::tr("Another server operation is in progress."));
        connection.m_busy = true;
        try {
            // An abort asked for while no call ran ends this one.
            connection.checkAborted();
        } catch (...) {
            connection.m_busy = false;
            throw;
        }
    }
    ~Busy() { m_connection.m_busy = false; }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    HylafaxConnection& m_connection;
};

HylafaxConnection::HylafaxConnection() = default;

HylafaxConnection::~HylafaxConnection()
{
    if (!m_busy)
        Close();
}

void HylafaxConnection::setdebuginfo(qint16 level, const QString& logfile)
{
    m_debugLevel = level;
    m_logFile = logfile;
    m_logChecked = false;
}

// ---------------------------------------------------------------- session

int HylafaxConnection::Connect(const QString& server, const QString& user, const QString& password)
{
    if (m_busy)
        return NO_CONNECTION;
    Busy busy(*this);
    m_progressShown = -1;
    if (m_socket) {
        dropConnection();
        m_socket.reset();
    }
    m_currentJob.clear();
    m_connectFailure.clear();
    const int result = connectAndLogin(server, user, password);
    if (result != CONNECTED)
        dropConnection();
    return result;
}

int HylafaxConnection::connectAndLogin(const QString& server, const QString& user,
                                       const QString& password)
{
    QString host;
    quint16 port = 0;
    if (!parseServer(server, &host, &port)) {
        log(QStringLiteral("--"), QStringLiteral("cannot use server address \"%1\"").arg(server));
        m_connectFailure =
            tr("The server address \"%1\" is not host, host:port or [address]:port.").arg(server);
        return NO_CONNECTION;
    }
    const auto noConnection = [&](const QString& reason) {
        m_connectFailure = tr("Server %1, port %2: %3").arg(host).arg(port).arg(reason);
        return NO_CONNECTION;
    };
    const QByteArray userLine = "USER " + loginToken(user).toUtf8();
    const QByteArray passLine = "PASS " + loginToken(password).toUtf8();
    if (!isSendableLogin(user, password)) {
        log(QStringLiteral("--"), QStringLiteral("user name or password not sendable; not sent"));
        return LOGIN_REFUSED;
    }

    log(QStringLiteral("--"), QStringLiteral("connecting to %1 port %2").arg(host).arg(port));
    // One limit for all of it: connection, greeting and login, whatever the
    // server sends meanwhile.
    const QDeadlineTimer deadline(m_connectTimeout);
    const auto left = [&deadline] { return int(std::max<qint64>(1, deadline.remainingTime())); };
    m_socket = std::make_unique<QTcpSocket>();
    m_socket->setReadBufferSize(CONTROL_READ_BUFFER);
    QString reason;
    if (!connectSocket(*m_socket, host, port, deadline, &reason)) {
        log(QStringLiteral("--"), QStringLiteral("no connection: %1").arg(reason));
        return noConnection(reason);
    }
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);

    try {
        const ServerReply greeting = readFinalReply(left());
        if (greeting.kind() != 2)
            return greeting.code;
    } catch (const FaxCancelled&) {
        throw;
    } catch (const FaxError& e) {
        log(QStringLiteral("--"), e.text());
        return noConnection(e.text()); // closed, silent or flooding before the greeting
    }

    try {
        send(QString::fromUtf8(userLine));
        ServerReply reply = readFinalReply(left());
        if (reply.kind() == 3) {
            send(QString::fromUtf8(passLine));
            reply = readFinalReply(left());
        }
        if (reply.kind() == 2) {
            m_loggedIn = true;
            return CONNECTED;
        }
        return reply.code == 530 ? LOGIN_REFUSED : reply.code;
    } catch (const FaxCancelled&) {
        throw;
    } catch (const FaxError& e) {
        log(QStringLiteral("--"), e.text());
        return e.code() == 0 ? noConnection(e.text()) : e.code();
    }
}

void HylafaxConnection::Close()
{
    if (!m_socket)
        return;
    if (m_busy) {
        // Called from an event while a call waits: end the session under it;
        // that call then reports the lost connection.
        m_socket->abort();
        m_loggedIn = false;
        return;
    }
    // Closing is what an abort would do anyway; it never raises.
    m_abort.store(false);
    Busy busy(*this);
    try {
        if (m_socket->state() == QAbstractSocket::ConnectedState) {
            send(QStringLiteral("QUIT"));
            readReply(std::min(QUIT_TIMEOUT_MS, m_replyTimeout));
        }
    } catch (const FaxError&) {
        // Closing anyway.
    }
    dropConnection();
    m_socket.reset();
}

std::unique_ptr<FaxEventWatcher> HylafaxConnection::createEventWatcher()
{
    return std::make_unique<HylafaxEventWatcher>(m_debugLevel, m_logFile);
}

void HylafaxConnection::abortCall()
{
    m_abort.store(true);
}

void HylafaxConnection::checkAborted()
{
    if (!m_abort.exchange(false))
        return;
    log(QStringLiteral("--"), QStringLiteral("cancelled"));
    // The server's state after a cut-off command is not known.
    dropConnection();
    throw FaxCancelled(cancelledText());
}

bool HylafaxConnection::isConnected() const
{
    if (!m_socket || !m_loggedIn || m_socket->state() != QAbstractSocket::ConnectedState)
        return false;
    // Without waiting: takes in what has come (a parting 421, the end of the
    // stream) so that a session closed by the server shows as such even
    // when no events were processed since.
    if (!m_busy)
        m_socket->waitForReadyRead(0);
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

void HylafaxConnection::dropConnection()
{
    if (m_socket && m_socket->state() != QAbstractSocket::UnconnectedState) {
        log(QStringLiteral("--"), QStringLiteral("connection closed"));
        m_socket->abort();
    }
    m_loggedIn = false;
    m_parser.reset();
}

void HylafaxConnection::requireSession()
{
    if (!m_socket || !m_loggedIn)
        throw FaxError(0, tr("Not connected to the fax server."));
    if (m_socket->state() == QAbstractSocket::ConnectedState)
        return;
    // Gone while idle: report the server's parting words (421 Timeout...)
    // when it left any.
    readAvailable();
    while (m_parser.hasReply()) {
        const ServerReply reply = m_parser.takeReply();
        if (reply.code == 421) {
            dropConnection();
            raise(reply);
        }
    }
    dropConnection();
    throw FaxError(0, lostText());
}

// --------------------------------------------------------------- dialogue

void HylafaxConnection::checkCommand(const QByteArray& command)
{
    if (hasForbiddenByte(command))
        throw FaxError(0, tr("The command holds a line break or NUL character and was not sent."));
    if (command.size() > MAX_COMMAND_LENGTH)
        throw FaxError(0, tr("The command is longer than %1 characters and was not sent.")
                              .arg(MAX_COMMAND_LENGTH));
}

void HylafaxConnection::send(const QString& command)
{
    const QByteArray bytes = command.toUtf8();
    checkCommand(bytes);
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
        throw FaxError(0, lostText());

    // A reply nobody asked for (a late answer, the idle timeout's 421)
    // belongs to no command of ours: take in what waits in the kernel too,
    // so that it cannot be read as the answer to this one. A 421 means the
    // server has gone.
    drainControl();
    while (m_parser.hasReply()) {
        const ServerReply stray = m_parser.takeReply();
        log(QStringLiteral("<-"),
            QString::number(stray.code) + QLatin1Char(' ') + serverText(stray.finalText()));
        if (stray.code == 421) {
            dropConnection();
            raise(stray);
        }
    }

    QByteArray wire;
    wire.reserve(bytes.size() + 2);
    for (const char c : bytes) {
        wire.append(c);
        if (static_cast<unsigned char>(c) == 0xFF)
            wire.append(c); // IAC IAC: a literal 0xFF
    }
    wire.append("\r\n");
    log(QStringLiteral("->"), masked(command));
    m_socket->write(wire);
    m_socket->flush();
}

ServerReply HylafaxConnection::readReply(int timeoutMs)
{
    return readReply(QDeadlineTimer(timeoutMs), timeoutMs);
}

ServerReply HylafaxConnection::readReply(const QDeadlineTimer& deadline, int timeoutMs)
{
    for (;;) {
        if (m_parser.hasReply()) {
            ServerReply reply = m_parser.takeReply();
            if (m_debugLevel > 0) {
                for (qsizetype i = 0; i < reply.lines.size(); ++i) {
                    const bool last = i + 1 == reply.lines.size();
                    log(QStringLiteral("<-"), QString::number(reply.code) +
                                                  (last ? QLatin1Char(' ') : QLatin1Char('-')) +
                                                  serverText(reply.lines[i]));
                }
            }
            if (reply.code == 421)
                dropConnection();
            return reply;
        }
        if (!m_socket)
            throw FaxError(0, lostText());
        if (readAvailable())
            continue;
        if (m_socket->state() != QAbstractSocket::ConnectedState) {
            dropConnection();
            throw FaxError(0, lostText());
        }
        if (!waitFor(*m_socket, Wait::ReadyRead, deadline) && m_socket->bytesAvailable() == 0) {
            const bool timedOut =
                deadline.hasExpired() && m_socket->state() == QAbstractSocket::ConnectedState;
            // Out of step with the server either way: the session is over.
            dropConnection();
            if (timedOut)
                throw FaxError(0, tr("The fax server did not answer within %1 seconds.")
                                      .arg(secondsText(timeoutMs)));
            throw FaxError(0, lostText());
        }
    }
}

ServerReply HylafaxConnection::readFinalReply(int timeoutMs)
{
    // One limit for the answer and whatever precedes it: a server that
    // keeps saying "wait" does not get a fresh one each time.
    const QDeadlineTimer deadline(timeoutMs);
    ServerReply reply = readReply(deadline, timeoutMs);
    for (int i = 0; reply.kind() == 1; ++i) {
        if (i >= MAX_PRELIMINARY_REPLIES) {
            const QString text = tr("The fax server sent more than %1 preliminary replies to one "
                                    "command; the connection was closed.")
                                     .arg(MAX_PRELIMINARY_REPLIES);
            log(QStringLiteral("--"), text);
            dropConnection();
            throw FaxError(0, text);
        }
        reply = readReply(deadline, timeoutMs);
    }
    // A reply already queued behind the answer means the server is out of
    // step: the one just taken may have been a stray one too, and which
    // reply belongs to which command can no longer be told.
    if (reply.code != 421 && m_socket) {
        drainControl();
        if (m_parser.hasReply()) {
            const QString text = tr("The fax server sent replies that no command "
                                    "asked for; the connection was closed.");
            log(QStringLiteral("--"), text);
            dropConnection();
            throw FaxError(0, text);
        }
    }
    return reply;
}

ServerReply HylafaxConnection::command(const QString& command)
{
    send(command);
    return readFinalReply(m_replyTimeout);
}

ServerReply HylafaxConnection::commandOk(const QString& command)
{
    ServerReply reply = this->command(command);
    if (reply.kind() >= 4 || reply.kind() < 1)
        raise(reply);
    return reply;
}

bool HylafaxConnection::readAvailable()
{
    if (!m_socket || m_socket->bytesAvailable() <= 0)
        return false;
    m_parser.feed(m_socket->readAll());
    if (!m_parser.overflow().isEmpty()) {
        const QString text = overflowText(m_parser.overflow());
        log(QStringLiteral("--"), text);
        dropConnection();
        throw FaxError(0, text);
    }
    const QByteArray answer = m_parser.takeTelnetAnswer();
    if (!answer.isEmpty()) {
        m_socket->write(answer);
        m_socket->flush();
    }
    return true;
}

void HylafaxConnection::drainControl()
{
    readAvailable();
    // Without waiting: only what has already arrived. The parser's limit on
    // queued replies ends a server that never stops talking.
    while (m_socket && m_socket->state() == QAbstractSocket::ConnectedState &&
           m_socket->waitForReadyRead(0)) {
        if (!readAvailable())
            break;
    }
}

void HylafaxConnection::raise(const ServerReply& reply) const
{
    throw FaxError(reply.code, serverText(reply.finalText()));
}

// ------------------------------------------------------------- operations

void HylafaxConnection::docmd(const QString& command)
{
    Busy busy(*this);
    requireSession();
    commandOk(command);
}

QString HylafaxConnection::getfolder(const QString& folder)
{
    Busy busy(*this);
    requireSession();
    const QString cmd =
        folder.isEmpty() ? QStringLiteral("LIST") : QStringLiteral("LIST ") + folder;
    checkCommand(cmd.toUtf8());
    return serverListing(download(cmd, nullptr, QString()));
}

void HylafaxConnection::job_select(int jobId)
{
    Busy busy(*this);
    requireSession();
    commandOk(QStringLiteral("JOB %1").arg(jobId));
    m_currentJob = QString::number(jobId);
    m_deletedJob.clear();
}

void HylafaxConnection::job_kill()
{
    Busy busy(*this);
    requireSession();
    commandOk(QStringLiteral("JKILL"));
}

void HylafaxConnection::job_delete()
{
    Busy busy(*this);
    requireSession();
    commandOk(QStringLiteral("JDELE"));
    // The server falls back to the default job, whose parameters are no
    // answer for the deleted one.
    m_deletedJob = m_currentJob.isEmpty() ? QStringLiteral("?") : m_currentJob;
    m_currentJob.clear();
}

QString HylafaxConnection::job_param_get(const QString& name)
{
    Busy busy(*this);
    requireSession();
    const QString parameter = name.trimmed();
    // hfaxd never answers this query, which would leave the session waiting.
    if (parameter.compare(QLatin1String("JOBTYPE"), Qt::CaseInsensitive) == 0)
        throw FaxError(0, tr("The fax server does not answer a query of JOBTYPE."));
    const ServerReply reply = commandOk(QStringLiteral("JPARM ") + parameter);
    // Lists (documents, polling items) come one item per "213-" line and end
    // with an "End of ..." line that is no item.
    const bool isList = parameter.compare(QLatin1String("DOCUMENT"), Qt::CaseInsensitive) == 0 ||
                        parameter.compare(QLatin1String("POLL"), Qt::CaseInsensitive) == 0;
    if (!isList)
        return serverText(reply.finalText());
    QString text;
    for (qsizetype i = 0; i + 1 < reply.lines.size(); ++i)
        text += serverText(reply.lines[i]) + QLatin1String("\r\n");
    return text;
}

QString HylafaxConnection::job_param_getall()
{
    Busy busy(*this);
    requireSession();
    if (!m_deletedJob.isEmpty())
        throw FaxError(0, m_deletedJob == QLatin1String("?")
                              ? tr("The job no longer exists.")
                              : tr("The job %1 no longer exists.").arg(m_deletedJob));
    const ServerReply reply = commandOk(QStringLiteral("JPARM"));
    QString text;
    for (const QByteArray& line : reply.lines)
        text += serverText(line) + QLatin1String("\r\n");
    return text;
}

QString HylafaxConnection::job_new()
{
    Busy busy(*this);
    requireSession();
    // A new job inherits the current job's parameters: start from the default.
    commandOk(QStringLiteral("JOB DEFAULT"));
    m_currentJob.clear();
    m_deletedJob.clear();
    const ServerReply reply = commandOk(QStringLiteral("JNEW"));
    const QString digits = jobIdIn(serverText(reply.finalText()));
    // Whole or not at all: a number cut short would name another job.
    if (usableJobId(digits) == 0)
        throw FaxError(0, tr("The fax server gave the new job a number the program "
                             "cannot use: %1")
                              .arg(serverText(reply.finalText())));
    m_currentJob = QString::number(usableJobId(digits));
    // hfaxd notes the new queue file's time in whole seconds, and the file's
    // own time can fall in the next second; the server then re-reads the file
    // before each later command and drops every parameter set since JNEW.
    // Resetting the (suspended, unchanged) job records the file's real time.
    commandOk(QStringLiteral("JREST"));
    return m_currentJob;
}

QString HylafaxConnection::quoted(const QString& value)
{
    QString out;
    out.reserve(value.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : value) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    out += QLatin1Char('"');
    return out;
}

void HylafaxConnection::job_param_set(const QString& name, const QString& value)
{
    Busy busy(*this);
    requireSession();
    commandOk(QStringLiteral("JPARM ") + name.trimmed() + QLatin1Char(' ') + quoted(value));
}

void HylafaxConnection::submitjob()
{
    Busy busy(*this);
    requireSession();
    // When the scheduler rewrites the job within the second noted at JNEW,
    // this session keeps its own suspended copy of the job: list it on
    // another session.
    const ServerReply reply = command(QStringLiteral("JSUBM"));
    if (reply.code == 460) {
        // The scheduler's refusal says nothing; its reason is in the job's STATUS.
        const QString text = serverText(reply.finalText());
        QString id = m_currentJob;
        if (id.isEmpty()) {
            static const QRegularExpression re(QStringLiteral("job (\\d+)"));
            id = re.match(text).captured(1);
        }
        QString reason;
        if (!id.isEmpty()) {
            try {
                commandOk(QStringLiteral("JOB ") + id);
                reason =
                    serverText(commandOk(QStringLiteral("JPARM STATUS")).finalText()).trimmed();
            } catch (const FaxError&) {
                // Report the refusal as it came.
            }
        }
        throw FaxError(460, reason.isEmpty() ? text : reason);
    }
    if (reply.kind() >= 4 || reply.kind() < 1)
        raise(reply);
}

void HylafaxConnection::deletefile(const QString& serverPath)
{
    Busy busy(*this);
    requireSession();
    commandOk(QStringLiteral("DELE ") + serverPath);
}

// -------------------------------------------------------------- transfers

void HylafaxConnection::prepareFileTransfer()
{
    // TYPE A would rewrite line ends; MODE Z would compress.
    commandOk(QStringLiteral("TYPE I"));
    commandOk(QStringLiteral("MODE S"));
}

std::unique_ptr<QTcpSocket> HylafaxConnection::openDataConnection()
{
    quint16 port = 0;
    ServerReply reply = command(QStringLiteral("EPSV"));
    bool isV4 = false;
    m_socket->peerAddress().toIPv4Address(&isV4);
    if (reply.code == 229) {
        port = epsvPort(serverText(reply.finalText()));
    } else if (reply.kind() == 5 && isV4) {
        reply = command(QStringLiteral("PASV"));
        if (reply.code == 227)
            port = pasvPort(serverText(reply.finalText()));
        else if (reply.kind() >= 4)
            raise(reply);
    } else if (reply.kind() >= 4) {
        raise(reply);
    }
    if (port == 0)
        throw FaxError(
            0, tr("Unexpected reply from the fax server: %1").arg(serverText(reply.finalText())));

    // Always the control connection's own peer, whatever address a reply names.
    // Unbuffered: reads and writes go to the kernel's socket buffers
    // directly, without a second copy in a read buffer that, once full,
    // stops the socket from reading while a wait still polls it.
    auto data = std::make_unique<QTcpSocket>();
    QString why;
    if (!connectSocket(*data, m_socket->peerAddress().toString(), port,
                       QDeadlineTimer(m_connectTimeout), &why,
                       QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        log(QStringLiteral("--"), QStringLiteral("no data connection: %1").arg(why));
        throw FaxError(0, tr("Cannot open a data connection to the fax server."));
    }
    return data;
}

void HylafaxConnection::requirePreliminary(const ServerReply& start, QTcpSocket& data)
{
    if (start.kind() == 1)
        return;
    data.abort();
    if (start.kind() >= 4)
        raise(start);
    throw FaxError(
        0, tr("Unexpected reply from the fax server: %1").arg(serverText(start.finalText())));
}

void HylafaxConnection::finishAfterFailedTransfer(QTcpSocket* data, int waitMs)
{
    // The server answers a broken transfer (426...) on the control
    // connection; read it so that the next command gets its own reply.
    data->abort();
    try {
        readFinalReply(waitMs > 0 ? waitMs : std::min(m_stallTimeout, m_replyTimeout));
    } catch (const FaxError&) {
        dropConnection();
    }
}

void HylafaxConnection::failStalled(QTcpSocket* data, const QElapsedTimer& sinceProgress)
{
    finishAfterFailedTransfer(data, std::min({STALL_VERDICT_MS, m_stallTimeout, m_replyTimeout}));
    throw FaxError(
        0,
        tr("The data transfer stalled for %1 seconds.").arg(elapsedText(sinceProgress.elapsed())));
}

QByteArray HylafaxConnection::download(const QString& cmd, QFileDevice* target,
                                       const QString& targetName)
{
    // Connected before the command: the server accepts first, then sends 150.
    std::unique_ptr<QTcpSocket> data = openDataConnection();
    send(cmd);
    const ServerReply start = readReply(m_replyTimeout);
    requirePreliminary(start, *data);

    // hfaxd writes a listing in pieces of a few KB; waking for each would
    // cost more than the listing's bytes.
    setReceiveLowWater(data->socketDescriptor(), int(CHUNK / 4));
    const bool ui = onUiThread();
    QByteArray buffer(CHUNK, Qt::Uninitialized);
    QByteArray collected;
    qint64 received = 0;
    if (target)
        reportProgress(0, -1, false);
    QDeadlineTimer stall(m_stallTimeout);
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    // The 226 can come before the last byte: the end of the data stream,
    // not the reply, ends the download.
    // A read that did not fill the chunk emptied the socket: wait before
    // the next, instead of a read that only finds nothing.
    bool mayHaveMore = true;
    for (;;) {
        if (ui)
            keepUiAlive(); // at most every slice, not per chunk
        if (mayHaveMore) {
            const qint64 n = data->read(buffer.data(), CHUNK);
            if (n > 0) {
                if (target) {
                    if (received + n > m_downloadLimit) {
                        log(QStringLiteral("--"), QStringLiteral("download limit reached"));
                        finishAfterFailedTransfer(
                            data.get(),
                            std::min({STALL_VERDICT_MS, m_stallTimeout, m_replyTimeout}));
                        throw FaxError(0, tr("The file from the fax server is larger "
                                             "than the limit of %1; the download was "
                                             "stopped.")
                                              .arg(sizeText(m_downloadLimit)));
                    }
                    // Straight to the descriptor: the system's own reason for a
                    // failure (a full disk, say), which a buffered write loses.
                    const int error = writeAll(target->handle(), buffer.constData(), n);
                    if (error != 0) {
                        finishAfterFailedTransfer(
                            data.get(),
                            std::min({STALL_VERDICT_MS, m_stallTimeout, m_replyTimeout}));
                        throw FaxError(
                            0,
                            tr("Cannot write the file %1: %2").arg(targetName, systemText(error)));
                    }
                    received += n;
                    reportProgress(received, -1, false);
                } else {
                    if (collected.size() + n > MAX_LISTING) {
                        // Out of step for good: the rest of it would still come.
                        data->abort();
                        dropConnection();
                        throw FaxError(0, tr("The fax server sent a listing larger than %1; "
                                             "the connection was closed.")
                                              .arg(sizeText(MAX_LISTING)));
                    }
                    collected.append(buffer.constData(), n);
                }
                stall.setRemainingTime(m_stallTimeout);
                sinceProgress.start();
                mayHaveMore = n == CHUNK;
                continue;
            }
            if (n < 0 || data->state() == QAbstractSocket::UnconnectedState)
                break; // the end of the stream (or a broken one: see below)
        }
        mayHaveMore = true;
        if (!waitFor(*data, Wait::ReadyRead, stall) && data->bytesAvailable() == 0 &&
            data->state() != QAbstractSocket::UnconnectedState) {
            if (stall.hasExpired())
                failStalled(data.get(), sinceProgress);
            break; // a socket error: the reply tells what went wrong
        }
    }
    const bool broken = data->error() != QAbstractSocket::RemoteHostClosedError &&
                        data->error() != QAbstractSocket::UnknownSocketError;
    data->abort();
    const ServerReply end = readFinalReply(m_replyTimeout);
    if (end.kind() >= 4 || end.kind() < 1)
        raise(end);
    if (broken)
        throw FaxError(0, lostText());
    if (target)
        reportProgress(received, -1, true);
    return collected;
}

QString HylafaxConnection::storefile(const QString& localPath)
{
    Busy busy(*this);
    requireSession();
    QFile file(localPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw FaxError(0, tr("Cannot read the file %1: %2").arg(localPath, file.errorString()));
    prepareFileTransfer();
    std::unique_ptr<QTcpSocket> data = openDataConnection();
    send(QStringLiteral("STOT"));
    const ServerReply start = readReply(m_replyTimeout);
    requirePreliminary(start, *data);
    QString name = storedName(start);

    // Streamed: one chunk in memory, and of it only what the kernel has not
    // taken yet waits in the socket.
    const bool ui = onUiThread();
    QByteArray buffer(CHUNK, Qt::Uninitialized);
    const qint64 total = file.size();
    qint64 taken = 0; // by the socket, of which bytesToWrite() still wait
    reportProgress(0, total, false);
    QDeadlineTimer stall(m_stallTimeout);
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    bool sent = true;
    bool more = true;
    for (;;) {
        if (ui)
            keepUiAlive(); // at most every slice, not per chunk
        if (data->state() != QAbstractSocket::ConnectedState) {
            sent = false; // the server ended the transfer; its reply says why
            break;
        }
        if (data->bytesToWrite() > 0) {
            const qint64 before = data->bytesToWrite();
            waitFor(*data, Wait::BytesWritten, stall);
            if (data->bytesToWrite() < before) {
                stall.setRemainingTime(m_stallTimeout);
                sinceProgress.start();
                reportProgress(taken - data->bytesToWrite(), total, false);
            } else if (stall.hasExpired()) {
                failStalled(data.get(), sinceProgress);
            }
            continue;
        }
        if (!more)
            break; // all of it is with the kernel
        const qint64 n = file.read(buffer.data(), CHUNK);
        if (n < 0) {
            const QString why = file.errorString();
            finishAfterFailedTransfer(data.get());
            throw FaxError(0, tr("Cannot read the file %1: %2").arg(localPath, why));
        }
        if (n == 0) {
            more = false;
            continue;
        }
        // Whatever the kernel does not take at once stays queued in the socket.
        if (data->write(buffer.constData(), n) != n) {
            sent = false;
            break;
        }
        taken += n;
        reportProgress(taken - data->bytesToWrite(), total, false);
        stall.setRemainingTime(m_stallTimeout);
        sinceProgress.start();
    }
    if (data->bytesToWrite() > 0)
        sent = false;
    data->disconnectFromHost();
    // In slices, so that an abort is seen; a timed-out slice leaves the
    // socket as it is.
    const QDeadlineTimer closing(m_stallTimeout);
    while (data->state() != QAbstractSocket::UnconnectedState && !closing.hasExpired()) {
        checkAborted();
        if (ui)
            keepUiAlive();
        data->waitForDisconnected(
            int(std::clamp<qint64>(closing.remainingTime(), 1, ui ? UI_SLICE_MS : ABORT_SLICE_MS)));
    }
    data->abort();

    const ServerReply end = readFinalReply(m_replyTimeout);
    if (end.kind() >= 4 || end.kind() < 1)
        raise(end);
    if (!sent)
        throw FaxError(0, lostText());
    reportProgress(taken, total, true);
    if (name.isEmpty())
        name = storedName(end);
    if (name.isEmpty())
        throw FaxError(0, tr("The fax server did not name the stored file."));
    return name;
}

void HylafaxConnection::retrfile(const QString& serverPath, const QString& localPath)
{
    Busy busy(*this);
    requireSession();
    const QString cmd = QStringLiteral("RETR ") + serverPath;
    checkCommand(cmd.toUtf8());
    // Only ever the path we were given: nothing in a reply names a local file.
    // The download goes to a file beside it that replaces it only when
    // complete: a failure leaves no half file to be taken for the whole one,
    // and a file that was there before stays as it was. Not synced to disk
    // (as a QSaveFile would be): downloads are working copies for a viewer,
    // and a sync of a large one costs more than the transfer itself.
    QTemporaryFile part(localPath + QStringLiteral(".XXXXXX"));
    if (!part.open())
        throw FaxError(0, tr("Cannot write the file %1: %2").arg(localPath, part.errorString()));
    prepareFileTransfer();
    download(cmd, &part, localPath);
    part.close();
    std::error_code error;
    std::filesystem::rename(QFile::encodeName(part.fileName()).toStdString(),
                            QFile::encodeName(localPath).toStdString(), error);
    if (error)
        throw FaxError(0, tr("Cannot write the file %1: %2")
                              .arg(localPath, QString::fromLocal8Bit(error.message())));
    part.setAutoRemove(false);
}

// ------------------------------------------------------------------ waits

bool HylafaxConnection::waitFor(QAbstractSocket& socket, Wait what, const QDeadlineTimer& deadline)
{
    const bool ui = onUiThread();
    for (;;) {
        checkAborted();
        if (ui && uiDue()) {
            // Only then: asking the socket costs a system call, and this
            // runs for every chunk that has not arrived yet.
            const qint64 available = socket.bytesAvailable();
            const qint64 pending = socket.bytesToWrite();
            keepUiAlive();
            // Processing events may have moved the socket on by itself; a
            // wait for more would then miss what already came.
            if ((what == Wait::ReadyRead && socket.bytesAvailable() > available) ||
                (what == Wait::BytesWritten && socket.bytesToWrite() < pending))
                return true;
        }
        const qint64 left = deadline.remainingTime();
        if (left == 0)
            return false;
        // Slices of these waits leave the socket as it is when they time
        // out (unlike a wait for the connection, which would abort it).
        int slice = left < 0 || left > INT_MAX ? INT_MAX : int(left);
        slice = std::min(slice, ui ? UI_SLICE_MS : ABORT_SLICE_MS);
        bool done = false;
        switch (what) {
        case Wait::ReadyRead:
            // Whatever the server sends next is acknowledged at once.
            rearmQuickAck(socket.socketDescriptor());
            done = socket.waitForReadyRead(slice);
            break;
        case Wait::BytesWritten:
            done = socket.waitForBytesWritten(slice);
            break;
        }
        if (done)
            return true;
        if (socket.state() == QAbstractSocket::UnconnectedState ||
            socket.error() != QAbstractSocket::SocketTimeoutError)
            return false;
    }
}

namespace {

// A name lookup on a thread of its own, so that the wait for it can end
// early; the thread finishes on its own when nobody waits any more.
class Lookup
{
public:
    static std::shared_ptr<Lookup> start(const QString& host)
    {
        auto lookup = std::make_shared<Lookup>();
        std::thread([lookup, host] {
            QHostInfo info = QHostInfo::fromName(host);
            const std::lock_guard lock(lookup->m_mutex);
            lookup->m_info = std::move(info);
            lookup->m_done = true;
            lookup->m_ready.notify_all();
        }).detach();
        return lookup;
    }
    // True once the lookup ended, within ms.
    bool wait(int ms, QHostInfo* info)
    {
        std::unique_lock lock(m_mutex);
        if (!m_ready.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_done; }))
            return false;
        *info = m_info;
        return true;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    bool m_done = false;
    QHostInfo m_info;
};

} // namespace

bool HylafaxConnection::connectSocket(QTcpSocket& socket, const QString& host, quint16 port,
                                      const QDeadlineTimer& deadline, QString* why,
                                      QIODevice::OpenMode mode)
{
    const bool ui = onUiThread();
    const int slice = ui ? UI_SLICE_MS : ABORT_SLICE_MS;
    QList<QHostAddress> addresses;
    if (QHostAddress literal; literal.setAddress(host)) {
        addresses.append(literal);
    } else {
        const auto lookup = Lookup::start(host);
        QHostInfo info;
        for (;;) {
            checkAborted();
            if (ui)
                keepUiAlive();
            if (lookup->wait(int(std::clamp<qint64>(deadline.remainingTime(), 0, slice)), &info))
                break;
            if (deadline.hasExpired()) {
                *why = QStringLiteral("timed out");
                return false;
            }
        }
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
            *why = info.errorString();
            return false;
        }
        addresses = info.addresses();
    }

    // The handshake gets the whole limit, however long it takes: a lost SYN
    // is sent again only after a second, a far server answers late. Waited
    // for on the descriptor itself, in slices that leave the attempt alone.
    for (const QHostAddress& address : std::as_const(addresses)) {
        socket.connectToHost(address, port, mode);
        while (socket.state() == QAbstractSocket::ConnectingState) {
            checkAborted();
            if (ui)
                keepUiAlive();
            const qint64 left = deadline.remainingTime();
            if (left == 0) {
                socket.abort();
                *why = QStringLiteral("timed out");
                return false;
            }
            pollfd fd{};
            fd.fd = int(socket.socketDescriptor());
            fd.events = POLLOUT;
            if (fd.fd < 0) {
                // No descriptor to look at (not seen on Linux): Qt's own wait.
                socket.waitForConnected(int(std::clamp<qint64>(left, 1, INT_MAX)));
                continue;
            }
            const int n = ::poll(&fd, 1, int(std::clamp<qint64>(left, 0, slice)));
            if (n > 0) {
                // The attempt has ended, one way or the other: let Qt see
                // which, with the rest of the limit as its own bound.
                socket.waitForConnected(int(std::clamp<qint64>(left, 1, INT_MAX)));
            } else if (n < 0 && errno != EINTR) {
                break;
            }
        }
        if (socket.state() == QAbstractSocket::ConnectedState)
            return true;
        *why = socket.errorString();
        socket.abort();
    }
    return false;
}

void HylafaxConnection::pause(int ms)
{
    const QDeadlineTimer until(ms);
    const bool ui = onUiThread();
    while (!until.hasExpired()) {
        checkAborted();
        if (ui)
            keepUiAlive();
        QThread::msleep(ulong(std::clamp<qint64>(until.remainingTime(), 1, 10)));
    }
}

void HylafaxConnection::reportProgress(qint64 done, qint64 total, bool last)
{
    if (!m_progress)
        return;
    // Often enough to watch, not once per chunk.
    if (!last && m_progressTimer.isValid() && m_progressTimer.elapsed() < PROGRESS_INTERVAL_MS &&
        done != 0)
        return;
    if (last && done == m_progressShown)
        return;
    m_progressTimer.start();
    m_progressShown = done;
    m_progress(done, total);
}

bool HylafaxConnection::uiDue() const
{
    return !m_uiTimer.isValid() || m_uiTimer.elapsed() >= UI_SLICE_MS;
}

void HylafaxConnection::keepUiAlive()
{
    if (!uiDue())
        return;
    // Paint and timers only: no clicks or keys reach the windows meanwhile.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    m_uiTimer.start();
}

// ------------------------------------------------------------------ misc

bool HylafaxConnection::parseServer(const QString& server, QString* host, quint16* port)
{
    const QString s = server.trimmed();
    QString name = s;
    QString portText;
    if (s.startsWith(QLatin1Char('['))) {
        const qsizetype close = s.indexOf(QLatin1Char(']'));
        if (close < 0)
            return false;
        name = s.mid(1, close - 1);
        const QString rest = s.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':')))
                return false;
            portText = rest.mid(1);
            if (portText.isEmpty())
                return false;
        }
    } else if (s.count(QLatin1Char(':')) == 1) {
        const qsizetype colon = s.indexOf(QLatin1Char(':'));
        name = s.left(colon);
        portText = s.mid(colon + 1);
        if (portText.isEmpty())
            return false;
    } // more colons: a bare IPv6 address on the default port
    if (name.isEmpty() || name.contains(QLatin1Char(' ')))
        return false;
    quint16 value = DEFAULT_PORT;
    if (!portText.isEmpty()) {
        bool ok = false;
        const uint number = portText.toUInt(&ok);
        if (!ok || number == 0 || number > 65535)
            return false;
        value = quint16(number);
    }
    *host = name;
    *port = value;
    return true;
}

QString HylafaxConnection::secondsText(int ms) const
{
    if (ms % 1000 == 0)
        return QString::number(ms / 1000);
    return QString::number(ms / 1000.0, 'g', 3);
}

void HylafaxConnection::log(const QString& direction, const QString& text)
{
    if (m_debugLevel > 0)
        appendToLog(m_logFile, &m_logChecked, direction, text);
}

void HylafaxConnection::appendToLog(const QString& logFile, bool* checked, const QString& direction,
                                    const QString& text)
{
    if (logFile.isEmpty())
        return;
    // Failures to log never disturb the session. The log holds user names,
    // job lists and fax numbers: it and its new folders are the owner's alone.
    makePrivateFolder(QFileInfo(logFile).absolutePath());
    QFile file(logFile);
    constexpr auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append, ownerOnly))
        return;
    if (!*checked) {
        *checked = true;
        // A log an earlier run left readable to others; only a plain file,
        // never a device such as /dev/stderr.
        const QFileInfo info(logFile);
        if (info.isFile() && !info.isSymLink() &&
            (file.permissions() & ~(ownerOnly | QFileDevice::ReadUser | QFileDevice::WriteUser)))
            file.setPermissions(ownerOnly);
    }
    const QString line = QDateTime::currentDateTime().toString(Qt::ISODateWithMs) +
                         QLatin1Char(' ') + direction + QLatin1Char(' ') + text + QLatin1Char('\n');
    file.write(line.toUtf8());
}

} // namespace tolvex
