// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/hfaxdserver.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <cctype>
#include <crypt.h>
#include <fcntl.h>
#include <grp.h>
#include <map>
#include <optional>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tolvex::test {

namespace {

// Runs faxq and hfaxd on a private spool in a temporary folder, so that tests talk to a real
// HylaFAX server. start() builds the spool, launches faxq, waits for its FIFO, then launches hfaxd
// on a loopback port and waits for its greeting; stop() takes this down again. A forked guard does
// the cleanup if the process dies first, and is renewed whenever hfaxd is replaced. Jobs and faxes
// are then added either as files in the spool or through Session, a small blocking protocol
// client.
const char* const kSkeletonSpool = "/var/spool/hylafax";
const char* const kConfigDir = "/etc/hylafax";
const char* const kHfaxd = "/usr/sbin/hfaxd";
const char* const kFaxq = "/usr/sbin/faxq";

// Upper bounds in milliseconds, so that a hung daemon or tool makes a test fail instead of
// blocking it.
constexpr int kStartTimeoutMs = 15000;
constexpr int kReplyTimeoutMs = 15000;
constexpr int kStopTimeoutMs = 5000;
constexpr int kToolTimeoutMs = 60000;

// Callers may pass a null error when they do not need the reason.
void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// Runs a tool to its end within a bounded time; the output is kept for errors.
bool runTool(const QString& program, const QStringList& args, QString* error,
             int timeoutMs = kToolTimeoutMs)
{
    QProcess p;
    // Puts stderr into the one stream that readAll() returns below, so the tool's own messages end
    // up in the error text.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(kStartTimeoutMs)) {
        setError(error, program + QStringLiteral(": ") + p.errorString());
        return false;
    }
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        // Lets QProcess collect the killed child before p is destroyed.
        p.waitForFinished(kStopTimeoutMs);
        setError(error, program + QStringLiteral(" did not finish in time"));
        return false;
    }
    // Both checks are needed: exitCode() says nothing useful about a tool that crashed.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        setError(error, program + QStringLiteral(" ") + args.join(QLatin1Char(' ')) +
                            QStringLiteral(" failed: ") +
                            QString::fromLocal8Bit(p.readAll()).trimmed());
        return false;
    }
    return true;
}

// Hashes with the traditional crypt(3) scheme that takes a two-character salt. The result is empty
// when crypt_r() returns null or a text starting with '*', which marks a refusal; callers must
// test for that, since an empty hash must not reach the login file.
QByteArray desHash(const QByteArray& password)
{
    static const char saltChars[] =
        "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    char salt[3];
    auto* rng = QRandomGenerator::global();
    // bounded(64) gives 0 to 63, exactly the indexes of the 64 salt characters before the
    // terminating null.
    salt[0] = saltChars[rng->bounded(64)];
    salt[1] = saltChars[rng->bounded(64)];
    salt[2] = '\0';
    crypt_data data{};
    const char* hash = crypt_r(password.constData(), salt, &data);
    if (!hash || hash[0] == '*')
        return {};
    // hash points into data, which ends with this function, so the text is copied.
    return QByteArray(hash);
}

