// SPDX-License-Identifier: GPL-3.0-or-later
// The HylaFAX protocol client against the server's own tools and against a
// raw loopback copy, side by side on one real hfaxd with a private spool.
//
// Sizes: TOLVEX_BENCH_JOBS (default 50000 jobs in sendq) and TOLVEX_BENCH_MB
// (default 200 MB per transfer).

#include "mainwindow/joblist.h"
#include "mainwindow/joblistmodel.h"
#include "session/hylafax/hylafaxconnection.h"
#include "shared/median.h"
#include "support/hfaxdserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <malloc.h>
#include <memory>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using tolvex::HylafaxConnection;
using tolvex::test::HfaxdServer;

namespace {

// A user without a password: faxstat cannot be given one without a terminal,
// so both sides log in the same way.
const QString kBenchUser = QStringLiteral("bench");

int envInt(const char* name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v > 0 ? v : fallback;
}

struct Environment
{
    HfaxdServer server;
    QTemporaryDir dir;
    QString error;
    int jobs = 0;
    qint64 bytes = 0;
    QString bigFile;       // local source of every transfer
    QString serverBigFile; // the same bytes in the spool, for downloads
    bool ok = false;
};

bool prepare(Environment& e)
{
    e.jobs = envInt("TOLVEX_BENCH_JOBS", 50000);
    e.bytes = qint64(envInt("TOLVEX_BENCH_MB", 200)) * 1024 * 1024;
    if (!e.dir.isValid()) {
        e.error = QStringLiteral("no temporary folder");
        return false;
    }
    if (!e.server.start(&e.error) || !e.server.addUser(kBenchUser, {}, 1002, &e.error))
        return false;
    const int seed = e.server.submitJob(QStringLiteral("5550100"), {}, &e.error, true);
    if (seed < 0 || (e.jobs > 1 && e.server.cloneJobs(seed, e.jobs - 1, &e.error) < 0))
        return false;

    // Incompressible bytes, written in pieces so that making them is cheap
    // in memory too.
    e.bigFile = e.dir.filePath(QStringLiteral("big.bin"));
    QFile f(e.bigFile);
    if (!f.open(QIODevice::WriteOnly)) {
        e.error = f.errorString();
        return false;
    }
    std::vector<quint32> chunk(256 * 1024);
    QRandomGenerator rng(4711);
    for (qint64 written = 0; written < e.bytes;) {
        rng.fillRange(chunk.data(), qsizetype(chunk.size()));
        const qint64 n = qMin<qint64>(e.bytes - written, qint64(chunk.size() * 4));
        if (f.write(reinterpret_cast<const char*>(chunk.data()), n) != n) {
            e.error = f.errorString();
            return false;
        }
        written += n;
    }
    f.close();
    e.serverBigFile = QStringLiteral("docq/doc900000.ps");
    return e.server.addSpoolFile(e.serverBigFile, e.bigFile, 0640, &e.error);
}

// Made on first use, so that a filtered run that needs no server starts none.
std::unique_ptr<Environment>& environmentHolder()
{
    static std::unique_ptr<Environment> holder;
    return holder;
}

// A second server whose sendq holds one job: the latency of small listings
// and multi-line replies.
struct SmallEnvironment
{
    HfaxdServer server;
    QString error;
    int job = -1;
    bool ok = false;
};

std::unique_ptr<SmallEnvironment>& smallHolder()
{
    static std::unique_ptr<SmallEnvironment> holder;
    return holder;
}

SmallEnvironment* small()
{
    auto& holder = smallHolder();
    if (!holder) {
        holder = std::make_unique<SmallEnvironment>();
        SmallEnvironment& e = *holder;
        e.ok = e.server.start(&e.error) && e.server.addUser(kBenchUser, {}, 1002, &e.error) &&
               (e.job = e.server.submitJob(QStringLiteral("5550100"), {}, &e.error, true)) >= 0;
        if (!e.ok)
            std::fprintf(stderr, "bench_session: no small server: %s\n", qPrintable(e.error));
    }
    return holder.get();
}

Environment* env()
{
    auto& holder = environmentHolder();
    if (!holder) {
        holder = std::make_unique<Environment>();
        holder->ok = prepare(*holder);
        if (!holder->ok)
            std::fprintf(stderr, "bench_session: no server: %s\n", qPrintable(holder->error));
    }
    return holder.get();
}

bool requireEnv(benchmark::State& state)
{
    if (env()->ok)
        return true;
    state.SkipWithError(qPrintable(QStringLiteral("no server: ") + env()->error));
    return false;
}

// The user for the test user's own files (uploads, downloads).
bool connectTester(HylafaxConnection& c)
{
    return c.Connect(env()->server.address(), env()->server.user(), env()->server.password()) ==
           HylafaxConnection::CONNECTED;
}

bool connectBench(HylafaxConnection& c)
{
    return c.Connect(env()->server.address(), kBenchUser, QString()) ==
           HylafaxConnection::CONNECTED;
}

// A session of the password-less user on the big server, or the benchmark
// skipped with the reason.
bool benchSession(benchmark::State& state, HylafaxConnection& c)
{
    if (!requireEnv(state))
        return false;
    if (connectBench(c))
        return true;
    state.SkipWithError("login failed");
    return false;
}

double seconds(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e9;
}

using tolvex::bench::median;

// Peak resident size since the last reset, and the reset itself
// (Linux: writing 5 to clear_refs resets VmHWM to the current VmRSS).
qint64 statusKb(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toLongLong();
    return -1;
}

qint64 resetPeakKb()
{
    // Give freed heap back first, so that earlier runs' leftovers do not
    // hide this operation's growth.
    ::malloc_trim(0);
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
    f.close();
    return statusKb("VmRSS");
}

// hfaxd moves file data in 16 KB reads and writes at its end of a transfer;
// a yardstick with bigger ones there would be faster than any client of
// this server could be. The client end copies in chunks as big as ours.
constexpr size_t kServerEndBuffer = 16 * 1024;
constexpr size_t kClientEndBuffer = 256 * 1024;

enum class ServerEnd
{
    Receives, // an upload
    Sends     // a download
};

// Copies a file through a loopback TCP connection into another file, the
// way a transfer without any protocol would: the yardstick for throughput.
bool rawLoopbackCopy(const QString& source, const QString& target, ServerEnd serverEnd)
{
    const size_t sendBuffer = serverEnd == ServerEnd::Sends ? kServerEndBuffer : kClientEndBuffer;
    const size_t receiveBuffer =
        serverEnd == ServerEnd::Receives ? kServerEndBuffer : kClientEndBuffer;
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        if (listener >= 0)
            ::close(listener);
        return false;
    }
    bool received = false;
    std::thread receiver([&] {
        const int c = ::accept(listener, nullptr, nullptr);
        const int out =
            ::open(QFile::encodeName(target).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<char> buf(receiveBuffer);
        ssize_t n = 0;
        bool ok = c >= 0 && out >= 0;
        while (ok && (n = ::read(c, buf.data(), buf.size())) > 0)
            ok = ::write(out, buf.data(), size_t(n)) == n;
        received = ok && n == 0;
        if (out >= 0)
            ::close(out);
        if (c >= 0)
            ::close(c);
    });
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY);
    bool sent =
        s >= 0 && in >= 0 && ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    std::vector<char> buf(sendBuffer);
    ssize_t n = 0;
    while (sent && (n = ::read(in, buf.data(), buf.size())) > 0) {
        for (ssize_t off = 0; sent && off < n;) {
            const ssize_t w = ::write(s, buf.data() + off, size_t(n - off));
            sent = w > 0;
            off += w;
        }
    }
    if (in >= 0)
        ::close(in);
    if (s >= 0)
        ::close(s);
    receiver.join();
    ::close(listener);
    return sent && received;
}

