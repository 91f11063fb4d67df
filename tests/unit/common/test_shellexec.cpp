// SPDX-License-Identifier: GPL-3.0-or-later
// The launcher: how a command line is split and where the program starts,
// the fallback start, and real starts on this machine.

#include "common/shellutils.h"
#include "support/fakes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tolvex;
using namespace tolvex::test;

namespace {

// A script that writes its working directory and its arguments, one a line,
// to the file named by its first argument.
bool writeMarkerScript(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // The output name is shifted away first, so only the arguments meant for the program are
    // listed. One per line shows where the command line was split: "two words" on a single line
    // was one argument. The rename at the end makes the file appear only when complete.
    f.write("#!/bin/sh\nout=\"$1\"\nshift\n{ pwd; for a in \"$@\"; do echo \"$a\"; done; } "
            "> \"$out.part\" && mv \"$out.part\" \"$out\"\n");
    f.close();
    return f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Empty lines are dropped, so an empty argument would not show in the result. A file that cannot
// be opened gives an empty list.
QStringList readLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

class TestShellExec : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void splitting_data()
    {
        // "rewritten" is the line with the quotes around the program removed, as the fallback
        // start receives it. "directory" is the folder the shell start must be given; "/current"
        // is expected where the program names no folder.
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("parameters");
        QTest::addColumn<QString>("rewritten");
        QTest::addColumn<QString>("directory");

        QTest::newRow("viewer and file") << "C:\\Ghostgum\\gsview\\gsview32.exe C:\\tmp\\tvx1.ps"
                                         << "C:\\Ghostgum\\gsview\\gsview32.exe"
                                         << "C:\\tmp\\tvx1.ps"
                                         << "C:\\Ghostgum\\gsview\\gsview32.exe C:\\tmp\\tvx1.ps"
                                         << "C:\\Ghostgum\\gsview";
        QTest::newRow("quoted with spaces")
            << "\"C:\\Program Files\\View\\view.exe\" C:\\tmp\\a.tif"
            << "C:\\Program Files\\View\\view.exe"
            << "C:\\tmp\\a.tif"
            << "C:\\Program Files\\View\\view.exe C:\\tmp\\a.tif"
            << "C:\\Program Files\\View";
        // Without quotes the first space ends the program, so it becomes "C:\Program" and its
        // folder "C:\". The rewritten line still holds everything, which leaves the fallback a
        // chance to find the real program.
        QTest::newRow("unquoted with spaces")
            << "C:\\Program Files\\Windows NT\\Accessories\\ImageVue\\wangimg.exe C:\\t\\x.tif"
            << "C:\\Program"
            << "Files\\Windows NT\\Accessories\\ImageVue\\wangimg.exe C:\\t\\x.tif"
            << "C:\\Program Files\\Windows NT\\Accessories\\ImageVue\\wangimg.exe C:\\t\\x.tif"
            << "C:\\";
        // The spaces between program and parameters belong to neither, but those at the end stay
        // with the parameters. The rewritten line keeps them all.
        QTest::newRow("several spaces") << "viewer    a b  "
                                        << "viewer"
                                        << "a b  "
                                        << "viewer    a b  "
                                        << "/current";
        QTest::newRow("no separator") << "xdg-open /tmp/tvx1.tif"
                                      << "xdg-open"
                                      << "/tmp/tvx1.tif"
                                      << "xdg-open /tmp/tvx1.tif"
                                      << "/current";
        QTest::newRow("no parameters") << "/usr/bin/hardinfo"
                                       << "/usr/bin/hardinfo"
                                       << ""
                                       << "/usr/bin/hardinfo"
                                       << "/usr/bin";
        // At a root the separator stays part of the folder: "C:\", not "C:", which on Windows
        // would mean the current folder of that drive.
        QTest::newRow("drive root") << "C:\\x.exe a"
                                    << "C:\\x.exe"
                                    << "a"
                                    << "C:\\x.exe a"
                                    << "C:\\";
        QTest::newRow("leading backslash") << "\\x.exe a"
                                           << "\\x.exe"
                                           << "a"
                                           << "\\x.exe a"
                                           << "\\";
        // With no closing quote nothing is split: the whole text, opening quote included, is the
        // program and the parameters are empty. The folder is then cut at the last backslash,
        // quote still in front.
        QTest::newRow("unclosed quote") << "\"C:\\dir\\sub\\prog.exe arg"
                                        << "\"C:\\dir\\sub\\prog.exe arg"
                                        << ""
                                        << "\"C:\\dir\\sub\\prog.exe arg"
                                        << "\"C:\\dir\\sub";
        // The closing quote ends the program even with no space after it. The rewritten line is
        // "ab c", so it cannot be rebuilt by joining program and parameters with a space.
        QTest::newRow("quote then text") << "\"a\"b c"
                                         << "a"
                                         << "b c"
                                         << "ab c"
                                         << "/current";
        // An empty line is not refused: splitting() expects one shell start for it too, with an
        // empty program.
        QTest::newRow("empty") << ""
                               << ""
                               << ""
                               << ""
                               << "/current";
        // "/" separates folders here as well.
        QTest::newRow("unix path") << "/usr/bin/viewer /tmp/f.tif"
                                   << "/usr/bin/viewer"
                                   << "/tmp/f.tif"
                                   << "/usr/bin/viewer /tmp/f.tif"
                                   << "/usr/bin";
        QTest::newRow("unix root") << "/viewer f"
                                   << "/viewer"
                                   << "f"
                                   << "/viewer f"
                                   << "/";
        QTest::newRow("drive root, slash") << "C:/x.exe"
                                           << "C:/x.exe"
                                           << ""
                                           << "C:/x.exe"
                                           << "C:/";
        QTest::newRow("quoted unix path with spaces") << "\"/opt/my viewer/view\" /tmp/a b"
                                                      << "/opt/my viewer/view"
                                                      << "/tmp/a b"
                                                      << "/opt/my viewer/view /tmp/a b"
                                                      << "/opt/my viewer";
        QTest::newRow("relative") << "bin/view x"
                                  << "bin/view"
                                  << "x"
                                  << "bin/view x"
                                  << "bin";
    }

    void splitting()
    {
        QFETCH(QString, line);
        QFETCH(QString, program);
        QFETCH(QString, parameters);
        QFETCH(QString, rewritten);
        QFETCH(QString, directory);

        const SplitCommandLine split = splitCommandLine(line);
        QCOMPARE(split.program, program);
        QCOMPARE(split.parameters, parameters);
        QCOMPARE(split.rewrittenLine, rewritten);

        FakeProcessLauncher launcher;
        // 42 is the fake's answer and must come back unchanged. As it is not below 32 it counts as
        // started, so no command line start may follow.
        QCOMPARE(ShellExec(launcher, line, SW_SHOWNOACTIVATE), 42);
        QCOMPARE(launcher.shellStarts.size(), size_t(1));
        const auto& start = launcher.shellStarts[0];
        QCOMPARE(start.program, program);
        QCOMPARE(start.parameters, parameters);
        QCOMPARE(start.directory, directory);
        QCOMPARE(start.showMode, SW_SHOWNOACTIVATE);
        QVERIFY(launcher.commandLineStarts.empty());
    }

    void givenDirectoryIsUsedAsIs()
    {
        FakeProcessLauncher launcher;
        // The folder taken from the program would be "/usr/bin". One given by the caller replaces
        // it and is passed on without being made absolute.
        ShellExec(launcher, "/usr/bin/viewer x", SW_SHOWNORMAL, QString("relative dir"));
        QCOMPARE(launcher.shellStarts.at(0).directory, QStringLiteral("relative dir"));
        QCOMPARE(launcher.shellStarts.at(0).showMode, SW_SHOWNORMAL);
    }

    void fallbackSucceedsReturnsShellCode()
    {
        FakeProcessLauncher launcher;
        launcher.shellResult = 2;
        // The shell start answers 2, below 32, so the rewritten line is started instead. The
        // result is still 2: a low number from ShellExec does not mean that nothing runs, since a
        // real failure is thrown.
        QCOMPARE(ShellExec(launcher, "\"/opt/a b/v\" x", 4), 2);
        QCOMPARE(launcher.commandLineStarts.size(), size_t(1));
        QCOMPARE(launcher.commandLineStarts[0].first, QStringLiteral("/opt/a b/v x"));
        QCOMPARE(launcher.commandLineStarts[0].second, 4);
    }

    void fallbackFailureRaises()
    {
        FakeProcessLauncher launcher;
        // 31 is the highest code that still counts as failed; exactly32IsStarted() holds the other
        // side of the limit.
        launcher.shellResult = 31;
        launcher.commandLineError = QStringLiteral("The system cannot find the file specified");
        try {
            ShellExec(launcher, "nothing here", 1);
            QFAIL("no error raised");
        } catch (const ShellExecError& e) {
            QCOMPARE(e.description(), QStringLiteral("The system cannot find the file specified"));
        }
    }

    void exactly32IsStarted()
    {
        FakeProcessLauncher launcher;
        launcher.shellResult = 32;
        QCOMPARE(ShellExec(launcher, "x", 1), 32);
        QVERIFY(launcher.commandLineStarts.empty());
    }

    // Real starts through SystemProcessLauncher.
    void realStarts()
    {
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        const QString plainDir = temp.path() + "/plain";
        const QString spaceDir = temp.path() + "/with space";
        QVERIFY(QDir().mkpath(plainDir));
        QVERIFY(QDir().mkpath(spaceDir));
        QVERIFY(writeMarkerScript(plainDir + "/mark"));
        QVERIFY(writeMarkerScript(spaceDir + "/mark"));
        SystemProcessLauncher launcher;

        // The shell start, in the program's folder, arguments split as a shell would.
        const QString out1 = temp.path() + "/out1";
        // The output path is absolute because the script runs in its own folder, not in the
        // test's.
        QVERIFY(ShellExec(launcher, plainDir + "/mark " + out1 + " \"two words\" x", 4) > 32);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out1), 10000);
        // The first line is the script's working directory, which proves the start happened in the
        // program's folder.
        QCOMPARE(readLines(out1), (QStringList{plainDir, "two words", "x"}));

