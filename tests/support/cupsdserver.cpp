// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/cupsdserver.h"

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
#include <cerrno>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvex::test {

namespace {

const char* const kCupsd = "/usr/sbin/cupsd";
// start() links the programs in here into a private folder, where the backend under test can stand
// without touching the system's own.
const char* const kSystemServerBin = "/usr/lib/cups";
const char* const kSystemDataDir = "/usr/share/cups";
// Debian's stock configuration, for the policies a real system offers.
const char* const kStockConf = "/usr/share/cups/cupsd.conf.default";

// Used twice by start(), for the process to start and then for the scheduler to answer, so the two
// waits can add up to 40 seconds.
constexpr int kStartTimeoutMs = 20000;
constexpr int kToolTimeoutMs = 60000;

// Callers that do not want the reason pass null, as the clean-up of test users does.
void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// Listening on port 0 lets the kernel choose a free port. The probe closes on return, which leaves
// the port for cupsd to bind; 0 means that none was found.
quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// Replaces an existing file. The mode is set explicitly after writing, so the umask has no say in
// it; a short write counts as a failure.
bool writeFile(const QString& path, const QByteArray& text, QFileDevice::Permissions mode)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size())
        return false;
    f.close();
    return f.setPermissions(mode);
}

// Runs a system tool as root, for setting the test users up.
bool runAdmin(const QString& program, const QStringList& args, QString* error)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // Also false when the program could not be started; the output is then empty and errorString()
    // gives the reason.
    if (!p.waitForFinished(kToolTimeoutMs) || p.exitStatus() != QProcess::NormalExit ||
        p.exitCode() != 0) {
        // Put together before kill(), which would make errorString() speak of a crash instead.
        setError(error, program + QLatin1Char(' ') + args.join(QLatin1Char(' ')) +
                            QStringLiteral(": ") + QString::fromLocal8Bit(p.readAll()).trimmed() +
                            p.errorString());
        p.kill();
        p.waitForFinished(1000);
        return false;
    }
    return true;
}

// The <Policy name> ... </Policy> block of the stock configuration.
QByteArray stockPolicy(const QByteArray& name)
{
    QFile f(QString::fromLatin1(kStockConf));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = f.readAll();
    const qsizetype start = text.indexOf(QByteArray("<Policy " + name + ">"));
    const qsizetype end = text.indexOf("</Policy>", start);
    // Both ends are checked before they are used, so a missing block gives an empty result and not
    // a wrong slice.
    if (start < 0 || end < 0)
        return {};
    // The slice stops just before the closing tag, which is therefore added again.
    return text.mid(start, end - start) + "</Policy>\n";
}

} // namespace

// Members are destroyed in reverse order, so the process object goes before the folder that its
// process writes to.
struct CupsdServer::Impl
{
    std::unique_ptr<QTemporaryDir> base;
    QProcess cupsd;
    quint16 port = 0;

    // Needs the folder that start() makes, so it must not be called earlier.
    QString path(const QString& relative) const
    {
        return base->path() + QLatin1Char('/') + relative;
    }
};

CupsdServer::CupsdServer() : d(std::make_unique<Impl>()) {}

CupsdServer::~CupsdServer()
{
    // Ends the scheduler while its folder still exists; the folder is removed afterwards with d.
    stop();
}

bool CupsdServer::mustRun()
{
    // Only the exact value counts: with CI=1 a scheduler that does not start skips the test.
    return qEnvironmentVariable("CI") == QLatin1String("true");
}

