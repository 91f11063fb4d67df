// SPDX-License-Identifier: GPL-3.0-or-later
// The address book dialog and the entry dialog, driven through their object
// names with the message and modal seams answering.

#include "addressbook/frmAddressBook.h"
#include "addressbook/frmAddressDetail.h"
#include "app/forms.h"
#include "phonebook/phonebookexchange.h"
#include "sendfax/Sendfax.h"
#include "support/dialogfixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <sys/stat.h>

using namespace tolvex;
using tolvex::test::click;

namespace {

// Three entries back to back after the 8-byte header, with no line breaks. An entry is eight
// fields, each ended by "|": name, number, fields 2 to 6, and field 7, which tells the fine
// resolution. So Bob is "Bob", "222", "b2", "", "b4", "", "", "0". Ann's "a7" and Cid's " c " are
// odd texts in field 7, there to show that an operation on the book carries them along unchanged.
const QByteArray THREE = "PBOOK1.1"
                         "Ann|111|a2|a3|a4|a5|a6|a7|"
                         "Bob|222|b2||b4|||0|"
                         "Cid|333|||||| c |";

// Adds the two dialogs' own steps to the shared fixture. A failing QCOMPARE or QVERIFY inside a
// body returns from that lambda alone: the test is marked failed, but the statements after open()
// still run.
struct Fixture : tolvex::test::DialogFixture
{
    // Opens the address book dialog and runs body while it is shown.
    void open(const std::function<void(frmAddressBook&)>& body = {})
    {
        // Queued first, because Open() shows the dialog and the body has to be waiting by then.
        // When open() returns, the body has run, so tests go on to compare files and messages
        // straight away.
        onModal(body);
        forms.addressBook().Open();
    }
    // Queues what the entry dialog does when it is shown next.
    void onDetail(const std::function<void(frmAddressDetail&)>& body) { onModal(body); }
};

// Finds the list by its object name, so renaming the widget in the dialog breaks nearly all tests
// here. The result is used unchecked by rows() and selectRow().
QTreeView* listOf(QDialog& d)
{
    return d.findChild<QTreeView*>(QStringLiteral("AddressList"));
}

// "key name number" per row.
QStringList rows(QDialog& d)
{
    // Reads what the view's model shows rather than the book in memory, for example "A0 Ann 111":
    // the key from column 0's KeyRole, the name from column 0, the number from column 1. An empty
    // name leaves two spaces, as in "A3  12".
    QStringList out;
    QAbstractItemModel* m = listOf(d)->model();
    for (int r = 0; r < m->rowCount(); ++r)
        out << m->index(r, 0).data(frmAddressBook::KeyRole).toString() + QLatin1Char(' ') +
                   m->index(r, 0).data().toString() + QLatin1Char(' ') +
                   m->index(r, 1).data().toString();
    return out;
}

// Makes the row current, which in a view that allows selection also selects it. Rows count from 0,
// so row 1 of THREE is Bob.
void selectRow(QDialog& d, int row)
{
    QTreeView* view = listOf(d);
    view->setCurrentIndex(view->model()->index(row, 0));
}

// Imports path and waits for the import, which runs off the window's thread.
void importFrom(frmAddressBook& d, const QString& path)
{
    // Replaces the file chooser, so that the click opens no file dialog. The path is captured by
    // copy because the dialog keeps this function after the helper has returned.
    d.chooseImportFile = [path](QWidget&) { return path; };
    // The spy must exist before the click: it records just the signals emitted after it was made.
    // The wait then runs the event loop, which lets the result of the import reach the window, and
    // gives up after 30 seconds.
    QSignalSpy finished(&d, &frmAddressBook::importFinished);
    click(d, "CmdImport");
    QVERIFY(finished.wait(30000));
}

// The combo box of defined books. Its positions follow the order of the definitions, so the first
// f.define() in a test is index 0.
QComboBox* bookBox(QDialog& d)
{
    return d.findChild<QComboBox*>(QStringLiteral("AddressBook"));
}

} // namespace

// Needed for the "answer" column in vanishedBookCreatedAnew_data(): Qt Test stores column values
// in QVariant, which must know the type. The macro has to stand at global scope, outside the
// namespace.
Q_DECLARE_METATYPE(tolvex::UserInterface::Answer)

class TestFrmAddressBook : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs these slots in the order they are declared. A slot ending in _data is not a
    // test itself: it fills the table for its namesake, which then runs once per row. The tests
    // build their own Fixture, so none depends on an earlier one.
    void controlsAsDesigned();
    void firstOpeningShowsBookZero();
    void pickingAnotherBookListsItsFile();
    void reopeningKeepsStateUntilClosedFromTitleBar();
    void boxFollowsDefinitions();
    void deleteOnlyEntryLeavesEmptyBook();
    void deleteFirstOfThreeRekeys();
    void withoutSelectedRowNothingHappens_data();
    void withoutSelectedRowNothingHappens();
    void selectAndCancel_data();
    void selectAndCancel();
    void selectSeveralForOneSend();
    void entryDialogEditsFurtherFields();
    void importAddsAndReports();
    void refusedImportChangesNothing_data();
    void refusedImportChangesNothing();
    void largeImportKeepsTheWindowResponsive();
    void exportThenImportGivesTheBookBack_data();
    void exportThenImportGivesTheBookBack();
    void newAppendsAtEnd_data();
    void newAppendsAtEnd();
    void editKeepsOtherFieldsByteForByte();
    void cancelInEntryDialogChangesNothing();
    void entryRefusals_data();
    void entryRefusals();
    void otherFieldRefusalNamesIt();
    void existingEntryWithoutNumberStaysEditable();
    void fineResolutionBox_data();
    void fineResolutionBox();
    void fullBookRefusesNew();
    void entryDialogStartsInName();
    void vanishedBookCreatedAnew_data();
    void vanishedBookCreatedAnew();
    void unreadableBook_data();
    void unreadableBook();
    void failedSaveIsReportedAndListFollowsFile();
};

