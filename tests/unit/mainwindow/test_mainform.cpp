// SPDX-License-Identifier: GPL-3.0-or-later
// The main window against a recording fax connection: the tree and list, the
// button states, sorting, the keep-alive, the job commands and View/Edit.

#include "app/forms.h"
#include "app/reconnector.h"
#include "common/twips.h"
#include "mainwindow/MainForm.h"
#include "mainwindow/frmAbout.h"
#include "mainwindow/frmJobinfo.h"
#include "mainwindow/joblistmodel.h"
#include "support/fakes.h"
#include "support/gatedconnection.h"
#include "support/mainwindowdriver.h"
#include "unit/mainwindow/mainformfixture.h"

#include <QAction>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSemaphore>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QTreeView>
#include <QTreeWidget>

using namespace tolvex;
using tolvex::test::TestState;

Q_DECLARE_METATYPE(tolvex::UserInterface::Answer)

namespace {

const QString OUTBOX_LISTING =
    QStringLiteral("7|127|S|tester|5551234| 0:1 | 1:12|Fri08AM|Busy signal\r\n"
                   "10|127|W|tester|5550000| 0:2 | 0:12||\r\n"
                   "9|127|P|bob|5559999| 0:1 | 0:12|10:00|\r\n");
const QString DONE_LISTING = QStringLiteral("7|127|D|tester|5551234| 1:1 | 1:12||\r\n"
                                            "3|127|F|tester|5550000| 0:2 | 12:12||No carrier\r\n");
const QString RECV_LISTING = QStringLiteral("10:15|fax00001.tif|+1 555 1234|1|^tester\r\n"
                                            "10:16|fax00002.tif|<unknown>|2|^tester\r\n");
const QString STATUS = QStringLiteral("HylaFAX scheduler on faxhost: Running");

struct Fixture : tolvex::test::MainFormFixture
{
    Fixture()
    {
        auto& s = t.state.settings.appSettings;
        s.faxserver = QStringLiteral("faxhost");
        s.tifviewer = QStringLiteral("tifview");
        s.psviewer = QStringLiteral("psview");
        fax.folders[QStringLiteral("sendq")] = OUTBOX_LISTING;
        fax.folders[QStringLiteral("doneq")] = DONE_LISTING;
        fax.folders[QStringLiteral("recvq")] = RECV_LISTING;
        fax.folders[QStringLiteral("status")] = STATUS;
        main.addserver();
    }

    QTreeWidgetItem* node(const QString& key)
    {
        QTreeWidgetItemIterator it(main.Faxfolders);
        for (; *it; ++it)
            if ((*it)->data(0, Qt::UserRole + 1).toString() == key)
                return *it;
        return nullptr;
    }
    // Chooses a folder as the user would, through the node's click.
    void chooseFolder(const QString& key)
    {
        QTreeWidgetItem* item = node(key);
        {
            const QSignalBlocker blocker(main.Faxfolders);
            main.Faxfolders->setCurrentItem(item);
        }
        main.Faxfolders_NodeClick(item);
    }
    QAbstractItemModel* model() { return main.ListView1->model(); }
    void selectRow(int row)
    {
        const QModelIndex index = model()->index(row, 0);
        main.ListView1->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect |
                                                            QItemSelectionModel::Rows);
        main.ListView1->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    }
    void selectKey(const QString& key)
    {
        for (int r = 0; r < model()->rowCount(); ++r)
            if (model()->index(r, 0).data(JobListModel::RowKeyRole).toString() == key)
                return selectRow(r);
        QFAIL(qPrintable(QStringLiteral("no row ") + key));
    }
    QStringList keys()
    {
        QStringList out;
        for (int r = 0; r < model()->rowCount(); ++r)
            out << model()->index(r, 0).data(JobListModel::RowKeyRole).toString();
        return out;
    }
    QStringList headers()
    {
        QStringList out;
        for (int c = 0; c < model()->columnCount(); ++c)
            out << model()->headerData(c, Qt::Horizontal).toString();
        return out;
    }
    QAction* action(const char* name) { return main.findChild<QAction*>(QLatin1String(name)); }
    QString buttons()
    {
        QString s;
        for (const char* key : {"new", "view", "cancel", "delete", "exit"})
            s += action(key)->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
        return s;
    }
};

} // namespace

class TestMainForm : public QObject
{
    Q_OBJECT

