// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The cover page as a PDF, and the page count of fax documents. Qt Gui, no
// widgets.

#include "common/limitedprocess.h"
#include "sendfax/joboptions.h"

#include <QImage>
#include <QString>
#include <optional>

namespace tolvex {

// Renders the filled template to a PDF at path in the given page size (the
// server default: A4, or Letter where the locale measures in inches).
// Returns false with the reason in error.
//
// A template is outside input: its images come only from data: URIs and
// from regular files inside imageFolder (the template's own folder;
// relative names are resolved there, and neither ".." nor a symlink leads
// out of it). Every other resource (file: and absolute paths elsewhere,
// http:, the program's own resources, style sheets) is refused, and a
// refused or broken image leaves its place empty rather than drawing an
// icon. With no imageFolder, only data: URIs.
bool renderCoverPdf(const QString& html, PageSize pageSize, const QString& path, QString& error,
                    const QString& imageFolder = {});

// The first page of what renderCoverPdf makes, width pixels wide; a null
// image with the reason in error when it cannot be made.
QImage renderCoverPreview(const QString& html, PageSize pageSize, int width, QString& error,
                          const QString& imageFolder = {});

// Limits for counting a PDF's pages: counting should take moments, and the
// send waits for it.
inline ChildLimits pageCountLimits()
{
    return {1024, 10, 20};
}

// Pages of a PostScript (its %%Pages comment), PDF or TIFF file; nothing
// when the file cannot be counted. A PDF is counted by a reader process
// under limits; when it passes one, *error (if given) names the file and
// the limit. Only regular files are read.
std::optional<int> documentPages(const QString& path, QString* error = nullptr,
                                 const ChildLimits& limits = pageCountLimits());

} // namespace tolvex
