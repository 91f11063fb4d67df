#include "mainwindow/icons.h"

#include "common/installlayout.h"

#include <QApplication>
#include <QStyle>

namespace tolvex {

namespace {

QStyle* style()
{
    return QApplication::style();
}

} // namespace

QIcon appIcon()
{
    // The installed theme icon wins, so a theme may restyle it; the program's
    // own copies serve when no theme holds one (build tree, other prefix).
    static const QIcon icon = [] {
        QIcon own;
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
            own.addFile(QStringLiteral(":/icons/%1.png").arg(size), QSize(size, size));
        return QIcon::fromTheme(QStringLiteral(TOLVEX_APP_ID), own);
    }();
    return icon;
}

QIcon folderIcon(int picture)
{
    switch (picture) {
    case 1:
        return style()->standardIcon(QStyle::SP_DriveNetIcon);
    case 2:
        return style()->standardIcon(QStyle::SP_ComputerIcon);
    case 3:
        return style()->standardIcon(QStyle::SP_ArrowDown);
    case 4:
        return style()->standardIcon(QStyle::SP_ArrowUp);
    case 5:
        return style()->standardIcon(QStyle::SP_DialogApplyButton);
    default:
        return {};
    }
}

QIcon toolbarIcon(const QString& key)
{
    if (key == QLatin1String("new"))
        return appIcon();
    if (key == QLatin1String("view"))
        return style()->standardIcon(QStyle::SP_FileDialogContentsView);
    if (key == QLatin1String("cancel"))
        return style()->standardIcon(QStyle::SP_BrowserStop);
    if (key == QLatin1String("delete"))
        return style()->standardIcon(QStyle::SP_TrashIcon);
    if (key == QLatin1String("exit"))
        return style()->standardIcon(QStyle::SP_DialogCloseButton);
    return {};
}

} // namespace tolvex
