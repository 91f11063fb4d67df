// SPDX-License-Identifier: GPL-3.0-or-later
// The settings dialog: filled from the settings, OK stores what was changed;
// the further servers listed, added, edited, removed and ordered.

#include "app/forms.h"
#include "mainwindow/frmSettings.h"
#include "support/dialogfixture.h"
#include "unit/settings/settingsfakes.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

using namespace tolvex;
using tolvex::test::click;
using tolvex::test::edit;

namespace {

// Runs the settings dialog, and the server dialog it opens, without a user. A test queues a body
// with open() or onServerDialog(); the body runs when the dialog is shown modally, fills in
// controls and clicks buttons, and afterwards the test compares the settings in memory, the user
// hive and the messages shown. The fixture fills the settings in memory but leaves their registry
// key without values, so any value found there later was written by the dialog or by the test
// itself. Further servers go through a real save and load, and are read back with a fresh store.
// The last test does without the fixture and works on a real settings file.
struct Fixture : tolvex::test::DialogFixture
{
    Fixture()
    {
        // Creates the key without values, so stored() returning nothing means that nothing was
        // written.
        t.registry.CreateKey(RootKey::HKEY_CURRENT_USER, SETTINGS_KEY);
        AppSettings& s = t.state.settings.appSettings;
        s.faxserver = QStringLiteral("fax.example:4559");
        s.user = QStringLiteral("tester");
        s.password = QStringLiteral("secret");
        s.psviewer = QStringLiteral("gv");
        s.tifviewer = QStringLiteral("display");
        s.debuglevel = QStringLiteral("3");
        s.logfile = QStringLiteral("/var/log/x.log");
        s.autologon = QStringLiteral("1");
        s.emailaddress = QStringLiteral("me@example.org");
    }
    void open(const std::function<void(frmSettings&)>& body)
    {
        // The body has to be queued before Open(), because Open() shows the dialog and the body
        // runs while it is up.
        onModal(body);
        forms.settings().Open();
    }
    std::optional<RegValue> stored(const char* name)
    {
        return t.userHive.value(SETTINGS_KEY, QLatin1String(name));
    }
    // Stores the further servers and loads them as start-up does.
    void storeServers(const std::vector<ServerDef>& list)
    {
        ServerStore& servers = t.state.servers;
        servers.servers = list;
        QVERIFY(servers.save());
        servers.load();
    }
    // Queues what the server dialog does when it is shown next.
    void onServerDialog(const std::function<void(frmServer&)>& body) { onModal(body); }
};

// Leaves autologon and the poll interval at the defaults of ServerDef, which come back as "0" and
// 30 in the expected texts below.
ServerDef server(const char* id, const char* faxserver, const char* user, const char* password)
{
    ServerDef def;
    def.id = QLatin1String(id);
    def.faxserver = QLatin1String(faxserver);
    def.user = QLatin1String(user);
    def.password = QLatin1String(password);
    return def;
}

// What a fresh start loads: "id|faxserver|user|password|autologon|poll".
QStringList storedServers(tolvex::test::TestState& t)
{
    // A second store on the same registry shows what was really written; the list in
    // t.state.servers could hold changes that were not saved.
    ServerStore fresh(t.registry, t.protection);
    fresh.load();
    QStringList out;
    // The five texts are filled in by one call; the interval is a number, which that overload does
    // not take, so it follows in a call of its own.
    for (const ServerDef& d : fresh.servers)
        out << QStringLiteral("%1|%2|%3|%4|%5|%6")
                   .arg(d.id, d.faxserver, d.user, d.password, d.autologon)
                   .arg(d.pollInterval);
    return out;
}

QListWidget* serverList(QDialog& d)
{
    return d.findChild<QListWidget*>(QStringLiteral("lstServers"));
}

QPushButton* button(QDialog& d, const char* name)
{
    return d.findChild<QPushButton*>(QLatin1String(name));
}

// Row texts from top to bottom, so comparing them checks the order as well.
QStringList listTexts(QDialog& d)
{
    QStringList texts;
    for (int i = 0; i < serverList(d)->count(); ++i)
        texts << serverList(d)->item(i)->text();
    return texts;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The servers that serverListChanges stores at its start, in the form storedServers returns. Data
// rows pick from it by index, so THREE[0] is the server with id 1; the two lists have to be
// changed together.
const QStringList THREE{"1|a.lan|fred|pw1|0|30", "2|b.lan|wilma|pw2|0|30",
                        "3|c.lan|barney|pw3|0|30"};

QCheckBox* autologon(QDialog& d)
{
    return d.findChild<QCheckBox*>(QStringLiteral("Autologon"));
}

// Every value differs from the fixture's, so a field that was wrongly kept or wrongly stored
// stands out. The values are awkward on purpose: quotes and a blank in a path, the highest debug
// level, an emptied field, and blanks around the address, which must survive as typed.
void typeAll(frmSettings& d)
{
    edit(d, "Psviewer")->setText(QStringLiteral("\"/opt/my viewer/ps\""));
    edit(d, "tifviewer")->setText(QStringLiteral("/usr/bin/tif view"));
    edit(d, "debuglevel")->setText(QStringLiteral("32767"));
    edit(d, "logfile")->setText(QString());
    edit(d, "emailaddress")->setText(QStringLiteral(" a@b "));
    autologon(d)->setChecked(false);
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the slot of the same name. Each test creates its own state, so none
// depends on what an earlier one left behind.
class TestFrmSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void controlsAsDesigned();
    void openFillsFromSettings();
    void okStoresWhatWasChanged();
    void okKeepsWhatAnotherCopyStored();
    void cancelAndCloseBoxChangeNothing_data();
    void cancelAndCloseBoxChangeNothing();
    void debugLevelMustBeWholeNumber_data();
    void debugLevelMustBeWholeNumber();
    void textIndexSetting_data();
    void textIndexSetting();
    void serverListAsStored();
    void serverListChanges_data();
    void serverListChanges();
    void serverNeedsAnAddress_data();
    void serverNeedsAnAddress();
    void untypedPasswordStaysTheStores();
    void singleServerFileWrittenAsBefore_data();
    void singleServerFileWrittenAsBefore();
};

void TestFrmSettings::controlsAsDesigned()
{
    Fixture f;
    frmSettings& d = f.forms.settings();
    QCOMPARE(d.windowTitle(), QStringLiteral("Settings"));
    for (const char* name : {"Psviewer", "tifviewer", "debuglevel", "logfile", "emailaddress"})
        QVERIFY2(edit(d, name), name);
    QCOMPARE(autologon(d)->text(), QStringLiteral("&Autologon"));
    auto* ok = d.findChild<QPushButton*>(QStringLiteral("CmdOK"));
    auto* cancel = d.findChild<QPushButton*>(QStringLiteral("cmdCancel"));
    QCOMPARE(ok->text(), QStringLiteral("&OK"));
    QCOMPARE(cancel->text(), QStringLiteral("&Cancel"));
    // Shown first because a layout may not have given the controls their final places before that.
    // The checks that follow compare controls with each other, so they do not depend on font or
    // style.
    d.show();
    QCOMPARE(ok->y(), cancel->y());
    QVERIFY(ok->x() < cancel->x());
    QVERIFY(ok->y() > edit(d, "emailaddress")->y());
    QVERIFY(edit(d, "debuglevel")->width() < edit(d, "logfile")->width());
    d.hide();
}

void TestFrmSettings::openFillsFromSettings()
{
    Fixture f;
    f.open([](frmSettings& d) {
        QCOMPARE(edit(d, "Psviewer")->text(), QStringLiteral("gv"));
        QCOMPARE(edit(d, "tifviewer")->text(), QStringLiteral("display"));
        QCOMPARE(edit(d, "debuglevel")->text(), QStringLiteral("3"));
        QCOMPARE(edit(d, "logfile")->text(), QStringLiteral("/var/log/x.log"));
        QCOMPARE(edit(d, "emailaddress")->text(), QStringLiteral("me@example.org"));
        QVERIFY(autologon(d)->isChecked());
        // Fills every field before cancelling, so the second opening has something it could
        // wrongly bring back.
        typeAll(d);
        click(d, "cmdCancel");
    });
    // What was typed before a Cancel does not come back.
    f.t.state.settings.appSettings.autologon = QStringLiteral("0");
    // The texts must be the fixture's "gv" and "3" again, not the typed path and 32767, and the
    // box must follow the setting that was just changed to "0".
    f.open([](frmSettings& d) {
        QCOMPARE(edit(d, "Psviewer")->text(), QStringLiteral("gv"));
        QCOMPARE(edit(d, "debuglevel")->text(), QStringLiteral("3"));
        QVERIFY(!autologon(d)->isChecked());
    });
}

void TestFrmSettings::okStoresWhatWasChanged()
{
    Fixture f;
    f.open([](frmSettings& d) {
        typeAll(d);
        click(d, "CmdOK");
        QVERIFY(!d.isVisible());
    });
    const AppSettings& s = f.t.state.settings.appSettings;
    QCOMPARE(s.psviewer, QStringLiteral("\"/opt/my viewer/ps\""));
    QCOMPARE(s.debuglevel, QStringLiteral("32767"));
    QCOMPARE(s.autologon, QStringLiteral("0"));
    // What the registry should hold, all of it as text, including the number and the check box.
    // The emptied log file is expected as a stored empty string, not as a missing value.
    const std::pair<const char*, QString> texts[] = {{"psviewer", "\"/opt/my viewer/ps\""},
                                                     {"tifviewer", "/usr/bin/tif view"},
                                                     {"debuglevel", "32767"},
                                                     {"logfile", ""},
                                                     {"autologon", "0"},
                                                     {"emailaddress", " a@b "}};
    for (const auto& [name, text] : texts) {
        const auto v = f.stored(name);
        // Checked before std::get, which throws when the variant holds another type.
        QVERIFY2(v && std::holds_alternative<QString>(*v), name);
        QCOMPARE(std::get<QString>(*v), text);
    }
    // The dialog does not show these, so it does not write them: a password
    // that could not be read at start-up is not replaced by an empty one.
    for (const char* name : {"faxserver", "user", "password"})
        QVERIFY2(!f.stored(name), name);
    QVERIFY(f.t.ui.messages.empty());

    // OK without a change writes nothing at all.
    QVERIFY(f.t.userHive.deleteKey(SETTINGS_KEY));
    // Creates the key again without its values, so that anything found after the next OK can only
    // come from that OK.
    QVERIFY(f.t.userHive.createKey(SETTINGS_KEY));
    f.open([](frmSettings& d) { click(d, "CmdOK"); });
    QVERIFY(!f.stored("psviewer"));
}

// Two running copies: what the other stored after this one started is not
// put back by this one's OK, unless the user changed that very field here.
void TestFrmSettings::okKeepsWhatAnotherCopyStored()
{
    // The next two values go straight into the hive, past this copy's settings, which still hold
    // "gv" and "1" from the fixture.
    Fixture f;
    QVERIFY(f.t.userHive.setValue(SETTINGS_KEY, QStringLiteral("psviewer"),
                                  QStringLiteral("other copy's viewer")));
    QVERIFY(f.t.userHive.setValue(SETTINGS_KEY, QStringLiteral("autologon"), QStringLiteral("0")));
    f.open([](frmSettings& d) {
        edit(d, "emailaddress")->setText(QStringLiteral("new@example.org"));
        // Changes the box from the "1" this copy knows to "0", which happens to be what the other
        // copy stored.
        autologon(d)->setChecked(false);
        click(d, "CmdOK");
    });
    // The viewer was not touched in the dialog, so the older "gv" in memory must not be written
    // over the newer value. This requires OK to decide field by field, and not to write all of
    // them once one has changed.
    QCOMPARE(f.stored("psviewer"), std::optional<RegValue>(QStringLiteral("other copy's viewer")));
    QCOMPARE(f.stored("emailaddress"), std::optional<RegValue>(QStringLiteral("new@example.org")));
    QCOMPARE(f.stored("autologon"), std::optional<RegValue>(QStringLiteral("0")));
}

void TestFrmSettings::cancelAndCloseBoxChangeNothing_data()
{
    QTest::addColumn<bool>("closeBox");
    QTest::newRow("Cancel") << false;
    QTest::newRow("close box") << true;
}

void TestFrmSettings::cancelAndCloseBoxChangeNothing()
{
    QFETCH(bool, closeBox);
    Fixture f;
    // Both ways out must behave the same, so the same fields are filled in before either.
    f.open([&](frmSettings& d) {
        typeAll(d);
        if (closeBox)
            d.close();
        else
            click(d, "cmdCancel");
        QVERIFY(!d.isVisible());
    });
    QCOMPARE(f.t.state.settings.appSettings.psviewer, QStringLiteral("gv"));
    QCOMPARE(f.t.state.settings.appSettings.autologon, QStringLiteral("1"));
    // Makes sure the key itself is still there; otherwise the checks below would pass just because
    // everything had been deleted.
    QVERIFY(f.t.userHive.keyExists(SETTINGS_KEY));
    for (const char* name : {"faxserver", "user", "password", "psviewer", "tifviewer", "debuglevel",
                             "logfile", "autologon", "emailaddress"})
        QVERIFY2(!f.stored(name), name);
}

void TestFrmSettings::debugLevelMustBeWholeNumber_data()
{
    QTest::addColumn<QString>("level");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("0") << "0" << true;
    // Accepted and kept as typed: the test compares the setting with the text "0007", not with the
    // number 7.
    QTest::newRow("leading zeros") << "0007" << true;
    QTest::newRow("32767") << "32767" << true;
    // The first number above the upper limit, paired with the row before it, which is the last one
    // allowed.
    QTest::newRow("32768") << "32768" << false;
    QTest::newRow("negative") << "-1" << false;
    QTest::newRow("plus sign") << "+1" << false;
    QTest::newRow("empty") << "" << false;
    // Blanks around the number are allowed and stay in the stored text, so whatever reads the
    // level has to cope with them.
    QTest::newRow("blanks around") << " 5 " << true;
    QTest::newRow("leading blank, as start-up takes it") << " 3" << true;
    QTest::newRow("only blanks") << "  " << false;
    QTest::newRow("blank inside") << "1 2" << false;
    QTest::newRow("fraction") << "1.5" << false;
    QTest::newRow("word") << "high" << false;
    // Too large even for an unsigned 64-bit integer, so a conversion that overflows must lead to a
    // refusal and not to a wrapped value.
    QTest::newRow("huge") << "99999999999999999999" << false;
    // A Unicode digit outside 0 to 9, which a check with QChar::isDigit would let through.
    QTest::newRow("Arabic-Indic digits") << QStringLiteral("\u0661") << false;
}

// Types a valid viewer along with the level, so a refused level also shows whether the other
// fields are held back.
void TestFrmSettings::debugLevelMustBeWholeNumber()
{
    QFETCH(QString, level);
    QFETCH(bool, accepted);
    Fixture f;
    bool visibleAfterOk = false;
    f.open([&](frmSettings& d) {
        edit(d, "Psviewer")->setText(QStringLiteral("new viewer"));
        edit(d, "debuglevel")->setText(level);
        click(d, "CmdOK");
        // Read inside the body, because only here can it be seen whether OK closed the dialog or
        // left it open.
        visibleAfterOk = d.isVisible();
    });
    QCOMPARE(visibleAfterOk, !accepted);
    if (accepted) {
        QVERIFY(f.t.ui.messages.empty());
        QCOMPARE(f.t.state.settings.appSettings.debuglevel, level);
        QVERIFY(f.stored("debuglevel"));
    } else {
        QCOMPARE(f.t.ui.messageTexts(),
                 QStringList{"The debug level must be a whole number from 0 to 32767."});
        QCOMPARE(f.t.state.settings.appSettings.debuglevel, QStringLiteral("3"));
        // The viewer was valid but must not be taken over either: the level has to be checked
        // before any field is stored.
        QCOMPARE(f.t.state.settings.appSettings.psviewer, QStringLiteral("gv"));
        QVERIFY(!f.stored("debuglevel"));
    }
}

void TestFrmSettings::textIndexSetting_data()
{
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("languages");
    QTest::addColumn<bool>("accepted");
    // Empty both where no languages were set and where the input was refused, since the fixture
    // starts without any.
    QTest::addColumn<QString>("storedLanguages"); // what the store gives back
    QTest::newRow("left as it was") << true << "" << true << "";
    QTest::newRow("off") << false << "" << true << "";
    // Blanks around the names are dropped, so " deu + eng " comes back as "deu+eng".
    QTest::newRow("languages") << true << " deu + eng " << true << "deu+eng";
    QTest::newRow("underscore name") << true << "chi_sim" << true << "chi_sim";
    // A blank inside a part makes the whole entry invalid, unlike the blanks around the names two
    // rows up.
    QTest::newRow("option smuggled in") << true << "eng --psm" << false << "";
    QTest::newRow("empty part") << true << "eng++deu" << false << "";
    QTest::newRow("path") << true << "../eng" << false << "";
}

void TestFrmSettings::textIndexSetting()
{
    QFETCH(bool, on);
    QFETCH(QString, languages);
    QFETCH(bool, accepted);
    QFETCH(QString, storedLanguages);
    Fixture f;
    int told = 0;
    // Counts how often the program is told that the text index settings have changed.
    f.t.state.settings.textIndexChanged = [&] { ++told; };
    bool checkedAtOpen = false;
    bool visibleAfterOk = false;
    f.open([&](frmSettings& d) {
        auto* box = d.findChild<QCheckBox*>(QStringLiteral("TextIndex"));
        checkedAtOpen = box->isChecked();
        box->setChecked(on);
        edit(d, "TextIndexLanguages")->setText(languages);
        click(d, "CmdOK");
        visibleAfterOk = d.isVisible();
    });
    QVERIFY2(checkedAtOpen, "on until turned off");
    QCOMPARE(visibleAfterOk, !accepted);
    // Works because the index starts switched on and without languages: the row "off" differs
    // through the box, the accepted language rows through their text, and "left as it was" through
    // neither, so it expects no call. Refused rows expect none either.
    const bool changed = accepted && (!on || !storedLanguages.isEmpty());
    QCOMPARE(told, changed ? 1 : 0);
    // A refused entry leaves the index as it was, which is on; an accepted one takes the state of
    // the box.
    QCOMPARE(f.t.state.settings.textIndexEnabled(), !accepted || on);
    QCOMPARE(f.t.state.settings.textIndexLanguages().join(QLatin1Char('+')), storedLanguages);
    QCOMPARE(f.t.ui.messages.empty(), accepted);
}

void TestFrmSettings::serverListAsStored()
{
    Fixture f;
    // The ids are out of order, 1, 3, 2, to show that the list follows the stored order and does
    // not sort by id. The second server has no user, so its row is the bare address without
    // brackets.
    f.storeServers({server("1", "a.lan", "fred", "pw1"), server("3", "c.lan", "", "pw3"),
                    server("2", "b.lan", "wilma", "pw2")});
    f.open([](frmSettings& d) {
        QCOMPARE(listTexts(d), (QStringList{"a.lan (fred)", "c.lan", "b.lan (wilma)"}));
        QVERIFY(button(d, "cmdAddServer")->isEnabled());
        // Nothing chosen: nothing to edit, remove or move.
        for (const char* name :
             {"cmdEditServer", "cmdRemoveServer", "cmdServerUp", "cmdServerDown"})
            QVERIFY2(!button(d, name)->isEnabled(), name);
        // The first row has nothing above it, so it can be edited, removed and moved down, but not
        // up.
        serverList(d)->setCurrentRow(0);
        QVERIFY(button(d, "cmdEditServer")->isEnabled());
        QVERIFY(button(d, "cmdRemoveServer")->isEnabled());
        QVERIFY(!button(d, "cmdServerUp")->isEnabled());
        QVERIFY(button(d, "cmdServerDown")->isEnabled());
        // The last of the three rows, the mirror image: up is possible, down is not.
        serverList(d)->setCurrentRow(2);
        QVERIFY(button(d, "cmdServerUp")->isEnabled());
        QVERIFY(!button(d, "cmdServerDown")->isEnabled());
        click(d, "cmdCancel");
    });
}

// Each row is a small script: every step is a command, with its argument, if it has one, as the
// last word. Row numbers count from 0 and refer to the list as it stands at that step.
void TestFrmSettings::serverListChanges_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("changed"); // times the run was told
    // The new server gets id 4, the one after the highest in use. Its user is not typed by the
    // test but offered by the dialog from the first server's settings, "tester".
    const QString added = QStringLiteral("4|d.lan|tester|new pw|0|30");
    QTest::newRow("OK, list untouched") << QStringList{"ok"} << THREE << 0;
    QTest::newRow("add") << QStringList{"add d.lan", "ok"} << THREE + QStringList{added} << 1;
    // The script leaves user and password alone, so "wilma" and "pw2" must survive while address,
    // autologon and interval change.
    QTest::newRow("edit") << QStringList{"select 1", "edit b2.lan", "ok"}
                          << QStringList{THREE[0], "2|b2.lan|wilma|pw2|1|600", THREE[2]} << 1;
    QTest::newRow("edit by double click")
        << QStringList{"double click 2", "ok"}
        << QStringList{THREE[0], THREE[1], "3|c2.lan|barney|pw3|1|600"} << 1;
    QTest::newRow("remove") << QStringList{"select 0", "remove", "ok"}
                            << QStringList{THREE[1], THREE[2]} << 1;
    QTest::newRow("up") << QStringList{"select 2", "up", "ok"}
                        << QStringList{THREE[0], THREE[2], THREE[1]} << 1;
    QTest::newRow("down") << QStringList{"select 0", "down", "ok"}
                          << QStringList{THREE[1], THREE[0], THREE[2]} << 1;
    // Traced through: a, b, c loses row 0 and becomes b, c; adding gives b, c, d; row 1 is now c,
    // and moving it up gives c, b, d. All of it is stored by one OK, hence one notification.
    QTest::newRow("several at once")
        << QStringList{"select 0", "remove", "add d.lan", "select 1", "up", "ok"}
        << QStringList{THREE[2], THREE[1], added} << 1;
    // Remove acts on the chosen row, so this relies on a new server being selected once it has
    // been added. The list then equals the stored one again, and OK must not report a change.
    QTest::newRow("added, back again") << QStringList{"add d.lan", "remove", "ok"} << THREE << 0;
    QTest::newRow("server dialog cancelled")
        << QStringList{"select 1", "cancel edit x.lan", "cancel add d.lan", "ok"} << THREE << 0;
    QTest::newRow("Cancel") << QStringList{"select 0", "remove", "add d.lan", "cancel"} << THREE
                            << 0;
    QTest::newRow("close box") << QStringList{"select 1", "edit b2.lan", "close"} << THREE << 0;
}

// What the list shows is what OK stores, in its order; Cancel, the close box
// and the server dialog's Cancel store nothing.
void TestFrmSettings::serverListChanges()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);
    QFETCH(int, changed);
    Fixture f;
    f.storeServers({server("1", "a.lan", "fred", "pw1"), server("2", "b.lan", "wilma", "pw2"),
                    server("3", "c.lan", "barney", "pw3")});
    int told = 0;
    // Set after the servers were stored, so saving them during the setup is not counted.
    f.t.state.servers.changed = [&] { ++told; };
    f.open([&](frmSettings& d) {
        for (const QString& step : steps) {
            // The last word of the step: "double click 2" gives "2", "add d.lan" gives "d.lan",
            // and a step without a blank gives itself.
            const QString arg = step.section(QLatin1Char(' '), -1);
            if (step.startsWith(QLatin1String("select "))) {
                serverList(d)->setCurrentRow(arg.toInt());
            } else if (step.startsWith(QLatin1String("double click "))) {
                QListWidget* list = serverList(d);
                const QRect rect = list->visualItemRect(list->item(arg.toInt()));
                // The plain click chooses the row first; the body for the server dialog is queued
                // after it, right before the double click that opens that dialog.
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
                f.onServerDialog([](frmServer& s) {
                    s.findChild<QLineEdit*>(QStringLiteral("faxserver"))->setText("c2.lan");
                    s.findChild<QCheckBox*>(QStringLiteral("Autologon"))->setChecked(true);
                    s.findChild<QSpinBox*>(QStringLiteral("pollinterval"))->setValue(600);
                    click(s, "CmdOK");
                });
                QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rect.center());
            } else if (step.startsWith(QLatin1String("add ")) ||
                       step.startsWith(QLatin1String("edit ")) ||
                       step.startsWith(QLatin1String("cancel "))) {
                // The trailing blank tells "cancel edit x.lan", which cancels the server dialog,
                // from the plain "cancel" further down, which cancels the settings dialog.
                const bool cancel = step.startsWith(QLatin1String("cancel "));
                // Also true for "cancel add d.lan", so a cancelled step still presses the right
                // button in the settings dialog.
                const bool add = step.contains(QLatin1String("add "));
                f.onServerDialog([&, arg, cancel, add](frmServer& s) {
                    // An edit shows the server's own values; a new one the
                    // first server's user.
                    auto* user = s.findChild<QLineEdit*>(QStringLiteral("user"));
                    // The expected "wilma" ties every edit step to the server with id 2. A new
                    // script that edits another server this way would fail here.
                    QCOMPARE(user->text(),
                             add ? QStringLiteral("tester") : QStringLiteral("wilma"));
                    s.findChild<QLineEdit*>(QStringLiteral("faxserver"))->setText(arg);
                    if (add) {
                        s.findChild<QLineEdit*>(QStringLiteral("password"))->setText("new pw");
                    } else {
                        s.findChild<QCheckBox*>(QStringLiteral("Autologon"))->setChecked(true);
                        s.findChild<QSpinBox*>(QStringLiteral("pollinterval"))->setValue(600);
                    }
                    click(s, cancel ? "cmdCancel" : "CmdOK");
                });
                // The body queued above runs during this click, so the next step finds the server
                // dialog already closed.
                click(d, add ? "cmdAddServer" : "cmdEditServer");
            } else if (step == QLatin1String("remove")) {
                click(d, "cmdRemoveServer");
            } else if (step == QLatin1String("up")) {
                click(d, "cmdServerUp");
            } else if (step == QLatin1String("down")) {
                click(d, "cmdServerDown");
            } else if (step == QLatin1String("ok")) {
                click(d, "CmdOK");
            } else if (step == QLatin1String("cancel")) {
                click(d, "cmdCancel");
            } else if (step == QLatin1String("close")) {
                d.close();
            }
        }
        QVERIFY(!d.isVisible());
    });
    QVERIFY(f.t.ui.modalHandlers.empty()); // every server dialog was shown
    // Compared through a fresh store, so order, ids and passwords are those a new start would see.
    QCOMPARE(storedServers(f.t), expected);
    QCOMPARE(told, changed);
    QVERIFY(f.t.ui.messages.empty());

    // The next opening shows what is stored, not what was typed.
    f.open([&](frmSettings& d) {
        // Compares just the number of rows; after Cancel or the close box it must be back to the
        // stored three.
        QCOMPARE(listTexts(d).size(), expected.size());
        click(d, "cmdCancel");
    });
}

