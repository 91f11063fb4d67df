// SPDX-License-Identifier: GPL-3.0-or-later
// The address-book definitions dialogs: the list and the new definition.

#include "addressbook/frmAddressBookSource.h"
#include "addressbook/frmAddressbookSetup.h"
#include "app/forms.h"
#include "support/dialogfixture.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace tolvex;
using tolvex::test::click;
using tolvex::test::edit;

namespace {

// Adds two views of the definitions to the shared dialog fixture: stored() reads what reached the
// user hive, names() what the settings hold in memory. Many tests compare both, because a change
// could arrive in one and not the other. A modal dialog runs inside the call that shows it, so the
// steps to take in it are queued with open() or onSource() before that call, and the checks after
// the call see the finished result.
struct Fixture : tolvex::test::DialogFixture
{
    // Stored definitions as "name=atype|filename", in hive order.
    QStringList stored()
    {
        QStringList out;
        for (const QString& key : t.userHive.subkeys(ADDRESSBOOKS_KEY)) {
            const QString path = ADDRESSBOOKS_KEY + QLatin1Char('\\') + key;
            auto text = [&](const char* value) {
                const auto v = t.userHive.value(path, QLatin1String(value));
                // A value that is missing or not a string becomes "?", so the comparison fails
                // with a readable text instead of std::get throwing. The tests therefore also pin
                // that atype is stored as text, as in "Book=0|path".
                return v && std::holds_alternative<QString>(*v) ? std::get<QString>(*v)
                                                                : QStringLiteral("?");
            };
            out << key + QLatin1Char('=') + text("atype") + QLatin1Char('|') + text("filename");
        }
        return out;
    }
    QStringList names()
    {
        QStringList out;
        // Stops at the count, so a stale name left in a later slot does not show here.
        // deleteKeepsFileAndOrder looks at the freed slot itself for that reason.
        for (int i = 0; i < t.state.settings.addressBookDefCount; ++i)
            out << t.state.settings.addressBookDefs[i].name;
        return out;
    }
    void open(const std::function<void(frmAddressbookSetup&)>& body)
    {
        // Queued first, because Open() shows the dialog and body has to be waiting by then. Bodies
        // may capture local variables by reference, since they run before open() returns.
        onModal(body);
        forms.addressbookSetup().Open();
    }
    // Queues what the definition dialog does when "New" shows it.
    void onSource(const std::function<void(frmAddressBookSource&)>& body) { onModal(body); }
};

QStringList listed(QDialog& d)
{
    QStringList out;
    auto* list = d.findChild<QListWidget*>(QStringLiteral("AddressBooks"));
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

void selectRow(QDialog& d, int row)
{
    auto* list = d.findChild<QListWidget*>(QStringLiteral("AddressBooks"));
    // Rows count from 0 in list order, so row 0 is the first definition. This sets the current row
    // directly, without a mouse click.
    list->setCurrentRow(row);
}

// Types into the definition dialog and presses Ok; the dialog's state after
// that is checked by the caller.
void defineThrough(Fixture& f, const QString& name, const QString& path, bool expectHidden)
{
    // Captures by value, because the steps run only when a later click on "CmdAdd" shows the
    // dialog. By then defineThrough has returned and the temporary strings passed to it are gone.
    f.onSource([=](frmAddressBookSource& s) {
        edit(s, "Adrbookname")->setText(name);
        edit(s, "adrtextfilename")->setText(path);
        click(s, "CmdOk");
        // An accepted Ok hides the dialog and a refused one leaves it open, so expectHidden is
        // true for success. A failed comparison marks the test as failed but returns from this
        // lambda only; the calling test runs on.
        QCOMPARE(!s.isVisible(), expectHidden);
    });
}

} // namespace

// QTestLib runs the private slots in the order of their declaration and calls refusals() once for
// each row of refusals_data(). Each test function builds its own Fixture, so no definition made in
// one test is carried into the next through it.
class TestFrmAddressbookSetup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the first test function, so Qt's test locations for settings and data are
    // in force before a fixture is built.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void controlsAsDesigned();
    void newWithInitialTextsCreatesEmptyBook();
    void secondNewShowsPreviousTexts();
    void existingFileIsKeptAndDefined();
    void cancelChangesNothing();
    void deleteKeepsFileAndOrder();
    void deleteWithoutSelectionChangesNothing();
    void refusals_data();
    void refusals();
    void refusedWhenFull();
    void creationFailureStoresNothing();
};

