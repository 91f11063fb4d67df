// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up to a shown window, whole processes: tolvex logged in to a real
// hfaxd (a 1-job and a 10,000-job Outbox) against a Qt Widgets hello-world
// built alike, each started in turn and timed from fork to the map of its
// main window on the X display; the resident memory and the shared
// libraries mapped are read once the window has been shown for a moment.
// With the jobs, the server's own "faxstat -s" of them is timed in the same
// turns: the goal there is the hello-world and faxstat together. Run under
// xvfb-run (bench/startup/run.sh).

#include "shared/median.h"
#include "support/hfaxdserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

using tolvex::test::HfaxdServer;

namespace {

// setup builds one server and one settings folder for each job count and hands them to the
// benchmark, which then starts the hello-world, tolvex and, with more than one job, faxstat in
// each turn. launch finds a program's window by its title among the map events on the shared X
// connection, stops its clock there, and then lets the program settle before reading memory and
// libraries from /proc. An error at any stage travels back as text or a negative time and skips
// the case. The rest is reduced to medians and to the ratios between the programs.
constexpr int kTimeoutMs = 30000;
constexpr int kSettleMs = 400; // the window painted, start-up's work done

// The result of one start. When ok is false, error gives the reason and the other fields are not
// to be used.
struct Launch
{
    bool ok = false;
    double seconds = 0;
    double rssMB = 0;
    QStringList libraries; // shared objects mapped, by file name
    QString error;
};

// Returns the names sorted and each once, as a library is mapped in several pieces with a line for
// each. Two files of the same name in different folders count as one. The list is empty if the
// process is gone.
QStringList mappedLibraries(pid_t pid)
{
    QFile f(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList names;
    for (const QByteArray& line : f.readAll().split('\n')) {
        // The name is what follows the last slash, so a line ending in "/usr/lib/libxcb.so.1"
        // gives "libxcb.so.1". Anonymous memory and entries such as [heap] have no slash and are
        // passed over.
        const qsizetype slash = line.lastIndexOf('/');
        if (slash < 0 || !line.contains(".so"))
            continue;
        const QString name = QString::fromLocal8Bit(line.mid(slash + 1));
        if (!names.contains(name))
            names << name;
    }
    names.sort();
    return names;
}

// The kernel gives the value in kB, so "VmRSS:   81920 kB" becomes 80. A process that has gone, or
// a status without this line, gives 0.
double residentMB(pid_t pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    return 0;
}

// Tries _NET_WM_NAME first and then WM_NAME, and returns the first that is not empty. With
// neither, the empty result matches no title that is waited for.
QByteArray windowName(xcb_connection_t* c, xcb_window_t w)
{
    // Atom numbers stay the same while the X server runs, so one round trip serves for the whole
    // run. If it fails, the atom is NONE, the request with it gets no reply, and WM_NAME is still
    // tried.
    static xcb_atom_t utf8Name = [&] {
        const char* name = "_NET_WM_NAME";
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(r);
        return atom;
    }();
    for (xcb_atom_t atom : {utf8Name, xcb_atom_t(XCB_ATOM_WM_NAME)}) {
        xcb_get_property_reply_t* r = xcb_get_property_reply(
            c, xcb_get_property(c, 0, w, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
        if (!r)
            continue;
        const QByteArray name(static_cast<const char*>(xcb_get_property_value(r)),
                              xcb_get_property_value_length(r));
        std::free(r);
        // A property that is not set gives a reply of length 0 rather than no reply, so the text
        // itself has to be tested before falling through to the next atom.
        if (!name.isEmpty())
            return name;
    }
    return {};
}

// One connection for the run, watching the root window for maps.
xcb_connection_t* display()
{
    // Runs once, at the first call; a failed connection is remembered as nullptr, and each launch
    // then reports it.
    static xcb_connection_t* c = [] {
        xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
        // A failed xcb_connect still returns an object, to be checked this way and released.
        if (xcb_connection_has_error(conn)) {
            xcb_disconnect(conn);
            return static_cast<xcb_connection_t*>(nullptr);
        }
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
        // Selected on the root, this reports maps of top-level windows of any client, so the
        // program under test needs no changes to be timed.
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(conn, root, XCB_CW_EVENT_MASK, &mask);
        // Without the flush the request could stay in the buffer while launch waits for events
        // that the X server was not asked to send.
        xcb_flush(conn);
        return conn;
    }();
    return c;
}

// Starts the program and waits until a top-level window with this title is
// mapped; then reads its memory and ends it.
Launch launch(const QString& program, const QStringList& env, const QByteArray& title)
{
    Launch result;
    xcb_connection_t* c = display();
    if (!c) {
        result.error = QStringLiteral("no X display \"%1\" (run under xvfb-run)")
                           .arg(qEnvironmentVariable("DISPLAY"));
        return result;
    }
    // Events from before this start belong to earlier windows.
    while (xcb_generic_event_t* e = xcb_poll_for_event(c))
        std::free(e);

    // The byte arrays own the strings and envp only points into them, so both have to live until
    // the fork. The null pointer added at the end is how execve finds the end of the list.
    std::vector<QByteArray> envBytes;
    for (const QString& e : env)
        envBytes.push_back(e.toLocal8Bit());
    std::vector<char*> envp;
    for (QByteArray& e : envBytes)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const QByteArray path = QFile::encodeName(program);

    // Started before the fork, so that creating the process and loading its libraries count
    // towards the time.
    QElapsedTimer t;
    t.start();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Between fork and execve the child uses only memory prepared by the parent. Should execve
        // fail, _exit leaves at once without the parent's cleanup, with 127 as a shell would give.
        char* argv[] = {const_cast<char*>(path.constData()), nullptr};
        ::execve(path.constData(), argv, envp.data());
        ::_exit(127);
    }
    bool shown = false;
    while (!shown && t.elapsed() < kTimeoutMs) {
        // Data from the X server ends this wait early, so the 100 ms do not coarsen the measured
        // time; they set how often the child and the connection are checked.
        pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&p, 1, 100);
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            if ((e->response_type & 0x7f) == XCB_MAP_NOTIFY && !shown) {
                const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(e);
                // A program may map other windows before its main one, so the title decides. The
                // time is read after the reply and so includes this short round trip.
                if (windowName(c, map->window) == title) {
                    result.seconds = double(t.nsecsElapsed()) / 1e9;
                    shown = true;
                }
            }
            std::free(e);
        }
        // On a broken connection no more events can come. Leaving the loop, and not the function,
        // still ends and reaps the child below.
        if (xcb_connection_has_error(c))
            break;
        int status = 0;
        // A match means the child has ended and is already reaped, so its pid must not be
        // signalled again; returning here skips the kill.
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            result.error = QStringLiteral("%1 ended before its window showed").arg(program);
            return result;
        }
    }
    if (shown) {
        ::usleep(kSettleMs * 1000);
        // Read after the settling time, which is not part of seconds, and while the process still
        // runs, since its /proc entries lose these values when it ends.
        result.rssMB = residentMB(pid);
        result.libraries = mappedLibraries(pid);
        result.ok = true;
    } else {
        result.error = QStringLiteral("no window \"%1\" within %2 s")
                           .arg(QString::fromUtf8(title))
                           .arg(kTimeoutMs / 1000);
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    // The blocking waitpid has seen the process end, so the next program does not start beside
    // this one.
    return result;
}

using tolvex::bench::median;

// The programs and the script are expected in the folder of the benchmark itself, which Qt knows
// only once main has made the QCoreApplication.
QString binary(const char* name)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(name);
}

