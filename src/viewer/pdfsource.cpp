// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/pdfsource.h"

#include "common/pdfreader.h"

#include <QCoreApplication>

namespace tolvex::viewer {

// Serves PDF pages from a stored list of sizes and a reader process that load() or the first
// render() starts. The reader pointer is created under m_readerLock, so abort() from another
// thread either reaches the reader or leaves m_aborted to prevent its creation. Opening and
// rendering run outside that lock, or abort() would have to wait for them. pdfFailureText() words
// the reader's failure codes for the user.
QString pdfFailureText(const QString& path, int failure)
{
    QString why;
    switch (PdfReader::Failure(failure)) {
    case PdfReader::Failure::NotRegular:
        return tr("%1 cannot be opened: it is not a regular file.").arg(path);
    case PdfReader::Failure::NotFound:
        why = tr("the file was not found");
        break;
    case PdfReader::Failure::Format:
        why = tr("it is not a valid PDF file");
        break;
    case PdfReader::Failure::Password:
        why = tr("it is protected by a password");
        break;
    case PdfReader::Failure::Security:
        why = tr("its protection is not supported");
        break;
    default:
        why = tr("it could not be read");
        break;
    }
    return tr("%1 cannot be shown: %2.").arg(path, why);
}

PdfSource::~PdfSource() = default;

std::unique_ptr<PdfSource> PdfSource::unopened(const QString& path, const ChildLimits& limits)
{
    // With an empty list pageCount() is 0 until load() fills it.
    return fromPages(path, {}, limits);
}

bool PdfSource::load(QString* error)
{
    {
        const std::lock_guard lock(m_readerLock);
        if (m_aborted)
            return false;
        m_reader = std::make_unique<PdfReader>(m_limits);
    }
    if (!m_reader->open(m_path, error)) {
        // For Stopped the text from open() is kept; other failures are worded here.
        if (m_reader->failure() != PdfReader::Failure::Stopped)
            *error = pdfFailureText(m_path, int(m_reader->failure()));
        return false;
    }
    m_sizes = m_reader->pageSizes();
    if (m_sizes.isEmpty()) {
        *error = QCoreApplication::translate("tolvex::viewer", "%1 holds no pages.").arg(m_path);
        return false;
    }
    return true;
}

std::unique_ptr<PdfSource> PdfSource::fromPages(const QString& path, const QList<QSizeF>& sizes,
                                                const ChildLimits& limits)
{
    std::unique_ptr<PdfSource> source(new PdfSource);
    source->m_path = path;
    source->m_sizes = sizes;
    source->m_limits = limits;
    return source;
}

std::unique_ptr<PageSource> PdfSource::clone(QString*) const
{
    // The copy gets path, sizes and limits, but no reader, and neither the abort nor the stopped
    // state. It opens nothing, so it reports no error.
    return fromPages(m_path, m_sizes, m_limits);
}

int PdfSource::pageCount() const
{
    return int(m_sizes.size());
}

QSizeF PdfSource::pageSizePoints(int page) const
{
    // value() gives an invalid size for a page out of range, where indexing would be undefined.
    return m_sizes.value(page);
}

void PdfSource::abort()
{
    const std::lock_guard lock(m_readerLock);
    // Nothing clears the flag again, so later calls that would need a reader give up early.
    m_aborted = true;
    if (m_reader)
        m_reader->abort();
}

QImage PdfSource::render(int page, QSize size, QString* error)
{
    // A reader that was stopped or could not be opened is not started again for further pages.
    if (!m_stopped.isEmpty()) {
        *error = m_stopped;
        return {};
    }
    // Multiplied in 64 bits: 50000 x 50000 is 2.5 billion, more than an int holds.
    if (size.isEmpty() || qint64(size.width()) * size.height() > PdfReader::maxPixels) {
        *error = QCoreApplication::translate("tolvex::viewer",
                                             "Page %1 is too large to render at this zoom.")
                     .arg(page + 1);
        return {};
    }
    {
        const std::lock_guard lock(m_readerLock);
        if (m_aborted)
            return {};
        if (!m_reader) {
            // Started on first use, so that it belongs to the rendering thread.
            m_reader = std::make_unique<PdfReader>(m_limits);
        }
    }
    // True for a source from fromPages() or clone() on its first render; after load() the reader
    // is already open.
    if (!m_reader->isOpen()) {
        QString openError;
        if (!m_reader->open(m_path, &openError)) {
            m_stopped = m_reader->failure() == PdfReader::Failure::Stopped
                            ? openError
                            : pdfFailureText(m_path, int(m_reader->failure()));
            *error = m_stopped;
            return {};
        }
    }
    // Format_RGB32 lines are exactly width * 4 bytes: the reader's pixels go
    // straight into the image.
    QImage image(size, QImage::Format_RGB32);
    // Allocation can fail even for a size within the pixel limit.
    if (image.isNull()) {
        *error = QCoreApplication::translate("tolvex::viewer",
                                             "Page %1 is too large to render at this zoom.")
                     .arg(page + 1);
        return {};
    }
    QString renderError;
    if (!m_reader->render(page, size, reinterpret_cast<char*>(image.bits()), &renderError)) {
        // If the reader is still open, only this page failed and others can follow. If it has
        // closed, its message is kept for every later page.
        if (!m_reader->isOpen())
            m_stopped = renderError;
        *error = renderError;
        return {};
    }
    return image;
}

} // namespace tolvex::viewer
