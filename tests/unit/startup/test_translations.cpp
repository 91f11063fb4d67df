// SPDX-License-Identifier: GPL-3.0-or-later
// Under a German locale the windows and message boxes speak German: the
// program's own translation for its texts, Qt's for the standard buttons.
// Every text a window shows must come through the translation catalogue.

#include "addressbook/frmAddressBook.h"
#include "addressbook/frmAddressBookSource.h"
#include "addressbook/frmAddressDetail.h"
#include "addressbook/frmAddressbookSetup.h"
#include "app/forms.h"
#include "common/translations.h"
#include "mainwindow/MainForm.h"
#include "mainwindow/frmAbout.h"
#include "mainwindow/frmJobinfo.h"
#include "mainwindow/frmSettings.h"
#include "sendfax/Sendfax.h"
#include "session/hylafax/hylafaxconnection.h"
#include "startup/frmLogin.h"
#include "startup/realui.h"
#include "support/fakes.h"
#include "viewer/viewerwindow.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QXmlStreamReader>

using namespace tolvex;
using namespace tolvex::test;

namespace {

// The English texts of the catalogue and their German translations, each as
// a pattern in which a placeholder stands for any text.
struct Catalogue
{
    // Consulted only when no German pattern fits, to tell a text left in English from one the
    // catalogue lacks.
    std::vector<QRegularExpression> english;
    // Two entries for each translation read, so a text passes in its menu form or in its tool tip
    // form.
    std::vector<QRegularExpression> german;

    static QRegularExpression pattern(const QString& text)
    {
        static const QRegularExpression placeholder(QStringLiteral("%L?(\\d+|n)"));
        QStringList parts;
        for (const QString& part : text.split(placeholder))
            parts << QRegularExpression::escape(part);
        // With the pieces escaped, "Seite %1 von %2" becomes "Seite ", anything, " von ",
        // anything. The anchors make the whole text match, not just a part of it, and the dot
        // option lets a placeholder take in line breaks.
        return QRegularExpression(QRegularExpression::anchoredPattern(parts.join(".*")),
                                  QRegularExpression::DotMatchesEverythingOption);
    }

    // False for a file that cannot be opened, for broken XML and for a file without a single
    // source text, so that initTestCase fails instead of the windows being checked against
    // nothing.
    bool load(const QString& tsFile)
    {
        QFile file(tsFile);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        QXmlStreamReader xml(&file);
        while (!xml.atEnd()) {
            xml.readNext();
            if (!xml.isStartElement())
                continue;
            // readElementText moves the reader on to the closing tag. Without an argument it
            // treats a nested element as an error, which makes load return false at the end.
            if (xml.name() == QLatin1String("source"))
                english.push_back(pattern(xml.readElementText()));
            else if (xml.name() == QLatin1String("translation") ||
                     xml.name() == QLatin1String("numerusform")) {
                const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                german.push_back(pattern(text));
                // As Qt shows an action's text in a tool tip: no mnemonic, no "...".
                QString plain = QString(text).remove(QLatin1Char('&'));
                if (plain.endsWith(QLatin1String("...")))
                    plain.chop(3);
                // "&Öffnen..." is thus stored as it is and again as "Öffnen".
                german.push_back(pattern(plain));
            }
        }
        return !xml.hasError() && !english.empty();
    }

