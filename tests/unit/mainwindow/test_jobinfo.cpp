// The job information dialog: its controls, JPARM, and opening a document
// in the PostScript viewer.

#include "mainwindow/MainForm.h"
#include "mainwindow/frmJobinfo.h"
#include "mainwindow/joblistmodel.h"
#include "startup/forms.h"
#include "support/fakes.h"
#include "unit/mainwindow/mainformfixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

using namespace tolvex;
using tolvex::test::TestState;

namespace {

struct Fixture : tolvex::test::MainFormFixture
{
    Fixture()
    {
        t.state.settings.appSettings.psviewer = QStringLiteral("psview");
        fax.folders[QStringLiteral("sendq")] =
            QStringLiteral("7|127|S|tester|555|0:1|0:12||\r\n8|127|S|tester|556|0:1|0:12||\r\n");
        fax.params[QStringLiteral("DOCUMENT")] =
            QStringLiteral("PS docq/doc3.ps.7\r\nPS docq/my letter.ps\r\nnospace\r\n");
        main.addserver();
    }
    void selectJob(const QString& key)
    {
        QAbstractItemModel* model = main.ListView1->model();
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->index(r, 0).data(JobListModel::RowKeyRole).toString() == key)
                main.ListView1->selectionModel()->select(model->index(r, 0),
                                                         QItemSelectionModel::ClearAndSelect |
                                                             QItemSelectionModel::Rows);
    }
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
    void initTestCase()
    {
        QVERIFY(m_temp.isValid());
        qputenv("TEMP", m_temp.path().toLocal8Bit());
    }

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
        QCOMPARE(info.cmdJPARM->text(), QStringLiteral("JPARM"));
        QCOMPARE(info.CmdView->text(), QStringLiteral("View"));
        QCOMPARE(info.cmdOK->text(), QStringLiteral("OK"));
        QStringList labels;
        for (QLabel* label : info.findChildren<QLabel*>())
            labels << label->text();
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
        QVERIFY(qAbs(info.cmdOK->geometry().center().x() - info.width() / 2) <= 1);
        QVERIFY(info.cmdOK->y() > info.JDocuments->y() + info.JDocuments->height());
    }

    void jparmShowsTheSelectedJob()
    {
        Fixture f;
        frmJobinfo& info = f.open();
        f.fax.paramAll = QStringLiteral("217-Job state: jobid 8 groupid 8\n    STATE: SLEEPING");
        // Cancelling another job selects it on the connection; JPARM then
        // shows that job.
        f.selectJob(QStringLiteral("A8"));
        f.main.CmdCancel();
        f.fax.calls.clear();
        info.cmdJPARM->click();
        QCOMPARE(f.fax.calls, QStringList{"job_param_getall"});
        QCOMPARE(f.t.ui.messageTexts(), QStringList{f.fax.paramAll});
        QCOMPARE(f.t.ui.messages[0].title, QStringLiteral("tolvex"));
    }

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

    void viewOpensDocument_data()
    {
        QTest::addColumn<int>("entry");
        QTest::addColumn<QString>("serverPath");
        QTest::newRow("plain") << 0 << "docq/doc3.ps.7";
        QTest::newRow("path with spaces") << 1 << "docq/my letter.ps";
    }

    void viewOpensDocument()
    {
        QFETCH(int, entry);
        QFETCH(QString, serverPath);
        Fixture f;
        frmJobinfo& info = f.open();
        f.fax.serverFiles[serverPath] = "%!PS-Adobe-3.0\n";
        info.JDocuments->setCurrentRow(entry);
        f.fax.calls.clear();
        info.CmdView->click();
        const QStringList temps = f.t.state.tempFiles.tempFiles();
        QCOMPARE(temps.size(), 1);
        QVERIFY(temps[0].endsWith(QLatin1String(".ps")));
        QCOMPARE(f.fax.calls, QStringList{"retrfile(" + serverPath + "|" + temps[0] + ")"});
        QCOMPARE(f.t.launcher.shellStarts.size(), size_t(1));
        QCOMPARE(f.t.launcher.shellStarts[0].program, QStringLiteral("psview"));
        QCOMPARE(f.t.launcher.shellStarts[0].parameters, temps[0]);
        QCOMPARE(f.t.launcher.shellStarts[0].showMode, 4);
        QVERIFY(info.isVisible());
    }

    void twoViewsTwoFilesBothDeletedAtExit()
    {
        Fixture f;
        frmJobinfo& info = f.open();
        f.fax.serverFiles[QStringLiteral("docq/doc3.ps.7")] = "%!PS\n";
        info.JDocuments->setCurrentRow(0);
        info.CmdView_Click();
        info.JDocuments_DblClick();
        const QStringList temps = f.t.state.tempFiles.tempFiles();
        QCOMPARE(temps.size(), 2);
        QVERIFY(temps[0] != temps[1]);
        QVERIFY(QFile::exists(temps[0]) && QFile::exists(temps[1]));
        f.main.CmdExit();
        QVERIFY(!QFile::exists(temps[0]) && !QFile::exists(temps[1]));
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
        f.t.launcher.shellResult = 2;
        f.t.launcher.commandLineError = QStringLiteral("No such file or directory");
        info.CmdView_Click();
        f.fax.failures.emplace(
            QStringLiteral("retrfile"),
            FaxError(550, QStringLiteral("550 docq/doc3.ps.7: No such file or directory.")));
        info.CmdView_Click();
        QCOMPARE(f.t.ui.messageTexts(),
                 (QStringList{"Error starting Viewer. Make sure you have defined a viewer in the "
                              "settings. VB Error: No such file or directory",
                              "Could not download docq/doc3.ps.7: 550 docq/doc3.ps.7: No such "
                              "file or directory."}));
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
        QCOMPARE(&f.open(), info);
        QVERIFY(info->isVisible());
        info->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!f.forms.hasJobinfo());
        // The next View/Edit makes it anew.
        QVERIFY(f.open().isVisible());
    }
};

QTEST_MAIN(TestJobinfo)
#include "test_jobinfo.moc"
