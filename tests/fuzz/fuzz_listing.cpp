// SPDX-License-Identifier: GPL-3.0-or-later
// The listing splitter against a plain reading of the listing rules, and the
// cell order as a total order that its sort prefixes agree with.

#include "mainwindow/joblist.h"

#include <QSet>
#include <cstdint>
#include <cstdlib>

namespace {

struct Row
{
    // Holds exactly 5 or 9 cells once reference() has filled it, so the key column can be indexed
    // without a check.
    QStringList cells;
};

// Lines end at CR, dropped with the one character after it; the first empty
// line ends the listing; cells are the "|" fields; a repeated key is skipped.
std::vector<Row> reference(const QString& text, bool inbox)
{
    const int columns = inbox ? 5 : 9;
    const int keyColumn = inbox ? 1 : 0;
    std::vector<Row> rows;
    QSet<QString> seen;
    qsizetype pos = 0;
    while (true) {
        const qsizetype cr = text.indexOf(QLatin1Char('\r'), pos);
        // A last line without a CR gives no row: "a|b" lists nothing, "a|b\r\n" one row.
        if (cr < 0 || cr == pos)
            break;
        const QStringList fields = text.mid(pos, cr - pos).split(QLatin1Char('|'));
        // When the CR is the last character, pos lands one past the end; indexOf then finds
        // nothing and the loop ends.
        pos = cr + 2;
        Row row;
        for (int n = 0; n < columns; ++n)
            row.cells.append(n < fields.size() ? fields[n] : QString());
        // Missing cells were padded as empty, so a second line without a key counts as a repeat of
        // the empty key.
        if (seen.contains(row.cells[keyColumn]))
            continue;
        seen.insert(row.cells[keyColumn]);
        rows.push_back(row);
    }
    return rows;
}

// Only the direction of a comparison counts, so its size is dropped before results are negated or
// matched.
int sign(int v)
{
    return (v > 0) - (v < 0);
}

void checkOrder(QStringView a, QStringView b, QStringView c)
{
    const int ab = sign(tolvex::compareCells(a, b));
    if (ab != -sign(tolvex::compareCells(b, a)))
        std::abort();
    if (tolvex::compareCells(a, a) != 0)
        std::abort();
    const int bc = sign(tolvex::compareCells(b, c));
    // Transitivity: a <= b and b <= c must give a <= c.
    if (ab <= 0 && bc <= 0 && tolvex::compareCells(a, c) > 0)
        std::abort();
    const quint64 pa = tolvex::sortPrefix(a);
    const quint64 pb = tolvex::sortPrefix(b);
    // Different prefixes must decide exactly as the full comparison does, so cells that compare
    // equal need equal prefixes. Equal prefixes decide nothing.
    if (pa != pb && (pa < pb ? -1 : 1) != ab)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const QString folders[] = {tolvex::FOLDER_INBOX, tolvex::FOLDER_OUTBOX,
                                      tolvex::FOLDER_SENTITEMS};
    const QString& folder = folders[data[0] % 3];
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    const tolvex::ListingRows rows = tolvex::parseListing(text, folder);
    const auto expected = reference(text, folder == tolvex::FOLDER_INBOX);
    // Checked first, since the loop below indexes expected by the parser's row numbers.
    if (rows.rowCount() != int(expected.size()))
        std::abort();
    for (int r = 0; r < rows.rowCount(); ++r) {
        if (rows.columnCount() != expected[size_t(r)].cells.size())
            std::abort();
        for (int c = 0; c < rows.columnCount(); ++c) {
            if (rows.cell(r, c) != expected[size_t(r)].cells[c])
                std::abort();
        }
    }

    const QString folded = tolvex::foldCase(text);
    if (folded.size() != text.size())
        std::abort();
    const qsizetype third = folded.size() / 3;
    const QStringView all(folded);
    // Eight code units give third = 2 and pieces of 2, 2 and 4; the last takes the remainder.
    checkOrder(all.left(third), all.mid(third, third), all.mid(2 * third));
    for (int r = 0; r + 2 < rows.rowCount(); ++r)
        checkOrder(rows.cell(r, 0), rows.cell(r + 1, 0), rows.cell(r + 2, 0));
    return 0;
}
