// SPDX-License-Identifier: GPL-3.0-or-later
// Finding the connection component by its ProgID, and writing its
// registration through the program's entry point and quorvel.py.

#include "settings/hive.h"
#include "settings/registry.h"
#include "startup/comutils.h"
#include "support/fakes.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace tolvex;
using namespace tolvex::test;

namespace {

// Checks how the fax connection component is looked up in the user and machine hives, and how the
// command line writes and removes that entry. The first tests work in memory, with hives and
// loaders built on the spot. The later ones call runComponentRegistration or start the built
// programs, then read the hive file back through inproc to see what reached the disk. Slots that
// write files share one temporary folder but use different names in it. The tests that start
// programs need TOLVEX_BIN_DIR to name the folder holding them.
const QString KEY = QStringLiteral("SOFTWARE\\Classes\\trelvik.vidovedadaz");

// Creates or truncates the file and reports false if it cannot be opened or is not written in
// full. The folder must exist, since QFile creates none. The default text gives a file that exists
// but cannot be loaded as a library.
bool touch(const QString& path, const QByteArray& content = "not a library")
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

// Opens a new FileHive on the file at each call, so the answer comes from the saved file and not
// from an object the tested code still holds. A missing value and a value that is no string both
// give nullopt.
std::optional<QString> inproc(const QString& hiveFile, const QString& root)
{
    FileHive hive(hiveFile, root, true);
    const auto v = hive.value(KEY, QStringLiteral("InprocServer"));
    if (!v || !std::holds_alternative<QString>(*v))
        return std::nullopt;
    return std::get<QString>(*v);
}

} // namespace

class TestComponentRegistration : public QObject
{
    Q_OBJECT

private:
    // Deleted with its content when the test object goes, so neither hives nor dummy libraries
    // stay behind.
    QTemporaryDir m_temp;

private Q_SLOTS:
    void notRegistered()
    {
        // Both hives are empty, so the lookup has to fail before any library is opened, and the
        // error names the value it missed.
        MemoryHive user, machine;
        Registry registry(user, machine);
        PluginComponentLoader loader(registry);
        QString error;
        QVERIFY(!loader.create(FAX_PROGID, error));
        QCOMPARE(error,
                 QStringLiteral("Class not registered (no InprocServer for trelvik.vidovedadaz)"));
    }

    // The user hive is asked first, then the machine hive; a file that is no
    // plugin gives the loader's own description.
    void lookupOrderAndLoadFailure()
    {
        MemoryHive user, machine;
        Registry registry(user, machine);
        const QString bad = m_temp.path() + "/libbroken.so";
        QVERIFY(touch(bad));
        // Only the machine hive has an entry here, so the loader must go on past the user hive,
        // which has none, to reach libbroken.so.
        QVERIFY(registerComponent(machine, FAX_PROGID, bad));
        PluginComponentLoader loader(registry);
        QString error;
        QVERIFY(!loader.create(FAX_PROGID, error));
        QVERIFY2(error.contains(QStringLiteral("libbroken.so")), qPrintable(error));

        // The next create call writes to the same error string, so the text is kept for the
        // comparison at the end.
        const QString machineError = error;

        // libuser.so is not created, so this attempt fails too. Only the text tells the entries
        // apart: the machine hive still names libbroken.so, and a changed error shows that the
        // user's entry was used instead.
        QVERIFY(registerComponent(user, FAX_PROGID, m_temp.path() + "/libuser.so"));
        QVERIFY(!loader.create(FAX_PROGID, error));
        QVERIFY(!error.isEmpty());
        QVERIFY2(error != machineError, qPrintable(error));
    }