// Checks what the system must provide before making anything, then builds the folder tree, writes
// the configuration and runs cupsd. It returns true only once lpstat has had an answer, so a
// caller can add queues straight away. After a failure the folder stays until the object is
// destroyed.
bool CupsdServer::start(const QString& backend, QString* error)
{
    if (geteuid() != 0) {
        setError(error, QStringLiteral("the scheduler and its root backend need root"));
        return false;
    }
    if (!QFileInfo(QString::fromLatin1(kCupsd)).isExecutable()) {
        setError(error, QStringLiteral("cupsd is not installed (Debian package cups-daemon)"));
        return false;
    }
    // The filters come from another package than cupsd. Checked here, a missing one is named at
    // the start instead of showing up later as a failed job.
    if (!QFileInfo::exists(QString::fromLatin1(kSystemServerBin) + "/filter/pstops")) {
        setError(error,
                 QStringLiteral("pstops is not installed (Debian package cups-core-drivers)"));
        return false;
    }
    // removeStaleTestUsers() recognizes the folder by this prefix, so the two must be changed
    // together.
    d->base = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/tvx-cupsd-XXXXXX");
    if (!d->base->isValid()) {
        setError(error, QStringLiteral("no temporary folder"));
        return false;
    }
    // Who made it: users left below by a test that died are removed later.
    writeFile(d->path(QStringLiteral("owner.pid")), QByteArray::number(::getpid()),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Filters run as lp and the test user's home lies below: searchable by all.
    ::chmod(QFile::encodeName(d->base->path()).constData(), 0755);
    // mkpath follows the umask, so the mode is set afterwards. That is done for the named folder
    // only, which is why parents such as "spool" and "bin" are listed themselves.
    for (const char* sub :
         {"conf", "spool", "spool/tmp", "cache", "state", "log", "bin", "bin/backend", "home"}) {
        if (!QDir().mkpath(d->path(QLatin1String(sub)))) {
            setError(error, QStringLiteral("cannot make ") + d->path(QLatin1String(sub)));
            return false;
        }
        ::chmod(QFile::encodeName(d->path(QLatin1String(sub))).constData(), 0755);
    }
    // "backend" is left out on purpose: that folder is a real one, holding just the backend under
    // test and the scripts a test adds. Folders the system does not have are skipped.
    for (const char* sub : {"filter", "notifier", "daemon", "cgi-bin", "monitor", "driver"}) {
        const QString target = QString::fromLatin1(kSystemServerBin) + '/' + QLatin1String(sub);
        if (QFileInfo::exists(target))
            QFile::link(target, d->path(QStringLiteral("bin/")) + QLatin1String(sub));
    }
    // CUPS finds a backend by the scheme of the device URI, so the file name makes this the one
    // for tolvex: URIs. With permissions for the owner only, cupsd runs it as root and not as lp.
    const QString installed = d->path(QStringLiteral("bin/backend/tolvex"));
    if (!QFile::copy(backend, installed) ||
        !QFile::setPermissions(installed, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner)) {
        setError(error, QStringLiteral("cannot install the backend ") + backend);
        return false;
    }

    // The queues the set-up command makes use this policy of the stock
    // configuration: the owner is who printed, not who the client names.
    const QByteArray authenticated = stockPolicy("authenticated");
    if (authenticated.isEmpty()) {
        setError(error,
                 QStringLiteral("no authenticated policy in ") + QString::fromLatin1(kStockConf));
        return false;
    }
    d->port = freePort();
    const QByteArray port = QByteArray::number(d->port);
    // A local socket as well, where CUPS learns the client's user from the
    // kernel, as local printing does on a real system.
    const QByteArray conf = "LogLevel debug\n"
                            "MaxLogSize 0\n"
                            "Listen 127.0.0.1:" +
                            port + "\nListen " + QFile::encodeName(socketPath()) +
                            "\n"
                            "Browsing No\n"
                            "BrowseLocalProtocols none\n"
                            "WebInterface No\n"
                            "DefaultShared No\n"
                            "JobRetryInterval 1\n"
                            "<Location />\n  Order allow,deny\n  Allow 127.0.0.1\n</Location>\n"
                            "<Policy default>\n"
                            "  JobPrivateAccess all\n  JobPrivateValues none\n"
                            "  SubscriptionPrivateAccess all\n  SubscriptionPrivateValues none\n"
                            "  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                            "</Policy>\n" +
                            authenticated;
    // CUPS takes folders, users and groups from this file and not from cupsd.conf. What the
    // scheduler writes goes below the temporary folder; only DataDir and DocumentRoot point into
    // the system.
    const QByteArray files = "ServerRoot " + QFile::encodeName(d->path("conf")) + "\nRequestRoot " +
                             QFile::encodeName(d->path("spool")) + "\nTempDir " +
                             QFile::encodeName(d->path("spool/tmp")) + "\nCacheDir " +
                             QFile::encodeName(d->path("cache")) + "\nStateDir " +
                             QFile::encodeName(d->path("state")) + "\nServerBin " +
                             QFile::encodeName(d->path("bin")) + "\nDataDir " + kSystemDataDir +
                             "\nDocumentRoot " + kSystemDataDir + "/doc-root\nErrorLog " +
                             QFile::encodeName(d->path("log/error_log")) + "\nAccessLog " +
                             QFile::encodeName(d->path("log/access_log")) + "\nPageLog " +
                             QFile::encodeName(d->path("log/page_log")) +
                             "\nUser lp\nGroup lp\nSystemGroup root lpadmin\nFileDevice No\n";
    const auto readable = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                          QFileDevice::ReadGroup | QFileDevice::ReadOther;
    if (!writeFile(d->path("conf/cupsd.conf"), conf, readable) ||
        !writeFile(d->path("conf/cups-files.conf"), files, readable)) {
        setError(error, QStringLiteral("cannot write the scheduler's configuration"));
        return false;
    }

    // Error output is merged in, so that the message for a scheduler that ended early includes it.
    d->cupsd.setProcessChannelMode(QProcess::MergedChannels);
    // setpriv runs cupsd itself, ending it with the test should the test die
    // without stop().
    d->cupsd.start(QStringLiteral("setpriv"),
                   {QStringLiteral("--pdeathsig"), QStringLiteral("TERM"), QStringLiteral("--"),
                    QString::fromLatin1(kCupsd), QStringLiteral("-f"), QStringLiteral("-c"),
                    d->path("conf/cupsd.conf"), QStringLiteral("-s"),
                    d->path("conf/cups-files.conf")});
    // Shows only that setpriv was started. A cupsd that is missing something or rejects its
    // configuration is noticed in the loop below, when the process has ended.
    if (!d->cupsd.waitForStarted(kStartTimeoutMs)) {
        setError(error, QStringLiteral("cupsd: ") + d->cupsd.errorString());
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < kStartTimeoutMs) {
        if (d->cupsd.state() != QProcess::Running) {
            setError(error, QStringLiteral("cupsd ended: ") +
                                QString::fromLocal8Bit(d->cupsd.readAll()) +
                                QString::fromLocal8Bit(errorLog()));
            return false;
        }
        QString out;
        // The words are checked as well as the exit code: "scheduler is running" matches,
        // "scheduler is not running" does not. The question goes over the local socket, run()'s
        // default, so that path is known to work too.
        if (run(QStringLiteral("lpstat"), {QStringLiteral("-r")}, &out) == 0 &&
            out.contains(QStringLiteral("is running")))
            return true;
        QThread::msleep(100);
    }
    setError(error, QStringLiteral("cupsd did not answer: ") + QString::fromLocal8Bit(errorLog()));
    stop();
    return false;
}

// Asks cupsd to end and kills it only after ten seconds. Does nothing when no process runs, so the
// destructor may follow an explicit call. The folder is kept, so errorLog() can still be read
// afterwards.
void CupsdServer::stop()
{
    if (d->cupsd.state() != QProcess::NotRunning) {
        d->cupsd.terminate();
        if (!d->cupsd.waitForFinished(10000)) {
            d->cupsd.kill();
            d->cupsd.waitForFinished(5000);
        }
    }
}

QString CupsdServer::address() const
{
    return QStringLiteral("127.0.0.1:") + QString::number(d->port);
}

QString CupsdServer::socketPath() const
{
    // Empty until start() has made the folder.
    return d->base ? d->base->path() + QStringLiteral("/cups.sock") : QString();
}

QString CupsdServer::baseDir() const
{
    return d->base ? d->base->path() : QString();
}

// Reads the whole file anew at each call and gives an empty result while cupsd has not made it
// yet.
QByteArray CupsdServer::errorLog() const
{
    QFile f(d->path(QStringLiteral("log/error_log")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool CupsdServer::addBackendScript(const QString& scheme, const QByteArray& script, QString* error)
{
    // Needs the folder made by start(); a script already there for the same scheme is replaced.
    if (!writeFile(d->path(QStringLiteral("bin/backend/")) + scheme, script,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        setError(error, QStringLiteral("cannot write the backend ") + scheme);
        return false;
    }
    return true;
}

int CupsdServer::run(const QString& program, const QStringList& args, QString* output,
                     const QString& asUser, Via via) const
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    const QString server = via == Via::Socket ? socketPath() : address();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CUPS_SERVER"), server);
    p.setProcessEnvironment(env);
    // The server is named in the environment and again with -h. It stands before the other
    // arguments because lpstat acts on its options in the order given: "-h server -r" asks this
    // scheduler.
    const QStringList full = QStringList{QStringLiteral("-h"), server} + args;
    // runuser keeps the environment, so CUPS_SERVER reaches the tool as well. The "--" ends
    // runuser's own options; without it, -h would be taken as one of them.
    if (asUser.isEmpty())
        p.start(program, full);
    else
        p.start(QStringLiteral("runuser"),
                QStringList{QStringLiteral("-u"), asUser, QStringLiteral("--"), program} + full);
    // -1 stands for a tool that did not start, crashed or took too long. A tool that ran and
    // reported an error is not a failure here: its exit code is returned for the caller to judge.
    if (!p.waitForFinished(kToolTimeoutMs) || p.exitStatus() != QProcess::NormalExit) {
        p.kill();
        p.waitForFinished(1000);
        if (output)
            *output = QString::fromLocal8Bit(p.readAll()) + p.errorString();
        return -1;
    }
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    return p.exitCode();
}

int CupsdServer::print(const QString& queue, const QString& file, const QStringList& options,
                       const QString& asUser, QString* error, Via via) const
{
    QString out;
    const int rc = run(QStringLiteral("lp"),
                       QStringList{QStringLiteral("-d"), queue} + options + QStringList{file}, &out,
                       asUser, via);
    // The greedy \S+ runs to the last hyphen, so "request id is my-fax-12 (1 file(s))" gives 12
    // although the queue name has a hyphen too.
    static const QRegularExpression requestId(QStringLiteral("request id is \\S+-(\\d+)"));
    const QRegularExpressionMatch m = requestId.match(out);
    if (rc != 0 || !m.hasMatch()) {
        setError(error, QStringLiteral("lp failed: ") + out);
        return -1;
    }
    return m.captured(1).toInt();
}

bool CupsdServer::jobPending(int jobId) const
{
    QString out;
    if (run(QStringLiteral("lpstat"),
            {QStringLiteral("-W"), QStringLiteral("not-completed"), QStringLiteral("-o")},
            &out) != 0)
        return false;
    // The hyphen before and the space after the number keep ids apart: 12 matches "fax-12 " but
    // not "fax-112 " or "fax-120 ". Multiline lets ^ match at each line of the list.
    const QRegularExpression line(QStringLiteral("^\\S+-%1\\s").arg(jobId),
                                  QRegularExpression::MultilineOption);
    return line.match(out).hasMatch();
}

// True says that the job has ended, not that it printed: cancelled and aborted jobs leave the list
// as well. The time is checked between two lpstat calls, so a slow call can overrun it, and a
// timeout of 0 returns false without asking.
bool CupsdServer::waitJobDone(int jobId, int timeoutMs) const
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        if (!jobPending(jobId))
            return true;
        QThread::msleep(100);
    }
    return false;
}

bool CupsdServer::waitLog(int jobId, const QString& text, int timeoutMs) const
{
    // The closing bracket belongs to the tag, so that job 3 does not match the lines of job 31.
    const QByteArray tag = "[Job " + QByteArray::number(jobId) + "] ";
    // The log escapes quotes and apostrophes with a backslash.
    static const QRegularExpression escaped(QStringLiteral("\\\\(.)"));
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        for (const QByteArray& line : errorLog().split('\n')) {
            // Text and tag must be in the same line, so a message spread over several lines is not
            // found as a whole. Unescaping turns it\'s back into it's, so callers pass the plain
            // text.
            if (line.contains(tag) &&
                QString::fromUtf8(line).replace(escaped, QStringLiteral("\\1")).contains(text))
                return true;
        }
        QThread::msleep(100);
    }
    return false;
}

LocalTestUser::~LocalTestUser()
{
    // The name is set only once useradd has succeeded, so an empty one means that there is nothing
    // to remove. A destructor cannot report a failure, hence no error text.
    if (!m_name.isEmpty()) {
        runAdmin(QStringLiteral("userdel"), {QStringLiteral("-r"), QStringLiteral("-f"), m_name},
                 nullptr);
    }
}

namespace {

// Test users (and their scheduler's folder) left by a test that died before
// it could remove them: the test that made the folder is no longer running.
void removeStaleTestUsers()
{
    // Must fit the names that create() makes. An account is removed only when both its name and
    // its home match, so that ordinary users are left alone.
    static const QRegularExpression testName(QStringLiteral("^tvx\\d{6}$"));
    // From the home /tmp/tvx-cupsd-Ab12Cd/home/tvx123456 this captures /tmp/tvx-cupsd-Ab12Cd. A
    // user is therefore found only if create() was given the "home" folder below baseDir().
    static const QRegularExpression schedulerFolder(
        QStringLiteral("^(%1/tvx-cupsd-[^/]+)/home/")
            .arg(QRegularExpression::escape(QDir::tempPath())));
    // Collected first and removed after endpwent(), because userdel changes the list that
    // getpwent() is walking through.
    QList<std::pair<QString, QString>> stale; // user, folder
    ::setpwent();
    while (const passwd* pw = ::getpwent()) {
        const QString name = QFile::decodeName(pw->pw_name);
        const QRegularExpressionMatch m = schedulerFolder.match(QFile::decodeName(pw->pw_dir));
        if (!testName.match(name).hasMatch() || !m.hasMatch())
            continue;
        QFile owner(m.captured(1) + QStringLiteral("/owner.pid"));
        // 0 stands for a missing or unreadable file. It must not reach kill(), where 0 means the
        // caller's own process group.
        const pid_t pid = owner.open(QIODevice::ReadOnly) ? owner.readAll().trimmed().toInt() : 0;
        // Signal 0 only asks whether the process exists. ESRCH alone means that it is gone; a
        // refusal for lack of rights would mean that it is alive.
        const bool ownerGone = pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
        // With the folder still there but no usable pid the user is kept, since its test may be
        // running.
        if (ownerGone || !QFileInfo::exists(m.captured(1)))
            stale.append({name, m.captured(1)});
    }
    ::endpwent();
    for (const auto& [name, folder] : stale) {
        // No -r here: the home lies inside the folder that is removed next.
        runAdmin(QStringLiteral("userdel"), {QStringLiteral("-f"), name}, nullptr);
        QDir(folder).removeRecursively();
    }
}

} // namespace

bool LocalTestUser::create(const QString& parentDir, QString* error, const QString& shell)
{
    removeStaleTestUsers();
    // The upper bound is exclusive, so the number runs from 100000 to 999998 and has six digits,
    // as testName expects. If the name is taken, useradd fails and so does create().
    const QString name =
        QStringLiteral("tvx%1").arg(QRandomGenerator::global()->bounded(100000, 999999));
    const QString home = parentDir + QLatin1Char('/') + name;
    if (!runAdmin(QStringLiteral("useradd"),
                  {QStringLiteral("-m"), QStringLiteral("-d"), home, QStringLiteral("-s"), shell,
                   QStringLiteral("-U"), name},
                  error))
        return false;
    // Set before the lookup below, so that the destructor removes the account even when getpwnam()
    // does not find it.
    m_name = name;
    m_home = home;
    const passwd* pw = ::getpwnam(QFile::encodeName(name).constData());
    if (!pw) {
        setError(error, QStringLiteral("useradd made no user"));
        return false;
    }
    m_uid = pw->pw_uid;
    return true;
}

} // namespace tolvex::test