// A PostScript string literal holding text.
QByteArray psString(const QString& text)
{
    QByteArray out = "(";
    for (char c : text.toLatin1()) {
        // An unescaped bracket or backslash could end or alter the literal: the text a(b becomes
        // (a\(b).
        if (c == '(' || c == ')' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + ")";
}

QByteArray onePagePostScript(const QString& text)
{
    // The text starts one inch from the left edge and ten inches above the bottom, as PostScript
    // counts 72 units to the inch.
    return "%!PS-Adobe-2.0\n/Courier findfont 14 scalefont setfont\n72 720 moveto " +
           psString(text) + " show\nshowpage\n";
}

// The sending time in the server's JPARM form (12 digits, GMT).
QString gmtStamp(const QDateTime& when)
{
    // Converted first, since the pattern carries no zone: 14:05 in a zone one hour ahead of UTC
    // ends in 1305.
    return when.toUTC().toString(QStringLiteral("yyyyMMddHHmm"));
}

// A small blocking protocol session for setting up server state. Strictly
// one command, one complete reply: a command is not sent while reply bytes
// nobody asked for are waiting, and every reply is checked against the
// command that caused it, so that a reply read out of step fails at once
// instead of being taken for the next command's.
class Session
{
public:
    // Connects, reads the greeting and logs in. It must succeed before any other method is used.
    // After a refused login the socket is still connected, and the destructor then says QUIT.
    bool open(quint16 port, const QString& user, const QString& password, QString* error)
    {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        if (!m_socket.waitForConnected(kReplyTimeoutMs)) {
            setError(error, QStringLiteral("connect: ") + m_socket.errorString());
            return false;
        }
        // Warnings (1xx) may come before the greeting.
        int code = -1;
        // The count keeps an endless run of preliminary replies from holding the loop. A -1 from
        // reply() is below 100 and ends it as well.
        for (int i = 0; i < 100; ++i) {
            code = reply(error);
            if (code < 100 || code >= 200)
                break;
        }
        if (code != 220) {
            // With a negative code, reply() has already set the exact reason, which must not be
            // overwritten.
            if (code >= 0)
                setError(error, QStringLiteral("greeting: ") + m_last);
            return false;
        }
        code = command("USER " + user, error);
        // Only 331 asks for a password; a user without one may get 230 straight away.
        if (code == 331)
            code = command("PASS " + password, error);
        if (code != 230) {
            if (code >= 0)
                setError(error, QStringLiteral("login refused: ") + m_last);
            return false;
        }
        return true;
    }

    ~Session()
    {
        // Ends the session on the server's side too. The waits are bounded, so a server that no
        // longer answers delays this by about ten seconds at most.
        if (m_socket.state() == QAbstractSocket::ConnectedState) {
            m_socket.write("QUIT\r\n");
            m_socket.waitForBytesWritten(kStopTimeoutMs);
            m_socket.waitForDisconnected(kStopTimeoutMs);
        }
    }

    // Reads exactly one complete reply: a "ddd " line, or "ddd-" up to the
    // first line starting with the same "ddd ". Lines in between may carry
    // no code. Returns the code, or -1 on a timeout, a lost connection or a
    // first line that is no reply at all.
    int reply(QString* error)
    {
        // Cleared first, so that after a failure last() does not show the reply to an earlier
        // command.
        m_last.clear();
        QByteArray code;
        for (;;) {
            while (!m_socket.canReadLine()) {
                // A closed socket can still hold unread bytes, so the loss is reported here only
                // once the buffer is empty.
                if (m_socket.state() != QAbstractSocket::ConnectedState &&
                    m_socket.bytesAvailable() == 0) {
                    setError(error, QStringLiteral("the server closed the connection"));
                    return -1;
                }
                // The second canReadLine() accepts a line that has become complete although the
                // wait itself returned false.
                if (!m_socket.waitForReadyRead(kReplyTimeoutMs) && !m_socket.canReadLine()) {
                    setError(error, QStringLiteral("no reply from the server (") +
                                        m_socket.errorString() + QStringLiteral(")"));
                    return -1;
                }
            }
            QByteArray line = m_socket.readLine();
            // Only the line end goes: "213 " (an empty value) keeps its space.
            while (line.endsWith('\n') || line.endsWith('\r'))
                line.chop(1);
            // The size test comes first because it guards the four index accesses. The cast is
            // needed because std::isdigit() is undefined for negative values, which a plain char
            // above 127 can have.
            const bool coded = line.size() >= 4 && std::isdigit(uchar(line[0])) &&
                               std::isdigit(uchar(line[1])) && std::isdigit(uchar(line[2])) &&
                               (line[3] == ' ' || line[3] == '-');
            // The first line fixes the code. For the lines "213-a", "b" and "213 c" the first two
            // are passed over, m_last becomes "213 c" and the result is 213.
            if (code.isEmpty()) {
                if (!coded) {
                    setError(error, QStringLiteral("not a reply: ") + QString::fromLatin1(line));
                    return -1;
                }
                code = line.left(3);
            }
            if (coded && line[3] == ' ' && line.startsWith(code)) {
                m_last = QString::fromLatin1(line);
                return code.toInt();
            }
        }
    }

    // Sends one line and returns the code of its reply. A code of 400 or more sets error but is
    // still returned, so callers can tell a refusal from a broken session, which gives -1.
    int command(const QString& line, QString* error)
    {
        // Anything already waiting is a reply to no command of ours.
        m_socket.waitForReadyRead(0);
        if (m_socket.bytesAvailable() > 0) {
            setError(error, QStringLiteral("unexpected reply before ") + line +
                                QStringLiteral(": ") +
                                QString::fromLatin1(m_socket.readAll()).trimmed());
            return -1;
        }
        m_socket.write(line.toLatin1() + "\r\n");
        const int code = reply(error);
        if (code >= 400)
            setError(error, line + QStringLiteral(": ") + m_last);
        return code;
    }

    // Runs command and checks its reply: the code must be `expected` and,
    // when given, the text must start with `text` (which ties the reply to
    // this command).
    bool expect(const QString& line, int expected, QString* error, const QString& text = {})
    {
        const int code = command(line, error);
        if (code < 0)
            return false;
        // mid(4) skips the code and its separator, so "200 Type set to Image." is compared from
        // "Type" on. An empty text matches whatever follows the code.
        if (code == expected && m_last.mid(4).startsWith(text))
            return true;
        // Also reached for a success code other than the expected one, for which command() sets no
        // error.
        setError(error, line + QStringLiteral(": ") + m_last);
        return false;
    }

    // Reads the reply that ends a transfer, with the same checks as expect().
    bool expectReply(const QString& what, int expected, QString* error, const QString& text)
    {
        // Nothing is sent here: the server owes this second reply to a command whose first one has
        // been read already.
        const int code = reply(error);
        if (code < 0)
            return false;
        if (code == expected && m_last.mid(4).startsWith(text))
            return true;
        setError(error, what + QStringLiteral(": ") + m_last);
        return false;
    }

    // Uploads bytes with STOT; returns the server's name for the file.
    QString storeTemporary(const QByteArray& bytes, const QString& form, QString* error)
    {
        // EPSV comes last because its reply must still be in m_last when the port is taken from it
        // below.
        if (!expect(QStringLiteral("TYPE I"), 200, error, QStringLiteral("Type set to Image.")) ||
            !expect(QStringLiteral("FORM ") + form, 200, error,
                    QStringLiteral("Format set to ") + form) ||
            !expect(QStringLiteral("EPSV"), 229, error,
                    QStringLiteral("Entering Extended Passive Mode")))
            return {};
        // From "Entering Extended Passive Mode (|||40123|)" this takes 40123.
        static const QRegularExpression portRe(QStringLiteral("\\|\\|\\|(\\d+)\\|"));
        const auto m = portRe.match(m_last);
        if (!m.hasMatch()) {
            setError(error, QStringLiteral("EPSV: ") + m_last);
            return {};
        }
        // Passive mode: connect before the command, since the server sends
        // 150 only once the data connection is there.
        QTcpSocket data;
        data.connectToHost(QHostAddress::LocalHost, m.captured(1).toUShort());
        if (!data.waitForConnected(kReplyTimeoutMs)) {
            setError(error, QStringLiteral("data connection: ") + data.errorString());
            return {};
        }
        if (!expect(QStringLiteral("STOT"), 150, error, QStringLiteral("FILE: ")))
            return {};
        data.write(bytes);
        // write() only fills a buffer. With no event loop running here, each wait pushes out some
        // of it, and the limit applies to each step, not to the whole upload.
        while (data.bytesToWrite() > 0) {
            if (!data.waitForBytesWritten(kReplyTimeoutMs)) {
                setError(error, QStringLiteral("upload stalled: ") + data.errorString());
                return {};
            }
        }
        // Closing the data connection is what marks the end of the file; the server can only then
        // confirm the transfer. The state is checked because waiting is not allowed on a socket
        // that is already unconnected.
        data.disconnectFromHost();
        if (data.state() != QAbstractSocket::UnconnectedState)
            data.waitForDisconnected(kReplyTimeoutMs);
        // The transfer's own end: the 226 belongs to STOT, read here and
        // nowhere else.
        if (!expectReply(QStringLiteral("STOT"), 226, error, QStringLiteral("Transfer complete")))
            return {};
        // Takes the name up to the next space or closing bracket: "(FILE: /tmp/doc7.ps)" gives
        // /tmp/doc7.ps.
        static const QRegularExpression fileRe(QStringLiteral("FILE: ([^ )]+)"));
        const auto f = fileRe.match(m_last);
        if (!f.hasMatch()) {
            setError(error, QStringLiteral("STOT: no file name in ") + m_last);
            return {};
        }
        return f.captured(1);
    }

    // The final line of the latest reply, code included. The next command replaces it, so copy
    // what is needed later.
    const QString& last() const { return m_last; }

private:
    QTcpSocket m_socket;
    QString m_last;
};

} // namespace

// State of a server run. A non-empty spool is what many public methods take as the sign that
// start() has been here. stop() clears base, spool and port, while the user, the preferred port,
// the extra users and the hook are kept for the next start().
struct HfaxdServer::Impl
{
    std::unique_ptr<QTemporaryDir> base; // holds spool/ and the daemons' output
    QString spool;
    quint16 port = 0;
    // 0 lets start() look for a free port.
    quint16 preferredPort = 0;
    QString user = QStringLiteral("tester");
    QString password = QStringLiteral("secret");
    // Serves both as the id in the login file and as the group of the faxes and spool files added
    // for the user.
    int faxUid = 1000;
    uid_t uucpUid = 0;
    gid_t uucpGid = 0;
    std::unique_ptr<QProcess> faxq;
    std::unique_ptr<QProcess> hfaxd;
    // Extra users by name: "uid:hash".
    std::map<QString, QByteArray> hostsEntries;
    // Both are -1 while no guard runs. The write end must stay open for as long as the guard is to
    // keep waiting.
    pid_t watchdog = -1;
    int watchdogPipe = -1;
    // May be empty; submitJob() checks before it calls.
    std::function<void(int)> jobCreated;

    bool writeHosts(QString* error);
    bool startDaemon(std::unique_ptr<QProcess>& process, const QString& program,
                     const QStringList& args, const QString& logName, QString* error);
    // hfaxd on the spool, listening on loopback at port.
    bool startHfaxd(QString* error);
    bool waitForGreeting(QString* error);
    void startWatchdog();
    void stopWatchdog();
    bool chownPath(const QString& path, uid_t uid, gid_t gid, mode_t mode, QString* error);
};

namespace {

// Stops a daemon and everything it forked (its process group): SIGTERM, then
// SIGKILL after a bounded wait.
void stopProcess(std::unique_ptr<QProcess>& process)
{
    if (!process)
        return;
    // Read before the wait, because processId() is 0 once the process has ended and the last kill
    // below still needs the group.
    const qint64 pid = process->processId();
    // The id must be above 0, as kill() with 0 would signal this process's own group. A negative
    // id reaches the whole group; the plain one covers a daemon that does not lead a group.
    if (process->state() != QProcess::NotRunning && pid > 0) {
        ::kill(-pid_t(pid), SIGTERM);
        ::kill(pid_t(pid), SIGTERM);
        if (!process->waitForFinished(kStopTimeoutMs)) {
            ::kill(-pid_t(pid), SIGKILL);
            ::kill(pid_t(pid), SIGKILL);
            process->waitForFinished(kStopTimeoutMs);
        }
    }
    if (pid > 0)
        ::kill(-pid_t(pid), SIGKILL); // session children left behind
    process.reset();
}

} // namespace

bool HfaxdServer::Impl::chownPath(const QString& path, uid_t uid, gid_t gid, mode_t mode,
                                  QString* error)
{
    const QByteArray p = QFile::encodeName(path);
    // The owner is set before the mode, because chown() may clear special mode bits that chmod()
    // has set.
    if (::chown(p.constData(), uid, gid) != 0 || ::chmod(p.constData(), mode) != 0) {
        setError(error, path + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    return true;
}

// Rewrites the whole login file from the user, the password and hostsEntries, so a change to any
// of them reaches hfaxd only through this call. With the defaults the first line is
// "^tester@:1000:" followed by the hash.
bool HfaxdServer::Impl::writeHosts(QString* error)
{
    const QByteArray hash = desHash(password.toLatin1());
    if (hash.isEmpty()) {
        setError(error, QStringLiteral("crypt(3) refused to hash the test password"));
        return false;
    }
    // The anchored user regex keeps "tester" from matching "xtester".
    QByteArray text = "^" + user.toLatin1() + "@:" + QByteArray::number(faxUid) + ":" + hash + "\n";
    // The entry already holds the id and, if there is one, the hash: a user without a password
    // gives "^watcher@:1001".
    for (const auto& [name, entry] : hostsEntries)
        text += "^" + name.toLatin1() + "@:" + entry + "\n";
    const QString path = spool + QStringLiteral("/etc/hosts.hfaxd");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size()) {
        setError(error, path + QStringLiteral(": ") + f.errorString());
        return false;
    }
    // Flushes the text before the owner and mode are changed.
    f.close();
    // hfaxd refuses every login when the file has group or other bits.
    return chownPath(path, uucpUid, uucpGid, 0600, error);
}

// Starts a program with its output in a log beside the spool. Success means only that the process
// runs, not that it serves; callers wait for the FIFO or the greeting. On failure the QProcess
// object stays in place until stopProcess() or the next start replaces it.
bool HfaxdServer::Impl::startDaemon(std::unique_ptr<QProcess>& process, const QString& program,
                                    const QStringList& args, const QString& logName, QString* error)
{
    process = std::make_unique<QProcess>();
    process->setProgram(program);
    process->setArguments(args);
    // Keeps a daemon from waiting on the test's own input.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(base->filePath(logName));
    // Appended, so that errors do not truncate what standard output puts in the same file. The
    // output file above is truncated, so a restart begins a new log.
    process->setStandardErrorFile(base->filePath(logName), QIODevice::Append);
    // Own process group, so that stopping it also stops the sessions it forks.
    // Signals blocked here (the demo waits in sigwait) must not stay blocked there.
    process->setChildProcessModifier([] {
        ::setpgid(0, 0);
        // This runs in the child between fork and exec, where only async-signal-safe calls are
        // allowed.
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
    });
    process->start();
    if (!process->waitForStarted(kStartTimeoutMs)) {
        setError(error, program + QStringLiteral(" did not start: ") + process->errorString());
        return false;
    }
    return true;
}

bool HfaxdServer::Impl::startHfaxd(QString* error)
{
    // Uses the port already stored in the state, so that must be set before; a restart thereby
    // comes back on the same one.
    return startDaemon(hfaxd, QString::fromLatin1(kHfaxd),
                       {QStringLiteral("-d"), QStringLiteral("-q"), spool, QStringLiteral("-l"),
                        QStringLiteral("127.0.0.1"), QStringLiteral("-i"), QString::number(port)},
                       QStringLiteral("hfaxd.log"), error);
}

// Polls with new connections until one is answered by a line starting with "220 ". A running
// process proves nothing yet, since it may not have bound its port. On a timeout the last line
// received goes into the error.
bool HfaxdServer::Impl::waitForGreeting(QString* error)
{
    QElapsedTimer timer;
    timer.start();
    QString last;
    while (timer.elapsed() < kStartTimeoutMs) {
        // No greeting can come from an ended hfaxd, so its exit code and log are reported instead
        // of a plain timeout.
        if (hfaxd->state() == QProcess::NotRunning) {
            QFile log(base->filePath(QStringLiteral("hfaxd.log")));
            log.open(QIODevice::ReadOnly);
            setError(error, QStringLiteral("hfaxd exited with code %1 %2")
                                .arg(hfaxd->exitCode())
                                .arg(QString::fromLocal8Bit(log.readAll()).trimmed()));
            return false;
        }
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        if (probe.waitForConnected(1000)) {
            QElapsedTimer lineTimer;
            lineTimer.start();
            // A connection may be accepted well before the first line is sent, so each probe gets
            // up to five seconds for it.
            while (!probe.canReadLine() && lineTimer.elapsed() < 5000)
                probe.waitForReadyRead(500);
            while (probe.canReadLine()) {
                last = QString::fromLatin1(probe.readLine()).trimmed();
                if (last.startsWith(QLatin1String("220 "))) {
                    // hfaxd serves each connection in a forked session. QUIT ends this one, so
                    // that it does not remain among sessionProcesses().
                    probe.write("QUIT\r\n");
                    probe.waitForBytesWritten(1000);
                    probe.waitForDisconnected(1000);
                    return true;
                }
                // Another line means this probe has failed; the outer loop tries again with a new
                // connection.
                if (!last.startsWith(QLatin1Char('1'))) // a 1xx may precede the greeting
                    break;
            }
        }
        QThread::msleep(100);
    }
    setError(error,
             QStringLiteral("no greeting from hfaxd on 127.0.0.1:%1 within %2 s%3")
                 .arg(port)
                 .arg(kStartTimeoutMs / 1000)
                 .arg(last.isEmpty() ? QString() : QStringLiteral(" (got \"%1\")").arg(last)));
    return false;
}

// A forked guard that stops both process groups and removes the spool if this
// process dies without stop() (a crashed test): it waits for the end of a
// pipe only we hold.
void HfaxdServer::Impl::startWatchdog()
{
    int fds[2];
    // Close-on-exec: a program the test starts later must not hold the write
    // end, or the guard would never see this process end.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return;
    // Copied to plain values before the fork, as the child may not use Qt or allocate memory. The
    // ids are fixed from here on, so a guard must be replaced whenever hfaxd is. A missing daemon
    // gives 0 and is skipped below.
    const pid_t groups[2] = {faxq ? pid_t(faxq->processId()) : 0,
                             hfaxd ? pid_t(hfaxd->processId()) : 0};
    const QByteArray basePath = QFile::encodeName(base->path());
    const pid_t child = ::fork();
    if (child == 0) {
        // Only async-signal-safe calls from here on.
        ::close(fds[1]);
        char byte = 0;
        // Returns 1 for the byte that stopWatchdog() sends, or 0 when the last write end has
        // closed because the parent died. That is why the child closed its own copy first: with it
        // open, the end would never come.
        const ssize_t n = ::read(fds[0], &byte, 1);
        if (n == 1)
            ::_exit(0); // stopped normally
        for (pid_t g : groups)
            if (g > 0)
                ::kill(-g, SIGTERM);
        ::sleep(2);
        for (pid_t g : groups)
            if (g > 0)
                ::kill(-g, SIGKILL);
        ::execl("/bin/rm", "rm", "-rf", basePath.constData(), static_cast<char*>(nullptr));
        ::_exit(0);
    }
    ::close(fds[0]);
    // The server works without a guard; only the cleanup after a crash is missing then.
    if (child < 0) {
        ::close(fds[1]);
        return;
    }
    watchdog = child;
    watchdogPipe = fds[1];
}

void HfaxdServer::Impl::stopWatchdog()
{
    if (watchdogPipe >= 0) {
        // The byte tells the guard to leave quietly. Closing the pipe without it would look like a
        // crash, and the guard would kill the daemons and delete the spool.
        const char byte = 'q';
        [[maybe_unused]] const ssize_t n = ::write(watchdogPipe, &byte, 1);
        ::close(watchdogPipe);
        watchdogPipe = -1;
    }
    if (watchdog > 0) {
        QElapsedTimer timer;
        timer.start();
        // Returns 0 while the guard still runs. Polling keeps the wait bounded, and collecting the
        // child leaves no zombie behind.
        while (::waitpid(watchdog, nullptr, WNOHANG) == 0) {
            if (timer.elapsed() > kStopTimeoutMs) {
                ::kill(watchdog, SIGKILL);
                ::waitpid(watchdog, nullptr, 0);
                break;
            }
            QThread::msleep(10);
        }
        watchdog = -1;
    }
}

// Only creates the state; no folder or process exists before start().
HfaxdServer::HfaxdServer() : d(std::make_unique<Impl>()) {}

HfaxdServer::~HfaxdServer()
{
    stop();
}

// Checks what it needs before it creates anything: root, both daemons, the installed spool and
// configuration, and user uucp. A running server is stopped first, so a second call replaces it. A
// folder left by a failure while the spool is being built stays until the next start(), stop() or
// the destructor.
bool HfaxdServer::start(QString* error)
{
    stop();
    if (::geteuid() != 0) {
        setError(error, QStringLiteral("hfaxd must be started as root (each session changes "
                                       "root into the spool and drops to user uucp)"));
        return false;
    }
    for (const char* tool : {kHfaxd, kFaxq}) {
        if (!QFileInfo(QString::fromLatin1(tool)).isExecutable()) {
            setError(error, QStringLiteral("%1 not found: install hylafax-server")
                                .arg(QString::fromLatin1(tool)));
            return false;
        }
    }
    if (!QFileInfo(QString::fromLatin1(kSkeletonSpool)).isDir() ||
        !QFileInfo(QString::fromLatin1(kConfigDir)).isDir()) {
        setError(error,
                 QStringLiteral("%1 or %2 missing: install hylafax-server")
                     .arg(QString::fromLatin1(kSkeletonSpool), QString::fromLatin1(kConfigDir)));
        return false;
    }
    const passwd* uucp = ::getpwnam("uucp");
    if (!uucp) {
        setError(error, QStringLiteral("no user uucp on this system"));
        return false;
    }
    // Copied at once, since getpwnam() returns storage that a later lookup may overwrite.
    d->uucpUid = uucp->pw_uid;
    d->uucpGid = uucp->pw_gid;

    d->base =
        std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tvxhfaxd-XXXXXX"));
    if (!d->base->isValid()) {
        setError(error, QStringLiteral("no temporary folder: ") + d->base->errorString());
        return false;
    }
    // uucp must reach the spool inside it.
    if (::chmod(QFile::encodeName(d->base->path()).constData(), 0755) != 0) {
        setError(error, QStringLiteral("chmod ") + d->base->path());
        return false;
    }
    // From here on the spool path is not empty, and methods such as addUser() no longer refuse to
    // work.
    d->spool = d->base->filePath(QStringLiteral("spool"));

    // The layout Debian installs: empty queues owned by uucp; bin/, config/
    // and status/ copied from the installed spool; etc/ from /etc/hylafax
    // (as the package's start script does).
    if (!QDir().mkpath(d->spool) || !d->chownPath(d->spool, d->uucpUid, d->uucpGid, 0775, error))
        return false;
    const QString skeleton = QString::fromLatin1(kSkeletonSpool);
    for (const QString& sub :
         {QStringLiteral("bin"), QStringLiteral("config"), QStringLiteral("status")}) {
        // A folder that the installation lacks is skipped. cp -a keeps owners, modes and links.
        if (QFileInfo(skeleton + QLatin1Char('/') + sub).isDir() &&
            !runTool(QStringLiteral("cp"),
                     {QStringLiteral("-a"), skeleton + QLatin1Char('/') + sub, d->spool}, error))
            return false;
    }
    // The target must not exist yet: cp then makes etc itself the copy, while an existing etc
    // would receive the source as a folder inside it.
    if (!runTool(QStringLiteral("cp"),
                 {QStringLiteral("-a"), QString::fromLatin1(kConfigDir),
                  d->spool + QStringLiteral("/etc")},
                 error))
        return false;
    for (const QString& sub :
         {QStringLiteral("archive"), QStringLiteral("client"), QStringLiteral("dev"),
          QStringLiteral("docq"), QStringLiteral("doneq"), QStringLiteral("info"),
          QStringLiteral("log"), QStringLiteral("pollq"), QStringLiteral("recvq"),
          QStringLiteral("sendq"), QStringLiteral("status"), QStringLiteral("tmp")}) {
        // status may be here already from the copy above; mkpath() accepts that, and the owner and
        // mode are set either way. tmp is open to everyone, but its sticky bit lets only a file's
        // owner remove it.
        const QString path = d->spool + QLatin1Char('/') + sub;
        if (!QDir().mkpath(path) ||
            !d->chownPath(path, d->uucpUid, d->uucpGid, sub == QLatin1String("tmp") ? 01777 : 0755,
                          error))
            return false;
    }
    // Must follow the copy of etc/, whose own hosts.hfaxd would otherwise replace this one.
    if (!d->writeHosts(error))
        return false;

    if (!d->startDaemon(d->faxq, QString::fromLatin1(kFaxq),
                        {QStringLiteral("-D"), QStringLiteral("-q"), d->spool},
                        QStringLiteral("faxq.log"), error)) {
        stop();
        return false;
    }
    // hfaxd hands submitted jobs to faxq through this FIFO.
    QElapsedTimer fifoTimer;
    fifoTimer.start();
    // The FIFO is the sign that faxq is up. hfaxd is started only after that, so that no job is
    // submitted before faxq can hear of it.
    while (!QFileInfo::exists(d->spool + QStringLiteral("/FIFO"))) {
        if (d->faxq->state() == QProcess::NotRunning || fifoTimer.elapsed() > kStartTimeoutMs) {
            setError(error, QStringLiteral("faxq did not open its FIFO in the spool"));
            stop();
            return false;
        }
        QThread::msleep(50);
    }

    // A free loopback port may be taken between the probe and hfaxd's bind:
    // try a few.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // A requested port gets a single attempt, as a different one would not be what the caller
        // asked for.
        if (d->preferredPort != 0) {
            if (attempt > 0)
                break;
            d->port = d->preferredPort;
        } else {
            // hfaxd opens the event connections it makes from the port below
            // its own: that one must be free as well.
            d->port = 0;
            // The system picks a free port for probe, say 40123, and below then tries 40122. Only
            // if both can be bound is 40123 taken; otherwise port stays 0 and the next round draws
            // again. Both listeners close at the end of the round, which frees the ports for
            // hfaxd.
            for (int tries = 0; tries < 50 && d->port == 0; ++tries) {
                QTcpServer probe;
                if (!probe.listen(QHostAddress::LocalHost, 0)) {
                    setError(error,
                             QStringLiteral("no free loopback port: ") + probe.errorString());
                    stop();
                    return false;
                }
                QTcpServer below;
                // Above 1024, so that the port below is at least 1024 and outside the privileged
                // range.
                if (probe.serverPort() > 1024 &&
                    below.listen(QHostAddress::LocalHost, quint16(probe.serverPort() - 1)))
                    d->port = probe.serverPort();
            }
            if (d->port == 0) {
                setError(error, QStringLiteral("no two free neighbouring loopback ports"));
                stop();
                return false;
            }
        }
        if (!d->startHfaxd(error)) {
            stop();
            return false;
        }
        if (d->waitForGreeting(error)) {
            // Only now are both process ids final, which the guard needs.
            d->startWatchdog();
            return true;
        }
        // Only hfaxd is replaced for the next attempt; faxq and the spool stay. The error of the
        // last attempt is what the caller sees.
        stopProcess(d->hfaxd);
    }
    stop();
    return false;
}

// May be called in any state, also twice, because each step does nothing when its part is missing.
// The guard goes first, so that it cannot act on process ids that are no longer ours. The folder
// goes last, since the daemons work in it.
void HfaxdServer::stop()
{
    d->stopWatchdog();
    stopProcess(d->hfaxd);
    stopProcess(d->faxq);
    d->base.reset(); // removes the spool
    d->spool.clear();
    d->port = 0;
}

// Stops hfaxd alone; faxq, the spool and the port stay, so that restartHfaxd() can bring the same
// server back. The new guard gets 0 for hfaxd and looks after faxq and the folder only.
void HfaxdServer::stopHfaxd()
{
    d->stopWatchdog();
    stopProcess(d->hfaxd);
    d->startWatchdog();
}

// Brings hfaxd back on its old port, whether it still runs or stopHfaxd() has ended it, so clients
// can reconnect to the same address. It needs the spool of an earlier start(). After a failure no
// guard is running.
bool HfaxdServer::restartHfaxd(QString* error)
{
    if (d->spool.isEmpty()) {
        setError(error, QStringLiteral("the server is not running"));
        return false;
    }
    d->stopWatchdog();
    stopProcess(d->hfaxd);
    // The old listening socket may linger for a moment: try for a while.
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (!d->startHfaxd(error))
            return false;
        if (d->waitForGreeting(error))
            break;
        stopProcess(d->hfaxd);
        // Checked only after a failed attempt, so at least one is made. A single attempt may use
        // up the whole limit while it waits for the greeting.
        if (timer.elapsed() > kStartTimeoutMs)
            return false;
        QThread::msleep(200);
    }
    d->startWatchdog();
    return true;
}

