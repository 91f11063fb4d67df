// SPDX-License-Identifier: GPL-3.0-or-later
// How a listing in the session's formats is read: the lines, and the fields
// of a received fax, whose sender may hold the separator itself.

#include "app/listingformat.h"
#include "app/notifier.h"

#include <QSignalSpy>
#include <QTest>

using namespace tolvex;

// Checks how a text listing is cut into lines, how one received-fax line becomes five fields, and
// how a notifier counts new faxes from such listings. The first two tests run once for each row of
// their _data slot, which Qt Test pairs with them by name. The third feeds one Notifier three
// listings in a row, so its checks depend on the order of the calls and on what the notifier
// remembers between them.
class TestListingFormat : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lines_data()
    {
        QTest::addColumn<QString>("listing");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("CR LF") << "a\r\nb\r\n" << QStringList{"a", "b"};
        // A CR is what completes a line: the trailing b has none after it and is dropped, while
        // the lone CR in the last row is enough to deliver a.
        QTest::newRow("text after the last CR") << "a\r\nb" << QStringList{"a"};
        QTest::newRow("an empty line ends it") << "a\r\n\r\nb\r\n" << QStringList{"a"};
        QTest::newRow("empty") << "" << QStringList{};
        QTest::newRow("bare CR at the end") << "a\r" << QStringList{"a"};
    }

    void lines()
    {
        QFETCH(QString, listing);
        QFETCH(QStringList, lines);
        QStringList seen;
        forEachListingLine(QStringView(listing), [&](QStringView l) { seen << l.toString(); });
        QCOMPARE(seen, lines);
    }

    void receivedFax_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("fields"); // time, file, sender, pages, owner
        QTest::newRow("plain") << "10:15|fax00001.tif|+1 555 1234|3|^tester"
                               << QStringList{"10:15", "fax00001.tif", "+1 555 1234", "3",
                                              "^tester"};
        // Cut at every bar, this line has six pieces: the first two and the last two keep their
        // places, and the middle ones stay one sender with the bar between them.
        QTest::newRow("separator in the sender")
            << "10:16|fax00002.tif|ACME | Sales|2|^tester"
            << QStringList{"10:16", "fax00002.tif", "ACME | Sales", "2", "^tester"};
        QTest::newRow("empty sender")
            << "10:17|fax00003.tif||1|o" << QStringList{"10:17", "fax00003.tif", "", "1", "o"};
        // Fields the line does not reach come back empty.
        QTest::newRow("short line")
            << "10:18|fax00004.tif" << QStringList{"10:18", "fax00004.tif", "", "", ""};
    }

    void receivedFax()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, fields);
        const ReceivedFax fax = receivedFaxFrom(line);
        QCOMPARE((QStringList{fax.time, fax.fileName, fax.sender, fax.pages, fax.owner}), fields);
    }

    // The notifier reads the received faxes with the same rules: only faxes
    // that arrive after the first listing count, each once.
    void notifierCountsArrivals()
    {
        Notifier notifier;
        QSignalSpy unseen(&notifier, &Notifier::unseenChanged);
        notifier.receivedListed(QStringLiteral("10:15|fax00001.tif|a|1|o\r\n"));
        QCOMPARE(notifier.unseenCount(), 0);
        notifier.receivedListed(
            QStringLiteral("10:15|fax00001.tif|a|1|o\r\n10:16|fax00002.tif|b | c|2|o\r\n"));
        QCOMPARE(notifier.unseenCount(), 1);
        notifier.receivedListed(
            QStringLiteral("10:15|fax00001.tif|a|1|o\r\n10:16|fax00002.tif|b | c|2|o\r\n"));
        QCOMPARE(notifier.unseenCount(), 1);
        // Three listings give one signal: neither the first listing nor the repeated one announces
        // a change.
        QCOMPARE(unseen.size(), 1);
    }
};

QTEST_MAIN(TestListingFormat)
#include "test_listingformat.moc"