    static bool matches(const std::vector<QRegularExpression>& patterns, const QString& text)
    {
        return std::any_of(patterns.begin(), patterns.end(),
                           [&](const QRegularExpression& p) { return p.match(text).hasMatch(); });
    }
};

// The texts a window shows of its own: title, labels, buttons, tool bars,
// group boxes, tabs, menus and column headers (not what the user or the server filled in).
QStringList shownTexts(QWidget& window)
{
    // findChildren goes through the whole tree and takes hidden widgets too, so closed tab pages
    // are covered. A text may come twice, as a tree's header is an item view itself; that only
    // repeats a report.
    QStringList texts{window.windowTitle()};
    for (auto* w : window.findChildren<QLabel*>())
        texts << w->text();
    for (auto* w : window.findChildren<QAbstractButton*>()) {
        // A tool bar button shows its action's text, checked with the menus.
        if (auto* tool = qobject_cast<QToolButton*>(w); tool && tool->defaultAction())
            continue;
        texts << w->text() << w->toolTip();
    }
    for (auto* w : window.findChildren<QToolBar*>())
        for (QAction* a : w->actions())
            texts << a->text() << a->toolTip();
    for (auto* w : window.findChildren<QGroupBox*>())
        texts << w->title();
    for (auto* w : window.findChildren<QTabWidget*>())
        for (int i = 0; i < w->count(); ++i)
            texts << w->tabText(i);
    for (auto* w : window.findChildren<QMenu*>()) {
        texts << w->title();
        for (QAction* a : w->actions())
            texts << a->text();
    }
    for (auto* w : window.findChildren<QAbstractItemView*>()) {
        if (!w->model())
            continue;
        // Headers are asked of the model, not of the header widget, so hidden columns are read as
        // well. A model that does not name its columns answers with numbers, which the filter
        // below drops.
        for (int c = 0; c < w->model()->columnCount(); ++c)
            texts << w->model()->headerData(c, Qt::Horizontal).toString();
    }
    // Two Latin letters in a row are needed: "OK" stays, while "12:30", "..." and a lone "x" go,
    // and so does the empty text of a separator.
    texts.removeIf([](const QString& t) {
        // Pictures, numbers, punctuation and the program's name are not texts.
        return !t.contains(QRegularExpression(QStringLiteral("[A-Za-z]{2}"))) ||
               t == QLatin1String("tolvex");
    });
    return texts;
}

QString menuTitle(MainForm& form, const char* name)
{
    // An absent menu gives an empty title, so the comparison fails with a readable message rather
    // than on a null pointer.
    auto* menu = form.findChild<QMenu*>(QLatin1String(name));
    return menu ? menu->title() : QString();
}

} // namespace

// initTestCase prepares what the other tests share: the translators installed in the application
// and the catalogue in m_catalogue, which they only read. Windows are built afterwards inside each
// test, so their texts are already looked up in German. If initTestCase fails, Qt Test runs none
// of the others.
class TestTranslations : public QObject
{
    Q_OBJECT

