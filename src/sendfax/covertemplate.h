// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The cover page's template: HTML with the placeholders {{to}}, {{company}},
// {{faxnumber}}, {{from}}, {{date}}, {{pages}}, {{subject}} and
// {{comment}}. Values are inserted as text (HTML special characters
// escaped, line breaks kept), so nothing in an entry or a comment can change
// the page's markup.

#include <QByteArray>
#include <QString>
#include <optional>

namespace tolvex {

// What a template (and an image it names) may be: read whole before layout,
// so both are capped.
inline constexpr qint64 MAX_COVER_TEMPLATE_BYTES = 4 * 1024 * 1024;
inline constexpr qint64 MAX_COVER_IMAGE_BYTES = 16 * 1024 * 1024;
// Layout time grows with nesting (tables by far the fastest), and deep
// nesting ends in a stack overflow: templates beyond these are refused.
inline constexpr int MAX_COVER_NESTING = 64;
inline constexpr int MAX_COVER_TABLE_NESTING = 8;
// Each table costs layout time of its own, nested or side by side.
inline constexpr int MAX_COVER_TABLES = 1000;

struct CoverFields
{
    QString to;
    QString company;
    QString faxnumber;
    QString from;
    QString date;
    QString pages;
    QString subject;
    QString comment;
};

// Replaces every known placeholder; unknown ones stay as they are.
QString fillCoverTemplate(const QString& templateHtml, const CoverFields& fields);

// The template used when the user names none.
QString builtinCoverTemplate();

// The text of a template's bytes: by its byte order mark, else by its
// <meta charset> (or http-equiv Content-Type), else UTF-8 when the bytes are
// valid UTF-8, else Windows-1252.
QString decodeCoverTemplate(const QByteArray& bytes);

// Reads at most limit bytes of the regular file at path (never a FIFO or a
// device, which could block or never end). False with the reason in error.
bool readRegularFile(const QString& path, qint64 limit, QByteArray& bytes, QString& error);

// Reads, decodes and checks the template file at path; false with a reason
// naming the file.
bool loadCoverTemplate(const QString& path, QString& html, QString& error);

// The template made ready for layout: nothing when it nests deeper than the
// limits (the reason in problem). A heading whose font size is set (by its
// own style, or by a style sheet rule for its bare name) becomes a paragraph
// of the heading's weight and spacing, since the layout would otherwise keep
// the heading's fixed size.
std::optional<QString> prepareCoverLayout(const QString& html, QString& problem);

} // namespace tolvex
