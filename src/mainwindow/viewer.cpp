// SPDX-License-Identifier: GPL-3.0-or-later
#include "mainwindow/viewer.h"

#include "app/appstate.h"
#include "app/jobwork.h"
#include "common/shellutils.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>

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

int downloadAndView(AppState& state, QWidget* window, const QString& serverPath,
                    const QString& extension, const QString& viewer)
{
    return downloadAndView(state, state.session(), window, serverPath, extension, viewer);
}

int downloadAndView(AppState& state, FaxSession& session, QWidget* window,
                    const QString& serverPath, const QString& extension, const QString& viewer,
                    const QString& serverName)
{
    const QString localPath = state.tempFiles.MakeTempFileName(extension);
    if (localPath.isEmpty()) {
        state.ui().message(
            QCoreApplication::translate("tolvex", "Could not create a temporary file in %1.")
                .arg(TempFiles::tempFolder()));
        return 0;
    }
    // Shown only for a download that takes a while; released after the
    // download's answer, never inside one of its own signals.
    QPointer<QProgressDialog> progress = new QProgressDialog(window);
    progress->setObjectName(QStringLiteral("DownloadProgress"));
    progress->setWindowTitle(APP_TITLE);
    progress->setLabelText(
        serverName.isEmpty()
            ? QCoreApplication::translate("tolvex", "Downloading %1...").arg(serverPath)
            : QCoreApplication::translate("tolvex", "Downloading %1 from %2...")
                  .arg(serverPath, serverName));
    progress->setCancelButtonText(QCoreApplication::translate("tolvex", "Cancel"));
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    // Never by itself: the timer below shows it.
    progress->setMinimumDuration(std::numeric_limits<int>::max());
    progress->setRange(0, 0);
    progress->hide();
    // A download the user cancelled starts no viewer, even if its last bytes
    // were in before the cancel reached it.
    auto cancelled = std::make_shared<bool>(false);
    auto finish = [progress] {
        if (progress) {
            progress->hide();
            progress->deleteLater();
        }
    };
    const int id = JobWork(session).download(
        progress, serverPath, localPath,
        [&state, serverPath, localPath, extension, viewer, serverName, finish, cancelled] {
            finish();
            if (*cancelled)
                return;
            const QString typed = withSuffixOfContent(state, localPath, extension);
            QString arguments = commandLineArgument(typed);
            // Our own viewer shows the fax's name, not the temporary one.
            if (isOwnViewer(viewer)) {
                QString base = QFileInfo(serverPath).completeBaseName();
                if (!serverName.isEmpty())
                    base = QCoreApplication::translate("tolvex", "%1 (%2)").arg(base, serverName);
                const QString name = base + QLatin1Char('.') + QFileInfo(typed).suffix();
                arguments = QStringLiteral("--name ") + commandLineArgument(name) +
                            QLatin1Char(' ') + arguments;
            }
            try {
                ShellExec(state.services.launcher, viewer + QLatin1Char(' ') + arguments,
                          SW_SHOWNOACTIVATE);
            } catch (const ShellExecError& e) {
                state.ui().message(QCoreApplication::translate("tolvex", VIEWER_ERROR_PREFIX) +
                                   e.description());
            }
        },
        [&state, serverPath, finish](const SessionFailure& failure) {
            finish();
            showFailure(state.ui(), failure,
                        QCoreApplication::translate("tolvex", "Could not download %1: %2")
                            .arg(serverPath, QString()));
        });
    QObject::connect(&session, &FaxSession::dataTransferProgress, progress,
                     [progress, id](int request, qint64 done, qint64 total) {
                         if (request != id || !progress)
                             return;
                         // Kilobytes keep a 1 GiB download within int.
                         if (total > 0) {
                             progress->setMaximum(int(total / 1024) + 1);
                             progress->setValue(int(std::min(done, total) / 1024));
                         }
                     });
    QObject::connect(progress, &QProgressDialog::canceled, &session, [&session, id, cancelled] {
        *cancelled = true;
        session.cancel(id, true);
    });
    QTimer::singleShot(1000, progress, [progress] {
        if (progress)
            progress->show();
    });
    return id;
}

} // namespace tolvex
