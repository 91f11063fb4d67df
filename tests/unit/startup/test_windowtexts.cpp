// SPDX-License-Identifier: GPL-3.0-or-later
// Every window in English and in German, shown as the user sees it: no text
// cut off (labels, buttons, boxes, column headers, the sort arrow beside a
// header), and in the dialogs every control reachable by a mnemonic of its
// own. A failing row saves a screenshot of the window to look at.

#include "addressbook/frmAddressBook.h"
#include "addressbook/frmAddressBookSource.h"
#include "addressbook/frmAddressDetail.h"
#include "addressbook/frmAddressbookSetup.h"
#include "app/forms.h"
#include "mainwindow/MainForm.h"
#include "mainwindow/frmAbout.h"
#include "mainwindow/frmJobinfo.h"
#include "mainwindow/frmSettings.h"
#include "sendfax/Sendfax.h"
#include "sendfax/frmSendOptions.h"
#include "startup/frmLogin.h"
#include "support/fakes.h"
#include "viewer/viewerwindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTranslator>
#include <QTreeView>
#include <iterator>
#include <memory>

using namespace tolvex;
using namespace tolvex::test;

namespace {

// The values count from 0 without gaps and serve as a test row's data, as an index into
// WINDOW_NAMES and as the switch in windows(). Viewer has to stay last, since the loop over the
// rows and the assertion below take the number of windows from it.
enum class Window
{
    Main,
    Send,
    Login,
    Jobinfo,
    About,
    Settings,
    Server,
    AddressBook,
    AddressDetail,
    AddressbookSetup,
    AddressBookSource,
    SendOptions,
    Viewer
};

// Same order as the enumerators; the names label the rows and go into the screenshot's file name.
const char* const WINDOW_NAMES[] = {"MainForm",
                                    "Sendfax",
                                    "frmLogin",
                                    "frmJobinfo",
                                    "frmAbout",
                                    "frmSettings",
                                    "frmServer",
                                    "frmAddressBook",
                                    "frmAddressDetail",
                                    "frmAddressbookSetup",
                                    "frmAddressBookSource",
                                    "frmSendOptions",
                                    "ViewerWindow"};
// Viewer is 12, so thirteen names are required. Only the number is checked, not the order.
static_assert(std::size(WINDOW_NAMES) == int(Window::Viewer) + 1);

// The text as drawn. "&&" stands for a real ampersand and is parked as \x01 while the mnemonic
// marks are removed: "&Save && Close" becomes "Save & Close".
QString plain(QString text)
{
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

// The letter after a single "&", lower case; none for a text without one.
QChar mnemonicOf(const QString& text)
{
    // Stops one short of the end, so text[i + 1] always exists and a trailing "&" counts as no
    // mnemonic.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&'))
            continue;
        // Both characters are passed over, as in "A && &B", where the answer is b.
        if (text[i + 1] == QLatin1Char('&')) {
            ++i;
            continue;
        }
        // Lower case makes "&Save" and "&send" clash, as they do on the keyboard.
        return text[i + 1].toLower();
    }
    return {};
}

bool shown(const QWidget* w, const QWidget& window)
{
    // isVisibleTo asks whether the widget would show if the window did, so controls on a closed
    // tab page are left out.
    return w->isVisibleTo(&window) && w->width() > 0;
}

// Widest line in pixels, in the widget's own font. Mnemonic marks take no room, and lines are
// measured one by one because only the longest decides the width.
int textWidth(const QWidget& w, const QString& text)
{
    int widest = 0;
    for (const QString& line : plain(text).split(QLatin1Char('\n')))
        widest = std::max(widest, w.fontMetrics().horizontalAdvance(line));
    return widest;
}

// Texts the window cannot show whole.
QStringList cutTexts(QWidget& window)
{
    QStringList problems;
    for (auto* label : window.findChildren<QLabel*>()) {
        // A wrapping label can go on to the next line, rich text would be measured with its tags,
        // and a picture has no text width.
        if (!shown(label, window) || label->wordWrap() || label->text().isEmpty() ||
            label->textFormat() == Qt::RichText || !label->pixmap().isNull())
            continue;
        const QMargins m = label->contentsMargins();
        // contentsRect already leaves out the frame and the contents margins; the label's own
        // margin comes off on both sides: 200 px with a margin of 4 leave 192.
        const int room = label->contentsRect().width() - 2 * label->margin();
        const int need = textWidth(*label, label->text()) + label->indent() * 0;
        if (need > room)
            problems << QStringLiteral("label \"%1\": %2 of %3 px (%4)")
                            .arg(plain(label->text()))
                            .arg(room)
                            .arg(need)
                            .arg(m.left());
    }
    for (auto* button : window.findChildren<QAbstractButton*>()) {
        if (!shown(button, window) || qobject_cast<QToolButton*>(button) ||
            button->text().isEmpty())
            continue;
        // A check box or radio button needs its whole hint (mark and text);
        // a push button its text and some of the style's margin, not
        // the style's minimum width.
        const int need =
            qobject_cast<QPushButton*>(button)
                ? textWidth(*button, button->text()) +
                      button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button)
                : button->sizeHint().width();
        // With a text of 60 px and a margin of 8, a push button of 70 px passes and one of 67 is
        // reported.
        if (button->width() < need)
            problems << QStringLiteral("button \"%1\": %2 of %3 px")
                            .arg(plain(button->text()))
                            .arg(button->width())
                            .arg(need);
    }
    for (auto* box : window.findChildren<QGroupBox*>()) {
        if (!shown(box, window) || box->title().isEmpty())
            continue;
        // A title 100 px wide asks for a box of at least 116.
        const int need = textWidth(*box, box->title()) + 16;
        if (box->width() < need)
            problems << QStringLiteral("group \"%1\": %2 of %3 px")
                            .arg(plain(box->title()))
                            .arg(box->width())
                            .arg(need);
    }
    for (auto* view : window.findChildren<QTreeView*>()) {
        if (!shown(view, window) || !view->model() || view->isHeaderHidden())
            continue;
        QHeaderView* header = view->header();
        for (int c = 0; c < header->count(); ++c) {
            // A hidden section has size 0 and would always be reported.
            if (header->isSectionHidden(c))
                continue;
            const QString text = view->model()->headerData(c, Qt::Horizontal).toString();
            // The hint holds the text, the margins and the sort arrow's room.
            const int need = header->sectionSizeHint(c);
            if (header->sectionSize(c) < need)
                problems << QStringLiteral("column \"%1\": %2 of %3 px")
                                .arg(text)
                                .arg(header->sectionSize(c))
                                .arg(need);
        }
    }
    return problems;
}

