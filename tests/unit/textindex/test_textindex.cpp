// SPDX-License-Identifier: GPL-3.0-or-later
// The text index and the recognition child: known text faxed at both
// resolutions is found again (and what is not there is not), the index keeps
// what was committed through kill -9, and a damaged file is set aside.

#include "common/limitedprocess.h"
#include "support/faxfixtures.h"
#include "textindex/recognizer.h"
#include "textindex/textindex.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/stat.h>

using namespace tolvex;
using tolvex::test::FaxResolution;

namespace {

// The queries of recognisedText_data and the box in matchBoxes rest on these lines: "hardware
// thirty" needs words from two of them, the phrases need their exact order, and INVOICE must occur
// once, at the start of the first line.
const QStringList faxText = {
    QStringLiteral("INVOICE 4711 from M\u00fcller Hardware GmbH"),
    QStringLiteral("Please pay the amount of 1234 EUR within thirty days."),
    QStringLiteral("Delivery to Caf\u00e9 Z\u00fcrich, Station Road 12"),
    QStringLiteral("Reference 88-2031, ordered on 14 March"),
};

QString ocrProgram()
{
    return qEnvironmentVariable("TOLVEX_BIN_DIR") + QStringLiteral("/tolvex-ocr");
}

// Permission bits only, the file type masked away. The -1 for a path that cannot be read matches
// no mode, so a missing file fails the comparison.
int fileMode(const QString& path)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 0777);
}

char processState(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return '?';
    const QByteArray line = stat.readAll();
    // The name in parentheses may itself hold spaces or a ")", so the last one is sought; the
    // state follows after a blank: "812 (tolvex-ocr) T 1" gives T.
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && close + 2 < line.size() ? line.at(close + 2) : '?';
}

} // namespace

