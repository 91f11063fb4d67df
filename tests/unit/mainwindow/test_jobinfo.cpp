// SPDX-License-Identifier: GPL-3.0-or-later
// The job information dialog: its controls, JPARM, and opening a document
// in the PostScript viewer.

#include "app/forms.h"
#include "mainwindow/MainForm.h"
#include "mainwindow/frmJobinfo.h"
#include "mainwindow/joblistmodel.h"
#include "support/fakes.h"
#include "unit/mainwindow/mainformfixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

using namespace tolvex;
using tolvex::test::TestState;

namespace {

// Common start of the dialog tests: a fake server with two jobs and three document lines, already
// added to the main window. Tests change the fakes afterwards through `fax` and `t`.
struct Fixture : tolvex::test::MainFormFixture
{
    Fixture()
    {
        t.state.settings.appSettings.psviewer = QStringLiteral("psview");
        // Two jobs, so the list gets the row keys A7 and A8. A test can then tell the selected job
        // apart from the one the dialog was opened for.
        fax.folders[QStringLiteral("sendq")] =
            QStringLiteral("7|127|S|tester|555|0:1|0:12||\r\n8|127|S|tester|556|0:1|0:12||\r\n");
        // One line for each case: a path without spaces, a path containing one, and a line without
        // any space. Tests address them as rows 0, 1 and 2 of `JDocuments`.
        fax.params[QStringLiteral("DOCUMENT")] =
            QStringLiteral("PS docq/doc3.ps.7\r\nPS docq/my letter.ps\r\nnospace\r\n");
        // Stays last, so that the folder and the parameters are in place before the window can ask
        // for them.
        main.addserver();
    }
    // Finds the row by its key, not by its position, so it works whatever order the list is sorted
    // in. A key that matches no row leaves the selection as it was.
    void selectJob(const QString& key)
    {
        QAbstractItemModel* model = main.ListView1->model();
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->index(r, 0).data(JobListModel::RowKeyRole).toString() == key)
                main.ListView1->selectionModel()->select(model->index(r, 0),
                                                         QItemSelectionModel::ClearAndSelect |
                                                             QItemSelectionModel::Rows);
    }
    // The selection has to come first, because `CmdViewEdit` takes no argument and works on the
    // list's selected row. The default A7 is the first job of the fixture's listing.
    frmJobinfo& open(const QString& key = QStringLiteral("A7"))
    {
        selectJob(key);
        main.CmdViewEdit();
        return forms.jobinfo();
    }
};

} // namespace

class TestJobinfo : public QObject
{
    Q_OBJECT

    QTemporaryDir m_temp;

private Q_SLOTS:
    // Runs once before the tests. The temporary files of the view tests go where TEMP points, so
    // they land in a folder that is removed with the test object.
    void initTestCase()
    {
        QVERIFY(m_temp.isValid());
        qputenv("TEMP", m_temp.path().toLocal8Bit());
    }

    // Builds the dialog straight from `Forms`, with neither server nor job, so only the design
    // itself is looked at.
    void designedControls()
    {
        TestState t;
        Forms forms(t.state);
        frmJobinfo& info = forms.jobinfo();
        QCOMPARE(info.windowTitle(), QStringLiteral("Jobinfo"));
        for (QLineEdit* field :
             {info.JDialnumber, info.JFrom, info.JStatus, info.JClient, info.JID})
            QVERIFY(!field->isEnabled());
        QVERIFY(info.JDocuments->isEnabled());
        QCOMPARE(info.cmdJPARM->text(), QStringLiteral("&JPARM"));
        QCOMPARE(info.CmdView->text(), QStringLiteral("&View"));
        QCOMPARE(info.cmdOK->text(), QStringLiteral("&OK"));
        QStringList labels;
        for (QLabel* label : info.findChildren<QLabel*>())
            labels << label->text();
        // Sorted because `findChildren` follows the order of creation, which should not matter
        // here. Since the whole list is compared, an additional label fails the test too.
        labels.sort();
        QCOMPARE(labels, (QStringList{
                             "Client:", "Documents:", "Faxnumber:", "From:", "Jobid:", "Status:"}));
        // Fields at the left under each other; Jobid at the top right, JPARM
        // under it; View right of the list; OK centred at the bottom.
        QCOMPARE(info.JFrom->x(), info.JDialnumber->x());
        QVERIFY(info.JFrom->y() > info.JDialnumber->y());
        QVERIFY(info.JID->x() > info.JDialnumber->x() + info.JDialnumber->width());
        QVERIFY(info.cmdJPARM->y() > info.JID->y());
        QVERIFY(info.CmdView->x() >= info.JDocuments->x() + info.JDocuments->width());
        // One pixel of tolerance for integer rounding: a button 80 wide at x 160 in a window 400
        // wide has its centre at 199, while half the width is 200.
        QVERIFY(qAbs(info.cmdOK->geometry().center().x() - info.width() / 2) <= 1);
        QVERIFY(info.cmdOK->y() > info.JDocuments->y() + info.JDocuments->height());
    }