// Controls without a mnemonic, and letters two of them share.
QStringList mnemonicProblems(QWidget& window)
{
    QStringList problems;
    // From each letter to the texts that claim it; the map is sorted, so reports come in a steady
    // order.
    QMap<QChar, QStringList> used;
    const auto take = [&](const QString& text) {
        const QChar m = mnemonicOf(text);
        if (m.isNull())
            problems << QStringLiteral("no mnemonic: \"%1\"").arg(plain(text));
        else
            used[m] << plain(text);
    };
    // A label takes part only with a buddy, the control its mnemonic moves the focus to; other
    // labels are mere text.
    for (auto* label : window.findChildren<QLabel*>())
        if (shown(label, window) && label->buddy())
            take(label->text());
    // Buttons with only signs on them, such as "..." or "+", are let off.
    for (auto* button : window.findChildren<QAbstractButton*>())
        if (shown(button, window) && !qobject_cast<QToolButton*>(button) &&
            !button->text().isEmpty() && button->text().contains(QRegularExpression("\\w")))
            take(button->text());
    for (auto* box : window.findChildren<QGroupBox*>())
        if (shown(box, window) && box->isCheckable())
            take(box->title());
    // Tab titles count whichever page is open, so they also compete with the controls of the
    // current page.
    for (auto* tabs : window.findChildren<QTabWidget*>())
        for (int i = 0; i < tabs->count(); ++i)
            take(tabs->tabText(i));
    // "&Save" and "&Send" both land under s and give one report naming the two.
    for (auto it = used.cbegin(); it != used.cend(); ++it)
        if (it->size() > 1)
            problems << QStringLiteral("\"%1\" shared by %2").arg(it.key()).arg(it->join(", "));
    return problems;
}

} // namespace

