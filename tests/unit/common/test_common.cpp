// SPDX-License-Identifier: GPL-3.0-or-later
// FileExists, GetField and the temporary files.

#include "common/fileutils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using namespace tolvex;

namespace {

// Tests the file helpers against a real file system: cutting fields out of bar-separated lines,
// telling plain files from folders and links, reserving and deleting temporary files, replacing a
// file in one step, and making folders private. The tests that touch the disk build their own
// temporary folder and compare what is left in it afterwards. Small helpers write, read, age and
// inspect files for them. TEMP and the umask belong to the whole process, so tests that change
// them put the old value back before the next test relies on it.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    // A failed check returns from this helper only. The test is marked as failed, but its caller
    // goes on to the next statement.
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(content), content.size());
}

// Sets $TEMP for one test and puts back what was there.
class TempEnv
{
public:
    // The old value is read in the initializers, before the body overwrites it. Objects may be
    // nested: they are destroyed in reverse order, so each puts back what it found.
    explicit TempEnv(const QByteArray& value)
        : m_had(qEnvironmentVariableIsSet("TEMP")), m_old(qgetenv("TEMP"))
    {
        qputenv("TEMP", value);
    }
    ~TempEnv()
    {
        if (m_had)
            qputenv("TEMP", m_old);
        else
            qunsetenv("TEMP");
    }

private:
    // Tells an unset TEMP from an empty one, since qgetenv returns an empty array for both and the
    // two must be restored differently.
    bool m_had;
    QByteArray m_old;
};

} // namespace

class TestCommon : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void getField_data();
    void getField();

    void fileExists();

    void tempFolder();
    void makeTempFileNameReservesExclusively();
    void makeTempFileNameSkipsTakenNames();
    void makeTempFileNameFindsTheLastFreeName();
    void makeTempFileNameFailsInUnusableFolder();
    void deleteTempFiles();
    void replaceFileAtomically();
    void staleLeftoversOnlyOursAndOnlyStale();
    void ownFolderMadePrivate();
};

// Fields count from 0. An empty field and a field that does not exist both give an empty string,
// so the result alone cannot tell them apart.
void TestCommon::getField_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("field");

    QTest::newRow("first of three") << "a|b|c" << 0 << "a";
    QTest::newRow("middle") << "a|b|c" << 1 << "b";
    QTest::newRow("last without trailing bar") << "a|b|c" << 2 << "c";
    QTest::newRow("one beyond") << "a|b|c" << 3 << "";
    QTest::newRow("far beyond") << "a|b|c" << 40 << "";
    QTest::newRow("negative") << "a|b|c" << -1 << "";
    QTest::newRow("leading bar: empty field 0") << "|x" << 0 << "";
    QTest::newRow("leading bar: field 1") << "|x" << 1 << "x";
    QTest::newRow("trailing bar: field 0") << "a|" << 0 << "a";
    // The bar separates, so "a|" has an empty field 1 after it, and field 2 is already beyond the
    // end.
    QTest::newRow("trailing bar: empty field 1") << "a|" << 1 << "";
    QTest::newRow("trailing bar: no field 2") << "a|" << 2 << "";
    QTest::newRow("no bar") << "abc" << 0 << "abc";
    QTest::newRow("no bar, field 1") << "abc" << 1 << "";
    QTest::newRow("empty line") << "" << 0 << "";
    QTest::newRow("empty between bars") << "a||c" << 1 << "";
    QTest::newRow("blanks and commas kept") << " a, b |  c " << 1 << "  c ";
    // A job line whose status (field 8) is empty.
    QTest::newRow("job line, empty status") << "12|127|S|user|555|0:1|0:3|17:05|" << 8 << "";
    // Counting from 0, the 12 is field 0 and 17:05 is field 7; the final bar opens the empty field
    // 8 of the row before.
    QTest::newRow("job line, send time") << "12|127|S|user|555|0:1|0:3|17:05|" << 7 << "17:05";
}

