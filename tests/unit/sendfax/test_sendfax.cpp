// SPDX-License-Identifier: GPL-3.0-or-later
// The send dialog against a recording connection: the exact calls of one
// send, the document rules, the lifetime of the window and the failure paths.

#include "app/forms.h"
#include "sendfax/Sendfax.h"
#include "sendfax/coverpage.h"
#include "sendfax/frmSendOptions.h"
#include "support/fakes.h"
#include "support/forwardingconnection.h"
#include "support/gatedconnection.h"
#include "support/hostiledocuments.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace tolvex;
using tolvex::test::FakeFaxConnection;
using tolvex::test::ForwardingConnection;
using tolvex::test::TestState;

namespace {

// A run with a recording connection, the user "tester" and a folder for
// document files. Each send's own sessions record into send.
struct Fixture
{
    // Members are built in the order they are declared and destroyed in reverse, so ts stays
    // first: conn is bound to a fake that ts sets up, and forms works on ts.state. forms has to go
    // before both ts and send, since a dialog it owns may still hold a connection that forwards
    // into send.
    TestState ts;
    // The run's own session records here. Sends must leave this list empty, which
    // sendMakesOneJobInOrder checks; their traffic belongs in send.
    FakeFaxConnection& conn = ts.connectFake();
    FakeFaxConnection send;
    Forms forms{ts.state};
    QTemporaryDir dir;

    Fixture()
    {
        ts.state.settings.appSettings.user = QStringLiteral("tester");
        // Each send gets a new ForwardingConnection, but they share the one recorder, so the calls
        // of several sends in a test pile up in a single list in the order they were made. The
        // lambda keeps this, so a Fixture must stay where it was constructed and not be copied or
        // moved.
        ts.components.factory = [this] { return std::make_unique<ForwardingConnection>(send); };
    }

    // Asks forms on each call instead of keeping a reference. A closed dialog is deleted, and the
    // next call then makes a new one, whereas a hidden dialog is returned as it was.
    Sendfax& dialog() { return forms.sendfax(); }

    // The content starts with %!, so the dialog takes the file as PostScript whatever name it
    // gets, "typed.pdf" and "b.tif" included. The QFile closes at the end of the function, so the
    // bytes are on disk when a send reads them. Calling this twice with one name rewrites the same
    // path, which documentOrder uses for its duplicate row.
    QString makeFile(const QString& name)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write("%!PS-Adobe-3.0\nshowpage\n");
        return path;
    }

    // Runs the button's slot before it returns, so a test can check the result on the next line. A
    // failed QVERIFY2 only leaves this helper: the failure is recorded, but the calling test
    // carries on. A disabled button ignores click().
    void click(const char* name)
    {
        auto* button = dialog().findChild<QPushButton*>(QLatin1String(name));
        QVERIFY2(button != nullptr, name);
        button->click();
    }

    // Takes the dialog as an argument, not through dialog(), so that reading the list cannot
    // create a new dialog by accident.
    QStringList documentsOf(const Sendfax& d) const
    {
        QStringList items;
        for (int i = 0; i < d.faxdocuments->count(); ++i)
            items << d.faxdocuments->item(i)->text();
        return items;
    }
};

// A send's own session: made with the run's log settings and logged in
// with the run's login.
QStringList sessionHead(const QString& user = QStringLiteral("tester"))
{
    // The recorded text carries the login between bars, so the default user gives
    // Connect(|tester|). Every complete expected list starts with these two calls, before the
    // first job_new.
    return {QStringLiteral("setdebuginfo(0|)"), QStringLiteral("Connect(|%1|)").arg(user)};
}

// The calls that make one job with default options, up to but not including its documents. Tests
// compare whole lists, so a parameter added, dropped or moved in the dialog's send has to be
// changed here as well. It covers the defaults only: chosen options append further parameters
// after NOTIFY, as optionsReachTheJob shows.
QStringList jobHead(const QString& user, const QString& number, const QString& email)
{
    QStringList calls{
        QStringLiteral("job_new"),
        QStringLiteral("job_param_set(FROMUSER |") + user + QLatin1Char(')'),
        QStringLiteral("job_param_set(LASTTIME|000300)"),
        QStringLiteral("job_param_set(MAXDIALS|12)"),
        QStringLiteral("job_param_set(MAXTRIES|3)"),
        QStringLiteral("job_param_set(SCHEDPRI|127)"),
        QStringLiteral("job_param_set(DIALSTRING |") + number + QLatin1Char(')'),
    };
    // NOTIFYADDR is left out altogether for an empty address, not sent with an empty value. That
    // makes seven parameters without an address and eight with one.
    if (!email.isEmpty())
        calls << QStringLiteral("job_param_set(NOTIFYADDR |") + email + QLatin1Char(')');
    calls << QStringLiteral("job_param_set(NOTIFY|done+requeue)");
    return calls;
}

} // namespace

// Qt Test runs the private slots in the order they are declared and feeds each one with the rows
// of the slot of the same name ending in _data. A test builds its own state as locals, mostly
// through Fixture, so the slots don't depend on one another's order. A new data-driven test needs
// both slots declared here, or its rows are not picked up.
class TestSendfax : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startsEmptyWithDesignedControls();
    void sendMakesOneJobInOrder_data();
    void sendMakesOneJobInOrder();
    void sendWithNoDocumentStillSubmits();
    void unsendableDocumentMakesNoJob_data();
    void unsendableDocumentMakesNoJob();
    void documentOrder_data();
    void documentOrder();
    void addAndRemoveRules();
    void enterInDocumentFieldAdds();
    void unsendableFieldsMakeNoJob_data();
    void unsendableFieldsMakeNoJob();
    void browsePutsChosenPathIntoField();
    void reopeningAfterSendShowsPreviousFields();
    void titleBarCloseDiscardsFields();
    void addressBookWithoutDefinitions();
    void addressBookWithDefinitionsOpensModally();
    void serverFailureKeepsDialogAndRemovesJob_data();
    void serverFailureKeepsDialogAndRemovesJob();
    void optionsReachTheJob();
    void optionsCancelChangesNothing();
    void optionsShowTheCoverPreview_data();
    void optionsShowTheCoverPreview();
    void severalRecipientsOneUploadEach();
    void failurePartWay_data();
    void failurePartWay();
    void cancelDuringSendOnSessionThread();
    void pickedEntriesGiveNumbersAndResolution();
    void eachJobTakesItsOwnEntrysResolution_data();
    void eachJobTakesItsOwnEntrysResolution();
    void coverPageGoesFirstInEveryJob();
    void unreadableCoverTemplateSendsNothing();
    void pageCountStoppedByALimitStillSends();
    void jobIdFromJobNewResult_data();
    void jobIdFromJobNewResult();
};

// Nothing calls show() here, so the geometry compared below is what the dialog has straight after
// it was built.
void TestSendfax::startsEmptyWithDesignedControls()
{
    Fixture f;
    Sendfax& d = f.dialog();
    QCOMPARE(d.windowTitle(), QStringLiteral("Send a fax"));
    QVERIFY(d.isModal());
    QCOMPARE(d.faxnumber->objectName(), QStringLiteral("faxnumber"));
    QCOMPARE(d.faxfile->objectName(), QStringLiteral("faxfile"));
    QCOMPARE(d.faxdocuments->objectName(), QStringLiteral("faxdocuments"));
    QVERIFY(d.faxnumber->text().isEmpty());
    QVERIFY(d.faxfile->text().isEmpty());
    QCOMPARE(d.faxdocuments->count(), 0);

    // The captions include the ampersand that marks the shortcut letter, and text() returns it
    // too, so a changed shortcut fails just as a changed word does. "Addr.&Book", for example,
    // stands for Alt+B.
    const std::pair<const char*, const char*> buttons[] = {
        {"CmdAddressBook", "Addr.&Book"}, {"CmdAddDoc", "&Add"},
        {"CmdRemoveDoc", "&Remove"},      {"cmSend", "&Send"},
        {"cmdCancel", "&Cancel"},         {"CmdBrowse", "..."},
    };
    for (const auto& [name, caption] : buttons) {
        auto* b = d.findChild<QPushButton*>(QLatin1String(name));
        QVERIFY2(b != nullptr, name);
        QCOMPARE(b->text(), QLatin1String(caption));
    }
    // Labels are searched by text, because findChildren promises no order that the test could rely
    // on.
    QStringList labels;
    for (auto* l : d.findChildren<QLabel*>())
        labels << l->text();
    QVERIFY(labels.contains(QStringLiteral("&Fax number:")));
    QVERIFY(labels.contains(QStringLiteral("PS-&Documents:")));

    // The rows of the design: number row above the rule, the field above the
    // list, the two main buttons at the bottom side by side.
    auto* send = d.findChild<QPushButton*>(QStringLiteral("cmSend"));
    auto* cancel = d.findChild<QPushButton*>(QStringLiteral("cmdCancel"));
    // bottom() of a QRect is the last row inside it, so a field at y 10 with height 20 ends at 29.
    // The strict comparison therefore lets a neighbour begin at 30 but fails as soon as two rows
    // share a pixel. geometry() is relative to the parent, so the widgets compared must have the
    // same one.
    QVERIFY(d.faxnumber->geometry().bottom() < d.faxfile->geometry().top());
    QVERIFY(d.faxfile->geometry().bottom() < d.faxdocuments->geometry().top());
    QVERIFY(d.faxdocuments->geometry().bottom() < send->geometry().top());
    QCOMPARE(send->geometry().top(), cancel->geometry().top());
    QVERIFY(send->geometry().right() < cancel->geometry().left());
}

