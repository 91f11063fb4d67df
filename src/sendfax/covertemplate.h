#pragma once
// The cover page's template: HTML with the placeholders {{to}}, {{company}},
// {{faxnumber}}, {{from}}, {{date}}, {{pages}}, {{subject}} and
// {{comment}}. Values are inserted as text (HTML special characters
// escaped, line breaks kept), so nothing in an entry or a comment can change
// the page's markup.

#include <QString>

namespace tolvex {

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

} // namespace tolvex