void TestFrmAddressBook::controlsAsDesigned()
{
    Fixture f;
    // Takes the forms without opening them, so no modal body is needed to look at their controls.
    frmAddressBook& d = f.forms.addressBook();
    QCOMPARE(d.windowTitle(), QStringLiteral("Address book"));
    QVERIFY(!bookBox(d)->isEditable());
    QAbstractItemModel* m = listOf(d)->model();
    QCOMPARE(m->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));
    QCOMPARE(m->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Faxnumber"));
    // Object name and label. The "&" marks the shortcut letter and is part of what text() returns,
    // so a moved shortcut fails the comparison too.
    const std::pair<const char*, const char*> buttons[] = {{"CmdAddressNew", "&New"},
                                                           {"CmdAddressEdit", "&Edit"},
                                                           {"CmdAddressDelete", "&Delete"},
                                                           {"CmdOk", "&Select"},
                                                           {"CmdCancel", "&Cancel"}};
    for (const auto& [name, text] : buttons)
        QCOMPARE(d.findChild<QPushButton*>(QLatin1String(name))->text(), QLatin1String(text));

    frmAddressDetail& e = f.forms.addressDetail();
    QCOMPARE(e.windowTitle(), QStringLiteral("Address"));
    // The object names matter beyond this test: entryDialogStartsInName() tells by them which
    // field has the focus.
    QCOMPARE(e.AName->objectName(), QStringLiteral("AName"));
    QCOMPARE(e.AFaxNumber->objectName(), QStringLiteral("AFaxNumber"));
    QCOMPARE(e.findChild<QPushButton*>(QStringLiteral("CmdOk"))->text(), QStringLiteral("&Ok"));
    QCOMPARE(e.findChild<QPushButton*>(QStringLiteral("CmdCancel"))->text(),
             QStringLiteral("C&ancel"));
}

void TestFrmAddressBook::firstOpeningShowsBookZero()
{
    Fixture f;
    f.define(QStringLiteral("Work"), f.write("work.phb", THREE));
    const QString home = f.write("home.phb", "PBOOK1.1Dad|999||||||0|");
    f.define(QStringLiteral("Home"), home);
    // A book held from before must not decide what the first opening shows.
    QVERIFY(f.t.state.addressBook.LoadPhoneBook(home).ok);

    // The state already holds Home with its single entry "Dad". The three rows of Work prove that
    // the first opening reads the book at index 0 instead of listing what is held.
    f.open([](frmAddressBook& d) {
        QCOMPARE(bookBox(d)->count(), 2);
        QCOMPARE(bookBox(d)->itemText(0), QStringLiteral("Work"));
        QCOMPARE(bookBox(d)->itemText(1), QStringLiteral("Home"));
        QCOMPARE(bookBox(d)->currentIndex(), 0);
        QCOMPARE(rows(d), (QStringList{"A0 Ann 111", "A1 Bob 222", "A2 Cid 333"}));
    });
    QCOMPARE(f.t.ui.modalShown, QStringList{"frmAddressBook"});
    QVERIFY(f.t.ui.messages.empty());
}

void TestFrmAddressBook::pickingAnotherBookListsItsFile()
{
    Fixture f;
    f.define(QStringLiteral("Work"), f.write("work.phb", THREE));
    const QString home = f.write("home.phb", "PBOOK1.1Dad|999||||||0|");
    f.define(QStringLiteral("Home"), home);
    f.open([&](frmAddressBook& d) {
        // Changed on disk after the definitions were made: the pick reads the file.
        f.write("home.phb", "PBOOK1.1Mum|888||||||0|");
        // setCurrentIndex() alone does not emit activated(), which Qt sends when a user picks an
        // item. Emitting it by hand completes the imitation of a pick; the same pair of lines is
        // used wherever a test changes books.
        bookBox(d)->setCurrentIndex(1);
        Q_EMIT bookBox(d)->activated(1);
        QCOMPARE(rows(d), QStringList{"A0 Mum 888"});
        // The pick also replaces the book held in the application state, not just the rows on
        // view.
        QCOMPARE(f.t.state.addressBook.addressEntryCount, 1);
    });
}

void TestFrmAddressBook::reopeningKeepsStateUntilClosedFromTitleBar()
{
    Fixture f;
    f.define(QStringLiteral("Work"), f.write("work.phb", THREE));
    f.define(QStringLiteral("Home"), f.write("home.phb", "PBOOK1.1Dad|999||||||0|"));
    // Cancel merely hides the dialog, so the second opening finds the same form with Home still
    // chosen. close() stands for the title bar and gives the form up, so the third opening starts
    // afresh at index 0 with the three rows of Work.
    f.open([](frmAddressBook& d) {
        bookBox(d)->setCurrentIndex(1);
        Q_EMIT bookBox(d)->activated(1);
        click(d, "CmdCancel");
        QVERIFY(!d.isVisible());
    });
    f.open([](frmAddressBook& d) {
        QCOMPARE(bookBox(d)->currentIndex(), 1);
        QCOMPARE(rows(d), QStringList{"A0 Dad 999"});
        d.close();
    });
    // The closed form is deleted through a deferred delete event, which needs an event loop to be
    // delivered. Sending such events here makes the deletion happen now, so that hasAddressBook()
    // can be checked at once.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!f.forms.hasAddressBook());
    f.open([](frmAddressBook& d) {
        QCOMPARE(bookBox(d)->currentIndex(), 0);
        QCOMPARE(rows(d).size(), 3);
    });
}

void TestFrmAddressBook::boxFollowsDefinitions()
{
    Fixture f;
    f.define(QStringLiteral("Work"), f.write("work.phb", THREE));
    f.define(QStringLiteral("Home"), f.write("home.phb", "PBOOK1.1Dad|999||||||0|"));
    f.define(QStringLiteral("Club"), f.write("club.phb", "PBOOK1.1Eve|777||||||0|"));
    f.open([](frmAddressBook& d) {
        bookBox(d)->setCurrentIndex(2);
        Q_EMIT bookBox(d)->activated(2);
    });

    // "Work" deleted, "New" added: "Club" moves to position 1 and stays the held book.
    auto& s = f.t.state.settings;
    // Shifts the definitions down from the front, so that no slot is overwritten before it has
    // been copied: Work, Home, Club becomes Home, Club, New. The count stays at 3.
    s.addressBookDefs[0] = s.addressBookDefs[1];
    s.addressBookDefs[1] = s.addressBookDefs[2];
    s.addressBookDefs[2] = AddressBookDef{QStringLiteral("New"), 0, f.write("new.phb", "PBOOK1.1")};
    f.open([](frmAddressBook& d) {
        QCOMPARE(bookBox(d)->count(), 3);
        QCOMPARE(bookBox(d)->itemText(0), QStringLiteral("Home"));
        QCOMPARE(bookBox(d)->itemText(2), QStringLiteral("New"));
        // Club was picked at index 2 and now sits at index 1. The box has to follow the book, not
        // the old position, which now belongs to New.
        QCOMPARE(bookBox(d)->currentIndex(), 1);
        QCOMPARE(rows(d), QStringList{"A0 Eve 777"});
    });
    QVERIFY(f.t.ui.messages.empty());

    // The held book's definition gone altogether: the first book is read.
    s.addressBookDefs[1] = s.addressBookDefs[2];
    // Home and New remain. The freed slot is cleared and the count lowered to match, and the box
    // must then offer two books. With Club no longer defined, the dialog falls back to index 0,
    // Home.
    s.addressBookDefs[2] = AddressBookDef{};
    s.addressBookDefCount = 2;
    f.open([](frmAddressBook& d) {
        QCOMPARE(bookBox(d)->count(), 2);
        QCOMPARE(bookBox(d)->currentIndex(), 0);
        QCOMPARE(rows(d), QStringList{"A0 Dad 999"});
    });
}

