// SPDX-License-Identifier: GPL-3.0-or-later
// The yardstick for start-up: a Qt Widgets hello-world built like the
// program (same compiler, flags and Qt): a main window with a tree view of
// one row and an icon, shown.

#include <QApplication>
#include <QMainWindow>
#include <QStandardItemModel>
#include <QStyle>
#include <QTreeView>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Hello"));
    window.setWindowIcon(app.style()->standardIcon(QStyle::SP_ComputerIcon));
    QStandardItemModel model;
    model.appendRow(new QStandardItem(QStringLiteral("Hello, world")));
    auto* view = new QTreeView;
    view->setModel(&model);
    window.setCentralWidget(view);
    window.resize(520, 360);
    window.show();
    return app.exec();
}