    void jparmShowsTheSelectedJob()
    {
        Fixture f;
        frmJobinfo& info = f.open();
        f.fax.paramAll =
            QStringLiteral("217-Job state: jobid 8 groupid 8\r\n    STATE: SLEEPING\r\n");
        // Cancelling another job selects it on the connection; JPARM then
        // shows that job.
        f.selectJob(QStringLiteral("A8"));
        // The dialog was opened for job 7. Only this call moves the connection on to job 8.
        f.main.CmdCancel();
        // Forgets the calls made so far, so the comparison below sees just what the JPARM button
        // causes.
        f.fax.calls.clear();
        QString shown;
        QString title;
        bool readOnly = false;
        // Has to be queued before the click, as the modal dialog runs inside it. A failing QVERIFY
        // in here leaves only the lambda, so the values are carried out and compared after the
        // click.
        f.t.ui.modalHandlers.push_back([&](QDialog& d) {
            title = d.windowTitle();
            auto* text = d.findChild<QPlainTextEdit*>(QStringLiteral("JParameters"));
            QVERIFY(text);
            shown = text->toPlainText();
            readOnly = text->isReadOnly();
            d.findChild<QPushButton*>(QStringLiteral("cmdOK"))->click();
            QVERIFY(!d.isVisible());
        });
        info.cmdJPARM->click();
        QCOMPARE(f.fax.calls, QStringList{"job_param_getall"});
        QCOMPARE(f.t.ui.modalShown.last(), QStringLiteral("frmJobParameters"));
        // The CR LF pairs come back as single line feeds, and the one at the end of the reply
        // leaves no empty last line.
        QCOMPARE(shown, QStringLiteral("217-Job state: jobid 8 groupid 8\n    STATE: SLEEPING"));
        QCOMPARE(title, QStringLiteral("tolvex"));
        QVERIFY(readOnly);
        QVERIFY(f.t.ui.messages.empty());
    }

    // Every parameter of a real job is taller than many screens: the window
    // stays within the screen and the text scrolls.
    void jparmWindowFitsTheScreen()
    {
        Fixture f;
        frmJobinfo& info = f.open();
        QString all = QStringLiteral("217-Job state: jobid 7 groupid 7\r\n");
        // With the status line this makes 81 lines. `arg` replaces both `%1` at once, as in
        // "PARAMETER5: value 5".
        for (int i = 0; i < 80; ++i)
            all += QStringLiteral("    PARAMETER%1: value %1\r\n").arg(i);
        f.fax.paramAll = all;
        QSize size;
        QRect available;
        int scrollRange = 0;
        f.t.ui.modalHandlers.push_back([&](QDialog& d) {
            // Frame size and scroll range are only dependable once the window is really on the
            // screen.
            QVERIFY(QTest::qWaitForWindowExposed(&d));
            // The frame counts as well: a client area that just fits would still push the title
            // bar or border off the screen.
            size = d.frameGeometry().size();
            available = d.screen()->availableGeometry();
            scrollRange = d.findChild<QPlainTextEdit*>(QStringLiteral("JParameters"))
                              ->verticalScrollBar()
                              ->maximum();
        });
        info.cmdJPARM->click();
        QVERIFY(size.height() <= available.height());
        QVERIFY(size.width() <= available.width());
        // Shows that the text was not simply cut off. The variable starts at 0, so this also fails
        // if the handler never measured anything.
        QVERIFY(scrollRange > 0);
    }

    // The user sees the error's text alone, without its code 0, and the information dialog stays
    // open.
    void jparmFailureShown()
    {
        Fixture f;
        frmJobinfo& info = f.open();
        f.fax.failures.emplace(QStringLiteral("job_param_getall"),
                               FaxError(0, QStringLiteral("Connection lost")));
        info.cmdJPARM->click();
        QCOMPARE(f.t.ui.messageTexts(), QStringList{"Connection lost"});
        QVERIFY(info.isVisible());
    }

