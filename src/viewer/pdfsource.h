// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// PDF pages (also the pages Ghostscript makes of PostScript), read by a
// reader process under limits: the document can end that process, never the
// viewer. The page list is read once; each source renders through a reader
// of its own, started on the thread that renders first.

#include "common/limitedprocess.h"
#include "viewer/pagesource.h"

#include <mutex>

namespace tolvex {
class PdfReader;
}

namespace tolvex::viewer {

class PdfSource final : public PageSource
{
public:
    ~PdfSource() override;
    // A source that has read nothing yet: load() reads the page list.
    static std::unique_ptr<PdfSource> unopened(const QString& path, const ChildLimits& limits);
    // Starts the reader on this thread and reads the page list, waiting for
    // it (bounded by the wall-time limit); the reader stays for the renders.
    // On failure false and *error set.
    bool load(QString* error);
    const QList<QSizeF>& pageSizes() const { return m_sizes; }
    // A source over a page list read before.
    static std::unique_ptr<PdfSource> fromPages(const QString& path, const QList<QSizeF>& sizes,
                                                const ChildLimits& limits);

    int pageCount() const override;
    QSizeF pageSizePoints(int page) const override;
    QImage render(int page, QSize size, QString* error) override;
    QImage nativeImage(int, QString*) override { return {}; }
    std::unique_ptr<PageSource> clone(QString* error) const override;
    void abort() override;

private:
    PdfSource() = default;
    QString m_path;
    QList<QSizeF> m_sizes;
    ChildLimits m_limits;
    std::mutex m_readerLock; // guards the pointer for abort(), not the reader
    std::unique_ptr<PdfReader> m_reader;
    bool m_aborted = false;
    QString m_stopped; // once a limit has stopped the reader, every page says so
};

// The text for a reader's refusal of a document that passed no limit.
QString pdfFailureText(const QString& path, int failure);

} // namespace tolvex::viewer