void TestFrmAddressBook::deleteOnlyEntryLeavesEmptyBook()
{
    Fixture f;
    const QString path = f.write("one.phb", "PBOOK1.1Dad|999||||||0|");
    f.define(QStringLiteral("One"), path);
    f.open([](frmAddressBook& d) {
        selectRow(d, 0);
        click(d, "CmdAddressDelete");
        QVERIFY(rows(d).isEmpty());
        QVERIFY(d.isVisible());
    });
    // An empty book is still a valid file: the 8-byte header stays when the last entry goes.
    QCOMPARE(f.read(path), QByteArray("PBOOK1.1"));
    QVERIFY(f.t.ui.messages.empty());
}

void TestFrmAddressBook::deleteFirstOfThreeRekeys()
{
    Fixture f;
    const QString path = f.write("three.phb", THREE);
    f.define(QStringLiteral("Three"), path);
    f.open([](frmAddressBook& d) {
        selectRow(d, 0);
        click(d, "CmdAddressDelete");
        // Keys follow the position, so they are given out anew after a deletion: Bob moves from A1
        // to A0 and Cid from A2 to A1. The file comparison below checks that the remaining entries
        // keep their bytes, down to the spaces in Cid's " c ".
        QCOMPARE(rows(d), (QStringList{"A0 Bob 222", "A1 Cid 333"}));
    });
    QCOMPARE(f.read(path), QByteArray("PBOOK1.1"
                                      "Bob|222|b2||b4|||0|"
                                      "Cid|333|||||| c |"));
}

void TestFrmAddressBook::withoutSelectedRowNothingHappens_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("Select") << "CmdOk";
    QTest::newRow("Edit") << "CmdAddressEdit";
    QTest::newRow("Delete") << "CmdAddressDelete";
}

void TestFrmAddressBook::withoutSelectedRowNothingHappens()
{
    QFETCH(QString, button);
    Fixture f;
    const QString path = f.write("three.phb", THREE);
    f.define(QStringLiteral("Three"), path);
    // A marker text in the send window. If "Select" acted without a row, it would overwrite or
    // clear it.
    f.forms.sendfax().faxnumber->setText(QStringLiteral("typed"));
    f.open([&](frmAddressBook& d) {
        click(d, button.toLatin1().constData());
        QVERIFY(d.isVisible());
        QCOMPARE(rows(d).size(), 3);
    });
    // Just the address book was shown, so "Edit" without a selected row did not open the entry
    // dialog.
    QCOMPARE(f.t.ui.modalShown, QStringList{"frmAddressBook"});
    QCOMPARE(f.read(path), THREE);
    QCOMPARE(f.forms.sendfax().faxnumber->text(), QStringLiteral("typed"));
    QVERIFY(f.t.ui.messages.empty());
}

void TestFrmAddressBook::selectAndCancel_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("faxnumber");
    // The test selects row 1, Bob, so "Select" replaces the typed text with 222. "Cancel" hides
    // the dialog in the same way but leaves the send window as it was.
    QTest::newRow("Select") << "CmdOk"
                            << "222";
    QTest::newRow("Cancel") << "CmdCancel"
                            << "typed";
}

void TestFrmAddressBook::selectAndCancel()
{
    QFETCH(QString, button);
    QFETCH(QString, faxnumber);
    Fixture f;
    const QString path = f.write("three.phb", THREE);
    f.define(QStringLiteral("Three"), path);
    f.forms.sendfax().faxnumber->setText(QStringLiteral("typed"));
    f.open([&](frmAddressBook& d) {
        selectRow(d, 1);
        click(d, button.toLatin1().constData());
        QVERIFY(!d.isVisible());
    });
    QCOMPARE(f.forms.sendfax().faxnumber->text(), faxnumber);
    QCOMPARE(f.read(path), THREE);
}

void TestFrmAddressBook::selectSeveralForOneSend()
{
    Fixture f;
    // Filled so that the fields can be told apart after the hand-over: field 2 is the contact, 3
    // the company, 4 the location, 5 the voice number, and 7 the fine flag, which is "1" for Cid
    // alone.
    const QString path = f.write("fine.phb", "PBOOK1.1Ann|111|Ann Lee|ACME|Berlin|030 1|note|0|"
                                             "Bob|222||||||0|"
                                             "Cid|333|Cid Roe|Roe Ltd||||1|");
    f.define(QStringLiteral("Fine"), path);
    f.open([&](frmAddressBook& d) {
        QTreeView* view = listOf(d);
        auto* selection = view->selectionModel();
        // Select adds to the selection without clearing it, and Rows widens it to the whole row.
        // selectRow() would not do here, since it sets a single current row.
        const auto rowsOnly = QItemSelectionModel::Select | QItemSelectionModel::Rows;
        selection->select(view->model()->index(2, 0), rowsOnly);
        selection->select(view->model()->index(0, 0), rowsOnly);
        click(d, "CmdOk");
    });
    Sendfax& send = f.forms.sendfax();
    // In book order, whatever order they were picked in.
    QCOMPARE(send.faxnumber->text(), QStringLiteral("111; 333"));
    // Each keeps its own flag; the send options stay as chosen.
    QCOMPARE(send.jobOptions.resolution, Resolution::Normal);
    QVERIFY(send.pickedRecipient(QStringLiteral("333"))->fine);
    const std::optional<Recipient> ann = send.pickedRecipient(QStringLiteral("111"));
    QVERIFY(ann);
    QCOMPARE(ann->name, QStringLiteral("Ann"));
    QCOMPARE(ann->contact, QStringLiteral("Ann Lee"));
    QCOMPARE(ann->company, QStringLiteral("ACME"));
    QCOMPARE(ann->location, QStringLiteral("Berlin"));
    QCOMPARE(ann->voice, QStringLiteral("030 1"));
    QVERIFY(!ann->fine);

    // Delete takes every selected row: the two picked are still selected.
    f.open([&](frmAddressBook& d) {
        // Rows 0 and 2 go in one click. Removing row 0 moves Cid from row 2 to row 1, so a
        // deletion that kept using the old row numbers would miss him; Bob being the one left
        // shows that both picked entries were hit.
        click(d, "CmdAddressDelete");
        QCOMPARE(rows(d), QStringList{"A0 Bob 222"});
    });
    QCOMPARE(f.read(path), QByteArray("PBOOK1.1Bob|222||||||0|"));
}