// One server with a sendq of the given size and a private settings folder
// that logs in to it at start.
struct Setup
{
    HfaxdServer server;
    QTemporaryDir dir;
    QStringList env;
    QString error;
    bool ok = false;
};

// Works in a fixed order: the server with its jobs, the settings file naming its address, the
// environment pointing to that file, and the registration run in that environment. Any failed step
// ends it with false.
bool prepare(Setup& s, int jobs)
{
    if (!s.dir.isValid() || !s.server.start(&s.error))
        return false;
    const int seed = s.server.submitJob(QStringLiteral("5550100"), {}, &s.error, true);
    // For 10,000 jobs the first is submitted and 9,999 are cloned from it; for a single job the
    // clone step is left out.
    if (seed < 0 || (jobs > 1 && s.server.cloneJobs(seed, jobs - 1, &s.error) < 0))
        return false;
    const QString config = s.dir.filePath(QStringLiteral("config"));
    for (const char* sub : {"config", "data", "state", "cache", "runtime"})
        QDir(s.dir.path()).mkpath(QLatin1String(sub));
    // The XDG base directory specification wants the runtime folder accessible to its owner only.
    QFile::setPermissions(s.dir.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile reg(config + QStringLiteral("/user.reg"));
    if (!reg.open(QIODevice::WriteOnly)) {
        s.error = reg.errorString();
        return false;
    }
    reg.write(QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n"
                             "[HKEY_CURRENT_USER\\SOFTWARE\\VUD\\tolvex]\r\n"
                             "\"faxserver\"=\"%1\"\r\n\"user\"=\"%2\"\r\n\"password\"=\"%3\"\r\n"
                             "\"autologon\"=\"1\"\r\n")
                  .arg(s.server.address(), s.server.user(), s.server.password())
                  .toUtf8());
    // Flushes the settings to disk before the processes that follow are started.
    reg.close();
    // The user's own folders and settings would otherwise reach the programs under test, beside
    // the private ones added next.
    for (const QString& v : QProcessEnvironment::systemEnvironment().toStringList())
        if (!v.startsWith(QLatin1String("XDG_")) && !v.startsWith(QLatin1String("TOLVEX_")))
            s.env << v;
    s.env << QStringLiteral("TOLVEX_CONFIG_DIR=") + config
          << QStringLiteral("XDG_CONFIG_HOME=") + config
          << QStringLiteral("XDG_DATA_HOME=") + s.dir.filePath(QStringLiteral("data"))
          << QStringLiteral("XDG_STATE_HOME=") + s.dir.filePath(QStringLiteral("state"))
          << QStringLiteral("XDG_CACHE_HOME=") + s.dir.filePath(QStringLiteral("cache"))
          << QStringLiteral("XDG_RUNTIME_DIR=") + s.dir.filePath(QStringLiteral("runtime"));
    // The component registered for this user, as quorvel.py does it.
    QProcess reg2;
    QProcessEnvironment pe;
    // QProcess takes names and values apart, so each entry is split at its first equals sign; any
    // further ones stay in the value.
    for (const QString& v : s.env)
        pe.insert(v.section(QLatin1Char('='), 0, 0), v.section(QLatin1Char('='), 1));
    reg2.setProcessEnvironment(pe);
    reg2.start(binary("quorvel.py"), {});
    // False also covers a script that could not be started or took longer than 30 seconds, not
    // just one that returned an error.
    if (!reg2.waitForFinished(30000) || reg2.exitCode() != 0) {
        s.error = QStringLiteral("registration failed: ") +
                  QString::fromLocal8Bit(reg2.readAllStandardError());
        return false;
    }
    return true;
}

