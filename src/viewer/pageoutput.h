// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Pages out of the viewer: onto a printer or into a PDF file, and a copy of the
// original file. Nothing half-written is left under the chosen name.

#include "viewer/pagesource.h"

class QPagedPaintDevice;

namespace tolvex::viewer {

enum class Placement
{
    TrueSize, // the page's own size on paper, centred on the sheet
    Fit,      // as large as the printable area allows, keeping its shape
};

// Paints pages first..last (0-based, inclusive), one per sheet. With
// sheetPerPageSize each sheet gets the page's own size and no margins (a PDF);
// otherwise the device's paper is kept (a printer). Bilevel pages go out as
// their own pixels, placed by the painter, never re-sampled here.
[[nodiscard]] bool paintPages(QPagedPaintDevice& device, PageSource& source, Placement placement,
                              bool sheetPerPageSize, int first, int last, QString* error);

// A PDF with one page per page of the source, each at its true size.
[[nodiscard]] bool writePdf(PageSource& source, const QString& target, const QString& title,
                            QString* error);

// Copies the file byte for byte.
[[nodiscard]] bool copyFile(const QString& from, const QString& to, QString* error);

} // namespace tolvex::viewer
