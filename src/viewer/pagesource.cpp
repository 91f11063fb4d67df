// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/pagesource.h"

#include "common/fileutils.h"

#include <QCoreApplication>
#include <QFile>
#include <array>
#include <bit>
#include <vector>

namespace tolvex::viewer {

DocumentKind detectKind(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return DocumentKind::Unknown;
    const QByteArray head = file.read(1024);
    const QString suffix = documentSuffix(head);
    // Beyond the signatures downloads are named by: BigTIFF, and a PDF header
    // after junk, which PDF allows within the first kilobyte.
    if (suffix == u".tif" || head.startsWith(QByteArray("II+\0", 4)) ||
        head.startsWith(QByteArray("MM\0+", 4)))
        return DocumentKind::Tiff;
    if (head.contains("%PDF-"))
        return DocumentKind::Pdf;
    if (suffix == u".ps")
        return DocumentKind::PostScript;
    return DocumentKind::Unknown;
}

namespace {

// A table, since the baseline x86-64 target has no popcount instruction.
constexpr std::array<uchar, 256> onesIn = [] {
    std::array<uchar, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[i] = uchar(std::popcount(unsigned(i)));
    return table;
}();

// Set bits x0..x1-1 of a most-significant-bit-first line.
int countOnes(const uchar* line, int x0, int x1)
{
    const int first = x0 >> 3, last = (x1 - 1) >> 3;
    const uchar head = uchar(0xff >> (x0 & 7));
    const uchar tail = uchar(0xff << (7 - ((x1 - 1) & 7)));
    if (first == last)
        return onesIn[line[first] & head & tail];
    int count = onesIn[line[first] & head] + onesIn[line[last] & tail];
    for (int i = first + 1; i < last; ++i)
        count += onesIn[line[i]];
    return count;
}

// Area average of a bilevel image: each target pixel is the share of white
// in the source pixels it covers (at least one, so enlarging repeats pixels).
QImage averageBilevel(const QImage& mono, QSize size)
{
    QImage out(size, QImage::Format_Grayscale8);
    if (out.isNull())
        return out;
    const int sw = mono.width(), sh = mono.height();
    const int tw = size.width(), th = size.height();
    const bool oneIsWhite = qGray(mono.color(1)) > qGray(mono.color(0));
    std::vector<int> x0(tw), x1(tw);
    for (int x = 0; x < tw; ++x) {
        x0[x] = int(qint64(x) * sw / tw);
        x1[x] = std::max(x0[x] + 1, int(qint64(x + 1) * sw / tw));
    }
    std::vector<int> ones(tw);
    for (int y = 0; y < th; ++y) {
        const int y0 = int(qint64(y) * sh / th);
        const int y1 = std::max(y0 + 1, int(qint64(y + 1) * sh / th));
        std::fill(ones.begin(), ones.end(), 0);
        for (int sy = y0; sy < y1; ++sy) {
            const uchar* line = mono.constScanLine(sy);
            for (int x = 0; x < tw; ++x)
                ones[x] += countOnes(line, x0[x], x1[x]);
        }
        uchar* target = out.scanLine(y);
        const int area = y1 - y0;
        for (int x = 0; x < tw; ++x) {
            const int total = area * (x1[x] - x0[x]);
            const int white = oneIsWhite ? ones[x] : total - ones[x];
            target[x] = uchar(white * 255 / total);
        }
    }
    return out;
}

} // namespace

QString tr(const char* text)
{
    return QCoreApplication::translate("tolvex::viewer", text);
}

QImage scalePage(const QImage& image, QSize size)
{
    if (image.isNull() || size.isEmpty())
        return {};
    if (image.format() == QImage::Format_Mono)
        return averageBilevel(image, size);
    if (image.size() == size)
        return image;
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace tolvex::viewer
