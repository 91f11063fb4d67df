// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up with several fax servers, whole processes: tolvex with 1, 2 and
// 5 servers in its settings (each a real hfaxd with 1,000 jobs in its
// Outbox), side by side with a Qt Widgets hello-world, each started in turn.
// Timed from fork to the map of the main window, and to the moment every
// server has a session of the program; the memory (resident and peak) is
// read once the further servers' logins and first readings are done. Run
// under xvfb-run (bench/startup/run_servers.sh).

#include "shared/median.h"
#include "support/hfaxdserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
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

using tolvex::bench::median;
using tolvex::test::HfaxdServer;

namespace {

// Each benchmark case takes its servers and settings folder from setup, which builds them once per
// server count, and then has launch start the hello-world and tolvex in every iteration with the
// same environment. launch forks the program and recognises its window by title among the map
// events that arrive on the one X connection from display. With servers given, it goes on to wait
// for sessions, and it reads the memory last, just before ending the process. Failures come back
// as text in Setup or Launch and end the case through SkipWithError; otherwise the medians of the
// samples become the counters.
constexpr int kTimeoutMs = 30000;
constexpr int kJobs = 1000;
constexpr int kSettleMs = 2000; // further logins, event sessions, first polls

// The result of one start. Both times count from just before the fork. allSeconds stays 0 for a
// program started without servers, and seconds may be filled in although ok is false, when the
// window showed but a session was missing.
struct Launch
{
    bool ok = false;
    double seconds = 0;    // to the window
    double allSeconds = 0; // to a session on every server
    double rssMB = 0;
    double peakMB = 0;
    QString error;
};

// The field is passed with its colon and cut off by its length: "VmRSS:   51200 kB" leaves "51200
// kB", whose first word divided by 1024 gives 50. The result is 0 when the process or the line is
// gone.
double statusMB(pid_t pid, const char* field)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(std::strlen(field))).trimmed().split(' ').first().toDouble() / 1024;
    return 0;
}

// Qt sets WM_NAME beside _NET_WM_NAME, in the title's own text here.
QByteArray windowName(xcb_connection_t* c, xcb_window_t w)
{
    // The length of 256 counts 32-bit units, so up to 1024 bytes of the name are fetched. Any
    // property type is accepted.
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
    // A window destroyed since its map event gives an error and no reply; the empty name then
    // matches neither title.
    if (!r)
        return {};
    // The bytes are copied, since the pointer lies inside the reply freed next.
    const QByteArray name(static_cast<const char*>(xcb_get_property_value(r)),
                          xcb_get_property_value_length(r));
    std::free(r);
    return name;
}

// One connection serves the whole run. The static initialiser runs at the first call only, so a
// failure is kept as nullptr and not tried again.
xcb_connection_t* display()
{
    static xcb_connection_t* c = [] {
        xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
        // xcb_connect returns an object even when it fails, which has to be tested for an error
        // and still released with xcb_disconnect.
        if (xcb_connection_has_error(conn)) {
            xcb_disconnect(conn);
            return static_cast<xcb_connection_t*>(nullptr);
        }
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
        // This mask on the root window reports maps of its direct children, whichever client owns
        // them; windows nested inside a main window raise no event here.
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(conn, root, XCB_CW_EVENT_MASK, &mask);
        // Requests are buffered, and polling for events does not send them, so without the flush
        // the mask might not reach the X server.
        xcb_flush(conn);
        return conn;
    }();
    return c;
}

// The program's servers, each with kJobs jobs, and a private settings folder
// naming all of them (the first as the designed values, the others under
// the Servers key), logged in at start.
struct Setup
{
    std::vector<std::unique_ptr<HfaxdServer>> servers;
    QTemporaryDir dir;
    // Entries of the form NAME=value, as execve takes them.
    QStringList env;
    QString error;
    bool ok = false;
};

// Looks beside the benchmark's own executable and needs the QCoreApplication made in main.
QString binary(const char* name)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(name);
}