    // The temporary file takes the suffix of what the document really is.
    void viewOpensDocument_data()
    {
        // `entry` is the row in the fixture's document list, and `serverPath` is what follows the
        // first space of that line.
        QTest::addColumn<int>("entry");
        QTest::addColumn<QString>("serverPath");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("plain") << 0 << "docq/doc3.ps.7" << QByteArray("%!PS-Adobe-3.0\n") << ".ps";
        QTest::newRow("path with spaces")
            << 1 << "docq/my letter.ps" << QByteArray("%!PS-Adobe-3.0\n") << ".ps";
        // Entry and path both speak of PostScript, yet the content decides the suffix.
        QTest::newRow("PDF") << 0 << "docq/doc3.ps.7" << QByteArray("%PDF-1.4\n%\xe2\xe3")
                             << ".pdf";
        // The length is given because the data holds zero bytes; without it the array would end at
        // the first one, after "II*".
        QTest::newRow("TIFF, Intel order")
            << 0 << "docq/doc3.ps.7" << QByteArray("II*\0\x08\0\0\0", 8) << ".tif";
        QTest::newRow("TIFF, Motorola order")
            << 0 << "docq/doc3.ps.7" << QByteArray("MM\0*\0\0\0\x08", 8) << ".tif";
        QTest::newRow("unknown stays PostScript")
            << 0 << "docq/doc3.ps.7" << QByteArray("hello") << ".ps";
    }