void TestFrmAddressBook::entryDialogEditsFurtherFields()
{
    Fixture f;
    const QString path = f.write("three.phb", THREE);
    f.define(QStringLiteral("Three"), path);
    f.open([&](frmAddressBook& d) {
        selectRow(d, 0);
        // Queued before the click, because "Edit" shows the entry dialog and the click returns
        // after that dialog has been dealt with. The other entry dialog steps in these tests
        // follow the same order.
        f.onDetail([](frmAddressDetail& e) {
            // Fields 2 to 6, below the name and number.
            QCOMPARE(e.ARecipient->text(), QStringLiteral("a2"));
            QCOMPARE(e.ACompany->text(), QStringLiteral("a3"));
            QCOMPARE(e.ALocation->text(), QStringLiteral("a4"));
            QCOMPARE(e.AVoiceNumber->text(), QStringLiteral("a5"));
            QCOMPARE(e.ARemarks->text(), QStringLiteral("a6"));
            // Compares positions on the form: the further fields have to lie below the fax number.
            QVERIFY(e.AFaxNumber->geometry().bottom() < e.ARecipient->geometry().top());
            e.ACompany->setText(QStringLiteral("ACME"));
            e.ARemarks->clear();
            click(e, "CmdOk");
        });
        click(d, "CmdAddressEdit");
        f.onDetail([](frmAddressDetail& e) {
            // Ann's data was in this dialog a moment ago. "New" must start with blank fields
            // rather than with what the last edit left.
            QVERIFY(e.ARecipient->text().isEmpty());
            e.AName->setText(QStringLiteral("Dan"));
            e.AFaxNumber->setText(QStringLiteral("444"));
            e.ALocation->setText(QStringLiteral("Oslo"));
            click(e, "CmdOk");
        });
        click(d, "CmdAddressNew");
        // A "|" cannot be stored: refused, nothing changes.
        f.onDetail([&](frmAddressDetail& e) {
            e.AName->setText(QStringLiteral("Eve"));
            e.AFaxNumber->setText(QStringLiteral("555"));
            e.AVoiceNumber->setText(QStringLiteral("1|2"));
            click(e, "CmdOk");
            QVERIFY(e.isVisible());
        });
        click(d, "CmdAddressNew");
    });
    // In Ann's entry field 3 becomes "ACME" and field 6 is emptied, while "a7" stays although the
    // dialog has no text box for it. Dan's location lands in field 4, and his untouched fine box
    // is written as "0". Eve is missing because her "1|2" was refused, which accounts for the
    // single message below.
    QCOMPARE(f.read(path), QByteArray("PBOOK1.1"
                                      "Ann|111|a2|ACME|a4|a5||a7|"
                                      "Bob|222|b2||b4|||0|"
                                      "Cid|333|||||| c |"
                                      "Dan|444|||Oslo|||0|"));
    QCOMPARE(f.t.ui.messages.size(), size_t(1));
}

void TestFrmAddressBook::importAddsAndReports()
{
    Fixture f;
    const QString path = f.write("three.phb", THREE);
    f.define(QStringLiteral("Three"), path);
    const QString csv = f.write("contacts.csv", "Name;Fax;Company\r\n"
                                                "Dan;444;Dan Ltd\r\n"
                                                "Eve;;\r\n"
                                                "Fay|Jr;666;\r\n"
                                                "Gus;777;\r\n");
    f.open([&](frmAddressBook& d) {
        importFrom(d, csv);
        // mid(3) leaves out the three entries that were there before, so the imported ones are
        // seen to follow at the end.
        QCOMPARE(rows(d).mid(3), (QStringList{"A3 Dan 444", "A4 Gus 777"}));
    });
    QCOMPARE(f.t.ui.messageTexts(),
             QStringList{"2 entries added.\n2 skipped:\nline 3: no fax number\n"
                         "line 4: holds \"|\", which a phone book cannot store"});
    // The Company column goes into field 3, so Dan has an empty field 2 before it. Field 7 becomes
    // "0" for both new entries.
    QCOMPARE(f.read(path), THREE + "Dan|444||Dan Ltd||||0|Gus|777||||||0|");
}

void TestFrmAddressBook::refusedImportChangesNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");
    QTest::newRow("CSV without fax column")
        << "a.csv" << QByteArray("Name,Phone\nAnn,1\n")
        << "its header row names no fax number column (accepted: Fax number, Faxnumber, Fax, "
           "Business Fax, Work Fax, Fax (work), Home Fax, Other Fax, Faxnummer, Fax-Nummer, "
           "Telefax, Fax geschäftlich, Fax privat, Weiteres Fax, Phone 1 - Label/Value)";
    QTest::newRow("vCard not closed")
        << "a.vcf" << QByteArray("BEGIN:VCARD\nVERSION:3.0\nFN:A\nTEL;TYPE=fax:1\n")
        << "the vCard that begins on line 1 is not closed";
    // The rows with empty content are recognised by their name in the test, which makes a FIFO, a
    // folder or an oversized file instead of writing the content.
    QTest::newRow("a FIFO") << "fifo" << QByteArray() << "it is not a regular file";
    QTest::newRow("a folder") << "folder" << QByteArray() << "it is not a regular file";
    QTest::newRow("larger than a contact file")
        << "big.csv" << QByteArray() << "it is too large for a contact file";
}

void TestFrmAddressBook::refusedImportChangesNothing()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    Fixture f;
    const QString path = f.write("three.phb", THREE);
    f.define(QStringLiteral("Three"), path);
    QString file = f.dir.filePath(name);
    if (name == QLatin1String("fifo")) {
        // Nothing ever writes to it: a reader that opened it would wait for ever.
        QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    } else if (name == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(file));
    } else if (name == QLatin1String("big.csv")) {
        // The header names a fax column, so the size, one byte over the limit, is what remains as
        // a reason to refuse this file.
        QFile big(file);
        QVERIFY(big.open(QIODevice::WriteOnly));
        QVERIFY(big.write("Name,Fax\n"));
        QVERIFY(big.resize(MAX_CONTACT_FILE_BYTES + 1)); // sparse: no disk taken
    } else {
        file = f.write(name, content);
    }
    f.open([&](frmAddressBook& d) {
        importFrom(d, file);
        QCOMPARE(rows(d).size(), 3);
    });
    // The expected text is the file's full path, the reason from the table and the assurance that
    // nothing changed. Being the whole list of messages, it also rules out a second report.
    QCOMPARE(f.t.ui.messageTexts(), QStringList{file + " was not imported: " + reason +
                                                ".\nThe address book was not changed."});
    QCOMPARE(f.read(path), THREE);
}