void TestFrmSettings::serverNeedsAnAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("stored"); // empty: refused
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("only blanks") << "  \t "
                                 << "";
    QTest::newRow("blanks around") << " fax.lan:4559 "
                                   << "fax.lan:4559";
    // The colons inside the brackets belong to the address, so it must come through unchanged.
    QTest::newRow("IPv6 with port") << "[::1]:4559"
                                    << "[::1]:4559";
}

// The server dialog refuses an empty address, saying which field it wants,
// and stays open with what was typed.
void TestFrmSettings::serverNeedsAnAddress()
{
    QFETCH(QString, address);
    QFETCH(QString, stored);
    Fixture f;
    f.open([&](frmSettings& d) {
        f.onServerDialog([&](frmServer& s) {
            // The password is typed as well, so that a refusal can be shown to keep the rest of
            // the input.
            auto* faxserver = s.findChild<QLineEdit*>(QStringLiteral("faxserver"));
            faxserver->setText(address);
            s.findChild<QLineEdit*>(QStringLiteral("password"))->setText("pw");
            click(s, "CmdOK");
            if (stored.isEmpty()) {
                QVERIFY(s.isVisible());
                QCOMPARE(f.t.ui.messageTexts(),
                         QStringList{"Enter the fax server's address in \"Server\"."});
                QCOMPARE(s.findChild<QLineEdit*>(QStringLiteral("password"))->text(), "pw");
                // After a refusal the dialog is still open and has to be cancelled, or the
                // settings dialog behind it could not go on.
                click(s, "cmdCancel");
            }
            QVERIFY(!s.isVisible());
        });
        click(d, "cmdAddServer");
        // Checked before OK: a server that was refused and then cancelled must not leave a row in
        // the list.
        QCOMPARE(serverList(d)->count(), stored.isEmpty() ? 0 : 1);
        click(d, "CmdOK");
    });
    // The first server in an empty store gets id 1. The address is stored without the blanks
    // around it: " fax.lan:4559 " is expected as "fax.lan:4559".
    QCOMPARE(storedServers(f.t),
             stored.isEmpty() ? QStringList() : QStringList{"1|" + stored + "|tester|pw|0|30"});
    // OK with an empty list must not create the servers key.
    QCOMPARE(f.t.userHive.keyExists(SERVERS_KEY), !stored.isEmpty());
}

