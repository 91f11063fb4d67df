// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Windows-1252, the code page of files written by Windows programs. Lossless
// for every byte: the five bytes the code page leaves undefined map to the C1
// control of the same value.

#include <QByteArray>
#include <QString>

namespace tolvex {

QString decodeWindows1252(const QByteArray& bytes);
// Fails (returns false, out untouched) when text holds a character the code
// page lacks.
bool encodeWindows1252(const QString& text, QByteArray& out);

} // namespace tolvex