namespace {

// Socket inodes of established TCP connections whose local port is port.
QList<QByteArray> establishedInodes(quint16 port)
{
    QList<QByteArray> inodes;
    // A socket of the IPv6 family is listed in the second table even when its peer uses IPv4, so
    // both are read.
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile f(QString::fromLatin1(table));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        f.readLine(); // the header
        for (;;) {
            const QByteArray line = f.readLine();
            // Only the end of the table gives an empty array; a blank line would still hold its
            // newline.
            if (line.isEmpty())
                break;
            // simplified() reduces the column padding to single spaces, so that each field has a
            // fixed index.
            const QList<QByteArray> fields = line.simplified().split(' ');
            // sl local remote st ... uid timeout inode
            if (fields.size() < 10)
                continue;
            const QByteArray local = fields[1];
            const bool ok = fields[3] == "01"; // ESTABLISHED
            const qsizetype colon = local.lastIndexOf(':');
            // Ports are written in hexadecimal after the last colon: "0100007F:9CBB" means port
            // 40123.
            if (ok && colon > 0 && local.mid(colon + 1).toUShort(nullptr, 16) == port)
                inodes << fields[9];
        }
    }
    return inodes;
}

// The process ids in the process group pgid.
QList<int> groupMembers(pid_t pgid)
{
    QList<int> pids;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const int pid = entry.toInt(&number);
        // Entries that are not numbers are no processes, and the group's leader is left out. A
        // process that ended since the listing gives -1 from getpgid() and does not match.
        if (number && pid != pgid && ::getpgid(pid) == pgid)
            pids << pid;
    }
    return pids;
}

} // namespace

