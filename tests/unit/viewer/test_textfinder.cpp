// SPDX-License-Identifier: GPL-3.0-or-later
// Finding words in the viewer: a fax made with gs from known text is read by
// the real OCR child, the matches are outlined page by page and "next" and
// "previous" step through them across pages.

#include "support/faxfixtures.h"
#include "viewer/textfinder.h"
#include "viewer/viewerwindow.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace tolvex::viewer;
using tolvex::test::FaxResolution;

// The tests share one generated two-page fax, made once before they run, and open it in a fresh
// window each time, so that typed text and the current match do not carry over. Typing into the
// search box starts the reading, the finder collects the matches, and the find actions then move
// both the current match and the page shown.
class TestTextFinder : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_fax;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_fax = m_dir.filePath(QStringLiteral("two.tif"));
        QString error;
        // The last argument asks for two pages with the same text. The step counts in findSteps
        // rely on that, since they take half of the matches to be on each page.
        QVERIFY2(tolvex::test::makeTextFax(m_fax,
                                           {QStringLiteral("INVOICE 4711 from Hardware Limited"),
                                            QStringLiteral("Amount due within thirty days.")},
                                           FaxResolution::Normal, &error, 2),
                 qPrintable(error));
    }

    void findSteps_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("matches"); // over both pages
        QTest::newRow("word") << QStringLiteral("invoice") << 2;
        // Each word counts by itself, whatever its order or line: two words once per page on two
        // pages make 4.
        QTest::newRow("two words") << QStringLiteral("thirty invoice") << 4;
        // The start of "Hardware" in capitals has to match, once per page.
        QTest::newRow("unfinished, other case") << QStringLiteral("HARDW") << 2;
        QTest::newRow("not there") << QStringLiteral("banana") << 0;
    }

    void findSteps()
    {
        QFETCH(QString, text);
        QFETCH(int, matches);
        ViewerWindow window;
        QVERIFY(window.openFile(m_fax));
        window.show();
        TextFinder* finder = window.textFinder();
        auto* box = window.findChild<QLineEdit*>(QStringLiteral("findText"));
        QVERIFY(box && box->isEnabled());
        QTest::keyClicks(box, text);
        // The recognition runs while events are handled, so the matches are final only when
        // reading has ended.
        QTRY_VERIFY_WITH_TIMEOUT(!finder->isReading(), 60000);
        QCOMPARE(finder->matches().size(), matches);
        auto* next = window.findChild<QAction*>(QStringLiteral("actionFindNext"));
        auto* previous = window.findChild<QAction*>(QStringLiteral("actionFindPrevious"));
        QCOMPARE(next->isEnabled(), matches > 0);
        if (matches == 0) {
            QCOMPARE(window.findChild<QLabel*>(QStringLiteral("findStatus"))->text(),
                     QStringLiteral("Not found"));
            QVERIFY(finder->overlay()->boxes().isEmpty());
            return;
        }
        // Half the matches on each page, outlined where the page is shown.
        QCOMPARE(window.currentPage(), 0);
        QCOMPARE(finder->overlay()->boxes().size(), matches / 2);
        // Stepping starts at match 0, so matches / 2 steps reach the first match of the second
        // page: with 4 matches, two steps lead to index 2.
        for (int step = 0; step < matches / 2; ++step)
            next->trigger();
        QCOMPARE(window.currentPage(), 1);
        QCOMPARE(finder->current(), matches / 2);
        QCOMPARE(finder->overlay()->boxes().size(), matches / 2);
        // One step back from the second page's first match is the first page's last one, at index
        // matches / 2 - 1.
        previous->trigger();
        QCOMPARE(window.currentPage(), 0);
        // Round the end back to the start.
        for (int step = 0; step < matches / 2 + 1; ++step)
            next->trigger();
        // With 4 matches the steps ran from index 1 through 2 and 3 to 0.
        QCOMPARE(finder->current(), 0);
        QCOMPARE(window.currentPage(), 0);
        // The outlines are drawn in page view coordinates, so the overlay has to cover the view
        // exactly.
        QCOMPARE(finder->overlay()->geometry(), window.pageView()->rect());
    }

    void onlyFaxesAreRead()
    {
        // An empty one-page PDF is enough here, because the search box depends on the kind of
        // document and not on its text.
        const QString pdf = m_dir.filePath(QStringLiteral("doc.pdf"));
        QProcess gs;
        gs.start(QStringLiteral("gs"),
                 {QStringLiteral("-q"), QStringLiteral("-dNOPAUSE"), QStringLiteral("-dBATCH"),
                  QStringLiteral("-sDEVICE=pdfwrite"), QStringLiteral("-sOutputFile=") + pdf,
                  QStringLiteral("-c"), QStringLiteral("showpage")});
        QVERIFY(gs.waitForFinished(60000));
        ViewerWindow window;
        QVERIFY(window.openFile(pdf));
        QVERIFY(!window.findChild<QLineEdit*>(QStringLiteral("findText"))->isEnabled());
    }
};

QTEST_MAIN(TestTextFinder)
#include "test_textfinder.moc"
