// SPDX-License-Identifier: GPL-3.0-or-later
// The indexer against a real server: the faxes listed are fetched over a
// connection of its own and read; a fax deleted on the server leaves the
// index at the next listing, a replaced one is read again, and a server that
// refuses the login gives an error instead of a hang.

#include "session/hylafax/hylafaxconnection.h"
#include "support/faxfixtures.h"
#include "support/hfaxdserver.h"
#include "textindex/indexer.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace tolvex;
using tolvex::test::FaxResolution;
using tolvex::test::HfaxdServer;

// The slots run in the order they are declared and share one server, so faxes put into recvq by
// one test are still listed in the next. The index is not shared: each test opens a database file
// of its own in m_dir and starts from nothing.
class TestTextIndexer : public QObject
{
    Q_OBJECT

private:
    HfaxdServer m_server;
    QTemporaryDir m_dir;

    // The indexer gets a recipe for connections, not an open one. The password is a parameter so
    // that a test can pass a wrong one.
    std::unique_ptr<IndexSource> source(const QString& password)
    {
        return std::make_unique<ConnectionIndexSource>(
            [] { return std::make_unique<HylafaxConnection>(); }, m_server.address(),
            m_server.user(), password);
    }

    // QVERIFY2 returns from this function only: after a failure the calling test is marked as
    // failed but goes on with its next line.
    void addFax(const QString& name, const QStringList& lines, FaxResolution resolution)
    {
        const QString local = m_dir.filePath(name);
        QString error;
        QVERIFY2(test::makeTextFax(local, lines, resolution, &error), qPrintable(error));
        QVERIFY2(m_server.addSpoolFile(QStringLiteral("recvq/") + name, local, 0660, &error),
                 qPrintable(error));
    }

    // True means that the indexer came to rest, not that it succeeded; a refused login ends this
    // way too. wait() counts only signals that arrive once it has begun, so idle has to come from
    // the event loop and not from within refresh().
    static bool runOnce(TextIndexer& indexer)
    {
        QSignalSpy idle(&indexer, &TextIndexer::idle);
        indexer.refresh();
        return idle.wait(120000);
    }

    // Sorted, so that the comparisons do not depend on the order in which search() returns its
    // hits.
    static QStringList filesFound(const TextIndex& index, const QString& query)
    {
        QStringList files;
        for (const SearchHit& hit : index.search(query))
            files << hit.file;
        files.sort();
        return files;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        TOLVEX_REQUIRE_SERVER(m_server);
    }

    void listedFaxesAreIndexedAndFollowTheServer()
    {
        addFax(QStringLiteral("fax00001.tif"),
               {QStringLiteral("INVOICE 4711 from Hardware Limited"),
                QStringLiteral("Please pay within thirty days.")},
               FaxResolution::Normal);
        addFax(QStringLiteral("fax00002.tif"),
               {QStringLiteral("Delivery note for order 5520"),
                QStringLiteral("Thirty boxes of screws.")},
               FaxResolution::Fine);

        TextIndex index;
        QVERIFY(index.open(m_dir.filePath(QStringLiteral("index.sqlite"))));
        TextIndexer indexer(index, source(m_server.password()));
        indexer.recognizer().setLanguages({QStringLiteral("eng")});
        // Lives through all four runs below, so the check at the end of the test covers the later
        // ones as well.
        QSignalSpy failed(&indexer, &TextIndexer::failed);
        QVERIFY(runOnce(indexer));
        // value() returns an empty entry when nothing was recorded, so the message can be built in
        // either case.
        QVERIFY2(failed.isEmpty(), qPrintable(failed.value(0).value(1).toString()));
        QCOMPARE(index.faxes().size(), 2);
        QCOMPARE(filesFound(index, QStringLiteral("invoice 4711")),
                 QStringList{QStringLiteral("fax00001.tif")});
        QCOMPARE(filesFound(index, QStringLiteral("\"delivery note\"")),
                 QStringList{QStringLiteral("fax00002.tif")});
        // One text has "thirty" and the other "Thirty", so this also needs a search that ignores
        // case. The extra parentheses keep the macro from splitting its arguments at the comma in
        // the list.
        QCOMPARE(filesFound(index, QStringLiteral("thirty")),
                 (QStringList{QStringLiteral("fax00001.tif"), QStringLiteral("fax00002.tif")}));

        // A second listing with nothing new reads nothing again.
        const QList<IndexedFaxKey> before = index.faxes();
        QVERIFY(runOnce(indexer));
        QCOMPARE(index.faxes(), before);

        // Deleted on the server: gone at the next listing.
        QVERIFY(QFile::remove(m_server.spoolDir() + QStringLiteral("/recvq/fax00001.tif")));
        QVERIFY(runOnce(indexer));
        QCOMPARE(index.faxes().size(), 1);
        QCOMPARE(filesFound(index, QStringLiteral("invoice")), QStringList());

        // Replaced under the same name: read again.
        QTest::qWait(1100); // another modification time
        // The new text keeps "order 5520" but has "Cancellation" and no "screws". The two searches
        // after the run thus show that the new text came in and that the old text went out.
        addFax(QStringLiteral("fax00002.tif"),
               {QStringLiteral("Cancellation of order 5520"), QStringLiteral("Regards, Accounts")},
               FaxResolution::Normal);
        QVERIFY(runOnce(indexer));
        QCOMPARE(filesFound(index, QStringLiteral("cancellation")),
                 QStringList{QStringLiteral("fax00002.tif")});
        QCOMPARE(filesFound(index, QStringLiteral("screws")), QStringList());
        QVERIFY2(failed.isEmpty(), qPrintable(failed.value(0).value(1).toString()));
    }

