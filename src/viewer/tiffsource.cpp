// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/tiffsource.h"

#include <QFile>
#include <cstdarg>
#include <cstdio>
#include <tiffio.h>

namespace tolvex::viewer {

namespace {

// Reads TIFF files through libtiff, one handle per source. open() walks the directory chain once,
// checks each page's declared size against TiffLimits and records offset, size and resolution in
// m_pages; nativeImage() later jumps to a recorded offset and decodes that page, and render()
// scales the result. libtiff's error messages reach the source through keepError(), which holds a
// pointer to m_lastError, so the object must stay at its address while the handle is open. clone()
// opens a second handle on the same path, because a handle has a current directory that two users
// would move under each other.
TIFF* handle(void* p)
{
    return static_cast<TIFF*>(p);
}

// libtiff's messages go to the source that owns the handle, never to stderr.
int keepError(TIFF*, void* userData, const char* module, const char* fmt, va_list ap)
{
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    auto* target = static_cast<QString*>(userData);
    // The first message since the last clear() is kept and later ones are dropped, so callers
    // empty m_lastError before a call whose message they want.
    if (target->isEmpty())
        *target = module && *module ? QString::fromLocal8Bit(module) + QStringLiteral(": ") +
                                          QString::fromLocal8Bit(text)
                                    : QString::fromLocal8Bit(text);
    // Nonzero tells libtiff that the message is dealt with, so its global handler is not called as
    // well.
    return 1;
}

int dropWarning(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

// A resolution in dots per inch, or 0 when the file gives none that makes sense.
double dpi(TIFF* tif, ttag_t tag)
{
    float value = 0;
    // Written as !(value > 0) so that NaN is refused along with zero and negative numbers.
    if (!TIFFGetField(tif, tag, &value) || !(value > 0))
        return 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    // 80 dots per centimetre become 203.2 per inch. A unit other than the centimetre is taken as
    // the inch.
    double result = unit == RESUNIT_CENTIMETER ? value * 2.54 : value;
    return result >= 10 && result <= 20000 ? result : 0;
}

} // namespace

TiffSource::~TiffSource()
{
    if (m_tiff)
        TIFFClose(handle(m_tiff));
}

bool TiffSource::openHandle(const QString& path, QString* error)
{
    m_path = path;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, TiffLimits::maxLibraryAllocation);
    TIFFOpenOptionsSetErrorHandlerExtR(options, keepError, &m_lastError);
    TIFFOpenOptionsSetWarningHandlerExtR(options, dropWarning, nullptr);
    // "m": read, not map; a file cut short under a mapping would kill the process.
    m_tiff = TIFFOpenExt(QFile::encodeName(path).constData(), "rm", options);
    // libtiff has taken over the settings at open, so the options can go whether or not it
    // succeeded.
    TIFFOpenOptionsFree(options);
    if (!m_tiff) {
        *error = tr("%1 is not a readable TIFF file: %2")
                     .arg(path, m_lastError.isEmpty() ? tr("unknown error") : m_lastError);
        return false;
    }
    return true;
}

std::unique_ptr<TiffSource> TiffSource::open(const QString& path, QString* error)
{
    std::unique_ptr<TiffSource> source(new TiffSource);
    if (!source->openHandle(path, error))
        return nullptr;
    TIFF* tif = handle(source->m_tiff);
    for (;;) {
        const int number = int(source->m_pages.size()) + 1;
        TiffPageInfo info;
        info.offset = TIFFCurrentDirOffset(tif);
        uint32_t width = 0, length = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &length);
        if (width == 0 || length == 0) {
            *error = tr("Page %1 of %2 declares no size.").arg(number).arg(path);
            return nullptr;
        }
        // Both sides are 32 bits wide, so the product is made in 64: 65536 × 65536 would otherwise
        // wrap to 0 and pass the limit.
        if (width > TiffLimits::maxSide || length > TiffLimits::maxSide ||
            quint64(width) * length > TiffLimits::maxPixels) {
            *error = tr("Page %1 of %2 declares %3 × %4 pixels, more than a fax page can have.")
                         .arg(number)
                         .arg(path)
                         .arg(width)
                         .arg(length);
            return nullptr;
        }
        uint16_t bits = 1, samples = 1;
        TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
        // Tiled pages count as not bilevel even at one bit a pixel, since nativeImage() reads
        // bilevel pages by scanline and libtiff refuses that for tiles.
        info.bilevel = bits == 1 && samples == 1 && !TIFFIsTiled(tif);
        // Decoding to RGBA takes 4 bytes a pixel: 5000 × 6000 needs 120,000,000 bytes and passes,
        // 5000 × 7000 needs 140,000,000 and is refused.
        if (!info.bilevel && quint64(width) * length * 4 > TiffLimits::maxColourBytes) {
            *error = tr("Page %1 of %2 declares %3 × %4 colour pixels, more than this viewer "
                        "decodes.")
                         .arg(number)
                         .arg(path)
                         .arg(width)
                         .arg(length);
            return nullptr;
        }
        info.width = width;
        info.length = length;
        // Without a resolution: the standard fax resolution of 204 × 196.
        info.xdpi = dpi(tif, TIFFTAG_XRESOLUTION);
        info.ydpi = dpi(tif, TIFFTAG_YRESOLUTION);
        // One missing value is copied from the other, so 300 alone gives 300 × 300. With both
        // missing, x becomes 204 and y then 196. After this neither is 0, which pageSizePoints()
        // needs for its divisions.
        if (info.xdpi == 0)
            info.xdpi = info.ydpi ? info.ydpi : 204;
        if (info.ydpi == 0)
            info.ydpi = info.xdpi == 204 ? 196 : info.xdpi;
        source->m_pages.append(info);
        if (source->m_pages.size() > TiffLimits::maxPages) {
            *error = tr("%1 has more than %2 pages.").arg(path).arg(TiffLimits::maxPages);
            return nullptr;
        }
        // TIFFReadDirectory() returns 0 both at the end of the chain and on a damaged directory; a
        // message left in m_lastError is what tells them apart.
        source->m_lastError.clear();
        if (!TIFFReadDirectory(tif)) {
            if (!source->m_lastError.isEmpty())
                source->m_warning = tr("The file is damaged after page %1: %2")
                                        .arg(number)
                                        .arg(source->m_lastError);
            break;
        }
    }
    return source;
}

