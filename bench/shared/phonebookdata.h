// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Phone books of a given size, shaped like real ones, for the benchmarks.

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <vector>

namespace tolvex::bench {

// A book of n entries: name, number, empty fields 2 to 6 and "0"; a few with
// notes in field 2.
inline QByteArray bookContent(int n)
{
    QByteArray out("PBOOK1.1");
    out.reserve(8 + qsizetype(n) * 48);
    for (int i = 0; i < n; ++i) {
        out += "Customer " + QByteArray::number(i) + ", Sales|+49 30 " +
               QByteArray::number(5550000 + i) + "|" + (i % 7 ? "" : "call after 10") + "|||||0|";
    }
    return out;
}

// Writes a book of n entries to path; a benchmark without its data is void.
inline void writeBook(const QString& path, int n)
{
    QFile f(path);
    const QByteArray content = bookContent(n);
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        std::abort();
}

// The yardstick of a load: the file read and every field found, none
// copied, room made for the fields expected. Returns the number found.
inline size_t readAndSplit(const QString& path, size_t expected)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        std::abort();
    const QByteArray content = f.readAll();
    std::vector<QByteArrayView> fields;
    fields.reserve(expected);
    qsizetype from = 8;
    for (qsizetype bar = content.indexOf('|', from); bar >= 0; bar = content.indexOf('|', from)) {
        fields.emplace_back(content.constData() + from, bar - from);
        from = bar + 1;
    }
    benchmark::DoNotOptimize(fields.data());
    return fields.size();
}

} // namespace tolvex::bench