    QTemporaryDir m_temp;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_temp.isValid());
        qputenv("TEMP", m_temp.path().toLocal8Bit());
    }

    void designedControls()
    {
        TestState t;
        Forms forms(t.state);
        MainForm& main = forms.mainForm();
        QCOMPARE(main.windowTitle(), QStringLiteral("Hylafax Client"));
        QCOMPARE(main.Text1->toPlainText(), QStringLiteral("Text1"));
        QCOMPARE(main.Timer1->interval(), 65000);
        QVERIFY(!main.Timer1->isActive());
        for (const char* name : {"Toolbar1", "Faxfolders", "ListView1", "Text1", "StatusBar1"})
            QVERIFY2(main.findChild<QWidget*>(QLatin1String(name)), name);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        // The client area below the menu bar is 7815 x 5100 twips, and the
        // controls sit at their designed places in it.
        const int menu = main.menuBar()->height();
        QCOMPARE(main.width(), twipsToPixels(7815));
        QCOMPARE(main.height() - menu, twipsToPixels(5100));
        auto place = [&](QWidget* w) {
            return QRect(w->mapTo(&main, QPoint(0, -menu)), w->size());
        };
        QCOMPARE(place(main.Toolbar1), QRect(0, 0, twipsToPixels(7815), twipsToPixels(690)));
        QCOMPARE(place(main.Faxfolders),
                 QRect(0, twipsToPixels(720), twipsToPixels(2055), twipsToPixels(3255)));
        QCOMPARE(place(main.ListView1), QRect(twipsToPixels(2160), twipsToPixels(720),
                                              twipsToPixels(5655), twipsToPixels(3255)));
        QCOMPARE(place(main.Text1),
                 QRect(0, twipsToPixels(4080), twipsToPixels(7810), twipsToPixels(615)));
        QCOMPARE(place(main.StatusBar1).top(), twipsToPixels(4725));

        QStringList toolbar;
        for (QAction* a : main.Toolbar1->actions())
            toolbar << a->objectName() + QLatin1Char('=') + a->text();
        QCOMPARE(toolbar, (QStringList{"new=New Fax", "view=View/Edit", "cancel=Cancel",
                                       "delete=Delete", "exit=Exit"}));

        // Menus: name, caption (its mnemonic marked "&"), enabled, shortcut.
        QStringList menus;
        for (QAction* top : main.menuBar()->actions()) {
            QMenu* menu = top->menu();
            menus << menu->objectName() + QLatin1Char(' ') + menu->title();
            for (QAction* item : menu->actions()) {
                QString line =
                    QStringLiteral("  %1 %2 %3")
                        .arg(item->objectName(),
                             item->isSeparator() ? QStringLiteral("-") : item->text(),
                             item->isEnabled() ? QStringLiteral("on") : QStringLiteral("off"));
                if (!item->shortcut().isEmpty())
                    line += QLatin1Char(' ') + item->shortcut().toString();
                menus << line;
            }
        }
        QCOMPARE(menus,
                 (QStringList{
                     "MnuFile &File", "  MnuConnect &Connect to... off",
                     "  MnuExit E&xit on Ctrl+Q", "MnuJobs &Jobs", "  MnuNew &New... on Ctrl+N",
                     "  MnuEdit &View/Edit on", "  MnuResend Re&send off", "  MnuCancel &Cancel on",
                     "  MnuDelete &Delete on", "  Mnuxxx - on", "  MnuRefresh &Refresh on F5",
                     "Mnux &Settings", "  mnuAddressSetup &Addressbook on",
                     "  MnuSettings &Settings on", "MnuHelp &Help", "  MnuAbout &About on"}));
        // The mnemonics leave the captions' text as designed.
        QStringList shown;
        for (QAction* top : main.menuBar()->actions())
            for (QAction* item : top->menu()->actions())
                if (!item->isSeparator())
                    shown << item->text().remove(QLatin1Char('&'));
        QCOMPARE(shown,
                 (QStringList{"Connect to...", "Exit", "New...", "View/Edit", "Resend", "Cancel",
                              "Delete", "Refresh", "Addressbook", "Settings", "About"}));
    }

    // The keys reach the commands through the window, as a user presses them.
    void shortcutsRunTheCommands()
    {
        Fixture f;
        f.main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.main));
        f.main.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f.main));
        f.main.ListView1->setFocus();
        f.fax.calls.clear();
        QTest::keyClick(f.main.ListView1, Qt::Key_F5);
        QCOMPARE(f.fax.calls, QStringList{"getfolder(sendq)"});
        f.chooseFolder(QStringLiteral("sentitems"));
        f.selectKey(QStringLiteral("A3"));
        f.main.ListView1->setFocus();
        f.fax.calls.clear();
        f.t.ui.answers.push_back(UserInterface::Answer::Yes);
        QTest::keyClick(f.main.ListView1, Qt::Key_Delete);
        QCOMPARE(f.fax.calls, (QStringList{"job_select(3)", "job_delete", "getfolder(doneq)"}));
        f.t.ui.messages.clear();
        QTest::keyClick(f.main.ListView1, Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(f.t.ui.modalShown, QStringList{"Sendfax"});
        QTest::keyClick(f.main.ListView1, Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(f.t.ui.endedWith, std::optional<int>(0));
    }

    // Enter on a selected row does what a double-click does.
    void enterOpensTheRow()
    {
        Fixture f;
        f.main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.main));
        f.chooseFolder(QStringLiteral("inbox"));
        f.selectRow(1);
        f.main.ListView1->setFocus();
        QTest::keyClick(f.main.ListView1, Qt::Key_Return);
        QCOMPARE(f.fax.callsStartingWith(QStringLiteral("retrfile(recvq/fax00002.tif|")).size(), 1);
        QTest::keyClick(f.main.ListView1, Qt::Key_Enter);
        QCOMPARE(f.fax.callsStartingWith(QStringLiteral("retrfile(recvq/fax00002.tif|")).size(), 2);
        // Without a selection Enter does nothing.
        f.main.ListView1->clearSelection();
        f.fax.calls.clear();
        QTest::keyClick(f.main.ListView1, Qt::Key_Return);
        QVERIFY(f.fax.calls.isEmpty());
    }

    void addserverBuildsTreeAndOutbox()
    {
        Fixture f;
        QTreeWidgetItem* root = f.main.Faxfolders->topLevelItem(0);
        QCOMPARE(f.main.Faxfolders->topLevelItemCount(), 1);
        QCOMPARE(root->text(0), QStringLiteral("faxhost"));
        QVERIFY(root->isExpanded());
        QStringList children;
        for (int i = 0; i < root->childCount(); ++i)
            children << root->child(i)->text(0);
        QCOMPARE(children, (QStringList{"Inbox", "Outbox", "Sent Items"}));
        QCOMPARE(f.main.selectedFolder(), QStringLiteral("outbox"));
        QCOMPARE(f.fax.calls, (QStringList{"getfolder(sendq)", "getfolder(status)"}));
        QCOMPARE(f.main.Text1->toPlainText(), STATUS);
        // Ordered by column 0 as text that knows numbers: 7, 9, 10.
        QCOMPARE(f.keys(), (QStringList{"A7", "A9", "A10"}));
        QCOMPARE(f.buttons(), QStringLiteral("11101"));
        QVERIFY(f.t.ui.messages.empty());
    }

    void refreshByFolder_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("listing");
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("columns");
        QTest::addColumn<QString>("buttons");
        QTest::newRow("inbox") << "inbox" << RECV_LISTING << "getfolder(recvq)" << 2 << 5
                               << "11011";
        QTest::newRow("inbox empty")
            << "inbox" << QString() << "getfolder(recvq)" << 0 << 5 << "10001";
        QTest::newRow("outbox") << "outbox" << OUTBOX_LISTING << "getfolder(sendq)" << 3 << 9
                                << "11101";
        QTest::newRow("outbox no CR") << "outbox"
                                      << "7|127|S"
                                      << "getfolder(sendq)" << 0 << 9 << "10001";
        QTest::newRow("sentitems")
            << "sentitems" << DONE_LISTING << "getfolder(doneq)" << 2 << 9 << "11011";
        QTest::newRow("root") << "root" << QString() << "getfolder(status)" << 0 << 0 << "10001";
    }

    void refreshByFolder()
    {
        QFETCH(QString, folder);
        QFETCH(QString, listing);
        QFETCH(QString, call);
        QFETCH(int, rows);
        QFETCH(int, columns);
        QFETCH(QString, buttons);
        Fixture f;
        const QString server = call.mid(10, 5);
        if (folder != QLatin1String("root"))
            f.fax.folders[server] = listing;
        f.fax.folders[QStringLiteral("status")] = QStringLiteral("new status");
        f.main.Text1->setPlainText(QStringLiteral("old status"));
        f.fax.calls.clear();
        f.chooseFolder(folder);
        QCOMPARE(f.fax.calls, QStringList{call});
        QCOMPARE(f.model()->rowCount(), rows);
        QCOMPARE(f.model()->columnCount(), columns);
        QCOMPARE(f.buttons(), buttons);
        // Only the root writes the status text.
        QCOMPARE(f.main.Text1->toPlainText(), folder == QLatin1String("root")
                                                  ? QStringLiteral("new status")
                                                  : QStringLiteral("old status"));
    }

    // A column's width at its folder's first showing: as designed, or what
    // its header's text and sort arrow need where that is more.
    static int designed(QHeaderView* header, int section, int twips)
    {
        return std::max(twipsToPixels(twips), header->sectionSizeHint(section));
    }

    void columnWidthsInTwips()
    {
        Fixture f;
        f.chooseFolder(QStringLiteral("inbox"));
        QCOMPARE(f.headers(), (QStringList{"time", "image", "tsi", "pages", "owner"}));
        QHeaderView* header = f.main.ListView1->header();
        const int widths[] = {800, 1500, 1500, 800, 800};
        for (int i = 0; i < 5; ++i)
            QCOMPARE(header->sectionSize(i), designed(header, i, widths[i]));
        f.chooseFolder(QStringLiteral("sentitems"));
        QCOMPARE(header->sectionSize(8), designed(header, 8, 2000));
        // Never narrower than its text and the sort arrow: "job" needs more
        // than its designed 500 twips.
        QCOMPARE(header->sectionSize(0), header->sectionSizeHint(0));
        QVERIFY(header->sectionSize(0) > twipsToPixels(500));
    }

    // A width the user dragged stays for that folder through refreshes and
    // folder changes; other folders keep their own.
    void columnWidthsKeptPerFolder()
    {
        Fixture f;
        QHeaderView* header = f.main.ListView1->header();
        header->resizeSection(4, 333);
        f.main.CmdRefresh();
        QCOMPARE(header->sectionSize(4), 333);
        f.chooseFolder(QStringLiteral("sentitems"));
        QCOMPARE(header->sectionSize(4), designed(header, 4, 800));
        header->resizeSection(4, 111);
        f.chooseFolder(QStringLiteral("inbox"));
        QCOMPARE(header->sectionSize(4), designed(header, 4, 800));
        f.chooseFolder(QStringLiteral("root"));
        f.chooseFolder(QStringLiteral("outbox"));
        QCOMPARE(header->sectionSize(4), 333);
        QCOMPARE(header->sectionSize(0), designed(header, 0, 500));
        f.chooseFolder(QStringLiteral("sentitems"));
        QCOMPARE(header->sectionSize(4), 111);
    }

    void failedRefreshLeavesListEmpty()
    {
        Fixture f;
        QCOMPARE(f.model()->rowCount(), 3);
        f.fax.failures.emplace(
            QStringLiteral("getfolder"),
            FaxError(550, QStringLiteral("550 doneq: Operation not permitted.")));
        f.chooseFolder(QStringLiteral("sentitems"));
        QCOMPARE(f.t.ui.messageTexts(), QStringList{"550 doneq: Operation not permitted."});
        QCOMPARE(f.t.ui.messages[0].title, QStringLiteral("tolvex"));
        QCOMPARE(f.model()->rowCount(), 0);
        QCOMPARE(f.model()->columnCount(), 9);
        QCOMPARE(f.buttons(), QStringLiteral("10001"));
        // The window stays usable: the next refresh works again.
        f.fax.failures.clear();
        f.main.findChild<QAction*>(QStringLiteral("MnuRefresh"))->trigger();
        QCOMPARE(f.model()->rowCount(), 2);
    }

    void duplicateKeyKeepsFirstRow()
    {
        Fixture f;
        f.fax.folders[QStringLiteral("recvq")] =
            QStringLiteral("10:15|fax00001.tif|first|1|o\r\n10:17|fax00001.tif|second|1|o\r\n");
        f.chooseFolder(QStringLiteral("inbox"));
        QCOMPARE(f.keys(), QStringList{"fax00001.tif"});
        QCOMPARE(f.model()->index(0, 2).data().toString(), QStringLiteral("first"));
    }

    void folderClickWithMouse()
    {
        Fixture f;
        f.main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.main));
        f.fax.calls.clear();
        QTreeWidgetItem* inbox = f.node(QStringLiteral("inbox"));
        const QPoint at = f.main.Faxfolders->visualItemRect(inbox).center();
        QTest::mouseClick(f.main.Faxfolders->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(f.fax.calls, QStringList{"getfolder(recvq)"});
        // A click on the node already selected reads it again.
        QTest::mouseClick(f.main.Faxfolders->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(f.fax.calls, (QStringList{"getfolder(recvq)", "getfolder(recvq)"}));
        // The keyboard moves to the next folder and reads it.
        QTest::keyClick(f.main.Faxfolders, Qt::Key_Down);
        QCOMPARE(f.main.selectedFolder(), QStringLiteral("outbox"));
        QCOMPARE(f.fax.calls.last(), QStringLiteral("getfolder(sendq)"));
    }

    void rowClickSetsButtons_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("buttons");
        QTest::newRow("inbox") << "inbox"
                               << "11011";
        QTest::newRow("outbox") << "outbox"
                                << "11101";
        QTest::newRow("sentitems") << "sentitems"
                                   << "11011";
    }

    void rowClickSetsButtons()
    {
        QFETCH(QString, folder);
        QFETCH(QString, buttons);
        Fixture f;
        f.main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.main));
        f.chooseFolder(folder);
        for (const char* key : {"view", "cancel", "delete"})
            f.action(key)->setEnabled(false);
        const QRect rect = f.main.ListView1->visualRect(f.model()->index(0, 0));
        QTest::mouseClick(f.main.ListView1->viewport(), Qt::LeftButton, {}, rect.center());
        QCOMPARE(f.main.selectedRow(), 0);
        QCOMPARE(f.buttons(), buttons);
    }

    void rowClickInRootChangesNothing()
    {
        Fixture f;
        f.chooseFolder(QStringLiteral("root"));
        f.action("view")->setEnabled(true);
        f.main.ListView1_ItemClick();
        QCOMPARE(f.buttons(), QStringLiteral("11001"));
    }

    void sortColumnByHeader()
    {
        Fixture f;
        f.main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.main));
        QCOMPARE(f.main.sortColumn(), 0);
        QHeaderView* header = f.main.ListView1->header();
        // Job 10 sorts after 9, and a second click on "job" keeps that order.
        const int jobX = header->sectionViewportPosition(0) + header->sectionSize(0) / 2;
        for (int click = 0; click < 2; ++click) {
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(jobX, header->height() / 2));
            QCOMPARE(f.main.sortColumn(), 0);
            QCOMPARE(f.keys(), (QStringList{"A7", "A9", "A10"}));
            QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
        }
        // Click the "number" header with the mouse.
        const int x = header->sectionViewportPosition(4) + header->sectionSize(4) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
        QCOMPARE(f.main.sortColumn(), 4);
        QCOMPARE(f.keys(), (QStringList{"A10", "A7", "A9"})); // 5550000, 5551234, 5559999
        // Clicking again keeps the direction.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
        QCOMPARE(f.keys(), (QStringList{"A10", "A7", "A9"}));
        QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
        // The sent items keep sort column 4.
        f.chooseFolder(QStringLiteral("sentitems"));
        QCOMPARE(f.main.sortColumn(), 4);
        QCOMPARE(f.keys(), (QStringList{"A3", "A7"}));
        f.main.ListView1_ColumnClick(8); // "status"
        QCOMPARE(f.main.sortColumn(), 8);
        QCOMPARE(f.keys(), (QStringList{"A7", "A3"})); // "" before "No carrier"
        // The inbox has no "status" column: the rows stay in server order.
        f.fax.folders[QStringLiteral("recvq")] = QStringLiteral("b|fax2.tif\r\na|fax1.tif\r\n");
        f.chooseFolder(QStringLiteral("inbox"));
        QCOMPARE(f.keys(), (QStringList{"fax2.tif", "fax1.tif"}));
        f.main.ListView1_ColumnClick(0);
        QCOMPARE(f.main.sortColumn(), 0);
        QCOMPARE(f.keys(), (QStringList{"fax1.tif", "fax2.tif"}));
        // The root has no columns; a header click there changes nothing.
        f.chooseFolder(QStringLiteral("root"));
        f.main.ListView1_ColumnClick(0);
        QCOMPARE(f.main.sortColumn(), 0);
    }

    void sortKeepsSelection()
    {
        Fixture f;
        f.selectKey(QStringLiteral("A9"));
        f.main.ListView1_ColumnClick(3); // owner: bob first
        QCOMPARE(f.keys().first(), QStringLiteral("A9"));
        QCOMPARE(f.main.selectedRowKey(), QStringLiteral("A9"));
    }

    // A refresh nobody asked for keeps the row the user chose (by its key,
    // wherever it moved) and the scroll position; one that fails says
    // nothing.
    void liveRefreshKeepsSelectionAndScroll()
    {
        Fixture f;
        f.main.resize(600, 300);
        f.main.show();
        QString many;
        for (int id = 100; id < 200; ++id)
            many += QStringLiteral("%1|127|W|tester|555%1| 0:1 | 0:12||\r\n").arg(id);
        f.fax.folders[QStringLiteral("sendq")] = many;
        f.chooseFolder(FOLDER_OUTBOX);
        f.selectKey(QStringLiteral("A180"));
        QScrollBar* bar = f.main.ListView1->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum() / 2);
        const int scrolled = bar->value();
        // Two jobs more ahead of it, one gone behind it.
        f.fax.folders[QStringLiteral("sendq")] =
            QStringLiteral("90|127|W|tester|5550090| 0:1 | 0:12||\r\n"
                           "91|127|W|tester|5550091| 0:1 | 0:12||\r\n") +
            QString(many).remove(QStringLiteral("150|127|W|tester|555150| 0:1 | 0:12||\r\n"));
        f.fax.calls.clear();
        f.main.liveRefresh();
        QCOMPARE(f.fax.calls, QStringList{"getfolder(sendq)"});
        QCOMPARE(f.keys().size(), 101);
        QCOMPARE(f.main.selectedRowKey(), QStringLiteral("A180"));
        QCOMPARE(bar->value(), scrolled);
        QCOMPARE(f.buttons(), QStringLiteral("11101"));
        // The selected job gone: no selection, no message.
        f.fax.folders[QStringLiteral("sendq")] = OUTBOX_LISTING;
        f.main.liveRefresh();
        QCOMPARE(f.main.selectedRowKey(), QString());
        f.fax.failures.emplace(QStringLiteral("getfolder"),
                               FaxError(550, QStringLiteral("sendq: No permission.")));
        f.main.liveRefresh();
        QVERIFY(f.t.ui.messages.empty());
        QCOMPARE(f.keys().size(), 3);
    }

    void timerSendsNoop()
    {
        Fixture f;
        f.fax.calls.clear();
        f.main.Timer1->setInterval(5);
        f.main.Timer1->start();
        QTRY_VERIFY(f.fax.calls.contains(QStringLiteral("docmd(NOOP)")));
        f.main.Timer1->stop();
        QVERIFY(f.t.ui.messages.empty());
    }

    void keepAliveFailureReportedOnce()
    {
        Fixture f;
        f.fax.failures.emplace(QStringLiteral("docmd"),
                               FaxError(0, QStringLiteral("Connection to the server lost")));
        f.main.Timer1_Timer();
        f.main.Timer1_Timer();
        f.main.Timer1_Timer();
        QCOMPARE(f.t.ui.messageTexts(),
                 QStringList{"The fax server did not answer the keep-alive command: "
                             "Connection to the server lost"});
        f.fax.failures.clear();
        f.main.Timer1_Timer();
        f.fax.failures.emplace(QStringLiteral("docmd"),
                               FaxError(421, QStringLiteral("421 Timeout")));
        f.main.Timer1_Timer();
        f.main.Timer1_Timer();
        QCOMPARE(f.t.ui.messages.size(), size_t(2));
        QCOMPARE(f.fax.callsStartingWith(QStringLiteral("docmd")).size(), 6);
    }

    // A refresh of the folder shown keeps its rows, the selection and the
    // scroll position while the server answers, and the new listing takes
    // the selected job's row wherever it moved. A live change seen meanwhile
    // may be newer than that listing: it reads once more after it.
    void refreshKeepsRowsUntilTheListingReplacesThem()
    {
        tolvex::test::FakeFaxConnection fax;
        QString many;
        for (int id = 100; id < 200; ++id)
            many += QStringLiteral("%1|127|W|tester|555%1| 0:1 | 0:12||\r\n").arg(id);
        fax.folders[QStringLiteral("sendq")] = many;
        fax.folders[QStringLiteral("recvq")] = RECV_LISTING;
        fax.folders[QStringLiteral("status")] = STATUS;
        TestState t;
        t.state.sessionMode = FaxSession::Mode::Thread;
        auto gated = std::make_unique<tolvex::test::GatedConnection>(fax);
        tolvex::test::GatedConnection& gate = *gated;
        t.state.faxconn = std::move(gated);
        Forms forms(t.state);
        MainForm& main = forms.mainForm();
        main.resize(600, 300);
        main.show();
        main.addserver();
        QTRY_VERIFY(t.state.session().isIdle());
        QCOMPARE(tolvex::test::listedKeys(main).size(), 100);
        QVERIFY(tolvex::test::selectKey(main, QStringLiteral("A180")));
        QScrollBar* bar = main.ListView1->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum() / 2);
        const int scrolled = bar->value();

        fax.calls.clear();
        gate.holdAt(QStringLiteral("getfolder"));
        bool held = true;
        // A failed check must not leave the session's thread at the gate.
        const auto unhold = qScopeGuard([&] {
            if (held)
                gate.release();
        });
        main.CmdRefresh();
        QVERIFY(gate.waitEntered());
        QTest::qWait(20);
        QCOMPARE(tolvex::test::listedKeys(main).size(), 100);
        QCOMPARE(main.selectedRowKey(), QStringLiteral("A180"));
        QCOMPARE(bar->value(), scrolled);
        main.liveRefresh();
        // Two jobs more ahead of the selected one.
        fax.folders[QStringLiteral("sendq")] =
            QStringLiteral("90|127|W|tester|5550090| 0:1 | 0:12||\r\n"
                           "91|127|W|tester|5550091| 0:1 | 0:12||\r\n") +
            many;
        held = false;
        gate.release();
        QTRY_VERIFY(t.state.session().isIdle());
        QTest::qWait(50); // the second reading is asked for after the first
        QTRY_VERIFY(t.state.session().isIdle());
        QCOMPARE(fax.calls, (QStringList{"getfolder(sendq)", "getfolder(sendq)"}));
        QCOMPARE(tolvex::test::listedKeys(main).size(), 102);
        QCOMPARE(main.selectedRowKey(), QStringLiteral("A180"));
        QCOMPARE(bar->value(), scrolled);
        QVERIFY(t.ui.messages.empty());
    }

    // With the session on its own thread, a folder chosen while a call runs
    // is shown once the session is free, and only its own listing: the one
    // asked for before does not overwrite it.
    void folderChosenWhileBusyAnsweredAfter()
    {
        tolvex::test::FakeFaxConnection fax;
        fax.folders[QStringLiteral("sendq")] = OUTBOX_LISTING;
        fax.folders[QStringLiteral("recvq")] = RECV_LISTING;
        fax.folders[QStringLiteral("status")] = STATUS;
        TestState t;
        t.state.sessionMode = FaxSession::Mode::Thread;
        auto gated = std::make_unique<tolvex::test::GatedConnection>(fax);
        tolvex::test::GatedConnection& gate = *gated;
        t.state.faxconn = std::move(gated);
        Forms forms(t.state);
        MainForm& main = forms.mainForm();
        main.addserver();
        QTRY_VERIFY(t.state.session().isIdle());
        QCOMPARE(tolvex::test::listedKeys(main), (QStringList{"A7", "A9", "A10"}));

        gate.holdAt(QStringLiteral("getfolder"));
        main.CmdRefresh();
        QVERIFY(gate.waitEntered()); // held on the session's thread
        tolvex::test::chooseFolder(main, FOLDER_INBOX);
        QCOMPARE(main.selectedFolder(), FOLDER_INBOX);
        QTest::qWait(50); // the window's thread goes on meanwhile
        QVERIFY(tolvex::test::listedKeys(main).isEmpty());
        gate.release();
        QTRY_VERIFY(t.state.session().isIdle());
        QCOMPARE(tolvex::test::listedKeys(main), (QStringList{"fax00001.tif", "fax00002.tif"}));
        QCOMPARE(fax.calls, (QStringList{"getfolder(sendq)", "getfolder(status)",
                                         "getfolder(sendq)", "getfolder(recvq)"}));
        QVERIFY(t.ui.messages.empty());
    }

    // A download for View still running after a second shows its progress
    // dialog; its Cancel ends the download and no viewer starts. One done
    // within the second shows nothing.
    void downloadShowsProgressAndCancels_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("cancelled") << true;
        QTest::newRow("let run") << false;
    }

    void downloadShowsProgressAndCancels()
    {
        QFETCH(bool, cancel);
        tolvex::test::FakeFaxConnection fax;
        fax.folders[QStringLiteral("recvq")] = RECV_LISTING;
        fax.serverFiles[QStringLiteral("recvq/fax00001.tif")] = QByteArray("II*\0tiff", 8);
        TestState t;
        t.state.sessionMode = FaxSession::Mode::Thread;
        t.state.settings.appSettings.tifviewer = QStringLiteral("tifview");
        auto gated = std::make_unique<tolvex::test::GatedConnection>(fax);
        tolvex::test::GatedConnection& gate = *gated;
        t.state.faxconn = std::move(gated);
        Forms forms(t.state);
        MainForm& main = forms.mainForm();
        main.show();
        main.addserver();
        tolvex::test::chooseFolder(main, FOLDER_INBOX);
        QTRY_VERIFY(t.state.session().isIdle());
        QVERIFY(tolvex::test::selectKey(main, QStringLiteral("fax00001.tif")));

        gate.holdAt(QStringLiteral("retrfile"));
        main.CmdViewEdit();
        QVERIFY(gate.waitEntered());
        auto progress = [&] { return main.findChild<QProgressDialog*>("DownloadProgress"); };
        QVERIFY(progress());
        QVERIFY(!progress()->isVisible()); // not within the first second
        QTRY_VERIFY_WITH_TIMEOUT(progress() && progress()->isVisible(), 3000);
        QVERIFY(progress()->labelText().contains(QLatin1String("recvq/fax00001.tif")));
        if (cancel) {
            auto* button = progress()->findChild<QPushButton*>();
            QVERIFY(button);
            button->click();
        }
        gate.release();
        QTRY_VERIFY(t.state.session().isIdle());
        QTRY_VERIFY(!progress() || !progress()->isVisible());
        QVERIFY(t.ui.messages.empty());
        QCOMPARE(t.launcher.shellStarts.size(), size_t(cancel ? 0 : 1));
    }

    // The status bar says what long work on the session is doing while the
    // session is there, and counts down to the next login attempt while it
    // is not.
    void statusBarFollowsTheSession()
    {
        Fixture f;
        f.t.state.reconnector = std::make_unique<Reconnector>(f.t.state);
        f.t.state.reconnector->setBackoff(3000, 3000);
        f.main.addserver(); // follows the session services now there
        FaxSession& session = f.t.state.session();
        session.setActivity(QStringLiteral("Sending 2 of 5"));
        QCOMPARE(f.main.StatusBar1->currentMessage(), QStringLiteral("Sending 2 of 5"));
        session.setActivity({});
        QCOMPARE(f.main.StatusBar1->currentMessage(), QString());
        f.fax.connectResults = {2, 2};
        f.t.state.reconnector->lost();
        QCOMPARE(f.main.StatusBar1->currentMessage(),
                 QStringLiteral("Not connected to the fax server; trying again in 3 s."));
        QTRY_COMPARE_WITH_TIMEOUT(
            f.main.StatusBar1->currentMessage(),
            QStringLiteral("Not connected to the fax server; trying again in 2 s."), 5000);
        f.t.state.reconnector.reset();
    }

    void commandsByFolder_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("menuItem");
        QTest::addColumn<bool>("select");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("cancel outbox")
            << "outbox"
            << "MnuCancel" << true << QStringList{"job_select(7)", "job_kill", "getfolder(sendq)"};
        QTest::newRow("cancel inbox") << "inbox"
                                      << "MnuCancel" << true << QStringList{};
        QTest::newRow("cancel sentitems") << "sentitems"
                                          << "MnuCancel" << true << QStringList{};
        QTest::newRow("cancel root") << "root"
                                     << "MnuCancel" << false << QStringList{};
        QTest::newRow("cancel no row") << "outbox"
                                       << "MnuCancel" << false << QStringList{};
        QTest::newRow("delete inbox")
            << "inbox"
            << "MnuDelete" << true
            << QStringList{"deletefile(recvq/fax00001.tif)", "getfolder(recvq)"};
        QTest::newRow("delete sentitems")
            << "sentitems"
            << "MnuDelete" << true
            << QStringList{"job_select(3)", "job_delete", "getfolder(doneq)"};
        QTest::newRow("delete outbox") << "outbox"
                                       << "MnuDelete" << true << QStringList{};
        QTest::newRow("delete root") << "root"
                                     << "MnuDelete" << false << QStringList{};
        QTest::newRow("delete no row") << "inbox"
                                       << "MnuDelete" << false << QStringList{};
        QTest::newRow("refresh") << "sentitems"
                                 << "MnuRefresh" << false << QStringList{"getfolder(doneq)"};
    }

    void commandsByFolder()
    {
        QFETCH(QString, folder);
        QFETCH(QString, menuItem);
        QFETCH(bool, select);
        QFETCH(QStringList, calls);
        Fixture f;
        f.chooseFolder(folder);
        if (select)
            f.selectRow(0);
        f.fax.calls.clear();
        f.main.findChild<QAction*>(menuItem)->trigger();
        QCOMPARE(f.fax.calls, calls);
        QVERIFY(f.t.ui.messages.empty());
    }

    // The Delete key asks before anything is removed for good; the menu
    // command (above) does not.
    void deleteKeyAsksFirst_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("select");
        QTest::addColumn<QList<UserInterface::Answer>>("answers");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QStringList>("calls");
        using A = UserInterface::Answer;
        const QString inboxQuestion =
            QStringLiteral("Delete fax00001.tif from the server? This cannot be undone.");
        const QString jobQuestion =
            QStringLiteral("Delete job 3 from the server? This cannot be undone.");
        QTest::newRow("inbox, yes")
            << "inbox" << true << QList<A>{A::Yes} << inboxQuestion
            << QStringList{"deletefile(recvq/fax00001.tif)", "getfolder(recvq)"};
        QTest::newRow("inbox, no")
            << "inbox" << true << QList<A>{A::No} << inboxQuestion << QStringList{};
        // Closing the box is not a yes.
        QTest::newRow("inbox, closed")
            << "inbox" << true << QList<A>{A::Cancel} << inboxQuestion << QStringList{};
        QTest::newRow("sent items, yes")
            << "sentitems" << true << QList<A>{A::Yes} << jobQuestion
            << QStringList{"job_select(3)", "job_delete", "getfolder(doneq)"};
        QTest::newRow("sent items, no")
            << "sentitems" << true << QList<A>{A::No} << jobQuestion << QStringList{};
        // Where Delete does nothing, nothing is asked.
        QTest::newRow("outbox") << "outbox" << true << QList<A>{} << QString() << QStringList{};
        QTest::newRow("no row") << "inbox" << false << QList<A>{} << QString() << QStringList{};
        QTest::newRow("root") << "root" << false << QList<A>{} << QString() << QStringList{};
    }

    void deleteKeyAsksFirst()
    {
        QFETCH(QString, folder);
        QFETCH(bool, select);
        QFETCH(QList<UserInterface::Answer>, answers);
        QFETCH(QString, question);
        QFETCH(QStringList, calls);
        Fixture f;
        f.main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.main));
        f.main.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f.main));
        f.chooseFolder(folder);
        if (select)
            f.selectRow(0);
        f.main.ListView1->setFocus();
        f.fax.calls.clear();
        f.t.ui.answers.assign(answers.begin(), answers.end());
        QTest::keyClick(f.main.ListView1, Qt::Key_Delete);
        QCOMPARE(f.fax.calls, calls);
        if (question.isEmpty()) {
            QVERIFY(f.t.ui.messages.empty());
            return;
        }
        QCOMPARE(f.t.ui.messageTexts(), QStringList{question});
        QCOMPARE(f.t.ui.messages.front().buttons, UserInterface::Buttons::YesNo);
        QCOMPARE(f.t.ui.messages.front().title, QStringLiteral("tolvex"));
    }

    void toolbarDispatch_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QStringList>("modal");
        QTest::addColumn<bool>("ended");
        QTest::newRow("1 new") << 1 << QStringList{"getfolder(sendq)"} << QStringList{"Sendfax"}
                               << false;
        QTest::newRow("2 view") << 2 << QStringList{"job_select(7)",
                                                    "job_param_get(DIALSTRING)",
                                                    "job_param_get(OWNER)",
                                                    "job_param_get(STATE)",
                                                    "job_param_get(CLIENT)",
                                                    "job_param_get(JOBID)",
                                                    "job_param_get(DOCUMENT)"}
                                << QStringList{} << false;
        QTest::newRow("3 cancel") << 3
                                  << QStringList{"job_select(7)", "job_kill", "getfolder(sendq)"}
                                  << QStringList{} << false;
        QTest::newRow("4 delete") << 4 << QStringList{} << QStringList{} << false;
        QTest::newRow("5 exit") << 5 << QStringList{"Close"} << QStringList{} << true;
        QTest::newRow("0 nothing") << 0 << QStringList{} << QStringList{} << false;
        QTest::newRow("6 nothing") << 6 << QStringList{} << QStringList{} << false;
    }

    void toolbarDispatch()
    {
        QFETCH(int, index);
        QFETCH(QStringList, calls);
        QFETCH(QStringList, modal);
        QFETCH(bool, ended);
        for (bool byAction : {false, true}) {
            if (byAction && (index < 1 || index > 5))
                continue;
            Fixture f;
            f.selectRow(0);
            f.fax.calls.clear();
            if (byAction)
                f.main.Toolbar1->actions().at(index - 1)->trigger();
            else
                f.main.Toolbar1_ButtonClick(index);
            QCOMPARE(f.fax.calls, calls);
            QCOMPARE(f.t.ui.modalShown, modal);
            QCOMPARE(f.t.ui.endedWith.has_value(), ended);
        }
    }

    void newRefreshesOnlyTheOutbox()
    {
        Fixture f;
        f.chooseFolder(QStringLiteral("inbox"));
        f.fax.calls.clear();
        f.main.findChild<QAction*>(QStringLiteral("MnuNew"))->trigger();
        QCOMPARE(f.t.ui.modalShown, QStringList{"Sendfax"});
        QVERIFY(f.fax.calls.isEmpty());
    }

    void badRowKey_data()
    {
        QTest::addColumn<QString>("listing");
        QTest::addColumn<QString>("key");
        QTest::newRow("letters") << "x1|127|P\r\n"
                                 << "Ax1";
        QTest::newRow("too large") << "99999999999|127|P\r\n"
                                   << "A99999999999";
        QTest::newRow("empty id") << "|127|P\r\n"
                                  << "A";
    }

    void badRowKey()
    {
        QFETCH(QString, listing);
        QFETCH(QString, key);
        Fixture f;
        f.fax.folders[QStringLiteral("sendq")] = listing;
        f.chooseFolder(QStringLiteral("outbox"));
        f.selectRow(0);
        f.fax.calls.clear();
        f.main.CmdCancel();
        f.main.CmdViewEdit();
        QVERIFY(f.fax.calls.isEmpty());
        const QString text =
            QStringLiteral("The selected row \"%1\" does not name a job.").arg(key);
        QCOMPARE(f.t.ui.messageTexts(), (QStringList{text, text}));
    }

    void serverErrorInCommand_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("failing");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("refreshed");
        QTest::newRow("kill refused") << "outbox"
                                      << "job_kill" << 504 << "504 Job 10 not killed; already done."
                                      << "504 Job 10 not killed; already done." << true;
        QTest::newRow("job gone")
            << "sentitems"
            << "job_select" << 500
            << "500 Cannot set job 3; job does not exist (No such file or directory)."
            << "500 Cannot set job 3; job does not exist (No such file or directory)." << true;
        QTest::newRow("connection lost") << "sentitems"
                                         << "job_delete" << 0 << "Connection lost"
                                         << "Connection lost" << false;
        QTest::newRow("received fax refused")
            << "inbox"
            << "deletefile" << 550 << "550 recvq/fax00001.tif: Operation not permitted."
            << "550 recvq/fax00001.tif: Operation not permitted.\n\nThe server lets you delete a "
               "received fax only when the file's group is your fax user id and it is "
               "group-writable."
            << true;
        QTest::newRow("received fax missing")
            << "inbox"
            << "deletefile" << 550 << "550 recvq/fax00001.tif: not a plain file."
            << "550 recvq/fax00001.tif: not a plain file." << true;
    }

    void serverErrorInCommand()
    {
        QFETCH(QString, folder);
        QFETCH(QString, failing);
        QFETCH(int, code);
        QFETCH(QString, text);
        QFETCH(QString, message);
        QFETCH(bool, refreshed);
        Fixture f;
        f.chooseFolder(folder);
        f.selectRow(0);
        f.fax.failures.emplace(failing, FaxError(code, text));
        f.fax.calls.clear();
        if (folder == QLatin1String("outbox"))
            f.main.CmdCancel();
        else
            f.main.CmdDelete();
        QCOMPARE(f.t.ui.messageTexts(), QStringList{message});
        QCOMPARE(f.t.ui.messages[0].title, QStringLiteral("tolvex"));
        QCOMPARE(f.fax.callsStartingWith(QStringLiteral("getfolder")).size(), refreshed ? 1 : 0);
        QVERIFY(!f.t.ui.endedWith);
    }

    void viewReceivedFax()
    {
        Fixture f;
        f.chooseFolder(QStringLiteral("inbox"));
        const QByteArray image("II*\0fake tiff", 13);
        f.fax.serverFiles[QStringLiteral("recvq/fax00002.tif")] = image;
        f.selectKey(QStringLiteral("fax00002.tif"));
        f.fax.calls.clear();
        f.main.findChild<QAction*>(QStringLiteral("MnuEdit"))->trigger();
        const QStringList temps = f.t.state.tempFiles.tempFiles();
        QCOMPARE(temps.size(), 1);
        QVERIFY(temps[0].endsWith(QLatin1String(".tif")));
        QCOMPARE(f.fax.calls, QStringList{"retrfile(recvq/fax00002.tif|" + temps[0] + ")"});
        QFile file(temps[0]);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), image);
        QCOMPARE(f.t.launcher.shellStarts.size(), size_t(1));
        QCOMPARE(f.t.launcher.shellStarts[0].program, QStringLiteral("tifview"));
        QCOMPARE(f.t.launcher.shellStarts[0].parameters, temps[0]);
        QCOMPARE(f.t.launcher.shellStarts[0].showMode, 4);
        QVERIFY(f.t.ui.messages.empty());
        // Every View downloads again into a new file.
        f.main.CmdViewEdit();
        QCOMPARE(f.t.state.tempFiles.tempFiles().size(), 2);
        QVERIFY(f.t.state.tempFiles.tempFiles()[1] != temps[0]);
    }

    // The program's own viewer shows the fax's name, not the temporary file's.
    void ownViewerIsToldTheFaxsName_data()
    {
        QTest::addColumn<QString>("viewer");
        QTest::addColumn<QString>("program");
        QTest::newRow("path") << "/usr/bin/tolvex-viewer"
                              << "/usr/bin/tolvex-viewer";
        QTest::newRow("quoted path with a blank") << "\"/opt/my apps/tolvex-viewer\""
                                                  << "/opt/my apps/tolvex-viewer";
    }

    void ownViewerIsToldTheFaxsName()
    {
        QFETCH(QString, viewer);
        QFETCH(QString, program);
        Fixture f;
        f.t.state.settings.appSettings.tifviewer = viewer;
        f.chooseFolder(QStringLiteral("inbox"));
        f.fax.serverFiles[QStringLiteral("recvq/fax00002.tif")] = QByteArray("II*\0fake", 8);
        f.selectKey(QStringLiteral("fax00002.tif"));
        f.main.CmdViewEdit();
        const QStringList temps = f.t.state.tempFiles.tempFiles();
        QCOMPARE(temps.size(), 1);
        QVERIFY(!temps[0].contains(QLatin1String("fax00002")));
        QCOMPARE(f.t.launcher.shellStarts.size(), size_t(1));
        QCOMPARE(f.t.launcher.shellStarts[0].program, program);
        QCOMPARE(f.t.launcher.shellStarts[0].parameters,
                 QStringLiteral("--name fax00002.tif ") + temps[0]);
    }

    void viewerFailure()
    {
        Fixture f;
        f.chooseFolder(QStringLiteral("inbox"));
        f.selectRow(0);
        f.t.launcher.shellResult = 2;
        f.t.launcher.commandLineError = QStringLiteral("No such file or directory");
        f.main.CmdViewEdit();
        QCOMPARE(f.t.ui.messageTexts(),
                 QStringList{"Error starting Viewer. Make sure you have defined a viewer in the "
                             "settings. VB Error: No such file or directory"});
        QCOMPARE(f.t.launcher.commandLineStarts.size(), size_t(1));
    }

    void failedDownloadStartsNoViewer()
    {
        Fixture f;
        f.chooseFolder(QStringLiteral("inbox"));
        f.selectRow(0);
        f.fax.failures.emplace(
            QStringLiteral("retrfile"),
            FaxError(550, QStringLiteral("550 recvq/fax00001.tif: No such file or directory.")));
        f.main.CmdViewEdit();
        QCOMPARE(f.t.ui.messageTexts(),
                 QStringList{"Could not download recvq/fax00001.tif: 550 recvq/fax00001.tif: No "
                             "such file or directory."});
        QVERIFY(f.t.launcher.shellStarts.empty());
        QVERIFY(f.t.launcher.commandLineStarts.empty());
    }

    void doubleClickRunsViewEdit()
    {
        Fixture f;
        f.main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.main));
        f.chooseFolder(QStringLiteral("inbox"));
        const QRect rect = f.main.ListView1->visualRect(f.model()->index(1, 0));
        QTest::mouseClick(f.main.ListView1->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(f.main.ListView1->viewport(), Qt::LeftButton, {}, rect.center());
        QCOMPARE(f.fax.callsStartingWith(QStringLiteral("retrfile(recvq/fax00002.tif|")).size(), 1);
    }

    void jobInformationFilledAndRefilled()
    {
        Fixture f;
        auto& p = f.fax.params;
        p[QStringLiteral("DIALSTRING")] = QStringLiteral("5551234");
        p[QStringLiteral("OWNER")] = QStringLiteral("tester");
        p[QStringLiteral("STATE")] = QStringLiteral("SLEEPING");
        p[QStringLiteral("CLIENT")] = QStringLiteral("localhost");
        p[QStringLiteral("JOBID")] = QStringLiteral("7");
        p[QStringLiteral("DOCUMENT")] =
            QStringLiteral("PS docq/doc3.ps.7\r\nTIFF docq/doc4.tif.7\r\n");
        f.selectKey(QStringLiteral("A7"));
        f.fax.calls.clear();
        f.main.CmdViewEdit();
        QCOMPARE(f.fax.calls.first(), QStringLiteral("job_select(7)"));
        QVERIFY(f.forms.hasJobinfo());
        frmJobinfo& info = f.forms.jobinfo();
        QVERIFY(info.isVisible());
        QVERIFY(!info.isModal());
        QCOMPARE(info.JDialnumber->text(), QStringLiteral("5551234"));
        QCOMPARE(info.JFrom->text(), QStringLiteral("tester"));
        QCOMPARE(info.JStatus->text(), QStringLiteral("SLEEPING"));
        QCOMPARE(info.JClient->text(), QStringLiteral("localhost"));
        QCOMPARE(info.JID->text(), QStringLiteral("7"));
        QCOMPARE(info.JDocuments->count(), 2);
        QCOMPARE(info.JDocuments->item(1)->text(), QStringLiteral("TIFF docq/doc4.tif.7"));

        // A second job replaces everything in the same open dialog; a value
        // ending in a bare CR lists its complete lines.
        p[QStringLiteral("DIALSTRING")] = QStringLiteral("5559999");
        p[QStringLiteral("JOBID")] = QStringLiteral("9");
        p[QStringLiteral("DOCUMENT")] = QStringLiteral("PS docq/doc9.ps.9\r");
        f.selectKey(QStringLiteral("A9"));
        f.main.CmdViewEdit();
        QCOMPARE(&f.forms.jobinfo(), &info);
        QCOMPARE(info.JDialnumber->text(), QStringLiteral("5559999"));
        QCOMPARE(info.JID->text(), QStringLiteral("9"));
        QCOMPARE(info.JDocuments->count(), 1);
        QCOMPARE(info.JDocuments->item(0)->text(), QStringLiteral("PS docq/doc9.ps.9"));
        QVERIFY(f.t.ui.messages.empty());
    }

    void jobInformationReadFailureShowsNothing()
    {
        Fixture f;
        f.selectKey(QStringLiteral("A7"));
        f.fax.failures.emplace(QStringLiteral("job_param_get"),
                               FaxError(503, QStringLiteral("503 Permission denied")));
        f.main.CmdViewEdit();
        QCOMPARE(f.t.ui.messageTexts(), QStringList{"503 Permission denied"});
        QVERIFY(!f.forms.hasJobinfo());
    }

    void exitEndsTheRun_data()
    {
        QTest::addColumn<bool>("jobinfoOpen");
        QTest::addColumn<bool>("byCloseBox");
        QTest::newRow("menu") << false << false;
        QTest::newRow("menu, job information open") << true << false;
        QTest::newRow("close box") << false << true;
        QTest::newRow("close box, job information open") << true << true;
    }

    void exitEndsTheRun()
    {
        QFETCH(bool, jobinfoOpen);
        QFETCH(bool, byCloseBox);
        Fixture f;
        f.main.show();
        f.main.Timer1->start();
        if (jobinfoOpen) {
            f.selectKey(QStringLiteral("A7"));
            f.main.CmdViewEdit();
            QVERIFY(f.forms.jobinfo().isVisible());
        }
        const QString a = f.t.state.tempFiles.MakeTempFileName(QStringLiteral(".tif"));
        const QString b = f.t.state.tempFiles.MakeTempFileName(QStringLiteral(".ps"));
        QVERIFY(QFile::exists(a) && QFile::exists(b));
        if (byCloseBox)
            f.main.close();
        else
            f.main.findChild<QAction*>(QStringLiteral("MnuExit"))->trigger();
        QCOMPARE(f.fax.calls.last(), QStringLiteral("Close"));
        QVERIFY(!f.t.state.faxconn);
        QVERIFY(!QFile::exists(a));
        QVERIFY(!QFile::exists(b));
        QCOMPARE(f.t.ui.endedWith, std::optional<int>(0));
        QVERIFY(!f.main.Timer1->isActive());
        QVERIFY(f.t.ui.messages.empty());
    }

    void menuDialogs()
    {
        Fixture f;
        f.main.findChild<QAction*>(QStringLiteral("MnuAbout"))->trigger();
        QCOMPARE(f.t.ui.modalShown, QStringList{"frmAbout"});
        // A dialog of the main window: no task-bar entry of its own.
        QCOMPARE(f.forms.about().parentWidget(), static_cast<QWidget*>(&f.main));
        QVERIFY(f.forms.about().isWindow());
        f.main.findChild<QAction*>(QStringLiteral("MnuSettings"))->trigger();
        QCOMPARE(f.t.ui.modalShown.value(1), QStringLiteral("frmSettings"));
        f.main.findChild<QAction*>(QStringLiteral("mnuAddressSetup"))->trigger();
        QVERIFY(f.t.ui.modalShown.contains(QStringLiteral("frmAddressbookSetup")));
    }

    void resizeFollowsTheWindow()
    {
        Fixture f;
        f.main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.main));
        const int menu = f.main.menuBar()->height();
        // 900 x (menu + 500) pixels: W = 13500 + 195, H = 7500 + 690 twips.
        f.main.resize(900, menu + 500);
        QTRY_COMPARE(f.main.height(), menu + 500);
        const ResizeLayout& l = f.main.layoutTwips();
        QCOMPARE(l.listWidth, 13695 - 2055 - 300);
        QCOMPARE(l.text1Width, 13695 - 200);
        QCOMPARE(l.text1Top, 8190 - 1710);
        QCOMPARE(l.treeHeight, 8190 - 2535);
        QCOMPARE(f.main.Text1->width(), twipsToPixels(13495));
        QCOMPARE(f.main.Text1->mapTo(&f.main, QPoint(0, 0)).y(), menu + twipsToPixels(6480));
        QCOMPARE(f.main.ListView1->height(), twipsToPixels(5655));
        // Shrinking to 3000 twips or less keeps the last places.
        f.main.resize(150, menu + 150);
        QTRY_COMPARE(f.main.width(), 150);
        QCOMPARE(f.main.layoutTwips().listWidth, 13695 - 2055 - 300);
    }
};

QTEST_MAIN(TestMainForm)
#include "test_mainform.moc"