void TestSendfax::sendMakesOneJobInOrder_data()
{
    QTest::addColumn<QString>("email");
    QTest::newRow("no notify address: seven parameters") << QString();
    QTest::newRow("notify address: eight parameters") << QStringLiteral("tester@example.org");
}

// Compares the complete recording with one list, so an extra call, a missing one or a swap
// anywhere between login and Close fails. With a single recipient no job_select comes before
// submitjob; with several there is one for each, see severalRecipientsOneUploadEach.
void TestSendfax::sendMakesOneJobInOrder()
{
    QFETCH(QString, email);
    Fixture f;
    f.ts.state.settings.appSettings.emailaddress = email;
    const QString doc = f.makeFile(QStringLiteral("letter.ps"));
    Sendfax& d = f.dialog();
    d.show();
    // The number goes out untouched, blanks and all.
    d.faxnumber->setText(QStringLiteral(" +1 555 0100 "));
    d.faxdocuments->addItem(doc);
    f.click("cmSend");

    // The expected DIALSTRING has the leading and trailing blank of the entered number. Trimming
    // applies only when semicolons separate several recipients.
    QStringList expected =
        sessionHead() + jobHead(QStringLiteral("tester"), QStringLiteral(" +1 555 0100 "), email);
    // DOCUMENT names the upload as the server side knows it, /tmp/doc1.ps, and not the local path
    // that storefile was given.
    expected << QStringLiteral("storefile(") + doc + QLatin1Char(')')
             << QStringLiteral("job_param_set(DOCUMENT |/tmp/doc1.ps)")
             << QStringLiteral("submitjob") << QStringLiteral("Close");
    QCOMPARE(f.send.calls, expected);
    // The run's session lists the folders and never holds a job it made.
    QCOMPARE(f.conn.calls, QStringList());
    QVERIFY(f.ts.ui.messages.empty());
    // A successful send hides the dialog and leaves the run's session idle, so the next action can
    // start at once.
    QVERIFY(!d.isVisible());
    QVERIFY(f.ts.state.session().isIdle());
}

// Neither a number nor a document is required by the dialog itself: with both empty the job is
// still made and submitted, and DIALSTRING goes out with an empty value. Refusing such a job is
// left to the server.
void TestSendfax::sendWithNoDocumentStillSubmits()
{
    Fixture f;
    Sendfax& d = f.dialog();
    d.show();
    f.click("cmSend");

    QStringList expected = sessionHead() + jobHead(QStringLiteral("tester"), QString(), QString());
    expected << QStringLiteral("submitjob") << QStringLiteral("Close");
    QCOMPARE(f.send.calls, expected);
    QVERIFY(f.ts.ui.messages.empty());
    QVERIFY(!d.isVisible());
}

void TestSendfax::unsendableDocumentMakesNoJob_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("kind"); // file, missing, fifo or folder
    QTest::addColumn<bool>("typed");   // in the document field rather than the list
    QTest::addColumn<bool>("refused");
    const QByteArray ps = "%!PS-Adobe-3.0\nshowpage\n";
    QTest::newRow("missing") << "two.ps" << QByteArray() << "missing" << false << true;
    QTest::newRow("missing, typed") << "two.ps" << QByteArray() << "missing" << true << true;
    // Too short to hold any of the accepted signatures, so the check has to cope with a file that
    // ends before the bytes it wants to compare.
    QTest::newRow("three bytes") << "job.ps" << QByteArray("PS\n") << "file" << false << true;
    QTest::newRow("empty") << "empty.pdf" << QByteArray() << "file" << false << true;
    QTest::newRow("html named ps")
        << "page.ps" << QByteArray("<html><body>x</body></html>") << "file" << true << true;
    QTest::newRow("png named pdf")
        << "image.pdf" << QByteArray("\x89PNG\r\n\x1a\n", 8) << "file" << false << true;
    // The PDF mark does occur in this file, but at offset 8. Only a mark at the start counts, so
    // the document is refused.
    QTest::newRow("pdf name, no header")
        << "x.pdf" << QByteArray("PDF-1.4 %PDF-1.4") << "file" << false << true;
    // A FIFO without a writer blocks whoever opens it for reading in the ordinary way. The dialog
    // has to tell from the file's type that it is no regular file, or this row would hang instead
    // of failing.
    QTest::newRow("fifo") << "pipe.ps" << QByteArray() << "fifo" << false << true;
    QTest::newRow("folder") << "folder.ps" << QByteArray() << "folder" << false << true;
    // By the first bytes, whatever the name.
    QTest::newRow("postscript named txt") << "notes.txt" << ps << "file" << false << false;
    QTest::newRow("pdf without suffix")
        << "scan" << QByteArray("%PDF-1.4\n%%EOF\n") << "file" << false << false;
    // The length is passed because the TIFF header contains zero bytes. Without it QByteArray
    // would stop at the first one and keep only "II*", three bytes in place of eight; the
    // big-endian row would shrink to "MM".
    QTest::newRow("tiff, little-endian")
        << "a.dat" << QByteArray("II*\0\x08\0\0\0", 8) << "file" << false << false;
    QTest::newRow("tiff, big-endian")
        << "b.dat" << QByteArray("MM\0*\0\0\0\x08", 8) << "file" << true << false;
    // A single control-D may come before the %! mark, as some printer drivers write it, and the
    // file still counts as PostScript.
    QTest::newRow("postscript after ctrl-d")
        << "c.ps" << QByteArray("\x04%!PS\nshowpage\n") << "file" << false << false;
}