void TestCommon::getField()
{
    QFETCH(QString, line);
    QFETCH(int, n);
    QFETCH(QString, field);
    QCOMPARE(GetField(line, n), field);
}

// Links are judged by what they lead to: one to a plain file counts as existing, one to a folder
// or to nothing does not.
void TestCommon::fileExists()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString regular = dir.filePath("book.txt");
    const QString dotFile = dir.filePath(".book");
    const QString folder = dir.filePath("folder");
    const QString linkToFile = dir.filePath("link");
    const QString linkToFolder = dir.filePath("linkdir");
    const QString dangling = dir.filePath("dangling");
    writeFile(regular, "PBOOK1.1");
    writeFile(dotFile, "");
    QVERIFY(QDir(dir.path()).mkdir("folder"));
    QVERIFY(QFile::link(regular, linkToFile));
    QVERIFY(QFile::link(folder, linkToFolder));
    QVERIFY(QFile::link(dir.filePath("nowhere"), dangling));

    QVERIFY(FileExists(regular));
    QVERIFY(FileExists(dotFile)); // no hidden attribute here: an empty dot-file exists
    QVERIFY(FileExists(linkToFile));
    QVERIFY(!FileExists(folder));
    QVERIFY(!FileExists(linkToFolder));
    QVERIFY(!FileExists(dangling));
    QVERIFY(!FileExists(dir.filePath("missing")));
    QVERIFY(!FileExists(QString()));
}

void TestCommon::tempFolder()
{
    {
        // The value comes back as it stands; the test does not create this folder. The inner
        // blocks end each TempEnv before the next one starts.
        TempEnv env("/some/where");
        QCOMPARE(TempFiles::tempFolder(), QStringLiteral("/some/where"));
    }
    {
        // Set but empty counts as not set, so Qt's own temporary folder is used.
        TempEnv env("");
        QCOMPARE(TempFiles::tempFolder(), QDir::tempPath());
    }
}

void TestCommon::makeTempFileNameReservesExclusively()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    TempEnv env(QFile::encodeName(dir.path()));

    TempFiles temp;
    const QString a = temp.MakeTempFileName(".tmp");
    const QString b = temp.MakeTempFileName(".tif");
    const QString c = temp.MakeTempFileName(".ps");
    QCOMPARE(temp.tempFiles(), QStringList({a, b, c}));

    // The number runs from 0 to 99999 without leading zeros: tvx0.tmp and tvx42.ps match,
    // tvx007.tmp does not.
    const QRegularExpression name(QStringLiteral("^tvx(0|[1-9][0-9]{0,4})\\.(tmp|tif|ps)$"));
    for (const QString& path : {a, b, c}) {
        const QFileInfo info(path);
        QCOMPARE(info.absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
        QVERIFY2(name.match(info.fileName()).hasMatch(), qPrintable(path));
        QVERIFY(FileExists(path)); // reserved at naming time
        QCOMPARE(info.size(), 0);
        // lstat looks at the entry itself, so a symlink to a plain file would fail the S_ISREG
        // check instead of passing as its target.
        struct stat st;
        QCOMPARE(::lstat(QFile::encodeName(path).constData(), &st), 0);
        QVERIFY(S_ISREG(st.st_mode));
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
    }
    QVERIFY(a.endsWith(".tmp") && b.endsWith(".tif") && c.endsWith(".ps"));

    // A trailing slash in $TEMP does not double the separator.
    TempEnv slash(QFile::encodeName(dir.path() + u'/'));
    // The same TempFiles object sees the changed TEMP, so the folder is looked up at each call and
    // not once at construction.
    const QString d = temp.MakeTempFileName(".tmp");
    QVERIFY2(!d.contains("//"), qPrintable(d));
}

