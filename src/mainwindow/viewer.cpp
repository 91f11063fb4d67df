#include "mainwindow/viewer.h"

#include "app/appstate.h"
#include "app/reconnector.h"
#include "startup/shellutils.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

namespace tolvex {

namespace {

// A viewer chooses how to read a file by its suffix, so a PDF or TIFF job
// document must not be handed over as ".ps". The file moves to a fresh name
// with the suffix its bytes call for; the old name is reserved no longer.
QString withSuffixOfContent(AppState& state, const QString& path, const QString& extension)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return path;
    const QString suffix = documentSuffix(file.read(8));
    file.close();
    if (suffix.isEmpty() || suffix == extension)
        return path;
    const QString typed = state.tempFiles.MakeTempFileName(suffix);
    if (typed.isEmpty())
        return path;
    // Replaces the empty reserved file in one step.
    if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(typed).constData()) !=
        0) {
        QFile::remove(typed);
        return path;
    }
    return typed;
}

// The program's own viewer is told the document's own name, so that its
// title and the names it offers for saving are not the temporary file's.
bool isOwnViewer(const QString& viewer)
{
    const QString command = viewer.trimmed();
    const QString program = command.startsWith(QLatin1Char('"'))
                                ? command.mid(1).section(QLatin1Char('"'), 0, 0)
                                : command.section(QLatin1Char(' '), 0, 0);
    return QFileInfo(program).fileName() == QLatin1String("tolvex-viewer");
}

} // namespace

bool downloadAndView(AppState& state, const QString& serverPath, const QString& extension,
                     const QString& viewer)
{
    QString localPath = state.tempFiles.MakeTempFileName(extension);
    if (localPath.isEmpty()) {
        state.ui().message(
            QCoreApplication::translate("tolvex", "Could not create a temporary file in %1.")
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
            state.ui().message(QCoreApplication::translate("tolvex", "Could not download %1: %2")
                                   .arg(serverPath, e.text()));
            return false;
        }
    }
    localPath = withSuffixOfContent(state, localPath, extension);
    QString arguments = commandLineArgument(localPath);
    if (isOwnViewer(viewer)) {
        const QString name = QFileInfo(serverPath).completeBaseName() + QLatin1Char('.') +
                             QFileInfo(localPath).suffix();
        arguments =
            QStringLiteral("--name ") + commandLineArgument(name) + QLatin1Char(' ') + arguments;
    }
    try {
        ShellExec(state.services.launcher, viewer + QLatin1Char(' ') + arguments,
                  SW_SHOWNOACTIVATE);
    } catch (const ShellExecError& e) {
        state.ui().message(QCoreApplication::translate("tolvex", VIEWER_ERROR_PREFIX) +
                           e.description());
        return false;
    }
    return true;
}

} // namespace tolvex
