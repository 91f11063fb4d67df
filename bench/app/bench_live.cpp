// SPDX-License-Identifier: GPL-3.0-or-later
// Live folders on a real hfaxd + faxq: how long a job made by another
// session takes to show in the main window's list (server events, bursts
// folded), and how many commands an idle program sends per minute with
// events and with polling only.
//
// TOLVEX_BENCH_EVENT_JOBS (default 100) jobs are timed one after another;
// TOLVEX_BENCH_IDLE_S (default 130) seconds of idling are counted for each
// mode, with the program's own intervals (keep-alive 65 s, recvq poll 30 s).

#include "app/appstate.h"
#include "app/folderwatcher.h"
#include "app/forms.h"
#include "app/reconnector.h"
#include "app/sessionsetup.h"
#include "mainwindow/MainForm.h"
#include "mainwindow/joblistmodel.h"
#include "session/hylafax/hylafaxconnection.h"
#include "support/fakes.h"
#include "support/forwardingconnection.h"
#include "support/hfaxdserver.h"
#include "support/mainwindowdriver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QTreeView>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <mutex>
#include <vector>

using namespace tolvex;
using namespace tolvex::test;

namespace {

int envInt(const char* name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v > 0 ? v : fallback;
}

// Counts what goes over the control connection: a listing is two commands
// (EPSV, LIST), anything else one.
class CountingConnection : public ForwardingConnection
{
public:
    CountingConnection(std::unique_ptr<FaxConnection> inner, bool events)
        : ForwardingConnection(std::move(inner)), m_events(events)
    {
    }
    int commands = 0;
    void docmd(const QString& c) override
    {
        ++commands;
        ForwardingConnection::docmd(c);
    }
    QString getfolder(const QString& f) override
    {
        {
            const std::lock_guard<std::mutex> lock(m_readsLock);
            ++m_reads[f];
        }
        commands += 2;
        return ForwardingConnection::getfolder(f);
    }
    std::unique_ptr<FaxEventWatcher> createEventWatcher() override
    {
        return m_events ? ForwardingConnection::createEventWatcher() : nullptr;
    }

    // Listings of each folder so far (called on the session's thread).
    int reads(const QString& folder) const
    {
        const std::lock_guard<std::mutex> lock(m_readsLock);
        return m_reads.value(folder);
    }

private:
    bool m_events;
    mutable std::mutex m_readsLock;
    QMap<QString, int> m_reads;
};

// The watcher and the first listings in start-up's order: the events ahead
// of the listings where the watcher can start so, after them otherwise.
template <class Watcher> void startInStartupsOrder(Watcher& watcher, MainForm& main)
{
    if constexpr (requires { watcher.startAhead(); }) {
        watcher.startAhead();
        main.addserver();
    } else {
        main.addserver();
        watcher.start();
    }
}

struct Program
{
    TestState t;
    Forms forms{t.state};
    MainForm* main = nullptr;
    CountingConnection* counted = nullptr;

    bool open(const HfaxdServer& server, bool events)
    {
        auto conn =
            std::make_unique<CountingConnection>(std::make_unique<HylafaxConnection>(), events);
        counted = conn.get();
        t.state.faxconn = std::move(conn);
        // As the program runs it: the session on a thread of its own, which
        // logs in.
        t.state.sessionMode = FaxSession::Mode::Thread;
        auto& s = t.state.settings.appSettings;
        s.faxserver = server.address();
        s.user = server.user();
        s.password = server.password();
        std::atomic<bool> loggedIn{false};
        t.state.session().submit(
            nullptr,
            [&](SessionTask& task) {
                loggedIn = task.conn.Connect(s.faxserver, s.user, s.password) == 0;
                if (loggedIn)
                    prepareSession(task.conn);
            },
            {}, {}, false);
        while (!t.state.session().isIdle())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!loggedIn)
            return false;
        t.state.reconnector = std::make_unique<Reconnector>(t.state);
        t.state.folderWatcher = std::make_unique<FolderWatcher>(t.state);
        main = &forms.mainForm();
        startInStartupsOrder(*t.state.folderWatcher, *main);
        main->Timer1->start();
        return true;
    }
    ~Program()
    {
        t.state.folderWatcher.reset();
        t.state.reconnector.reset();
        // Closed on the session's thread, which holds the connection.
        t.state.endSession(true);
    }
    bool listed(const QString& key) const { return listedKeys(*main).contains(key); }
};