    // The loader throws on each call, and CreateComObject must turn that into a failed result with
    // the exception's text in error. An exception does not end the retries: with a count of 2
    // there are two waits of 1000 each.
    void creationSwallowsExceptions()
    {
        struct Throwing final : ComponentLoader
        {
            std::unique_ptr<FaxConnection> create(const QString&, QString&) override
            {
                throw std::runtime_error("component crashed");
            }
        } loader;
        FakeUserInterface ui;
        QString error;
        QVERIFY(!CreateComObject(loader, ui, FAX_PROGID, 2, error));
        QCOMPARE(error, QStringLiteral("component crashed"));
        QCOMPARE(ui.waits, (std::vector<int>{1000, 1000}));
    }

    // Takes one pair of hive files through registering for the user, registering for the machine,
    // unregistering and two refused calls. Each check relies on the state left by the calls before
    // it, so the steps cannot be reordered.
    void entryPoint()
    {
        // The modes checked below depend on the umask of the process, so it is fixed here. The
        // guard puts the old one back even when a failed check returns early.
        const mode_t oldMask = ::umask(022);
        const auto restoreMask = qScopeGuard([oldMask] { ::umask(oldMask); });
        // Neither cfg nor etc exists yet. Registration has to create them, and their modes are
        // checked further down.
        const QString userFile = m_temp.path() + "/cfg/user.reg";
        const QString machineFile = m_temp.path() + "/etc/machine.reg";
        const QString plugin = m_temp.path() + "/libtolvex-hylafax.so";
        QVERIFY(touch(plugin));

        // Without a path among the arguments, the library passed as the second parameter is
        // registered.
        QCOMPARE(runComponentRegistration({"--register-component"}, plugin, userFile, machineFile),
                 0);
        QCOMPARE(inproc(userFile, "HKEY_CURRENT_USER"), std::optional<QString>(plugin));
        QVERIFY(!QFile::exists(machineFile));

        const QString other = m_temp.path() + "/other.so";
        QVERIFY(touch(other));
        // A path among the arguments replaces the default library, and --machine sends the entry
        // to the other file.
        QCOMPARE(runComponentRegistration({"--register-component", other, "--machine"}, plugin,
                                          userFile, machineFile),
                 0);
        QCOMPARE(inproc(machineFile, "HKEY_LOCAL_MACHINE"), std::optional<QString>(other));
        // Under umask 022: the user's folder and hive are private, the
        // machine's are read by every user.
        const auto mode = [](const QString& path) {
            struct stat st
            {
            };
            // A failed stat gives 0, which equals none of the expected modes, so a missing file
            // fails the check. The mask 07777 drops the file type bits and keeps the permissions.
            return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0u;
        };
        // Umask 022 alone would turn 0777 into 0755, so 0700 here proves that the user's folder
        // was narrowed on purpose.
        QCOMPARE(mode(m_temp.path() + "/cfg"), 0700u);
        QCOMPARE(mode(userFile), 0600u);
        QCOMPARE(mode(m_temp.path() + "/etc"), 0755u);
        QCOMPARE(mode(machineFile), 0644u);

        // Without --machine only the user's entry may go; the machine's must still name other.so.
        QCOMPARE(
            runComponentRegistration({"--unregister-component"}, plugin, userFile, machineFile), 0);
        QCOMPARE(inproc(userFile, "HKEY_CURRENT_USER"), std::nullopt);
        QCOMPARE(inproc(machineFile, "HKEY_LOCAL_MACHINE"), std::optional<QString>(other));

        // A missing library is refused, and nothing is written.
        QCOMPARE(runComponentRegistration({"--register-component", m_temp.path() + "/none.so"},
                                          plugin, userFile, machineFile),
                 1);
        QCOMPARE(inproc(userFile, "HKEY_CURRENT_USER"), std::nullopt);
        // Wrong usage gives 2, to be told apart from the 1 of a library that does not exist.
        QCOMPARE(runComponentRegistration({"--register-component", "--bogus"}, plugin, userFile,
                                          machineFile),
                 2);
    }