struct ToolRun
{
    bool ok = false;
    double wallSeconds = 0;
    double cpuSeconds = 0; // user + system of the tool's process
};

// faxstat -s: its own session, login, status and the sendq listing.
ToolRun runFaxstat(const QString& address)
{
    ToolRun run;
    const QByteArray host = address.toLatin1();
    QElapsedTimer t;
    t.start();
    const pid_t pid = ::fork();
    if (pid < 0)
        return run;
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0)
            ::dup2(null, STDOUT_FILENO);
        ::setenv("FAXUSER", kBenchUser.toLatin1().constData(), 1);
        ::execlp("faxstat", "faxstat", "-h", host.constData(), "-s", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.wallSeconds = seconds(t);
    run.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

double faxstatSeconds(bool* ok)
{
    const ToolRun run = runFaxstat(env()->server.address());
    *ok = run.ok;
    return run.wallSeconds;
}

// getfolder("sendq") the way faxstat works: a fresh session every time.
double getfolderSeconds(qint64* listedBytes)
{
    QElapsedTimer t;
    t.start();
    HylafaxConnection c;
    if (!connectBench(c))
        return -1;
    const QString text = c.getfolder(QStringLiteral("sendq"));
    c.Close();
    *listedBytes = text.size();
    return seconds(t);
}

void BM_SendqListing_getfolder_vs_faxstat(benchmark::State& state)
{
    if (!requireEnv(state))
        return;
    qint64 listed = 0;
    bool ok = true;
    getfolderSeconds(&listed); // warm the page cache for both
    faxstatSeconds(&ok);
    double ours = 0, theirs = 0;
    try {
        for (auto _ : state) {
            const double a = getfolderSeconds(&listed);
            const double b = faxstatSeconds(&ok);
            if (a < 0 || !ok) {
                state.SkipWithError("listing failed");
                return;
            }
            ours += a;
            theirs += b;
            state.SetIterationTime(a);
        }
    } catch (const tolvex::FaxError& e) {
        state.SkipWithError(qPrintable(e.text()));
        return;
    }
    const double n = double(state.iterations());
    state.counters["jobs"] = env()->jobs;
    state.counters["getfolder_ms"] = ours / n * 1000;
    state.counters["faxstat_ms"] = theirs / n * 1000;
    state.counters["ratio"] = ours / theirs; // goal <= 1.0
    state.counters["listing_kB"] = double(listed) / 1024;
}
BENCHMARK(BM_SendqListing_getfolder_vs_faxstat)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

double cpuSeconds()
{
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// A refresh of the Outbox as the main window does it, in the session kept
// open: the listing read, cut into rows and the list model filled and
// ordered. Against faxstat -s, which needs a session of its own.
void BM_OutboxRefresh_vs_faxstat(benchmark::State& state)
{
    HylafaxConnection c;
    if (!benchSession(state, c))
        return;
    tolvex::JobListModel model;
    model.setColumns(tolvex::columnsFor(tolvex::FOLDER_OUTBOX));
    std::vector<double> wall, cpu, toolWall, toolCpu;
    try {
        c.docmd(QStringLiteral("JOBFMT \"%j|%i|%a|%o|%e|%P|%D|%z|%s\""));
        c.getfolder(QStringLiteral("sendq")); // hfaxd's job cache warm, as after start-up
        runFaxstat(env()->server.address());
        for (auto _ : state) {
            QElapsedTimer t;
            t.start();
            const double cpu0 = cpuSeconds();
            model.setRows(
                tolvex::parseListing(c.getfolder(QStringLiteral("sendq")), tolvex::FOLDER_OUTBOX));
            cpu.push_back(cpuSeconds() - cpu0);
            wall.push_back(seconds(t));
            const ToolRun run = runFaxstat(env()->server.address());
            if (!run.ok || model.rowCount() != env()->jobs) {
                state.SkipWithError("listing failed");
                return;
            }
            toolWall.push_back(run.wallSeconds);
            toolCpu.push_back(run.cpuSeconds);
            state.SetIterationTime(wall.back());
        }
    } catch (const tolvex::FaxError& e) {
        state.SkipWithError(qPrintable(e.text()));
        return;
    }
    c.Close();
    state.counters["jobs"] = env()->jobs;
    state.counters["refresh_ms"] = median(wall) * 1000;
    state.counters["refresh_cpu_ms"] = median(cpu) * 1000;
    state.counters["faxstat_ms"] = median(toolWall) * 1000;
    state.counters["faxstat_cpu_ms"] = median(toolCpu) * 1000;
    state.counters["wall_ratio"] = median(wall) / median(toolWall); // goal <= 1.0
    state.counters["cpu_ratio"] = median(cpu) / median(toolCpu);    // goal <= 3
}
BENCHMARK(BM_OutboxRefresh_vs_faxstat)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(7);

// One session kept open: later listings come from hfaxd's job cache.
void BM_SendqListing_getfolder_sameSession(benchmark::State& state)
{
    HylafaxConnection c;
    if (!benchSession(state, c))
        return;
    try {
        for (auto _ : state)
            benchmark::DoNotOptimize(c.getfolder(QStringLiteral("sendq")));
    } catch (const tolvex::FaxError& e) {
        state.SkipWithError(qPrintable(e.text()));
    }
    c.Close();
}
BENCHMARK(BM_SendqListing_getfolder_sameSession)->Unit(benchmark::kMillisecond)->Iterations(10);

// The delayed-ACK wait: a one-job sendq and "status" listed through the
// component in an open session, a job's DOCUMENT (a multi-line reply), against
// a whole faxstat -s on the same server.
void BM_SmallListing_vs_faxstat(benchmark::State& state)
{
    SmallEnvironment* e = small();
    if (!e->ok) {
        state.SkipWithError(qPrintable(QStringLiteral("no server: ") + e->error));
        return;
    }
    HylafaxConnection c;
    if (c.Connect(e->server.address(), e->server.user(), e->server.password()) !=
        HylafaxConnection::CONNECTED) {
        state.SkipWithError("login failed");
        return;
    }
    std::vector<double> sendq, status, document, faxstat;
    try {
        c.docmd(QStringLiteral("JOBFMT \"%j|%i|%a|%o|%e|%P|%D|%z|%s\""));
        c.job_select(e->job);
        for (auto _ : state) {
            QElapsedTimer t;
            t.start();
            const QString listing = c.getfolder(QStringLiteral("sendq"));
            sendq.push_back(seconds(t));
            t.restart();
            benchmark::DoNotOptimize(c.getfolder(QStringLiteral("status")));
            status.push_back(seconds(t));
            t.restart();
            benchmark::DoNotOptimize(c.job_param_get(QStringLiteral("DOCUMENT")));
            document.push_back(seconds(t));
            const ToolRun run = runFaxstat(e->server.address());
            if (!run.ok || listing.count(QLatin1Char('\n')) != 1) {
                state.SkipWithError("listing failed");
                return;
            }
            faxstat.push_back(run.wallSeconds);
            state.SetIterationTime(sendq.back());
        }
    } catch (const tolvex::FaxError& e) {
        state.SkipWithError(qPrintable(e.text()));
        return;
    }
    c.Close();
    const double theirs = median(faxstat);
    state.counters["sendq_ms"] = median(sendq) * 1000;
    state.counters["status_ms"] = median(status) * 1000;
    state.counters["document_ms"] = median(document) * 1000;
    state.counters["faxstat_ms"] = theirs * 1000;
    state.counters["sendq_ratio"] = median(sendq) / theirs;   // goal <= 0.1
    state.counters["status_ratio"] = median(status) / theirs; // goal <= 0.1
}
BENCHMARK(BM_SmallListing_vs_faxstat)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(9);

void reportThroughput(benchmark::State& state, double ours, double raw)
{
    const double mb = double(env()->bytes) / (1024.0 * 1024.0) * double(state.iterations());
    state.counters["MB"] = double(env()->bytes) / (1024.0 * 1024.0);
    state.counters["tolvex_MBps"] = mb / ours;
    state.counters["raw_MBps"] = mb / raw;
    state.counters["ratio"] = raw / ours; // throughput ratio, goal >= 0.95
}

void BM_Upload_storefile_vs_raw(benchmark::State& state)
{
    if (!requireEnv(state))
        return;
    // Where hfaxd writes the upload (its tmp folder in the spool).
    const QString rawTarget = env()->server.spoolDir() + QStringLiteral("/tmp/raw.bin");
    double ours = 0, raw = 0;
    try {
        for (auto _ : state) {
            QElapsedTimer t;
            t.start();
            if (!rawLoopbackCopy(env()->bigFile, rawTarget, ServerEnd::Receives)) {
                state.SkipWithError("raw copy failed");
                return;
            }
            raw += seconds(t);
            QFile::remove(rawTarget);

            HylafaxConnection c; // the upload lives until the session ends
            if (!connectTester(c)) {
                state.SkipWithError("login failed");
                return;
            }
            t.restart();
            const QString name = c.storefile(env()->bigFile);
            const double a = seconds(t);
            c.Close();
            if (name.isEmpty()) {
                state.SkipWithError("no server name");
                return;
            }
            ours += a;
            state.SetIterationTime(a);
        }
    } catch (const tolvex::FaxError& e) {
        state.SkipWithError(qPrintable(e.text()));
        return;
    }
    reportThroughput(state, ours, raw);
}
BENCHMARK(BM_Upload_storefile_vs_raw)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_Download_retrfile_vs_raw(benchmark::State& state)
{
    if (!requireEnv(state))
        return;
    const QString target = env()->dir.filePath(QStringLiteral("down.bin"));
    HylafaxConnection c;
    if (!connectTester(c)) {
        state.SkipWithError("login failed");
        return;
    }
    double ours = 0, raw = 0;
    try {
        for (auto _ : state) {
            QElapsedTimer t;
            t.start();
            // From the very file hfaxd sends, into the file retrfile writes.
            if (!rawLoopbackCopy(env()->server.spoolDir() + QLatin1Char('/') + env()->serverBigFile,
                                 target, ServerEnd::Sends)) {
                state.SkipWithError("raw copy failed");
                return;
            }
            raw += seconds(t);
            QFile::remove(target);

            t.restart();
            c.retrfile(env()->serverBigFile, target);
            const double a = seconds(t);
            ours += a;
            state.SetIterationTime(a);
            if (QFile(target).size() != env()->bytes) {
                state.SkipWithError("download incomplete");
                return;
            }
            QFile::remove(target);
        }
    } catch (const tolvex::FaxError& e) {
        state.SkipWithError(qPrintable(e.text()));
        return;
    }
    c.Close();
    reportThroughput(state, ours, raw);
}
BENCHMARK(BM_Download_retrfile_vs_raw)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Peak RSS growth around one operation, against what it must hold.
void BM_Memory_PeakGrowth(benchmark::State& state)
{
    if (!requireEnv(state))
        return;
    const QString target = env()->dir.filePath(QStringLiteral("mem.bin"));
    double listingGrowth = 0, listingText = 0, uploadGrowth = 0, downloadGrowth = 0;
    try {
        for (auto _ : state) {
            HylafaxConnection c;
            if (!connectTester(c)) {
                state.SkipWithError("login failed");
                return;
            }
            qint64 base = resetPeakKb();
            {
                const QString text = c.getfolder(QStringLiteral("sendq"));
                listingGrowth = double(statusKb("VmHWM") - base) / 1024;
                listingText = double(text.size()) * sizeof(QChar) / (1024 * 1024);
            }
            base = resetPeakKb();
            c.storefile(env()->bigFile);
            uploadGrowth = double(statusKb("VmHWM") - base) / 1024;
            base = resetPeakKb();
            c.retrfile(env()->serverBigFile, target);
            downloadGrowth = double(statusKb("VmHWM") - base) / 1024;
            c.Close();
            QFile::remove(target);
        }
    } catch (const tolvex::FaxError& e) {
        state.SkipWithError(qPrintable(e.text()));
        return;
    }
    state.counters["listing_text_MB"] = listingText; // as QString (UTF-16)
    state.counters["listing_peak_MB"] = listingGrowth;
    state.counters["upload_peak_MB"] = uploadGrowth;
    state.counters["download_peak_MB"] = downloadGrowth;
    state.counters["transfer_MB"] = double(env()->bytes) / (1024 * 1024);
}
BENCHMARK(BM_Memory_PeakGrowth)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The connection processes pending events while it waits.
    QCoreApplication app(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    environmentHolder().reset(); // stops the servers, removes the files
    smallHolder().reset();
    return 0;
}
