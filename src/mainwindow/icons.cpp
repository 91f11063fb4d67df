#include "mainwindow/icons.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QStyle>

namespace tolvex {

namespace {

QPixmap drawFaxSheet(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size / 32.0;
    // The sheet with a folded corner.
    QPolygonF sheet;
    sheet << QPointF(6 * s, 2 * s) << QPointF(21 * s, 2 * s) << QPointF(27 * s, 8 * s)
          << QPointF(27 * s, 30 * s) << QPointF(6 * s, 30 * s);
    p.setPen(QPen(QColor(60, 60, 70), 1.2 * s));
    p.setBrush(QColor(250, 250, 245));
    p.drawPolygon(sheet);
    p.setBrush(QColor(210, 210, 200));
    p.drawPolygon(QPolygonF() << QPointF(21 * s, 2 * s) << QPointF(21 * s, 8 * s)
                              << QPointF(27 * s, 8 * s));
    // Lines of text, and a blue transmission mark.
    p.setPen(QPen(QColor(90, 90, 100), 1.5 * s));
    for (int i = 0; i < 4; ++i)
        p.drawLine(QPointF(9 * s, (13 + 4 * i) * s),
                   QPointF((i == 3 ? 18 : 24) * s, (13 + 4 * i) * s));
    p.setPen(QPen(QColor(30, 90, 190), 2.2 * s));
    p.drawLine(QPointF(9 * s, 7 * s), QPointF(17 * s, 7 * s));
    return pixmap;
}

QStyle* style()
{
    return QApplication::style();
}

} // namespace

QIcon appIcon()
{
    QIcon icon;
    for (int size : {16, 32, 48, 64})
        icon.addPixmap(drawFaxSheet(size));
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