void TestFrmAddressBook::largeImportKeepsTheWindowResponsive()
{
    Fixture f;
    const QString path = f.write("three.phb", THREE);
    f.define(QStringLiteral("Three"), path);
    QByteArray cards;
    // Builds over 16 MiB of cards, more than a hundred thousand of them, that hold a voice number
    // and no fax number. They have to be read and are then skipped; the one card with a fax number
    // comes last, so "A3 Last 0999" proves that the file was read to its end. The size must stay
    // within MAX_CONTACT_FILE_BYTES, or the import would be refused.
    for (int i = 0; cards.size() < 16 * 1024 * 1024; ++i)
        cards += "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Person " + QByteArray::number(i) +
                 "\r\nNOTE:" + QByteArray(60, 'x') + "\r\nTEL;TYPE=voice:0100\r\nEND:VCARD\r\n";
    cards += "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Last\r\nTEL;TYPE=fax:0999\r\nEND:VCARD\r\n";
    const QString file = f.write("many.vcf", cards);
    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    QTimer ticks;
    ticks.setInterval(20);
    // The timer lives in the window's thread, so it can fire just when that thread handles events.
    // The gap between two ticks is about 20 ms when the thread is free; if something blocks it for
    // 3 seconds, the next tick comes late and longest grows to about 3000.
    QObject::connect(&ticks, &QTimer::timeout, &ticks, [&] {
        longest = std::max(longest, clock.elapsed() - last);
        last = clock.elapsed();
    });
    f.open([&](frmAddressBook& d) {
        // Started here, so that building the file and opening the dialog do not count towards the
        // first gap.
        clock.start();
        ticks.start();
        importFrom(d, file);
        ticks.stop();
        QVERIFY(!d.importRunning());
        QCOMPARE(rows(d).last(), QStringLiteral("A3 Last 0999"));
    });
    // The window's thread went on handling events while the file was read.
    QVERIFY2(longest < 2000, qPrintable(QString::number(longest)));
    // Compares the first line alone, since the report goes on with the skipped cards.
    QCOMPARE(f.t.ui.messageTexts().first().section(QLatin1Char('\n'), 0, 0),
             QStringLiteral("1 entry added."));
}

void TestFrmAddressBook::exportThenImportGivesTheBookBack_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("CSV") << "out.csv";
    QTest::newRow("vCard") << "out.vcf";
}

void TestFrmAddressBook::exportThenImportGivesTheBookBack()
{
    QFETCH(QString, name);
    Fixture f;
    const QString path = f.write("three.phb", THREE);
    const QString empty = f.write("empty.phb", "PBOOK1.1");
    f.define(QStringLiteral("Three"), path);
    f.define(QStringLiteral("Empty"), empty);
    const QString out = f.dir.filePath(name);
    // Exports Three, switches to the empty book and imports the same file there. The switch
    // matters: importing into Three would add to the entries already present, and the bytes could
    // not be compared with THREE.
    f.open([&](frmAddressBook& d) {
        d.chooseExportFile = [&](QWidget&) { return out; };
        click(d, "CmdExport");
        bookBox(d)->setCurrentIndex(1);
        QMetaObject::invokeMethod(bookBox(d), "activated", Q_ARG(int, 1));
        QCOMPARE(rows(d).size(), 0);
        importFrom(d, out);
    });
    // The import's report is the only message, so a successful export says nothing.
    QCOMPARE(f.t.ui.messageTexts(), QStringList{"3 entries added."});
    // Equal to the last byte, which means that the exported file carries all eight fields,
    // including the odd texts "a7" and " c " in field 7.
    QCOMPARE(f.read(empty), THREE);
}

void TestFrmAddressBook::newAppendsAtEnd_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QByteArray>("added");
    // A number alone is enough for a new entry. The bytes are the empty name, the number, five
    // empty fields and "0".
    QTest::newRow("no name") << ""
                             << "12" << QByteArray("|12||||||0|");
    // Name and number are stored as typed: the spaces around the name are kept, and a comma has no
    // special meaning in a phone book.
    QTest::newRow("typed") << " Dee, Jr. "
                           << "+49 30 1" << QByteArray(" Dee, Jr. |+49 30 1||||||0|");
    // THREE is plain ASCII, so the book counts as UTF-8 and "ë" is written as two bytes. Compare
    // editKeepsOtherFieldsByteForByte(), where the same letter takes one.
    QTest::newRow("non-ASCII") << QStringLiteral("Zoë") << "4"
                               << QByteArray("Zo\xc3\xab|4||||||0|");
}

void TestFrmAddressBook::newAppendsAtEnd()
{
    QFETCH(QString, name);
    QFETCH(QString, number);
    QFETCH(QByteArray, added);
    Fixture f;
    const QString path = f.write("three.phb", THREE);
    f.define(QStringLiteral("Three"), path);
    f.open([&](frmAddressBook& d) {
        // Ann is selected on purpose: "New" must neither show her data nor put the new entry next
        // to her.
        selectRow(d, 0);
        f.onDetail([&](frmAddressDetail& e) {
            // The entry dialog's mode: 2 for a new entry, 1 for an edit. With an edit, addrnumber
            // holds the row being edited.
            QCOMPARE(e.editmode, 2);
            QVERIFY(e.AName->text().isEmpty());
            QVERIFY(e.AFaxNumber->text().isEmpty());
            e.AName->setText(name);
            e.AFaxNumber->setText(number);
            click(e, "CmdOk");
            QVERIFY(!e.isVisible());
        });
        click(d, "CmdAddressNew");
        QCOMPARE(rows(d).size(), 4);
        QCOMPARE(rows(d).last(), QStringLiteral("A3 ") + name + QLatin1Char(' ') + number);
    });
    QCOMPARE(f.read(path), THREE + added);
    QVERIFY(f.t.ui.messages.empty());
}

