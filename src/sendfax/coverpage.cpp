// SPDX-License-Identifier: GPL-3.0-or-later
#include "sendfax/coverpage.h"

#include "common/pdfreader.h"
#include "sendfax/covertemplate.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLocale>
#include <QPageSize>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QUrl>
#include <algorithm>
#include <iterator>

namespace tolvex {

namespace {

// Turns cover page HTML into a PDF, draws that PDF's first page as a preview image, and counts the
// pages of documents to be faxed. renderCoverPdf has prepareCoverLayout check and rewrite the
// HTML, then lays it out in a CoverDocument, which answers the layout's requests for images.
// renderCoverPreview runs renderCoverPdf into a temporary folder and reads the result back through
// PdfReader. documentPages stands apart from both and chooses its way of counting by a file's
// first bytes, not by its name.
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
    // Only the US system gives Letter; a locale with the UK imperial system gets A4, as metric
    // ones do.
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
    // A file of 100 KiB is read again from 36 KiB on, one under 64 KiB from its start. The last
    // match wins, so a count from a document embedded earlier gives way to the outer one.
    const qint64 tail = std::max<qint64>(0, file.size() - 64 * 1024);
    file.seek(tail);
    const QString trailer = QString::fromLatin1(file.read(64 * 1024));
    std::optional<int> last;
    for (auto it = pages.globalMatch(trailer); it.hasNext();)
        last = it.next().captured(1).toInt();
    return last;
}

// Decoded images larger than this are refused before their pixels are made.
constexpr qint64 MAX_IMAGE_PIXELS = 40'000'000;

QImage decodeImage(const QByteArray& bytes)
{
    QBuffer buffer;
    // QBuffer ignores setData() while it is open, so the data goes in first.
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Raster images only: a vector image can name further files of its own.
    static const QByteArray raster[] = {"png",  "jpeg", "jpg", "gif", "bmp", "tif",
                                        "tiff", "pbm",  "pgm", "ppm", "webp"};
    // The format is the one detected from the bytes. It is empty when nothing recognises them,
    // which is not in the list either and so gives a null image.
    if (std::find(std::begin(raster), std::end(raster), reader.format().toLower()) ==
        std::end(raster))
        return {};
    const QSize size = reader.size();
    // The size comes from the reader before any decoding. 8000 x 5000 is exactly the limit and
    // passes. The product is taken in 64 bits, since 50000 x 50000 would overflow an int. A format
    // that cannot tell its size is refused.
    if (!size.isValid() || qint64(size.width()) * size.height() > MAX_IMAGE_PIXELS)
        return {};
    return reader.read();
}

// Splits at the first comma: "data:image/png;base64,QUI%3D" gives the header "image/png;base64"
// and the payload "QUI=", decoded to "AB". Percent escapes must go first, since they can stand for
// base64 characters. Without a comma the result is empty, which decodeImage turns into a null
// image.
QByteArray dataUrlBytes(const QUrl& url)
{
    const QByteArray encoded = url.toEncoded(QUrl::RemoveScheme);
    const qsizetype comma = encoded.indexOf(',');
    if (comma < 0)
        return {};
    const QByteArray header = encoded.left(comma).toLower();
    const QByteArray payload = QByteArray::fromPercentEncoding(encoded.mid(comma + 1));
    return header.endsWith(";base64") ? QByteArray::fromBase64(payload) : payload;
}

// A template's document: resources only as renderCoverPdf promises.
class CoverDocument final : public QTextDocument
{
public:
    explicit CoverDocument(const QString& imageFolder)
    {
        // The canonical path is empty when the folder does not exist; folderFile then refuses
        // every name.
        if (!imageFolder.isEmpty())
            m_folder = QFileInfo(imageFolder).canonicalFilePath();
    }

protected:
    QVariant loadResource(int type, const QUrl& name) override
    {
        // The base class is not asked, as its own loadResource can read files by itself.
        if (type != ImageResource)
            return QString(); // no outside style sheet or document
        QImage image;
        if (name.scheme() == QLatin1String("data"))
            image = decodeImage(dataUrlBytes(name));
        else if (const QString file = folderFile(name); !file.isEmpty())
            image = imageFile(file);
        // An empty place rather than the layout's broken-image icon.
        if (image.isNull()) {
            image = QImage(1, 1, QImage::Format_ARGB32);
            image.fill(Qt::transparent);
        }
        return image;
    }

private:
    // The file a relative name means in the folder, when it stays inside it.
    QString folderFile(const QUrl& name) const
    {
        if (m_folder.isEmpty() || !name.scheme().isEmpty() || !name.host().isEmpty())
            return {};
        // Decoded before the checks, so that they see the same characters the file system will. A
        // leading ':' would name a resource built into the program.
        const QString relative = name.path(QUrl::FullyDecoded);
        if (relative.isEmpty() || relative.startsWith(u'/') || relative.startsWith(u':'))
            return {};
        const QString target = QFileInfo(m_folder + u'/' + relative).canonicalFilePath();
        // The canonical path has ".." and symlinks resolved, and is empty for a missing file. The
        // added slash matters: with the folder /a/cover, /a/cover2/x.png must not match.
        if (target.isEmpty() || !target.startsWith(m_folder + u'/'))
            return {};
        return target;
    }