// Before any job is made, every document must be one the server can take;
// otherwise the user is told which and the dialog keeps what was entered.
void TestSendfax::unsendableDocumentMakesNoJob()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, kind);
    QFETCH(bool, typed);
    QFETCH(bool, refused);
    Fixture f;
    // Two good documents surround the one under test. A send that checked each file just before
    // its upload would already have stored one.ps when it reached the bad one, and the empty call
    // list below would fail.
    const QString first = f.makeFile(QStringLiteral("one.ps"));
    const QString path = f.dir.filePath(name);
    // For the kind "missing" no branch runs, so the path names nothing on disk. The QFile of the
    // first branch closes with its block, before the send looks at the content.
    if (kind == QLatin1String("file")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), content.size());
    } else if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(path));
    }
    const QString third = f.makeFile(QStringLiteral("three.ps"));
    Sendfax& d = f.dialog();
    d.show();
    d.faxnumber->setText(QStringLiteral("0100"));
    d.faxdocuments->addItem(first);
    if (typed)
        d.faxfile->setText(path);
    else
        d.faxdocuments->addItem(path);
    d.faxdocuments->addItem(third);
    f.click("cmSend");

    // Accepted rows only need the upload of this path and a recording that ends in submitjob and
    // Close; the exact order is covered by other tests.
    if (!refused) {
        QVERIFY2(f.ts.ui.messages.empty(), qPrintable(f.ts.ui.messageTexts().join('\n')));
        QVERIFY(f.send.calls.contains(QStringLiteral("storefile(") + path + QLatin1Char(')')));
        QCOMPARE(f.send.calls.mid(f.send.calls.size() - 2), (QStringList{"submitjob", "Close"}));
        QVERIFY(!d.isVisible());
        return;
    }
    // Only a path that does not exist gets the first message. A FIFO and a folder do exist, so
    // they get the format message like any other unsuitable file. The QString around the first
    // branch gives the conditional a common type even where operator+ yields string builder types,
    // which would differ between the branches.
    const QString expected =
        kind == QLatin1String("missing")
            ? QString(QStringLiteral("File ") + path + QStringLiteral(" not exists."))
            : path + QStringLiteral(" is not a PostScript, PDF or TIFF file, which is all the "
                                    "fax server can send. The fax was not sent.");
    QCOMPARE(f.ts.ui.messageTexts(), QStringList{expected});
    QCOMPARE(f.ts.ui.messages.front().title, QStringLiteral("tolvex"));
    // Empty means that not even setdebuginfo or Connect was recorded: the documents are checked
    // before the send's session does anything.
    QCOMPARE(f.send.calls, QStringList{});
    QVERIFY(d.isVisible());
    // The path stays where the user put it. A typed one is not moved into the list by the failed
    // send, and a listed one is neither removed nor reordered.
    QCOMPARE(d.faxfile->text(), typed ? path : QString());
    QCOMPARE(f.documentsOf(d),
             typed ? (QStringList{first, third}) : (QStringList{first, path, third}));
}

void TestSendfax::documentOrder_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<QStringList>("uploaded");
    // The names differ in suffix only; makeFile writes PostScript into all of them, so none is
    // refused and the order alone decides the result.
    QTest::newRow("typed and never added goes first")
        << "typed.pdf" << QStringList{"a.ps", "b.tif"} << QStringList{"typed.pdf", "a.ps", "b.tif"};
    QTest::newRow("same path in field and list goes twice")
        << "a.ps" << QStringList{"a.ps"} << QStringList{"a.ps", "a.ps"};
    QTest::newRow("field only") << "a.ps" << QStringList{} << QStringList{"a.ps"};
}

// Sends what stands in the document field first and the list after it, in list order. Paths are
// not compared with each other, so a duplicate is uploaded and attached twice.
void TestSendfax::documentOrder()
{
    QFETCH(QString, field);
    QFETCH(QStringList, list);
    QFETCH(QStringList, uploaded);
    Fixture f;
    Sendfax& d = f.dialog();
    d.faxfile->setText(f.makeFile(field));
    for (const QString& name : list)
        d.faxdocuments->addItem(f.makeFile(name));
    f.click("cmSend");

    QStringList expected;
    for (const QString& name : uploaded)
        expected << QStringLiteral("storefile(") + f.dir.filePath(name) + QLatin1Char(')');
    QCOMPARE(f.send.callsStartingWith(QStringLiteral("storefile")), expected);
    // As many attachments as uploads: for a.ps in both the field and the list that is two
    // storefile calls and two DOCUMENT parameters.
    QCOMPARE(f.send.callsStartingWith(QStringLiteral("job_param_set(DOCUMENT")).size(),
             uploaded.size());
    // Each upload is attached right after it, before the next one starts.
    const qsizetype firstStore = f.send.calls.indexOf(expected.first());
    QCOMPARE(f.send.calls.at(firstStore + 1),
             QStringLiteral("job_param_set(DOCUMENT |/tmp/doc1.ps)"));
    QVERIFY(f.ts.ui.messages.empty());
}

// One dialog goes through all the steps, and each builds on the list the last one left: two
// documents added, a Remove with nothing selected, then a Remove of the first row.
void TestSendfax::addAndRemoveRules()
{
    Fixture f;
    Sendfax& d = f.dialog();

    // With an empty field Add does nothing; it must not put a blank row into the list, which the
    // send would then treat as a document.
    f.click("CmdAddDoc");
    QCOMPARE(d.faxdocuments->count(), 0);

    // Add does not look at the disk.
    d.faxfile->setText(QStringLiteral("/nowhere/a.ps"));
    f.click("CmdAddDoc");
    d.faxfile->setText(QStringLiteral("/nowhere/b.ps"));
    f.click("CmdAddDoc");
    QCOMPARE(f.documentsOf(d), (QStringList{"/nowhere/a.ps", "/nowhere/b.ps"}));
    QVERIFY(d.faxfile->text().isEmpty());

    d.faxfile->setText(QStringLiteral("typed"));
    // A QListWidget keeps the selection and the current row apart, so both are cleared to reach
    // the state in which Remove has nothing to work on. It must then leave the list and the typed
    // text alone.
    d.faxdocuments->clearSelection();
    d.faxdocuments->setCurrentRow(-1);
    f.click("CmdRemoveDoc");
    QCOMPARE(d.faxdocuments->count(), 2);
    QCOMPARE(d.faxfile->text(), QStringLiteral("typed"));

    d.faxdocuments->setCurrentRow(0);
    f.click("CmdRemoveDoc");
    // Remove moves the row's path back into the field, where it can be edited and added again. It
    // replaces what was there, here the word "typed".
    QCOMPARE(d.faxfile->text(), QStringLiteral("/nowhere/a.ps"));
    QCOMPARE(f.documentsOf(d), QStringList{"/nowhere/b.ps"});
    QVERIFY(f.send.calls.isEmpty());
}

// In a QDialog a Return that the field does not use up clicks the default button, which could
// start a send or close the window. The test therefore checks the call list and the visibility as
// well as the added rows. Qt reports the main key as Key_Return and the one on the keypad as
// Key_Enter, so both are pressed.
void TestSendfax::enterInDocumentFieldAdds()
{
    Fixture f;
    Sendfax& d = f.dialog();
    d.show();
    // The focus is set only once the window is really on screen, because a widget in a window not
    // yet shown does not hold the keyboard focus.
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    d.faxfile->setFocus();
    QTest::keyClicks(d.faxfile, QStringLiteral("/docs/a.ps"));
    QTest::keyClick(d.faxfile, Qt::Key_Return);
    QTest::keyClicks(d.faxfile, QStringLiteral("/docs/b.pdf"));
    QTest::keyClick(d.faxfile, Qt::Key_Enter);
    QCOMPARE(f.documentsOf(d), (QStringList{"/docs/a.ps", "/docs/b.pdf"}));
    QVERIFY(d.faxfile->text().isEmpty());
    // Nothing is sent by it, and an empty field adds nothing.
    QTest::keyClick(d.faxfile, Qt::Key_Return);
    QCOMPARE(d.faxdocuments->count(), 2);
    QVERIFY(d.isVisible());
    QVERIFY(f.send.calls.isEmpty());
}

// What the server could not take is refused before any job is made, naming
// the field; the dialog stays as it was.
void TestSendfax::unsendableFieldsMakeNoJob_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("message");
    // The sum behind 509: JPARM, a blank, DIALSTRING and a blank make 17 characters, the two
    // quotes add 2 and the number 490. One more digit gives 510, and the next row expects that to
    // be refused.
    const QString longest = QString(490, QLatin1Char('5')); // JPARM DIALSTRING "..." = 509
    QTest::newRow("number at the limit") << longest << "tester"
                                         << "" << QString();
    QTest::newRow("number one over")
        << longest + QLatin1Char('5') << "tester"
        << ""
        << "The fax number is longer than the fax server can take (at most 490 characters).";
    // This number has only 246 characters, but each quote takes two in the command: 245 times 2
    // plus 1 is 491, one over the limit. The length has to be measured after escaping.
    QTest::newRow("quotes count twice")
        << QString(245, QLatin1Char('"')) + QLatin1Char('1') << "tester"
        << ""
        << "The fax number is longer than the fax server can take (at most 490 characters).";
    // Every recipient is measured on its own. The first, 555, is fine; the second has 491
    // characters and stops the whole send, so the first gets no job either.
    QTest::newRow("second recipient too long")
        << QStringLiteral("555; ") + longest + QLatin1Char('1') << "tester"
        << ""
        << "The fax number is longer than the fax server can take (at most 490 characters).";
    QTest::newRow("line break in number")
        << "555\n1"
        << "tester"
        << ""
        << "The fax number holds a line break, which the fax server cannot take.";
    // The limit depends on the parameter's name. FROMUSER is two letters shorter than DIALSTRING,
    // so 492 characters fit into the same 509. NOTIFYADDR is as long as DIALSTRING and comes to
    // 490 again.
    QTest::newRow("long user name")
        << "555" << QString(500, QLatin1Char('u')) << ""
        << "The user name is longer than the fax server can take (at most 492 characters).";
    QTest::newRow("long e-mail address")
        << "555"
        << "tester" << QString(500, QLatin1Char('e'))
        << "The e-mail address in the settings is longer than the fax server can take (at most "
           "490 characters).";
}