// Pins texts, initial values and enabled states of both dialogs without opening either. The object
// names used here are the ones the helpers and the other tests search for, so renaming a control
// breaks more than this test.
void TestFrmAddressbookSetup::controlsAsDesigned()
{
    Fixture f;
    frmAddressbookSetup& setup = f.forms.addressbookSetup();
    QCOMPARE(setup.windowTitle(), QStringLiteral("Define addressbook"));
    QVERIFY(setup.findChild<QListWidget*>(QStringLiteral("AddressBooks")));
    // text() returns the label with its ampersand, which marks the shortcut letter, so the
    // expected texts contain it as well.
    const std::pair<const char*, const char*> buttons[] = {
        {"CmdAdd", "&New"}, {"CmdEdit", "&Edit"}, {"CmdDelete", "&Delete"}, {"CmdOk", "&Ok"}};
    for (const auto& [name, text] : buttons)
        QCOMPARE(setup.findChild<QPushButton*>(QLatin1String(name))->text(), QLatin1String(text));
    // Edit has no action and cannot be pressed.
    auto* cmdEdit = setup.findChild<QPushButton*>(QStringLiteral("CmdEdit"));
    QVERIFY(!cmdEdit->isEnabled());
    QTest::mouseClick(cmdEdit, Qt::LeftButton);
    // No dialog has been shown modally so far, so an entry here could only come from the click on
    // the disabled button.
    QVERIFY(f.t.ui.modalShown.isEmpty());

    frmAddressBookSource& s = f.forms.addressBookSource();
    QCOMPARE(s.windowTitle(), QStringLiteral("Addressbook"));
    QCOMPARE(edit(s, "Adrbookname")->text(), QStringLiteral("address book"));
    QCOMPARE(edit(s, "adrtextfilename")->text(),
             QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
                 QStringLiteral("/test.phb"));
    QVERIFY(edit(s, "Text3")->text().isEmpty());
    QVERIFY(!edit(s, "Text3")->isEnabled());
    auto* option1 = s.findChild<QRadioButton*>(QStringLiteral("Option1"));
    QCOMPARE(option1->text(), QStringLiteral("&Textfile (Vava-Style):"));
    QVERIFY(option1->isChecked() && option1->isEnabled());
    QCOMPARE(s.findChild<QRadioButton*>(QStringLiteral("Option2"))->text(),
             QStringLiteral("O&utlookcontacts"));
    QVERIFY(!s.findChild<QRadioButton*>(QStringLiteral("Option2"))->isEnabled());
    QCOMPARE(s.findChild<QRadioButton*>(QStringLiteral("Option3"))->text(),
             QStringLiteral("O&dbc"));
    QVERIFY(!s.findChild<QRadioButton*>(QStringLiteral("Option3"))->isEnabled());
    QCOMPARE(s.findChild<QPushButton*>(QStringLiteral("CmdOk"))->text(), QStringLiteral("&Ok"));
    QCOMPARE(s.findChild<QPushButton*>(QStringLiteral("CmdCancel"))->text(),
             QStringLiteral("&Cancel"));
}