void TestCommon::makeTempFileNameSkipsTakenNames()
{
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    QVERIFY(dir.isValid() && elsewhere.isValid());
    TempEnv env(QFile::encodeName(dir.path()));

    // Names already taken by a file, a folder, or a symlink someone planted
    // towards a file that does not exist yet (creating through it would write
    // there). Enough of them that the calls below run into many.
    QSet<QString> planted;
    // Steps of 37 take 2703 of the 100000 names. As 37 leaves 1 when divided by 3, the kinds take
    // turns: 0 is a file, 37 a folder, 74 a link.
    for (int i = 0; i < 100000; i += 37) {
        const QString path = dir.filePath(QStringLiteral("tvx%1.tmp").arg(i));
        planted.insert(path);
        const QByteArray native = QFile::encodeName(path);
        switch (i % 3) {
        case 0:
            writeFile(path, "someone else's");
            break;
        case 1:
            QVERIFY(::mkdir(native.constData(), 0700) == 0);
            break;
        default:
            QVERIFY(QFile::link(elsewhere.filePath(QString::number(i)), path));
        }
    }

    TempFiles temp;
    QSet<QString> named;
    for (int i = 0; i < 300; ++i) {
        const QString path = temp.MakeTempFileName(".tmp");
        QVERIFY(!path.isEmpty());
        QVERIFY2(!planted.contains(path), qPrintable(path));
        // The files are still on disk, so a name given out earlier must count as taken just like
        // the planted ones.
        QVERIFY2(!named.contains(path), qPrintable(path));
        named.insert(path);
        struct stat st;
        QCOMPARE(::lstat(QFile::encodeName(path).constData(), &st), 0);
        QVERIFY(S_ISREG(st.st_mode));
    }
    QCOMPARE(temp.tempFiles().size(), 300);
    // A file here would mean that a name was created through one of the dangling links.
    QVERIFY(QDir(elsewhere.path()).isEmpty());
    // Number 0 falls in the first case above, so this file holds the 14 bytes of "someone else's".
    QCOMPARE(QFile(dir.filePath("tvx0.tmp")).size(), qint64(14)); // left as it was
}

void TestCommon::makeTempFileNameFindsTheLastFreeName()
{
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    QVERIFY(dir.isValid() && elsewhere.isValid());
    TempEnv env(QFile::encodeName(dir.path()));

    // Every name but one is a planted symlink: the random tries all collide
    // and the call must still find the free name without following any link.
    for (int i = 0; i < 100000; ++i) {
        // The only name left free, so the result below can be compared exactly.
        if (i == 4242)
            continue;
        const QString target = elsewhere.filePath(QStringLiteral("victim%1").arg(i));
        QVERIFY(QFile::link(target, dir.filePath(QStringLiteral("tvx%1.tmp").arg(i))));
    }
    TempFiles temp;
    const QString path = temp.MakeTempFileName(".tmp");
    QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("tvx4242.tmp"));
    QVERIFY(QDir(elsewhere.path()).isEmpty());
    // With every name taken there is nothing left to reserve.
    QCOMPARE(temp.MakeTempFileName(".tmp"), QString());
    // The failed second call adds no entry, not even an empty one, so the list still holds just
    // the first path.
    QCOMPARE(temp.tempFiles(), QStringList{path});
}

void TestCommon::makeTempFileNameFailsInUnusableFolder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    TempFiles temp;
    {
        TempEnv env(QFile::encodeName(dir.filePath("missing")));
        QCOMPARE(temp.MakeTempFileName(".tmp"), QString());
    }
    // Root may write whatever the permission bits say, so the locked folder would not make the
    // call fail there.
    if (::geteuid() != 0) {
        const QString locked = dir.filePath("locked");
        QVERIFY(QDir(dir.path()).mkdir("locked"));
        // Readable and searchable but not writable: the folder can be entered, yet no new entry
        // can be made in it.
        QVERIFY(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner));
        TempEnv env(QFile::encodeName(locked));
        QCOMPARE(temp.MakeTempFileName(".tmp"), QString());
    }
    // Nothing was reserved, so nothing is listed.
    QVERIFY(temp.tempFiles().isEmpty());
}