        // Quoted path with a space: the shell start works.
        const QString out2 = temp.path() + "/out2";
        QVERIFY(ShellExec(launcher, "\"" + spaceDir + "/mark\" " + out2, 4) > 32);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out2), 10000);
        QCOMPARE(readLines(out2).value(0), spaceDir);

        // Unquoted path with a space: the shell start fails, the fallback
        // finds the program by joining words.
        const QString out3 = temp.path() + "/out3";
        // The split gives a program ending in "/with", which does not exist, hence the code 2. The
        // fallback gets the full line and has to join "with" and "space/mark" again to reach the
        // script.
        const int code = ShellExec(launcher, spaceDir + "/mark " + out3 + " arg", 4);
        QCOMPARE(code, 2);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out3), 10000);
        // The first line, the working directory, is left out: the fallback is handed only a line
        // and a show mode, no folder.
        QCOMPARE(readLines(out3).mid(1), QStringList{"arg"});

        // A program found on PATH.
        QVERIFY(launcher.shellStart("true", {}, {}, 1) > 32);

        // Nothing to start at all.
        const QString missing = temp.path() + "/none here/prog x";
        // Neither way can work, as the folder "none here" is never made. The error text ends with
        // the full line, " x" included, not just the program.
        try {
            ShellExec(launcher, missing, 4);
            QFAIL("no error raised");
        } catch (const ShellExecError& e) {
            QCOMPARE(e.description(),
                     QStringLiteral("The system cannot find the file specified: ") + missing);
        }
        // Called directly, the launcher reports a missing program by its code and does not throw;
        // the exception above comes from ShellExec, after both ways failed.
        QCOMPARE(launcher.shellStart(temp.path() + "/nothing", {}, {}, 4), 2);
    }
};

QTEST_MAIN(TestShellExec)
#include "test_shellexec.moc"