void spin(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Started by main() before the benchmarks and stopped after them, while
// the application object still exists.
HfaxdServer* g_server = nullptr;
QString g_serverError;

HfaxdServer& server(benchmark::State& state)
{
    if (!g_serverError.isEmpty())
        state.SkipWithError(qPrintable(g_serverError));
    return *g_server;
}

void BM_EventToList(benchmark::State& state)
{
    HfaxdServer& s = server(state);
    const int jobs = envInt("TOLVEX_BENCH_EVENT_JOBS", 100);
    for (auto _ : state) {
        Program program;
        if (!program.open(s, true)) {
            state.SkipWithError("login failed");
            return;
        }
        spin(500);
        if (!program.t.state.folderWatcher->hasEvents()) {
            state.SkipWithError("the server sent no events");
            return;
        }
        // range(0): quiet ms before each job, so that its events come alone
        // and not into the fold of the previous job's later ones (0: one job
        // after the other).
        const int gapMs = int(state.range(0));
        std::vector<double> delays;
        for (int i = 0; i < jobs; ++i) {
            if (gapMs > 0)
                spin(gapMs);
            QString error;
            const int id = s.submitJob(QStringLiteral("555%1").arg(i), {}, &error);
            if (id < 0) {
                state.SkipWithError(qPrintable(error));
                return;
            }
            // Timed from the end of the submitting session's JSUBM reply.
            QElapsedTimer timer;
            timer.start();
            const QString key = QStringLiteral("A%1").arg(id);
            while (!program.listed(key) && timer.elapsed() < 10000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            delays.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        std::sort(delays.begin(), delays.end());
        state.counters["median_ms"] = delays[delays.size() / 2];
        state.counters["worst_ms"] = delays.back();
        state.counters["jobs"] = double(delays.size());
    }
}

// The yardstick for the row above: the same event session alone, with no
// window, list or session thread; what is left is the server's own time
// from the JSUBM reply to the event that names the job.
void BM_EventAlone(benchmark::State& state)
{
    HfaxdServer& s = server(state);
    const int jobs = envInt("TOLVEX_BENCH_EVENT_JOBS", 100);
    for (auto _ : state) {
        HylafaxConnection conn;
        std::unique_ptr<FaxEventWatcher> watcher = conn.createEventWatcher();
        int started = -1;
        QStringList lines;
        watcher->onStarted = [&](bool ok, const QString&) { started = ok ? 1 : 0; };
        watcher->onEvent = [&](const QString& line) { lines << line; };
        QString why;
        if (!watcher->start(s.address(), s.user(), s.password(), &why)) {
            state.SkipWithError(qPrintable(why));
            return;
        }
        QElapsedTimer wait;
        wait.start();
        while (started < 0 && wait.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (started != 1) {
            state.SkipWithError("the server sent no events");
            return;
        }
        std::vector<double> delays;
        for (int i = 0; i < jobs; ++i) {
            QString error;
            lines.clear();
            const int id = s.submitJob(QStringLiteral("555%1").arg(i), {}, &error);
            if (id < 0) {
                state.SkipWithError(qPrintable(error));
                return;
            }
            QElapsedTimer timer;
            timer.start();
            const QString name = QStringLiteral("JOB %1 ").arg(id);
            const auto seen = [&] {
                return std::any_of(lines.begin(), lines.end(),
                                   [&](const QString& l) { return l.contains(name); });
            };
            while (!seen() && timer.elapsed() < 10000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            delays.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        watcher->stop();
        std::sort(delays.begin(), delays.end());
        state.counters["median_ms"] = delays[delays.size() / 2];
        state.counters["worst_ms"] = delays.back();
        state.counters["jobs"] = double(delays.size());
    }
}

// How often start-up lists each folder, once the program has settled (with
// events): the Outbox shown, and the received faxes it counts.
void BM_StartupFolderReads(benchmark::State& state)
{
    HfaxdServer& s = server(state);
    for (auto _ : state) {
        Program program;
        if (!program.open(s, true)) {
            state.SkipWithError("login failed");
            return;
        }
        spin(1500);
        state.counters["sendq_reads"] = program.counted->reads(QStringLiteral("sendq"));
        state.counters["recvq_reads"] = program.counted->reads(QStringLiteral("recvq"));
        state.counters["events"] = program.t.state.folderWatcher->hasEvents() ? 1 : 0;
    }
}

void idleCommands(benchmark::State& state, bool events)
{
    HfaxdServer& s = server(state);
    const int seconds = envInt("TOLVEX_BENCH_IDLE_S", 130);
    for (auto _ : state) {
        Program program;
        if (!program.open(s, events)) {
            state.SkipWithError("login failed");
            return;
        }
        spin(1000); // start-up done
        const int before = program.counted->commands;
        spin(seconds * 1000);
        const int sent = program.counted->commands - before;
        state.counters["commands_per_min"] = sent * 60.0 / seconds;
        state.counters["events"] = program.t.state.folderWatcher->hasEvents() ? 1 : 0;
    }
}

void BM_IdleCommandsWithEvents(benchmark::State& state)
{
    idleCommands(state, true);
}

void BM_IdleCommandsPolling(benchmark::State& state)
{
    idleCommands(state, false);
}

BENCHMARK(BM_EventToList)
    ->Arg(0)
    ->Arg(2 * FolderWatcher::FOLD_MS)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_EventAlone)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_StartupFolderReads)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_IdleCommandsWithEvents)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_IdleCommandsPolling)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    HfaxdServer hfaxd;
    g_server = &hfaxd;
    if (!hfaxd.start(&g_serverError) && g_serverError.isEmpty())
        g_serverError = QStringLiteral("hfaxd did not start");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    hfaxd.stop();
    return 0;
}