// A password that is not typed in the dialog is the store's: one the keyring
// answers while the dialog is open is kept, nothing is stored over one that
// could not be read, and only a typed one is written.
void TestFrmSettings::untypedPasswordStaysTheStores()
{
    Fixture f;
    // Holds back the answers to read requests until the test gives them, so they can arrive while
    // the dialog is open.
    tolvex::test::HeldKeyrings keyrings;
    ServerStore& servers = f.t.state.servers;
    f.storeServers({server("1", "a.lan", "fred", "pw1"), server("2", "b.lan", "wilma", "pw2")});
    const QString one = SERVERS_KEY + QStringLiteral("\\1");
    const QString two = SERVERS_KEY + QStringLiteral("\\2");
    // The keyring holds both now; the file none.
    QVERIFY(f.t.userHive.deleteValue(one, QStringLiteral("password")));
    QVERIFY(f.t.userHive.deleteValue(two, QStringLiteral("password")));
    // Set after the servers were saved, so the setup does not show up among the recorded keyring
    // calls.
    servers.setSecretStoreFactory(keyrings.factory());
    servers.load();
    // Asks for both passwords, but no answer comes yet. When the dialog opens, the store therefore
    // knows neither of them.
    servers.readKeyringPasswords({});
    QCOMPARE(keyrings.calls(QStringLiteral("1")), QStringList{"read"});
    f.open([&](frmSettings& d) {
        serverList(d)->setCurrentRow(0);
        f.onServerDialog([](frmServer& s) {
            auto* password = s.findChild<QLineEdit*>(QStringLiteral("password"));
            QCOMPARE(password->echoMode(), QLineEdit::Password);
            // The field is empty and the placeholder stands in for the password, so leaving it
            // empty has to mean "keep", not "delete".
            QCOMPARE(password->text(), QString());
            QCOMPARE(password->placeholderText(), QStringLiteral("as stored"));
            // Changes something other than the password, so server 1 is saved as edited although
            // its password was not typed.
            s.findChild<QLineEdit*>(QStringLiteral("user"))->setText("barney");
            click(s, "CmdOK");
        });
        click(d, "cmdEditServer");
        serverList(d)->setCurrentRow(1);
        f.onServerDialog([](frmServer& s) {
            // Server 2 is the opposite case: here the password is typed, and the keyring's answer
            // comes after that.
            s.findChild<QLineEdit*>(QStringLiteral("password"))->setText("typed");
            click(s, "CmdOK");
        });
        click(d, "cmdEditServer");
        // Meanwhile the keyring answers.
        keyrings[QStringLiteral("1")].reads.at(0)({SecretStore::Status::Ok, "from keyring"});
        // This late answer must not replace what the user has typed in the meantime.
        keyrings[QStringLiteral("2")].reads.at(0)({SecretStore::Status::Ok, "old"});
        click(d, "CmdOK");
    });
    // The answer arrived after the server dialog had closed, so OK has to take the password from
    // the store at that moment and not from a copy made when the dialog opened.
    QCOMPARE(servers.servers.at(0).password, QStringLiteral("from keyring"));
    QCOMPARE(servers.servers.at(0).user, QStringLiteral("barney"));
    QCOMPARE(servers.servers.at(1).password, QStringLiteral("typed"));
    // The password of server 1 must not find its way back into the file just because its user was
    // changed.
    QVERIFY(!f.t.userHive.value(one, QStringLiteral("password")));
    // The typed password is written to the file in the form the fake protection gives it, a byte
    // array, not as plain text.
    QCOMPARE(f.t.userHive.value(two, QStringLiteral("password")),
             std::optional<RegValue>(QByteArray("P:typed")));
    QCOMPARE(keyrings.calls(QStringLiteral("1")), QStringList{"read"});
    // One write, with the typed password. Server 1 has just its read, so an edit without a typed
    // password must not write to the keyring.
    QCOMPARE(keyrings.calls(QStringLiteral("2")), (QStringList{"read", "write typed"}));
}