// startDaemon() makes hfaxd the leader of its own group, so the other members are the processes it
// has forked.
QList<int> HfaxdServer::sessionProcesses() const
{
    if (!isRunning())
        return {};
    return groupMembers(pid_t(d->hfaxd->processId()));
}

// Kills the session process that holds an event connection and returns its id, or -1 when none is
// found. The socket's inode links the two: the connection table gives the inodes for the port
// below the server's, and the open files of each session are searched for one of them. The search
// ends at the first match.
int HfaxdServer::killEventSession()
{
    if (!isRunning() || d->port < 2)
        return -1;
    const QList<QByteArray> inodes = establishedInodes(quint16(d->port - 1));
    if (inodes.isEmpty())
        return -1;
    for (const int pid : sessionProcesses()) {
        QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        for (const QString& fd :
             fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            // The raw link text: "socket:[<inode>]" names no path.
            char target[64] = {};
            // readlink() adds no terminating null; the zeroed buffer and the size reduced by one
            // provide it.
            const QByteArray link = QFile::encodeName(fds.filePath(fd));
            if (::readlink(link.constData(), target, sizeof target - 1) <= 0)
                continue;
            for (const QByteArray& inode : inodes) {
                // For inode 5123 the link reads "socket:[5123]". The brackets are part of the
                // comparison, so 512 does not match it.
                if (QByteArray(target) == "socket:[" + inode + "]") {
                    ::kill(pid, SIGKILL);
                    return pid;
                }
            }
        }
    }
    return -1;
}

