// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's text logic: listings, columns, sort columns, row keys,
// document lines and the resize arithmetic.

#include "mainwindow/joblist.h"
#include "mainwindow/joblistmodel.h"
#include "mainwindow/mainlayout.h"

#include <QRandomGenerator>
#include <QTest>
#include <numeric>

using namespace tolvex;

// Lets the data tables hold these types: `addColumn` and `QFETCH` pass values through Qt's meta
// type system. The macro has to stand outside any namespace and before the first use.
Q_DECLARE_METATYPE(std::optional<int>)
Q_DECLARE_METATYPE(tolvex::ResizeLayout)

namespace {

// Row keys from top to bottom, so a test checks with one comparison which lines were kept and in
// what order.
QStringList keysOf(const ListingRows& rows)
{
    QStringList keys;
    for (int r = 0; r < rows.rowCount(); ++r)
        keys << rows.key(r);
    return keys;
}

// Goes by the folder's column count, not by the fields in the line, so cells missing from a short
// line appear as empty strings.
QStringList cellsOf(const ListingRows& rows, int row)
{
    QStringList cells;
    for (int c = 0; c < rows.columnCount(); ++c)
        cells << rows.cell(row, c).toString();
    return cells;
}

// A complete job line of nine fields without its line end; the test appends the CR LF, as a line
// without CR would not count.
const QString JOB1 = QStringLiteral("7|127|S|tester|5551234| 0:1 | 0:12|Fri08AM|Busy signal");

} // namespace

