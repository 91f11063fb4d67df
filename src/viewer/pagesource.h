// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pages of one document, decoded on demand. A source is used by one thread
// at a time; another thread gets its own with clone().

#include <QImage>
#include <QSizeF>
#include <QString>
#include <memory>

namespace tolvex::viewer {

enum class DocumentKind
{
    Unknown,
    Tiff,
    Pdf,
    PostScript
};

// What the file's first bytes say it is; the name's extension is not trusted.
DocumentKind detectKind(const QString& path);

class PageSource
{
public:
    virtual ~PageSource() = default;

    virtual int pageCount() const = 0;
    // The page's size on paper, in points (1/72 inch), before any rotation.
    virtual QSizeF pageSizePoints(int page) const = 0;
    // The page rendered to exactly `size` device pixels. On failure an image
    // as far as it could be read (or a null one) and *error set.
    virtual QImage render(int page, QSize size, QString* error) = 0;
    // The page's own pixels at the file's resolution, with the resolution set
    // in the image; null for sources that have no pixels of their own (PDF).
    virtual QImage nativeImage(int page, QString* error) = 0;
    // An independent source over the same file, for another thread; null and
    // *error set when the file can no longer be opened.
    virtual std::unique_ptr<PageSource> clone(QString* error) const = 0;
    // May be called from any thread: a render in progress on the source's own
    // thread ends soon, and so does every later one.
    virtual void abort() {}
};

// The catalogue's text for the viewer's free functions: lupdate files free
// tr() calls under the enclosing namespace, so they are looked up there.
QString tr(const char* text);

// Scales a page image to `size`: bilevel pages by area averaging into grey, so
// thin strokes stay visible when reduced; other images smoothly.
QImage scalePage(const QImage& image, QSize size);

} // namespace tolvex::viewer