// Takes effect at the next start(); a running server keeps its port. 0 returns to the automatic
// choice.
void HfaxdServer::setPreferredPort(quint16 port)
{
    d->preferredPort = port;
}

// The hook runs inside submitJob() on the caller's thread, and therefore for makeDoneJob() too. An
// empty function switches it off.
void HfaxdServer::setJobCreatedHook(std::function<void(int jobId)> hook)
{
    d->jobCreated = std::move(hook);
}

// Looks at hfaxd only: after stopHfaxd() this is false, although faxq and the spool are still
// there.
bool HfaxdServer::isRunning() const
{
    return d->hfaxd && d->hfaxd->state() == QProcess::Running;
}

QString HfaxdServer::address() const
{
    return QStringLiteral("127.0.0.1:%1").arg(d->port);
}

quint16 HfaxdServer::port() const
{
    return d->port;
}

QString HfaxdServer::user() const
{
    return d->user;
}

QString HfaxdServer::password() const
{
    return d->password;
}

int HfaxdServer::faxUid() const
{
    return d->faxUid;
}

// Empty before start() and again after stop(), which deletes the folder. Paths built from it do
// not outlive the run.
QString HfaxdServer::spoolDir() const
{
    return d->spool;
}

// Lists the send queue as the faxstat tool shows it to a second user. A failure comes back as the
// single element of the list, in the place of a job, so callers must look at the text and not only
// at the count.
QStringList HfaxdServer::faxstatJobs()
{
    QString error;
    // Gets the id after the main user's, 1001 by default, and no password.
    if (!addUser(QStringLiteral("watcher"), QString(), faxUid() + 1, &error))
        return {QStringLiteral("addUser: ") + error};
    QProcess faxstat;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FAXUSER"), QStringLiteral("watcher"));
    faxstat.setProcessEnvironment(env);
    faxstat.start(QStringLiteral("faxstat"),
                  {QStringLiteral("-s"), QStringLiteral("-h"), address()});
    // If faxstat should ask for input, it reads the end of the file instead of waiting.
    faxstat.closeWriteChannel();
    if (!faxstat.waitForFinished(30000))
        return {QStringLiteral("faxstat did not finish")};
    QStringList jobs;
    for (const QString& line :
         QString::fromLocal8Bit(faxstat.readAllStandardOutput()).split('\n')) {
        // Keeps the lines whose first visible character is a digit, which drops headings and
        // status lines. simplified() makes the columns easy to compare.
        if (!line.trimmed().isEmpty() && line.trimmed().at(0).isDigit())
            jobs << line.simplified();
    }
    return jobs;
}

