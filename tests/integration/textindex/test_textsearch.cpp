// SPDX-License-Identifier: GPL-3.0-or-later
// The search box of the main window against a real server: typing filters
// the Inbox by the faxes' text and shows a snippet column; turning the
// setting off hides the box and deletes the index.

#include "app/appstate.h"
#include "app/forms.h"
#include "app/sessionsetup.h"
#include "mainwindow/MainForm.h"
#include "mainwindow/joblistmodel.h"
#include "mainwindow/textsearch.h"
#include "session/hylafax/hylafaxconnection.h"
#include "support/fakes.h"
#include "support/faxfixtures.h"
#include "support/hfaxdserver.h"
#include "support/mainwindowdriver.h"
#include "textindex/indexer.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

using namespace tolvex;
using namespace tolvex::test;

namespace {

// The keys of the rows the list shows (not hidden by the search).
QStringList shownKeys(MainForm& main)
{
    // Rows are counted in the model but asked for in the view, because the search hides rows in
    // the view and this is what the test looks at. Sorting makes the result independent of the
    // order of the list.
    QStringList out;
    const QAbstractItemModel* m = main.ListView1->model();
    for (int r = 0; r < m->rowCount(); ++r)
        if (!main.ListView1->isRowHidden(r, {}))
            out << m->index(r, 0).data(JobListModel::RowKeyRole).toString();
    out.sort();
    return out;
}

} // namespace

// The single test is one long session: each step starts from the folder, search text and setting
// that the step before left, so steps cannot be moved freely. Both faxes are in recvq before the
// window is made, so its first listing already has them.
class TestTextSearch : public QObject
{
    Q_OBJECT

    HfaxdServer m_server;
    QTemporaryDir m_dir;

    void addFax(const QString& name, const QStringList& lines)
    {
        const QString local = m_dir.filePath(name);
        QString error;
        QVERIFY2(makeTextFax(local, lines, FaxResolution::Fine, &error), qPrintable(error));
        QVERIFY2(m_server.addSpoolFile(QStringLiteral("recvq/") + name, local, 0660, &error),
                 qPrintable(error));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Set before the test makes a window, so that it is in the environment when the path of
        // the index is first needed. qputenv takes bytes, hence encodeName.
        qputenv("TOLVEX_TEXTINDEX_DIR", QFile::encodeName(m_dir.filePath(QStringLiteral("index"))));
        TOLVEX_REQUIRE_SERVER(m_server);
        addFax(QStringLiteral("fax00011.tif"),
               {QStringLiteral("INVOICE 4711 from Hardware Limited"),
                QStringLiteral("Amount due now.")});
        addFax(QStringLiteral("fax00012.tif"),
               {QStringLiteral("Delivery note for order 5520"), QStringLiteral("Thirty boxes.")});
    }

