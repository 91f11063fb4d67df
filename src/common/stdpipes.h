// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace tolvex {

class UserInterface;

// Copies standard input (or inputFd, for tests) into a new file at path in
// 65,536-byte chunks, never holding more than one chunk. A file that cannot
// be created or written whole is reported and not left behind.
void CopyStdinToFile(UserInterface& ui, const QString& path, int inputFd = 0);

} // namespace tolvex
