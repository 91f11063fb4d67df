// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the program's installed parts are found. In the build tree they lie
// beside the executable; installed, in the folders of the install layout,
// relative to the executable, so that a staged or moved install works too.

#include <QString>

namespace tolvex {

// The part called name: beside the executable when it is there, else in
// dirFromBin (relative to the executable's folder). The installed place is
// returned even when missing, so that messages name where it should be.
QString installedPart(const QString& dirFromBin, const QString& name);

// The connection component, libtolvex-hylafax.so.
QString componentPluginPath();

// The registration script, quorvel.py (outside PATH when installed).
QString registrationScriptPath();

// The fax printer's per-user watcher, tolvex-printwatch (outside PATH).
QString printWatcherPath();

// The folder of the program's translations: bin/translations in the build
// tree, <datadir>/tolvex/translations when installed. binFromHere: the
// program folder relative to the running executable's, for helpers installed
// elsewhere (empty for the programs in it).
QString translationsFolder(const QString& binFromHere = QString());

} // namespace tolvex
