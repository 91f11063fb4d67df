// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up with fake services: component creation and registration, the
// login loop, the session set-up and both run modes.

#include "app/forms.h"
#include "app/furtherserver.h"
#include "common/stdpipes.h"
#include "mainwindow/MainForm.h"
#include "sendfax/Sendfax.h"
#include "startup/frmLogin.h"
#include "startup/mainmod.h"
#include "startup/realui.h"
#include "support/fakes.h"
#include "support/forwardingconnection.h"
#include "support/gatedconnection.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace tolvex;
using namespace tolvex::test;

namespace {

// Standard input replaced by a pipe holding data, for the scope.
class StdinPipe
{
public:
    // Descriptor 0 changes here and the writer starts at once, so the object has to exist before
    // the run that reads the input. The data is moved into a member because the thread reads it
    // after the constructor has returned.
    explicit StdinPipe(QByteArray data) : m_data(std::move(data))
    {
        int fds[2];
        QVERIFY(::pipe(fds) == 0);
        // The duplicate keeps the former standard input open while descriptor 0 refers to the
        // pipe; the destructor restores it from here.
        m_saved = ::dup(0);
        ::dup2(fds[0], 0);
        ::close(fds[0]);
        // A writer thread, so that more than a pipe's buffer can be sent.
        m_writer = std::thread([fd = fds[1], this] {
            // A run that never reads its input closes the pipe under the
            // writer: that must end the write, not the test program.
            sigset_t pipeSignal;
            sigemptyset(&pipeSignal);
            sigaddset(&pipeSignal, SIGPIPE);
            // The mask belongs to this thread alone. With the signal blocked, writing to a pipe
            // without a reader returns -1 and the loop below ends.
            pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
            qsizetype done = 0;
            // A write may accept less than it was offered, so each round goes on from the bytes
            // already taken.
            while (done < m_data.size()) {
                const ssize_t n = ::write(fd, m_data.constData() + done, m_data.size() - done);
                if (n <= 0)
                    break;
                done += n;
            }
            ::close(fd);
        });
    }
    ~StdinPipe()
    {
        ::dup2(m_saved, 0); // also closes our read end, ending a stuck writer
        ::close(m_saved);
        // Has to follow the dup2 above: joined earlier, a writer blocked on a full pipe would
        // never come back. It also keeps m_data alive until the thread is done with it.
        m_writer.join();
    }

private:
    QByteArray m_data;
    int m_saved = -1;
    std::thread m_writer;
};

const QString PROMPT_TITLE = QStringLiteral("Register COM-object \"trelvik.vidovedadaz\"?");
const QString REG_FAILED = QStringLiteral("Failed registering com-server \"trelvik.vidovedadaz\".");

// Has the shape of a modal handler, so tests can queue it as it is. The dialog must own a button
// named cmdOK, since the result of findChild is used directly.
void clickOk(QDialog& d)
{
    d.findChild<QPushButton*>(QStringLiteral("cmdOK"))->click();
}

void clickCancel(QDialog& d)
{
    d.findChild<QPushButton*>(QStringLiteral("cmdCancel"))->click();
}

// One start-up over fakes, with settings stored in the user hive.
struct Run
{
    // Must stay ahead of forms, which is built from ts.state and so needs it constructed first.
    TestState ts;
    Forms forms{ts.state};
    // Every connection the factory makes forwards to this one object, so its list of calls covers
    // all login attempts of a run.
    FakeFaxConnection conn;

    // Fills the settings before main() reads them. By default autologon is "0", so a normal start
    // asks with the login dialog; tests that want to get past it pass "1".
    explicit Run(const QString& commandLine, const QString& autologon = QStringLiteral("0"))
    {
        ts.state.commandLine = commandLine;
        // The start-up owns what it gets from the factory, so each call hands out a new wrapper
        // and conn itself stays with the test.
        ts.components.factory = [this] { return std::make_unique<ForwardingConnection>(conn); };
        store(QStringLiteral("faxserver"), QStringLiteral("fax.example"));
        store(QStringLiteral("user"), QStringLiteral("alice"));
        store(QStringLiteral("password"), QStringLiteral("stored-pw"));
        store(QStringLiteral("autologon"), autologon);
        store(QStringLiteral("logfile"), QStringLiteral("/var/log/t.log"));
    }
    // Creates the key each time, so that it works for the first value as well as for later ones.
    // Tests call it before main(), since the settings are read during the start.
    void store(const QString& name, const QString& text)
    {
        ts.userHive.createKey(SETTINGS_KEY);
        ts.userHive.setValue(SETTINGS_KEY, name, RegValue(text));
    }
    // Reads the hive itself and not the loaded settings, so a handler can see what has been stored
    // while a dialog is still up.
    std::optional<RegValue> stored(const QString& name) const
    {
        return ts.userHive.value(SETTINGS_KEY, name);
    }
    // Returns only when the start-up is over. Handlers, answers and connect results must therefore
    // be queued beforehand; afterwards the fakes hold what happened.
    MainOutcome main() { return Main(ts.state, forms); }
    FakeUserInterface& ui() { return ts.ui; }
    QStringList connects() const { return conn.callsStartingWith(QStringLiteral("Connect")); }
};

// A keyring whose read answers from the event loop after delayMs, or never
// (delayMs < 0).
class TimedSecretStore final : public SecretStore
{
public:
    Read answer;
    // Even 0 goes through a timer, so the answer comes after read has returned and not from inside
    // it.
    int delayMs = 0;
    // Receiver of the timers. It goes with the store, and a timer still pending then is dropped
    // instead of calling back into a destroyed object.
    QObject context;

    // With a negative delay the callback is dropped, so the caller has to give up waiting by
    // itself.
    void read(ReadDone done) override
    {
        if (delayMs >= 0)
            QTimer::singleShot(delayMs, &context, [this, done] { done(answer); });
    }
    void write(const QString&, Done) override {}
    void remove(Done) override {}
};

// Gives an empty string for a file that cannot be opened as well as for an empty one, so compare
// it with a text that is not empty.
QString readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
}

} // namespace

// Allows the enum as a column type in registrationDeclined_data. The macro has to stand at global
// scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(tolvex::UserInterface::Answer)