// The servers come first because the settings file holds their addresses and logins. count must be
// at least 1, as the first server is used without a check.
bool prepare(Setup& s, int count)
{
    if (!s.dir.isValid())
        return false;
    for (int i = 0; i < count; ++i) {
        auto server = std::make_unique<HfaxdServer>();
        if (!server->start(&s.error))
            return false;
        // One job is submitted and then cloned 999 times, which makes the 1,000 of kJobs. A
        // negative result from either call means failure.
        const int seed = server->submitJob(QStringLiteral("5550100"), {}, &s.error, true);
        if (seed < 0 || server->cloneJobs(seed, kJobs - 1, &s.error) < 0)
            return false;
        s.servers.push_back(std::move(server));
    }
    const QString config = s.dir.filePath(QStringLiteral("config"));
    for (const char* sub : {"config", "data", "state", "cache", "runtime"})
        QDir(s.dir.path()).mkpath(QLatin1String(sub));
    // The XDG base directory specification asks for a runtime folder open to its owner alone.
    QFile::setPermissions(s.dir.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile reg(config + QStringLiteral("/user.reg"));
    if (!reg.open(QIODevice::WriteOnly)) {
        s.error = reg.errorString();
        return false;
    }
    const auto values = [](const HfaxdServer& server) {
        return QStringLiteral("\"faxserver\"=\"%1\"\r\n\"user\"=\"%2\"\r\n\"password\"=\"%3\"\r\n"
                              "\"autologon\"=\"1\"\r\n")
            .arg(server.address(), server.user(), server.password());
    };
    QString text = QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n"
                                  "[HKEY_CURRENT_USER\\SOFTWARE\\VUD\\tolvex]\r\n") +
                   values(*s.servers.front());
    // The first server's values stand directly under the program's key, and only the further ones
    // are numbered: a count of 5 gives the order "1,2,3,4" and the subkeys 1 to 4. With one server
    // no Servers key is written.
    if (count > 1) {
        QStringList ids;
        for (int i = 1; i < count; ++i)
            ids << QString::number(i);
        text += QStringLiteral("\r\n[HKEY_CURRENT_USER\\SOFTWARE\\VUD\\tolvex\\Servers]\r\n"
                               "\"order\"=\"%1\"\r\n")
                    .arg(ids.join(QLatin1Char(',')));
        for (int i = 1; i < count; ++i)
            text +=
                QStringLiteral("\r\n[HKEY_CURRENT_USER\\SOFTWARE\\VUD\\tolvex\\Servers\\%1]\r\n")
                    .arg(i) +
                values(*s.servers[size_t(i)]);
    }
    reg.write(text.toUtf8());
    // Closing flushes the buffer, so the file is complete before a child process starts.
    reg.close();
    // The caller's own XDG_ and TOLVEX_ variables are left out, so that the private folders added
    // below are not doubled or mixed with the user's.
    for (const QString& v : QProcessEnvironment::systemEnvironment().toStringList())
        if (!v.startsWith(QLatin1String("XDG_")) && !v.startsWith(QLatin1String("TOLVEX_")))
            s.env << v;
    s.env << QStringLiteral("TOLVEX_CONFIG_DIR=") + config
          << QStringLiteral("XDG_CONFIG_HOME=") + config
          << QStringLiteral("XDG_DATA_HOME=") + s.dir.filePath(QStringLiteral("data"))
          << QStringLiteral("XDG_STATE_HOME=") + s.dir.filePath(QStringLiteral("state"))
          << QStringLiteral("XDG_CACHE_HOME=") + s.dir.filePath(QStringLiteral("cache"))
          << QStringLiteral("XDG_RUNTIME_DIR=") + s.dir.filePath(QStringLiteral("runtime"));
    QProcess script;
    QProcessEnvironment pe;
    // Only the first equals sign separates name and value: "A=b=c" becomes A with the value "b=c".
    for (const QString& v : s.env)
        pe.insert(v.section(QLatin1Char('='), 0, 0), v.section(QLatin1Char('='), 1));
    script.setProcessEnvironment(pe);
    script.start(binary("quorvel.py"), {});
    if (!script.waitForFinished(30000) || script.exitCode() != 0) {
        s.error = QStringLiteral("registration failed: ") +
                  QString::fromLocal8Bit(script.readAllStandardError());
        return false;
    }
    return true;
}

// The set for a count is built at the first request and kept until the process exits. A failed one
// is kept too, so its error is printed once and later callers find ok false.
Setup* setup(int count)
{
    static std::map<int, std::unique_ptr<Setup>> setups;
    auto& s = setups[count];
    if (!s) {
        s = std::make_unique<Setup>();
        s->ok = prepare(*s, count);
        if (!s->ok)
            std::fprintf(stderr, "bench_servers: %s\n", qPrintable(s->error));
    }
    return s.get();
}

