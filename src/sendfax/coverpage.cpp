#include "sendfax/coverpage.h"

#include "common/pdfreader.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLocale>
#include <QPageSize>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTextDocument>

namespace tolvex {

namespace {

QPageSize pageSizeOf(PageSize size)
{
    switch (size) {
    case PageSize::A4:
        return QPageSize(QPageSize::A4);
    case PageSize::Letter:
        return QPageSize(QPageSize::Letter);
    case PageSize::Legal:
        return QPageSize(QPageSize::Legal);
    case PageSize::ServerDefault:
        break;
    }
    return QPageSize(QLocale().measurementSystem() == QLocale::ImperialUSSystem ? QPageSize::Letter
                                                                                : QPageSize::A4);
}

// DSC "%%Pages: n", or the trailer's when the header says "(atend)".
std::optional<int> postScriptPages(QFile& file)
{
    static const QRegularExpression pages(QStringLiteral("^%%Pages:\\s*(\\d+)"),
                                          QRegularExpression::MultilineOption);
    const QByteArray head = file.read(64 * 1024);
    auto match = pages.match(QString::fromLatin1(head));
    if (match.hasMatch())
        return match.captured(1).toInt();
    if (!head.contains("%%Pages: (atend)") && !head.contains("%%Pages:(atend)"))
        return std::nullopt;
    const qint64 tail = std::max<qint64>(0, file.size() - 64 * 1024);
    file.seek(tail);
    const QString trailer = QString::fromLatin1(file.read(64 * 1024));
    std::optional<int> last;
    for (auto it = pages.globalMatch(trailer); it.hasNext();)
        last = it.next().captured(1).toInt();
    return last;
}

} // namespace

bool renderCoverPdf(const QString& html, PageSize pageSize, const QString& path, QString& error)
{
    QPdfWriter writer(path);
    writer.setPageSize(pageSizeOf(pageSize));
    writer.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
    writer.setResolution(300);
    writer.setCreator(QStringLiteral("tolvex"));
    QTextDocument document;
    // Laid out for the page itself: a document with a page size prints as
    // it is, without the page numbers and margins print() adds otherwise.
    document.documentLayout()->setPaintDevice(&writer);
    document.setHtml(html);
    document.setPageSize(writer.pageLayout().paintRectPixels(writer.resolution()).size());
    document.print(&writer);
    QFile written(path);
    if (!written.exists() || written.size() == 0) {
        error = QCoreApplication::translate("tolvex", "%1: the cover page could not be written")
                    .arg(path);
        return false;
    }
    return true;
}

std::optional<int> documentPages(const QString& path, QString* error, const ChildLimits& limits)
{
    // A FIFO or a device would block the read or never end.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray magic = file.peek(8);
    if (magic.startsWith("%!"))
        return postScriptPages(file);
    file.close();
    if (magic.startsWith("%PDF")) {
        QString stopped;
        const std::optional<int> count = countPdfPages(path, &stopped, limits);
        if (error)
            *error = stopped;
        return count && *count > 0 ? count : std::nullopt;
    }
    if (magic.startsWith("II*") || magic.startsWith("MM\0*")) {
        QImageReader reader(path, "tiff");
        const int count = reader.imageCount();
        return count > 0 ? std::optional<int>(count) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace tolvex