// Three reserved names in three states: one still a file, one already removed, one whose place a
// folder has taken. Only the first has anything to delete.
void TestCommon::deleteTempFiles()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    TempEnv env(QFile::encodeName(dir.path()));

    TempFiles temp;
    const QString kept = temp.MakeTempFileName(".tmp");
    const QString gone = temp.MakeTempFileName(".tif");
    const QString replaced = temp.MakeTempFileName(".ps");
    writeFile(kept, "print job");
    QVERIFY(QFile::remove(gone)); // already gone: no harm
    QVERIFY(QFile::remove(replaced));
    QVERIFY(QDir(dir.path()).mkdir(QFileInfo(replaced).fileName())); // a folder is not deleted

    temp.DeleteTempFiles();
    QVERIFY(!QFileInfo::exists(kept));
    QVERIFY(QFileInfo(replaced).isDir());
    // Deleting does not clear the list, so a second call walks the same three paths again and must
    // cope with all of them being gone or a folder.
    QCOMPARE(temp.tempFiles(), QStringList({kept, gone, replaced})); // list kept

    temp.DeleteTempFiles(); // again: nothing left to do, nothing fails
    QCOMPARE(temp.tempFiles().size(), 3);
}

namespace {

// Gives the permission bits with set-id and sticky bits, of a link itself and not its target. A
// path that cannot be read gives 0, which matches none of the modes expected in these tests.
mode_t modeOf(const QString& path)
{
    struct stat st
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Sets access and modification time one hour back. utime follows links, so it is called on the
// plain files themselves.
void makeOld(const QString& path)
{
    const struct utimbuf old = {::time(nullptr) - 3600, ::time(nullptr) - 3600};
    QCOMPARE(::utime(QFile::encodeName(path).constData(), &old), 0);
}

// The marker text keeps a missing file from looking like an empty one in a comparison.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

} // namespace

void TestCommon::replaceFileAtomically()
{
    QTemporaryDir dir;
    // With this mask a file created with the usual 0666 would end as 0644, so the 0600 expected
    // below cannot come about by default.
    const mode_t oldMask = ::umask(022);
    const QString path = dir.filePath(QStringLiteral("book.pbk"));
    // An empty string means success, otherwise the text says what failed. The tolvex:: is needed
    // because the test slot of the same name hides the free function inside this class.
    QCOMPARE(tolvex::replaceFileAtomically(path, "first"), QString());
    QCOMPARE(readFile(path), QByteArray("first"));
    QCOMPARE(modeOf(path), mode_t(0600)); // new files: the given mode, whatever the umask
    ::umask(oldMask);

    // 0640 differs from the 0600 given to new files, so a replacement that fell back to that mode
    // would show.
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
    QCOMPARE(tolvex::replaceFileAtomically(path, QByteArray(100000, 'x')), QString());
    QCOMPARE(readFile(path).size(), 100000);
    QCOMPARE(modeOf(path), mode_t(0640)); // an existing file keeps its mode

    // Failures leave the old file and no copy behind.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    // The target is a folder here, and in the next call its parent folder does not exist; both
    // must return an error text.
    QVERIFY(!tolvex::replaceFileAtomically(dir.filePath(QStringLiteral("folder")), "x").isEmpty());
    QVERIFY(!tolvex::replaceFileAtomically(dir.filePath(QStringLiteral("no/such")), "x").isEmpty());
    // Hidden entries are listed too, because the working copies have names that start with a dot.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList({"book.pbk", "folder"}));
}

// Copies of crashed saves go at the next save of the same file: only names
// of ours, only plain files this user owns, only old ones no save holds.
void TestCommon::staleLeftoversOnlyOursAndOnlyStale()
{
    QTemporaryDir dir;
    const auto at = [&](const char* name) { return dir.filePath(QLatin1String(name)); };
    for (const char* name :
         {".book.pbk.tvxsave-AAAAAA", ".book.pbk.tvxsave-Young1", ".book.pbk.tvxsave-Locked",
          ".other.pbk.tvxsave-BBBBBB", "book.pbk.backup", "target"})
        writeFile(at(name), "old copy");
    // Every plain file written above except Young1 is aged, so age alone is what spares that one.
    for (const char* name : {".book.pbk.tvxsave-AAAAAA", ".book.pbk.tvxsave-Locked",
                             ".other.pbk.tvxsave-BBBBBB", "book.pbk.backup", "target"})
        makeOld(at(name));
    // The target is old and the link's name fits the pattern, so only its being a link keeps it
    // from removal.
    QVERIFY(QFile::link(at("target"), at(".book.pbk.tvxsave-Linked")));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral(".book.pbk.tvxsave-Folder")));
    // Only root can give a file to another user, so this case, and its entry in the expected list,
    // exist only then.
    if (::geteuid() == 0) {
        writeFile(at(".book.pbk.tvxsave-Others"), "someone else's");
        makeOld(at(".book.pbk.tvxsave-Others"));
        QCOMPARE(
            ::chown(QFile::encodeName(at(".book.pbk.tvxsave-Others")).constData(), 65534, 65534),
            0);
    }
    // A save still running holds its copy locked.
    const int held =
        ::open(QFile::encodeName(at(".book.pbk.tvxsave-Locked")).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(held >= 0);
    // A flock belongs to the open file description, so the lock also holds against a second open
    // of the same file within this process.
    QCOMPARE(::flock(held, LOCK_EX), 0);

    // One call does both jobs: it writes the new book.pbk and clears leftovers, of which just the
    // AAAAAA copy meets every condition.
    QCOMPARE(tolvex::replaceFileAtomically(at("book.pbk"), "new"), QString());
    ::close(held);

    QStringList expected{".book.pbk.tvxsave-Folder",  ".book.pbk.tvxsave-Linked",
                         ".book.pbk.tvxsave-Locked",  ".book.pbk.tvxsave-Young1",
                         ".other.pbk.tvxsave-BBBBBB", "book.pbk",
                         "book.pbk.backup",           "target"};
    // Index 3 lies between Locked and Young1, where Others belongs in name order; the comparison
    // below is sensitive to order.
    if (::geteuid() == 0)
        expected.insert(3, ".book.pbk.tvxsave-Others");
    QDir listing(dir.path());
    listing.setSorting(QDir::Name);
    QCOMPARE(
        listing.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        expected);
    QCOMPARE(readFile(at("target")), QByteArray("old copy"));

    // Once the save that held it is gone, its copy goes too.
    QCOMPARE(tolvex::removeStaleLeftovers(dir.path(), QStringLiteral(".book.pbk.tvxsave-"), 60), 1);
}

