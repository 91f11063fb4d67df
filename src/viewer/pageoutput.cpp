// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/pageoutput.h"

#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

namespace tolvex::viewer {

namespace {

// Pages without pixels of their own (PDF) are rendered for the sheet at no
// more than this, which is plenty for paper and bounds the memory.
constexpr double maxRenderDpi = 300;

// Qt's PDF output keeps a bilevel image as one bit per pixel (a stencil
// painted with the pen) only when index 0 is black; any other colour table
// becomes eight bits per pixel.
void drawBilevel(QPainter& painter, const QRectF& target, QImage image)
{
    // Inverting the bits and setting the table to black, white go together and cancel out: a dark
    // pixel stored as 1 becomes 0, which now means black. The image came by value, so the caller's
    // stays as it was.
    if (qGray(image.color(0)) > qGray(image.color(1))) {
        image.invertPixels();
        image.setColorTable({0xff000000u, 0xffffffffu});
    }
    painter.setPen(Qt::black);
    painter.drawImage(target, image);
}

} // namespace

bool paintPages(QPagedPaintDevice& device, PageSource& source, Placement placement,
                bool sheetPerPageSize, int first, int last, QString* error)
{
    QPainter painter;
    for (int page = first; page <= last; ++page) {
        const QSizeF points = source.pageSizePoints(page);
        if (sheetPerPageSize) {
            // Set before begin() or newPage(), since a new size takes effect with the sheet
            // started next. ExactMatch keeps the size from snapping to a similar standard one.
            device.setPageSize(
                QPageSize(points, QPageSize::Point, QString(), QPageSize::ExactMatch));
            device.setPageMargins(QMarginsF(), QPageLayout::Point);
        }
        // begin() opens the first sheet itself; calling newPage() for it as well would leave a
        // blank one in front.
        if (page == first) {
            if (!painter.begin(&device)) {
                *error = tr("The output could not be started.");
                return false;
            }
        } else if (!device.newPage()) {
            *error = tr("A new sheet could not be started.");
            return false;
        }
        const double dpiX = device.logicalDpiX(), dpiY = device.logicalDpiY();
        const QPageLayout layout = device.pageLayout();
        const QRectF paper = layout.fullRectPixels(int(dpiX));
        // Points to device pixels: 595 points at 1200 dpi give 595 / 72 * 1200, about 9917.
        QSizeF size(points.width() / 72 * dpiX, points.height() / 72 * dpiY);
        QRectF area = paper;
        if (placement == Placement::Fit) {
            area = layout.paintRectPixels(int(dpiX));
            // Grows as well as shrinks: 600 x 800 in an area of 1200 x 1200 becomes 900 x 1200.
            size.scale(area.size(), Qt::KeepAspectRatio);
        }
        // A page larger than the area sticks out equally on both sides: 1000 wide on 800 starts at
        // -100.
        const QRectF target(area.center() - QPointF(size.width() / 2, size.height() / 2), size);

        QString pageError;
        QImage image = source.nativeImage(page, &pageError);
        // Null without a message means the source has no pixels of its own; null with one is a
        // failure and goes on to the check below.
        if (image.isNull() && pageError.isEmpty()) {
            const double dpi = std::min(maxRenderDpi, std::max(dpiX, dpiY));
            // At 1200 dpi the scale is 300 / 1200 = 0.25, and drawImage() stretches the result
            // over the target; up to 300 dpi it is 1. A side that rounds to 0 is raised to 1, as
            // an empty size cannot be rendered.
            const double scale = dpi / std::max(dpiX, dpiY);
            image = source.render(page, (size * scale).toSize().expandedTo({1, 1}), &pageError);
        }
        // Only a null image ends the output; one read in part is still drawn.
        if (image.isNull()) {
            *error = pageError;
            return false;
        }
        if (image.format() == QImage::Format_Mono)
            drawBilevel(painter, target, image);
        else
            painter.drawImage(target, image);
    }
    return painter.end();
}

bool writePdf(PageSource& source, const QString& target, const QString& title, QString* error)
{
    // Writes go to a temporary file, so a return before commit() leaves an existing target
    // untouched.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = tr("%1 could not be written: %2").arg(target, file.errorString());
        return false;
    }
    {
        // The block destroys the writer before commit(), while the file it writes to is still
        // open.
        QPdfWriter writer(&file);
        writer.setCreator(QStringLiteral("tolvex"));
        writer.setTitle(title);
        if (!paintPages(writer, source, Placement::TrueSize, true, 0, source.pageCount() - 1,
                        error))
            return false;
    }
    // Also fails when an earlier write to the file did, which the painter may not have reported.
    if (!file.commit()) {
        *error = tr("%1 could not be written: %2").arg(target, file.errorString());
        return false;
    }
    return true;
}

bool copyFile(const QString& from, const QString& to, QString* error)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = tr("%1 could not be read: %2").arg(from, in.errorString());
        return false;
    }
    QSaveFile out(to);
    if (!out.open(QIODevice::WriteOnly)) {
        *error = tr("%1 could not be written: %2").arg(to, out.errorString());
        return false;
    }
    QByteArray chunk(1 << 16, Qt::Uninitialized);
    for (;;) {
        // May return less than a full chunk; only 0 is the end and a negative value an error. With
        // full reads, 150000 bytes come as 65536, 65536 and 18928.
        const qint64 n = in.read(chunk.data(), chunk.size());
        if (n < 0) {
            *error = tr("%1 could not be read: %2").arg(from, in.errorString());
            return false;
        }
        if (n == 0)
            break;
        if (out.write(chunk.constData(), n) != n) {
            *error = tr("%1 could not be written: %2").arg(to, out.errorString());
            return false;
        }
    }
    if (!out.commit()) {
        *error = tr("%1 could not be written: %2").arg(to, out.errorString());
        return false;
    }
    return true;
}

} // namespace tolvex::viewer
