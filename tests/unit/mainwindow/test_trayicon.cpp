// SPDX-License-Identifier: GPL-3.0-or-later
// The tray's count of faxes not yet seen: drawn on the icon, told with
// proper plurals in the tooltip, in English and German.

#include "app/notifier.h"
#include "mainwindow/icons.h"

#include <QApplication>
#include <QImage>
#include <QLocale>
#include <QTest>
#include <QTranslator>

using namespace tolvex;

// Checks the unseen-fax count in its two forms: as a badge painted onto the application icon, and
// as a plural sentence from Notifier. The icon test renders icons to images at fixed sizes and
// compares pixels, so it proves that the images differ and where, not what the badge says. The
// tooltip test takes its rows from tooltipPlurals_data() and installs a translation only for its
// own duration.
class TestTrayIcon : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void countIsDrawnOnTheIcon();
    void tooltipPlurals_data();
    void tooltipPlurals();
};

namespace {

QImage imageOf(const QIcon& icon, int size)
{
    // One fixed pixel format on both sides lets images be compared by their pixels, whatever
    // format the pixmap used.
    return icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

void TestTrayIcon::countIsDrawnOnTheIcon()
{
    const QIcon base = appIcon();
    QCOMPARE(imageOf(unseenFaxIcon(base, 0), 32), imageOf(base, 32));
    for (int size : {16, 22, 32, 48}) {
        const QImage one = imageOf(unseenFaxIcon(base, 1), size);
        const QImage ten = imageOf(unseenFaxIcon(base, 10), size);
        const QImage many = imageOf(unseenFaxIcon(base, 250), size);
        QCOMPARE(one.size(), QSize(size, size));
        QVERIFY2(one != imageOf(base, size), qPrintable(QString::number(size)));
        // 1 and 10 look different, and so do 10 and "99+".
        QVERIFY2(one != ten, qPrintable(QString::number(size)));
        QVERIFY2(ten != many, qPrintable(QString::number(size)));
        // The badge sits in the lower right corner; the upper left stays as it was.
        QCOMPARE(one.pixel(1, 1), imageOf(base, size).pixel(1, 1));
        // Two points are sampled and a change at either is enough. At size 16 they are (14, 14)
        // and (12, 12), so a badge with rounded corners may miss the first.
        QVERIFY(one.pixel(size - 2, size - 2) != imageOf(base, size).pixel(size - 2, size - 2) ||
                one.pixel(size - size / 4, size - size / 4) !=
                    imageOf(base, size).pixel(size - size / 4, size - size / 4));
    }
}

void TestTrayIcon::tooltipPlurals_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("text");
    QTest::newRow("en 1") << "en" << 1 << "1 new fax not yet seen";
    QTest::newRow("en 2") << "en" << 2 << "2 new faxes not yet seen";
    QTest::newRow("en 10") << "en" << 10 << "10 new faxes not yet seen";
    QTest::newRow("de 1") << "de" << 1 << "1 neues Fax noch nicht angesehen";
    QTest::newRow("de 2") << "de" << 2 << "2 neue Faxe noch nicht angesehen";
    QTest::newRow("de 10") << "de" << 10 << "10 neue Faxe noch nicht angesehen";
}

void TestTrayIcon::tooltipPlurals()
{
    QFETCH(QString, language);
    QFETCH(int, count);
    QFETCH(QString, text);
    QTranslator translator;
    // English rows run with no translator, so they check the text unseenText() gives by itself.
    if (language != QLatin1String("en")) {
        QVERIFY(translator.load(QLocale(language), QStringLiteral("tolvex"), QStringLiteral("_"),
                                qEnvironmentVariable("TOLVEX_BIN_DIR") +
                                    QStringLiteral("/translations")));
        QCoreApplication::installTranslator(&translator);
    }
    QCOMPARE(Notifier::unseenText(count), text);
    // The translator is a local object and the application must not keep it. For English nothing
    // was installed and the call has no effect.
    QCoreApplication::removeTranslator(&translator);
}

QTEST_MAIN(TestTrayIcon)
#include "test_trayicon.moc"
