// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Opening a file of the fax server in a viewer program: download it into a
// new temporary file, then start the viewer on that file.

#include <QString>

class QWidget;

namespace tolvex {

class AppState;
class FaxSession;

// The message shown when the viewer cannot be started, before the
// launcher's description of the failure.
inline const char* const VIEWER_ERROR_PREFIX = QT_TRANSLATE_NOOP(
    "tolvex",
    "Error starting Viewer. Make sure you have defined a viewer in the settings. VB Error: ");

// Downloads serverPath into MakeTempFileName(extension) (another suffix when
// the content is a PDF, TIFF or PostScript file of another kind) and starts
// viewer + " " + that path, quoted when it holds a blank, with show mode 4. A failed download
// starts no viewer; every failure is shown in a message box. The download
// runs on the session; a download still running after a second shows its
// progress in a dialog of window ("DownloadProgress") whose Cancel ends it.
// Returns the download's request id, or 0 when none was started.
int downloadAndView(AppState& state, QWidget* window, const QString& serverPath,
                    const QString& extension, const QString& viewer);
// The same on the session of a server of its own; serverName, when given,
// goes into the progress text and the name the viewer shows, so that the
// user sees which server the file came from.
int downloadAndView(AppState& state, FaxSession& session, QWidget* window,
                    const QString& serverPath, const QString& extension, const QString& viewer,
                    const QString& serverName = {});

} // namespace tolvex
