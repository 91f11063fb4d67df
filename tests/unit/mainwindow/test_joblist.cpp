// The main window's text logic: listings, columns, sort columns, row keys,
// document lines and the resize arithmetic.

#include "mainwindow/joblist.h"
#include "mainwindow/mainlayout.h"

#include <QTest>

using namespace tolvex;

Q_DECLARE_METATYPE(std::optional<int>)
Q_DECLARE_METATYPE(tolvex::ResizeLayout)

namespace {

QStringList keysOf(const std::vector<ListRow>& rows)
{
    QStringList keys;
    for (const auto& r : rows)
        keys << r.key;
    return keys;
}

const QString JOB1 = QStringLiteral("7|127|S|tester|5551234| 0:1 | 0:12|Fri08AM|Busy signal");

} // namespace

class TestJobList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listingLines_data()
    {
        QTest::addColumn<QString>("listing");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("keys");

        QTest::newRow("empty") << QString() << "outbox" << QStringList{};
        QTest::newRow("no CR") << "7|127|S"
                               << "outbox" << QStringList{};
        QTest::newRow("starts with CR LF") << "\r\n7|1\r\n8|1\r\n"
                                           << "outbox" << QStringList{};
        QTest::newRow("last line without CR LF") << "7|1\r\n8|1\r\n9|1"
                                                 << "outbox" << QStringList{"A7", "A8"};
        QTest::newRow("empty line stops") << "7|1\r\n\r\n8|1\r\n"
                                          << "outbox" << QStringList{"A7"};
        QTest::newRow("CR plus any one character") << "7|1\rX8|1\r\n"
                                                   << "sentitems" << QStringList{"A7", "A8"};
        QTest::newRow("CR as last character") << "7|1\r\n8|1\r"
                                              << "outbox" << QStringList{"A7", "A8"};
        QTest::newRow("duplicate key keeps the first") << "7|first\r\n8|x\r\n7|second\r\n"
                                                       << "outbox" << QStringList{"A7", "A8"};
        QTest::newRow("inbox keyed by file name")
            << "10:15|fax00001.tif|TSI|1|tester\r\n10:16|fax00002.tif|TSI|2|tester\r\n"
            << "inbox" << QStringList{"fax00001.tif", "fax00002.tif"};
        QTest::newRow("inbox duplicate file") << "a|fax1.tif\r\nb|fax1.tif\r\n"
                                              << "inbox" << QStringList{"fax1.tif"};
    }

    void listingLines()
    {
        QFETCH(QString, listing);
        QFETCH(QString, folder);
        QFETCH(QStringList, keys);
        QCOMPARE(keysOf(parseListing(listing, folder)), keys);
    }

    void listingCells()
    {
        // A job line ending in "|": nine cells, the status empty.
        auto rows = parseListing(QStringLiteral("12|127|P|tester|555|0:1|0:3|10:00|\r\n"),
                                 QStringLiteral("outbox"));
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(rows[0].key, QStringLiteral("A12"));
        QCOMPARE(rows[0].cells,
                 (QStringList{"12", "127", "P", "tester", "555", "0:1", "0:3", "10:00", ""}));

        rows = parseListing(QString(JOB1 + QStringLiteral("\r\n")), QStringLiteral("sentitems"));
        QCOMPARE(rows[0].cells.size(), 9);
        QCOMPARE(rows[0].cells[8], QStringLiteral("Busy signal"));

        // A short line shows empty cells; the first duplicate keeps its cells.
        rows = parseListing(QStringLiteral("x|fax1.tif\r\ny|fax1.tif|other\r\n"),
                            QStringLiteral("inbox"));
        QCOMPARE(rows[0].cells, (QStringList{"x", "fax1.tif", "", "", ""}));

        // A "|" inside a field shifts the following ones.
        rows = parseListing(QStringLiteral("t|fax2.tif|A|B|3|o\r\n"), QStringLiteral("inbox"));
        QCOMPARE(rows[0].cells, (QStringList{"t", "fax2.tif", "A", "B", "3"}));
    }

    void columns_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("headers");
        QTest::addColumn<QList<int>>("widths");
        QTest::newRow("inbox") << "inbox" << QStringList{"time", "image", "tsi", "pages", "owner"}
                               << QList<int>{800, 1500, 1500, 800, 800};
        const QStringList job{"job",   "pri.",  "state",    "owner", "number",
                              "pages", "dials", "sendtime", "status"};
        const QList<int> jobWidths{500, 500, 600, 800, 800, 800, 800, 1000, 2000};
        QTest::newRow("outbox") << "outbox" << job << jobWidths;
        QTest::newRow("sentitems") << "sentitems" << job << jobWidths;
        QTest::newRow("root") << "root" << QStringList{} << QList<int>{};
        QTest::newRow("case matters") << "Inbox" << QStringList{} << QList<int>{};
    }

    void columns()
    {
        QFETCH(QString, folder);
        QFETCH(QStringList, headers);
        QFETCH(QList<int>, widths);
        QStringList gotHeaders;
        QList<int> gotWidths;
        for (const auto& c : columnsFor(folder)) {
            gotHeaders << c.header;
            gotWidths << c.widthTwips;
        }
        QCOMPARE(gotHeaders, headers);
        QCOMPARE(gotWidths, widths);
    }

    void sortColumn_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("header");
        QTest::addColumn<std::optional<int>>("column");
        QTest::newRow("inbox time") << "inbox"
                                    << "time" << std::optional<int>(0);
        QTest::newRow("inbox owner") << "inbox"
                                     << "owner" << std::optional<int>(4);
        QTest::newRow("inbox job header") << "inbox"
                                          << "job" << std::optional<int>();
        QTest::newRow("outbox number") << "outbox"
                                       << "number" << std::optional<int>(4);
        QTest::newRow("sentitems status") << "sentitems"
                                          << "status" << std::optional<int>(8);
        QTest::newRow("sentitems pri.") << "sentitems"
                                        << "pri." << std::optional<int>(1);
        QTest::newRow("outbox tsi") << "outbox"
                                    << "tsi" << std::optional<int>();
        QTest::newRow("exact text") << "outbox"
                                    << "Number" << std::optional<int>();
        QTest::newRow("root") << "root"
                              << "job" << std::optional<int>();
    }

    void sortColumn()
    {
        QFETCH(QString, folder);
        QFETCH(QString, header);
        QFETCH(std::optional<int>, column);
        QCOMPARE(sortColumnFor(folder, header), column);
    }

    void rowClick()
    {
        const auto inbox = rowClickStates(QStringLiteral("inbox"));
        QVERIFY(inbox && inbox->view && !inbox->cancel && inbox->del);
        const auto outbox = rowClickStates(QStringLiteral("outbox"));
        QVERIFY(outbox && outbox->view && outbox->cancel && !outbox->del);
        const auto sent = rowClickStates(QStringLiteral("sentitems"));
        QVERIFY(sent && sent->view && !sent->cancel && sent->del);
        QVERIFY(!rowClickStates(QStringLiteral("root")));
    }

    void jobId_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<std::optional<int>>("id");
        QTest::newRow("plain") << "A7" << std::optional<int>(7);
        QTest::newRow("zero") << "A0" << std::optional<int>(0);
        QTest::newRow("beyond 16 bits") << "A40000" << std::optional<int>(40000);
        QTest::newRow("leading zeros") << "A007" << std::optional<int>(7);
        QTest::newRow("int max") << "A2147483647" << std::optional<int>(2147483647);
        QTest::newRow("too large") << "A2147483648" << std::optional<int>();
        QTest::newRow("bare A") << "A" << std::optional<int>();
        QTest::newRow("empty") << "" << std::optional<int>();
        QTest::newRow("negative") << "A-1" << std::optional<int>();
        QTest::newRow("plus") << "A+1" << std::optional<int>();
        QTest::newRow("space") << "A 1" << std::optional<int>();
        QTest::newRow("file name") << "fax00001.tif" << std::optional<int>();
        QTest::newRow("other letter") << "B12" << std::optional<int>();
        QTest::newRow("trailing text") << "A12x" << std::optional<int>();
    }

    void jobId()
    {
        QFETCH(QString, key);
        QFETCH(std::optional<int>, id);
        QCOMPARE(jobIdFromRowKey(key), id);
    }

    void documentLines_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("two lines") << "PS docq/doc3.ps.4\r\nTIFF docq/doc4.tif.4\r\n"
                                   << QStringList{"PS docq/doc3.ps.4", "TIFF docq/doc4.tif.4"};
        QTest::newRow("last without CR") << "PS a\r\nPS b" << QStringList{"PS a"};
        QTest::newRow("empty line ends") << "PS a\r\n\r\nPS b\r\n" << QStringList{"PS a"};
        QTest::newRow("starts with CR") << "\r\nPS a\r\n" << QStringList{};
        QTest::newRow("empty") << "" << QStringList{};
        QTest::newRow("bare CR at the end") << "PS a\r\nPS b\r" << QStringList{"PS a", "PS b"};
        QTest::newRow("only a bare CR after text") << "PS a\r" << QStringList{"PS a"};
    }

    void documentLines()
    {
        QFETCH(QString, value);
        QFETCH(QStringList, entries);
        QCOMPARE(cutDocumentLines(value), entries);
    }

    void documentPaths()
    {
        QCOMPARE(documentPath(QStringLiteral("PS docq/doc3.ps.4")),
                 std::optional<QString>(QStringLiteral("docq/doc3.ps.4")));
        QCOMPARE(documentPath(QStringLiteral("PS docq/my doc.ps")),
                 std::optional<QString>(QStringLiteral("docq/my doc.ps")));
        QCOMPARE(documentPath(QStringLiteral("PS ")), std::optional<QString>(QString()));
        QCOMPARE(documentPath(QStringLiteral("nospace")), std::optional<QString>());
    }

    void resize_data()
    {
        QTest::addColumn<int>("W");
        QTest::addColumn<int>("H");
        QTest::addColumn<ResizeLayout>("expected");
        const ResizeLayout design;
        // At the design size the tree, the list and Text1 stay where they
        // were designed (Text1 comes out 5 twips narrower).
        ResizeLayout atDesign = design;
        atDesign.text1Width = 7810;
        QTest::newRow("design size") << 8010 << 5790 << atDesign;
        ResizeLayout big = design;
        big.listWidth = 10000 - 2055 - 300;
        big.text1Width = 9800;
        big.text1Top = 7000 - 1710;
        big.listHeight = big.treeHeight = 7000 - 2535;
        QTest::newRow("larger") << 10000 << 7000 << big;
        ResizeLayout narrow = design;
        narrow.text1Top = 6000 - 1710;
        narrow.listHeight = narrow.treeHeight = 6000 - 2535;
        QTest::newRow("width 3000 kept") << 3000 << 6000 << narrow;
        ResizeLayout low = design;
        low.listWidth = 9000 - 2355;
        low.text1Width = 8800;
        QTest::newRow("height 3000 kept") << 9000 << 3000 << low;
        QTest::newRow("minimized") << 0 << 0 << design;
        ResizeLayout justAbove = design;
        justAbove.listWidth = 3001 - 2355; // the list may shrink below zero width
        justAbove.text1Width = 2801;
        justAbove.text1Top = 3001 - 1710;
        justAbove.listHeight = justAbove.treeHeight = 3001 - 2535;
        QTest::newRow("just above 3000") << 3001 << 3001 << justAbove;
    }

    void resize()
    {
        QFETCH(int, W);
        QFETCH(int, H);
        QFETCH(ResizeLayout, expected);
        QCOMPARE(computeResize(W, H, ResizeLayout{}), expected);
    }

    void resizeKeepsLastSizes()
    {
        // A small size after a large one keeps the large one's places.
        const ResizeLayout big = computeResize(12000, 9000, ResizeLayout{});
        QCOMPARE(computeResize(2000, 2500, big), big);
    }
};

QTEST_GUILESS_MAIN(TestJobList)
#include "test_joblist.moc"