    void viewOpensDocument()
    {
        QFETCH(int, entry);
        QFETCH(QString, serverPath);
        QFETCH(QByteArray, content);
        QFETCH(QString, suffix);
        Fixture f;
        frmJobinfo& info = f.open();
        f.fax.serverFiles[serverPath] = content;
        info.JDocuments->setCurrentRow(entry);
        f.fax.calls.clear();
        info.CmdView->click();
        const QStringList temps = f.t.state.tempFiles.tempFiles();
        QVERIFY(!temps.isEmpty());
        // The name is reserved before the download, when the content is still unknown, so it ends
        // in .ps for every row of the table.
        QVERIFY(temps[0].endsWith(QLatin1String(".ps")));
        QCOMPARE(f.fax.calls, QStringList{"retrfile(" + serverPath + "|" + temps[0] + ")"});
        QCOMPARE(f.t.launcher.shellStarts.size(), size_t(1));
        QCOMPARE(f.t.launcher.shellStarts[0].program, QStringLiteral("psview"));
        const QString opened = f.t.launcher.shellStarts[0].parameters;
        QVERIFY2(opened.endsWith(suffix), qPrintable(opened));
        // When the content asks for another suffix, the list holds the reserved name first and the
        // opened one last. Otherwise both can be the same entry.
        QCOMPARE(opened, temps.last());
        QFile file(opened);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), content);
        // The name first reserved is not left behind.
        if (temps.size() > 1)
            QVERIFY(!QFile::exists(temps[0]));
        QCOMPARE(f.t.launcher.shellStarts[0].showMode, 4);
        QVERIFY(info.isVisible());
    }

    // A temporary folder with a blank: the viewer still gets one argument.
    void viewerPathWithBlankIsQuoted()
    {
        QTemporaryDir spaced(m_temp.path() + QStringLiteral("/my temp XXXXXX"));
        QVERIFY(spaced.isValid());
        const QByteArray saved = qgetenv("TEMP");
        qputenv("TEMP", QFile::encodeName(spaced.path()));
        // Puts TEMP back even when a failing check returns early; later tests would otherwise use
        // a deleted folder. Being declared before the fixture, the guard and the folder both
        // outlive it.
        const auto restore = qScopeGuard([&] { qputenv("TEMP", saved); });
        Fixture f;
        frmJobinfo& info = f.open();
        f.fax.serverFiles[QStringLiteral("docq/doc3.ps.7")] = "%!PS\n";
        info.JDocuments->setCurrentRow(0);
        info.CmdView->click();
        // `value(0)` gives an empty string for an empty list, so a missing file fails the next
        // check instead of stopping the program.
        const QString path = f.t.state.tempFiles.tempFiles().value(0);
        QVERIFY(path.contains(QLatin1Char(' ')));
        QCOMPARE(f.t.launcher.shellStarts.size(), size_t(1));
        QCOMPARE(f.t.launcher.shellStarts[0].program, QStringLiteral("psview"));
        QCOMPARE(f.t.launcher.shellStarts[0].parameters, u'"' + path + u'"');
        // Splits the string by command line rules: the quotes vanish and one argument remains.
        // Unquoted, the blank would make two of it.
        QCOMPARE(QProcess::splitCommand(f.t.launcher.shellStarts[0].parameters), QStringList{path});
    }

    void twoViewsTwoFilesBothDeletedAtExit()
    {
        Fixture f;
        frmJobinfo& info = f.open();
        f.fax.serverFiles[QStringLiteral("docq/doc3.ps.7")] = "%!PS\n";
        info.JDocuments->setCurrentRow(0);
        // Button and double click take the same way, and each downloads the document anew, even
        // though it is the same one.
        info.CmdView_Click();
        info.JDocuments_DblClick();
        const QStringList temps = f.t.state.tempFiles.tempFiles();
        QCOMPARE(temps.size(), 2);
        QVERIFY(temps[0] != temps[1]);
        QVERIFY(QFile::exists(temps[0]) && QFile::exists(temps[1]));
        f.main.CmdExit();
        QVERIFY(!QFile::exists(temps[0]) && !QFile::exists(temps[1]));
        // The optional tells an exit with code 0 from no exit at all.
        QCOMPARE(f.t.ui.endedWith, std::optional<int>(0));
    }

    void viewWithoutUsableSelection()
    {
        Fixture f;
        frmJobinfo& info = f.open();
        f.fax.calls.clear();
        info.JDocuments->clearSelection();
        info.CmdView_Click();
        info.JDocuments_DblClick();
        // With nothing selected both ways do nothing, without even a message.
        QVERIFY(f.fax.calls.isEmpty());
        QVERIFY(f.t.ui.messages.empty());
        // An entry without a space names no server path.
        info.JDocuments->setCurrentRow(2);
        info.CmdView_Click();
        QVERIFY(f.fax.calls.isEmpty());
        QCOMPARE(f.t.ui.messageTexts(),
                 QStringList{"The document entry \"nospace\" names no file on the server."});
    }

    void viewFailures()
    {
        Fixture f;
        frmJobinfo& info = f.open();
        info.JDocuments->setCurrentRow(0);
        // First failure: the download goes through and the start of the viewer fails.
        f.t.launcher.shellResult = 2;
        f.t.launcher.commandLineError = QStringLiteral("No such file or directory");
        info.CmdView_Click();
        // Added only after the first click, which would otherwise already have failed at the
        // download.
        f.fax.failures.emplace(
            QStringLiteral("retrfile"),
            FaxError(550, QStringLiteral("550 docq/doc3.ps.7: No such file or directory.")));
        info.CmdView_Click();
        // The second message names the path twice because the server's own text, with its 550, is
        // appended unchanged.
        QCOMPARE(f.t.ui.messageTexts(),
                 (QStringList{"Error starting Viewer. Make sure you have defined a viewer in the "
                              "settings. VB Error: No such file or directory",
                              "Could not download docq/doc3.ps.7: 550 docq/doc3.ps.7: No such "
                              "file or directory."}));
        // Still the one start from the first click: a failed download never reaches the viewer.
        QCOMPARE(f.t.launcher.shellStarts.size(), size_t(1));
        QVERIFY(info.isVisible());
    }

    void okHidesCloseBoxDiscards()
    {
        Fixture f;
        frmJobinfo* info = &f.open();
        info->cmdOK->click();
        QVERIFY(!info->isVisible());
        QVERIFY(f.forms.hasJobinfo());
        QCOMPARE(info->JDocuments->count(), 3);
        // The same address proves that OK only hid the dialog and that opening it again reuses the
        // object.
        QCOMPARE(&f.open(), info);
        QVERIFY(info->isVisible());
        info->close();
        // Closing only schedules the deletion, and no event loop runs here to carry it out. After
        // this line `info` dangles, so the checks go through `f.forms`.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!f.forms.hasJobinfo());
        // The next View/Edit makes it anew.
        QVERIFY(f.open().isVisible());
    }
};

// Sets up a full QApplication, which the widgets need.
QTEST_MAIN(TestJobinfo)
#include "test_jobinfo.moc"
