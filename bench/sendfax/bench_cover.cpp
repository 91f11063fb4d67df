// SPDX-License-Identifier: GPL-3.0-or-later
// The cover page: the built-in template, templates at the nesting and table
// limits a template may reach, and the check that runs before every layout
// over the largest template read.

#include "sendfax/coverpage.h"
#include "sendfax/covertemplate.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>

using namespace tolvex;

namespace {

QString pdfPath()
{
    static QTemporaryDir dir;
    if (!dir.isValid())
        std::abort();
    return dir.filePath(QStringLiteral("cover.pdf"));
}

QString nestedTables(int depth)
{
    return QStringLiteral("<table><tr><td>").repeated(depth) + QStringLiteral("x") +
           QStringLiteral("</td></tr></table>").repeated(depth);
}

void render(benchmark::State& state, const QString& html)
{
    for (auto _ : state) {
        QString error;
        if (!renderCoverPdf(html, PageSize::A4, pdfPath(), error))
            state.SkipWithError(qPrintable(error));
    }
}

void builtinTemplate(benchmark::State& state)
{
    CoverFields fields;
    fields.to = QStringLiteral("Ann Lee");
    fields.subject = QStringLiteral("Offer");
    render(state, fillCoverTemplate(builtinCoverTemplate(), fields));
}

// Up to the deepest table nesting accepted.
void nestedTablesLayout(benchmark::State& state)
{
    render(state, nestedTables(int(state.range(0))));
}

// The most tables accepted, as trees of the deepest nesting.
void mostTablesLayout(benchmark::State& state)
{
    render(
        state,
        nestedTables(MAX_COVER_TABLE_NESTING).repeated(MAX_COVER_TABLES / MAX_COVER_TABLE_NESTING));
}

void nestingCheck(benchmark::State& state)
{
    const QString block = QStringLiteral("<div><p title=\"a > b\">text <b>bold</b></p></div>\n");
    const QString html = block.repeated(MAX_COVER_TEMPLATE_BYTES / block.size());
    for (auto _ : state) {
        QString problem;
        benchmark::DoNotOptimize(prepareCoverLayout(html, problem));
    }
    state.SetBytesProcessed(state.iterations() * html.size());
}

} // namespace

BENCHMARK(builtinTemplate)->Unit(benchmark::kMillisecond);
BENCHMARK(nestedTablesLayout)
    ->DenseRange(2, MAX_COVER_TABLE_NESTING, 2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(mostTablesLayout)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(nestingCheck)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
