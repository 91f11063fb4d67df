#include "sendfax/covertemplate.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace tolvex {

namespace {

// lupdate files free tr() calls under the enclosing namespace: look them up there.
QString tr(const char* text)
{
    return QCoreApplication::translate("tolvex", text);
}

QString asHtml(const QString& value)
{
    QString html = value.toHtmlEscaped();
    html.replace(QStringLiteral("\r\n"), QStringLiteral("<br/>"));
    html.replace(QLatin1Char('\n'), QStringLiteral("<br/>"));
    return html;
}

} // namespace

QString fillCoverTemplate(const QString& templateHtml, const CoverFields& fields)
{
    const std::pair<const char*, const QString*> values[] = {
        {"to", &fields.to},
        {"company", &fields.company},
        {"faxnumber", &fields.faxnumber},
        {"from", &fields.from},
        {"date", &fields.date},
        {"pages", &fields.pages},
        {"subject", &fields.subject},
        {"comment", &fields.comment},
    };
    // One pass, so that a value holding "{{to}}" is not filled in turn.
    static const QRegularExpression placeholder(QStringLiteral("\\{\\{\\s*([a-z]+)\\s*\\}\\}"));
    QString out;
    qsizetype from = 0;
    for (auto it = placeholder.globalMatch(templateHtml); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString name = m.captured(1);
        const QString* value = nullptr;
        for (const auto& [key, text] : values)
            if (name == QLatin1String(key))
                value = text;
        if (value == nullptr)
            continue;
        out += QStringView(templateHtml).mid(from, m.capturedStart() - from);
        out += asHtml(*value);
        from = m.capturedEnd();
    }
    out += QStringView(templateHtml).mid(from);
    return out;
}

QString builtinCoverTemplate()
{
    QString rows;
    const std::pair<QString, const char*> lines[] = {
        {tr("To:"), "to"},           {tr("Company:"), "company"}, {tr("Fax number:"), "faxnumber"},
        {tr("From:"), "from"},       {tr("Date:"), "date"},       {tr("Pages:"), "pages"},
        {tr("Subject:"), "subject"},
    };
    for (const auto& [label, key] : lines)
        rows += QStringLiteral("<tr><td><b>%1</b></td><td>{{%2}}</td></tr>\n")
                    .arg(label.toHtmlEscaped(), QLatin1String(key));
    return QStringLiteral("<html><body style=\"font-family: sans-serif; font-size: 14pt;\">\n"
                          "<h1 style=\"font-size: 36pt;\">%1</h1>\n"
                          "<table cellpadding=\"6\">\n%2</table>\n"
                          "<hr/>\n<p>{{comment}}</p>\n</body></html>\n")
        .arg(tr("Fax").toHtmlEscaped(), rows);
}

} // namespace tolvex
