#include "mainwindow/viewer.h"

#include "app/appstate.h"
#include "app/reconnector.h"

namespace tolvex {

bool downloadAndView(AppState& state, const QString& serverPath, const QString& extension,
                     const QString& viewer)
{
    const QString localPath = state.tempFiles.MakeTempFileName(extension);
    if (localPath.isEmpty()) {
        state.ui().message(QStringLiteral("Could not create a temporary file in %1.")
                               .arg(TempFiles::tempFolder()));
        return false;
    }
    {
        ServerCall guard(state);
        try {
            state.faxconn->retrfile(serverPath, localPath);
        } catch (const FaxError& e) {
            if (state.reconnector)
                state.reconnector->lostBy(e);
            state.ui().message(
                QStringLiteral("Could not download %1: %2").arg(serverPath, e.text()));
            return false;
        }
    }
    try {
        ShellExec(state.services.launcher, viewer + QLatin1Char(' ') + localPath,
                  SW_SHOWNOACTIVATE);
    } catch (const ShellExecError& e) {
        state.ui().message(VIEWER_ERROR_PREFIX + e.description());
        return false;
    }
    return true;
}

} // namespace tolvex