// Tests the functions behind the main window with plain strings and numbers, without a window or a
// server. Most come as a `_data` table of cases and a method of the same name that runs once for
// each row.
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
        // A line counts only once its CR has been found, so this text gives no row.
        QTest::newRow("no CR") << "7|127|S"
                               << "outbox" << QStringList{};
        // The first line is empty here, and an empty line ends the listing, whatever follows.
        QTest::newRow("starts with CR LF") << "\r\n7|1\r\n8|1\r\n"
                                           << "outbox" << QStringList{};
        // The rest after the last CR is dropped: 9 never becomes a row.
        QTest::newRow("last line without CR LF") << "7|1\r\n8|1\r\n9|1"
                                                 << "outbox" << QStringList{"A7", "A8"};
        QTest::newRow("empty line stops") << "7|1\r\n\r\n8|1\r\n"
                                          << "outbox" << QStringList{"A7"};
        // After a CR the next line starts two characters on, whatever the second one is. The X is
        // skipped and the line reads "8|1".
        QTest::newRow("CR plus any one character") << "7|1\rX8|1\r\n"
                                                   << "sentitems" << QStringList{"A7", "A8"};
        // Here the skip goes past the end of the text, and the line before the CR must still be
        // kept.
        QTest::newRow("CR as last character") << "7|1\r\n8|1\r"
                                              << "outbox" << QStringList{"A7", "A8"};
        // Row keys have to be unique, since the window finds its rows by them. The later line for
        // job 7 is dropped and the earlier one keeps its place.
        QTest::newRow("duplicate key keeps the first") << "7|first\r\n8|x\r\n7|second\r\n"
                                                       << "outbox" << QStringList{"A7", "A8"};
        // Inbox lines take their second field as it is for the key. The other folders put an "A"
        // before the first field.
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
        ListingRows rows = parseListing(QStringLiteral("12|127|P|tester|555|0:1|0:3|10:00|\r\n"),
                                        QStringLiteral("outbox"));
        QCOMPARE(rows.rowCount(), 1);
        QCOMPARE(rows.key(0), QStringLiteral("A12"));
        // The closing "|" opens a ninth field, which is empty but present.
        QCOMPARE(cellsOf(rows, 0),
                 (QStringList{"12", "127", "P", "tester", "555", "0:1", "0:3", "10:00", ""}));

        rows = parseListing(QString(JOB1 + QStringLiteral("\r\n")), QStringLiteral("sentitems"));
        QCOMPARE(rows.columnCount(), 9);
        QCOMPARE(rows.cell(0, 8), QStringLiteral("Busy signal"));

        // A short line shows empty cells; the first duplicate keeps its cells.
        rows = parseListing(QStringLiteral("x|fax1.tif\r\ny|fax1.tif|other\r\n"),
                            QStringLiteral("inbox"));
        // Both lines name fax1.tif, so the second one goes, together with its extra field "other".
        QCOMPARE(rows.rowCount(), 1);
        QCOMPARE(cellsOf(rows, 0), (QStringList{"x", "fax1.tif", "", "", ""}));

        // A "|" inside a field shifts the following ones; a tenth is dropped.
        rows = parseListing(QStringLiteral("t|fax2.tif|A|B|3|o\r\n"), QStringLiteral("inbox"));
        // Six fields meet the five inbox columns: B lands under pages, 3 under owner, and the last
        // field, "o", is lost.
        QCOMPARE(cellsOf(rows, 0), (QStringList{"t", "fax2.tif", "A", "B", "3"}));

        // Duplicates dropped in the middle leave the rows after them intact.
        rows = parseListing(QStringLiteral("1|a\r\n2|b\r\n1|c\r\n3||||||||x|y\r\n"),
                            QStringLiteral("outbox"));
        QCOMPARE(keysOf(rows), (QStringList{"A1", "A2", "A3"}));
        QCOMPARE(cellsOf(rows, 1), (QStringList{"2", "b", "", "", "", "", "", "", ""}));
        // Eight bars stand between 3 and x, which puts x into the ninth and last column; y would
        // be the tenth and is dropped.
        QCOMPARE(cellsOf(rows, 2), (QStringList{"3", "", "", "", "", "", "", "", "x"}));
    }

    // Text that knows numbers, after folding the case.
    void cellOrder_data()
    {
        // `order` is the sign expected for a against b. The test also checks the swapped pair, so
        // each case needs only one row.
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");
        QTest::newRow("2 before 10") << "2"
                                     << "10" << -1;
        QTest::newRow("job 10 after 9") << "10"
                                        << "9" << 1;
        QTest::newRow("equal numbers") << "42"
                                       << "42" << 0;
        // Numbers are compared by value, so these two texts are equal although their lengths
        // differ.
        QTest::newRow("leading zeros add nothing") << "007"
                                                   << "7" << 0;
        QTest::newRow("zero against zeros") << "0"
                                            << "000" << 0;
        QTest::newRow("runs inside text") << "fax2.tif"
                                          << "fax10.tif" << -1;
        // The runs 1 and 1 and the colons are equal, so 12 against 3 decides. Plain text order
        // would put "1:12" first.
        QTest::newRow("second run decides") << "1:12"
                                            << "1:3" << 1;
        QTest::newRow("text after an equal run") << "10a"
                                                 << "10b" << -1;
        // Twenty-one digits do not fit into 64 bits, so the runs cannot simply be converted to
        // integers.
        QTest::newRow("long numbers") << "123456789012345678901"
                                      << "123456789012345678902" << -1;
        // Twenty nines against a one with twenty zeros: the number with more digits is the larger,
        // although its first digit is smaller.
        QTest::newRow("longer run is bigger") << "99999999999999999999"
                                              << "100000000000000000000" << -1;
        QTest::newRow("prefix first") << "Busy"
                                      << "Busy signal" << -1;
        QTest::newRow("empty first") << ""
                                     << "a" << -1;
        QTest::newRow("both empty") << ""
                                    << "" << 0;
        QTest::newRow("letters as text") << "bob"
                                         << "alice" << 1;
        QTest::newRow("digits before letters") << "5a"
                                               << "a5" << -1;
        QTest::newRow("case folded") << "TESTER"
                                     << "tester" << 0;
        QTest::newRow("non-ASCII folded")
            << QStringLiteral("ÄRGER") << QStringLiteral("ärger") << 0;
        QTest::newRow("numbers after a shared beginning") << "+49 30 5550000"
                                                          << "+49 30 5551234" << -1;
        // Twenty digits: this value is too large for a signed 64-bit integer but still fits an
        // unsigned one.
        QTest::newRow("beyond 19 digits") << "12345678901234567890"
                                          << "12345678901234567891" << -1;
        QTest::newRow("19 against 20 digits") << "9999999999999999999"
                                              << "10000000000000000000" << -1;
        // A digit run against another character goes by character code: "+" comes before the
        // digits.
        QTest::newRow("run against a character below '0'") << "5"
                                                           << "+" << 1;
        // "/" is the character right before "0". A run of nothing but zeros must still rank as a
        // digit and not as empty text.
        QTest::newRow("zero run against a character") << "0"
                                                      << "/" << 1;
        // The texts differ only in the eighth character, after a run of seven equal digits.
        QTest::newRow("text after a long run") << "1234567x"
                                               << "1234567y" << -1;
        // Each of these letters takes two UTF-16 units, so folding unit by unit would miss that
        // they are one letter in two cases.
        QTest::newRow("outside the BMP folded")
            << QString::fromUcs4(U"\U00010400x") << QString::fromUcs4(U"\U00010428x") << 0;
    }

    void cellOrder()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        const QString fa = foldCase(a);
        const QString fb = foldCase(b);
        // Folding must keep the length, for letters outside ASCII as well.
        QCOMPARE(fa.size(), a.size());
        // Only the sign of `compareCells` counts; its size may be anything.
        const auto sign = [](int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; };
        QCOMPARE(sign(compareCells(fa, fb)), order);
        // Swapping the arguments must turn the sign round, as a sort needs a consistent order.
        QCOMPARE(sign(compareCells(fb, fa)), -order);
        // The prefix the list sorts by first never contradicts the order.
        const quint64 pa = sortPrefix(fa);
        // Equal prefixes say nothing and leave the decision to `compareCells`. Different ones must
        // agree with it, so cells that compare equal, such as "007" and "7", need the same prefix.
        const quint64 pb = sortPrefix(fb);
        if (pa != pb)
            QCOMPARE(pa < pb ? -1 : 1, order);
    }

    // The list's order against a plain stable sort by compareCells, on cells
    // made to meet the fast paths' edges: shared beginnings, digit runs of
    // every length, leading zeros, equal cells, case.
    void modelMatchesPlainSort()
    {
        // A fixed seed gives the same cells on every run, so a failure can be repeated.
        QRandomGenerator rng(20261222);
        const QString alphabet = QStringLiteral("0019aAbB .:|");
        QString listing;
        for (int i = 0; i < 3000; ++i) {
            // The running number makes every row key different, so no line is dropped as a
            // duplicate.
            listing += QString::number(i);
            for (int c = 1; c < 9; ++c) {
                // Column 4 begins with the same eight characters in every row, so its order
                // depends on what comes later in the cell.
                QString cell = c == 4 ? QStringLiteral("+49 30 5") : QString();
                // The last column has 0 to 2 random pieces, which yields many empty and equal
                // cells; the others have up to 24.
                const int length = int(rng.bounded(c == 8 ? 3 : 25));
                for (int k = 0; k < length; ++k) {
                    // The bound leaves out the last character of the alphabet, the "|", which
                    // inside a cell would shift all the fields after it.
                    const QChar ch = alphabet[int(rng.bounded(alphabet.size() - 1))];
                    // One piece in five is a block of eight nines. A few of them in a row exceed
                    // 64 bits.
                    cell += rng.bounded(5) == 0 ? QString(8, QLatin1Char('9')) : QString(ch);
                }
                listing += QLatin1Char('|') + cell;
            }
            listing += QStringLiteral("\r\n");
        }
        const ListingRows rows = parseListing(listing, FOLDER_OUTBOX);
        QCOMPARE(rows.rowCount(), 3000);
        JobListModel model;
        model.setColumns(columnsFor(FOLDER_OUTBOX));
        // Parses the listing a second time, so that `rows` stays in server order as the base of
        // the comparison.
        model.setRows(parseListing(listing, FOLDER_OUTBOX));
        for (int column = 0; column < 9; ++column) {
            // A time column orders by time (timeColumnsSortByTheTime).
            if (timeColumnIsFuture(columnsFor(FOLDER_OUTBOX)[size_t(column)].header))
                continue;
            model.setSortColumn(column);
            std::vector<int> expected(3000);
            std::iota(expected.begin(), expected.end(), 0);
            // Stable, starting from the rows in server order: equal cells keep that order, and the
            // model must do the same.
            std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
                return compareCells(foldCase(rows.cell(a, column).toString()),
                                    foldCase(rows.cell(b, column).toString())) < 0;
            });
            for (int r = 0; r < 3000; ++r)
                QCOMPARE(model.rowKey(r), rows.key(expected[size_t(r)]));
        }
    }

    void modelOrder_data()
    {
        QTest::addColumn<QString>("listing");
        QTest::addColumn<int>("column");
        QTest::addColumn<QStringList>("keys");
        const QString jobs = QStringLiteral("10|127|S|Bob|555|0:1|0:3||Busy\r\n"
                                            "2|127|P|alice|555|0:1|0:3||\r\n"
                                            "9|127|S|bob|555|0:1|0:3||busy\r\n"
                                            "100|127|S|carol|555|0:1|0:3||\r\n");
        // By value this gives 2, 9, 10, 100; as text, 10 and 100 would come before 2.
        QTest::newRow("job ids by value") << jobs << 0 << QStringList{"A2", "A9", "A10", "A100"};
        // Job 2 is the only P and moves to the front. The three S rows stay as the server sent
        // them: 10, 9, 100.
        QTest::newRow("equal cells in server order")
            << jobs << 2 << QStringList{"A2", "A10", "A9", "A100"};
        // Bob and bob are equal after folding, so job 10 stays ahead of job 9.
        QTest::newRow("case folded, server order kept")
            << jobs << 3 << QStringList{"A2", "A10", "A9", "A100"};
        QTest::newRow("empty status first") << jobs << 8 << QStringList{"A2", "A100", "A10", "A9"};
        // The nine columns are numbered 0 to 8, so 9 names none and nothing is sorted.
        QTest::newRow("beyond the columns: server order")
            << jobs << 9 << QStringList{"A10", "A2", "A9", "A100"};
    }

    void modelOrder()
    {
        QFETCH(QString, listing);
        QFETCH(int, column);
        QFETCH(QStringList, keys);
        JobListModel model;
        model.setColumns(columnsFor(FOLDER_OUTBOX));
        // Set before the rows arrive, so the model has to sort while it is being filled.
        model.setSortColumn(column);
        model.setRows(parseListing(listing, FOLDER_OUTBOX));
        const auto shown = [&] {
            QStringList out;
            for (int r = 0; r < model.rowCount(); ++r)
                out << model.index(r, 0).data(JobListModel::RowKeyRole).toString();
            return out;
        };
        QCOMPARE(shown(), keys);
        // Set again (a second header click): the same order, never reversed.
        model.setSortColumn(column);
        QCOMPARE(shown(), keys);
        // Sorting after the fill gives what sorting during it gave.
        model.setSortColumn(0);
        // The detour through column 0 puts the rows into job order first. Setting only the same
        // column again could pass without any sorting.
        model.setSortColumn(column);
        QCOMPARE(shown(), keys);
        QCOMPARE(model.rowKey(0), keys.first());
        // The first cell of an outbox row is the job id, that is, the key without its "A".
        QCOMPARE(model.index(0, 0).data().toString(), keys.first().mid(1));
    }

    // Now is Thursday 14 January 2027, 16:30 GMT.
    void timeColumnsSortByTheTime_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("listing");
        QTest::addColumn<QStringList>("keys");
        // Received times lie in the past. Thu08AM is therefore Thursday a week ago, the 7th, and
        // sorts after 04Jan27 but before Sunday the 10th. The empty time comes first and the
        // unreadable "soon" last.
        QTest::newRow("received: older dates, then this week, then today")
            << FOLDER_INBOX
            << QStringLiteral("16:17|f1.tif|a|1|u\r\n04Jan27|f2.tif|a|1|u\r\n"
                              "Sun06PM|f3.tif|a|1|u\r\n|f4.tif|a|1|u\r\n"
                              "09:05|f5.tif|a|1|u\r\nWed11AM|f6.tif|a|1|u\r\n"
                              "18Dec26|f7.tif|a|1|u\r\nThu08AM|f8.tif|a|1|u\r\n"
                              "Sun09AM|f9.tif|a|1|u\r\nsoon|f10.tif|a|1|u\r\n")
            << QStringList{"f4.tif", "f7.tif", "f2.tif", "f8.tif", "f9.tif",
                           "f3.tif", "f6.tif", "f5.tif", "f1.tif", "f10.tif"};
        // Send times lie ahead, so Thu10AM means the 21st, after Monday the 18th. Fri12AM is
        // midnight and comes before Fri09AM, although as text it would follow. The job without a
        // time comes first.
        QTest::newRow("send times: today, then this week, then later dates")
            << FOLDER_OUTBOX
            << QStringLiteral("1|127|S|a|5|0:1|0:3|01Feb27|\r\n2|127|S|a|5|0:1|0:3|Thu10AM|\r\n"
                              "3|127|S|a|5|0:1|0:3|17:00|\r\n4|127|S|a|5|0:1|0:3||\r\n"
                              "5|127|S|a|5|0:1|0:3|Fri09AM|\r\n6|127|S|a|5|0:1|0:3|Mon02PM|\r\n"
                              "7|127|S|a|5|0:1|0:3|Fri12AM|\r\n8|127|S|a|5|0:1|0:3|23:59|\r\n")
            << QStringList{"A4", "A3", "A8", "A7", "A5", "A6", "A2", "A1"};
    }

    void timeColumnsSortByTheTime()
    {
        QFETCH(QString, folder);
        QFETCH(QString, listing);
        QFETCH(QStringList, keys);
        JobListModel model;
        // A fixed "now" in place of the clock; weekday names and bare times of day get their date
        // only from it.
        model.setReferenceTime(QDateTime(QDate(2027, 1, 14), QTime(16, 30), Qt::UTC));
        model.setColumns(columnsFor(folder));
        // The column is looked up by its header: "time" is column 0 of the inbox, "sendtime"
        // column 7 of the outbox.
        const std::optional<int> column = sortColumnFor(
            folder, folder == FOLDER_INBOX ? QStringLiteral("time") : QStringLiteral("sendtime"));
        QVERIFY(column);
        model.setSortColumn(*column);
        model.setRows(parseListing(listing, folder));
        QStringList shown;
        for (int r = 0; r < model.rowCount(); ++r)
            shown << model.rowKey(r);
        QCOMPARE(shown, keys);
    }

    // Qt's selection keeps persistent indexes, so the selected job stays selected after sorting
    // only if the model moves those indexes along with their rows.
    void modelSelectionFollowsItsRow()
    {
        JobListModel model;
        model.setColumns(columnsFor(FOLDER_OUTBOX));
        model.setRows(
            parseListing(QStringLiteral("3|1|P|a\r\n1|1|P|c\r\n2|1|P|b\r\n"), FOLDER_OUTBOX));
        // No sort column has been set yet, and the rows already stand in job order: 1, 2, 3, not
        // 3, 1, 2 as sent.
        const QPersistentModelIndex first(model.index(0, 2)); // job 1
        const QPersistentModelIndex last(model.index(2, 1));  // job 3
        model.setSortColumn(3);                               // owner: jobs 3, 2, 1
        // Owner c sorts last, so job 1 goes from row 0 to row 2, while the column of the index
        // stays the same.
        QCOMPARE(first.row(), 2);
        QCOMPARE(first.column(), 2);
        QCOMPARE(last.row(), 0);
        QCOMPARE(model.rowKey(first.row()), QStringLiteral("A1"));
        QCOMPARE(model.rowKey(last.row()), QStringLiteral("A3"));
    }

    // Headers and widths are fixed for each folder, and the header texts are also what
    // `sortColumnFor` looks up. A name that is no listing folder gives no columns at all; the name
    // is matched exactly.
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

    // Columns count from 0, so an empty optional, not 0, has to stand for a header the folder
    // lacks.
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
        // The full stop belongs to the header text and has to be given.
        QTest::newRow("sentitems pri.") << "sentitems"
                                        << "pri." << std::optional<int>(1);
        QTest::newRow("outbox tsi") << "outbox"
                                    << "tsi" << std::optional<int>();
        // Upper and lower case count here, unlike in the sorting of the cells.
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

    // View is possible in all three listing folders, cancelling only in the outbox, and deleting
    // in the inbox and sentitems. The root gives no states at all. Each optional is tested first,
    // so that an empty one fails the check instead of being dereferenced.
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

    // Reads back the keys that `parseListing` makes for jobs: an "A" followed by nothing but
    // digits. Anything else gives no id, so the file names used as inbox keys can never be taken
    // for a job.
    void jobId_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<std::optional<int>>("id");
        QTest::newRow("plain") << "A7" << std::optional<int>(7);
        QTest::newRow("zero") << "A0" << std::optional<int>(0);
        QTest::newRow("beyond 16 bits") << "A40000" << std::optional<int>(40000);
        QTest::newRow("leading zeros") << "A007" << std::optional<int>(7);
        QTest::newRow("int max") << "A2147483647" << std::optional<int>(2147483647);
        // One more than the largest int: the result is no id, not a wrapped number.
        QTest::newRow("too large") << "A2147483648" << std::optional<int>();
        QTest::newRow("bare A") << "A" << std::optional<int>();
        QTest::newRow("empty") << "" << std::optional<int>();
        QTest::newRow("negative") << "A-1" << std::optional<int>();
        // Number conversions often accept a sign or a blank, so these rows make sure that only
        // digits pass.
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

    // Document lines follow the same rules as a listing: a CR ends a line, the next one starts two
    // characters later, and an empty line or a missing CR ends the reading.
    void documentLines_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("two lines") << "PS docq/doc3.ps.4\r\nTIFF docq/doc4.tif.4\r\n"
                                   << QStringList{"PS docq/doc3.ps.4", "TIFF docq/doc4.tif.4"};
        // "PS b" has no CR after it and is lost, while "PS a" is kept.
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
        // Only the first space separates the type from the path; later ones belong to the file
        // name.
        QCOMPARE(documentPath(QStringLiteral("PS docq/my doc.ps")),
                 std::optional<QString>(QStringLiteral("docq/my doc.ps")));
        // A space with nothing after it still gives a path, though an empty one. Only a line
        // without any space gives none.
        QCOMPARE(documentPath(QStringLiteral("PS ")), std::optional<QString>(QString()));
        QCOMPARE(documentPath(QStringLiteral("nospace")), std::optional<QString>());
    }

    // All sizes are in twips. Width and height are handled separately, and each has an effect only
    // above 3000. Each case starts from the design layout and changes just the values that the new
    // size should move.
    void resize_data()
    {
        QTest::addColumn<int>("W");
        QTest::addColumn<int>("H");
        QTest::addColumn<ResizeLayout>("expected");
        const ResizeLayout design;
        // At the design size the tree, the list and Text1 stay where they
        // were designed (Text1 comes out 5 twips narrower).
        ResizeLayout atDesign = design;
        // The width less 200: 8010 - 200 = 7810.
        atDesign.text1Width = 7810;
        QTest::newRow("design size") << 8010 << 5790 << atDesign;
        ResizeLayout big = design;
        // 10000 - 2055 - 300 leaves 7645 for the list.
        big.listWidth = 10000 - 2055 - 300;
        big.text1Width = 9800;
        big.text1Top = 7000 - 1710;
        // Tree and list share one height, here 7000 - 2535 = 4465.
        big.listHeight = big.treeHeight = 7000 - 2535;
        QTest::newRow("larger") << 10000 << 7000 << big;
        ResizeLayout narrow = design;
        // A width of 3000 is not above the limit, so both widths keep their design values. The
        // height still counts: the top becomes 4290 and the two heights 3465.
        narrow.text1Top = 6000 - 1710;
        narrow.listHeight = narrow.treeHeight = 6000 - 2535;
        QTest::newRow("width 3000 kept") << 3000 << 6000 << narrow;
        ResizeLayout low = design;
        // The other way round: the list gets 6645, while the top and the heights stay as designed.
        low.listWidth = 9000 - 2355;
        low.text1Width = 8800;
        QTest::newRow("height 3000 kept") << 9000 << 3000 << low;
        // A size of 0 by 0 changes nothing, so the layout is still there when the window comes
        // back.
        QTest::newRow("minimized") << 0 << 0 << design;
        // At 3001 both directions take effect for the first time: the top becomes 1291, and the
        // two heights 466.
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
        // Neither 2000 nor 2500 is above 3000, so the layout passed in comes back unchanged. The
        // caller therefore has to hand over the last layout and not the design, or the places
        // would jump back.
        QCOMPARE(computeResize(2000, 2500, big), big);
    }
};

// No GUI application is needed, because the tests use only text, numbers and an item model without
// a view.
QTEST_GUILESS_MAIN(TestJobList)
#include "test_joblist.moc"