bool HfaxdServer::mustRun()
{
    // Compares the exact text, so a value such as "1" does not count.
    return qEnvironmentVariable("CI") == QLatin1String("true");
}

// Adds a user or replaces the one of that name, then rewrites the login file without restarting
// hfaxd. An empty password leaves the bare id as the entry. The entry outlives stop() and is
// written again by the next start().
bool HfaxdServer::addUser(const QString& name, const QString& password, int faxUid, QString* error)
{
    if (d->spool.isEmpty()) {
        setError(error, QStringLiteral("the server is not running"));
        return false;
    }
    QByteArray entry = QByteArray::number(faxUid);
    if (!password.isEmpty()) {
        const QByteArray hash = desHash(password.toLatin1());
        if (hash.isEmpty()) {
            setError(error, QStringLiteral("crypt(3) refused to hash the password"));
            return false;
        }
        entry += ":" + hash;
    }
    d->hostsEntries[name] = entry;
    return d->writeHosts(error);
}

// Places a one-page TIFF in recvq as if it had come in by fax. mode decides through its group bits
// what the user may do with the file, since the group is set to the user's fax uid.
bool HfaxdServer::addReceivedFax(const QString& name, int mode, QString* error, const QString& text)
{
    if (d->spool.isEmpty()) {
        setError(error, QStringLiteral("the server is not running"));
        return false;
    }
    // The name becomes a file directly in recvq; a slash would lead to another folder.
    if (name.isEmpty() || name.contains(QLatin1Char('/'))) {
        setError(error, QStringLiteral("bad received fax name: ") + name);
        return false;
    }
    const QString ps = d->base->filePath(QStringLiteral("rx-") + name + QStringLiteral(".ps"));
    {
        // Lives in its own block, so that the file is closed and flushed before gs reads it.
        QFile f(ps);
        const QByteArray bytes =
            onePagePostScript(text.isEmpty() ? QStringLiteral("Test fax ") + name : text);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
            setError(error, ps + QStringLiteral(": ") + f.errorString());
            return false;
        }
    }
    const QString target = d->spool + QStringLiteral("/recvq/") + name;
    const bool made =
        runTool(QStringLiteral("gs"),
                {QStringLiteral("-q"), QStringLiteral("-dSAFER"), QStringLiteral("-dBATCH"),
                 QStringLiteral("-dNOPAUSE"), QStringLiteral("-sDEVICE=tiffg3"),
                 QStringLiteral("-r204x196"), QStringLiteral("-o"), target, ps},
                error);
    // Removed whether or not gs succeeded.
    QFile::remove(ps);
    if (!made)
        return false;
    // Owner uucp (hfaxd must open it read-write even to list it), group =
    // the owner's fax uid, which is what HylaFAX checks.
    if (!d->chownPath(target, d->uucpUid, gid_t(d->faxUid), mode_t(mode), error))
        return false;
    // A time in the past, so that the listing shows it (a same-second
    // time is shown empty).
    QFile f(target);
    // setFileTime() needs an open file, and ReadWrite leaves the content alone where WriteOnly
    // would truncate it.
    if (f.open(QIODevice::ReadWrite))
        f.setFileTime(QDateTime::currentDateTime().addSecs(-120),
                      QFileDevice::FileModificationTime);
    return true;
}