void TestFrmAddressBook::editKeepsOtherFieldsByteForByte()
{
    Fixture f;
    // Not UTF-8, so read as Windows-1252; the untouched fields keep their bytes.
    const QByteArray before = "PBOOK1.1"
                              "Ann|111|x  y|, q|\"z\"| lead |\xe9t\xe9|7|"
                              "Bob|222||||||0|";
    const QString path = f.write("cp.phb", before);
    f.define(QStringLiteral("Cp"), path);
    f.open([&](frmAddressBook& d) {
        selectRow(d, 0);
        f.onDetail([](frmAddressDetail& e) {
            QCOMPARE(e.editmode, 1);
            QCOMPARE(e.addrnumber, 0);
            QCOMPARE(e.AName->text(), QStringLiteral("Ann"));
            QCOMPARE(e.AFaxNumber->text(), QStringLiteral("111"));
            e.AName->setText(QStringLiteral("Zoë"));
            e.AFaxNumber->setText(QStringLiteral("555"));
            click(e, "CmdOk");
        });
        click(d, "CmdAddressEdit");
        QCOMPARE(rows(d), (QStringList{QStringLiteral("A0 Zoë 555"), "A1 Bob 222"}));
    });
    // The new name is written in the book's own code page, so "ë" is the single byte EB. Writing
    // UTF-8 into this file would mix two encodings and garble the untouched field 6.
    QCOMPARE(f.read(path), QByteArray("PBOOK1.1"
                                      "Zo\xeb|555|x  y|, q|\"z\"| lead |\xe9t\xe9|7|"
                                      "Bob|222||||||0|"));
}

void TestFrmAddressBook::cancelInEntryDialogChangesNothing()
{
    Fixture f;
    const QString path = f.write("three.phb", THREE);
    f.define(QStringLiteral("Three"), path);
    f.open([&](frmAddressBook& d) {
        selectRow(d, 2);
        f.onDetail([](frmAddressDetail& e) {
            e.AName->setText(QStringLiteral("changed"));
            e.AFaxNumber->setText(QStringLiteral("000"));
            click(e, "CmdCancel");
        });
        click(d, "CmdAddressEdit");
        f.onDetail([](frmAddressDetail& e) {
            e.AName->setText(QStringLiteral("added"));
            click(e, "CmdCancel");
        });
        click(d, "CmdAddressNew");
        QCOMPARE(rows(d), (QStringList{"A0 Ann 111", "A1 Bob 222", "A2 Cid 333"}));
    });
    QCOMPARE(f.read(path), THREE);
    // The book held in memory is checked as well as the file, since an edit applied there before
    // "Ok" would show up at the next save.
    QCOMPARE(f.t.state.addressBook.addressEntryCount, 3);
    QCOMPARE(f.t.state.addressBook.text(2, 0), QStringLiteral("Cid"));
}

void TestFrmAddressBook::entryRefusals_data()
{
    QTest::addColumn<QByteArray>("book");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("message");
    // These build the expected message from the field's label, so a row also checks that the right
    // field is blamed.
    const auto bar = [](const char* field) {
        return QStringLiteral("The field \"%1\" cannot contain \"|\" or a line break.")
            .arg(QLatin1String(field));
    };
    const auto charset = [](const char* field) {
        return QStringLiteral("The field \"%1\" holds characters this address book cannot store.")
            .arg(QLatin1String(field));
    };
    QTest::newRow("new, | in name") << THREE << "CmdAddressNew"
                                    << "a|b"
                                    << "1" << bar("Name");
    QTest::newRow("new, LF in number") << THREE << "CmdAddressNew"
                                       << "a"
                                       << "1\n2" << bar("Faxnumber");
    QTest::newRow("edit, CR in name") << THREE << "CmdAddressEdit"
                                      << "a\rb"
                                      << "1" << bar("Name");
    QTest::newRow("edit, | in number") << THREE << "CmdAddressEdit"
                                       << "a"
                                       << "1|2" << bar("Faxnumber");
    // Spaces and tabs do not count as a number, hence the same message for an empty and a blank
    // one.
    const QString noNumber = QStringLiteral("An address needs at least a fax number.");
    QTest::newRow("new, both empty") << THREE << "CmdAddressNew"
                                     << ""
                                     << "" << noNumber;
    QTest::newRow("new, blank number") << THREE << "CmdAddressNew"
                                       << "Ann"
                                       << " \t " << noNumber;
    // The byte FC is not valid UTF-8 here, so the book is read as Windows-1252. That code page has
    // neither U+0109 nor U+4E2D. The other field in these rows can be stored, which leaves one
    // possible culprit.
    const QByteArray cp1252 = "PBOOK1.1J\xfcrgen|1||||||0|";
    QTest::newRow("edit, number not in code page")
        << cp1252 << "CmdAddressEdit"
        << "ok" << QStringLiteral("\u0109") << charset("Faxnumber");
    QTest::newRow("new, name not in code page")
        << cp1252 << "CmdAddressNew" << QStringLiteral("\u4e2d") << "1" << charset("Name");
}

void TestFrmAddressBook::entryRefusals()
{
    QFETCH(QByteArray, book);
    QFETCH(QString, button);
    QFETCH(QString, name);
    QFETCH(QString, number);
    QFETCH(QString, message);
    Fixture f;
    const QString path = f.write("book.phb", book);
    f.define(QStringLiteral("Book"), path);
    QStringList listed;
    f.open([&](frmAddressBook& d) {
        // Compared after the refusal instead of a fixed list, because the rows of the table use
        // different books.
        listed = rows(d);
        // "Edit" needs a selected row; for "New" the selection makes no difference.
        selectRow(d, 0);
        f.onDetail([&](frmAddressDetail& e) {
            e.AName->setText(name);
            e.AFaxNumber->setText(number);
            click(e, "CmdOk");
            QVERIFY(e.isVisible()); // kept open to mend the text
            // After the refusal the dialog is still open, so it is left by Cancel, which must not
            // save the refused text either.
            click(e, "CmdCancel");
        });
        click(d, button.toLatin1().constData());
        QCOMPARE(rows(d), listed);
    });
    QCOMPARE(f.t.ui.messageTexts(), QStringList{message});
    QCOMPARE(f.read(path), book);
}

void TestFrmAddressBook::otherFieldRefusalNamesIt()
{
    Fixture f;
    const QByteArray book = "PBOOK1.1J\xfcrgen|1||||||0|";
    const QString path = f.write("book.phb", book);
    f.define(QStringLiteral("Book"), path);
    f.open([&](frmAddressBook& d) {
        selectRow(d, 0);
        f.onDetail([&](frmAddressDetail& e) {
            // Name and number stay as they were and can be stored, so the message has to come from
            // a check of the further fields, by their own label.
            e.ALocation->setText(QStringLiteral("\u5317\u4eac"));
            click(e, "CmdOk");
            QVERIFY(e.isVisible());
            click(e, "CmdCancel");
        });
        click(d, "CmdAddressEdit");
    });
    QCOMPARE(f.t.ui.messageTexts(),
             QStringList{"The field \"Location\" holds characters this address book cannot "
                         "store."});
    QCOMPARE(f.read(path), book);
}