void TestSendfax::unsendableFieldsMakeNoJob()
{
    QFETCH(QString, number);
    QFETCH(QString, user);
    QFETCH(QString, email);
    QFETCH(QString, message);
    Fixture f;
    f.ts.state.settings.appSettings.user = user;
    f.ts.state.settings.appSettings.emailaddress = email;
    Sendfax& d = f.dialog();
    d.faxnumber->setText(number);
    // The queued handler plays the user while showModal has the dialog open, so it has to be
    // queued before the call.
    f.ts.ui.modalHandlers.push_back([&](QDialog&) { f.click("cmSend"); });
    f.ts.ui.showModal(d);
    // An empty message in the row means that the send must go through, as for the number exactly
    // at the limit.
    if (message.isEmpty()) {
        QVERIFY(f.ts.ui.messages.empty());
        QVERIFY(f.send.calls.contains(QStringLiteral("submitjob")));
        return;
    }
    QCOMPARE(f.ts.ui.messageTexts(), QStringList{message});
    QVERIFY(f.send.calls.isEmpty());
    QCOMPARE(d.faxnumber->text(), number);
}

void TestSendfax::browsePutsChosenPathIntoField()
{
    Fixture f;
    Sendfax& d = f.dialog();
    // The answers of two visits to the chooser. The null string stands for a cancelled one, which
    // must not be mistaken for an empty path to be put into the field.
    QStringList answers{QStringLiteral("/docs/scan.tif"), QString()};
    QStringList startPaths;
    // Replaces the file chooser, so no real dialog opens and the test sees which start path it is
    // given: the text of the field at that moment, /docs/old.ps first and the chosen scan.tif the
    // second time.
    d.chooseDocument = [&](QWidget& parent, const QString& start) {
        // QCOMPARE returns without a value when it fails, which a lambda returning a QString
        // cannot do. The inner lambda returns void and makes the macro usable here.
        [&] { QCOMPARE(&parent, static_cast<QWidget*>(&d)); }();
        startPaths << start;
        return answers.takeFirst();
    };
    d.faxfile->setText(QStringLiteral("/docs/old.ps"));
    f.click("CmdBrowse");
    QCOMPARE(d.faxfile->text(), QStringLiteral("/docs/scan.tif"));
    // Cancelling the chooser keeps what the field held.
    f.click("CmdBrowse");
    QCOMPARE(d.faxfile->text(), QStringLiteral("/docs/scan.tif"));
    QCOMPARE(startPaths, (QStringList{"/docs/old.ps", "/docs/scan.tif"}));
    // Browse only fills the field; the path gets into the list through Add or Return.
    QCOMPARE(d.faxdocuments->count(), 0);
}

void TestSendfax::reopeningAfterSendShowsPreviousFields()
{
    Fixture f;
    const QString doc = f.makeFile(QStringLiteral("a.ps"));
    f.ts.ui.modalHandlers.push_back([&](QDialog&) {
        f.dialog().faxnumber->setText(QStringLiteral("0100"));
        f.dialog().faxdocuments->addItem(doc);
        f.click("cmSend");
    });
    Sendfax* first = &f.forms.sendfax();
    f.ts.ui.showModal(*first);
    QCOMPARE(f.send.callsStartingWith(QStringLiteral("submitjob")).size(), 1);

    Sendfax& again = f.forms.sendfax();
    // The same address shows that a send only hides the dialog. Its fields survive because the
    // object does, not because they are stored and read back.
    QCOMPARE(&again, first);
    QCOMPARE(again.faxnumber->text(), QStringLiteral("0100"));
    QCOMPARE(f.documentsOf(again), QStringList{doc});

    // Cancel hides as well, keeping the fields.
    f.ts.ui.modalHandlers.push_back([&](QDialog&) { f.click("cmdCancel"); });
    f.ts.ui.showModal(again);
    QVERIFY(!again.isVisible());
    QCOMPARE(f.forms.sendfax().faxnumber->text(), QStringLiteral("0100"));
    // Still one submit: Cancel with a filled-in form sends nothing.
    QCOMPARE(f.send.callsStartingWith(QStringLiteral("submitjob")).size(), 1);
}

void TestSendfax::titleBarCloseDiscardsFields()
{
    Fixture f;
    Sendfax& d = f.dialog();
    d.show();
    d.faxnumber->setText(QStringLiteral("0100"));
    d.faxfile->setText(QStringLiteral("a.ps"));
    d.faxdocuments->addItem(QStringLiteral("b.ps"));
    // A QPointer turns null when its object is destroyed, so the deletion can be checked without
    // touching d, which dangles once the events below have run.
    QPointer<Sendfax> old(&d);
    d.close();
    // Closing leads to a deferred deletion that waits for the event loop, and no loop is running
    // in the test. Delivering these events by hand carries it out; without this line the old
    // dialog would still exist at the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(old.isNull());
    // Asked before sendfax() is called again, because that call makes a new dialog and the answer
    // would then be true.
    QVERIFY(!f.forms.hasSendfax());

    Sendfax& fresh = f.forms.sendfax();
    QVERIFY(fresh.faxnumber->text().isEmpty());
    QVERIFY(fresh.faxfile->text().isEmpty());
    QCOMPARE(fresh.faxdocuments->count(), 0);
    QVERIFY(f.send.calls.isEmpty());
}

void TestSendfax::addressBookWithoutDefinitions()
{
    Fixture f;
    // The count decides whether an address book is defined. With zero the button shows the message
    // and returns before it creates the address book window, as hasAddressBook() confirms below.
    f.ts.state.settings.addressBookDefCount = 0;
    f.dialog().faxnumber->setText(QStringLiteral("0100"));
    f.click("CmdAddressBook");
    QCOMPARE(f.ts.ui.messageTexts(), QStringList{QStringLiteral("No address book defined")});
    QCOMPARE(f.ts.ui.messages.front().title, QStringLiteral("tolvex"));
    QVERIFY(f.ts.ui.modalShown.isEmpty());
    QVERIFY(!f.forms.hasAddressBook());
    QCOMPARE(f.dialog().faxnumber->text(), QStringLiteral("0100"));
}

void TestSendfax::addressBookWithDefinitionsOpensModally()
{
    Fixture f;
    // The definition and the count are set together: an entry in the array is used only as far as
    // the count reaches.
    f.ts.state.settings.addressBookDefs[0] = {QStringLiteral("Office"), 0,
                                              f.dir.filePath(QStringLiteral("office.pb"))};
    f.ts.state.settings.addressBookDefCount = 1;
    // What "Select" in the address book does.
    f.ts.ui.modalHandlers.push_back(
        [&](QDialog&) { f.forms.sendfax().faxnumber->setText(QStringLiteral("+49 30 1234")); });
    f.click("CmdAddressBook");
    QVERIFY(f.ts.ui.modalShown.contains(QStringLiteral("frmAddressBook")));
    // Looks for this one text and does not require an empty message list. The file office.pb is
    // not created here, and what the address book says about that is not the subject of this test.
    QVERIFY(!f.ts.ui.messageTexts().contains(QStringLiteral("No address book defined")));
    QCOMPARE(f.dialog().faxnumber->text(), QStringLiteral("+49 30 1234"));
}

