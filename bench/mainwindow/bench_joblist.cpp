// SPDX-License-Identifier: GPL-3.0-or-later
// The job list at growing sizes: a refresh (the listing cut into rows and
// the model filled and ordered by the sort column) and a header click (the
// rows reordered by another column while a row is selected). The goals: fill
// and click at 200,000 rows within 150 ms and 100 ms, and growth no worse
// than N log N (the complexity fit below).

#include "mainwindow/joblist.h"
#include "mainwindow/joblistmodel.h"

#include <QPersistentModelIndex>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>
#include <map>

using namespace tolvex;

namespace {

// n lines in the job format "%j|%i|%a|%o|%e|%P|%D|%z|%s", as hfaxd lists
// them: ids in directory order (not sorted), numbers and states mixed.
const QString& listing(int n)
{
    static std::map<int, QString> listings;
    auto it = listings.find(n);
    if (it != listings.end())
        return it->second;
    QRandomGenerator rng(n);
    static const char* const states[] = {"S", "P", "W", "B", "R", "T"};
    static const char* const owners[] = {"tester", "Bob", "alice", "^tester", "fax"};
    static const char* const texts[] = {"", "Busy signal detected", "No carrier detected",
                                        "No answer from remote", "Job aborted by request"};
    QString text;
    text.reserve(qsizetype(n) * 90);
    for (int i = 0; i < n; ++i) {
        const quint32 r = rng.generate();
        text += QStringLiteral("%1|127|%2|%3|+49 30 %4| %5:3 | %6:12|%7|%8\r\n")
                    .arg(1 + qint64(i) * 48271 % n)
                    .arg(QLatin1String(states[r % 6]))
                    .arg(QLatin1String(owners[(r >> 3) % 5]))
                    .arg(5550000 + rng.bounded(4000000))
                    .arg((r >> 6) % 3)
                    .arg((r >> 8) % 12)
                    .arg((r >> 12) % 3 ? QStringLiteral("2026/12/%1 %2.15")
                                             .arg(1 + (r >> 14) % 28)
                                             .arg((r >> 19) % 24, 2, 10, QLatin1Char('0'))
                                       : QString())
                    .arg(QLatin1String(texts[(r >> 24) % 5]));
    }
    return listings.emplace(n, std::move(text)).first->second;
}

// A refresh: cut the listing and fill the model ordered by the job id.
void BM_JobList_Fill(benchmark::State& state)
{
    const int n = int(state.range(0));
    const QString& text = listing(n);
    JobListModel model;
    model.setColumns(columnsFor(FOLDER_OUTBOX));
    for (auto _ : state) {
        model.setRows(parseListing(text, FOLDER_OUTBOX));
        benchmark::DoNotOptimize(model.rowCount());
    }
    state.SetComplexityN(n);
    state.counters["rows"] = model.rowCount();
}
BENCHMARK(BM_JobList_Fill)
    ->RangeMultiplier(4)
    ->Range(1 << 10, 1 << 18)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);

// Cutting alone, without the model.
void BM_JobList_Parse(benchmark::State& state)
{
    const int n = int(state.range(0));
    const QString& text = listing(n);
    for (auto _ : state)
        benchmark::DoNotOptimize(parseListing(text, FOLDER_OUTBOX).rowCount());
    state.SetComplexityN(n);
    state.SetBytesProcessed(state.iterations() * text.size() * qsizetype(sizeof(QChar)));
}
BENCHMARK(BM_JobList_Parse)
    ->RangeMultiplier(4)
    ->Range(1 << 10, 1 << 18)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// A header click with a row selected: "number", then "status", by turns,
// so that every click reorders.
void BM_JobList_HeaderClick(benchmark::State& state)
{
    const int n = int(state.range(0));
    JobListModel model;
    model.setColumns(columnsFor(FOLDER_OUTBOX));
    model.setRows(parseListing(listing(n), FOLDER_OUTBOX));
    const QPersistentModelIndex selected(model.index(n / 2, 0));
    int column = 4;
    for (auto _ : state) {
        model.setSortColumn(column);
        column = column == 4 ? 8 : 4;
    }
    benchmark::DoNotOptimize(selected.row());
    state.SetComplexityN(n);
}
BENCHMARK(BM_JobList_HeaderClick)
    ->RangeMultiplier(4)
    ->Range(1 << 10, 1 << 18)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);

} // namespace

BENCHMARK_MAIN();
