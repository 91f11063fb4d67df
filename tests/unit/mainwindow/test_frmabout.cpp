// SPDX-License-Identifier: GPL-3.0-or-later
// The About box: its controls and the search for a system-information tool
// (machine hive first, then the programs of this desktop on PATH).

#include "app/forms.h"
#include "common/twips.h"
#include "mainwindow/frmAbout.h"
#include "support/fakes.h"

#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace tolvex;
using tolvex::test::TestState;

// Drives the About dialog against fakes instead of a real registry and desktop. Each test builds
// its own TestState and a Forms on top of it, acts on the dialog through its controls or through
// GetKeyValue, and then reads what the fake launcher and user interface recorded. The one thing
// shared between tests is the PATH variable of the process, which is saved once before the first
// test and put back after each one. RegValue is registered as a metatype here because getKeyValue
// uses it as a data column.
Q_DECLARE_METATYPE(tolvex::RegValue)

namespace {

const QString MSINFO_KEY = QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools\\MSINFO");
const QString LOCATION_KEY = QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools Location");
const QString UNAVAILABLE = QStringLiteral("System Information Is Unavailable At This Time");

// Converts the four numbers one by one, so a right or bottom edge is the sum of two rounded parts
// and not the rounded sum.
QRect twipsRect(int l, int t, int w, int h)
{
    return {twipsToPixels(l), twipsToPixels(t), twipsToPixels(w), twipsToPixels(h)};
}

// The execute permission matters: without it the file would not count as a program in a PATH
// search. A failed QVERIFY leaves this helper and marks the test as failed, but the calling test
// carries on.
void makeExecutable(const QString& path)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n");
    f.close();
    QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

} // namespace

class TestFrmAbout : public QObject
{
    Q_OBJECT

