// SPDX-License-Identifier: GPL-3.0-or-later
// The settings dialog: filled from the settings, OK stores what was changed.

#include "app/forms.h"
#include "mainwindow/frmSettings.h"
#include "support/dialogfixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace tolvex;
using tolvex::test::click;
using tolvex::test::edit;

namespace {

struct Fixture : tolvex::test::DialogFixture
{
    Fixture()
    {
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
        onModal(body);
        forms.settings().Open();
    }
    std::optional<RegValue> stored(const char* name)
    {
        return t.userHive.value(SETTINGS_KEY, QLatin1String(name));
    }
};

QCheckBox* autologon(QDialog& d)
{
    return d.findChild<QCheckBox*>(QStringLiteral("Autologon"));
}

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
        typeAll(d);
        click(d, "cmdCancel");
    });
    // What was typed before a Cancel does not come back.
    f.t.state.settings.appSettings.autologon = QStringLiteral("0");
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
    const std::pair<const char*, QString> texts[] = {{"psviewer", "\"/opt/my viewer/ps\""},
                                                     {"tifviewer", "/usr/bin/tif view"},
                                                     {"debuglevel", "32767"},
                                                     {"logfile", ""},
                                                     {"autologon", "0"},
                                                     {"emailaddress", " a@b "}};
    for (const auto& [name, text] : texts) {
        const auto v = f.stored(name);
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
    QVERIFY(f.t.userHive.createKey(SETTINGS_KEY));
    f.open([](frmSettings& d) { click(d, "CmdOK"); });
    QVERIFY(!f.stored("psviewer"));
}

// Two running copies: what the other stored after this one started is not
// put back by this one's OK, unless the user changed that very field here.
void TestFrmSettings::okKeepsWhatAnotherCopyStored()
{
    Fixture f;
    QVERIFY(f.t.userHive.setValue(SETTINGS_KEY, QStringLiteral("psviewer"),
                                  QStringLiteral("other copy's viewer")));
    QVERIFY(f.t.userHive.setValue(SETTINGS_KEY, QStringLiteral("autologon"), QStringLiteral("0")));
    f.open([](frmSettings& d) {
        edit(d, "emailaddress")->setText(QStringLiteral("new@example.org"));
        autologon(d)->setChecked(false);
        click(d, "CmdOK");
    });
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
    QTest::newRow("leading zeros") << "0007" << true;
    QTest::newRow("32767") << "32767" << true;
    QTest::newRow("32768") << "32768" << false;
    QTest::newRow("negative") << "-1" << false;
    QTest::newRow("plus sign") << "+1" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("blanks around") << " 5 " << true;
    QTest::newRow("leading blank, as start-up takes it") << " 3" << true;
    QTest::newRow("only blanks") << "  " << false;
    QTest::newRow("blank inside") << "1 2" << false;
    QTest::newRow("fraction") << "1.5" << false;
    QTest::newRow("word") << "high" << false;
    QTest::newRow("huge") << "99999999999999999999" << false;
    QTest::newRow("Arabic-Indic digits") << QStringLiteral("\u0661") << false;
}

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
        QCOMPARE(f.t.state.settings.appSettings.psviewer, QStringLiteral("gv"));
        QVERIFY(!f.stored("debuglevel"));
    }
}

void TestFrmSettings::textIndexSetting_data()
{
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("languages");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("storedLanguages"); // what the store gives back
    QTest::newRow("left as it was") << true << "" << true << "";
    QTest::newRow("off") << false << "" << true << "";
    QTest::newRow("languages") << true << " deu + eng " << true << "deu+eng";
    QTest::newRow("underscore name") << true << "chi_sim" << true << "chi_sim";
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
    const bool changed = accepted && (!on || !storedLanguages.isEmpty());
    QCOMPARE(told, changed ? 1 : 0);
    QCOMPARE(f.t.state.settings.textIndexEnabled(), !accepted || on);
    QCOMPARE(f.t.state.settings.textIndexLanguages().join(QLatin1Char('+')), storedLanguages);
    QCOMPARE(f.t.ui.messages.empty(), accepted);
}

QTEST_MAIN(TestFrmSettings)
#include "test_frmsettings.moc"