    void typingFiltersTheInbox()
    {
        TestState t;
        // The factory makes a new connection at each call; faxconn below is a separate one, which
        // the test connects itself before the window uses it.
        t.components.factory = [] { return std::make_unique<HylafaxConnection>(); };
        Forms forms{t.state};
        t.state.faxconn = std::make_unique<HylafaxConnection>();
        auto& s = t.state.settings.appSettings;
        s.faxserver = m_server.address();
        s.user = m_server.user();
        s.password = m_server.password();
        QCOMPARE(t.state.faxconn->Connect(s.faxserver, s.user, s.password),
                 FaxConnection::CONNECTED);
        prepareSession(t.state);
        MainForm& main = forms.mainForm();
        main.addserver();
        auto* box = main.findChild<QLineEdit*>(QStringLiteral("TextSearchBox"));
        QVERIFY(box);
        // isVisibleTo tells whether the box would show if the window did, so the answer does not
        // depend on the window being on the screen.
        QVERIFY(!box->isVisibleTo(&main)); // not on the outbox

        chooseFolder(main, FOLDER_INBOX);
        QVERIFY(box->isVisibleTo(&main));
        // geometry() is relative to the parent widget, so the comparison holds as long as box and
        // list have the same parent.
        QVERIFY2(box->geometry().bottom() < main.ListView1->geometry().top(),
                 "the box is above the list");
        auto* search = main.findChild<TextSearch*>();
        QVERIFY(search && search->index());
        // Typing has to wait for this: a fax whose text is not in the index yet could not be
        // found. The long limit covers fetching and reading both faxes.
        QTRY_COMPARE_WITH_TIMEOUT(search->index()->faxes().size(), 2, 120000);
        const QStringList both{QStringLiteral("fax00011.tif"), QStringLiteral("fax00012.tif")};
        QCOMPARE(shownKeys(main), both);

        // Sent key by key, so the search sees "i", "in", "inv" and "invo". The unfinished word
        // must already find "INVOICE".
        QTest::keyClicks(box, QStringLiteral("invo"));
        QTRY_COMPARE(shownKeys(main), QStringList{QStringLiteral("fax00011.tif")});
        const QAbstractItemModel* model = main.ListView1->model();
        // The text column comes after the folder's own columns and is there only during a search,
        // so its number is taken while one is active.
        const int textColumn = model->columnCount() - 1;
        QCOMPARE(model->headerData(textColumn, Qt::Horizontal).toString(), QStringLiteral("Text"));
        // The loop ends because the check above has just found this key in the list.
        int row = 0;
        while (model->index(row, 0).data(JobListModel::RowKeyRole).toString() !=
               QLatin1String("fax00011.tif"))
            ++row;
        QVERIFY2(model->index(row, textColumn).data().toString().contains(QLatin1String("4711")),
                 qPrintable(model->index(row, textColumn).data().toString()));

        box->clear();
        QTest::keyClicks(box, QStringLiteral("\"delivery note\""));
        QTRY_COMPARE(shownKeys(main), QStringList{QStringLiteral("fax00012.tif")});
        box->setText(QStringLiteral("banana"));
        // A search without hits hides the whole list, unlike an empty box, which shows it whole.
        QTRY_COMPARE(shownKeys(main), QStringList());
        box->clear();
        QTRY_COMPARE(shownKeys(main), both);
        QTRY_COMPARE(model->columnCount(), int(columnsFor(FOLDER_INBOX).size()));

        // A refresh of the list keeps the search applied.
        box->setText(QStringLiteral("thirty"));
        QTRY_COMPARE(shownKeys(main), QStringList{QStringLiteral("fax00012.tif")});
        main.RefreshItemList(FOLDER_INBOX);
        // Compared at once and not retried: the filter must be in place when RefreshItemList
        // returns.
        QCOMPARE(shownKeys(main), QStringList{QStringLiteral("fax00012.tif")});

        // Off: the box goes, the list is whole again and the index is deleted.
        const QString path = TextIndex::defaultPath(s.user, s.faxserver);
        // Makes sure that the file was there, or its absence further down would prove nothing.
        QVERIFY(QFileInfo::exists(path));
        // Turned off while "thirty" is still the active search, so the full list below shows that
        // the hidden rows come back without the box being cleared first.
        QVERIFY(t.state.settings.saveTextIndex(false, {}));
        QVERIFY(!box->isVisibleTo(&main));
        QCOMPARE(shownKeys(main), both);
        QVERIFY(!QFileInfo::exists(path));
        // SQLite's write-ahead log lies beside the database and can hold the same text, so it has
        // to go too.
        QVERIFY(!QFileInfo::exists(path + QStringLiteral("-wal")));
        // With the setting off, a new listing must not create the index again.
        main.RefreshItemList(FOLDER_INBOX);
        QVERIFY(!QFileInfo::exists(path));

        // On again: read anew.
        QVERIFY(t.state.settings.saveTextIndex(true, {QStringLiteral("eng")}));
        QVERIFY(box->isVisibleTo(&main));
        // index() is asked again instead of keeping the earlier pointer. The old file was deleted,
        // so a count of 2 means that both faxes were read anew.
        QTRY_COMPARE_WITH_TIMEOUT(search->index()->faxes().size(), 2, 120000);
        t.state.faxconn->Close();
    }
};

// Unlike the guiless main, this one gives the QApplication that widgets need.
QTEST_MAIN(TestTextSearch)
#include "test_textsearch.moc"
