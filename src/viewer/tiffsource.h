// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Fax TIFF pages through libtiff. Every size a file declares is checked
// against fixed limits before anything is allocated for it.

#include "viewer/pagesource.h"

#include <QList>

namespace tolvex::viewer {

struct TiffLimits
{
    static constexpr quint32 maxSide = 65536;            // pixels, either way
    static constexpr quint64 maxPixels = 160'000'000;    // one bilevel page: 20 MB
    static constexpr quint64 maxColourBytes = 128 << 20; // one decoded colour page
    static constexpr int maxPages = 5000;
    static constexpr qint64 maxLibraryAllocation = 64 << 20; // any single libtiff buffer
};

struct TiffPageInfo
{
    quint64 offset = 0; // of the page's directory
    quint32 width = 0, length = 0;
    double xdpi = 0, ydpi = 0;
    bool bilevel = true;
};

class TiffSource final : public PageSource
{
public:
    ~TiffSource() override;
    // Reads every page's directory; null and *error set when the file is no
    // TIFF, holds no readable page, or declares a page beyond the limits.
    static std::unique_ptr<TiffSource> open(const QString& path, QString* error);

    int pageCount() const override { return int(m_pages.size()); }
    QSizeF pageSizePoints(int page) const override;
    QImage render(int page, QSize size, QString* error) override;
    QImage nativeImage(int page, QString* error) override;
    std::unique_ptr<PageSource> clone(QString* error) const override;

    const TiffPageInfo& pageInfo(int page) const { return m_pages.at(page); }
    // A damaged directory chain after the pages that could be read.
    QString warning() const { return m_warning; }

private:
    TiffSource() = default;
    bool openHandle(const QString& path, QString* error);

    QString m_path;
    void* m_tiff = nullptr; // TIFF*
    QString m_lastError;
    QList<TiffPageInfo> m_pages;
    QString m_warning;
};

} // namespace tolvex::viewer