void TestFrmAddressBook::existingEntryWithoutNumberStaysEditable()
{
    Fixture f;
    // As other programs' books and imports hold them.
    const QString path = f.write("peer.phb", "PBOOK1.1Ann||x|||||0|");
    f.define(QStringLiteral("Peer"), path);
    f.open([&](frmAddressBook& d) {
        selectRow(d, 0);
        f.onDetail([](frmAddressDetail& e) {
            e.AName->setText(QStringLiteral("Ann Lee"));
            click(e, "CmdOk");
            QVERIFY(!e.isVisible());
        });
        click(d, "CmdAddressEdit");
    });
    QVERIFY(f.t.ui.messages.empty());
    QCOMPARE(f.read(path), QByteArray("PBOOK1.1Ann Lee||x|||||0|"));
}

void TestFrmAddressBook::fineResolutionBox_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("before"); // field 7 of the edited entry
    QTest::addColumn<bool>("shown");
    // Sets apart a box left alone from one that was used. Field 7 is rewritten just when the box
    // was changed: "a7" shows unticked and stays "a7" if left alone, becomes "1" when ticked, and
    // "1" becomes "0" when cleared.
    QTest::addColumn<int>("change"); // 0 untouched, 1 tick, -1 clear
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("edit, \"1\" shown ticked, kept")
        << "CmdAddressEdit" << QByteArray("1") << true << 0 << QByteArray("1");
    QTest::newRow("edit, own text kept untouched")
        << "CmdAddressEdit" << QByteArray("a7") << false << 0 << QByteArray("a7");
    QTest::newRow("edit, empty kept untouched")
        << "CmdAddressEdit" << QByteArray() << false << 0 << QByteArray();
    QTest::newRow("edit, ticked") << "CmdAddressEdit" << QByteArray("a7") << false << 1
                                  << QByteArray("1");
    QTest::newRow("edit, cleared")
        << "CmdAddressEdit" << QByteArray("1") << true << -1 << QByteArray("0");
    // A new entry has no earlier text to keep, so an untouched box is written as "0", not left
    // empty.
    QTest::newRow("new, untouched")
        << "CmdAddressNew" << QByteArray() << false << 0 << QByteArray("0");
    QTest::newRow("new, ticked") << "CmdAddressNew" << QByteArray() << false << 1
                                 << QByteArray("1");
}

void TestFrmAddressBook::fineResolutionBox()
{
    QFETCH(QString, button);
    QFETCH(QByteArray, before);
    QFETCH(bool, shown);
    QFETCH(int, change);
    QFETCH(QByteArray, after);
    Fixture f;
    const QString path = f.write("book.phb", "PBOOK1.1Ann|111||||||" + before + "|");
    f.define(QStringLiteral("Book"), path);
    f.open([&](frmAddressBook& d) {
        selectRow(d, 0);
        f.onDetail([&](frmAddressDetail& e) {
            auto* fine = e.findChild<QCheckBox*>(QStringLiteral("AFine"));
            QVERIFY(fine != nullptr);
            QCOMPARE(fine->text(), QStringLiteral("F&ine resolution"));
            QCOMPARE(fine->isChecked(), shown);
            if (change != 0)
                fine->setChecked(change > 0);
            // A new entry starts blank and would be refused without a number; an edited one
            // already has Ann's.
            if (button == QLatin1String("CmdAddressNew")) {
                e.AName->setText(QStringLiteral("Bob"));
                e.AFaxNumber->setText(QStringLiteral("222"));
            }
            click(e, "CmdOk");
        });
        click(d, button.toLatin1().constData());
    });
    QVERIFY(f.t.ui.messages.empty());
    // For "Edit", Ann's field 7 is replaced by after. For "New", her entry stays complete with
    // before, and after closes Bob's, as in "Ann|111|||||||Bob|222||||||0|".
    QByteArray expected = "PBOOK1.1Ann|111||||||";
    if (button == QLatin1String("CmdAddressNew"))
        expected += before + "|Bob|222||||||";
    expected += after + "|";
    QCOMPARE(f.read(path), expected);
}

// A second "New" after the cursor was left in the number still starts in
// the Name field, and so does "Edit".
void TestFrmAddressBook::entryDialogStartsInName()
{
    Fixture f;
    const QString path = f.write("three.phb", THREE);
    f.define(QStringLiteral("Three"), path);
    QStringList focused;
    const auto note = [&](frmAddressDetail& e) {
        // Notes the focus as the dialog opens, then moves it to the number field. A form that is
        // reused would come up there the next time if opening did not put the cursor back.
        focused << (e.focusWidget() ? e.focusWidget()->objectName() : QStringLiteral("none"));
        e.AFaxNumber->setFocus();
        click(e, "CmdCancel");
    };
    f.open([&](frmAddressBook& d) {
        selectRow(d, 1);
        for (const char* button : {"CmdAddressNew", "CmdAddressNew", "CmdAddressEdit"}) {
            // Queued again for each click, because one queued body serves one showing of the
            // dialog.
            f.onDetail(note);
            click(d, button);
        }
    });
    QCOMPARE(focused, (QStringList{"AName", "AName", "AName"}));
}

// The selected book's file vanished: "New" offers to make it again; Yes
// makes an empty book and goes on to the entry dialog.
void TestFrmAddressBook::vanishedBookCreatedAnew_data()
{
    QTest::addColumn<UserInterface::Answer>("answer");
    QTest::addColumn<bool>("relative");
    QTest::newRow("yes") << UserInterface::Answer::Yes << false;
    QTest::newRow("yes, relative path") << UserInterface::Answer::Yes << true;
    QTest::newRow("no") << UserInterface::Answer::No << false;
}