// Copies source to a path below the spool and replaces a file already there. The target's folder
// must exist. Owner and group follow the same rule as for received faxes.
bool HfaxdServer::addSpoolFile(const QString& relativePath, const QString& source, int mode,
                               QString* error)
{
    if (d->spool.isEmpty()) {
        setError(error, QStringLiteral("the server is not running"));
        return false;
    }
    // ".." is compared with whole path parts, so "recvq/a..b" is accepted and "recvq/../x" is
    // refused.
    if (relativePath.isEmpty() || relativePath.startsWith(QLatin1Char('/')) ||
        relativePath.split(QLatin1Char('/')).contains(QStringLiteral(".."))) {
        setError(error, QStringLiteral("bad spool path: ") + relativePath);
        return false;
    }
    const QString target = d->spool + QLatin1Char('/') + relativePath;
    // QFile::copy() does not overwrite, so an older file has to go first.
    QFile::remove(target);
    if (!QFile::copy(source, target)) {
        setError(error, QStringLiteral("cannot copy %1 to %2").arg(source, target));
        return false;
    }
    return d->chownPath(target, d->uucpUid, gid_t(d->faxUid), mode_t(mode), error);
}

// Stores tsi in tag 270 of a fax that addReceivedFax() has made. The text may have several lines,
// since it is passed as a single argument without a shell.
bool HfaxdServer::tagReceivedFax(const QString& name, const QString& tsi, QString* error)
{
    const QString target = d->spool + QStringLiteral("/recvq/") + name;
    if (d->spool.isEmpty() || !QFileInfo::exists(target)) {
        setError(error, QStringLiteral("no received fax ") + name);
        return false;
    }
    const QFileInfo before(target);
    // tiffset changes the file and with it its time. The old time is read before and put back
    // after, so the listing still shows the time in the past that addReceivedFax() chose.
    const QDateTime mtime = before.lastModified();
    if (!runTool(QStringLiteral("tiffset"),
                 {QStringLiteral("-s"), QStringLiteral("270"), tsi, target}, error))
        return false;
    QFile f(target);
    if (f.open(QIODevice::ReadWrite))
        f.setFileTime(mtime, QFileDevice::FileModificationTime);
    return true;
}