// Each row of windows() stands alone: it builds the state and the forms, shows one window,
// measures it and tears everything down again, so no window carries over into the next row.
class TestWindowTexts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void windows_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("window");
        // Two languages by thirteen windows give 26 rows, named like "de frmLogin".
        for (const char* language : {"en", "de"})
            for (int i = 0; i <= int(Window::Viewer); ++i)
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(language, WINDOW_NAMES[i])))
                    << QString::fromLatin1(language) << i;
    }

    void windows()
    {
        QFETCH(QString, language);
        QFETCH(int, window);
        // Declared first because the translator has to outlive the windows and the guard that
        // removes it. It is installed before any window is built, so that their texts are
        // translated from the start.
        QTranslator translator;
        if (language != QLatin1String("en")) {
            QVERIFY(translator.load(
                QLocale(language), QStringLiteral("tolvex"), QStringLiteral("_"),
                qEnvironmentVariable("TOLVEX_BIN_DIR") + QStringLiteral("/translations")));
            QCoreApplication::installTranslator(&translator);
        }
        // Runs on every way out, also when a QVERIFY returns early, so German does not leak into a
        // later row. After an English row there is nothing to remove, which Qt accepts.
        const auto restore = qScopeGuard([&] { QCoreApplication::removeTranslator(&translator); });

        TestState t;
        t.connectFake();
        Forms forms(t.state);
        // Owner of the windows built here; those from Forms are only borrowed through w. Declared
        // after Forms and the state, it is destroyed before them.
        std::unique_ptr<QWidget> own;
        QWidget* w = nullptr;
        switch (Window(window)) {
        case Window::Main:
            w = &forms.mainForm();
            break;
        case Window::Send:
            w = &forms.sendfax();
            break;
        case Window::Login:
            w = &forms.login();
            break;
        case Window::Jobinfo:
            w = &forms.jobinfo();
            break;
        case Window::About:
            w = &forms.about();
            break;
        case Window::Settings:
            w = &forms.settings();
            break;
        case Window::Server:
            own = std::make_unique<frmServer>(t.state);
            w = own.get();
            break;
        case Window::AddressBook:
            w = &forms.addressBook();
            break;
        case Window::AddressDetail:
            w = &forms.addressDetail();
            break;
        case Window::AddressbookSetup:
            w = &forms.addressbookSetup();
            break;
        case Window::AddressBookSource:
            w = &forms.addressBookSource();
            break;
        case Window::SendOptions:
            own = std::make_unique<frmSendOptions>();
            w = own.get();
            break;
        case Window::Viewer: {
            // With a message in it, as the viewer shows a file it cannot open.
            auto viewer = std::make_unique<viewer::ViewerWindow>();
            viewer->openFile(QStringLiteral("/nonexistent/fax00001.tif"));
            own = std::move(viewer);
            w = own.get();
            break;
        }
        }
        // The main window shows the jobs' columns, the widest set.
        if (auto* main = qobject_cast<MainForm*>(w))
            main->RefreshItemList(QStringLiteral("outbox"));
        // Layouts settle the final sizes only when a window is shown, so the measuring waits until
        // it is exposed and the queued events are handled.
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QCoreApplication::processEvents();

        QStringList problems = cutTexts(*w);
        // The dialogs are worked from the keyboard; the main window has its menus.
        if (Window(window) != Window::Main && Window(window) != Window::About &&
            Window(window) != Window::Viewer)
            problems << mnemonicProblems(*w);
        if (!problems.isEmpty()) {
            const QString shot = QDir::temp().filePath(
                QStringLiteral("tolvex-%1-%2.png").arg(language, WINDOW_NAMES[window]));
            // Saved before QVERIFY2, which leaves the function on failure. grab renders the widget
            // itself, so other windows on the screen do not matter.
            w->grab().save(shot);
            problems << QStringLiteral("screenshot: ") + shot;
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
        w->hide();
    }
};

QTEST_MAIN(TestWindowTexts)
#include "test_windowtexts.moc"
