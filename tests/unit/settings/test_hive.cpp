// SPDX-License-Identifier: GPL-3.0-or-later
// The hive store: the .reg text format, names, enumeration, locking across
// processes, broken files and files exported by the Windows registry editor.

#include "common/fileutils.h"
#include "settings/hive.h"
#include "settings/registry.h"
#include "support/smallfs.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <memory>
#include <utime.h>

using namespace tolvex;

namespace {

// Tests FileHive, a key and value store kept as .reg text, next to MemoryHive, Registry and the
// hive path functions. Each test gets a fresh folder from init, and many results are checked
// through a second hive on the same path or on the raw bytes, so that a cache cannot hide what the
// file holds. The concurrency tests start this same program again: main sees a writer argument and
// runs runWriter or runTimedWriter in place of the tests, and the parent then checks the exit
// codes, the printed figures and the file.
const QString HKCU = QStringLiteral("HKEY_CURRENT_USER");

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// QFile makes no folders, so callers must create the parent of path first. Old content is cut off
// before the new bytes go in.
bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The test run must have TOLVEX_SOURCE_DIR set to the source tree; without it the path starts at
// /tests and the reference files are not found.
QString dataFile(const QString& name)
{
    return qEnvironmentVariable("TOLVEX_SOURCE_DIR") + QStringLiteral("/tests/data/settings/") +
           name;
}

// The second process of the concurrency test: many single changes.
int runWriter(const QString& path, const QString& tag, int count)
{
    // The value names are the tag and a running number, a0, a1 and so on, so two writers with
    // different tags never touch the same value. Exit code 2 means that the key could not be made,
    // 3 that a change was refused.
    FileHive hive(path, HKCU, false);
    if (!hive.createKey(QStringLiteral("Shared")))
        return 2;
    for (int i = 0; i < count; ++i) {
        if (!hive.setValue(QStringLiteral("Shared"), tag + QString::number(i), quint32(i)))
            return 3;
    }
    return 0;
}

// A writer of the fairness test: single changes for the given time. Prints
// how many were stored, how many failed and the longest one took (ms).
int runTimedWriter(const QString& path, const QString& tag, int milliseconds)
{
    FileHive hive(path, HKCU, false);
    if (!hive.createKey(QStringLiteral("Shared")))
        return 2;
    QElapsedTimer run;
    run.start();
    int stored = 0, failed = 0;
    qint64 longest = 0;
    // The number in the name moves on only after a success, so n stored values are named tag0 to
    // tag(n-1) without gaps, which is what the parent looks up. A failed name is tried again in
    // the next round.
    while (run.elapsed() < milliseconds) {
        QElapsedTimer one;
        one.start();
        if (hive.setValue(QStringLiteral("Shared"), tag + QString::number(stored), quint32(stored)))
            ++stored;
        else
            ++failed;
        longest = std::max(longest, one.elapsed());
    }
    // One line of three figures with single blanks between them; twoProcessesShareTheLock splits
    // it at the blanks and expects exactly three.
    std::printf("%d %d %lld\n", stored, failed, static_cast<long long>(longest));
    return 0;
}

} // namespace

