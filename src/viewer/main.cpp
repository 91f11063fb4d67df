// SPDX-License-Identifier: GPL-3.0-or-later
// tolvex-viewer: shows one fax, PDF or PostScript file named on the command line.

#include "common/installlayout.h"
#include "common/installpaths.h"
#include "common/sessionbus.h"
#include "common/translations.h"
#include "viewer/viewerwindow.h"

#include <QApplication>
#include <QFileInfo>
#include <cstdio>
#include <string_view>

namespace {

constexpr const char HELP_TEXT[] = QT_TRANSLATE_NOOP(
    "tolvex::viewer",
    "Usage: tolvex-viewer [--name NAME] FILE\n"
    "Shows a fax (TIFF), PDF or PostScript file: pages true to size, thumbnails,\n"
    "zoom, rotation, printing and saving as PDF.\n"
    "\n"
    "  --name NAME   call the document NAME (FILE is a copy of it)\n"
    "  --help        show this help and exit\n"
    "  --version     show the version and exit\n");

} // namespace

int main(int argc, char** argv)
{
    // Printing and the file dialogs may reach for the session bus; without one
    // none is started.
    tolvex::keepSessionBusFromAutolaunch();
    if (argc == 2 && std::string_view(argv[1]) == "--help") {
        // In the user's language, without a display.
        QCoreApplication app(argc, argv);
        tolvex::installTranslations(app, QLocale(), tolvex::translationsFolder());
        std::fputs(
            QCoreApplication::translate("tolvex::viewer", HELP_TEXT).toLocal8Bit().constData(),
            stdout);
        return 0;
    }
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::fputs("tolvex-viewer " TOLVEX_VERSION "\n", stdout);
        return 0;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tolvex-viewer"));
    QApplication::setApplicationVersion(QStringLiteral(TOLVEX_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral(TOLVEX_APP_ID));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral(TOLVEX_APP_ID)));
    QStringList args = QApplication::arguments().mid(1);
    QString name;
    if (args.size() >= 3 && args.first() == QLatin1String("--name")) {
        name = args.at(1);
        args = args.mid(2);
    }
    tolvex::installTranslations(app, QLocale(), tolvex::translationsFolder());
    tolvex::viewer::ViewerWindow window;
    if (args.isEmpty()) {
        window.showUsage();
    } else {
        // A path holding blanks may arrive split into several arguments.
        QString path = args.join(QLatin1Char(' '));
        if (args.size() > 1 && !QFileInfo(path).isFile())
            path = args.first();
        window.openFile(path, name);
    }
    window.show();
    return app.exec();
}