    QByteArray m_path;
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        m_path = qgetenv("PATH");
        QVERIFY(m_dir.isValid());
    }
    // Runs after every data row too, so the bin folder of one row, deleted with its QTemporaryDir,
    // does not stay on PATH for the next.
    void cleanup() { qputenv("PATH", m_path); }

    void designedControls()
    {
        TestState t;
        Forms forms(t.state);
        frmAbout& about = forms.about();
        QCOMPARE(about.windowTitle(), QStringLiteral("About tolvex"));
        // The designed size, wider only where a text needs the room.
        QCOMPARE(about.height(), twipsToPixels(3555));
        QVERIFY(about.width() >= twipsToPixels(5730));
        // Up to 39 pixels of extra width are accepted, since text widths depend on the font of the
        // machine.
        QVERIFY(about.width() < twipsToPixels(5730) + 40);
        // Equal minimum and maximum sizes mean the user cannot resize the box.
        QCOMPARE(about.minimumSize(), about.maximumSize());
        // The hint combines the minimize and maximize bits, so this holds when neither of them is
        // set.
        QVERIFY(!(about.windowFlags() & Qt::WindowMinMaxButtonsHint));
        QCOMPARE(about.lblTitle->text(), QStringLiteral("tolvex"));
        QCOMPARE(about.lblVersion->text(), QStringLiteral("Version 0.1.8"));
        QCOMPARE(about.lblDescription->text(), QStringLiteral("Hylafax windows client"));
        QVERIFY(about.Label1->text().startsWith(QLatin1String("Homepage: ")));
        QVERIFY(about.lblDisclaimer->text().isEmpty());
        QVERIFY(!about.picIcon->pixmap().isNull());
        QCOMPARE(about.cmdSysInfo->text(), QStringLiteral("&System Info..."));
        QVERIFY(about.cmdOK->isDefault());
        QCOMPARE(about.picIcon->geometry(), twipsRect(240, 240, 540, 540));
        QCOMPARE(about.lblVersion->geometry(), twipsRect(1080, 780, 3885, 225));
        QCOMPARE(about.Label1->geometry(), twipsRect(1080, 1440, 3975, 255));
        // The buttons at their designed places, as wide as their texts need.
        for (auto [button, place] :
             {std::pair{about.cmdOK, twipsRect(4245, 2625, 1260, 345)},
              std::pair{about.cmdSysInfo, twipsRect(4260, 3075, 1245, 345)}}) {
            // Position and height must match exactly; the width may grow with the text, but the
            // right edge has to stay inside the dialog.
            QCOMPARE(button->geometry().topLeft(), place.topLeft());
            QCOMPARE(button->height(), place.height());
            QVERIFY(button->width() >= place.width());
            QVERIFY(button->geometry().right() < about.width());
        }
        QCOMPARE(about.Line1->frameShadow(), QFrame::Sunken);
        // Looks the controls up by object name, which is separate from the member pointers used
        // above. The name is also the failure message, so a missing one is identified.
        for (const char* name : {"picIcon", "lblTitle", "lblVersion", "lblDescription", "Label1",
                                 "Line1", "lblDisclaimer", "cmdOK", "cmdSysInfo"})
            QVERIFY2(about.findChild<QWidget*>(QLatin1String(name)), name);
    }

    void enterAndEscClose_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("Esc") << int(Qt::Key_Escape);
    }

    void enterAndEscClose()
    {
        QFETCH(int, key);
        TestState t;
        Forms forms(t.state);
        frmAbout& about = forms.about();
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        QTest::keyClick(&about, Qt::Key(key));
        QVERIFY(!about.isVisible());
        // Shows that Enter reached OK and did not set off the system information button.
        QVERIFY(t.launcher.shellStarts.empty());
    }

    void sysInfoLookup_data()
    {
        QTest::addColumn<QString>("pathValue");     // "" = absent
        QTest::addColumn<QString>("locationValue"); // "" = absent; "@" = the temp folder
        QTest::addColumn<bool>("msinfoExists");
        QTest::addColumn<QString>("fallback"); // a program put on PATH, "" = none
        QTest::addColumn<bool>("launchFails");
        QTest::addColumn<QString>("launched"); // "@" = temp folder prefix
        QTest::addColumn<bool>("message");

        // The path in the first value does not exist on disk and is still expected to be started,
        // so its existence must not be a condition.
        QTest::newRow("first value, file not tested")
            << "/opt/msinfo/msinfo32"
            << "" << false << "" << false << "/opt/msinfo/msinfo32" << false;
        QTest::newRow("first value wins over second")
            << "/opt/msinfo/msinfo32"
            << "@" << true << "" << false << "/opt/msinfo/msinfo32" << false;
        // A failed start ends in the message even though kinfocenter is on PATH: the desktop tools
        // stand in for missing registry values, not for a start that went wrong.
        QTest::newRow("first value, launch fails")
            << "/opt/msinfo/msinfo32"
            << "" << false << "kinfocenter" << true << "" << true;
        QTest::newRow("second value with the tool")
            << ""
            << "@" << true << "" << false << "@\\MSINFO32.EXE" << false;
        QTest::newRow("second value without the tool") << ""
                                                       << "@" << false << "" << false << "" << true;
        QTest::newRow("neither") << ""
                                 << "" << false << "" << false << "" << true;
        QTest::newRow("neither, desktop tool on PATH")
            << ""
            << "" << false << "kinfocenter" << false << "@/bin/kinfocenter" << false;
        // A location value whose folder lacks the tool counts like no value at all, and the search
        // goes on to PATH.
        QTest::newRow("second without tool, desktop tool on PATH")
            << ""
            << "@" << false << "gnome-system-monitor" << false << "@/bin/gnome-system-monitor"
            << false;
    }

    void sysInfoLookup()
    {
        QFETCH(QString, pathValue);
        QFETCH(QString, locationValue);
        QFETCH(bool, msinfoExists);
        QFETCH(QString, fallback);
        QFETCH(bool, launchFails);
        QFETCH(QString, launched);
        QFETCH(bool, message);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("bin")));
        // Replaces PATH completely, so a tool installed on the machine running the tests cannot be
        // found by accident.
        qputenv("PATH", QFile::encodeName(dir.path() + QStringLiteral("/bin")));
        if (!fallback.isEmpty())
            makeExecutable(dir.path() + QStringLiteral("/bin/") + fallback);
        const QString folder = dir.path() + QStringLiteral("/tools");
        if (msinfoExists) {
            // The tools folder is not created. Where the backslash is an ordinary character in
            // file names, this makes one file called "tools\MSINFO32.EXE" directly in the
            // temporary folder.
            QFile tool(folder + QStringLiteral("\\MSINFO32.EXE"));
            QVERIFY(tool.open(QIODevice::WriteOnly));
        }
        // "@\MSINFO32.EXE" becomes the tools path plus "\MSINFO32.EXE", while "@/bin/kinfocenter"
        // becomes the temporary folder plus "/bin/kinfocenter".
        launched.replace(QLatin1Char('@'),
                         launched.startsWith(QLatin1String("@\\")) ? folder : dir.path());

        TestState t;
        if (!pathValue.isEmpty()) {
            t.machineHive.createKey(MSINFO_KEY);
            // This PATH is a registry value naming the tool, unrelated to the environment variable
            // set above.
            t.machineHive.setValue(MSINFO_KEY, QStringLiteral("PATH"), RegValue(pathValue));
        }
        // The column just switches the value on; what gets written is the tools path, not the "@".
        if (!locationValue.isEmpty()) {
            t.machineHive.createKey(LOCATION_KEY);
            t.machineHive.setValue(LOCATION_KEY, QStringLiteral("MSINFO"), RegValue(folder));
        }
        if (launchFails) {
            t.launcher.shellResult = 2;
            t.launcher.commandLineError = QStringLiteral("No such file or directory");
        }
        Forms forms(t.state);
        forms.about().cmdSysInfo->click();

        if (message)
            QCOMPARE(t.ui.messageTexts(), QStringList{UNAVAILABLE});
        else
            QVERIFY(t.ui.messages.empty());
        // In the row where the launch fails, neither branch applies: the message is checked, but
        // not the recorded starts.
        if (launched.isEmpty() && !launchFails) {
            QVERIFY(t.launcher.shellStarts.empty());
        } else if (!launched.isEmpty()) {
            QCOMPARE(t.launcher.shellStarts.size(), size_t(1));
            // Program and parameters are joined without a separator, so stray parameters would
            // show up as a mismatch.
            QCOMPARE(t.launcher.shellStarts[0].program + t.launcher.shellStarts[0].parameters,
                     launched);
            QCOMPARE(t.launcher.shellStarts[0].showMode, 1);
        }
    }

    void getKeyValue_data()
    {
        QTest::addColumn<RegValue>("value");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("text");
        QTest::newRow("string") << RegValue(QStringLiteral("C:\\x")) << true << "C:\\x";
        QTest::newRow("trailing NUL dropped")
            << RegValue(QStringLiteral("abc") + QChar(0)) << true << "abc";
        QTest::newRow("number") << RegValue(quint32(4711)) << true << "4711";
        // A value of a type that has no text form still counts as found and gives an empty text.
        QTest::newRow("binary found but empty") << RegValue(QByteArray("\x01\x02")) << true << "";
        // The limit lies between these two rows: 1023 characters are returned whole, 1024 are
        // reported as not found with an empty text, not cut short.
        QTest::newRow("fits the buffer")
            << RegValue(QString(1023, QLatin1Char('x'))) << true << QString(1023, QLatin1Char('x'));
        QTest::newRow("too long") << RegValue(QString(1024, QLatin1Char('x'))) << false << "";
    }

    void getKeyValue()
    {
        QFETCH(RegValue, value);
        QFETCH(bool, found);
        QFETCH(QString, text);
        TestState t;
        t.machineHive.createKey(MSINFO_KEY);
        t.machineHive.setValue(MSINFO_KEY, QStringLiteral("PATH"), value);
        Forms forms(t.state);
        // Starts with a leftover text to prove that the call overwrites it, also in the rows that
        // expect an empty result.
        QString got = QStringLiteral("stale");
        QCOMPARE(forms.about().GetKeyValue(RootKey::HKEY_LOCAL_MACHINE, MSINFO_KEY,
                                           QStringLiteral("PATH"), got),
                 found);
        QCOMPARE(got, text);
        // The key exists but the value does not; the output must be cleared as well, or a caller
        // would go on with the text of the previous call.
        QVERIFY(!forms.about().GetKeyValue(RootKey::HKEY_LOCAL_MACHINE, MSINFO_KEY,
                                           QStringLiteral("OTHER"), got));
        QVERIFY(got.isEmpty());
        QVERIFY(!forms.about().GetKeyValue(RootKey::HKEY_LOCAL_MACHINE, QStringLiteral("NO\\KEY"),
                                           QStringLiteral("PATH"), got));
    }
};

// Q_OBJECT is used inside a .cpp file, so the generated moc code has to be included at the end,
// after the class is complete.
QTEST_MAIN(TestFrmAbout)
#include "test_frmabout.moc"
