// SPDX-License-Identifier: GPL-3.0-or-later
#include "mainwindow/icons.h"

#include "common/installlayout.h"

#include <QApplication>
#include <QFont>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <algorithm>

namespace tolvex {

namespace {

// Asked for at each call, not kept, because the application owns the style and deletes it when
// another is set.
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
        // The icon is put together at the first call and shared by later ones. One file for each
        // size spares scaling at the usual sizes.
        QIcon own;
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
            own.addFile(QStringLiteral(":/icons/%1.png").arg(size), QSize(size, size));
        return QIcon::fromTheme(QStringLiteral(TOLVEX_APP_ID), own);
    }();
    return icon;
}

QIcon unseenFaxIcon(const QIcon& icon, int count)
{
    if (count <= 0)
        return icon;
    const QString text = count > 99 ? QStringLiteral("99+") : QString::number(count);
    QIcon counted;
    // The badge is drawn anew for each size, since digits scaled down from one large picture would
    // blur.
    for (int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap = icon.pixmap(size, size);
        if (pixmap.isNull()) {
            pixmap = QPixmap(size, size);
            pixmap.fill(Qt::transparent);
        }
        // A badge in the lower right corner, wide enough for its digits and
        // at least half the icon high, so that it stays readable at 16 px.
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        QFont font = QApplication::font();
        font.setBold(true);
        // Three characters, which only "99+" has, get a smaller font: at 22 px it is 8 instead of
        // 11. At 16 px the 6 is raised to 7.
        font.setPixelSize(std::max(7, size * (text.size() > 2 ? 4 : 5) / 10));
        p.setFont(font);
        const int height = std::max(size / 2 + 1, font.pixelSize() + 2);
        // Never narrower than high, so a single digit sits in a circle, and never wider than the
        // icon. At 16 px with one digit the height is 10.
        const int width =
            std::min(size, std::max(height, p.fontMetrics().horizontalAdvance(text) + 4));
        const QRectF badge(size - width, size - height, width, height);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xd0, 0x21, 0x21));
        p.drawRoundedRect(badge, height / 2.0, height / 2.0);
        p.setPen(Qt::white);
        p.drawText(badge, Qt::AlignCenter, text);
        // Painting must end before the pixmap is handed on to the icon.
        p.end();
        counted.addPixmap(pixmap);
    }
    return counted;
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
    // An unknown number gives an empty icon, which callers can test with isNull.
    default:
        return {};
    }
}

// Keys are compared exactly, including case; an unknown one gives an empty icon.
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