void TestSendfax::serverFailureKeepsDialogAndRemovesJob_data()
{
    // failing: "call:code" (code 0 = the connection itself failed); the first
    // is the call that fails the send, its text the reason shown.
    QTest::addColumn<QStringList>("failing");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QStringList>("tail"); // the calls after the failed one
    QTest::addColumn<int>("waits");
    // No job exists when job_new fails, so there is nothing to select or delete and only Close
    // follows.
    QTest::newRow("job cannot be created")
        << QStringList{"job_new:503"} << "503 Permission denied; cannot inherit from job 7."
        << QStringList{} << 0;
    // The very first job_param_set fails here, but the job has already been made, so it has to be
    // selected and deleted again.
    QTest::newRow("parameter refused")
        << QStringList{"job_param_set:503"} << "503 Unknown NOTIFY value always."
        << QStringList{"job_select(1)", "job_delete"} << 0;
    QTest::newRow("upload failed")
        << QStringList{"storefile:426"} << "426 Data connection: Connection reset by peer."
        << QStringList{"job_select(1)", "job_delete"} << 0;
    QTest::newRow("submit refused")
        << QStringList{"submitjob:504"}
        << "504 Cannot submit job 1; null or missing DIALSTRING parameter."
        << QStringList{"job_select(1)", "job_delete"} << 0;
    // Builds the longest cleanup: one delete, a job_kill after it was refused, then nine more
    // deletes. That makes ten attempts in all, with nine waits, and then the cleanup gives up so
    // that a stubborn server cannot hold the dialog for ever.
    QStringList retries{"job_select(1)", "job_delete", "job_kill"};
    for (int i = 1; i < 10; ++i)
        retries << "job_delete";
    QTest::newRow("refused delete: kill, then a bounded number of retries")
        << QStringList{"submitjob:460", "job_delete:504"} << "REJECT: No work found in job file"
        << retries << 9;
    // Code 0 on the delete means the connection is gone. Neither job_kill nor a retry could reach
    // the server, so the cleanup ends at once and without waiting.
    QTest::newRow("connection lost during delete")
        << QStringList{"submitjob:460", "job_delete:0"} << "REJECT: No work found in job file"
        << QStringList{"job_select(1)", "job_delete"} << 0;
    // The cleanup stops at its first step, the job_select, and does not go on to a delete that
    // would hit the same dead connection.
    QTest::newRow("connection lost before cleanup")
        << QStringList{"submitjob:0", "job_select:0"} << "Connection to the server lost."
        << QStringList{"job_select(1)"} << 0;
}

void TestSendfax::serverFailureKeepsDialogAndRemovesJob()
{
    QFETCH(QStringList, failing);
    QFETCH(QString, reason);
    QFETCH(QStringList, tail);
    QFETCH(int, waits);
    Fixture f;
    // "submitjob:460" becomes the call name submitjob and the code 460. Only the first entry
    // carries the reason; a later one fails with "refused", a text that must not reach the user,
    // since the failed cleanup must not hide why the send failed.
    for (const QString& entry : failing) {
        const QString name = entry.section(QLatin1Char(':'), 0, 0);
        const int code = entry.section(QLatin1Char(':'), 1).toInt();
        f.send.failures.emplace(name,
                                FaxError(code, entry == failing.first() ? reason : "refused"));
    }
    // Cuts the code off so that the entry can serve as a prefix for the search below. This has to
    // wait until the loop is done, because the loop compares each entry with the first one in its
    // full form.
    failing.first() = failing.first().section(QLatin1Char(':'), 0, 0);
    const QString doc = f.makeFile(QStringLiteral("a.ps"));
    const QString typed = f.makeFile(QStringLiteral("typed.ps"));
    Sendfax& d = f.dialog();
    d.show();
    d.faxnumber->setText(QStringLiteral("0100"));
    d.faxfile->setText(typed);
    d.faxdocuments->addItem(doc);
    f.click("cmSend");

    QCOMPARE(f.ts.ui.messageTexts(), QStringList{reason});
    QCOMPARE(f.ts.ui.messages.front().title, QStringLiteral("tolvex"));
    // Finds the first recorded call that starts with the failing name; a failing call is recorded
    // too. Both returns have the type qsizetype because the lambda's return type is deduced and
    // has to be the same for each.
    const qsizetype failedAt = [&] {
        for (qsizetype i = 0; i < f.send.calls.size(); ++i)
            if (f.send.calls[i].startsWith(failing.first()))
                return i;
        return qsizetype(-1);
    }();
    QVERIFY(failedAt >= 0);
    // Close comes last in every row, even after a lost connection, so a failed send does not leave
    // its session open.
    QCOMPARE(f.send.calls.mid(failedAt + 1), tail + QStringList{"Close"});
    // A submitjob may appear only where the submit itself was the failing call. After an earlier
    // failure the job must not be submitted.
    QVERIFY(!f.send.calls.contains(QStringLiteral("submitjob")) || failing.first() == "submitjob");

    // Still open, with everything as entered.
    QVERIFY(d.isVisible());
    QCOMPARE(d.faxnumber->text(), QStringLiteral("0100"));
    QCOMPARE(d.faxfile->text(), typed);
    QCOMPARE(f.documentsOf(d), QStringList{doc});
    // Counts the pauses between delete attempts: nine for the refused delete, none elsewhere. The
    // cast is there because QCOMPARE wants both sides to have one type.
    QCOMPARE(f.ts.ui.waits.size(), size_t(waits));
    QVERIFY(f.ts.state.session().isIdle());
}

void TestSendfax::optionsReachTheJob()
{
    Fixture f;
    f.ts.state.settings.appSettings.emailaddress = QStringLiteral("me@example.org");
    Sendfax& d = f.dialog();
    // Index 1 in the three boxes means Fine, Done and A4, as the checks on the kept options at the
    // end confirm. A failed QCOMPARE in here leaves only the handler, not the test.
    f.ts.ui.modalHandlers.push_back([&](QDialog& dialog) {
        QCOMPARE(dialog.objectName(), QStringLiteral("frmSendOptions"));
        dialog.findChild<QComboBox*>(QStringLiteral("resolution"))->setCurrentIndex(1);
        dialog.findChild<QSpinBox*>(QStringLiteral("killtime"))->setValue(26);
        dialog.findChild<QSpinBox*>(QStringLiteral("maxtries"))->setValue(6);
        dialog.findChild<QSpinBox*>(QStringLiteral("maxdials"))->setValue(30);
        dialog.findChild<QComboBox*>(QStringLiteral("notify"))->setCurrentIndex(1);
        dialog.findChild<QComboBox*>(QStringLiteral("pagesize"))->setCurrentIndex(1);
        dialog.findChild<QPushButton*>(QStringLiteral("CmdOk"))->click();
    });
    f.click("CmdOptions");
    d.faxnumber->setText(QStringLiteral("0100"));
    f.click("cmSend");

    // The 26 hours become LASTTIME 010200: one day, two hours, no minutes, just as the default
    // 000300 is three hours. VRES, PAGEWIDTH and PAGELENGTH appear because resolution and page
    // size were changed; a job with default options has none of them.
    QCOMPARE(f.send.calls,
             (QStringList{"setdebuginfo(0|)", "Connect(|tester|)", "job_new",
                          "job_param_set(FROMUSER |tester)", "job_param_set(LASTTIME|010200)",
                          "job_param_set(MAXDIALS|30)", "job_param_set(MAXTRIES|6)",
                          "job_param_set(SCHEDPRI|127)", "job_param_set(DIALSTRING |0100)",
                          "job_param_set(NOTIFYADDR |me@example.org)", "job_param_set(NOTIFY|done)",
                          "job_param_set(VRES|196)", "job_param_set(PAGEWIDTH|209)",
                          "job_param_set(PAGELENGTH|296)", "submitjob", "Close"}));

    // Kept for the next run: a fresh dialog starts from them.
    d.close();
    // Runs the pending deletion so that the next sendfax() builds a new dialog. Otherwise the
    // options could come from the old object and would say nothing about whether they were stored.
    // d must not be used from here on.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const JobOptions kept = f.forms.sendfax().jobOptions;
    QCOMPARE(kept.resolution, Resolution::Fine);
    QCOMPARE(kept.killHours, 26);
    QCOMPARE(kept.maxTries, 6);
    QCOMPARE(kept.maxDials, 30);
    QCOMPARE(kept.notification, Notification::Done);
    QCOMPARE(kept.pageSize, PageSize::A4);
}

