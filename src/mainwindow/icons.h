#pragma once
// The program's pictures, drawn in code or taken from the widget style, so
// that no artwork has to be shipped.

#include <QIcon>

namespace tolvex {

// The program's icon: a fax sheet with a few lines of text.
QIcon appIcon();

// FaxfolderIcons, numbered from 1 as the tree uses them: 1 server, 2 server
// when selected, 3 inbox, 4 outbox, 5 sent items.
QIcon folderIcon(int picture);

// ToolbarIcons by button key: "new", "view", "cancel", "delete", "exit".
QIcon toolbarIcon(const QString& key);

} // namespace tolvex