    Catalogue m_catalogue;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(installTranslations(*qApp, QLocale(QLocale::German, QLocale::Germany),
                                    qEnvironmentVariable("TOLVEX_BIN_DIR") +
                                        QStringLiteral("/translations")));
        // The windows take their translations from the binary directory, the patterns come from
        // the source tree; the tests hold only while the two agree.
        QVERIFY(m_catalogue.load(qEnvironmentVariable("TOLVEX_SOURCE_DIR") +
                                 QStringLiteral("/translations/tolvex_de.ts")));
    }

    void mainWindowMenus()
    {
        TestState t;
        Forms forms(t.state);
        MainForm& form = forms.mainForm();
        QCOMPARE(menuTitle(form, "MnuFile"), QStringLiteral("&Datei"));
        QCOMPARE(menuTitle(form, "MnuJobs"), QStringLiteral("&Aufträge"));
        QCOMPARE(menuTitle(form, "Mnux"), QStringLiteral("&Einstellungen"));
        QCOMPARE(menuTitle(form, "MnuHelp"), QStringLiteral("&Hilfe"));
    }

    // The program's own message, and Qt's button texts in a real message box.
    void messageBox()
    {
        TestState t;
        t.connectFake();
        Forms forms(t.state);
        auto* addressBook = forms.sendfax().findChild<QAbstractButton*>("CmdAddressBook");
        QVERIFY(addressBook);
        addressBook->click();
        // The fake interface notes the message instead of opening a box, so click() returns at
        // once with the text on record.
        QCOMPARE(t.ui.messageTexts(), QStringList{"Kein Adressbuch definiert"});

        RealUserInterface ui;
        QString text;
        QStringList buttons;
        // Queued before ui.message is called, because that call does not return until the box
        // closes. The timer fires in the box's own event loop, reads the box and closes it.
        QTimer::singleShot(0, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            text = box->text();
            for (QAbstractButton* b : box->buttons())
                buttons << b->text();
            box->reject();
        });
        // Takes the text recorded above, already translated, so what is new here is the box itself
        // and Qt's button texts.
        ui.message(t.ui.messageTexts().value(0), APP_TITLE, UserInterface::Buttons::YesNoCancel);
        QCOMPARE(text, QStringLiteral("Kein Adressbuch definiert"));
        // The order of the buttons depends on the platform. Sorted, "&" comes before the letters,
        // which puts "Abbrechen" last.
        buttons.sort();
        QCOMPARE(buttons, (QStringList{"&Ja", "&Nein", "Abbrechen"}));
    }

    // Each window shows only texts of the catalogue, in German.
    void everyWindowTranslated_data()
    {
        QTest::addColumn<int>("window");
        // The position is the row's value and indexes the windows array in everyWindowTranslated;
        // both lists have eleven entries and must keep the same order.
        const char* names[] = {"MainForm",
                               "Sendfax",
                               "frmLogin",
                               "frmJobinfo",
                               "frmAbout",
                               "frmSettings",
                               "frmAddressBook",
                               "frmAddressDetail",
                               "frmAddressbookSetup",
                               "frmAddressBookSource",
                               "frmServer"};
        for (int i = 0; i < int(std::size(names)); ++i)
            QTest::newRow(names[i]) << i;
    }

    void everyWindowTranslated()
    {
        QFETCH(int, window);
        TestState t;
        t.connectFake();
        Forms forms(t.state);
        frmServer server(t.state);
        QWidget* windows[] = {&forms.mainForm(),
                              &forms.sendfax(),
                              &forms.login(),
                              &forms.jobinfo(),
                              &forms.about(),
                              &forms.settings(),
                              &forms.addressBook(),
                              &forms.addressDetail(),
                              &forms.addressbookSetup(),
                              &forms.addressBookSource(),
                              &server};
        QStringList problems;
        for (const QString& text : shownTexts(*windows[window])) {
            if (Catalogue::matches(m_catalogue.german, text))
                continue;
            // An English match means that the text is known but its translation was not applied;
            // no match at all points to a text that bypasses the catalogue.
            problems << (Catalogue::matches(m_catalogue.english, text)
                             ? QStringLiteral("shown in English: \"%1\"").arg(text)
                             : QStringLiteral("not in the catalogue: \"%1\"").arg(text));
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    // What the connection component says of the connection, in German too.
    void connectionMessages()
    {
        HylafaxConnection conn;
        // Connect has not been called yet, so docmd has to throw; if it returns, QFAIL ends the
        // test.
        try {
            conn.docmd(QStringLiteral("NOOP"));
            QFAIL("a command without a connection went through");
        } catch (const FaxError& e) {
            QCOMPARE(e.text(), QStringLiteral("Nicht mit dem Faxserver verbunden."));
        }
        // 99999 is beyond the highest port, 65535, so the address counts as malformed, and the
        // reason is to be had from connectFailure afterwards.
        QCOMPARE(conn.Connect(QStringLiteral("localhost:99999"), QStringLiteral("u"),
                              QStringLiteral("p")),
                 FaxConnection::NO_CONNECTION);
        QCOMPARE(conn.connectFailure(),
                 QStringLiteral("Die Serveradresse „localhost:99999“ hat nicht die Form Rechner, "
                                "Rechner:Port oder [Adresse]:Port."));
    }

    // The viewer, its own program, loads the same catalogue.
    void viewerTranslated()
    {
        viewer::ViewerWindow window;
        // The file does not exist, so the viewer's message about it is among the texts checked.
        window.openFile(QStringLiteral("/nonexistent/fax.tif"));
        QStringList problems;
        QStringList texts = shownTexts(window);
        texts.removeAll(window.windowTitle()); // the file's name and the program's
        for (const QString& text : texts)
            if (!Catalogue::matches(m_catalogue.german, text))
                problems << text;
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
        auto* menu = window.menuBar()->actions().value(0);
        QVERIFY(menu);
        QCOMPARE(menu->text(), QStringLiteral("&Datei"));
    }
};

QTEST_MAIN(TestTranslations)
#include "test_translations.moc"