// Submits a job over the protocol, as a client would, and returns its id, or -1 with error set.
// The documents are uploaded first, because the job refers to them by the names the server gives
// them. With waiting, the sending time is an hour ahead, so the job stays in the queue.
int HfaxdServer::submitJob(const QString& number, const QStringList& documents, QString* error,
                           bool waiting)
{
    if (d->spool.isEmpty()) {
        setError(error, QStringLiteral("the server is not running"));
        return -1;
    }
    Session s;
    if (!s.open(d->port, d->user, d->password, error))
        return -1;
    QStringList serverNames;
    const QStringList docs = documents;
    // Without documents a page naming the number is made up; the loop below then has nothing to
    // do.
    if (docs.isEmpty()) {
        const QString name =
            s.storeTemporary(onePagePostScript(QStringLiteral("Test job to ") + number),
                             QStringLiteral("PS"), error);
        if (name.isEmpty())
            return -1;
        serverNames << name;
    }
    for (const QString& doc : docs) {
        QFile f(doc);
        if (!f.open(QIODevice::ReadOnly)) {
            setError(error, doc + QStringLiteral(": ") + f.errorString());
            return -1;
        }
        const QString suffix = QFileInfo(doc).suffix().toLower();
        // The suffix alone decides, in lower case, so "A.TIF" is sent as TIFF. An unknown or
        // missing suffix counts as PostScript.
        const QString form = suffix == QLatin1String("tif") || suffix == QLatin1String("tiff")
                                 ? QStringLiteral("TIFF")
                             : suffix == QLatin1String("pdf") ? QStringLiteral("PDF")
                             : suffix == QLatin1String("pcl") ? QStringLiteral("PCL")
                                                              : QStringLiteral("PS");
        const QString name = s.storeTemporary(f.readAll(), form, error);
        if (name.isEmpty())
            return -1;
        serverNames << name;
    }
    auto quoted = [](QString v) -> QString {
        // Backslashes come first. In the other order, the backslash added before a quote would
        // itself be doubled and the quote would end the value.
        v.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        v.replace(QLatin1Char('"'), QStringLiteral("\\\""));
        return QLatin1Char('"') + v + QLatin1Char('"');
    };
    const QString sendTime =
        waiting ? gmtStamp(QDateTime::currentDateTimeUtc().addSecs(3600)) : QStringLiteral("NOW");
    // The parameters go on the default job, which JNEW copies, so that the
    // queue file JNEW writes is complete. hfaxd re-reads a job whose file is
    // newer than the time it noted right after writing it, and the file's
    // time can fall into the next second. A file without a dial string is
    // refused on reading, so the session then re-reads it at every command,
    // dropping each JPARM sent after JNEW ("null or missing DIALSTRING" at
    // JSUBM). A complete file reads back to the same job; only the documents
    // follow JNEW.
    // SENDTIME before LASTTIME (which counts from it); without LASTTIME faxq
    // fails the job at once with "Kill time expired".
    const QList<std::pair<QString, QString>> params = {
        {QStringLiteral("FROMUSER"), quoted(d->user)},
        {QStringLiteral("SENDTIME"), sendTime},
        {QStringLiteral("LASTTIME"), QStringLiteral("010000")},
        {QStringLiteral("DIALSTRING"), quoted(number)},
        {QStringLiteral("EXTERNAL"), quoted(number)},
        {QStringLiteral("NOTIFYADDR"), quoted(d->user + QStringLiteral("@localhost"))},
        {QStringLiteral("NOTIFY"), QStringLiteral("NONE")},
    };
    // Names the target of the JPARM commands that follow; the reply text confirms that it is the
    // default job.
    if (!s.expect(QStringLiteral("JOB DEFAULT"), 200, error,
                  QStringLiteral("Current job: (default).")))
        return -1;
    for (const auto& [name, value] : params)
        if (!s.expect(QStringLiteral("JPARM ") + name + QLatin1Char(' ') + value, 213, error,
                      name + QStringLiteral(" set to ")))
            return -1;
    if (!s.expect(QStringLiteral("JNEW"), 200, error, QStringLiteral("New job created: jobid: ")))
        return -1;
    // From "New job created: jobid: 12" this takes 12.
    static const QRegularExpression idRe(QStringLiteral("jobid: (\\d+)"));
    const auto m = idRe.match(s.last());
    if (!m.hasMatch()) {
        setError(error, QStringLiteral("JNEW: ") + s.last());
        return -1;
    }
    const int id = m.captured(1).toInt();
    const QString idText = QString::number(id);
    // The job exists on the server here but has neither documents nor been submitted, so a caller
    // learns the id even if a later step fails.
    if (d->jobCreated)
        d->jobCreated(id);
    for (const QString& name : serverNames)
        if (!s.expect(QStringLiteral("JPARM DOCUMENT ") + name, 200, error,
                      QStringLiteral("Added document ") + name + QStringLiteral(" as ")))
            return -1;
    // The id in the expected text makes sure that the submitted job is the one created above.
    if (!s.expect(QStringLiteral("JSUBM"), 200, error,
                  QStringLiteral("Job ") + idText + QStringLiteral(" submitted.")))
        return -1;
    return id;
}

// Makes a finished job without sending anything: it submits a waiting job and kills it from a
// second session. The job must be waiting, since one due at once could be taken up before JKILL
// arrives.
int HfaxdServer::makeDoneJob(const QString& number, QString* error)
{
    const int id = submitJob(number, {}, error, true);
    if (id < 0)
        return -1;
    Session s;
    if (!s.open(d->port, d->user, d->password, error) ||
        !s.expect(QStringLiteral("JKILL %1").arg(id), 200, error,
                  QStringLiteral("Job %1 killed.").arg(id)))
        return -1;
    // faxq moves the queue file; wait for it to arrive.
    const QString done = d->spool + QStringLiteral("/doneq/q%1").arg(id);
    QElapsedTimer timer;
    timer.start();
    // The reply to JKILL does not mean that the file has been moved yet, so the folder itself is
    // polled.
    while (!QFileInfo::exists(done)) {
        if (timer.elapsed() > kReplyTimeoutMs) {
            setError(error, QStringLiteral("job %1 did not reach doneq").arg(id));
            return -1;
        }
        QThread::msleep(20);
    }
    return id;
}

// Fills the queue by copying the queue file of one job under new ids, without using the protocol.
// Returns the first new id, the others following without a gap, or -1. Everything but the two id
// lines is copied, so the clones refer to the same documents as the original.
int HfaxdServer::cloneJobs(int jobId, int count, QString* error)
{
    const QString sendq = d->spool + QStringLiteral("/sendq");
    QFile source(sendq + QStringLiteral("/q%1").arg(jobId));
    if (d->spool.isEmpty() || !source.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("no queue file for job %1").arg(jobId));
        return -1;
    }
    const QByteArray text = source.readAll();
    struct stat st
    {
    };
    // Owner and mode are taken from the original, so that the daemons can use the clones in the
    // same way.
    if (::stat(QFile::encodeName(source.fileName()).constData(), &st) != 0) {
        setError(error, source.fileName() + QStringLiteral(": stat failed"));
        return -1;
    }
    // Job ids come from sendq/seqf; continue after it and move it on, so
    // later JNEWs do not collide with the clones.
    QFile seqf(sendq + QStringLiteral("/seqf"));
    int first = jobId + 1;
    // The larger value wins: for job 7, a seqf of 12 gives 12, while a missing or unreadable
    // number leaves 8.
    if (seqf.open(QIODevice::ReadOnly))
        first = qMax(first, seqf.readAll().trimmed().toInt());
    seqf.close();

    const QList<QByteArray> lines = text.split('\n');
    for (int i = 0; i < count; ++i) {
        const QByteArray id = QByteArray::number(first + i);
        QByteArray out;
        out.reserve(text.size() + 16);
        for (const QByteArray& line : lines) {
            // split() yields an empty part after the last newline. It is dropped, as each kept
            // line gets its own newline below.
            if (line.isEmpty())
                continue;
            // Both ids are replaced, so each clone forms a group of its own instead of joining the
            // original's.
            if (line.startsWith("jobid:"))
                out += "jobid:" + id;
            else if (line.startsWith("groupid:"))
                out += "groupid:" + id;
            else
                out += line;
            out += '\n';
        }
        const QString path = sendq + QStringLiteral("/q") + QString::fromLatin1(id);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(out) != out.size()) {
            setError(error, path + QStringLiteral(": ") + f.errorString());
            return -1;
        }
        f.close();
        // The mask removes the file type from st_mode and keeps the permission and special bits.
        if (!d->chownPath(path, st.st_uid, st.st_gid, st.st_mode & 07777, error))
            return -1;
    }
    if (seqf.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        // With first 12 and count 3 the clones are 12, 13 and 14, and seqf then holds 15. The file
        // is truncated in place, so its owner and mode do not change.
        seqf.write(QByteArray::number(first + count));
        seqf.close();
    }
    return first;
}

} // namespace tolvex::test