// Starts the program, waits for its window titled title and, given servers,
// for a session of it on each; then reads its memory and ends it.
Launch launch(const QString& program, const QStringList& env, const QByteArray& title,
              const std::vector<std::unique_ptr<HfaxdServer>>* servers)
{
    Launch result;
    xcb_connection_t* c = display();
    if (!c) {
        result.error = QStringLiteral("no X display (run under xvfb-run)");
        return result;
    }
    // Map events left from an earlier launch are discarded, or an old window could be taken for
    // the new one.
    while (xcb_generic_event_t* e = xcb_poll_for_event(c))
        std::free(e);
    // envBytes owns the text that envp points into, so it has to stay unchanged until the fork.
    // Preparing all this beforehand keeps it out of the timing and leaves the child little more to
    // do than execve.
    std::vector<QByteArray> envBytes;
    for (const QString& e : env)
        envBytes.push_back(e.toLocal8Bit());
    std::vector<char*> envp;
    for (QByteArray& e : envBytes)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const QByteArray path = QFile::encodeName(program);

    QElapsedTimer t;
    t.start();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // If execve fails, _exit ends the child without running the parent's exit handlers, and
        // the waitpid below reports it as ended early.
        char* argv[] = {const_cast<char*>(path.constData()), nullptr};
        ::execve(path.constData(), argv, envp.data());
        ::_exit(127);
    }
    bool shown = false;
    while (!shown && t.elapsed() < kTimeoutMs) {
        // Arriving X data ends the wait at once. The 20 ms only bound how late an ended child is
        // noticed, not how finely the window is timed.
        pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&p, 1, 20);
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            // The top bit of response_type marks events sent by another client and is masked off.
            // Once the window is found, the remaining events are only freed.
            if ((e->response_type & 0x7f) == XCB_MAP_NOTIFY && !shown) {
                const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(e);
                if (windowName(c, map->window) == title) {
                    result.seconds = double(t.nsecsElapsed()) / 1e9;
                    shown = true;
                }
            }
            std::free(e);
        }
        int status = 0;
        // WNOHANG keeps this from blocking. A match has also reaped the child, so the function
        // returns here and must not reach the kill below with a stale pid.
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            result.error = QStringLiteral("%1 ended before its window showed").arg(program);
            return result;
        }
    }
    bool all = shown && servers;
    if (all) {
        // The sessions are first checked after the window has shown, so allSeconds is at least
        // seconds, in steps of about 5 ms. The same timer runs on, so the 30 seconds cover both
        // waits.
        for (;;) {
            all = std::all_of(servers->begin(), servers->end(),
                              [](const auto& s) { return !s->sessionProcesses().isEmpty(); });
            if (all || t.elapsed() > kTimeoutMs)
                break;
            ::usleep(5000);
        }
        result.allSeconds = double(t.nsecsElapsed()) / 1e9;
    }
    if (shown && (!servers || all)) {
        ::usleep(kSettleMs * 1000);
        // Both values need the process alive, hence before the SIGTERM: VmRSS is what is resident
        // now, VmHWM the highest it has been. The settling time before them is in neither timing.
        result.rssMB = statusMB(pid, "VmRSS:");
        result.peakMB = statusMB(pid, "VmHWM:");
        result.ok = true;
    } else {
        result.error = QStringLiteral("no window \"%1\" (or not every server's session) within "
                                      "%2 s")
                           .arg(QString::fromUtf8(title))
                           .arg(kTimeoutMs / 1000);
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    // The server's session processes end with the client's connection.
    if (servers) {
        // A session left over would count as the next launch's own and make its allSeconds too
        // short. The wait gives up after 5 seconds.
        QElapsedTimer gone;
        gone.start();
        while (gone.elapsed() < 5000 &&
               std::any_of(servers->begin(), servers->end(),
                           [](const auto& s) { return !s->sessionProcesses().isEmpty(); }))
            ::usleep(10000);
    }
    return result;
}

// tolvex and the hello-world by turns, so that both meet the same load.
void BM_Servers_vs_HelloWorld(benchmark::State& state)
{
    const int count = int(state.range(0));
    Setup* s = setup(count);
    if (!s->ok) {
        state.SkipWithError(qPrintable(s->error));
        return;
    }
    std::vector<double> ours, all, theirs, oursMB, peakMB, theirsMB;
    for (auto _ : state) {
        const Launch hello = launch(binary("bench_hello"), s->env, "Hello", nullptr);
        const Launch tolvex = launch(binary("tolvex"), s->env, "Hylafax Client", &s->servers);
        // One failed start gives up the whole case without counters; the hello-world's error is
        // named first if both failed.
        if (!hello.ok || !tolvex.ok) {
            state.SkipWithError(qPrintable(hello.ok ? tolvex.error : hello.error));
            return;
        }
        ours.push_back(tolvex.seconds);
        all.push_back(tolvex.allSeconds);
        theirs.push_back(hello.seconds);
        oursMB.push_back(tolvex.rssMB);
        peakMB.push_back(tolvex.peakMB);
        theirsMB.push_back(hello.rssMB);
        // The benchmark's reported time is tolvex's time to its window alone, without the
        // hello-world, the settling or the wait for sessions.
        state.SetIterationTime(tolvex.seconds);
    }
    state.counters["servers"] = count;
    state.counters["tolvex_ms"] = median(ours) * 1000;
    state.counters["all_sessions_ms"] = median(all) * 1000;
    state.counters["hello_ms"] = median(theirs) * 1000;
    // A ratio of two medians, not a median of ratios: 300 ms against 150 ms gives 2.
    state.counters["time_ratio"] = median(ours) / median(theirs);
    state.counters["tolvex_MB"] = median(oursMB);
    state.counters["peak_MB"] = median(peakMB);
    state.counters["hello_MB"] = median(theirsMB);
}
// Goal: each server beyond the first adds at most 10 % to the start-up of
// one server and 5 MB.
BENCHMARK(BM_Servers_vs_HelloWorld)
    ->Arg(1)
    ->Arg(2)
    ->Arg(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(7);

} // namespace

int main(int argc, char** argv)
{
    // The library takes its own flags out of argv first, so what is left over can be rejected as
    // unrecognised.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    QCoreApplication app(argc, argv);
    // A missing display does not stop the program here; launch reports it.
    display(); // before any server starts
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