// initTestCase does the recognition once, for a normal and a fine fax, and stores both in m_index.
// recognisedText, matchBoxes and ftsQuery only read that index; tests that store, delete or damage
// something open one of their own in another file, so they cannot disturb it.
class TestTextIndex : public QObject
{
    Q_OBJECT

private:
    // Declared first and so removed last, after m_index, whose file lies in it, is destroyed.
    QTemporaryDir m_dir;
    QString m_normalFax;
    QString m_fineFax;
    TextIndex m_index;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Set before any default path is asked for; privateFiles expects its index under this data
        // directory, away from the user's real one.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("data"))));
        QVERIFY2(QFileInfo(ocrProgram()).isExecutable(), qPrintable(ocrProgram()));
        QString error;
        m_normalFax = m_dir.filePath(QStringLiteral("normal.tif"));
        m_fineFax = m_dir.filePath(QStringLiteral("fine.tif"));
        QVERIFY2(test::makeTextFax(m_normalFax, faxText, FaxResolution::Normal, &error),
                 qPrintable(error));
        QVERIFY2(test::makeTextFax(m_fineFax, faxText, FaxResolution::Fine, &error),
                 qPrintable(error));
        QVERIFY2(m_index.open(m_dir.filePath(QStringLiteral("faxes.sqlite"))),
                 qPrintable(m_index.errorString()));
        for (const QString& fax : {m_normalFax, m_fineFax}) {
            QList<RecognisedPage> pages;
            QVERIFY2(Recognizer::recognise(ocrProgram(), fax,
                                           {QStringLiteral("eng"), QStringLiteral("deu")}, &pages,
                                           &error),
                     qPrintable(error));
            QCOMPARE(pages.size(), 1);
            QVERIFY(m_index.store({QFileInfo(fax).fileName(), QFileInfo(fax).size(), 1}, pages));
        }
    }

    void recognisedText_data()
    {
        QTest::addColumn<QString>("fax");
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("found");
        const struct
        {
            const char* name;
            const char* query;
            bool found;
        } rows[] = {
            {"number", "4711", true},
            {"word in capitals, typed small", "invoice", true},
            {"unfinished word", "invo", true},
            {"accent typed", "M\u00fcller", true},
            {"accent left out", "muller", true},
            {"accented place", "zurich", true},
            {"two words apart", "hardware thirty", true},
            {"phrase", "\"pay the amount\"", true},
            {"phrase and word", "\"thirty days\" 1234", true},
            {"words never faxed", "banana", false},
            {"phrase out of order", "\"amount the pay\"", false},
            {"one word missing", "invoice banana", false},
            {"other number", "4712", false},
        };
        for (const char* fax : {"normal.tif", "fine.tif"})
            for (const auto& row : rows)
                QTest::addRow("%s: %s", fax, row.name)
                    << QString::fromLatin1(fax) << QString::fromUtf8(row.query) << row.found;
    }

    void recognisedText()
    {
        QFETCH(QString, fax);
        QFETCH(QString, query);
        QFETCH(bool, found);
        bool hit = false;
        // The index holds both faxes with the same text, so hits on the other one are passed over.
        for (const SearchHit& h : m_index.search(query))
            if (h.file == fax) {
                hit = true;
                QCOMPARE(h.page, 0);
                const QString snippet = m_index.snippet(h, query);
                QVERIFY2(!snippet.isEmpty(), qPrintable(query));
                QVERIFY2(!snippet.contains(QLatin1Char('\n')), qPrintable(snippet));
            }
        QCOMPARE(hit, found);
    }

    // The word's box sits where gs put it: the first line, an inch from the left.
    void matchBoxes_data()
    {
        QTest::addColumn<QString>("fax");
        QTest::newRow("normal") << QStringLiteral("normal.tif");
        QTest::newRow("fine") << QStringLiteral("fine.tif");
    }

    void matchBoxes()
    {
        QFETCH(QString, fax);
        // Pages count from 0. The query is in small letters, the fax in capitals, and the word
        // occurs once, so one box is expected. The size check also guards boxes[0] below.
        const QList<QRectF> boxes = m_index.matchBoxes(fax, 0, QStringLiteral("invoice"));
        QCOMPARE(boxes.size(), 1);
        // 72 pt of 595 across; the baseline 740 pt up a 842 pt page.
        QVERIFY2(qAbs(boxes[0].left() - 72.0 / 595) < 0.01,
                 qPrintable(QString::number(boxes[0].left())));
        // Boxes are fractions of the page, measured from the top. The baseline lies 842 - 740 =
        // 102 pt down, 102 / 842 = 0.121, and the word must fit between 0.10 and 0.14, about 84 to
        // 118 pt.
        QVERIFY2(boxes[0].top() > 0.10 && boxes[0].bottom() < 0.14,
                 qPrintable(QString::number(boxes[0].top())));
        QCOMPARE(m_index.matchBoxes(fax, 0, QStringLiteral("banana")).size(), 0);
        // A page the fax does not have gives no boxes, not an error.
        QCOMPARE(m_index.matchBoxes(fax, 1, QStringLiteral("invoice")).size(), 0);
    }

    // Boxes come back where they were stored, for any word the page holds.
    void wordBoxesKept()
    {
        QTemporaryDir dir;
        TextIndex index;
        QVERIFY(index.open(dir.filePath(QStringLiteral("i.sqlite"))));
        const QString longWord = QString(200, QChar(0x00e4)); // 400 bytes in UTF-8
        RecognisedPage page;
        page.text = QStringLiteral("Z\u00fcrich ") + longWord;
        // The stored word keeps its umlaut and comma, yet "zurich" has to find it. The long word
        // reaches exactly to the right and the bottom edge of the page.
        page.words = {{QRectF(0.25, 0.5, 0.125, 0.0625), QStringLiteral("Z\u00fcrich,")},
                      {QRectF(0.0, 0.9, 1.0, 0.1), longWord}};
        QVERIFY(index.store({QStringLiteral("f"), 1, 1}, {page}));
        const QList<QRectF> zurich =
            index.matchBoxes(QStringLiteral("f"), 0, QStringLiteral("zurich"));
        QCOMPARE(zurich.size(), 1);
        QVERIFY(qAbs(zurich[0].left() - 0.25) < 1e-4 && qAbs(zurich[0].top() - 0.5) < 1e-4);
        QVERIFY(qAbs(zurich[0].width() - 0.125) < 1e-4 && qAbs(zurich[0].height() - 0.0625) < 1e-4);
        // Kept to whole characters, so a prefix of it still finds it.
        const QList<QRectF> umlauts =
            index.matchBoxes(QStringLiteral("f"), 0, QString(20, QChar(0x00e4)));
        QCOMPARE(umlauts.size(), 1);
        QVERIFY(qAbs(umlauts[0].bottom() - 1.0) < 1e-4);
    }

    // Pairs what is typed with the full-text query made of it. Quotes keep the words from being
    // read as query syntax; a star after them asks for a prefix.
    void ftsQuery_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("query");
        QTest::newRow("nothing") << QStringLiteral("   ") << QString();
        QTest::newRow("words are prefixes")
            << QStringLiteral("invoice 47") << QStringLiteral("\"invoice\"* \"47\"*");
        QTest::newRow("phrase") << QStringLiteral("\"thirty days\"")
                                << QStringLiteral("\"thirty days\"");
        // A phrase still open is still being typed, so its last word counts as a prefix; the
        // closed one above gets no star.
        QTest::newRow("unclosed phrase")
            << QStringLiteral("\"thirty da") << QStringLiteral("\"thirty da\"*");
        QTest::newRow("accents and case folded")
            << QStringLiteral("M\u00dcLLER") << QStringLiteral("\"muller\"*");
        // The hyphen parts two tokens with no blank typed, so they must stand side by side.
        QTest::newRow("punctuation joins a phrase")
            << QStringLiteral("88-2031") << QStringLiteral("\"88 2031\"*");
        // NEAR, OR and the signs lose their meaning: "NEAR(a" becomes the phrase "near a", "b)"
        // becomes b, "c*" becomes c.
        QTest::newRow("query syntax is text")
            << QStringLiteral("NEAR(a b) OR c* -d ^ee")
            << QStringLiteral("\"near a\"* \"b\"* \"or\"* \"c\"* \"d\"* \"ee\"*");
        // A single letter at the very end is left out, as the word may still grow; in "a " two
        // rows down the blank ends it, so it counts. With nothing else typed the query is empty.
        QTest::newRow("one letter being typed")
            << QStringLiteral("invoice 4") << QStringLiteral("\"invoice\"*");
        QTest::newRow("one letter alone") << QStringLiteral("i") << QString();
        QTest::newRow("one letter as a word") << QStringLiteral("a ") << QStringLiteral("\"a\"*");
        QTest::newRow("empty phrase") << QStringLiteral("\"\" xy") << QStringLiteral("\"xy\"*");
    }

    void ftsQuery()
    {
        QFETCH(QString, typed);
        QFETCH(QString, query);
        QCOMPARE(TextIndex::ftsQuery(typed), query);
        // Whatever is typed, the search runs without an error.
        (void)m_index.search(typed);
    }

    void replacedAndDeletedFaxes()
    {
        QTemporaryDir dir;
        TextIndex index;
        QVERIFY(index.open(dir.filePath(QStringLiteral("i.sqlite"))));
        const IndexedFaxKey first{QStringLiteral("fax00001.tif"), 100, 1000};
        const IndexedFaxKey other{QStringLiteral("fax00002.tif"), 200, 2000};
        QVERIFY(index.store(first, {{QStringLiteral("apples"), {}}}));
        QVERIFY(index.store(other, {{QStringLiteral("pears"), {}}}));
        QVERIFY(index.contains(first));
        // Same name, another size or time: another fax, to be read again.
        QVERIFY(!index.contains({first.file, 101, 1000}));
        QVERIFY(!index.contains({first.file, 100, 1001}));
        const IndexedFaxKey replaced{first.file, 150, 3000};
        // Storing under a known name replaces the old entry with its pages, so "apples" is gone
        // and the old key is no longer contained.
        QVERIFY(index.store(replaced,
                            {{QStringLiteral("cherries"), {}}, {QStringLiteral("plums"), {}}}));
        QVERIFY(!index.contains(first));
        QVERIFY(index.contains(replaced));
        QCOMPARE(index.search(QStringLiteral("apples")).size(), 0);
        // Page numbers start at 0, so plums on the second page gives 1. value(0) of an empty
        // result is a default hit, so a miss fails the comparison and does not crash.
        QCOMPARE(index.search(QStringLiteral("plums")).value(0).page, 1);
        QCOMPARE(index.pageCount(first.file), 2);
        // Deleted on the server: gone with the next listing.
        QVERIFY(index.keepOnly({other.file}));
        QCOMPARE(index.faxes(), QList<IndexedFaxKey>{other});
        QCOMPARE(index.search(QStringLiteral("cherries")).size(), 0);
        QCOMPARE(index.search(QStringLiteral("pears")).value(0).file, other.file);
    }

    void privateFiles()
    {
        // Cleared so that the path rests on XDG_DATA_HOME as set in initTestCase.
        qunsetenv("TOLVEX_TEXTINDEX_DIR");
        // The server name carries slashes and "..", which must end up inside a single file name;
        // otherwise the index could land outside the data directory.
        const QString path =
            TextIndex::defaultPath(QStringLiteral("fax user"), QStringLiteral("host/../x:4559"));
        QCOMPARE(QFileInfo(path).absolutePath(), m_dir.filePath(QStringLiteral("data/tolvex")));
        QVERIFY2(!QFileInfo(path).fileName().contains(QLatin1Char('/')), qPrintable(path));
        TextIndex index;
        QVERIFY(index.open(path));
        QVERIFY(index.store({QStringLiteral("f"), 1, 1}, {{QStringLiteral("secret"), {}}}));
        QCOMPARE(fileMode(QFileInfo(path).absolutePath()), 0700);
        QCOMPARE(fileMode(path), 0600);
        // Checked while the index is open, because SQLite deletes the -wal file at a clean close.
        QCOMPARE(fileMode(path + QStringLiteral("-wal")), 0600);
        index.close();
        QVERIFY(TextIndex::remove(path));
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(!QFileInfo::exists(path + QStringLiteral("-wal")));
    }

    void damagedFile_data()
    {
        QTest::addColumn<QByteArray>("damage"); // how the file is spoilt
        QTest::newRow("not a database") << QByteArray("garbage");
        QTest::newRow("pages overwritten") << QByteArray("pages");
        QTest::newRow("truncated") << QByteArray("truncate");
    }

    void damagedFile()
    {
        QFETCH(QByteArray, damage);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("i.sqlite"));
        {
            // The block closes and destroys the index before its file is changed underneath.
            TextIndex index;
            QVERIFY(index.open(path));
            for (int n = 0; n < 50; ++n)
                QVERIFY(index.store({QStringLiteral("f%1").arg(n), n, n},
                                    {{QStringLiteral("word%1 ").arg(n).repeated(200), {}}}));
            index.close();
        }
        // Everything checkpointed into the main file before it is spoilt.
        QVERIFY(!QFileInfo::exists(path + QStringLiteral("-wal")) ||
                QFileInfo(path + QStringLiteral("-wal")).size() == 0);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        if (damage == "garbage") {
            file.resize(0);
            file.write(QByteArray(8192, 'x'));
        } else if (damage == "pages") {
            // The first 4096 and the last 4096 bytes stay. A file of 40960 bytes loses bytes 4096
            // to 36863, so the header still looks right and the damage lies deeper.
            file.seek(4096);
            file.write(QByteArray(file.size() - 8192, '\xa5'));
        } else {
            file.resize(file.size() / 3);
        }
        file.close();
        // Read before open touches the file, to be compared byte for byte with the one set aside.
        const QByteArray spoilt = [&] {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();

        TextIndex index;
        // Damage is no failure of open: the spoilt file ends up under setAsidePath, and an empty
        // index takes its place that can be used at once.
        QVERIFY2(index.open(path), qPrintable(index.errorString()));
        QVERIFY(!index.setAsidePath().isEmpty());
        QFile aside(index.setAsidePath());
        QVERIFY(aside.open(QIODevice::ReadOnly));
        QCOMPARE(aside.readAll(), spoilt);
        QCOMPARE(index.faxes().size(), 0);
        QVERIFY(index.store({QStringLiteral("new"), 1, 1}, {{QStringLiteral("fresh"), {}}}));
        QCOMPARE(index.search(QStringLiteral("fresh")).size(), 1);
        QCOMPARE(fileMode(path), 0600);
    }

    void soundFileIsKept()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("i.sqlite"));
        {
            // The counterpart of damagedFile. Here the index is destroyed without an explicit
            // close(), and reopening must neither set the file aside nor lose the text.
            TextIndex index;
            QVERIFY(index.open(path));
            QVERIFY(index.store({QStringLiteral("a"), 1, 1}, {{QStringLiteral("kept"), {}}}));
        }
        TextIndex index;
        QVERIFY(index.open(path));
        QVERIFY(index.setAsidePath().isEmpty());
        QCOMPARE(index.search(QStringLiteral("kept")).size(), 1);
    }

    // What a store reported as committed is there after kill -9, and the
    // file opens as a sound index.
    void killedWhileStoring()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("i.sqlite"));
        // All rounds use the same file, so the second and third writer go on from what a kill left
        // behind. Each starts at 0 again and stores the same names anew.
        for (int round = 0; round < 3; ++round) {
            QProcess writer;
            writer.start(qEnvironmentVariable("TOLVEX_BIN_DIR") +
                             QStringLiteral("/tolvex_indexwriter"),
                         {path});
            QVERIFY(writer.waitForStarted());
            QByteArray out;
            // The condition adds the new output each time it is tried. The rounds wait for 5, 12
            // and 19 lines, so that the kill comes at a different point each time.
            QTRY_VERIFY_WITH_TIMEOUT(
                (out += writer.readAllStandardOutput()).count('\n') >= 5 + round * 7, 60000);
            ::kill(pid_t(writer.processId()), SIGKILL);
            // More numbers may have been printed before the kill took effect, so the rest is read
            // once the process has ended.
            QVERIFY(writer.waitForFinished());
            out += writer.readAllStandardOutput();
            const QList<QByteArray> lines = out.trimmed().split('\n');
            // The writer prints a number after the commit and flushes it, so each printed fax, up
            // to the last, must be found.
            const int last = lines.last().toInt();

            TextIndex index;
            QVERIFY2(index.open(path), qPrintable(index.errorString()));
            QVERIFY2(index.setAsidePath().isEmpty(), "a sound index was set aside");
            for (int n = 0; n <= last; ++n)
                QVERIFY2(!index.search(QStringLiteral("marker%1").arg(n)).isEmpty(),
                         qPrintable(QString::number(n)));
            // The writer stores two pages per fax; the last must be there whole. Number 7 is
            // fax00007.tif.
            QCOMPARE(
                index.pageCount(QStringLiteral("fax%1.tif").arg(last, 5, 10, QLatin1Char('0'))), 2);
        }
    }

    void recognizerFailures_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("message"); // part of the error text
        QTest::newRow("not a TIFF") << QStringLiteral("text") << QStringLiteral("not a TIFF");
        QTest::newRow("no such program")
            << QStringLiteral("program") << QStringLiteral("cannot be started");
        QTest::newRow("too little memory") << QStringLiteral("memory") << QStringLiteral("failed");
        QTest::newRow("no such language")
            << QStringLiteral("language") << QStringLiteral("none of the languages");
        QTest::newRow("time runs out") << QStringLiteral("time") << QStringLiteral("longer than");
    }

    void recognizerFailures()
    {
        QFETCH(QString, what);
        QFETCH(QString, message);
        // Everything starts out valid and each branch spoils one thing, so the error can be traced
        // to it.
        QString file = m_fineFax;
        QString program = ocrProgram();
        QStringList languages{QStringLiteral("eng")};
        RecognizerLimits limits;
        if (what == QLatin1String("text")) {
            file = m_dir.filePath(QStringLiteral("plain.txt"));
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not a fax\n");
        } else if (what == QLatin1String("program")) {
            program = m_dir.filePath(QStringLiteral("missing-ocr"));
        } else if (what == QLatin1String("memory")) {
#ifdef TOLVEX_ADDRESS_SANITIZER
            QSKIP("A sanitized child runs without an address-space limit.");
#endif
            // 40 MiB, or 41943040 bytes, too little for the child to recognise a page.
            limits.memoryBytes = 40 << 20;
        } else if (what == QLatin1String("language")) {
            languages = {QStringLiteral("xyz")};
        } else {
            limits.wallSeconds = 0;
        }
        QList<RecognisedPage> pages;
        QString error;
        QVERIFY(!Recognizer::recognise(program, file, languages, &pages, &error, limits));
        QVERIFY2(error.contains(message), qPrintable(error));
        QVERIFY(pages.isEmpty());
    }

    // A paused recognition stops its child (and its clock) until resumed;
    // a child killed from outside ends in an error, not a hang.
    void pauseAndKill()
    {
        Recognizer recognizer;
        recognizer.setProgram(ocrProgram());
        recognizer.setLanguages({QStringLiteral("eng")});
        // The signal's first argument tells success, its third holds the error text.
        QSignalSpy done(&recognizer, &Recognizer::finished);
        recognizer.start(m_fineFax);
        // Paused straight after start, to leave the child no time to finish.
        recognizer.pause();
        QVERIFY(recognizer.isPaused());
        // The process is a QObject child of the recognizer, which is how the test gets at its
        // process number.
        const QProcess* child = recognizer.findChild<QProcess*>();
        QVERIFY(child);
        // T is the kernel's letter for a stopped process. The stop may take effect a little later,
        // hence the polling.
        QTRY_COMPARE(processState(child->processId()), 'T');
        QTest::qWait(1500);
        QCOMPARE(done.size(), 0);
        recognizer.resume();
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 60000);
        QVERIFY2(done.at(0).at(0).toBool(), qPrintable(done.at(0).at(2).toString()));

        recognizer.start(m_fineFax);
        const QProcess* second = recognizer.findChild<QProcess*>();
        QVERIFY(second && second != child);
        // The number is 0 until the process runs, and kill with 0 would hit the test's own process
        // group.
        QTRY_VERIFY(second->processId() > 0);
        ::kill(pid_t(second->processId()), SIGKILL);
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2, 30000);
        QVERIFY(!done.at(1).at(0).toBool());
        QVERIFY(!done.at(1).at(2).toString().isEmpty());
    }

    void childOutput_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("words");
        QTest::newRow("good")
            << QByteArray(R"({"pages":[{"text":"a b","words":[[0.1,0.1,0.1,0.1,"a"]]}]})") << true
            << 1;
        // 0.9 + 0.5 passes the right edge and -1 lies left of the page. Both words are dropped
        // while the parse still succeeds.
        QTest::newRow("box off the page")
            << QByteArray(
                   R"({"pages":[{"text":"a","words":[[0.9,0.1,0.5,0.1,"a"],[-1,0,0.1,0.1,"b"]]}]})")
            << true << 0;
        QTest::newRow("not JSON") << QByteArray("Segmentation fault") << false << 0;
        QTest::newRow("no pages") << QByteArray(R"({"text":"a"})") << false << 0;
    }

    void childOutput()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, ok);
        QFETCH(int, words);
        QList<RecognisedPage> pages;
        QCOMPARE(Recognizer::parseOutput(json, &pages), ok);
        if (ok)
            QCOMPARE(pages.value(0).words.size(), words);
    }

    void defaultLanguages()
    {
        QCOMPARE(Recognizer::tesseractLanguage(QLocale(QLocale::German)), QStringLiteral("deu"));
        QCOMPARE(Recognizer::tesseractLanguage(QLocale(QLocale::English)), QStringLiteral("eng"));
        // English comes first whatever the machine's locale, and must not turn up twice where that
        // locale is English itself.
        QStringList languages = Recognizer::defaultLanguages();
        QCOMPARE(languages.value(0), QStringLiteral("eng"));
        QCOMPARE(languages.removeDuplicates(), 0);
    }
};

// A QCoreApplication is enough: no widgets are used, but processes, timers and signals need an
// event loop.
QTEST_GUILESS_MAIN(TestTextIndex)
#include "test_textindex.moc"