std::unique_ptr<PageSource> TiffSource::clone(QString* error) const
{
    std::unique_ptr<TiffSource> copy(new TiffSource);
    if (!copy->openHandle(m_path, error))
        return nullptr;
    // The page table is copied rather than read again; nativeImage() compares each page with it
    // before decoding.
    copy->m_pages = m_pages;
    copy->m_warning = m_warning;
    return copy;
}

QSizeF TiffSource::pageSizePoints(int page) const
{
    const TiffPageInfo& info = m_pages.at(page);
    // 1728 pixels at 204 dpi are about 610 points; 2156 lines at 196 dpi are 792.
    return {info.width / info.xdpi * 72.0, info.length / info.ydpi * 72.0};
}

QImage TiffSource::nativeImage(int page, QString* error)
{
    const TiffPageInfo& info = m_pages.at(page);
    TIFF* tif = handle(m_tiff);
    m_lastError.clear();
    if (!TIFFSetSubDirectory(tif, info.offset)) {
        *error = tr("Page %1 could not be read: %2").arg(page + 1).arg(m_lastError);
        return {};
    }
    // The directory must still be the one measured when the file was opened.
    uint32_t width = 0, length = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &length);
    // The limits were checked against the recorded size, so a file replaced since then must not
    // bring in a new one.
    if (width != info.width || length != info.length) {
        *error = tr("Page %1 changed while it was shown.").arg(page + 1);
        return {};
    }
    QImage image;
    bool ok = true;
    if (info.bilevel) {
        image = QImage(int(width), int(length), QImage::Format_Mono);
        if (image.isNull()) {
            *error = tr("Not enough memory for page %1.").arg(page + 1);
            return {};
        }
        uint16_t photometric = PHOTOMETRIC_MINISWHITE;
        TIFFGetFieldDefaulted(tif, TIFFTAG_PHOTOMETRIC, &photometric);
        // Decides which bit value is white. The colour table and the fill below must agree on it,
        // or the missing part of a damaged page would come out black.
        const bool minIsBlack = photometric == PHOTOMETRIC_MINISBLACK;
        image.setColorTable(
            {minIsBlack ? 0xff000000u : 0xffffffffu, minIsBlack ? 0xffffffffu : 0xff000000u});
        image.fill(minIsBlack ? 1 : 0); // white where the data ends early
        // TIFFReadScanline() writes a whole file line into the image row, so the row must be at
        // least as long. At 1730 pixels a line takes 217 bytes and QImage's padded row has 220.
        if (TIFFScanlineSize64(tif) > quint64(image.bytesPerLine())) {
            *error = tr("Page %1 has an inconsistent line size.").arg(page + 1);
            return {};
        }
        for (uint32_t row = 0; row < length; ++row) {
            if (TIFFReadScanline(tif, image.scanLine(int(row)), row, 0) < 0) {
                ok = false;
                break;
            }
        }
    } else {
        image = QImage(int(width), int(length), QImage::Format_RGBA8888);
        if (image.isNull()) {
            *error = tr("Not enough memory for page %1.").arg(page + 1);
            return {};
        }
        image.fill(Qt::white);
        // libtiff's ABGR words are R, G, B, A in memory on little-endian machines.
        ok =
            TIFFReadRGBAImageOriented(tif, width, length, reinterpret_cast<uint32_t*>(image.bits()),
                                      ORIENTATION_TOPLEFT, 0) != 0;
    }
    if (!ok)
        *error = tr("Page %1 is damaged and is shown only as far as it could be read: %2")
                     .arg(page + 1)
                     .arg(m_lastError);
    image.setDotsPerMeterX(qRound(info.xdpi / 0.0254));
    image.setDotsPerMeterY(qRound(info.ydpi / 0.0254));
    // After a decoding error the image is returned together with a set *error; a null image is
    // what means that there is nothing to show.
    return image;
}

QImage TiffSource::render(int page, QSize size, QString* error)
{
    const QImage image = nativeImage(page, error);
    if (image.isNull())
        return {};
    return scalePage(image, size);
}

} // namespace tolvex::viewer
