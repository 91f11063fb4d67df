// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Phone books of a given size, shaped like real ones, for the benchmarks.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdlib>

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

} // namespace tolvex::bench
