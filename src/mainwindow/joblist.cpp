#include "mainwindow/joblist.h"

#include "common/fileutils.h"

#include <set>

namespace tolvex {

namespace {

const std::vector<ListColumn>& inboxColumns()
{
    static const std::vector<ListColumn> columns = {
        {QStringLiteral("time"), 800},  {QStringLiteral("image"), 1500},
        {QStringLiteral("tsi"), 1500},  {QStringLiteral("pages"), 800},
        {QStringLiteral("owner"), 800},
    };
    return columns;
}

const std::vector<ListColumn>& jobColumns()
{
    static const std::vector<ListColumn> columns = {
        {QStringLiteral("job"), 500},     {QStringLiteral("pri."), 500},
        {QStringLiteral("state"), 600},   {QStringLiteral("owner"), 800},
        {QStringLiteral("number"), 800},  {QStringLiteral("pages"), 800},
        {QStringLiteral("dials"), 800},   {QStringLiteral("sendtime"), 1000},
        {QStringLiteral("status"), 2000},
    };
    return columns;
}

bool isJobFolder(const QString& folder)
{
    return folder == FOLDER_OUTBOX || folder == FOLDER_SENTITEMS;
}

// Calls take(line) for each line of text cut at CR + one character, up to the
// first empty line.
template <typename Take> void forEachLine(QStringView text, Take take)
{
    while (true) {
        const qsizetype p = text.indexOf(QLatin1Char('\r'));
        if (p <= 0)
            return;
        take(text.left(p));
        text = p + 2 <= text.size() ? text.mid(p + 2) : QStringView();
    }
}

} // namespace

std::vector<ListColumn> columnsFor(const QString& folder)
{
    if (folder == FOLDER_INBOX)
        return inboxColumns();
    if (isJobFolder(folder))
        return jobColumns();
    return {};
}

QString serverFolderFor(const QString& folder)
{
    if (folder == FOLDER_INBOX)
        return QStringLiteral("recvq");
    if (folder == FOLDER_OUTBOX)
        return QStringLiteral("sendq");
    if (folder == FOLDER_SENTITEMS)
        return QStringLiteral("doneq");
    if (folder == FOLDER_ROOT)
        return QStringLiteral("status");
    return {};
}

std::vector<ListRow> parseListing(QStringView listing, const QString& folder)
{
    std::vector<ListRow> rows;
    std::set<QString> seen;
    const bool inbox = folder == FOLDER_INBOX;
    const int fields = inbox ? 5 : 9;
    forEachLine(listing, [&](QStringView line) {
        ListRow row;
        row.key = inbox ? GetField(line, 1) : QStringLiteral("A") + GetField(line, 0);
        if (!seen.insert(row.key).second)
            return;
        for (int n = 0; n < fields; ++n)
            row.cells << GetField(line, n);
        rows.push_back(std::move(row));
    });
    return rows;
}

std::optional<int> sortColumnFor(const QString& folder, const QString& headerText)
{
    const std::vector<ListColumn>* columns = nullptr;
    if (folder == FOLDER_INBOX)
        columns = &inboxColumns();
    else if (isJobFolder(folder))
        columns = &jobColumns();
    else
        return std::nullopt;
    for (size_t i = 0; i < columns->size(); ++i)
        if ((*columns)[i].header == headerText)
            return static_cast<int>(i);
    return std::nullopt;
}

std::optional<ButtonStates> rowClickStates(const QString& folder)
{
    if (folder == FOLDER_INBOX || folder == FOLDER_SENTITEMS)
        return ButtonStates{true, false, true};
    if (folder == FOLDER_OUTBOX)
        return ButtonStates{true, true, false};
    return std::nullopt;
}

std::optional<int> jobIdFromRowKey(const QString& rowKey)
{
    if (rowKey.size() < 2 || rowKey.front() != QLatin1Char('A'))
        return std::nullopt;
    const QStringView digits = QStringView(rowKey).mid(1);
    for (const QChar c : digits)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    const int id = digits.toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return id;
}

QStringList cutDocumentLines(QStringView value)
{
    QStringList entries;
    forEachLine(value, [&](QStringView line) { entries << line.toString(); });
    return entries;
}

std::optional<QString> documentPath(const QString& entry)
{
    const qsizetype space = entry.indexOf(QLatin1Char(' '));
    if (space < 0)
        return std::nullopt;
    return entry.mid(space + 1);
}

} // namespace tolvex