    static QImage imageFile(const QString& path)
    {
        QByteArray bytes;
        QString error;
        if (!readRegularFile(path, MAX_COVER_IMAGE_BYTES, bytes, error))
            return {};
        return decodeImage(bytes);
    }

    QString m_folder;
};

} // namespace

bool renderCoverPdf(const QString& html, PageSize pageSize, const QString& path, QString& error,
                    const QString& imageFolder)
{
    QString problem;
    // Comes before the writer is made, so a refused template leaves path untouched.
    const std::optional<QString> prepared = prepareCoverLayout(html, problem);
    if (!prepared) {
        error =
            QCoreApplication::translate("tolvex", "The cover page cannot be made: %1").arg(problem);
        return false;
    }
    QPdfWriter writer(path);
    writer.setPageSize(pageSizeOf(pageSize));
    writer.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
    writer.setResolution(300);
    writer.setCreator(QStringLiteral("tolvex"));
    CoverDocument document(imageFolder);
    // Laid out for the page itself: a document with a page size prints as
    // it is, without the page numbers and margins print() adds otherwise.
    document.documentLayout()->setPaintDevice(&writer);
    document.setHtml(*prepared);
    // The area inside the margins, in pixels at the writer's resolution: for A4 about 2008 x 3035.
    // Page size, margins and resolution must therefore be set before this.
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

QImage renderCoverPreview(const QString& html, PageSize pageSize, int width, QString& error,
                          const QString& imageFolder)
{
    // The preview is the PDF that would be sent, not a second layout of it.
    QTemporaryDir dir;
    if (!dir.isValid()) {
        error = dir.errorString();
        return {};
    }
    const QString pdfPath = dir.filePath(QStringLiteral("cover.pdf"));
    if (!renderCoverPdf(html, pageSize, pdfPath, error, imageFolder))
        return {};
    // Read through the limited reader like any PDF: the program itself does
    // not load the PDF library.
    PdfReader reader;
    QString why;
    if (!reader.open(pdfPath, &why) || reader.pageSizes().isEmpty()) {
        error = QCoreApplication::translate("tolvex", "The cover page could not be shown.");
        return {};
    }
    const QSizeF points = reader.pageSizes().first();
    // The height follows the page's proportions: an A4 page of 595 x 842 points at width 600 gives
    // 849. It is at least 1, so that the image is never empty for a very small width.
    const QSize size(width, qMax(1, qRound(width * points.height() / points.width())));
    QImage paper(size, QImage::Format_RGB32);
    if (!reader.render(0, size, reinterpret_cast<char*>(paper.bits()), &why)) {
        error = QCoreApplication::translate("tolvex", "The cover page could not be shown.");
        return {};
    }
    return paper;
}

std::optional<int> documentPages(const QString& path, QString* error, const ChildLimits& limits)
{
    // A FIFO or a device would block the read or never end.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Peeking leaves the position at the start, where postScriptPages expects it.
    const QByteArray magic = file.peek(8);
    if (magic.startsWith("%!"))
        return postScriptPages(file);
    file.close();
    if (magic.startsWith("%PDF")) {
        QString stopped;
        const std::optional<int> count = countPdfPages(path, &stopped, limits);
        // Written even when empty, so a PDF clears an older message; the other kinds leave *error
        // as it was.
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