// Cloning thousands of jobs is done once per job count, and the result lives until the process
// exits. A failed attempt is kept as well, with ok false, and is not repeated.
Setup* setup(int jobs)
{
    static std::map<int, std::unique_ptr<Setup>> setups;
    auto& s = setups[jobs];
    if (!s) {
        s = std::make_unique<Setup>();
        s->ok = prepare(*s, jobs);
        if (!s->ok)
            std::fprintf(stderr, "bench_startup: %s\n", qPrintable(s->error));
    }
    return s.get();
}

// "faxstat -s" of the server's jobs, as a user of its own: seconds, or a
// negative value when it failed.
double faxstatSeconds(const Setup& s)
{
    QProcess faxstat;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FAXUSER"), s.server.user());
    faxstat.setProcessEnvironment(env);
    QElapsedTimer t;
    t.start();
    faxstat.start(QStringLiteral("faxstat"),
                  {QStringLiteral("-s"), QStringLiteral("-h"), s.server.address()});
    // Closes the tool's standard input, so that an attempt to read from it meets the end of file
    // and does not wait.
    faxstat.closeWriteChannel();
    // The output is collected while waiting, so a long job list cannot block the tool on a full
    // pipe. After a timeout the QProcess destructor kills the tool.
    if (!faxstat.waitForFinished(kTimeoutMs) || faxstat.exitCode() != 0)
        return -1;
    faxstat.readAllStandardOutput();
    return double(t.nsecsElapsed()) / 1e9;
}

