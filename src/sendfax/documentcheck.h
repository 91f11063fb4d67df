// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whether a file can go to the fax server as a document: the server takes
// PostScript, PDF and TIFF, and tells them apart by their first bytes, not by
// the file's name. Checked before any job is made, so that nothing the
// server would refuse later (or send as garbage) leaves the program.

#include <QString>

namespace tolvex {

// Why the file at path cannot be sent as a fax document, in a text naming
// the file; empty when it can.
QString documentProblem(const QString& path);

} // namespace tolvex