void TestFrmSettings::singleServerFileWrittenAsBefore_data()
{
    QTest::addColumn<QString>("psviewer"); // empty: left as it was
    QTest::addColumn<QString>("golden");
    // The expected file is the input file itself, so OK without a change must leave the content
    // exactly as it was.
    QTest::newRow("OK without a change") << ""
                                         << "singleserver.reg";
    QTest::newRow("a viewer changed") << "/usr/bin/evince --fullscreen"
                                      << "singleserver-saved.reg";
}

// A settings file of a user with one server, as the program wrote it before
// it knew further servers: OK in the dialog writes byte for byte what it
// wrote then, and no Servers key.
void TestFrmSettings::singleServerFileWrittenAsBefore()
{
    QFETCH(QString, psviewer);
    QFETCH(QString, golden);
    // The environment has to supply the source folder; without it the path starts at "/tests" and
    // copying the file below fails.
    const QString data =
        qEnvironmentVariable("TOLVEX_SOURCE_DIR") + QStringLiteral("/tests/data/settings/");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("user.reg"));
    // Works on a copy, because OK writes to the file behind the hive and the original is also the
    // expected result of the first row.
    QVERIFY(QFile::copy(data + QStringLiteral("singleserver.reg"), path));

    // A file-backed hive takes the place of the fixture's one here, since the test is about the
    // text that ends up on disk. The machine hive stays in memory and empty.
    FileHive user(path, QStringLiteral("HKEY_CURRENT_USER"), false);
    MemoryHive machine;
    Registry registry(user, machine);
    tolvex::test::FakeDataProtection protection;
    tolvex::test::FakeUserInterface ui;
    tolvex::test::FakeProcessLauncher launcher;
    tolvex::test::FakeComponentLoader components;
    // Declared after the services and before the forms, so that on leaving the test the forms go
    // first, then the state, then what both were built on.
    AppState state(Services{registry, protection, ui, launcher, components});
    Forms forms(state);
    // Settings first, then the servers, before the dialog is opened, so that it shows what the
    // file holds.
    state.settings.LoadSettings();
    state.servers.load();
    // Proves that the file was really read; with empty settings the comparison at the end would
    // say little about saving.
    QCOMPARE(state.settings.appSettings.password, QStringLiteral("secret"));
    // There is no fixture here, so the body goes straight into the queue of the fake. The cast
    // holds because the settings dialog is the one dialog this test opens.
    ui.modalHandlers.push_back([&](QDialog& dialog) {
        auto& d = static_cast<frmSettings&>(dialog);
        // The single server belongs to the settings and must not appear among the further ones.
        QCOMPARE(serverList(d)->count(), 0);
        if (!psviewer.isEmpty())
            edit(d, "Psviewer")->setText(psviewer);
        click(d, "CmdOK");
        QVERIFY(!d.isVisible());
    });
    forms.settings().Open();
    QVERIFY(ui.messages.empty());
    // Compared as text, so that a mismatch is printed readably.
    QCOMPARE(QString::fromUtf8(readAll(path)), QString::fromUtf8(readAll(data + golden)));
}

QTEST_MAIN(TestFrmSettings)
#include "test_frmsettings.moc"