    // Paused (the user sends or views), the fax is fetched but not read
    // until indexing goes on.
    void pausedIndexingWaits()
    {
        // fax00002.tif from the test before is still in recvq, so this new index has two faxes to
        // read; only this one contains "paused".
        addFax(QStringLiteral("fax00021.tif"), {QStringLiteral("Paused reading test")},
               FaxResolution::Fine);
        TextIndex index;
        QVERIFY(index.open(m_dir.filePath(QStringLiteral("paused.sqlite"))));
        TextIndexer indexer(index, source(m_server.password()));
        indexer.recognizer().setLanguages({QStringLiteral("eng")});
        QSignalSpy idle(&indexer, &TextIndexer::idle);
        // Two reasons at once, so that taking one away can be shown to leave the reader paused.
        indexer.setPaused(TextIndexer::Viewing, true);
        indexer.setPaused(TextIndexer::Sending, true);
        indexer.refresh();
        // A paused recognizer still counts as running; this state is the sign that a fax has been
        // fetched and handed over.
        QTRY_VERIFY_WITH_TIMEOUT(indexer.recognizer().isRunning(), 30000);
        QVERIFY(indexer.recognizer().isPaused());
        // Time in which a reader that ignored the pause could finish; without it the checks below
        // would pass merely by being early.
        QTest::qWait(2000);
        QVERIFY(idle.isEmpty());
        QVERIFY(!index.contains({QStringLiteral("fax00021.tif"), 0, 0}));
        QCOMPARE(filesFound(index, QStringLiteral("paused")), QStringList());
        // Both reasons must be gone.
        indexer.setPaused(TextIndexer::Viewing, false);
        QVERIFY(indexer.recognizer().isPaused());
        indexer.setPaused(TextIndexer::Sending, false);
        QVERIFY(!indexer.recognizer().isPaused());
        QVERIFY(idle.wait(120000));
        QCOMPARE(filesFound(index, QStringLiteral("paused reading")),
                 QStringList{QStringLiteral("fax00021.tif")});
    }

    void refusedLoginIsReported()
    {
        TextIndex index;
        QVERIFY(index.open(m_dir.filePath(QStringLiteral("refused.sqlite"))));
        TextIndexer indexer(index, source(QStringLiteral("wrong password")));
        QSignalSpy failed(&indexer, &TextIndexer::failed);
        QVERIFY(runOnce(indexer));
        // One refresh gives one failure, and idle still follows it, as runOnce() has just shown.
        QCOMPARE(failed.size(), 1);
        QVERIFY(!indexer.lastError().isEmpty());
        QCOMPARE(index.faxes().size(), 0);
    }
};

// No GUI is needed, but the signals and timed waits need the event loop of a QCoreApplication.
QTEST_GUILESS_MAIN(TestTextIndexer)
#include "test_textindexer.moc"
