#pragma once
// PDF pages through QtPdf (also the pages Ghostscript makes of PostScript).

#include "viewer/pagesource.h"

class QPdfDocument;

namespace tolvex::viewer {

class PdfSource final : public PageSource
{
public:
    ~PdfSource() override;
    static std::unique_ptr<PdfSource> open(const QString& path, QString* error);

    int pageCount() const override;
    QSizeF pageSizePoints(int page) const override;
    QImage render(int page, QSize size, QString* error) override;
    QImage nativeImage(int, QString*) override { return {}; }
    std::unique_ptr<PageSource> clone(QString* error) const override;

private:
    PdfSource() = default;
    QString m_path;
    std::unique_ptr<QPdfDocument> m_document;
};

} // namespace tolvex::viewer
