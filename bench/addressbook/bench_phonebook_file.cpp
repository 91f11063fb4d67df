// SPDX-License-Identifier: GPL-3.0-or-later
// A full phone book (65,001 entries) as a file, each step side by side with
// the least any program must do for it, in one run by turns:
//   load           vs  read the file and split it at every "|"
//   delete + save  vs  write the same bytes to a new file and fsync it
// and the memory a book holds before any file is opened. Counters give the
// medians in ms and the ratios.

#include "phonebook/AddressBook.h"
#include "shared/median.h"
#include "shared/phonebookdata.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

using namespace tolvex;

namespace {

double msSince(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// The yardstick of a save: the bytes written and made durable.
void writeAndSync(const QString& path, const QByteArray& bytes)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size() ||
        ::fsync(fd) != 0 || ::close(fd) != 0)
        std::abort();
}

void BM_LoadFullBook_vs_ReadAndSplit(benchmark::State& st)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("full.phb"));
    bench::writeBook(path, MAX_ADDRESS_ENTRIES);
    std::vector<double> ours, theirs;
    for (auto _ : st) {
        QElapsedTimer t;
        t.start();
        const size_t fields =
            bench::readAndSplit(path, size_t(MAX_ADDRESS_ENTRIES) * ADDRESS_FIELDS);
        theirs.push_back(msSince(t));
        if (fields != size_t(MAX_ADDRESS_ENTRIES) * ADDRESS_FIELDS)
            std::abort();
        AddressBook book;
        t.restart();
        if (!book.LoadPhoneBook(path) || book.addressEntryCount != MAX_ADDRESS_ENTRIES)
            std::abort();
        ours.push_back(msSince(t));
    }
    st.counters["read_split_ms"] = bench::median(theirs);
    st.counters["load_ms"] = bench::median(ours);
    st.counters["ratio"] = bench::median(ours) / bench::median(theirs);
}
BENCHMARK(BM_LoadFullBook_vs_ReadAndSplit)->Unit(benchmark::kMillisecond)->Iterations(9);

void BM_DeleteAndSave_vs_WriteAndSync(benchmark::State& st)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("full.phb"));
    const QString plain = dir.filePath(QStringLiteral("plain.phb"));
    bench::writeBook(path, MAX_ADDRESS_ENTRIES);
    AddressBook book;
    if (!book.LoadPhoneBook(path))
        std::abort();
    std::vector<double> ours, theirs;
    for (auto _ : st) {
        const QByteArray bytes = book.serialize();
        QElapsedTimer t;
        t.start();
        writeAndSync(plain, bytes);
        theirs.push_back(msSince(t));
        t.restart();
        // The first entry, so that every later one is behind it.
        book.removeEntry(0);
        if (!book.SavePhoneBook(path))
            std::abort();
        ours.push_back(msSince(t));
        st.PauseTiming();
        if (!book.appendEntry(QStringLiteral("Again"), QStringLiteral("123")))
            std::abort();
        st.ResumeTiming();
    }
    st.counters["write_sync_ms"] = bench::median(theirs);
    st.counters["delete_save_ms"] = bench::median(ours);
    st.counters["ratio"] = bench::median(ours) / bench::median(theirs);
}
BENCHMARK(BM_DeleteAndSave_vs_WriteAndSync)->Unit(benchmark::kMillisecond)->Iterations(9);

// What a book that was never opened holds: nothing should be allocated.
void BM_UnopenedBookBytes(benchmark::State& st)
{
    size_t bytes = 0;
    for (auto _ : st) {
        AddressBook book;
        bytes = book.addressEntries.capacity() * sizeof(AddressEntry);
        benchmark::DoNotOptimize(bytes);
    }
    st.counters["table_bytes"] = double(bytes);
}
BENCHMARK(BM_UnopenedBookBytes)->Iterations(9);

} // namespace

BENCHMARK_MAIN();
