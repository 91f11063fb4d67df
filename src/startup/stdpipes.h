#pragma once

#include <QString>



namespace tolvex {

class UserInterface;

// Copies standard input (or inputFd, for tests) into a new file at path in
// 65,536-byte chunks, never holding more than one chunk.
void CopyStdinToFile(UserInterface& ui, const QString& path, int inputFd = 0);

} // namespace tolvex
