// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's pictures: its own icon from the icon theme (with the
// program's own copies as fallback), the rest taken from the widget style.

#include <QIcon>

namespace tolvex {

// The program's icon, org.tolvex.Tolvex: a fax sheet leaving a machine.
QIcon appIcon();

// The tray icon while count faxes wait unseen: icon with the count drawn on
// it (above 99, "99+"); icon itself for 0.
QIcon unseenFaxIcon(const QIcon& icon, int count);

// FaxfolderIcons, numbered from 1 as the tree uses them: 1 server, 2 server
// when selected, 3 inbox, 4 outbox, 5 sent items.
QIcon folderIcon(int picture);

// ToolbarIcons by button key: "new", "view", "cancel", "delete", "exit".
QIcon toolbarIcon(const QString& key);

} // namespace tolvex