// Presses Ok without touching the initial texts. The book must be created at the suggested path
// and its definition added behind the existing one, in memory and in the hive.
void TestFrmAddressbookSetup::newWithInitialTextsCreatesEmptyBook()
{
    Fixture f;
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QVERIFY(QDir().mkpath(docs));
    const QString path = docs + QStringLiteral("/test.phb");
    // A file left by an earlier run would be kept as it is, as existingFileIsKeptAndDefined shows,
    // and the content check below would then prove nothing about creation.
    QFile::remove(path);
    f.define(QStringLiteral("Old"), f.write("old.phb", "PBOOK1.1"));
    f.open([&](frmAddressbookSetup& d) {
        QCOMPARE(listed(d), QStringList{"Old"});
        // Must come before the click on "CmdAdd", which returns only after the definition dialog
        // has finished. The list can therefore be compared right after it.
        f.onSource([](frmAddressBookSource& s) { click(s, "CmdOk"); });
        click(d, "CmdAdd");
        QCOMPARE(listed(d), (QStringList{"Old", "address book"}));
        click(d, "CmdOk");
        QVERIFY(!d.isVisible());
    });
    // A new book consists of the eight bytes of the signature and no entries.
    QCOMPARE(f.read(path), QByteArray("PBOOK1.1"));
    QFile::remove(path);
    QCOMPARE(f.names(), (QStringList{"Old", "address book"}));
    QCOMPARE(f.t.state.settings.addressBookDefs[1].filename, path);
    QCOMPARE(f.t.state.settings.addressBookDefs[1].atype, 0);
    // Looks for the new definition alone. Its type is the number 0 in memory but the text "0" in
    // the hive.
    QVERIFY(f.stored().contains(QStringLiteral("address book=0|") + path));
    QVERIFY(f.t.ui.messages.empty());
}

// The definition dialog keeps its texts after Ok, so the next "New" shows "First" and its path
// again. Closing it from the title bar ends that, and the "New" after it shows the initial texts.
void TestFrmAddressbookSetup::secondNewShowsPreviousTexts()
{
    Fixture f;
    const QString path = f.dir.filePath(QStringLiteral("first.phb"));
    f.open([&](frmAddressbookSetup& d) {
        defineThrough(f, QStringLiteral("First"), path, true);
        click(d, "CmdAdd");
        // Queued after the first click has used up the earlier steps, so these apply to the second
        // showing of the dialog.
        f.onSource([&](frmAddressBookSource& s) {
            QCOMPARE(edit(s, "Adrbookname")->text(), QStringLiteral("First"));
            QCOMPARE(edit(s, "adrtextfilename")->text(), path);
            click(s, "CmdCancel");
        });
        click(d, "CmdAdd");
    });
    QCOMPARE(f.names(), QStringList{"First"});

    // Closed from its title bar, the definition dialog starts afresh.
    f.open([&](frmAddressbookSetup& d) {
        f.onSource([](frmAddressBookSource& s) { s.close(); });
        click(d, "CmdAdd");
        // An object given to deleteLater() goes away only when its DeferredDelete event is
        // delivered. Sending those events here completes the deletion before the next click asks
        // for the dialog.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        f.onSource([](frmAddressBookSource& s) {
            QCOMPARE(edit(s, "Adrbookname")->text(), QStringLiteral("address book"));
            click(s, "CmdCancel");
        });
        click(d, "CmdAdd");
    });
}

void TestFrmAddressbookSetup::existingFileIsKeptAndDefined()
{
    Fixture f;
    // Any file, also one that is no phone book, is taken as it is.
    const QByteArray content = "PBOOK1.1Ann|111||||||0|";
    const QString book = f.write("book.phb", content);
    const QString other = f.write("notes.txt", "not a phone book\n");
    f.open([&](frmAddressbookSetup& d) {
        defineThrough(f, QStringLiteral("Book"), book, true);
        click(d, "CmdAdd");
        defineThrough(f, QStringLiteral("Notes"), other, true);
        click(d, "CmdAdd");
        QCOMPARE(listed(d), (QStringList{"Book", "Notes"}));
    });
    QCOMPARE(f.read(book), content);
    QCOMPARE(f.read(other), QByteArray("not a phone book\n"));
    // Compares the whole list, so the order counts too: the definitions lie in the hive in the
    // order in which they were made.
    QCOMPARE(f.stored(), (QStringList{"Book=0|" + book, "Notes=0|" + other}));
}

// Changes the path before cancelling, so the check for the missing file shows that typing a path
// creates nothing; that is left to Ok.
void TestFrmAddressbookSetup::cancelChangesNothing()
{
    Fixture f;
    const QString path = f.dir.filePath(QStringLiteral("never.phb"));
    f.open([&](frmAddressbookSetup& d) {
        f.onSource([&](frmAddressBookSource& s) {
            edit(s, "adrtextfilename")->setText(path);
            click(s, "CmdCancel");
        });
        click(d, "CmdAdd");
        QVERIFY(listed(d).isEmpty());
    });
    QVERIFY(!QFileInfo::exists(path));
    QCOMPARE(f.t.state.settings.addressBookDefCount, 0);
    QVERIFY(f.stored().isEmpty());
}

