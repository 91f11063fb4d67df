#pragma once
// The cover page as a PDF, and the page count of fax documents. Qt Gui, no
// widgets.

#include "common/limitedprocess.h"
#include "sendfax/joboptions.h"

#include <QString>
#include <optional>

namespace tolvex {

// Renders the filled template to a PDF at path in the given page size (the
// server default: A4, or Letter where the locale measures in inches).
// Returns false with the reason in error.
bool renderCoverPdf(const QString& html, PageSize pageSize, const QString& path, QString& error);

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