// tolvex and the hello-world (and faxstat) by turns, so that all meet the
// same load.
void BM_Startup_vs_HelloWorld(benchmark::State& state)
{
    const int jobs = int(state.range(0));
    Setup* s = setup(jobs);
    if (!s->ok) {
        state.SkipWithError(qPrintable(s->error));
        return;
    }
    std::vector<double> ours, theirs, oursMB, theirsMB, faxstat;
    QStringList oursLibs, theirsLibs;
    for (auto _ : state) {
        // Both programs get the same environment, so the private folders and inherited variables
        // do not differ between them.
        const Launch hello = launch(binary("bench_hello"), s->env, "Hello");
        const Launch tolvex = launch(binary("tolvex"), s->env, "Hylafax Client");
        if (!hello.ok || !tolvex.ok) {
            state.SkipWithError(qPrintable(hello.ok ? tolvex.error : hello.error));
            return;
        }
        // With one job the vector stays empty, which later leaves out the two faxstat counters.
        if (jobs > 1) {
            const double tool = faxstatSeconds(*s);
            if (tool < 0) {
                state.SkipWithError("faxstat -s failed");
                return;
            }
            faxstat.push_back(tool);
        }
        ours.push_back(tolvex.seconds);
        theirs.push_back(hello.seconds);
        oursMB.push_back(tolvex.rssMB);
        theirsMB.push_back(hello.rssMB);
        // Overwritten in each turn, so the lists compared below are those of the last one.
        oursLibs = tolvex.libraries;
        theirsLibs = hello.libraries;
        // Only tolvex's time to its window enters the benchmark's own time; the other programs
        // show up in the counters alone.
        state.SetIterationTime(tolvex.seconds);
    }
    QStringList extra;
    // Compares in one direction: libraries that only the hello-world maps are not listed.
    for (const QString& name : oursLibs)
        if (!theirsLibs.contains(name))
            extra << name;
    std::fprintf(stderr, "bench_startup: %d jobs: %lld libraries beyond the hello-world's: %s\n",
                 jobs, qlonglong(extra.size()), qPrintable(extra.join(QLatin1Char(' '))));
    state.counters["tolvex_libs"] = double(oursLibs.size());
    state.counters["hello_libs"] = double(theirsLibs.size());
    if (!faxstat.empty()) {
        // The two medians are added: 0.2 s for the hello-world and 0.3 s for faxstat give 0.5 s,
        // against which a start of 0.6 s counts as 1.2.
        const double yardstick = median(theirs) + median(faxstat);
        state.counters["faxstat_ms"] = median(faxstat) * 1000;
        // goal <= 1.3 (hello-world + faxstat -s of the same jobs)
        state.counters["vs_hello_plus_faxstat"] = median(ours) / yardstick;
    }
    state.counters["jobs"] = jobs;
    state.counters["tolvex_ms"] = median(ours) * 1000;
    state.counters["hello_ms"] = median(theirs) * 1000;
    state.counters["time_ratio"] = median(ours) / median(theirs); // goal <= 1.5 / 2
    state.counters["tolvex_MB"] = median(oursMB);
    state.counters["hello_MB"] = median(theirsMB);
    state.counters["memory_ratio"] = median(oursMB) / median(theirsMB); // goal <= 1.5
}
// The iteration count is fixed because each turn starts whole processes. With seven samples the
// median is the fourth in order, a time really measured and not a mean of two.
BENCHMARK(BM_Startup_vs_HelloWorld)
    ->Arg(1)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(7);

} // namespace

int main(int argc, char** argv)
{
    // Removes the library's flags from argv before the check for unknown ones and before Qt sees
    // the rest.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    QCoreApplication app(argc, argv);
    display(); // before any server starts
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
