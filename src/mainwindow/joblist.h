#pragma once
// The main window's text logic, kept apart from the widgets so that it can be
// tested on its own: folder columns, the cutting of server listings into
// rows, sort columns by header text, button states, job ids from row keys and
// the lines of a job's DOCUMENT parameter.

#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>
#include <vector>

namespace tolvex {

// Folder keys of the tree.
inline const QString FOLDER_ROOT = QStringLiteral("root");
inline const QString FOLDER_INBOX = QStringLiteral("inbox");
inline const QString FOLDER_OUTBOX = QStringLiteral("outbox");
inline const QString FOLDER_SENTITEMS = QStringLiteral("sentitems");

struct ListColumn
{
    QString header;
    int widthTwips;
};

// The column set of a folder; empty for the root and any unknown key.
std::vector<ListColumn> columnsFor(const QString& folder);

// The server folder read for a folder key ("recvq", "sendq", "doneq",
// "status"); empty for an unknown key.
QString serverFolderFor(const QString& folder);

struct ListRow
{
    QString key;
    QStringList cells; // one per column, cell 0 is the row's text
};

// Cuts a getfolder listing into rows the way the list shows them: each line
// ends at a CR, which is dropped together with the one character after it;
// the first empty line ends the listing, and text after the last CR is not
// shown. "inbox" lines are received faxes keyed by their file name, every
// other folder's lines are jobs keyed "A" + job id. A key seen before is
// skipped, so the first row with it is kept.
std::vector<ListRow> parseListing(QStringView listing, const QString& folder);

// The sort column a header click picks in a folder, if any.
std::optional<int> sortColumnFor(const QString& folder, const QString& headerText);

struct ButtonStates
{
    bool view;
    bool cancel;
    bool del;
};

// The states a row click sets in a folder; nothing for the root and
// unknown keys (the buttons stay as they are).
std::optional<ButtonStates> rowClickStates(const QString& folder);

// The job id of a job row key: "A" followed by decimal digits only, in the
// range of int. HylaFAX job ids grow well beyond 32767, so the id is not
// squeezed into 16 bits.
std::optional<int> jobIdFromRowKey(const QString& rowKey);

// The entries of a DOCUMENT value: each line ends at a CR, which is dropped
// with the one character after it (normally LF); an empty line ends the list
// and text after the last CR is not listed. A value ending in a bare CR still
// lists its last line.
QStringList cutDocumentLines(QStringView value);

// The server path of a document entry ("TYPE path"): everything after the
// first space; nothing when the entry has no space.
std::optional<QString> documentPath(const QString& entry);

} // namespace tolvex
