// tolvex-viewer: shows one fax, PDF or PostScript file named on the command line.

#include "viewer/viewerwindow.h"

#include <QApplication>
#include <QFileInfo>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tolvex-viewer"));
    QApplication::setDesktopFileName(QStringLiteral("org.tolvex.Tolvex"));
    QStringList args = QApplication::arguments().mid(1);
    tolvex::viewer::ViewerWindow window;
    if (args.isEmpty()) {
        window.openFile(QString());
    } else {
        // A path holding blanks may arrive split into several arguments.
        QString path = args.join(QLatin1Char(' '));
        if (args.size() > 1 && !QFileInfo(path).isFile())
            path = args.first();
        window.openFile(path);
    }
    window.show();
    return app.exec();
}
