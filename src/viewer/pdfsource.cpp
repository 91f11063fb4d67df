#include "viewer/pdfsource.h"

#include <QPainter>
#include <QPdfDocument>

namespace tolvex::viewer {

namespace {

QString describe(QPdfDocument::Error error)
{
    switch (error) {
    case QPdfDocument::Error::FileNotFound:
        return tr("the file was not found");
    case QPdfDocument::Error::InvalidFileFormat:
        return tr("it is not a valid PDF file");
    case QPdfDocument::Error::IncorrectPassword:
        return tr("it is protected by a password");
    case QPdfDocument::Error::UnsupportedSecurityScheme:
        return tr("its protection is not supported");
    default:
        return tr("it could not be read");
    }
}

// Larger renderings are refused rather than allocated.
constexpr qint64 maxRenderPixels = 80'000'000;

} // namespace

PdfSource::~PdfSource() = default;

std::unique_ptr<PdfSource> PdfSource::open(const QString& path, QString* error)
{
    std::unique_ptr<PdfSource> source(new PdfSource);
    source->m_path = path;
    source->m_document = std::make_unique<QPdfDocument>();
    const QPdfDocument::Error result = source->m_document->load(path);
    if (result != QPdfDocument::Error::None) {
        *error = tr("%1 cannot be shown: %2.").arg(path, describe(result));
        return nullptr;
    }
    if (source->m_document->pageCount() <= 0) {
        *error = tr("%1 holds no pages.").arg(path);
        return nullptr;
    }
    return source;
}

std::unique_ptr<PageSource> PdfSource::clone(QString* error) const
{
    return open(m_path, error);
}

int PdfSource::pageCount() const
{
    return m_document->pageCount();
}

QSizeF PdfSource::pageSizePoints(int page) const
{
    return m_document->pagePointSize(page);
}

QImage PdfSource::render(int page, QSize size, QString* error)
{
    if (size.isEmpty() || qint64(size.width()) * size.height() > maxRenderPixels) {
        *error = tr("Page %1 is too large to render at this zoom.").arg(page + 1);
        return {};
    }
    QImage image = m_document->render(page, size);
    if (image.isNull()) {
        *error = tr("Page %1 could not be rendered.").arg(page + 1);
        return {};
    }
    // PDF pages are transparent where nothing is drawn: put them on paper.
    QImage paper(image.size(), QImage::Format_RGB32);
    paper.fill(Qt::white);
    QPainter painter(&paper);
    painter.drawImage(0, 0, image);
    return paper;
}

} // namespace tolvex::viewer