// Folders earlier builds created 0755 under the program's own name are made
// private; folders of other names are the user's business.
void TestCommon::ownFolderMadePrivate()
{
    QTemporaryDir dir;
    // The last part of the path decides: this one is the program's own name, while "shared" below
    // is not.
    const QString own = dir.filePath(QStringLiteral("config/tolvex"));
    const QString other = dir.filePath(QStringLiteral("shared"));
    QVERIFY(QDir().mkpath(own));
    QVERIFY(QDir().mkpath(other));
    QVERIFY(::chmod(QFile::encodeName(own).constData(), 0755) == 0);
    QVERIFY(::chmod(QFile::encodeName(other).constData(), 0755) == 0);
    QVERIFY(makePrivateFolder(own));
    // Leaving a foreign folder at 0755 still counts as success.
    QVERIFY(makePrivateFolder(other));
    QCOMPARE(modeOf(own), mode_t(0700));
    QCOMPARE(modeOf(other), mode_t(0755));

    const mode_t oldMask = ::umask(022);
    // Neither new name is the program's own, yet both levels must end as 0700: folders the call
    // creates itself are private whatever they are called. A plain mkdir with 0777 would give 0755
    // under this mask.
    QVERIFY(makePrivateFolder(dir.filePath(QStringLiteral("new/deeper"))));
    ::umask(oldMask);
    QCOMPARE(modeOf(dir.filePath(QStringLiteral("new"))), mode_t(0700));
    QCOMPARE(modeOf(dir.filePath(QStringLiteral("new/deeper"))), mode_t(0700));
}

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestCommon)
#include "test_common.moc"