// Deleting the first of three definitions makes the others move up: A, B, C in slots 0 to 2 become
// B, C and an empty slot. The phone book file of A stays on disk with its content.
void TestFrmAddressbookSetup::deleteKeepsFileAndOrder()
{
    Fixture f;
    const QString a = f.write("a.phb", "PBOOK1.1A|1||||||0|");
    const QString b = f.write("b.phb", "PBOOK1.1");
    const QString c = f.write("c.phb", "PBOOK1.1C|3||||||0|");
    f.define(QStringLiteral("A"), a);
    f.define(QStringLiteral("B"), b);
    f.define(QStringLiteral("C"), c);
    // define() fills only the settings in memory. Saving puts all three into the hive, so the
    // later check shows that the deletion was carried over to it.
    QVERIFY(f.t.state.settings.SaveAddressBookDefs());
    f.open([&](frmAddressbookSetup& d) {
        selectRow(d, 0);
        click(d, "CmdDelete");
        QCOMPARE(listed(d), (QStringList{"B", "C"}));
    });
    QCOMPARE(f.names(), (QStringList{"B", "C"}));
    // Slot 2 held C before the move. names() ends at the new count of 2 and would not notice a
    // leftover there.
    QVERIFY(f.t.state.settings.addressBookDefs[2].name.isEmpty());
    QCOMPARE(f.stored(), (QStringList{"B=0|" + b, "C=0|" + c}));
    QCOMPARE(f.read(a), QByteArray("PBOOK1.1A|1||||||0|"));
}

void TestFrmAddressbookSetup::deleteWithoutSelectionChangesNothing()
{
    Fixture f;
    f.define(QStringLiteral("A"), f.write("a.phb", "PBOOK1.1"));
    QVERIFY(f.t.state.settings.SaveAddressBookDefs());
    f.open([](frmAddressbookSetup& d) {
        // No row was selected first, so "Delete" has nothing to act on and must not fall back to
        // the only entry.
        click(d, "CmdDelete");
        QCOMPARE(listed(d), QStringList{"A"});
    });
    QCOMPARE(f.names(), QStringList{"A"});
    QCOMPARE(f.stored().size(), 1);
}

// Each row gives a name to type and the one message it must produce, with "Home" already defined
// by refusals().
void TestFrmAddressbookSetup::refusals_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty") << ""
                           << "Please enter a name for the address book.";
    QTest::newRow("blanks only") << "   "
                                 << "Please enter a name for the address book.";
    QTest::newRow("same name") << "Home"
                               << "An address book named \"Home\" already exists.";
    // Names are compared without regard to case, yet the message quotes the name as typed: "HOME",
    // not the stored "Home".
    QTest::newRow("same name, other case") << "HOME"
                                           << "An address book named \"HOME\" already exists.";
    const QString path = QStringLiteral("The name of an address book cannot contain \"\\\", a "
                                        "line break, a tab or another control character.");
    // The backslash separates the parts of a hive path, and a definition's name is used as its
    // key, as stored() shows.
    QTest::newRow("backslash") << "a\\b" << path;
    QTest::newRow("line break") << "a\nb" << path;
    QTest::newRow("carriage return") << "a\rb" << path;
    QTest::newRow("tab") << "a\tb" << path;
    QTest::newRow("escape") << "a\x1b" << path;
    QTest::newRow("DEL") << "a\x7f" << path;
}

void TestFrmAddressbookSetup::refusals()
{
    QFETCH(QString, name);
    QFETCH(QString, message);
    Fixture f;
    const QByteArray content = "PBOOK1.1Mum|1||||||0|";
    const QString home = f.write("home.phb", content);
    f.define(QStringLiteral("Home"), home);
    QVERIFY(f.t.state.settings.SaveAddressBookDefs());
    // Taken after saving, so it holds "Home" and any write made during the refusal shows up as a
    // difference.
    const QStringList before = f.stored();
    const QString fresh = f.dir.filePath(QStringLiteral("fresh.phb"));
    f.open([&](frmAddressbookSetup& d) {
        // Pointing at the existing book as well: it must stay as it is.
        defineThrough(f, name, name == QLatin1String("Home") ? home : fresh, false);
        click(d, "CmdAdd");
        QCOMPARE(listed(d), QStringList{"Home"});
    });
    // Exactly one message is expected: a second one, from the list dialog for instance, would fail
    // here.
    QCOMPARE(f.t.ui.messageTexts(), QStringList{message});
    QCOMPARE(f.names(), QStringList{"Home"});
    QCOMPARE(f.stored(), before);
    QCOMPARE(f.read(home), content);
    QVERIFY(!QFileInfo::exists(fresh));
}