void TestSendfax::optionsShowTheCoverPreview_data()
{
    QTest::addColumn<bool>("cover");
    QTest::addColumn<QByteArray>("templ"); // empty: the built-in one
    QTest::addColumn<bool>("image");       // a page, with the black image drawn
    QTest::addColumn<QString>("text");     // shown instead of a page
    QTest::newRow("no cover page") << false << QByteArray() << false << "No cover page";
    QTest::newRow("built-in template") << true << QByteArray() << false << QString();
    QTest::newRow("image from the template's folder")
        << true << QByteArray("<img src=\"black.png\" width=\"900\" height=\"900\">") << true
        << QString();
    QTest::newRow("image from elsewhere")
        << true << QByteArray("<img src=\"/tmp/black.png\" width=\"900\" height=\"900\">") << false
        << QString();
    // Nine nested tables, one more than the eight allowed. The row gives just a part of the
    // message, so the test searches for it within the text shown.
    QTest::newRow("nested too deep") << true << QByteArray("<table><tr><td>").repeated(9) << false
                                     << "cannot be used: its tables are nested more than 8 deep";
}

// Options shows the cover's first page as it would be sent, or why none
// can be made.
void TestSendfax::optionsShowTheCoverPreview()
{
    QFETCH(bool, cover);
    QFETCH(QByteArray, templ);
    QFETCH(bool, image);
    QFETCH(QString, text);
    Fixture f;
    Sendfax& d = f.dialog();
    // Sets the option on the dialog directly; CmdOptions then opens the options window with these
    // values, without going through its controls.
    d.jobOptions.coverPage = cover;
    if (!templ.isEmpty()) {
        QImage black(40, 40, QImage::Format_RGB32);
        black.fill(Qt::black);
        QVERIFY(black.save(f.dir.filePath(QStringLiteral("black.png"))));
        // The file closes at the end of this block, so the template is completely on disk before
        // Options opens and reads it. black.png lies in the same folder, which is where the
        // relative src of the image row is looked up.
        QFile file(f.dir.filePath(QStringLiteral("cover.html")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(templ);
        d.jobOptions.coverTemplate = file.fileName();
    }
    QString shownText;
    QImage shown;
    // Text and picture are copied out while the options window is open, because the handler is the
    // only place where the test can reach it.
    f.ts.ui.modalHandlers.push_back([&](QDialog& dialog) {
        // The cast relies on CmdOptions opening a frmSendOptions; optionsReachTheJob checks the
        // object name of that window.
        auto& options = static_cast<frmSendOptions&>(dialog);
        // It follows the changes by itself, a moment later.
        QTRY_VERIFY_WITH_TIMEOUT(!options.coverpreview->text().isEmpty() ||
                                     !options.coverpreview->pixmap().isNull(),
                                 5000);
        shownText = options.coverpreview->text();
        shown = options.coverpreview->pixmap().toImage();
    });
    f.click("CmdOptions");

    if (!text.isEmpty()) {
        QVERIFY2(shownText.contains(text), qPrintable(shownText));
        QVERIFY(shown.isNull());
        return;
    }
    QVERIFY2(!shown.isNull(), qPrintable(shownText));
    // Counts pixels with a grey value below 100 of 255. The two limits leave a gap: on a preview
    // of 400 by 600, which is 240000 pixels, the image must darken more than 24000 and a page
    // without it fewer than 12000. The test thus does not depend on the exact layout or font.
    int dark = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            dark += qGray(shown.pixel(x, y)) < 100 ? 1 : 0;
    // The built-in page holds text only; the image covers a good part of it.
    if (image)
        QVERIFY2(dark > shown.width() * shown.height() / 10, qPrintable(QString::number(dark)));
    else
        QVERIFY2(dark < shown.width() * shown.height() / 20, qPrintable(QString::number(dark)));
}

void TestSendfax::optionsCancelChangesNothing()
{
    Fixture f;
    f.ts.ui.modalHandlers.push_back([&](QDialog& dialog) {
        dialog.findChild<QSpinBox*>(QStringLiteral("maxtries"))->setValue(9);
        dialog.findChild<QPushButton*>(QStringLiteral("CmdCancel"))->click();
    });
    f.click("CmdOptions");
    // A cancelled edit may show up neither in the dialog's options nor in the stored ones, so both
    // are compared with the defaults.
    QCOMPARE(f.dialog().jobOptions, JobOptions{});
    QCOMPARE(JobOptions::load(f.ts.registry), JobOptions{});
    // Opened again, it shows the options in force, not the cancelled edit.
    f.ts.ui.modalHandlers.push_back([&](QDialog& dialog) {
        // 3 is the default, the same value that jobHead expects as MAXTRIES.
        QCOMPARE(dialog.findChild<QSpinBox*>(QStringLiteral("maxtries"))->value(), 3);
    });
    f.click("CmdOptions");
}

void TestSendfax::severalRecipientsOneUploadEach()
{
    Fixture f;
    const QString a = f.makeFile(QStringLiteral("a.ps"));
    const QString b = f.makeFile(QStringLiteral("b.ps"));
    Sendfax& d = f.dialog();
    // The separators are uneven on purpose, one with a blank and one without. The numbers must
    // arrive trimmed, as 0100, 0200 and 0300.
    d.faxnumber->setText(QStringLiteral("0100; 0200;0300"));
    d.faxfile->setText(a);
    d.faxdocuments->addItem(b);
    f.click("cmSend");

    // Only the first job uploads. The two after it attach the names the server already knows, doc1
    // and doc2, so two documents for three recipients mean two transfers and not six.
    QStringList expected =
        sessionHead() + jobHead(QStringLiteral("tester"), QStringLiteral("0100"), QString());
    expected << "storefile(" + a + ")"
             << "job_param_set(DOCUMENT |/tmp/doc1.ps)"
             << "storefile(" + b + ")"
             << "job_param_set(DOCUMENT |/tmp/doc2.ps)";
    for (const char* number : {"0200", "0300"}) {
        expected << jobHead(QStringLiteral("tester"), QLatin1String(number), QString());
        expected << "job_param_set(DOCUMENT |/tmp/doc1.ps)"
                 << "job_param_set(DOCUMENT |/tmp/doc2.ps)";
    }
    // All made before any goes.
    for (int i = 0; i < 3; ++i)
        expected << "job_select(1)"
                 << "submitjob";
    expected << "Close";
    QCOMPARE(f.send.calls, expected);
    QVERIFY(f.ts.ui.messages.empty());
    QVERIFY(!d.isVisible());
}

void TestSendfax::failurePartWay_data()
{
    QTest::addColumn<QString>("call");
    // How many calls of this name succeed before one fails: 1 with submitjob lets the job for 0100
    // go and fails the one for 0200.
    QTest::addColumn<int>("passes");
    QTest::addColumn<QString>("report");
    QTest::addColumn<int>("discarded");
    // What the field keeps: Send again must not send anything twice.
    QTest::addColumn<QString>("kept");
    // The failure takes the connection with it.
    QTest::addColumn<bool>("lost");
    // The jobs are all made before any is submitted, so a failure at the second job_new comes
    // while nothing has been sent. One job exists and is deleted, and the field keeps its text
    // exactly as typed, without blanks after the semicolons.
    QTest::newRow("second job cannot be made: nothing sent, the first removed")
        << "job_new" << 1 << "Not sent to: 0100; 0200; 0300" << 1 << "0100;0200;0300" << false;
    // After a partial send the field is rewritten with the recipients still open, joined by a
    // semicolon and a blank. Two jobs are deleted: the one that was refused and the one that was
    // still waiting.
    QTest::newRow("second submit refused: first sent, the others removed")
        << "submitjob" << 1 << "Sent to: 0100\nNot sent to: 0200; 0300" << 2 << "0200; 0300"
        << false;
    QTest::newRow("last submit refused")
        << "submitjob" << 2 << "Sent to: 0100; 0200\nNot sent to: 0300" << 1 << "0300" << false;
    // Whether the server took the job whose submit broke off is not known;
    // nothing is deleted over a connection that is gone.
    QTest::newRow("connection broke during the second submit")
        << "submitjob" << 1
        << "Sent to: 0100\nNot known whether sent to: 0200 (the connection broke during the "
           "submit; see the Outbox)\nNot sent to: 0300"
        << 0 << "0200; 0300" << true;
}

void TestSendfax::failurePartWay()
{
    QFETCH(QString, call);
    QFETCH(int, passes);
    QFETCH(QString, report);
    QFETCH(int, discarded);
    QFETCH(QString, kept);
    QFETCH(bool, lost);
    Fixture f;
    // Code 0 marks a failure of the connection, 504 an answer of the server. The send tells the
    // cases apart by it: after an answer it removes the unsent jobs, after a lost connection it
    // deletes nothing and reports the current recipient as unknown.
    f.send.failures.emplace(call, FaxError(lost ? 0 : 504, QStringLiteral("504 refused.")));
    if (lost)
        f.send.dropsConnection.insert(call);
    f.send.passesBeforeFailure[call] = passes;
    Sendfax& d = f.dialog();
    d.show();
    d.faxnumber->setText(QStringLiteral("0100;0200;0300"));
    f.click("cmSend");

    // One message holds everything: the reason, an empty line, then what happened to each
    // recipient.
    QCOMPARE(f.ts.ui.messageTexts(), QStringList{QStringLiteral("504 refused.\n\n") + report});
    QCOMPARE(f.send.callsStartingWith(QStringLiteral("job_delete")).size(), discarded);
    QVERIFY(d.isVisible());
    // In the lost-connection row 0200 stays in the field along with 0300, although it is not known
    // whether that job went out; the message above points the user to the Outbox for it.
    QCOMPARE(d.faxnumber->text(), kept);
}

// With the session on its own thread the dialog shows the send's progress
// and stays usable; Cancel stops the send, nothing is submitted, the job
// made is deleted again and the dialog keeps what it holds.
void TestSendfax::cancelDuringSendOnSessionThread()
{
    // Built by hand because this test needs the threaded session and a connection that can be
    // held. The two recorders come first so that they outlive ts and forms, whose connections
    // forward into them.
    FakeFaxConnection fax;
    FakeFaxConnection sendFax;
    TestState ts;
    // Set before anything asks for the session, so that the send below runs on the session's
    // thread and click() can return while it is still going on.
    ts.state.sessionMode = FaxSession::Mode::Thread;
    ts.state.settings.appSettings.user = QStringLiteral("tester");
    ts.state.faxconn = std::make_unique<ForwardingConnection>(fax);
    // A plain pointer to a connection that the send owns. It is valid while the send is held at
    // storefile, and must not be used after release().
    tolvex::test::GatedConnection* gated = nullptr;
    ts.components.factory = [&] {
        auto made = std::make_unique<tolvex::test::GatedConnection>(sendFax);
        made->holdAt(QStringLiteral("storefile"));
        gated = made.get();
        return made;
    };
    Forms forms(ts.state);
    QTemporaryDir dir;
    const QString doc = dir.filePath(QStringLiteral("a.ps"));
    {
        QFile f(doc);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("%!PS-Adobe-3.0\nshowpage\n");
    }
    Sendfax& d = forms.sendfax();
    d.show();
    d.faxnumber->setText(QStringLiteral("0100;0200;0300"));
    d.faxdocuments->addItem(doc);
    d.findChild<QPushButton*>(QStringLiteral("cmSend"))->click();
    // Already set when click() returns, so the factory has been called by then, though the calls
    // on the connection run on the other thread.
    QVERIFY(gated);
    // Waits until the worker stands inside storefile. From here to release() the send cannot move
    // on, so the checks between do not depend on timing.
    QVERIFY(gated->waitEntered());

    auto* progress = d.findChild<QProgressBar*>(QStringLiteral("SendProgress"));
    QVERIFY(progress);
    // The progress text crosses from the session's thread through the event loop, so it is polled.
    // The three are the recipients, not the documents.
    QTRY_COMPARE(progress->format(), QStringLiteral("Sending 1 of 3"));
    QVERIFY(progress->isVisible());
    QVERIFY(!d.findChild<QPushButton*>(QStringLiteral("cmSend"))->isEnabled());
    QCOMPARE(ts.state.session().activity(), QStringLiteral("Sending 1 of 3"));
    // Cancel comes before release(), so the request is already there when the held upload returns
    // and the send looks at it before its next step.
    d.findChild<QPushButton*>(QStringLiteral("cmdCancel"))->click();
    QVERIFY(d.isVisible()); // Cancel ends the send, not the dialog
    gated->release();
    QTRY_VERIFY_WITH_TIMEOUT(ts.state.session().isIdle(), 10000);
    // Polled separately from the idle state, because the dialog hides the bar in its own turn of
    // the event loop.
    QTRY_VERIFY(!progress->isVisible());

    QCOMPARE(ts.ui.messageTexts(),
             QStringList{"The send was cancelled.\n\nNot sent to: 0100; 0200; 0300"});
    // The recorder is read only after the session has become idle; before that the worker could
    // still be adding to it.
    QVERIFY(!sendFax.calls.contains(QStringLiteral("submitjob")));
    // One job_new for three recipients: the upload that was held belongs to the first job, and the
    // other two were not begun. One delete therefore cleans up everything.
    QCOMPARE(sendFax.callsStartingWith(QStringLiteral("job_new")).size(), 1);
    QCOMPARE(sendFax.callsStartingWith(QStringLiteral("job_delete")).size(), 1);
    QCOMPARE(sendFax.calls.last(), QStringLiteral("Close"));
    QCOMPARE(fax.calls, QStringList());
    QVERIFY(d.isVisible());
    QVERIFY(!d.wasSent());
    QCOMPARE(d.faxnumber->text(), QStringLiteral("0100;0200;0300"));
    QVERIFY(d.findChild<QPushButton*>(QStringLiteral("cmSend"))->isEnabled());
    QCOMPARE(ts.state.session().activity(), QString());
}

void TestSendfax::pickedEntriesGiveNumbersAndResolution()
{
    Fixture f;
    Sendfax& d = f.dialog();
    Recipient one;
    one.number = QStringLiteral("0100");
    one.name = QStringLiteral("Office");
    Recipient two;
    two.number = QStringLiteral("0200");
    two.name = QStringLiteral("Lab");
    two.fine = true;
    // Each pick replaces the numbers and the remembered entries of the one before. The dialog
    // keeps an entry under its number, so name and resolution can be found again when the job is
    // made.
    d.pickRecipients({one});
    QCOMPARE(d.faxnumber->text(), QStringLiteral("0100"));
    d.pickRecipients({one, two});
    QCOMPARE(d.faxnumber->text(), QStringLiteral("0100; 0200"));
    // A pick never changes the options the user chose.
    QCOMPARE(d.jobOptions.resolution, Resolution::Normal);
    QCOMPARE(d.pickedRecipient(QStringLiteral("0200"))->name, QStringLiteral("Lab"));
    QVERIFY(!d.pickedRecipient(QStringLiteral("0300")));
    // 0100 is no longer part of the pick, so its entry must be gone. Otherwise a number typed
    // later could take on the settings of an old pick.
    d.pickRecipients({two});
    QVERIFY(!d.pickedRecipient(QStringLiteral("0100")));
}

void TestSendfax::eachJobTakesItsOwnEntrysResolution_data()
{
    QTest::addColumn<bool>("chooseFine");    // Fine chosen in Options before
    QTest::addColumn<QStringList>("picked"); // number, "fine" for a fine entry
    QTest::addColumn<QString>("typed");      // then typed over the picked numbers
    QTest::addColumn<QList<bool>>("fineJobs");

    // The entry for 0100 is fine, but the field is overwritten with 0300, which matches no picked
    // entry. The job falls back to the options in force, which are normal.
    QTest::newRow("a fine entry's flag stays with it: a number typed later goes normal")
        << false << QStringList{"0100 fine"} << QStringLiteral("0300") << QList<bool>{false};
    QTest::newRow("fine and normal entries: each job its own")
        << false << QStringList{"0100 fine", "0200"} << QString() << QList<bool>{true, false};
    // An entry can raise the resolution to fine but not lower it: 0200 carries no fine flag, and
    // the Fine chosen in Options still applies.
    QTest::newRow("a normal entry keeps an explicit Fine")
        << true << QStringList{"0200"} << QString() << QList<bool>{true};
}

void TestSendfax::eachJobTakesItsOwnEntrysResolution()
{
    QFETCH(bool, chooseFine);
    QFETCH(QStringList, picked);
    QFETCH(QString, typed);
    QFETCH(QList<bool>, fineJobs);
    Fixture f;
    Sendfax& d = f.dialog();
    if (chooseFine) {
        f.ts.ui.modalHandlers.push_back([&](QDialog& dialog) {
            dialog.findChild<QComboBox*>(QStringLiteral("resolution"))->setCurrentIndex(1);
            dialog.findChild<QPushButton*>(QStringLiteral("CmdOk"))->click();
        });
        f.click("CmdOptions");
    }
    // Both states are saved before the pick, because the pick and the send are the steps that must
    // not change them.
    const JobOptions chosen = d.jobOptions;
    const JobOptions saved = JobOptions::load(f.ts.registry);
    std::vector<Recipient> entries;
    for (const QString& p : picked) {
        // "0100 fine" gives the number 0100 and the fine flag, while "0200" gives a number alone.
        Recipient r;
        r.number = p.section(QLatin1Char(' '), 0, 0);
        r.fine = p.endsWith(QLatin1String(" fine"));
        entries.push_back(r);
    }
    d.pickRecipients(entries);
    if (!typed.isEmpty())
        d.faxnumber->setText(typed);
    f.click("cmSend");
    QVERIFY(f.ts.ui.messages.empty());

    QList<bool> fine;
    // Rebuilds one flag per job from the recording: job_new adds a false, and a VRES of 196 turns
    // the latest one true. Two jobs of which only the first is fine give true, false. The
    // isEmpty() test keeps last() from being called before any job exists.
    for (const QString& call : f.send.calls) {
        if (call == QLatin1String("job_new"))
            fine << false;
        else if (call == QLatin1String("job_param_set(VRES|196)") && !fine.isEmpty())
            fine.last() = true;
    }
    QCOMPARE(fine, fineJobs);
    // Neither the options in force nor the saved ones follow an entry.
    QCOMPARE(d.jobOptions, chosen);
    QCOMPARE(JobOptions::load(f.ts.registry), saved);
}

void TestSendfax::coverPageGoesFirstInEveryJob()
{
    Fixture f;
    const QString a = f.makeFile(QStringLiteral("a.ps"));
    Sendfax& d = f.dialog();
    d.jobOptions.coverPage = true;
    d.faxnumber->setText(QStringLiteral("0100; 0200"));
    d.faxdocuments->addItem(a);
    f.click("cmSend");

    // Each job its own cover, uploaded and attached before the documents.
    const QStringList covers = f.ts.state.tempFiles.tempFiles();
    // Checked before covers[1] is read below, which would be out of range with fewer files.
    QCOMPARE(covers.size(), 2);
    QStringList documents;
    for (const QString& call : f.send.calls)
        if (call.startsWith(QLatin1String("storefile")) ||
            call.startsWith(QLatin1String("job_param_set(DOC")))
            documents << call;
    // doc1 is the first cover, doc2 is a.ps and doc3 the second cover. The second job attaches
    // doc3 and then doc2: it needs a cover of its own but reuses the document uploaded for the
    // first job.
    QCOMPARE(documents,
             (QStringList{"storefile(" + covers[0] + ")", "job_param_set(DOCUMENT |/tmp/doc1.ps)",
                          "storefile(" + a + ")", "job_param_set(DOCUMENT |/tmp/doc2.ps)",
                          "storefile(" + covers[1] + ")", "job_param_set(DOCUMENT |/tmp/doc3.ps)",
                          "job_param_set(DOCUMENT |/tmp/doc2.ps)"}));
    // The cover files are still there after the send, listed in tempFiles, so their content can be
    // checked. A cover goes out as PDF, one of the formats that the dialog accepts for documents.
    QFile cover(covers[0]);
    QVERIFY(cover.open(QIODevice::ReadOnly));
    QVERIFY(cover.read(5) == "%PDF-");
    QVERIFY(f.ts.ui.messages.empty());
}

void TestSendfax::unreadableCoverTemplateSendsNothing()
{
    Fixture f;
    Sendfax& d = f.dialog();
    d.show();
    d.jobOptions.coverPage = true;
    // This file is never created. The path lies in the test's own folder, so no file of that name
    // can be there by chance.
    d.jobOptions.coverTemplate = f.dir.filePath(QStringLiteral("missing.html"));
    d.faxnumber->setText(QStringLiteral("0100"));
    f.click("cmSend");
    QCOMPARE(f.ts.ui.messages.size(), size_t(1));
    // Only the start is compared, since the reason after the colon comes from the failed read and
    // may differ between systems.
    QVERIFY2(f.ts.ui.messages.front().text.startsWith(QStringLiteral("The cover template ") +
                                                      d.jobOptions.coverTemplate +
                                                      QStringLiteral(" cannot be read: ")),
             qPrintable(f.ts.ui.messages.front().text));
    // The cover is made before the send's session does anything, so a template that cannot be read
    // costs no login and leaves no job behind.
    QVERIFY(f.send.calls.isEmpty());
    QVERIFY(d.isVisible());
}

// A document whose count passes the reader's limit is named with the limit;
// the fax still goes out, its cover without the page count.
void TestSendfax::pageCountStoppedByALimitStillSends()
{
    Fixture f;
    const QString loop = f.dir.filePath(QStringLiteral("loop.pdf"));
    {
        QFile file(loop);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The block around this closes the file, so the whole document is on disk when its pages
        // are counted.
        file.write(test::selfContainingPageTree());
    }
    Sendfax& d = f.dialog();
    d.show();
    d.jobOptions.coverPage = true;
    d.faxnumber->setText(QStringLiteral("0100"));
    d.faxdocuments->addItem(loop);
    f.click("cmSend");

    // Whichever limit a busy machine reaches first, it is named.
    const QStringList said = f.ts.ui.messageTexts();
    // Exactly one message, although two limits apply: counting stops at the first one reached.
    QCOMPARE(said.size(), 1);
    const QString text = said.front();
    // Accepts either limit but requires the path, the number of seconds and the closing note. The
    // seconds come from pageCountLimits(), so a changed limit does not break the test.
    QVERIFY2(
        text.startsWith(QStringLiteral("Reading %1 was stopped: it ").arg(loop)) &&
            (text.contains(QStringLiteral("more than %1 seconds of processor time")
                               .arg(pageCountLimits().cpuSeconds)) ||
             text.contains(
                 QStringLiteral("took more than %1 seconds").arg(pageCountLimits().wallSeconds))) &&
            text.endsWith(
                QStringLiteral("\n\nThe cover page is sent without the number of pages.")),
        qPrintable(text));
    // The fax is submitted once all the same; a stopped page count only affects what the cover
    // says.
    QCOMPARE(f.send.callsStartingWith(QStringLiteral("submitjob")).size(), 1);
}

void TestSendfax::jobIdFromJobNewResult_data()
{
    QTest::addColumn<QString>("result");
    QTest::addColumn<int>("id"); // 0: none
    QTest::newRow("bare number") << "17" << 17;
    // The id is the number after "jobid:", not the reply code 200, which is the first number in
    // the text.
    QTest::newRow("server reply") << "200 New job created: jobid: 23 groupid: 23." << 23;
    QTest::newRow("padded") << " 5\r\n" << 5;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("no number") << "New job created" << 0;
    // Zero is no usable job id, which is what lets the rows use 0 for "none".
    QTest::newRow("zero") << "0" << 0;
    // Never cut short: the first digits alone would name another job.
    QTest::newRow("ten digits") << "jobid: 1234567890 groupid: 1." << 1234567890;
    // 2147483648 is one more than the largest 32-bit int. It has to give no id, not a negative or
    // shortened one.
    QTest::newRow("beyond int") << "jobid: 2147483648 groupid: 1." << 0;
    QTest::newRow("eleven digits") << "99999999999" << 0;
}

void TestSendfax::jobIdFromJobNewResult()
{
    QFETCH(QString, result);
    QFETCH(int, id);
    // A static function, so it can be tested without a dialog or a connection. value_or(0) turns
    // the empty result into the 0 that the rows use.
    const std::optional<int> parsed = Sendfax::jobIdFrom(result);
    QCOMPARE(parsed.value_or(0), id);
}

// Qt Test's main function, which creates the QApplication that the widgets need. The moc file is
// included after it because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_MAIN(TestSendfax)
#include "test_sendfax.moc"