    // --help and --version print and exit 0 without a display, without
    // reading or creating settings, keys or registrations.
    void helpAndVersionTouchNothing_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("language"); // LC_ALL; empty: as the test runs
        QTest::newRow("tolvex --help")
            << "tolvex" << QStringList{"--help"} << "Usage: tolvex [printdialog]\n"
            << "C";
        QTest::newRow("tolvex --help, German")
            << "tolvex" << QStringList{"--help"} << "Aufruf: tolvex [printdialog]\n"
            << "de_DE.UTF-8";
        QTest::newRow("tolvex-viewer --help, German")
            << "tolvex-viewer" << QStringList{"--help"}
            << "Aufruf: tolvex-viewer [--name NAME] DATEI\n"
            << "de_DE.UTF-8";
        QTest::newRow("tolvex --version")
            << "tolvex" << QStringList{"--version"} << QStringLiteral("tolvex " TOLVEX_VERSION "\n")
            << QString();
        QTest::newRow("quorvel.py --help")
            << "quorvel.py" << QStringList{"--help"} << "Registers the HylaFAX connection component"
            << QString();
        // Help wins over the other arguments: with --machine present the text is still printed and
        // nothing is registered.
        QTest::newRow("quorvel.py -h --machine") << "quorvel.py" << QStringList{"-h", "--machine"}
                                                 << "quorvel.py --unregister" << QString();
    }

    void helpAndVersionTouchNothing()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        QFETCH(QString, output);
        QFETCH(QString, language);
        // With the variable unset the path would become "/tolvex", so the test stops here instead.
        const QString bin = qEnvironmentVariable("TOLVEX_BIN_DIR");
        QVERIFY(!bin.isEmpty());
        QTemporaryDir home;
        QVERIFY(home.isValid());
        // Starts from the environment of the test run and points the home and configuration
        // folders into an empty folder. Anything the program creates there shows up in the listing
        // at the end.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + "/config");
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + "/data");
        env.insert(QStringLiteral("TOLVEX_CONFIG_DIR"), home.path() + "/tolvex-config");
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // A platform such as offscreen, set for the test run, would let a graphical start succeed
        // and hide that one was attempted.
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        if (!language.isEmpty()) {
            env.insert(QStringLiteral("LC_ALL"), language);
            // LANGUAGE can outrank LC_ALL in the choice of message language, so an inherited one
            // would spoil the German rows.
            env.remove(QStringLiteral("LANGUAGE"));
        }
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(bin + QLatin1Char('/') + program, args);
        // Also false when the program could not be started, so a missing binary fails here.
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        QVERIFY2(out.contains(output), qPrintable(out));
        // Hidden is needed to see dot files, the usual place for settings below a home folder.
        QCOMPARE(
            QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList());
    }

    // quorvel.py runs the tolvex beside it.
    void script()
    {
        const QString bin = qEnvironmentVariable("TOLVEX_BIN_DIR");
        QVERIFY(!bin.isEmpty());
        const QString configDir = m_temp.path() + "/script-config";
        const QString plugin = m_temp.path() + "/libscript.so";
        QVERIFY(touch(plugin));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TOLVEX_CONFIG_DIR"), configDir);
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));

        // Folds a failed start, a timeout and a crash into -1, which no exit code check below
        // accepts.
        const auto run = [&](const QStringList& args) {
            QProcess p;
            p.setProcessEnvironment(env);
            p.start(bin + "/quorvel.py", args);
            if (!p.waitForFinished(30000))
                return -1;
            return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        };
        QCOMPARE(run({plugin}), 0);
        QCOMPARE(inproc(configDir + "/user.reg", "HKEY_CURRENT_USER"),
                 std::optional<QString>(plugin));
        QCOMPARE(run({"--unregister"}), 0);
        QCOMPARE(inproc(configDir + "/user.reg", "HKEY_CURRENT_USER"), std::nullopt);
    }
};

QTEST_MAIN(TestComponentRegistration)
#include "test_componentregistration.moc"