class TestStartup : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_temp;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_temp.isValid());
        // TEMP decides where the temporary file of a print job is created;
        // printModeWithoutTempFile relies on the same variable to make that fail.
        qputenv("TEMP", QFile::encodeName(m_temp.path()));
        // A print job that is never read (no temporary file) leaves the
        // stdin writer on a closed pipe: EPIPE for it, not the end of the run.
        std::signal(SIGPIPE, SIG_IGN);
    }

    // With the session on its own thread the login shows "Connecting to
    // host:port…"; its Cancel ends the attempt at once, without a message,
    // and the login dialog asks again; the next attempt logs in.
    void connectingCanBeCancelled()
    {
        // Autologon is on, so the first attempt begins without the login dialog, and the dialog
        // seen later can only come from the cancelled attempt.
        Run run(QString{}, QStringLiteral("1"));
        // On its own thread the held Connect leaves this thread free to show the progress dialog
        // and to run the timer below.
        run.ts.state.sessionMode = FaxSession::Mode::Thread;
        tolvex::test::GatedConnection* gate = nullptr;
        run.ts.components.factory = [&] {
            auto c = std::make_unique<tolvex::test::GatedConnection>(run.conn);
            // Stops the attempt inside Connect, so that it cannot finish before the progress
            // dialog has been found and cancelled.
            c->holdAt(QStringLiteral("Connect"));
            // Only a view of the connection; the start-up owns it through the returned pointer.
            gate = c.get();
            return c;
        };
        QString shown;
        QTimer look;
        // main() does not return while the attempt runs, so the dialog has to be looked for from
        // its event loop, every 20 ms.
        look.setInterval(20);
        connect(&look, &QTimer::timeout, this, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* progress = qobject_cast<QProgressDialog*>(w);
                // Waits until Connect has really been entered, so that Cancel hits an attempt
                // under way and not one still to begin.
                if (!progress || progress->objectName() != QLatin1String("ConnectProgress") ||
                    !progress->isVisible() || !gate || !gate->waitEntered(0))
                    continue;
                shown = progress->labelText();
                // Stopped before the click, or the timer would go on and cancel the second attempt
                // as well. The label was read first because the click ends the dialog.
                look.stop();
                progress->findChild<QPushButton*>()->click();
                return;
            }
        });
        look.start();
        run.ui().modalHandlers.push_back([&](QDialog& d) {
            QCOMPARE(d.objectName(), QStringLiteral("frmLogin"));
            gate->release(); // the attempt cut off may end now; nobody waits for it
            d.findChild<QPushButton*>(QStringLiteral("cmdOK"))->click();
        });
        QCOMPARE(run.main(), MainOutcome::RunEventLoop);
        // The stored server is plain "fax.example", so the port 4559 in the label was added by the
        // program.
        QCOMPARE(shown, QStringLiteral("Connecting to fax.example:4559…"));
        QCOMPARE(run.ui().modalShown, QStringList{"frmLogin"});
        QVERIFY2(run.ui().messages.empty(), qPrintable(run.ui().messageTexts().join('\n')));
        QCOMPARE(run.ts.state.connectResult, 0);
        // The session works on another thread and may need a moment to finish, hence the retrying
        // check.
        QTRY_VERIFY(run.ts.state.session().isIdle());
        // The cancelled attempt and the one after the login dialog.
        QCOMPARE(run.connects().size(), 2);
    }

    void loginDialogDefaults()
    {
        TestState ts;
        Forms forms(ts.state);
        frmLogin& d = forms.login();
        QCOMPARE(d.windowTitle(), QStringLiteral("Login"));
        QVERIFY(!d.LoginSucceeded);
        // Neither a minimize nor a maximize button; the hint covers both bits, so either one would
        // fail the check.
        QVERIFY(!(d.windowFlags() & Qt::WindowMinMaxButtonsHint));
        const auto label = [&d](const char* name) {
            return d.findChild<QLabel*>(QLatin1String(name))->text();
        };
        // The designed captions, with a mnemonic each.
        QCOMPARE(label("Label1"), QStringLiteral("&Server:"));
        QCOMPARE(label("lblLabels_0"), QStringLiteral("&User Name:"));
        QCOMPARE(label("lblLabels_1"), QStringLiteral("&Password:"));
        auto* password = d.findChild<QLineEdit*>(QStringLiteral("faxpassword"));
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        // Asked of the style with the widget passed in, so that a style set for this one box is
        // taken into account.
        QCOMPARE(
            password->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, password),
            int('*'));
        QVERIFY(d.findChild<QLineEdit*>(QStringLiteral("faxserver")));
        QVERIFY(d.findChild<QLineEdit*>(QStringLiteral("faxuser")));
        QCOMPARE(d.findChild<QCheckBox*>(QStringLiteral("Autologon"))->text(),
                 QStringLiteral("&Autologon"));
        auto* ok = d.findChild<QPushButton*>(QStringLiteral("cmdOK"));
        QCOMPARE(ok->text(), QStringLiteral("&OK"));
        QVERIFY(ok->isDefault());
        QCOMPARE(d.findChild<QPushButton*>(QStringLiteral("cmdCancel"))->text(),
                 QStringLiteral("&Cancel"));
    }

    // The cursor starts in the first empty box; with all filled (a second
    // showing after a refused login) in the password, selected.
    void loginFocus_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("typedPassword");
        QTest::addColumn<QString>("focus");
        // Nothing is filled in, so the first of the three boxes gets the cursor. Each further row
        // fills one more until only the password is left.
        QTest::newRow("first start") << QString() << QString() << QString() << "faxserver";
        QTest::newRow("server known") << "127.0.0.1:46001" << QString() << QString() << "faxuser";
        QTest::newRow("second start") << "127.0.0.1:46001"
                                      << "alice" << QString() << "faxpassword";
        QTest::newRow("after a refusal") << "127.0.0.1:46001"
                                         << "alice"
                                         << "wrong"
                                         << "faxpassword";
        // A typed password does not matter while a box before it is empty: the cursor goes to the
        // user box.
        QTest::newRow("user missing") << "h" << QString() << "pw"
                                      << "faxuser";
    }

    void loginFocus()
    {
        QFETCH(QString, server);
        QFETCH(QString, user);
        QFETCH(QString, typedPassword);
        QFETCH(QString, focus);
        TestState ts;
        ts.state.settings.appSettings.faxserver = server;
        ts.state.settings.appSettings.user = user;
        Forms forms(ts.state);
        frmLogin& d = forms.login();
        // The first showing loads the boxes from the settings and leaves the password empty.
        // Hiding keeps the boxes, so a password set now is still there at the second showing, as
        // after a refused login.
        d.show();
        d.hide();
        d.findChild<QLineEdit*>(QStringLiteral("faxpassword"))->setText(typedPassword);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QVERIFY(d.focusWidget());
        QCOMPARE(d.focusWidget()->objectName(), focus);
        auto* box = static_cast<QLineEdit*>(d.focusWidget());
        // Holds for an empty box, where both texts are empty, and for a filled one only if all of
        // it is selected.
        QCOMPARE(box->selectedText(), box->text());
        // What is typed now lands in that box.
        d.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        QCOMPARE(QApplication::focusWidget(), d.focusWidget());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("x"));
        // In the row "first start" the typed x lands in the server box; in the others that box
        // must keep its text, since the cursor is elsewhere.
        QCOMPARE(d.findChild<QLineEdit*>(QStringLiteral("faxserver"))->text(),
                 focus == QLatin1String("faxserver") ? QStringLiteral("x") : server);
    }

    // The login dialog belongs to the main window in normal mode, so it stays
    // out of the task bar; print mode has no main window.
    void loginDialogParent_data()
    {
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<bool>("ofMainWindow");
        QTest::newRow("normal") << QString() << true;
        QTest::newRow("print") << "printdialog" << false;
    }

    void loginDialogParent()
    {
        QFETCH(QString, commandLine);
        QFETCH(bool, ofMainWindow);
        Run run(commandLine);
        // The first attempt is refused and the second accepted. Print mode tries the stored
        // password without asking, so only the refusal brings the dialog up. Normal mode asks at
        // once and then a second time.
        run.conn.connectResults = {1, 0};
        // A value no widget has, compared but not dereferenced. If the handler did not run,
        // neither branch below could pass.
        QWidget* parent = reinterpret_cast<QWidget*>(1);
        run.ui().modalHandlers.push_back([&](QDialog& d) {
            parent = d.parentWidget();
            QVERIFY(d.isWindow());
            clickOk(d);
        });
        // Reached by the second login dialog in normal mode and by the send dialog in print mode,
        // which is left alone here.
        run.ui().modalHandlers.push_back([](QDialog& d) {
            if (d.objectName() == QLatin1String("frmLogin"))
                clickOk(d);
        });
        static_cast<void>(run.main());
        if (ofMainWindow)
            QCOMPARE(parent, static_cast<QWidget*>(&run.forms.mainForm()));
        else
            QCOMPARE(parent, static_cast<QWidget*>(nullptr));
    }

    // Message boxes never read a text as markup.
    void messageBoxesArePlainText()
    {
        RealUserInterface ui;
        // Starts with the format that must not appear, so a handler that was not reached cannot
        // pass the test.
        Qt::TextFormat format = Qt::RichText;
        QString shown;
        // Queued before the call below, because message() does not return while the box is open.
        // The timer fires in the event loop of the box itself.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            format = box->textFormat();
            shown = box->text();
            // Without this the box would stay open and message() would not return.
            box->accept();
        });
        ui.message(QStringLiteral("<b>fax</b> 550 <img src=x>"));
        QCOMPARE(format, Qt::PlainText);
        QCOMPARE(shown, QStringLiteral("<b>fax</b> 550 <img src=x>"));
    }

    // A question whose Yes cannot be undone: No is the default and Escape.
    void yesNoDefaultsToNo_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("enter") << int(Qt::Key_Return);
        QTest::newRow("escape") << int(Qt::Key_Escape);
    }

    void yesNoDefaultsToNo()
    {
        QFETCH(int, key);
        RealUserInterface ui;
        QStringList buttons;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            // Takes out the mnemonic marks, so that the captions can be compared as plain words.
            for (QAbstractButton* b : box->buttons())
                buttons << b->text().remove(QLatin1Char('&'));
            // Sent to the box and not to a button, so the result depends on the default and the
            // escape button alone.
            QTest::keyClick(box, Qt::Key(key));
        });
        const UserInterface::Answer answer =
            ui.message(QStringLiteral("Delete?"), APP_TITLE, UserInterface::Buttons::YesNo);
        QCOMPARE(answer, UserInterface::Answer::No);
        // The order of the buttons depends on the style of the platform, so only the set of them
        // is compared.
        buttons.sort();
        QCOMPARE(buttons, (QStringList{"No", "Yes"}));
    }

    // Each number is the result of one Connect in turn. 0 ends the loop; 1 and 2 have messages of
    // their own and other codes appear as numbers, negative ones included.
    void loginLoop_data()
    {
        QTest::addColumn<QList<int>>("results");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("accepted") << QList<int>{0} << QStringList{};
        QTest::newRow("refused") << QList<int>{1, 0}
                                 << QStringList{"Cannt login, wrong username or password."};
        QTest::newRow("no connection")
            << QList<int>{2, 0} << QStringList{"Cannt connect, socket error."};
        QTest::newRow("other code") << QList<int>{7, 0} << QStringList{"Login failure: 7"};
        QTest::newRow("negative code") << QList<int>{-3, 0} << QStringList{"Login failure: -3"};
        QTest::newRow("several") << QList<int>{2, 1, 0}
                                 << QStringList{"Cannt connect, socket error.",
                                                "Cannt login, wrong username or password."};
    }

    void loginLoop()
    {
        QFETCH(QList<int>, results);
        QFETCH(QStringList, messages);
        Run run(QString{});
        // Only the socket error gets the reason on its second line.
        run.conn.connectFailureText = QStringLiteral("Server fax.example, port 4559: refused");
        // The table holds only the first line of the message; the reason set above is added here
        // for the rows that show it.
        for (QString& m : messages)
            if (m == QLatin1String("Cannt connect, socket error."))
                m += QStringLiteral("\nServer fax.example, port 4559: refused");
        run.conn.connectResults.assign(results.begin(), results.end());
        // Autologon is "0", so each attempt needs a click on OK. For the results 2, 1, 0 that
        // makes three dialogs, three attempts and two messages.
        for (int i = 0; i < results.size(); ++i)
            run.ui().modalHandlers.push_back(clickOk);

        QCOMPARE(run.main(), MainOutcome::RunEventLoop);
        QCOMPARE(run.ui().messageTexts(), messages);
        for (const auto& m : run.ui().messages)
            QCOMPARE(m.title, QStringLiteral("tolvex"));
        QCOMPARE(run.ui().modalShown.count(QStringLiteral("frmLogin")), results.size());
        QCOMPARE(run.connects().size(), results.size());
        // The password box starts empty; OK takes what it holds.
        QCOMPARE(run.connects().first(), QStringLiteral("Connect(fax.example|alice|)"));
        QVERIFY(!run.ui().endedWith);
        QVERIFY(run.forms.mainForm().isVisible());
    }

    // When the dialog comes up on the first pass, by command line and autologon.
    void firstPass_data()
    {
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<QString>("autologon");
        QTest::addColumn<bool>("dialog");
        QTest::addColumn<bool>("printMode");
        QTest::newRow("normal") << ""
                                << "0" << true << false;
        QTest::newRow("normal autologon") << ""
                                          << "1" << false << false;
        // The setting is compared as text: "01" is the number 1 but does not switch autologon on.
        QTest::newRow("autologon not exactly 1") << ""
                                                 << "01" << true << false;
        QTest::newRow("print") << "printdialog"
                               << "0" << false << true;
        // The command line has to match exactly. Another case or a further word gives a normal
        // start with its dialog.
        QTest::newRow("print other case") << "Printdialog"
                                          << "0" << true << false;
        QTest::newRow("print more text") << "printdialog x"
                                         << "0" << true << false;
    }

    void firstPass()
    {
        QFETCH(QString, commandLine);
        QFETCH(QString, autologon);
        QFETCH(bool, dialog);
        QFETCH(bool, printMode);
        // Needed by the print row only. The other rows leave it unread, and its destructor then
        // ends the writer.
        StdinPipe input("%!PS\n");
        Run run(commandLine, autologon);
        if (dialog)
            run.ui().modalHandlers.push_back(clickOk);

        const MainOutcome outcome = run.main();
        QCOMPARE(run.ui().modalShown.contains(QStringLiteral("frmLogin")), dialog);
        // Shows which password was used: the dialog starts with an empty box, while a pass without
        // the dialog takes the stored one.
        QCOMPARE(run.connects(), QStringList{dialog ? "Connect(fax.example|alice|)"
                                                    : "Connect(fax.example|alice|stored-pw)"});
        QCOMPARE(outcome, printMode ? MainOutcome::Ended : MainOutcome::RunEventLoop);
        QCOMPARE(run.ui().modalShown.contains(QStringLiteral("Sendfax")), printMode);
        QCOMPARE(run.ui().endedWith.has_value(), printMode);
    }

    void storedPasswordFromTheKeyring_data()
    {
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<int>("delayMs"); // -1: never answers
        QTest::addColumn<int>("status");  // SecretStore::Status
        QTest::addColumn<bool>("dialog");
        QTest::addColumn<QString>("connect");
        const int ok = int(SecretStore::Status::Ok);
        QTest::newRow("answers") << "" << 50 << ok << false << "Connect(fax.example|alice|kr-pw)";
        QTest::newRow("answers, print mode")
            << "printdialog" << 50 << ok << false << "Connect(fax.example|alice|kr-pw)";
        // Covers a keyring that stays silent: the wait has to end by itself and the dialog then
        // supplies the password "typed".
        QTest::newRow("never answers")
            << "" << -1 << ok << true << "Connect(fax.example|alice|typed)";
        QTest::newRow("never answers, print mode")
            << "printdialog" << -1 << ok << true << "Connect(fax.example|alice|typed)";
        QTest::newRow("out of reach") << "" << 0 << int(SecretStore::Status::Unavailable) << true
                                      << "Connect(fax.example|alice|typed)";
        // "None stored" is a proper answer and not a failure, so the login is tried with an empty
        // password. An unavailable keyring leads to the dialog instead.
        QTest::newRow("none stored") << "" << 0 << int(SecretStore::Status::NotFound) << false
                                     << "Connect(fax.example|alice|)";
    }

    // The settings file holds no password: the first login that uses the
    // stored one waits for the keyring a little (the main window shown
    // meanwhile), and without its password the login dialog asks.
    void storedPasswordFromTheKeyring()
    {
        QFETCH(QString, commandLine);
        QFETCH(int, delayMs);
        QFETCH(int, status);
        QFETCH(bool, dialog);
        QFETCH(QString, connect);
        StdinPipe input("%!PS\n");
        Run run(commandLine, QStringLiteral("1"));
        // Run has stored a password in the hive; it has to go so that the keyring is the only
        // source left.
        QVERIFY(run.ts.userHive.deleteValue(SETTINGS_KEY, QStringLiteral("password")));
        TimedSecretStore keyring;
        keyring.delayMs = delayMs;
        keyring.answer = {SecretStore::Status(status), QStringLiteral("kr-pw")};
        run.ts.state.settings.setSecretStore(&keyring);
        const bool printMode = commandLine == PRINT_MODE_ARGUMENT;
        // Empty until the login dialog has been up, so a dialog that did not appear differs from
        // one over a hidden window.
        std::optional<bool> windowShown;
        run.ui().modalHandlers.push_back([&](QDialog& d) {
            // In print mode without a login dialog the first handler gets the send dialog, which
            // has no password box to fill.
            if (d.objectName() != QLatin1String("frmLogin"))
                return;
            // Taken while the dialog is open, because the window's state after main() would not
            // tell when it was first shown.
            windowShown = run.forms.mainForm().isVisible();
            d.findChild<QLineEdit*>(QStringLiteral("faxpassword"))
                ->setText(QStringLiteral("typed"));
            clickOk(d);
        });

        run.main();
        QCOMPARE(run.ui().modalShown.contains(QStringLiteral("frmLogin")), dialog);
        QCOMPARE(run.connects(), QStringList{connect});
        if (dialog)
            QCOMPARE(windowShown, std::optional<bool>(!printMode));
        QCOMPARE(run.ui().modalShown.contains(QStringLiteral("Sendfax")), printMode);
    }

    // A stored password that does not open (another user's, a lost key) is
    // no password to try: the dialog asks on the first pass.
    void unreadableStoredPasswordAsks_data()
    {
        QTest::addColumn<QString>("commandLine");
        QTest::newRow("normal") << "";
        QTest::newRow("print mode") << "printdialog";
    }

    void unreadableStoredPasswordAsks()
    {
        QFETCH(QString, commandLine);
        StdinPipe input("%!PS\n");
        Run run(commandLine, QStringLiteral("1"));
        // The fake protection puts "P:" before the bytes, as in "P:wrong" further down. This blob
        // lacks it and so does not open.
        QVERIFY(run.ts.userHive.setValue(SETTINGS_KEY, QStringLiteral("password"),
                                         RegValue(QByteArray("someone else's blob"))));
        run.ui().modalHandlers.push_back([](QDialog& d) {
            d.findChild<QLineEdit*>(QStringLiteral("faxpassword"))
                ->setText(QStringLiteral("typed"));
            clickOk(d);
        });
        run.main();
        // Only the first dialog is checked, since print mode shows the send dialog after it.
        QCOMPARE(run.ui().modalShown.value(0), QStringLiteral("frmLogin"));
        QCOMPARE(run.connects(), QStringList{"Connect(fax.example|alice|typed)"});
    }

    void printModeFailedAttemptShowsDialog()
    {
        StdinPipe input("%!PS\n");
        Run run(PRINT_MODE_ARGUMENT);
        // Print mode uses the stored password first. That attempt takes the 1, and the one after
        // the dialog takes the 0, which makes two connects.
        run.conn.connectResults = {1, 0};
        run.ui().modalHandlers.push_back(clickOk);
        QCOMPARE(run.main(), MainOutcome::Ended);
        QCOMPARE(run.ui().modalShown, (QStringList{"frmLogin", "Sendfax"}));
        QCOMPARE(run.connects().size(), 2);
    }

    void cancelEndsAtOnce()
    {
        Run run(QString{});
        run.ui().modalHandlers.push_back(clickCancel);
        QCOMPARE(run.main(), MainOutcome::Ended);
        // Cancelling in normal mode is an ordinary end with status 0. In print mode the same click
        // after a refused login gives 1, see printModeExitStatus.
        QCOMPARE(run.ui().endedWith, std::optional<int>(0));
        QVERIFY(run.connects().isEmpty());
        // No login was made, so there is no session that would need a Close.
        QVERIFY(!run.conn.closed);
        QVERIFY(run.ui().messages.empty());
        QVERIFY(!run.forms.hasSendfax());
    }

    void settingsStoredBeforeTheAttempt()
    {
        Run run(QString{});
        // One refusal brings the dialog up a second time. That gives the test a moment after the
        // first attempt and before the end, in which to look at the hive.
        run.conn.connectResults = {1};
        run.ui().modalHandlers.push_back([](QDialog& d) {
            d.findChild<QLineEdit*>(QStringLiteral("faxserver"))->setText("other:4559");
            d.findChild<QLineEdit*>(QStringLiteral("faxuser"))->setText("bob");
            d.findChild<QLineEdit*>(QStringLiteral("faxpassword"))->setText("wrong");
            d.findChild<QCheckBox*>(QStringLiteral("Autologon"))->setChecked(true);
            clickOk(d);
        });
        std::map<QString, std::optional<RegValue>> seen;
        // Runs at the second showing. What it finds was stored although the login was refused, and
        // cancelling afterwards ends the run without another attempt.
        run.ui().modalHandlers.push_back([&](QDialog& d) {
            for (const char* name : {"faxserver", "user", "password", "autologon"})
                seen[QLatin1String(name)] = run.stored(QLatin1String(name));
            clickCancel(d);
        });

        QCOMPARE(run.main(), MainOutcome::Ended);
        QCOMPARE(run.connects(), QStringList{"Connect(other:4559|bob|wrong)"});
        QCOMPARE(run.ui().messageTexts(), QStringList{"Cannt login, wrong username or password."});
        QCOMPARE(seen[QStringLiteral("faxserver")], RegValue(QStringLiteral("other:4559")));
        QCOMPARE(seen[QStringLiteral("user")], RegValue(QStringLiteral("bob")));
        QCOMPARE(seen[QStringLiteral("autologon")], RegValue(QStringLiteral("1")));
        // Only ever stored protected.
        QCOMPARE(seen[QStringLiteral("password")], RegValue(QByteArray("P:wrong")));
    }

    void closeBoxOnFirstShowingEnds()
    {
        Run run(QString{});
        // Closing before any OK counts as a cancel, because LoginSucceeded has not been set yet.
        // Compare closeBoxKeepsTheFlagAndReloads, where it has.
        run.ui().modalHandlers.push_back([](QDialog& d) { d.close(); });
        QCOMPARE(run.main(), MainOutcome::Ended);
        QCOMPARE(run.ui().endedWith, std::optional<int>(0));
        QVERIFY(run.connects().isEmpty());
        QCOMPARE(run.stored(QStringLiteral("faxserver")), RegValue(QStringLiteral("fax.example")));
    }

    // OK hides and keeps the boxes; the close box keeps LoginSucceeded and
    // makes the next showing load the boxes afresh (password empty).
    void closeBoxKeepsTheFlagAndReloads()
    {
        Run run(QString{});
        // Three attempts for three showings. OK sends typed and pw1, which is refused; the close
        // box repeats the same values, refused again; the third showing supplies pw3 and is
        // accepted.
        run.conn.connectResults = {1, 1, 0};
        run.ui().modalHandlers.push_back([](QDialog& d) {
            QCOMPARE(d.findChild<QLineEdit*>(QStringLiteral("faxserver"))->text(),
                     QStringLiteral("fax.example"));
            QVERIFY(d.findChild<QLineEdit*>(QStringLiteral("faxpassword"))->text().isEmpty());
            d.findChild<QLineEdit*>(QStringLiteral("faxserver"))->setText("typed");
            d.findChild<QLineEdit*>(QStringLiteral("faxpassword"))->setText("pw1");
            clickOk(d);
        });
        run.ui().modalHandlers.push_back([](QDialog& d) {
            QCOMPARE(d.findChild<QLineEdit*>(QStringLiteral("faxpassword"))->text(),
                     QStringLiteral("pw1"));
            // Must turn up in no Connect call: the close box throws away what is in the boxes, and
            // the attempt uses the values of the last OK.
            d.findChild<QLineEdit*>(QStringLiteral("faxserver"))->setText("not taken");
            d.close();
        });
        run.ui().modalHandlers.push_back([](QDialog& d) {
            // The server comes back as "typed", so the reload reads the values stored by the first
            // OK and not those the run began with.
            QCOMPARE(d.findChild<QLineEdit*>(QStringLiteral("faxserver"))->text(),
                     QStringLiteral("typed"));
            QVERIFY(d.findChild<QLineEdit*>(QStringLiteral("faxpassword"))->text().isEmpty());
            d.findChild<QLineEdit*>(QStringLiteral("faxpassword"))->setText("pw3");
            clickOk(d);
        });

        QCOMPARE(run.main(), MainOutcome::RunEventLoop);
        QCOMPARE(run.connects(),
                 (QStringList{"Connect(typed|alice|pw1)", "Connect(typed|alice|pw1)",
                              "Connect(typed|alice|pw3)"}));
    }

    void escIsCancel()
    {
        Run run(QString{});
        run.ui().modalHandlers.push_back(clickOk);
        run.conn.connectResults = {1};
        // Unlike the close box, Escape has to clear the flag set by the earlier OK. If it stayed
        // set, a second attempt would follow.
        run.ui().modalHandlers.push_back([](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); });
        QCOMPARE(run.main(), MainOutcome::Ended);
        QVERIFY(!run.forms.login().LoginSucceeded);
        QCOMPARE(run.connects().size(), 1);
    }

    void registrationDeclined_data()
    {
        QTest::addColumn<UserInterface::Answer>("answer");
        QTest::newRow("no") << UserInterface::Answer::No;
        QTest::newRow("cancel") << UserInterface::Answer::Cancel;
    }

    void registrationDeclined()
    {
        QFETCH(UserInterface::Answer, answer);
        Run run(QString{});
        // -1 lets every attempt to create the component fail; a positive number fails that many
        // times and then succeeds.
        run.ts.components.failuresLeft = -1;
        run.ui().answers = {answer};
        QCOMPARE(run.main(), MainOutcome::Ended);
        QCOMPARE(run.ui().endedWith, std::optional<int>(0));
        QCOMPARE(run.ui().messages.size(), size_t(1));
        QCOMPARE(run.ui().messages[0].title, PROMPT_TITLE);
        QCOMPARE(run.ui().messages[0].buttons, UserInterface::Buttons::YesNoCancel);
        QVERIFY(run.ts.launcher.shellStarts.empty());
        // Declining leaves it at the one attempt made before the question: nothing is launched and
        // nothing is waited for.
        QCOMPARE(run.ts.components.attempts, 1);
        QVERIFY(run.ui().waits.empty());
        QVERIFY(run.conn.calls.isEmpty());
    }

    void registrationPromptText()
    {
        // Compared as a whole, down to the spelling and the blank before the first line break, so
        // a change to the message has to be made here too.
        const QString expected =
            "An error occoured, 'CreateObject(\"trelvik.vidovedadaz\")' failed. \r\n"
            "The native win32-error was: \"Class not registered\".\r\n"
            "\r\n"
            "Please read \"install.txt\" and \"installsetup.txt\" for installing the "
            "python-com-object (hylafax-wrapper).\r\n"
            "\r\n"
            "Shortcut:\r\n"
            "   - call \"quorvel.py\" for registering the com-component and ...\r\n"
            "   - \"quorvel.py --unregister\" for unregistering it. (like \"regsvr32 /u\")\r\n"
            "\r\n"
            "Try to register this component?";
        Run run(QString{});
        run.ts.components.failuresLeft = -1;
        run.ui().answers = {UserInterface::Answer::No};
        run.main();
        QCOMPARE(run.ui().messages.at(0).text, expected);
    }

    // After the launch: one attempt at once, then one a second for five seconds.
    void registrationAccepted_data()
    {
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<int>("waits");
        QTest::addColumn<bool>("created");
        // One attempt before the question, one right after the launch and five after a wait each
        // make 7 attempts and 5 waits.
        QTest::newRow("never available") << -1 << 7 << 5 << false;
        QTest::newRow("available at once") << 1 << 2 << 0 << true;
        // Four failures use up the first attempt, the one after the launch and two retries. The
        // fifth attempt succeeds after the third wait.
        QTest::newRow("available on the third retry") << 4 << 5 << 3 << true;
        QTest::newRow("available on the last retry") << 6 << 7 << 5 << true;
    }

    void registrationAccepted()
    {
        QFETCH(int, failures);
        QFETCH(int, attempts);
        QFETCH(int, waits);
        QFETCH(bool, created);
        Run run(QString{}, QStringLiteral("1"));
        run.ts.components.failuresLeft = failures;
        run.ui().answers = {UserInterface::Answer::Yes};

        const MainOutcome outcome = run.main();
        QCOMPARE(run.ts.launcher.shellStarts.size(), size_t(1));
        const auto& start = run.ts.launcher.shellStarts[0];
        // The script is expected beside the running program, here the test binary, and is started
        // in that same folder.
        QCOMPARE(start.program, QCoreApplication::applicationDirPath() + "/quorvel.py");
        QCOMPARE(start.showMode, SW_SHOWNOACTIVATE);
        QCOMPARE(start.directory, QCoreApplication::applicationDirPath());
        QCOMPARE(run.ts.components.attempts, attempts);
        QCOMPARE(run.ui().waits, std::vector<int>(size_t(waits), 1000));
        // Only a lower limit: one call, and two more for each wait. It keeps the windows painted
        // during the pauses without fixing the exact number.
        QVERIFY(run.ui().processEventsCalls >= 1 + 2 * waits);
        if (created) {
            QCOMPARE(outcome, MainOutcome::RunEventLoop);
            // The question remains the only message when the component turns up in time; a failure
            // adds the one checked below.
            QCOMPARE(run.ui().messages.size(), size_t(1));
        } else {
            QCOMPARE(outcome, MainOutcome::Ended);
            QCOMPARE(run.ui().messages.back().text, REG_FAILED);
            QCOMPARE(run.ui().messages.back().title, QStringLiteral("tolvex"));
            QVERIFY(run.ui().endedWith.has_value());
            QVERIFY(run.conn.calls.isEmpty());
        }
    }

    void registrationScriptNotStartable()
    {
        Run run(QString{});
        run.ts.components.failuresLeft = -1;
        run.ui().answers = {UserInterface::Answer::Yes};
        run.ts.launcher.shellResult = 2;
        run.ts.launcher.commandLineError = QStringLiteral("The system cannot find the file");
        QCOMPARE(run.main(), MainOutcome::Ended);
        // The first message is the question itself, so the comparison begins after it: the reason
        // from the launcher, then the failed registration.
        QCOMPARE(run.ui().messageTexts().mid(1),
                 (QStringList{"The system cannot find the file", REG_FAILED}));
        QVERIFY(run.ui().endedWith.has_value());
    }

    void debugLevel_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("call");
        QTest::newRow("number") << "3"
                                << "setdebuginfo(3|/var/log/t.log)";
        QTest::newRow("blanks around") << " 3 "
                                       << "setdebuginfo(3|/var/log/t.log)";
        // The forms the settings dialog refuses give 0 here.
        QTest::newRow("negative") << "-2"
                                  << "setdebuginfo(0|/var/log/t.log)";
        QTest::newRow("plus sign") << "+2"
                                   << "setdebuginfo(0|/var/log/t.log)";
        // The largest level accepted. The next row is above it and must give 0, not a wrapped
        // number: cut to 16 bits, 70000 would become 4464.
        QTest::newRow("largest") << "32767"
                                 << "setdebuginfo(32767|/var/log/t.log)";
        QTest::newRow("too large") << "70000"
                                   << "setdebuginfo(0|/var/log/t.log)";
        QTest::newRow("not a number") << "abc"
                                      << "setdebuginfo(0|/var/log/t.log)";
        QTest::newRow("fraction") << "1.5"
                                  << "setdebuginfo(0|/var/log/t.log)";
    }

    void debugLevel()
    {
        QFETCH(QString, setting);
        QFETCH(QString, call);
        Run run(QString{}, QStringLiteral("1"));
        run.store(QStringLiteral("debuglevel"), setting);
        run.main();
        // The level has to be the very first call on the connection, ahead of Connect, so that the
        // login is logged as well.
        QCOMPARE(run.conn.calls.value(0), call);
    }

    void sessionSetUp()
    {
        Run run(QString{}, QStringLiteral("1"));
        QCOMPARE(run.main(), MainOutcome::RunEventLoop);
        QCOMPARE(
            run.conn.calls.mid(0, 6),
            (QStringList{"setdebuginfo(0|/var/log/t.log)", "Connect(fax.example|alice|stored-pw)",
                         "docmd(RCVFMT \"%t|%f|%s|%p|%o\")",
                         "docmd(JOBFMT \"%j|%i|%a|%o|%e|%P|%D|%z|%s\")", "docmd(TYPE I)",
                         "docmd(MODE S)"}));
        MainForm& mainForm = run.forms.mainForm();
        QVERIFY(mainForm.isVisible());
        QVERIFY(mainForm.Timer1);
        QVERIFY(mainForm.Timer1->isActive());
        // In milliseconds, so the timer fires every 65 seconds.
        QCOMPARE(mainForm.Timer1->interval(), 65000);
        QVERIFY(!run.ts.state.hasSession() || run.ts.state.session().isIdle());
    }

    // A refused set-up command is logged and the run goes on.
    void refusedSetUpCommandsIgnored()
    {
        Run run(QString{}, QStringLiteral("1"));
        // The failure is filed under the call name, so all four docmd calls meet it, each with
        // this same text.
        run.conn.failures.emplace(
            QStringLiteral("docmd"),
            FaxError(500, QStringLiteral("500 RCVFMT: Command not understood")));
        // ignoreMessage also fails the test when the message does not come, so these four lines
        // demand one warning for each refused command.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("RCVFMT.*Command not understood"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("JOBFMT"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("TYPE I"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("MODE S"));
        QCOMPARE(run.main(), MainOutcome::RunEventLoop);
        QCOMPARE(run.conn.callsStartingWith(QStringLiteral("docmd")).size(), 4);
        QVERIFY(run.ui().messages.empty());
        QVERIFY(!run.ui().endedWith);
        QVERIFY(run.forms.mainForm().isVisible());
        QVERIFY(!run.ts.state.hasSession() || run.ts.state.session().isIdle());
    }

    void serverErrorDuringStartUp()
    {
        Run run(QString{}, QStringLiteral("1"));
        // Hits the first call on the connection, before any login. Unlike a refused docmd, this
        // error ends the start: it is shown, the connection is closed and the status is 1.
        run.conn.failures.emplace(QStringLiteral("setdebuginfo"),
                                  FaxError(0, QStringLiteral("The log file cannot be opened.")));
        QCOMPARE(run.main(), MainOutcome::Ended);
        QCOMPARE(run.ui().messageTexts(), QStringList{"The log file cannot be opened."});
        QCOMPARE(run.ui().messages[0].title, QStringLiteral("tolvex"));
        QCOMPARE(run.ui().endedWith, std::optional<int>(1));
        QVERIFY(run.conn.closed);
        QVERIFY(!run.ts.state.faxconn);
        QVERIFY(!run.ts.state.hasSession() || run.ts.state.session().isIdle());
    }

    // The print job streams through in chunks; the send dialog lists it; the
    // end closes the session and deletes the file.
    // A further server in the settings: read at start-up and logged in on
    // its own session after the first (with autologon "1" only), its node
    // beside the first one's; the first server's login is as ever.
    void furtherServersFollowTheFirst_data()
    {
        QTest::addColumn<QString>("autologon");
        QTest::addColumn<QStringList>("connects");
        QTest::addColumn<QString>("node");
        QTest::newRow("autologon")
            << "1" << QStringList{"Connect(fax2.example|bob|pw2)"} << "fax2.example (connected)";
        QTest::newRow("no autologon") << "0" << QStringList() << "fax2.example (not logged in)";
    }
    void furtherServersFollowTheFirst()
    {
        QFETCH(QString, autologon);
        QFETCH(QStringList, connects);
        QFETCH(QString, node);
        // The first server logs in by itself in both rows; the autologon column belongs to the
        // second server only.
        Run run(QString{}, QStringLiteral("1"));
        FakeFaxConnection second;
        // Counts the connections made. The first must belong to the first server, which also
        // checks that it is set up before the others.
        int made = 0;
        run.ts.components.factory = [&]() -> std::unique_ptr<FaxConnection> {
            if (made++ == 0)
                return std::make_unique<ForwardingConnection>(run.conn);
            return std::make_unique<ForwardingConnection>(second);
        };
        // Each further server has a numbered key below SERVERS_KEY, and the value "order" lists
        // those numbers.
        const QString key = SERVERS_KEY + QStringLiteral("\\5");
        run.ts.userHive.createKey(key);
        run.ts.userHive.setValue(SERVERS_KEY, QStringLiteral("order"), RegValue(QString("5")));
        run.ts.userHive.setValue(key, QStringLiteral("faxserver"),
                                 RegValue(QString("fax2.example")));
        run.ts.userHive.setValue(key, QStringLiteral("user"), RegValue(QString("bob")));
        // In protected form: the fake takes off the "P:", and the login above is expected with
        // plain pw2.
        run.ts.userHive.setValue(key, QStringLiteral("password"), RegValue(QByteArray("P:pw2")));
        run.ts.userHive.setValue(key, QStringLiteral("autologon"), RegValue(autologon));
        QCOMPARE(run.main(), MainOutcome::RunEventLoop);
        QCOMPARE(run.connects(), QStringList{"Connect(fax.example|alice|stored-pw)"});
        QCOMPARE(second.callsStartingWith(QStringLiteral("Connect")), connects);
        // The further server's own setdebuginfo came before anything else.
        QVERIFY(second.calls.first().startsWith(QStringLiteral("setdebuginfo(")));
        QTreeWidget* tree = run.forms.mainForm().Faxfolders;
        QCOMPARE(tree->topLevelItemCount(), 2);
        QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("fax.example (connected)"));
        QCOMPARE(tree->topLevelItem(1)->text(0), node);
        QVERIFY(run.ui().modalShown.isEmpty());
        QVERIFY2(run.ui().messages.empty(), qPrintable(run.ui().messageTexts().join('\n')));
        // Leaving through the main window has to end the further session as well, and not only the
        // first one.
        run.forms.mainForm().CmdExit();
        QVERIFY(second.closed);
    }

    // Print mode: the send dialog offers every server, the first chosen; a
    // fax sent to another goes out on that server's session, as its user,
    // and both sessions end with Close.
    void printModeOffersTheFurtherServers()
    {
        // Print mode checks the kind of document before it shows the send dialog, so the job has
        // to begin like PostScript.
        StdinPipe input("%!PS-Adobe-3.0\nshowpage\n");
        Run run(PRINT_MODE_ARGUMENT);
        FakeFaxConnection second;
        int made = 0;
        run.ts.components.factory = [&]() -> std::unique_ptr<FaxConnection> {
            if (made++ == 0)
                return std::make_unique<ForwardingConnection>(run.conn);
            return std::make_unique<ForwardingConnection>(second);
        };
        const QString key = SERVERS_KEY + QStringLiteral("\\5");
        run.ts.userHive.createKey(key);
        run.ts.userHive.setValue(key, QStringLiteral("faxserver"),
                                 RegValue(QString("fax2.example")));
        run.ts.userHive.setValue(key, QStringLiteral("user"), RegValue(QString("bob")));
        run.ts.userHive.setValue(key, QStringLiteral("password"), RegValue(QString("pw2")));
        run.ts.userHive.setValue(key, QStringLiteral("autologon"), RegValue(QString("1")));
        QStringList offered;
        int chosen = -1;
        run.ui().modalHandlers.push_back([&](QDialog& d) {
            QCOMPARE(d.objectName(), QStringLiteral("Sendfax"));
            auto* choice = d.findChild<QComboBox*>(QStringLiteral("cboServer"));
            for (int i = 0; i < choice->count(); ++i)
                offered << choice->itemText(i);
            // Read before the selection is changed on the next line, because it has to show which
            // server was chosen at the start.
            chosen = choice->currentIndex();
            choice->setCurrentIndex(1);
            d.findChild<QLineEdit*>(QStringLiteral("faxnumber"))->setText("5550100");
            d.findChild<QPushButton*>(QStringLiteral("cmSend"))->click();
        });
        QCOMPARE(run.main(), MainOutcome::Ended);
        QCOMPARE(offered, (QStringList{"fax.example", "fax2.example"}));
        QCOMPARE(chosen, 0);
        QVERIFY2(second.calls.contains(QStringLiteral("submitjob")),
                 qPrintable(second.calls.join(' ')));
        // The user comes from the second server's settings; alice here would mean that the first
        // login had been used for the job.
        QVERIFY(second.calls.contains(QStringLiteral("job_param_set(FROMUSER |bob)")));
        // No job call may reach the first server, although its session is open as well.
        QVERIFY(run.conn.callsStartingWith(QStringLiteral("job_")).isEmpty());
        QCOMPARE(run.conn.calls.last(), QStringLiteral("Close"));
        QCOMPARE(second.calls.last(), QStringLiteral("Close"));
        QCOMPARE(run.ui().endedWith, std::optional<int>(0));
    }

    void printMode_data()
    {
        QTest::addColumn<QByteArray>("job");
        // A PDF's body is binary: every byte value must come through.
        QByteArray big(200000, '\0');
        // The pattern repeats every 251 bytes, which fits no chunk size that is a power of two, so
        // a lost, doubled or swapped chunk would change the content.
        for (int i = 0; i < big.size(); ++i)
            big[i] = char(i * 7 % 251);
        // Replaces nine bytes by nine, so the size stays at 200000 and the job passes as a PDF.
        big.replace(0, 9, "%PDF-1.4\n");
        QTest::newRow("small") << QByteArray("%!PS-Adobe-3.0\r\nshowpage\n");
        QTest::newRow("several chunks, binary") << big;
    }

    void printMode()
    {
        QFETCH(QByteArray, job);
        StdinPipe input(job);
        Run run(PRINT_MODE_ARGUMENT);
        QString listed;
        QByteArray content;
        run.ui().modalHandlers.push_back([&](QDialog& d) {
            QCOMPARE(d.objectName(), QStringLiteral("Sendfax"));
            auto* docs = static_cast<Sendfax&>(d).faxdocuments;
            QVERIFY(docs);
            QCOMPARE(docs->count(), 1);
            listed = docs->item(0)->text();
            // The file has to be read while the dialog is open, because the end of the run deletes
            // it.
            QFile f(listed);
            QVERIFY(f.open(QIODevice::ReadOnly));
            content = f.readAll();
            // The session must still be open at this point, or nothing could be sent from the
            // dialog.
            QVERIFY(run.conn.calls.last() != QStringLiteral("Close"));
        });

        QCOMPARE(run.main(), MainOutcome::Ended);
        QCOMPARE(run.ts.state.tempFiles.tempFiles(), QStringList{listed});
        QVERIFY(listed.endsWith(QStringLiteral(".tmp")));
        QCOMPARE(content.size(), job.size());
        // The sizes were compared first, and a plain check keeps 200000 bytes of binary data out
        // of the test log.
        QVERIFY(content == job);
        QCOMPARE(run.conn.calls.last(), QStringLiteral("Close"));
        QVERIFY(!run.ts.state.faxconn);
        QVERIFY(!QFile::exists(listed));
        // Left without Send: cancelled by the user.
        QCOMPARE(run.ui().endedWith, std::optional<int>(2));
        QVERIFY(!run.ui().modalShown.contains(QStringLiteral("MainForm")));
    }

    // A print job that is no document the server can take never reaches the
    // send dialog: the user is told, the session ends and the status is 1.
    void printModeRefusesWhatIsNoDocument_data()
    {
        QTest::addColumn<QByteArray>("job");
        // The same pattern as in printMode_data but without the PDF mark at the front, so the
        // first bytes alone decide between taken and refused.
        QByteArray binary(200000, '\0');
        for (int i = 0; i < binary.size(); ++i)
            binary[i] = char(i * 7 % 251);
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("three bytes") << QByteArray("PS\n");
        QTest::newRow("several chunks, binary") << binary;
    }

    void printModeRefusesWhatIsNoDocument()
    {
        QFETCH(QByteArray, job);
        StdinPipe input(job);
        Run run(PRINT_MODE_ARGUMENT);
        QCOMPARE(run.main(), MainOutcome::Ended);
        QCOMPARE(run.ui().messageTexts(),
                 QStringList{"The printed document is not a PostScript, PDF or TIFF file, which "
                             "is all the fax server can send. The fax was not sent."});
        QCOMPARE(run.ui().endedWith, std::optional<int>(1));
        QVERIFY(!run.ui().modalShown.contains(QStringLiteral("Sendfax")));
        QCOMPARE(run.conn.callsStartingWith(QStringLiteral("job_new")), QStringList{});
        QCOMPARE(run.conn.calls.last(), QStringLiteral("Close"));
        QVERIFY(!run.ts.state.faxconn);
        // The job was copied to a temporary file before it was judged. The name stays in the list
        // while the file itself has to be gone.
        QCOMPARE(run.ts.state.tempFiles.tempFiles().size(), 1);
        QVERIFY(!QFile::exists(run.ts.state.tempFiles.tempFiles().first()));
    }

    // What a caller of print mode learns from the exit status: 0 sent, 1 not
    // sent because something failed, 2 cancelled by the user.
    void printModeExitStatus_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("jobKept");
        QTest::newRow("sent") << "send" << 0 << false;
        QTest::newRow("send fails, then cancel") << "fail then cancel" << 2 << false;
        QTest::newRow("cancel") << "cancel" << 2 << false;
        QTest::newRow("close box") << "close" << 2 << false;
        // The login comes before the input is read, so a run that ends there leaves the job
        // untouched on standard input.
        QTest::newRow("stored login refused, login cancelled") << "login cancel" << 1 << true;
        QTest::newRow("registration declined") << "no component" << 1 << true;
    }

    void printModeExitStatus()
    {
        QFETCH(QString, how);
        QFETCH(int, status);
        QFETCH(bool, jobKept);
        const QByteArray printJob("%!PS\nshowpage\n");
        StdinPipe input(printJob);
        Run run(PRINT_MODE_ARGUMENT);
        QString job;
        auto click = [](QDialog& d, const char* name) {
            d.findChild<QPushButton*>(QLatin1String(name))->click();
        };
        if (how == QLatin1String("login cancel")) {
            // The stored password is refused first, which brings up the dialog that is then
            // cancelled. This counts as a failure, status 1, because the refusal came before the
            // cancel.
            run.conn.connectResults = {1};
            run.ui().modalHandlers.push_back(clickCancel);
        } else if (how == QLatin1String("no component")) {
            run.ts.components.failuresLeft = -1;
            run.ui().answers = {UserInterface::Answer::No};
        } else {
            run.ui().modalHandlers.push_back([&](QDialog& d) {
                auto& dialog = static_cast<Sendfax&>(d);
                dialog.faxnumber->setText(QStringLiteral("5551234"));
                job = dialog.faxdocuments->item(0)->text();
                if (how == QLatin1String("fail then cancel")) {
                    // Set only now, just before the click, so that the submission is what fails
                    // and the dialog has to stay open.
                    run.conn.failures.emplace(QStringLiteral("submitjob"),
                                              FaxError(460, QStringLiteral("REJECT: no")));
                    click(d, "cmSend");
                    QVERIFY(d.isVisible()); // still open, the job with it
                    QVERIFY(QFile::exists(job));
                    click(d, "cmdCancel");
                } else if (how == QLatin1String("send")) {
                    click(d, "cmSend");
                } else if (how == QLatin1String("cancel")) {
                    click(d, "cmdCancel");
                } else {
                    // Left for the row "close", the one value of how that no branch above has
                    // taken.
                    d.close();
                }
            });
        }
        QCOMPARE(run.main(), MainOutcome::Ended);
        QCOMPARE(run.ui().endedWith, std::optional<int>(status));
        if (jobKept) {
            // Never read: the job is still the caller's, on its standard input.
            QVERIFY(run.ts.state.tempFiles.tempFiles().isEmpty());
            QByteArray left;
            char buffer[256];
            // Reads until the writer has closed its end of the pipe, when read returns 0.
            // Descriptor 0 is still the pipe, since input goes out of scope only after the checks.
            for (ssize_t n; (n = ::read(0, buffer, sizeof buffer)) > 0;)
                left.append(buffer, n);
            QCOMPARE(left, printJob);
        } else {
            QVERIFY(!job.isEmpty());
            QVERIFY(!QFile::exists(job));
        }
        // The refused submission counts too, because the fake records the call. The rows without
        // Send have none.
        QCOMPARE(run.conn.callsStartingWith(QStringLiteral("submitjob")).size(),
                 how == QLatin1String("send") || how == QLatin1String("fail then cancel") ? 1 : 0);
    }

    void printModeWithoutTempFile()
    {
        // Put back right after main() and before the checks, so a failed check cannot leave later
        // tests without a temporary folder.
        const QByteArray saved = qgetenv("TEMP");
        qputenv("TEMP", QFile::encodeName(m_temp.path() + "/missing/folder"));
        StdinPipe input("%!PS\n");
        Run run(PRINT_MODE_ARGUMENT);
        run.main();
        qputenv("TEMP", saved);
        QCOMPARE(run.ui().messageTexts().value(0),
                 QStringLiteral("error creating file over api functions!"));
        // The fixed text and then the path, as copyStdinToFileFailures shows. The send dialog
        // still opens after them.
        QCOMPARE(run.ui().messages.size(), size_t(2));
        QVERIFY(run.ui().modalShown.contains(QStringLiteral("Sendfax")));
        QCOMPARE(run.ui().endedWith, std::optional<int>(2));
    }

    void copyStdinToFileFailures()
    {
        FakeUserInterface ui;
        const QString missing = m_temp.path() + "/no/such/dir/x.tmp";
        // The missing folder makes the creation fail first, so the invalid descriptor -1 does not
        // come into play.
        CopyStdinToFile(ui, missing, -1);
        QCOMPARE(ui.messageTexts(),
                 (QStringList{"error creating file over api functions!", missing}));

        // A symlink planted in the reserved name is not followed.
        const QString target = m_temp.path() + "/target";
        QFile t(target);
        QVERIFY(t.open(QIODevice::WriteOnly));
        t.write("keep");
        t.close();
        const QString link = m_temp.path() + "/tvx-link.tmp";
        QVERIFY(QFile::link(target, link));
        FakeUserInterface ui2;
        int fds[2];
        QVERIFY(::pipe(fds) == 0);
        // Four bytes fit into the buffer of the pipe, so they can be written before anyone reads,
        // without a second thread.
        QCOMPARE(::write(fds[1], "evil", 4), ssize_t(4));
        ::close(fds[1]);
        CopyStdinToFile(ui2, link, fds[0]);
        ::close(fds[0]);
        // The same two messages as for a file that cannot be created, so the link was refused and
        // not silently skipped.
        QCOMPARE(ui2.messages.size(), size_t(2));
        QCOMPARE(readAll(target), QStringLiteral("keep"));
    }

    // A copy cut short by a failed write is not left behind as if it were the
    // whole print job.
    void copyStdinToFileWriteFails()
    {
        const QString path = m_temp.path() + "/short.tmp";
        int fds[2];
        QVERIFY(::pipe(fds) == 0);
        // Three times the limit set below, yet small enough for the buffer of the pipe, so the
        // write cannot block.
        const QByteArray job(3000, 'x');
        QCOMPARE(::write(fds[1], job.constData(), job.size()), ssize_t(job.size()));
        ::close(fds[1]);

        rlimit saved{};
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &saved) == 0);
        // Going over the limit raises SIGXFSZ, which would end the test program. Ignored, it makes
        // the write fail with an error instead.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        // Only the soft limit is lowered; the hard one stays as it was, so the old value can be
        // restored without privileges.
        small.rlim_cur = 1000;
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
        FakeUserInterface ui;
        CopyStdinToFile(ui, path, fds[0]);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
        ::close(fds[0]);

        // Checked only after the limit is back, since it holds for the whole process and would
        // also hit a log file.
        QCOMPARE(ui.messageTexts(), (QStringList{"error creating file over api functions!", path}));
        QVERIFY(!QFile::exists(path));
    }

    void copyStdinToFileReplaces()
    {
        const QString path = m_temp.path() + "/replace.tmp";
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Longer than the new content on purpose: without truncation the file would read "new and
        // longer content".
        f.write("old and longer content");
        f.close();
        int fds[2];
        QVERIFY(::pipe(fds) == 0);
        QCOMPARE(::write(fds[1], "new", 3), ssize_t(3));
        ::close(fds[1]);
        FakeUserInterface ui;
        CopyStdinToFile(ui, path, fds[0]);
        ::close(fds[0]);
        QVERIFY(ui.messages.empty());
        QCOMPARE(readAll(path), QStringLiteral("new"));
    }
};

// Creates a QApplication, which the dialogs, the main window and the message boxes in these tests
// need.
QTEST_MAIN(TestStartup)
#include "test_startup.moc"
