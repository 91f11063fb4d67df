// SPDX-License-Identifier: GPL-3.0-or-later
// Phone-book load and save at growing sizes, the listing field splitter, and a
// settings file with many values in one key.

#include "common/fileutils.h"
#include "phonebook/AddressBook.h"
#include "settings/hive.h"
#include "shared/phonebookdata.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <map>

using namespace tolvex;

namespace {

QTemporaryDir& benchDir()
{
    static QTemporaryDir dir;
    if (!dir.isValid())
        std::abort();
    return dir;
}

// The file for n entries, written once per run.
const QString& bookFile(int n)
{
    static std::map<int, QString> files;
    auto it = files.find(n);
    if (it == files.end()) {
        const QString path = benchDir().filePath(QStringLiteral("book%1.pbk").arg(n));
        bench::writeBook(path, n);
        it = files.emplace(n, path).first;
    }
    return it->second;
}

void BM_LoadPhoneBook(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const QString& path = bookFile(n);
    AddressBook book;
    for (auto _ : state) {
        if (!book.LoadPhoneBook(path))
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(book.addressEntryCount);
    }
    state.SetComplexityN(n);
    state.SetBytesProcessed(state.iterations() * QFile(path).size());
}
BENCHMARK(BM_LoadPhoneBook)
    ->Arg(10000)
    ->Arg(30000)
    ->Arg(MAX_ADDRESS_ENTRIES)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// Includes the flush to disk and the rename of the atomic replace.
void BM_SavePhoneBook(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    AddressBook book;
    if (!book.LoadPhoneBook(bookFile(n)))
        std::abort();
    const QString out = benchDir().filePath(QStringLiteral("saved%1.pbk").arg(n));
    for (auto _ : state) {
        if (!book.SavePhoneBook(out))
            state.SkipWithError("save failed");
    }
    state.SetComplexityN(n);
    state.SetBytesProcessed(state.iterations() * QFile(out).size());
}
BENCHMARK(BM_SavePhoneBook)
    ->Arg(10000)
    ->Arg(30000)
    ->Arg(MAX_ADDRESS_ENTRIES)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// Lines in the job listing format "%j|%i|%a|%o|%e|%P|%D|%z|%s".
const QStringList& jobLines()
{
    static const QStringList lines = [] {
        QStringList out;
        out.reserve(100000);
        for (int i = 0; i < 100000; ++i) {
            out.append(QStringLiteral("%1|127|%2|faxuser|+4930%3|%4:3|%5:12|17:%6|%7")
                           .arg(i)
                           .arg(i % 3 ? u'S' : u'D')
                           .arg(5550000 + i)
                           .arg(i % 3)
                           .arg(i % 5)
                           .arg(i % 60, 2, 10, QLatin1Char('0'))
                           .arg(i % 4 ? QStringLiteral("Busy signal detected") : QString()));
        }
        return out;
    }();
    return lines;
}

// Characters of the listing, which is what the server sends as bytes.
qint64 listingBytes()
{
    qint64 bytes = 0;
    for (const QString& line : jobLines())
        bytes += line.size();
    return bytes;
}

// The last field: one scan over the whole line.
void BM_GetField_Last(benchmark::State& state)
{
    const QStringList& lines = jobLines();
    for (auto _ : state) {
        for (const QString& line : lines)
            benchmark::DoNotOptimize(GetField(line, 8));
    }
    state.SetBytesProcessed(state.iterations() * listingBytes());
    state.SetItemsProcessed(state.iterations() * lines.size());
}
BENCHMARK(BM_GetField_Last)->Unit(benchmark::kMillisecond);

// Fields 0 to 8 of every line, as the job list fills its rows.
void BM_GetField_AllFields(benchmark::State& state)
{
    const QStringList& lines = jobLines();
    for (auto _ : state) {
        for (const QString& line : lines) {
            for (int f = 0; f <= 8; ++f)
                benchmark::DoNotOptimize(GetField(line, f));
        }
    }
    state.SetBytesProcessed(state.iterations() * listingBytes());
    state.SetItemsProcessed(state.iterations() * lines.size());
}
BENCHMARK(BM_GetField_AllFields)->Unit(benchmark::kMillisecond);

} // namespace

// A settings file with 20,000 values in one key: reading it whole and
// finding the last value.
void BM_LoadHive20000Values(benchmark::State& state)
{
    static const QString path = [] {
        const QString file = benchDir().filePath(QStringLiteral("large.reg"));
        QByteArray text = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Big]\n";
        for (int i = 0; i < 20000; ++i)
            text +=
                "\"value" + QByteArray::number(i) + "\"=\"text " + QByteArray::number(i) + "\"\n";
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size())
            std::abort();
        return file;
    }();
    for (auto _ : state) {
        FileHive hive(path, QStringLiteral("HKEY_CURRENT_USER"), true);
        auto value = hive.value(QStringLiteral("Big"), QStringLiteral("VALUE19999"));
        benchmark::DoNotOptimize(value);
        if (!value)
            state.SkipWithError("value not found");
    }
}
BENCHMARK(BM_LoadHive20000Values)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