// Holds the test functions, which Qt finds as private slots; a slot ending in _data fills the
// table for the one without the ending, and init runs before each row.
class TestHive : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;

    // Any kind other than "memory" gives a file hive, on the path init has set for the current
    // row.
    std::unique_ptr<Hive> makeHive(const QString& kind)
    {
        if (kind == QLatin1String("memory"))
            return std::make_unique<MemoryHive>();
        // The last argument false allows writing; with true, as the readers in these tests have
        // it, changes are refused.
        return std::make_unique<FileHive>(m_path, HKCU, false);
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // The conf folder is not made here: a hive has to create it for its first write, and tests
        // that place a file themselves call mkpath before.
        m_path = m_dir->filePath(QStringLiteral("conf/user.reg"));
    }

    void semantics_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("memory") << QStringLiteral("memory");
        QTest::newRow("file") << QStringLiteral("file");
    }

    // The same rules for both hives: names, empty keys, order, refusals.
    void semantics()
    {
        QFETCH(QString, kind);
        auto hive = makeHive(kind);

        QVERIFY(hive->keyExists(QString())); // the root is always there
        QVERIFY(
            !hive->setValue(QStringLiteral("Missing"), QStringLiteral("v"), QStringLiteral("x")));
        QVERIFY(!hive->keyExists(QStringLiteral("Missing")));

        // Creating a path makes the keys above it too. The second call spells them differently and
        // must land in the same keys, which keep the spelling of their first creation: subkeys
        // gives Vud, not VUD.
        QVERIFY(hive->createKey(QStringLiteral("Software\\Vud\\Tolvex")));
        QVERIFY(hive->createKey(QStringLiteral("SOFTWARE\\VUD\\tolvex\\Empty")));
        QVERIFY(hive->keyExists(QStringLiteral("software\\vud\\TOLVEX\\empty")));
        // Empty path parts count for nothing.
        QVERIFY(hive->keyExists(QStringLiteral("Software\\\\Vud\\Tolvex\\")));
        QCOMPARE(hive->subkeys(QStringLiteral("software")), QStringList{QStringLiteral("Vud")});

        // Value names ignore case as well, so the second call replaces "one" and does not add a
        // second value.
        QVERIFY(hive->setValue(QStringLiteral("Software\\Vud\\Tolvex"), QStringLiteral("FaxServer"),
                               QStringLiteral("one")));
        QVERIFY(hive->setValue(QStringLiteral("software\\vud\\tolvex"), QStringLiteral("faxserver"),
                               QStringLiteral("two")));
        QCOMPARE(hive->value(QStringLiteral("SOFTWARE\\VUD\\TOLVEX"), QStringLiteral("FAXSERVER")),
                 std::optional<RegValue>(QStringLiteral("two")));
        QVERIFY(!hive->value(QStringLiteral("Software\\Vud\\Tolvex"), QStringLiteral("other")));

        const QString books = QStringLiteral("Software\\Vud\\Tolvex\\Addressbooks");
        // Created out of order on purpose. The expected order compares in lower case: _ is 0x5F
        // and sorts before a at 0x61, while upper case, with Z at 0x5A, would put it last.
        for (const char* name : {"zeta", "Beta", "alpha", "_under", "Gamma", "beta2"})
            QVERIFY(hive->createKey(books + QLatin1Char('\\') + QLatin1String(name)));
        QCOMPARE(hive->subkeys(books),
                 (QStringList{"_under", "alpha", "Beta", "beta2", "Gamma", "zeta"}));
        QVERIFY(hive->subkeys(QStringLiteral("Nowhere")).isEmpty());

        // deleteKey takes the keys below along and ignores case; a second call finds nothing and
        // reports false.
        QVERIFY(hive->createKey(books + QStringLiteral("\\Beta\\Deep")));
        QVERIFY(hive->deleteKey(books + QStringLiteral("\\BETA")));
        QVERIFY(!hive->keyExists(books + QStringLiteral("\\Beta\\Deep")));
        QVERIFY(!hive->deleteKey(books + QStringLiteral("\\Beta")));
        QVERIFY(!hive->deleteKey(QString())); // never the root

        // Names the text format cannot hold on a line are refused.
        QVERIFY(!hive->createKey(QStringLiteral("Bad\nName")));
        // The key exists, so only the line break in the value name can be the cause of the
        // refusal.
        QVERIFY(!hive->setValue(books, QStringLiteral("a\nb"), QStringLiteral("x")));
    }

    void typedRoundTrip()
    {
        const QString key = QStringLiteral("Software\\VUD\\tolvex");
        // Nine bytes, the first of them zero, and 60 more make 69, so neither a zero byte nor the
        // length may cut the value short.
        const QByteArray binary =
            QByteArray::fromHex("00ff10203040506070") + QByteArray(60, '\x7f');
        {
            FileHive hive(m_path, HKCU, false);
            QVERIFY(hive.createKey(key));
            QVERIFY(hive.createKey(key + QStringLiteral("\\Empty key")));
            QVERIFY(hive.setValue(key, QString(), QStringLiteral("default")));
            QVERIFY(hive.setValue(key, QStringLiteral("text"),
                                  QStringLiteral("C:\\Program Files\\\"q\" = [x]")));
            QVERIFY(hive.setValue(key, QStringLiteral("multi"), QStringLiteral("a\r\nb\tc")));
            QVERIFY(hive.setValue(key, QStringLiteral("unicode"), QStringLiteral("Grüße €")));
            QVERIFY(hive.setValue(key, QStringLiteral("empty"), QString()));
            QVERIFY(hive.setValue(key, QStringLiteral("number"), quint32(0xfffffffe)));
            QVERIFY(hive.setValue(key, QStringLiteral("zero"), quint32(0)));
            QVERIFY(hive.setValue(key, QStringLiteral("blob"), binary));
            QVERIFY(hive.setValue(key, QStringLiteral("noblob"), QByteArray()));
            // Quotes and the backslash must survive in names as they do in strings; the lookup
            // below also changes the case.
            QVERIFY(hive.setValue(key, QStringLiteral("\"quoted\\name\""), QStringLiteral("v")));
        }
        FileHive again(m_path, HKCU, true);
        QCOMPARE(again.value(key, QString()), std::optional<RegValue>(QStringLiteral("default")));
        QCOMPARE(again.value(key, QStringLiteral("text")),
                 std::optional<RegValue>(QStringLiteral("C:\\Program Files\\\"q\" = [x]")));
        QCOMPARE(again.value(key, QStringLiteral("multi")),
                 std::optional<RegValue>(QStringLiteral("a\r\nb\tc")));
        QCOMPARE(again.value(key, QStringLiteral("unicode")),
                 std::optional<RegValue>(QStringLiteral("Grüße €")));
        QCOMPARE(again.value(key, QStringLiteral("empty")), std::optional<RegValue>(QString()));
        QCOMPARE(again.value(key, QStringLiteral("number")),
                 std::optional<RegValue>(quint32(0xfffffffe)));
        QCOMPARE(again.value(key, QStringLiteral("zero")), std::optional<RegValue>(quint32(0)));
        QCOMPARE(again.value(key, QStringLiteral("blob")), std::optional<RegValue>(binary));
        // An empty optional would mean a missing value; an empty blob has to come back as present
        // and still binary, unlike the empty string above.
        QCOMPARE(again.value(key, QStringLiteral("noblob")), std::optional<RegValue>(QByteArray()));
        QCOMPARE(again.value(key, QStringLiteral("\"Quoted\\Name\"")),
                 std::optional<RegValue>(QStringLiteral("v")));
        QVERIFY(again.keyExists(key + QStringLiteral("\\empty KEY")));
        QCOMPARE(again.subkeys(key), QStringList{QStringLiteral("Empty key")});
        QVERIFY(again.takeProblem().isEmpty());
    }

    // Whatever a file holds comes back from a rewrite as it was: every type
    // number, every code unit, every byte.
    void exactRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("rewritten");
        QTest::addColumn<std::optional<RegValue>>("visible");
        // Expected when value() does not offer an entry: the entry is in the file and must
        // survive, but callers see nothing.
        const std::optional<RegValue> hidden;
        // The type is read as a 32-bit number, so -1 becomes ffffffff. Type 1 is a string, and
        // taken as such these bytes would show up as "A".
        QTest::newRow("negative type stays a type, not a string")
            << QByteArray("\"t\"=hex(-1):41,00,00,00")
            << QByteArray("\"t\"=hex(ffffffff):41,00,00,00") << hidden;
        QTest::newRow("negative type stays a type, not a dword")
            << QByteArray("\"t\"=hex(-4):01,00,00,00")
            << QByteArray("\"t\"=hex(fffffffc):01,00,00,00") << hidden;
        QTest::newRow("the lowest negative type") << QByteArray("\"t\"=hex(-80000000):00")
                                                  << QByteArray("\"t\"=hex(80000000):00") << hidden;
        QTest::newRow("highest type")
            << QByteArray("\"t\"=hex(ffffffff):") << QByteArray("\"t\"=hex(ffffffff):") << hidden;
        // Bytes come low first: 00,d8 is the unit 0xD800, 41,00 is A, and the closing 00,00 is the
        // NUL that is not part of the visible string.
        QTest::newRow("lone surrogate") << QByteArray("\"t\"=hex(1):00,d8,41,00,00,00")
                                        << QByteArray("\"t\"=hex(1):00,d8,41,00,00,00")
                                        << std::optional<RegValue>(QString(QChar(0xD800)) + u'A');
        // The odd last byte 42 makes no whole unit: it is left out of the visible string but stays
        // in the file.
        QTest::newRow("string of an odd byte count")
            << QByteArray("\"t\"=hex(1):41,00,42") << QByteArray("\"t\"=hex(1):41,00,42")
            << std::optional<RegValue>(QStringLiteral("A"));
        QTest::newRow("string without its NUL")
            << QByteArray("\"t\"=hex(1):41,00") << QByteArray("\"t\"=hex(1):41,00")
            << std::optional<RegValue>(QStringLiteral("A"));
        // A dword needs four bytes; with three the entry is hidden and kept.
        QTest::newRow("dword of three bytes")
            << QByteArray("\"t\"=hex(4):01,02,03") << QByteArray("\"t\"=hex(4):01,02,03") << hidden;
        // Low byte first, 01,02,03,04 reads as 0x04030201. The line stays in its hex form when
        // rewritten and does not turn into a dword: line.
        QTest::newRow("dword in hex form")
            << QByteArray("\"t\"=hex(4):01,02,03,04") << QByteArray("\"t\"=hex(4):01,02,03,04")
            << std::optional<RegValue>(quint32(0x04030201));
        QTest::newRow("64-bit number")
            << QByteArray("\"t\"=hex(b):01,02,03,04,05,06,07,08")
            << QByteArray("\"t\"=hex(b):01,02,03,04,05,06,07,08") << hidden;
        QTest::newRow("no type") << QByteArray("\"t\"=hex(0):") << QByteArray("\"t\"=hex(0):")
                                 << hidden;
        // The length 4 is given because the literal starts with a NUL, where a plain C string
        // would end.
        QTest::newRow("every byte")
            << QByteArray("\"t\"=hex:00,7f,80,ff") << QByteArray("\"t\"=hex:00,7f,80,ff")
            << std::optional<RegValue>(QByteArray("\x00\x7f\x80\xff", 4));
    }

    void exactRoundTrip()
    {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, rewritten);
        QFETCH(std::optional<RegValue>, visible);
        QVERIFY(QDir().mkpath(QFileInfo(m_path).path()));
        QVERIFY(
            writeAll(m_path, "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\K]\n" +
                                 line + "\n"));
        // The second round reads what the first one wrote. A line such as hex(-1) is then already
        // hex(ffffffff) and must stay so, and the value is visible or hidden as before.
        for (int round = 0; round < 2; ++round) {
            FileHive hive(m_path, HKCU, false);
            QCOMPARE(hive.value(QStringLiteral("K"), QStringLiteral("t")), visible);
            // A change elsewhere rewrites the whole file.
            QVERIFY(
                hive.setValue(QStringLiteral("K"), QStringLiteral("n%1").arg(round), quint32(1)));
            const QByteArray bytes = readAll(m_path);
            QVERIFY2(bytes.contains(QByteArray("\n" + rewritten + "\n")), bytes.constData());
            QVERIFY(hive.takeProblem().isEmpty());
        }
    }

    // Strings set by the program with any code unit come back unchanged.
    void everyCodeUnitStored()
    {
        QString all;
        // Every seventh unit from 1 up; 1 + 7 * 9362 is exactly 0xFFFF, so the loop stops there
        // before u can wrap round. Unpaired surrogates are among the units.
        for (char16_t u = 1; u < 0xFFFF; u += 7)
            all += QChar(u);
        all += QChar(0xDC00); // a lone low surrogate
        all += QChar(0xD800); // and a lone high one at the end
        {
            FileHive hive(m_path, HKCU, false);
            QVERIFY(hive.createKey(QStringLiteral("K")));
            QVERIFY(hive.setValue(QStringLiteral("K"), QStringLiteral("all"), all));
            // The loop above starts at 1, so the NUL gets a value of its own, with a unit behind
            // it to show that the string does not end there.
            QVERIFY(hive.setValue(QStringLiteral("K"), QStringLiteral("nul"),
                                  QString(QChar(0)) + u'x'));
        }
        FileHive again(m_path, HKCU, true);
        QCOMPARE(again.value(QStringLiteral("K"), QStringLiteral("all")),
                 std::optional<RegValue>(all));
        QCOMPARE(again.value(QStringLiteral("K"), QStringLiteral("nul")),
                 std::optional<RegValue>(QString(QChar(0)) + u'x'));
    }

    // What we write, byte for byte: a file the Windows registry editor imports.
    void goldenFile()
    {
        FileHive hive(m_path, HKCU, false);
        const QString key = QStringLiteral("SOFTWARE\\VUD\\tolvex");
        QVERIFY(hive.createKey(key + QStringLiteral("\\Addressbooks\\Work")));
        QVERIFY(hive.setValue(key, QStringLiteral("faxserver"), QStringLiteral("fax.example.org")));
        QVERIFY(
            hive.setValue(key, QStringLiteral("psviewer"), QStringLiteral("C:\\gs\\\"gs\".exe")));
        QVERIFY(hive.setValue(key, QStringLiteral("debuglevel"), quint32(10)));
        QVERIFY(hive.setValue(key, QStringLiteral("password"), QByteArray(40, '\xab')));
        QVERIFY(hive.setValue(key, QStringLiteral("note"), QStringLiteral("two\nlines")));
        QVERIFY(hive.setValue(key + QStringLiteral("\\Addressbooks\\work"), QStringLiteral("atype"),
                              QStringLiteral("0")));
        QVERIFY(hive.setValue(key + QStringLiteral("\\Addressbooks\\Work"),
                              QStringLiteral("filename"), QStringLiteral("/home/u/work.pb")));
        // DUMP_GOLDEN=<file> saves what was written, to renew the reference.
        if (qEnvironmentVariableIsSet("DUMP_GOLDEN"))
            QFile::copy(m_path, qEnvironmentVariable("DUMP_GOLDEN"));
        // The dump above comes before this comparison, so it is written even when the comparison
        // fails; QFile::copy does not replace an existing file. Decoding both sides makes a
        // mismatch print as text.
        QCOMPARE(QString::fromUtf8(readAll(m_path)),
                 QString::fromUtf8(readAll(dataFile(QStringLiteral("golden.reg")))));
    }

    void fileModes()
    {
        FileHive hive(m_path, HKCU, false);
        // Neither conf nor the file is there when the test starts, so the modes checked are those
        // the hive sets.
        QVERIFY(hive.createKey(QStringLiteral("A")));
        // Owner, group and other bits only.
        const auto mask = QFileDevice::Permissions::fromInt(0x7077);
        QCOMPARE(QFile::permissions(m_path) & mask,
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCOMPARE(QFile::permissions(QFileInfo(m_path).path()) & mask,
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // Several instances each hold a cache; none may lose another's values.
    void twoInstancesInOneProcess()
    {
        // Both are made before the first write, so second starts out without K and has to notice
        // the change in the file.
        FileHive first(m_path, HKCU, false);
        FileHive second(m_path, HKCU, false);
        QVERIFY(first.createKey(QStringLiteral("K")));
        QVERIFY(second.keyExists(QStringLiteral("K")));
        QVERIFY(first.setValue(QStringLiteral("K"), QStringLiteral("a"), QStringLiteral("1")));
        QVERIFY(second.setValue(QStringLiteral("K"), QStringLiteral("b"), QStringLiteral("2")));
        // The cache of first may date from before second wrote b; writing that back unchecked
        // would drop b.
        QVERIFY(first.setValue(QStringLiteral("K"), QStringLiteral("c"), QStringLiteral("3")));
        FileHive reader(m_path, HKCU, true);
        for (const char* name : {"a", "b", "c"})
            QVERIFY(reader.value(QStringLiteral("K"), QLatin1String(name)));
        QVERIFY(second.value(QStringLiteral("K"), QStringLiteral("c")));
    }

    void twoProcessesWriting()
    {
        // Each process makes 60 separate changes, and each change rewrites the whole file, so a
        // write based on old content would lose values of the other process.
        const int count = 60;
        QProcess a, b;
        const QString self = QCoreApplication::applicationFilePath();
        a.start(self,
                {QStringLiteral("--writer"), m_path, QStringLiteral("a"), QString::number(count)});
        b.start(self,
                {QStringLiteral("--writer"), m_path, QStringLiteral("b"), QString::number(count)});
        QVERIFY(a.waitForFinished(120000));
        QVERIFY(b.waitForFinished(120000));
        QCOMPARE(a.exitStatus(), QProcess::NormalExit);
        // A refused change ends the writer with 2 or 3, so 0 means that its key and each of its 60
        // values were reported as stored.
        QCOMPARE(a.exitCode(), 0);
        QCOMPARE(b.exitCode(), 0);
        FileHive hive(m_path, HKCU, true);
        for (int i = 0; i < count; ++i) {
            QCOMPARE(hive.value(QStringLiteral("Shared"), QStringLiteral("a%1").arg(i)),
                     std::optional<RegValue>(quint32(i)));
            QCOMPARE(hive.value(QStringLiteral("Shared"), QStringLiteral("b%1").arg(i)),
                     std::optional<RegValue>(quint32(i)));
        }
    }

    // Two copies writing as fast as they can for some seconds: neither is
    // starved of the lock, no write fails, and every write that reported
    // success is in the file.
    void twoProcessesShareTheLock()
    {
        QProcess a, b;
        const QString self = QCoreApplication::applicationFilePath();
        for (auto [process, tag] : {std::pair{&a, "a"}, std::pair{&b, "b"}})
            process->start(self, {QStringLiteral("--timed-writer"), m_path, QLatin1String(tag),
                                  QStringLiteral("3000")});
        QVERIFY(a.waitForFinished(60000));
        QVERIFY(b.waitForFinished(60000));
        QCOMPARE(a.exitCode(), 0);
        QCOMPARE(b.exitCode(), 0);
        FileHive hive(m_path, HKCU, true);
        QList<int> stored;
        for (auto [process, tag] : {std::pair{&a, "a"}, std::pair{&b, "b"}}) {
            const QList<QByteArray> figures = process->readAllStandardOutput().trimmed().split(' ');
            QCOMPARE(figures.size(), 3);
            qInfo("writer %s: %s stored, %s failed, longest %s ms", tag, figures[0].constData(),
                  figures[1].constData(), figures[2].constData());
            QCOMPARE(figures[1], QByteArray("0"));
            const int n = figures[0].toInt();
            // The shares compared below may differ by a factor of five at most: 100 against 500
            // passes, 100 against 501 does not.
            stored << n;
            for (int i = 0; i < n; ++i)
                QVERIFY(
                    hive.value(QStringLiteral("Shared"), QLatin1String(tag) + QString::number(i)));
        }
        // Fair, not equal: each got a good share of the writes.
        QVERIFY2(std::min(stored[0], stored[1]) * 5 >= std::max(stored[0], stored[1]),
                 qPrintable(QStringLiteral("%1 against %2").arg(stored[0]).arg(stored[1])));
    }

    // A lock another copy keeps: the change fails after a short wait and
    // says why; a batch fails as a whole, waiting once, not per change.
    void lockKeptByAnotherCopy()
    {
        FileHive hive(m_path, HKCU, false);
        // K has to be there before the lock is taken: afterwards createKey would be refused too,
        // and the missing key would be a second reason for the failures below.
        QVERIFY(hive.createKey(QStringLiteral("K")));
        QString reason;
        // The lock file of a hive is its own path with .lock added. The variable held stays in
        // scope to the end of the test, so the hive is refused in the batch as well.
        const auto held = FileLock::acquire(m_path + QStringLiteral(".lock"), 1000, reason);
        QVERIFY2(held, qPrintable(reason));

        QVERIFY(!hive.setValue(QStringLiteral("K"), QStringLiteral("v"), quint32(1)));
        const QString error = hive.takeWriteError();
        QVERIFY2(error.startsWith(m_path + QStringLiteral(": another program kept it locked")),
                 qPrintable(error));
        QVERIFY(hive.takeWriteError().isEmpty());

        int refused = 0;
        hive.batch([&] {
            // Each call that returns false adds one to refused, so code inside a batch learns of
            // the failure at once and not only at the end of the batch.
            for (int i = 0; i < 9; ++i)
                refused += !hive.setValue(QStringLiteral("K"), QString::number(i), quint32(i));
            QVERIFY(hive.keyExists(QStringLiteral("K"))); // reads still work
        });
        QCOMPARE(refused, 9);
        QVERIFY(hive.takeWriteError().startsWith(m_path));
    }

    // Lock files that crashed stale-lock removals of earlier builds left
    // ("user.reg.lock.rmlock.rmlock...") go at the next write once stale.
    void staleLockLeftoversRemoved()
    {
        QVERIFY(QDir().mkpath(QFileInfo(m_path).path()));
        const QString old1 = m_path + QStringLiteral(".lock.rmlock");
        const QString old2 = m_path + QStringLiteral(".lock.rmlock.rmlock.rmlock");
        // Its name lies between the other two in depth, so the names cannot decide what goes; only
        // the age can.
        const QString young = m_path + QStringLiteral(".lock.rmlock.rmlock");
        for (const QString& path : {old1, old2, young})
            QVERIFY(writeAll(path, "4242\ntolvex\nhost\n"));
        // An hour back counts as stale, while young keeps the time of its making. The two fields
        // are the access and the modification time in seconds.
        const struct utimbuf past = {::time(nullptr) - 3600, ::time(nullptr) - 3600};
        for (const QString& path : {old1, old2})
            QCOMPARE(::utime(QFile::encodeName(path).constData(), &past), 0);
        FileHive hive(m_path, HKCU, false);
        QVERIFY(hive.createKey(QStringLiteral("K")));
        QVERIFY(!QFileInfo::exists(old1));
        QVERIFY(!QFileInfo::exists(old2));
        QVERIFY(QFileInfo::exists(young));
    }

    void batchWritesOnceAtTheEnd()
    {
        FileHive hive(m_path, HKCU, false);
        // Stands for another copy of the program: it sees only what the batch has put into the
        // file.
        FileHive other(m_path, HKCU, false);
        QVERIFY(hive.createKey(QStringLiteral("K")));
        const QByteArray before = readAll(m_path);
        hive.batch([&] {
            for (int i = 0; i < 50; ++i)
                QVERIFY(hive.setValue(QStringLiteral("K"), QString::number(i), QString::number(i)));
            QVERIFY(hive.createKey(QStringLiteral("K\\Sub")));
            QVERIFY(hive.keyExists(QStringLiteral("K\\Sub"))); // seen inside the batch
            // An inner batch must not write when it ends; the comparison after it checks that the
            // file waits for the outer one. Sub is made and removed within the outer batch, so it
            // never reaches the file.
            hive.batch([&] { QVERIFY(hive.deleteKey(QStringLiteral("K\\Sub"))); });
            QCOMPARE(readAll(m_path), before);
        });
        QCOMPARE(other.value(QStringLiteral("K"), QStringLiteral("49")),
                 std::optional<RegValue>(QStringLiteral("49")));
        QVERIFY(!other.keyExists(QStringLiteral("K\\Sub")));
        // The lock is free again for the next writer.
        QVERIFY(other.setValue(QStringLiteral("K"), QStringLiteral("after"), quint32(1)));
    }

    void brokenFileKeptAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("no header") << QByteArray("[HKEY_CURRENT_USER\\A]\n\"x\"=\"y\"\n");
        QTest::newRow("bad value") << QByteArray(
            "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\A]\n\"x\"=bogus\n");
        QTest::newRow("open string") << QByteArray(
            "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\A]\n\"x\"=\"y\n");
        QTest::newRow("value before key")
            << QByteArray("Windows Registry Editor Version 5.00\n\"x\"=\"y\"\n");
        // Nine hex digits are more than the eight a 32-bit number can have.
        QTest::newRow("bad dword")
            << QByteArray("Windows Registry Editor Version "
                          "5.00\n[HKEY_CURRENT_USER\\A]\n\"x\"=dword:123456789\n");
        QTest::newRow("bad hex") << QByteArray(
            "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\A]\n\"x\"=hex:1,zz\n");
        // What a save that failed on a full disk used to leave.
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("blank lines and comments only") << QByteArray("\n; a comment\r\n\n");
        // The literal is split after \x7f because E is a hex digit and would be read as part of
        // the escape. The length is given since the bytes include NULs.
        QTest::newRow("binary junk") << QByteArray("\x7f"
                                                   "ELF\x01\x02\x00\x00",
                                                   8);
    }

    void brokenFileKeptAside()
    {
        QFETCH(QByteArray, content);
        QVERIFY(QDir().mkpath(QFileInfo(m_path).path()));
        QVERIFY(writeAll(m_path, content));

        FileHive hive(m_path, HKCU, false);
        QVERIFY(!hive.keyExists(QStringLiteral("A")));
        const QString problem = hive.takeProblem();
        QVERIFY2(problem.contains(QStringLiteral("user.reg")), qPrintable(problem));
        QVERIFY(hive.takeProblem().isEmpty()); // once

        const QStringList aside =
            QDir(QFileInfo(m_path).path())
                .entryList({QStringLiteral("user.reg.broken-*")}, QDir::Files);
        // Checked before first() is called below, which needs a list that is not empty.
        QCOMPARE(aside.size(), 1);
        QVERIFY(problem.contains(aside.first()));
        QCOMPARE(readAll(QFileInfo(m_path).path() + QLatin1Char('/') + aside.first()), content);

        // Work goes on with an empty hive in a new file.
        QVERIFY(hive.createKey(QStringLiteral("B")));
        // A separate hive reads the new file, which shows that the write went to the usual path
        // again while the file set aside stays as it was.
        QVERIFY(FileHive(m_path, HKCU, true).keyExists(QStringLiteral("B")));
        QCOMPARE(readAll(QFileInfo(m_path).path() + QLatin1Char('/') + aside.first()), content);
    }

    void fullDiskKeepsTheOldFile()
    {
        test::SmallFilesystem disk;
        // Mounting a small file system may not be possible where the tests run; the test is then
        // skipped with the reason and does not fail.
        if (!disk.mounted())
            QSKIP(qPrintable(disk.error()));
        const QString path = disk.filePath(QStringLiteral("user.reg"));
        const QString key = QStringLiteral("SOFTWARE\\VUD\\tolvex");
        FileHive hive(path, HKCU, false);
        QVERIFY(hive.createKey(key));
        QVERIFY(hive.setValue(key, QStringLiteral("faxserver"), QStringLiteral("fax1")));
        const QByteArray old = readAll(path);
        QVERIFY(disk.fill());

        QVERIFY(!hive.setValue(key, QStringLiteral("faxserver"), QStringLiteral("fax2")));
        QCOMPARE(readAll(path), old);
        hive.batch([&] {
            // Nine strings of 200 characters, saved together when the batch ends. The single
            // results are not checked, because the full disk comes into play only with that save.
            for (int i = 0; i < 9; ++i)
                hive.setValue(key, QStringLiteral("v%1").arg(i), QString(200, u'x'));
        });
        QCOMPARE(readAll(path), old);
        // A failed save may not leave a temporary file behind, as it would take up room on a disk
        // that has none. The .filler file belongs to the test disk.
        QCOMPARE(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList({".filler", "user.reg", "user.reg.lock"}));

        disk.release();
        // A new instance knows only the file, so fax1 shows that the failed change did not get
        // through; with room again the same change succeeds.
        FileHive again(path, HKCU, false);
        QCOMPARE(again.value(key, QStringLiteral("faxserver")),
                 std::optional<RegValue>(QStringLiteral("fax1")));
        QVERIFY(again.takeProblem().isEmpty());
        QVERIFY(again.setValue(key, QStringLiteral("faxserver"), QStringLiteral("fax2")));
    }

    void brokenReadOnlyFileLeftInPlace()
    {
        QVERIFY(QDir().mkpath(QFileInfo(m_path).path()));
        QVERIFY(writeAll(m_path, "garbage"));
        // Opened with true, so the hive may not rename or rewrite the file; it still reports the
        // problem once and goes on as empty.
        FileHive hive(m_path, QStringLiteral("HKEY_LOCAL_MACHINE"), true);
        QVERIFY(hive.subkeys(QString()).isEmpty());
        QVERIFY(!hive.takeProblem().isEmpty());
        QVERIFY(hive.takeProblem().isEmpty());
        QCOMPARE(readAll(m_path), QByteArray("garbage"));
        QVERIFY(!hive.createKey(QStringLiteral("A")));
        QCOMPARE(readAll(m_path), QByteArray("garbage"));
    }

    void missingMachineHiveIsEmpty()
    {
        // A missing file is no problem to report, unlike a broken one, and a read-only hive makes
        // neither the file nor its folder.
        FileHive machine(m_dir->filePath(QStringLiteral("none/machine.reg")),
                         QStringLiteral("HKEY_LOCAL_MACHINE"), true);
        QVERIFY(machine.subkeys(QString()).isEmpty());
        QVERIFY(!machine.value(QStringLiteral("A"), QStringLiteral("b")));
        QVERIFY(!machine.createKey(QStringLiteral("A")));
        QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("none"))));
        QVERIFY(machine.takeProblem().isEmpty());
    }

    // Files exported by the Windows registry editor: the 5.00 format in
    // UTF-16LE with a mark and CRLF, and the older ANSI REGEDIT4 format.
    void windowsExports_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("viewer");

        const QByteArray text = readAll(dataFile(QStringLiteral("export5.reg")));
        QVERIFY(!text.isEmpty());
        // The reference is read as UTF-8 with plain line feeds; the code below builds the form the
        // editor saves, with CRLF and each unit low byte first. The euro sign, U+20AC, becomes ac
        // 20.
        QString crlf = QString::fromUtf8(text);
        crlf.replace(QLatin1String("\n"), QLatin1String("\r\n"));
        QByteArray utf16("\xff\xfe");
        for (const QChar c : crlf) {
            utf16.append(char(c.unicode() & 0xff));
            utf16.append(char(c.unicode() >> 8));
        }
        QTest::newRow("5.00 UTF-16LE")
            << utf16 << QStringLiteral("C:\\Programme\\Betrachter €.exe");
        // These bytes are used as they are. Both rows expect the same viewer path, so the euro
        // sign has to come through two different encodings.
        QTest::newRow("REGEDIT4 ANSI") << readAll(dataFile(QStringLiteral("regedit4.reg")))
                                       << QStringLiteral("C:\\Programme\\Betrachter €.exe");
    }

    void windowsExports()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, viewer);
        QVERIFY(QDir().mkpath(QFileInfo(m_path).path()));
        QVERIFY(writeAll(m_path, bytes));

        FileHive hive(m_path, HKCU, false);
        const QString key = QStringLiteral("Software\\VUD\\tolvex");
        QCOMPARE(hive.value(key, QStringLiteral("faxserver")),
                 std::optional<RegValue>(QStringLiteral("fax1")));
        QCOMPARE(hive.value(key, QStringLiteral("psviewer")), std::optional<RegValue>(viewer));
        QCOMPARE(hive.value(key, QStringLiteral("debuglevel")),
                 std::optional<RegValue>(quint32(3)));
        QCOMPARE(hive.value(key, QStringLiteral("password")),
                 std::optional<RegValue>(QByteArray::fromHex(
                     "01000000d08c9ddf0115d1118c7a00c04fc297eb0100000012345678")));
        QCOMPARE(hive.value(key, QString()), std::optional<RegValue>(QStringLiteral("dflt")));
        QCOMPARE(hive.value(key, QStringLiteral("wide")),
                 std::optional<RegValue>(QStringLiteral("Hi")));
        // Expandable and multi-strings are kept but not offered as values.
        QVERIFY(!hive.value(key, QStringLiteral("expand")));
        QVERIFY(!hive.value(key, QStringLiteral("multi")));
        QVERIFY(!hive.value(key, QStringLiteral("removed")));
        QCOMPARE(hive.subkeys(key + QStringLiteral("\\Addressbooks")),
                 (QStringList{QStringLiteral("Home"), QStringLiteral("Work")}));
        QVERIFY(!hive.keyExists(QStringLiteral("Software\\Gone")));
        QVERIFY(!hive.keyExists(QStringLiteral("System"))); // another root's section
        QVERIFY(hive.takeProblem().isEmpty());

        // Rewritten in our own format, the hidden values travel along.
        QVERIFY(hive.setValue(key, QStringLiteral("faxserver"), QStringLiteral("fax2")));
        const QString rewritten = QString::fromUtf8(readAll(m_path));
        // Holds for both rows: a REGEDIT4 file is turned into the 5.00 format, with plain line
        // feeds, at its first change.
        QVERIFY(rewritten.startsWith(QStringLiteral("Windows Registry Editor Version 5.00\n")));
        // The type number, 2 here and 7 below, has to stay, as it tells these entries from plain
        // binary data.
        QVERIFY(rewritten.contains(QStringLiteral("\"expand\"=hex(2):25,00")));
        QVERIFY(rewritten.contains(QStringLiteral("\"multi\"=hex(7):61,00")));
        FileHive again(m_path, HKCU, true);
        QCOMPARE(again.value(key, QStringLiteral("psviewer")), std::optional<RegValue>(viewer));
        QCOMPARE(again.value(key, QStringLiteral("faxserver")),
                 std::optional<RegValue>(QStringLiteral("fax2")));
    }

    void registryLayer()
    {
        // MemoryHive takes writes, as the next lines show, so the refusals for the machine root
        // further down come from Registry.
        MemoryHive user, machine;
        QVERIFY(machine.createKey(QStringLiteral("SOFTWARE\\Tools")));
        QVERIFY(machine.setValue(QStringLiteral("SOFTWARE\\Tools"), QStringLiteral("path"),
                                 QStringLiteral("/usr/bin/tool")));
        Registry reg(user, machine);
        const auto HKCU_ = RootKey::HKEY_CURRENT_USER;
        const auto HKLM = RootKey::HKEY_LOCAL_MACHINE;

        reg.WriteKeyValue(HKCU_, QStringLiteral("K"), QStringLiteral("v"), QStringLiteral("x"));
        QVERIFY(!user.keyExists(QStringLiteral("K"))); // never creates the key
        // Makes K on the way to Sub, so that the same write that had no effect before now
        // succeeds.
        reg.CreateKey(HKCU_, QStringLiteral("K\\Sub"));
        reg.WriteKeyValue(HKCU_, QStringLiteral("K"), QStringLiteral("v"), QStringLiteral("x"));
        QCOMPARE(reg.ReadKeyValue(HKCU_, QStringLiteral("K"), QStringLiteral("V")),
                 std::optional<KeyValue>(QStringLiteral("x")));
        QVERIFY(user.setValue(QStringLiteral("K"), QStringLiteral("n"), quint32(7)));
        QCOMPARE(reg.ReadKeyValue(HKCU_, QStringLiteral("K"), QStringLiteral("n")),
                 std::optional<KeyValue>(quint32(7)));
        QCOMPARE(keyValueText(*reg.ReadKeyValue(HKCU_, QStringLiteral("K"), QStringLiteral("n"))),
                 QStringLiteral("7"));
        QVERIFY(user.setValue(QStringLiteral("K"), QStringLiteral("b"), QByteArray("x")));
        // ReadKeyValue gives nothing for binary data, which has to be fetched with readRaw.
        QVERIFY(!reg.ReadKeyValue(HKCU_, QStringLiteral("K"), QStringLiteral("b")));
        QCOMPARE(reg.readRaw(HKCU_, QStringLiteral("K"), QStringLiteral("b")),
                 std::optional<RegValue>(QByteArray("x")));
        QVERIFY(!reg.ReadKeyValue(HKCU_, QStringLiteral("Nope"), QStringLiteral("v")));

        QCOMPARE(reg.ListSubkeys(HKCU_, QStringLiteral("K")), QStringList{QStringLiteral("Sub")});
        QVERIFY(reg.ListSubkeys(HKCU_, QStringLiteral("Nope")).isEmpty());
        reg.DeleteSubkey(HKCU_, QStringLiteral("K"), QString()); // not the parent itself
        QVERIFY(user.keyExists(QStringLiteral("K")));
        reg.DeleteSubkey(HKCU_, QStringLiteral("K"), QStringLiteral("sub"));
        QVERIFY(reg.ListSubkeys(HKCU_, QStringLiteral("K")).isEmpty());

        // The machine root is only read.
        QCOMPARE(reg.ReadKeyValue(HKLM, QStringLiteral("software\\tools"), QStringLiteral("PATH")),
                 std::optional<KeyValue>(QStringLiteral("/usr/bin/tool")));
        reg.CreateKey(HKLM, QStringLiteral("New"));
        reg.WriteKeyValue(HKLM, QStringLiteral("SOFTWARE\\Tools"), QStringLiteral("path"),
                          QStringLiteral("other"));
        reg.DeleteSubkey(HKLM, QStringLiteral("SOFTWARE"), QStringLiteral("Tools"));
        QVERIFY(!machine.keyExists(QStringLiteral("New")));
        // The refused key must not end up under the user root either.
        QVERIFY(!user.keyExists(QStringLiteral("New")));
        QCOMPARE(machine.value(QStringLiteral("SOFTWARE\\Tools"), QStringLiteral("path")),
                 std::optional<RegValue>(QStringLiteral("/usr/bin/tool")));
    }

    void hivePaths()
    {
        // The sources are tried from the strongest to the weakest. The environment belongs to the
        // whole process, so this variable has to be removed before the next case, or it would
        // decide that one too.
        qputenv("TOLVEX_CONFIG_DIR", "/cfg/here");
        QCOMPARE(userHivePath(), QStringLiteral("/cfg/here/user.reg"));
        qunsetenv("TOLVEX_CONFIG_DIR");
        qputenv("XDG_CONFIG_HOME", "/xdg");
        QCOMPARE(userHivePath(), QStringLiteral("/xdg/tolvex/user.reg"));
        // A relative path is not accepted, so the result is the same as with no variable: .config
        // in the home folder.
        qputenv("XDG_CONFIG_HOME", "relative");
        QCOMPARE(userHivePath(), QDir::homePath() + QStringLiteral("/.config/tolvex/user.reg"));
        qunsetenv("XDG_CONFIG_HOME");
        QCOMPARE(userHivePath(), QDir::homePath() + QStringLiteral("/.config/tolvex/user.reg"));
        QCOMPARE(machineHivePath(), QStringLiteral("/etc/tolvex/machine.reg"));
    }
};

int main(int argc, char** argv)
{
    // Made first because applicationFilePath, with which the tests start the writers, needs it.
    QCoreApplication app(argc, argv);
    // Program name, mode, path, tag and number make five arguments. The writer modes are handled
    // before qExec, which would read these arguments as its own options.
    if (argc == 5 && qstrcmp(argv[1], "--timed-writer") == 0)
        return runTimedWriter(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                              QString::fromLocal8Bit(argv[4]).toInt());
    if (argc == 5 && qstrcmp(argv[1], "--writer") == 0)
        return runWriter(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                         QString::fromLocal8Bit(argv[4]).toInt());
    TestHive test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_hive.moc"