// The limit is checked in two places: by Ok in a definition dialog that is already open, and by
// "New" in the list, which reports it without showing the definition dialog.
void TestFrmAddressbookSetup::refusedWhenFull()
{
    Fixture f;
    const QString book = f.write("book.phb", "PBOOK1.1");
    // All definitions may point at the same file, since only their names have to differ.
    for (int i = 0; i < MAX_ADDRESS_BOOK_DEFS; ++i)
        f.define(QStringLiteral("Book %1").arg(i), book);
    const QString fresh = f.dir.filePath(QStringLiteral("fresh.phb"));
    // The dialog was open already when the last place was taken.
    f.onSource([&](frmAddressBookSource& s) {
        edit(s, "Adrbookname")->setText(QStringLiteral("One more"));
        edit(s, "adrtextfilename")->setText(fresh);
        click(s, "CmdOk");
        QVERIFY(s.isVisible());
    });
    // Shows the definition dialog directly, because "New" would refuse before getting that far.
    f.t.ui.showModal(f.forms.addressBookSource());
    f.open([](frmAddressbookSetup& d) { click(d, "CmdAdd"); });
    // The limit is spelled out here, so a new value of MAX_ADDRESS_BOOK_DEFS that reaches the
    // message needs a change in this text too.
    const QString full = QStringLiteral("No more than 101 address books can be defined.");
    QCOMPARE(f.t.ui.messageTexts(), (QStringList{full, full}));
    // The definition dialog appears once, from the direct call. A second entry for it would mean
    // that "New" had opened it in spite of the full table.
    QCOMPARE(f.t.ui.modalShown, (QStringList{"frmAddressBookSource", "frmAddressbookSetup"}));
    QCOMPARE(f.t.state.settings.addressBookDefCount, MAX_ADDRESS_BOOK_DEFS);
    QVERIFY(!QFileInfo::exists(fresh));
    // The definitions above were never saved, so an empty hive shows that neither refusal wrote
    // anything.
    QVERIFY(f.stored().isEmpty());
}

// Two ways for creation to fail: the parent folder does not exist, or the path is itself a folder.
// In both cases the dialog stays open, a message names the path and no definition is added.
void TestFrmAddressbookSetup::creationFailureStoresNothing()
{
    Fixture f;
    const QString path = f.dir.filePath(QStringLiteral("no/such/folder/book.phb"));
    const QString folder = f.dir.filePath(QStringLiteral("folder.phb"));
    QVERIFY(QDir().mkdir(folder));
    f.open([&](frmAddressbookSetup& d) {
        defineThrough(f, QStringLiteral("Lost"), path, false);
        click(d, "CmdAdd");
        defineThrough(f, QStringLiteral("Folder"), folder, false);
        click(d, "CmdAdd");
        QVERIFY(listed(d).isEmpty());
    });
    QCOMPARE(f.t.ui.messages.size(), size_t(2));
    QVERIFY2(f.t.ui.messages[0].text.contains(path), qPrintable(f.t.ui.messages[0].text));
    QVERIFY2(f.t.ui.messages[1].text.contains(folder), qPrintable(f.t.ui.messages[1].text));
    QCOMPARE(f.t.state.settings.addressBookDefCount, 0);
    QVERIFY(f.stored().isEmpty());
    // The failed attempt must not have removed the folder or put a file in its place.
    QVERIFY(QFileInfo(folder).isDir());
}

// Creates a QApplication, which the widgets need. The include below it brings in the code moc
// generates, required because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestFrmAddressbookSetup)
#include "test_frmaddressbooksetup.moc"
