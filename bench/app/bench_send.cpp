// SPDX-License-Identifier: GPL-3.0-or-later
// Send as the send dialog makes it (the send's work on the run's session,
// which is logged in to a real hfaxd + faxq) against the server's own
// client, "sendfax -n", by turns in one run:
//   3 x 1 MiB of PostScript to one number   vs  sendfax -n -d N a.ps b.ps c.ps
//   1 MiB to ten numbers                    vs  sendfax -n -d N1 ... -d N10 a.ps
// Ours is timed from the press of Send to the send's last signal; sendfax
// from its start to its end as a process. Both log in as the same user and
// make the same jobs (no cover page). Counters give the medians and the
// ratios (goal <= 1.0).

#include "app/appstate.h"
#include "app/faxsender.h"
#include "app/sessionsetup.h"
#include "sendfax/joboptions.h"
#include "session/hylafax/hylafaxconnection.h"
#include "shared/median.h"
#include "support/fakes.h"
#include "support/hfaxdserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

using namespace tolvex;
using namespace tolvex::test;

namespace {

constexpr int kTimeoutMs = 60000;
const QString kUser = QStringLiteral("outsider");

// About a MiB of PostScript text, one page, different for each tag.
QByteArray postScript(const QByteArray& tag)
{
    QByteArray out = "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n"
                     "/Courier findfont 8 scalefont setfont\n";
    for (int i = 0; out.size() < 1024 * 1024 - 64; ++i)
        out += "72 " + QByteArray::number(760 - (i % 90) * 8) + " moveto (" + tag + " line " +
               QByteArray::number(i) + " of the benchmark document) show\n";
    out += "showpage\n%%EOF\n";
    return out;
}

// The send's own session where the program makes one (a connection from
// the component per send), the run's session before that.
template <class Sender>
std::unique_ptr<Sender> makeSender(FaxSession& session, const typename Sender::Login& login)
{
    using Maker = std::function<std::unique_ptr<FaxConnection>(QString&)>;
    if constexpr (std::is_constructible_v<Sender, FaxSession&, typename Sender::Login, Maker,
                                          QObject*>)
        return std::make_unique<Sender>(
            session, login, Maker([](QString&) { return std::make_unique<HylafaxConnection>(); }),
            nullptr);
    else
        return std::make_unique<Sender>(session, login, nullptr);
}

struct Bench
{
    HfaxdServer server;
    QTemporaryDir dir;
    TestState t;
    QString error;
    bool ok = false;
    QStringList documents;

    bool prepare()
    {
        if (!dir.isValid() || !server.start(&error) ||
            !server.addUser(kUser, QString(), server.faxUid(), &error))
            return false;
        for (const char* tag : {"first", "second", "third"}) {
            const QString path = dir.filePath(QLatin1String(tag) + QStringLiteral(".ps"));
            QFile f(path);
            const QByteArray bytes = postScript(tag);
            if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
                error = path + QStringLiteral(": ") + f.errorString();
                return false;
            }
            documents << path;
        }
        // The run's session on its thread, logged in there, as the program has it.
        t.state.sessionMode = FaxSession::Mode::Thread;
        t.state.faxconn = std::make_unique<HylafaxConnection>();
        AppSettings& s = t.state.settings.appSettings;
        s.faxserver = server.address();
        s.user = kUser;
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
            error = QStringLiteral("login failed");
        return loggedIn;
    }
    ~Bench() { t.state.endSession(true); }

    // Seconds of one send, or a negative value with error set.
    double ours(const QStringList& numbers, const QStringList& files)
    {
        std::vector<SendRecipient> recipients;
        for (const QString& number : numbers) {
            SendRecipient r;
            r.number = number;
            for (const JobParameter& p : jobParameters(JobOptions{}, kUser, number, QString()))
                r.parameters.emplace_back(p.name, p.value);
            recipients.push_back(std::move(r));
        }
        const AppSettings& s = t.state.settings.appSettings;
        auto sender = makeSender<FaxSender>(t.state.session(), {s.faxserver, s.user, s.password});
        bool done = false;
        bool failed = false;
        QObject::connect(sender.get(), &FaxSender::finished, sender.get(),
                         [&](const SendOutcome& outcome) {
                             done = true;
                             failed = outcome.failure.has_value();
                             if (failed)
                                 error = outcome.failure->error.text();
                         });
        QElapsedTimer timer;
        timer.start();
        sender->start(recipients, files);
        while (!done && timer.elapsed() < kTimeoutMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        if (!done)
            error = QStringLiteral("the send did not end");
        return done && !failed ? seconds : -1;
    }

    double sendfax(const QStringList& numbers, const QStringList& files)
    {
        QStringList args{QStringLiteral("-n"), QStringLiteral("-h"), server.address()};
        for (const QString& number : numbers)
            args << QStringLiteral("-d") << number;
        args << files;
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("FAXUSER"), kUser);
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.setStandardInputFile(QProcess::nullDevice());
        QElapsedTimer timer;
        timer.start();
        p.start(QStringLiteral("sendfax"), args);
        const bool ok = p.waitForFinished(kTimeoutMs) && p.exitStatus() == QProcess::NormalExit &&
                        p.exitCode() == 0;
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        if (!ok)
            error = QStringLiteral("sendfax: ") + QString::fromLocal8Bit(p.readAll());
        return ok ? seconds : -1;
    }
};

Bench* g_bench = nullptr;

void run(benchmark::State& state, const QStringList& numbers, const QStringList& files)
{
    if (!g_bench->ok) {
        state.SkipWithError(qPrintable(g_bench->error));
        return;
    }
    std::vector<double> ours, theirs;
    for (auto _ : state) {
        const double tool = g_bench->sendfax(numbers, files);
        const double send = g_bench->ours(numbers, files);
        if (tool < 0 || send < 0) {
            state.SkipWithError(qPrintable(g_bench->error));
            return;
        }
        theirs.push_back(tool);
        ours.push_back(send);
        state.SetIterationTime(send);
    }
    state.counters["send_ms"] = bench::median(ours) * 1000;
    state.counters["sendfax_ms"] = bench::median(theirs) * 1000;
    state.counters["ratio"] = bench::median(ours) / bench::median(theirs); // goal <= 1.0
}

void BM_Send3x1MiB_vs_sendfax(benchmark::State& state)
{
    run(state, {QStringLiteral("5550100")}, g_bench->documents);
}
BENCHMARK(BM_Send3x1MiB_vs_sendfax)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

void BM_Send1MiBTo10_vs_sendfax(benchmark::State& state)
{
    QStringList numbers;
    for (int i = 0; i < 10; ++i)
        numbers << QStringLiteral("55502%1").arg(i, 2, 10, QLatin1Char('0'));
    run(state, numbers, g_bench->documents.mid(0, 1));
}
BENCHMARK(BM_Send1MiBTo10_vs_sendfax)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(9);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    QCoreApplication app(argc, argv);
    auto bench = std::make_unique<Bench>();
    bench->ok = bench->prepare();
    if (!bench->ok)
        std::fprintf(stderr, "bench_send: %s\n", qPrintable(bench->error));
    g_bench = bench.get();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_bench = nullptr;
    bench.reset();
    return 0;
}
