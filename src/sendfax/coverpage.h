#pragma once
// The cover page as a PDF, and the page count of fax documents. Qt Gui and
// QtPdf, no widgets.

#include "sendfax/joboptions.h"

#include <QString>
#include <optional>

namespace tolvex {

// Renders the filled template to a PDF at path in the given page size (the
// server default: A4, or Letter where the locale measures in inches).
// Returns false with the reason in error.
bool renderCoverPdf(const QString& html, PageSize pageSize, const QString& path, QString& error);

// Pages of a PostScript (its %%Pages comment), PDF or TIFF file; nothing
// when the file cannot be counted.
std::optional<int> documentPages(const QString& path);

} // namespace tolvex