void TestFrmAddressBook::vanishedBookCreatedAnew()
{
    QFETCH(UserInterface::Answer, answer);
    QFETCH(bool, relative);
    Fixture f;
    // The relative row expects "gone.phb" to be looked up in Documents below the home folder. Both
    // variables are pointed into the fixture's folder, so that the test does not touch the user's
    // own files.
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(f.dir.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(f.dir.filePath(QStringLiteral("config"))));
    // A failing QVERIFY returns from the test early. The guard restores the environment on that
    // path too, so later tests do not run with a home folder that is gone.
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", oldHome);
        qputenv("XDG_CONFIG_HOME", oldConfig);
    });
    QVERIFY(QDir(f.dir.path()).mkpath(QStringLiteral("Documents")));
    const QString file = relative ? f.dir.filePath(QStringLiteral("Documents/gone.phb"))
                                  : f.dir.filePath("gone.phb");
    f.define(QStringLiteral("Gone"), relative ? QStringLiteral("gone.phb") : file);
    f.open([&](frmAddressBook& d) {
        QVERIFY(rows(d).isEmpty());
        // Answers the offer that the click on "New" brings up, so it has to be queued beforehand.
        // With No, the entry dialog steps queued below are not used.
        f.t.ui.answers.push_back(answer);
        f.onDetail([](frmAddressDetail& e) {
            e.AName->setText(QStringLiteral("Ann"));
            e.AFaxNumber->setText(QStringLiteral("555"));
            click(e, "CmdOk");
        });
        click(d, "CmdAddressNew");
        if (answer == UserInterface::Answer::Yes)
            QCOMPARE(rows(d), QStringList{"A0 Ann 555"});
    });
    // The load failure, then the offer naming the book and its file.
    QCOMPARE(f.t.ui.messages.size(), size_t(2));
    // Message 0 is the load failure from opening the book. The offer must name the full path, so
    // for the relative row the user sees where the file would be made, not just "gone.phb".
    const auto& offer = f.t.ui.messages[1];
    QCOMPARE(offer.buttons, UserInterface::Buttons::YesNoCancel);
    QVERIFY2(offer.text.contains(QStringLiteral("\"Gone\"")) && offer.text.contains(file),
             qPrintable(offer.text));
    if (answer == UserInterface::Answer::Yes) {
        QCOMPARE(f.t.ui.modalShown, (QStringList{"frmAddressBook", "frmAddressDetail"}));
        // The book made anew holds the header and the one entry added afterwards. With No, the
        // file must not appear.
        QCOMPARE(f.read(file), QByteArray("PBOOK1.1Ann|555||||||0|"));
    } else {
        QCOMPARE(f.t.ui.modalShown, QStringList{"frmAddressBook"});
        QVERIFY(!QFileInfo::exists(file));
    }
}

void TestFrmAddressBook::fullBookRefusesNew()
{
    Fixture f;
    QByteArray book = "PBOOK1.1";
    book.reserve(8 + MAX_ADDRESS_ENTRIES * 12);
    // Fills the book exactly to its limit. An entry is "n", its number from 0 upwards and six
    // empty fields, hence the seven bars.
    for (int i = 0; i < MAX_ADDRESS_ENTRIES; ++i)
        book += "n|" + QByteArray::number(i) + "|||||||";
    const QString path = f.write("full.phb", book);
    f.define(QStringLiteral("Full"), path);
    f.open([](frmAddressBook& d) {
        QCOMPARE(listOf(d)->model()->rowCount(), MAX_ADDRESS_ENTRIES);
        click(d, "CmdAddressNew");
    });
    QCOMPARE(f.t.ui.messageTexts(),
             QStringList{"The address book is full: it cannot hold more than 65001 entries."});
    // The refusal comes before the entry dialog opens, so nobody fills in an address that cannot
    // be kept.
    QCOMPARE(f.t.ui.modalShown, QStringList{"frmAddressBook"});
    QCOMPARE(f.read(path), book);
}

void TestFrmAddressBook::unreadableBook_data()
{
    QTest::addColumn<bool>("folder");
    QTest::newRow("missing file") << false;
    QTest::newRow("a folder at the path") << true;
}

void TestFrmAddressBook::unreadableBook()
{
    QFETCH(bool, folder);
    Fixture f;
    const QString bad = f.dir.filePath(QStringLiteral("gone.phb"));
    // In one row nothing exists at the path, in the other a folder does. Both have to fail as a
    // book that cannot be read, with an empty list and a message naming the path.
    if (folder)
        QVERIFY(QDir().mkdir(bad));
    f.define(QStringLiteral("Gone"), bad);
    const QString good = f.write("three.phb", THREE);
    f.define(QStringLiteral("Three"), good);
    // Entries held from an earlier book must not be shown as the broken one's.
    QVERIFY(f.t.state.addressBook.LoadPhoneBook(good).ok);

    f.open([&](frmAddressBook& d) {
        QCOMPARE(bookBox(d)->currentIndex(), 0);
        QVERIFY(rows(d).isEmpty());
        QCOMPARE(f.t.ui.messages.size(), size_t(1));
        QVERIFY2(f.t.ui.messages[0].text.contains(bad), qPrintable(f.t.ui.messages[0].text));
        QCOMPARE(f.t.ui.messages[0].title, QStringLiteral("tolvex"));
        // Nothing may be added to a book that could not be read.
        click(d, "CmdAddressNew");
        QCOMPARE(f.t.ui.messages.size(), size_t(2));
        // The failure must not stick to the dialog: a readable book can be picked right after it
        // and lists its entries.
        bookBox(d)->setCurrentIndex(1);
        Q_EMIT bookBox(d)->activated(1);
        QCOMPARE(rows(d).size(), 3);
    });
    QCOMPARE(f.t.ui.modalShown, QStringList{"frmAddressBook"});
    // The path is as it was before: the folder is still a folder, and the missing file was not
    // created by opening the book or by "New".
    QCOMPARE(QFileInfo(bad).isDir(), folder);
    QCOMPARE(QFileInfo::exists(bad), folder);
    QCOMPARE(f.read(good), THREE);
}

void TestFrmAddressBook::failedSaveIsReportedAndListFollowsFile()
{
    Fixture f;
    const QString sub = f.dir.filePath(QStringLiteral("sub"));
    QVERIFY(QDir().mkdir(sub));
    const QString path = sub + QStringLiteral("/three.phb");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(THREE);
    }
    f.define(QStringLiteral("Three"), path);
    f.open([&](frmAddressBook& d) {
        QCOMPARE(rows(d).size(), 3);
        QVERIFY(QDir(sub).removeRecursively()); // the folder goes away under us
        // The list still shows the three rows read earlier, so Ann can be selected although her
        // file no longer exists.
        selectRow(d, 0);
        click(d, "CmdAddressDelete");
        // The list shows what the file holds: here nothing, it is gone.
        QVERIFY(rows(d).isEmpty());
    });
    QCOMPARE(f.t.ui.messages.size(), size_t(1));
    // The one message gives the path and ends by saying that the change was not saved, so that the
    // user does not take the emptied list for a successful deletion.
    QVERIFY(f.t.ui.messages[0].text.endsWith(QStringLiteral("\nThe change was not saved.")));
    QVERIFY(f.t.ui.messages[0].text.contains(path));
    QVERIFY(!QFileInfo::exists(path));
}

// Supplies main() with an application object, which the widgets need. The test class is declared
// in a .cpp file, so the moc file included below must carry its meta-object code.
QTEST_MAIN(TestFrmAddressBook)
#include "test_frmaddressbook.moc"
