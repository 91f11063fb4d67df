// SPDX-License-Identifier: GPL-3.0-or-later
#include "mainwindow/frmJobinfo.h"

#include "app/appstate.h"
#include "app/forms.h"
#include "app/jobwork.h"
#include "common/twips.h"
#include "mainwindow/joblist.h"
#include "mainwindow/placedform.h"
#include "mainwindow/viewer.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace tolvex {

namespace {

// Shows one fax job: its number, sender, status, client, id and documents, with buttons to read
// all job parameters and to view a document. The caller names the server first with setServer;
// both commands look up that server's link when they are used and do nothing without a connection.
// Parameters arrive through a callback and fill a second window, built once and reused. A chosen
// document is turned into a server path, then downloaded and opened in the configured viewer.
QRect twipsRect(int left, int top, int width, int height)
{
    return {twipsToPixels(left), twipsToPixels(top), twipsToPixels(width), twipsToPixels(height)};
}

QLabel* addLabel(QWidget* parent, const char* text, const QRect& place)
{
    // The caption arrives as source text that was only marked for translation; it is translated
    // here, in the context of frmJobinfo.
    auto* label = new QLabel(frmJobinfo::tr(text), parent);
    label->setGeometry(place);
    return label;
}

QLineEdit* addField(QWidget* parent, const char* name, const QRect& place)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(QString::fromLatin1(name));
    field->setGeometry(place);
    // Disabled, because the fields only display the job and cannot be edited.
    field->setEnabled(false);
    return field;
}

QPushButton* addButton(QWidget* parent, const char* name, const char* caption, const QRect& place)
{
    auto* button = new QPushButton(frmJobinfo::tr(caption), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(place);
    // None of the buttons is a default one, so Enter in the dialog does not press a button by
    // accident.
    button->setAutoDefault(false);
    return button;
}

} // namespace

frmJobinfo::frmJobinfo(AppState& state, Forms& forms, QWidget* parent)
    : QDialog(parent), m_state(state), m_forms(forms)
{
    setObjectName(QStringLiteral("frmJobinfo"));
    setWindowTitle(tr("Jobinfo"));
    setModal(false);
    setFixedSize(twipsToPixels(6735), twipsToPixels(4935));

    // The labelled fields stand one under the other at the left, the job id
    // at the top right with JPARM under it, the documents below.
    const char* labels[] = {QT_TR_NOOP("Faxnumber:"), QT_TR_NOOP("From:"), QT_TR_NOOP("Status:"),
                            QT_TR_NOOP("Client:")};
    const char* names[] = {"JDialnumber", "JFrom", "JStatus", "JClient"};
    // Addresses of the member pointers, so the loop can set the members themselves. The three
    // arrays go by the same index: their order and length must stay in step with each other and
    // with the loop's bound of 4.
    QLineEdit** fields[] = {&JDialnumber, &JFrom, &JStatus, &JClient};
    for (int i = 0; i < 4; ++i) {
        // Rows are 420 twips apart, so the third one (i = 2) starts at 120 + 840 = 960. Its label
        // sits 45 lower, at 1005, to line up with the text in the field.
        const int top = 120 + i * 420;
        addLabel(this, labels[i], twipsRect(120, top + 45, 1080, 255));
        *fields[i] = addField(this, names[i], twipsRect(1200, top, 2700, 315));
    }
    addLabel(this, QT_TR_NOOP("Jobid:"), twipsRect(4140, 165, 735, 255));
    JID = addField(this, "JID", twipsRect(4875, 120, 1740, 315));
    cmdJPARM = addButton(this, "cmdJPARM", QT_TR_NOOP("&JPARM"), twipsRect(4875, 540, 1215, 375));

    addLabel(this, QT_TR_NOOP("Documents:"), twipsRect(120, 1860, 1500, 255));
    JDocuments = new QListWidget(this);
    JDocuments->setObjectName(QStringLiteral("JDocuments"));
    JDocuments->setGeometry(twipsRect(120, 2160, 5160, 1995));
    JDocuments->setSelectionMode(QAbstractItemView::SingleSelection);
    CmdView = addButton(this, "CmdView", QT_TR_NOOP("&View"), twipsRect(5400, 2160, 1215, 375));
    // Centred in the dialog's width: (6735 - 1215) / 2 = 2760 twips from the left.
    cmdOK =
        addButton(this, "cmdOK", QT_TR_NOOP("&OK"), twipsRect((6735 - 1215) / 2, 4380, 1215, 375));

    // Room for the texts of the user's language.
    fitPlacedTexts(*this);
    connect(cmdJPARM, &QPushButton::clicked, this, &frmJobinfo::cmdJPARM_Click);
    connect(CmdView, &QPushButton::clicked, this, &frmJobinfo::CmdView_Click);
    connect(cmdOK, &QPushButton::clicked, this, &frmJobinfo::cmdOK_Click);
    connect(JDocuments, &QListWidget::itemDoubleClicked, this, [this] { JDocuments_DblClick(); });
}

void frmJobinfo::setServer(const QString& server)
{
    // Only the id is kept, not the link, because the link can go away while this window is open.
    // The plain caption is set again below, since the same window may have shown another server's
    // name before.
    m_server = server;
    // With several servers the caption says whose job this is.
    if (m_state.hasFurtherServers())
        setWindowTitle(tr("Jobinfo (%1)").arg(m_state.serverName(server)));
    else
        setWindowTitle(tr("Jobinfo"));
}

void frmJobinfo::cmdJPARM_Click()
{
    ServerLink* link = m_state.serverLink(m_server);
    if (!link || !link->hasConnection())
        return;
    // The JobWork object is a temporary that ends with this statement; the outcome comes back
    // through one of the two callbacks, the text to showParameters and a failure to a message.
    JobWork(link->session())
        .readAllParameters(
            this, [this](const QString& text) { showParameters(text); },
            [this](const SessionFailure& failure) { showFailure(m_state.ui(), failure); });
}

void frmJobinfo::showParameters(const QString& text)
{
    // Built on first use and owned by this dialog, which deletes it as its parent. Later calls
    // only replace the text and fit the size again.
    if (m_parameters == nullptr) {
        m_parameters = new QDialog(this);
        m_parameters->setObjectName(QStringLiteral("frmJobParameters"));
        m_parameters->setWindowTitle(APP_TITLE);
        m_parametersText = new QPlainTextEdit(m_parameters);
        m_parametersText->setObjectName(QStringLiteral("JParameters"));
        m_parametersText->setReadOnly(true);
        // Without wrapping, each line of text is one line on the screen, which the size
        // calculation below relies on.
        m_parametersText->setLineWrapMode(QPlainTextEdit::NoWrap);
        m_parametersText->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, m_parameters);
        buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("cmdOK"));
        connect(buttons, &QDialogButtonBox::accepted, m_parameters, &QDialog::accept);
        auto* layout = new QVBoxLayout(m_parameters);
        layout->addWidget(m_parametersText);
        layout->addWidget(buttons);
    }
    QString shown = text;
    // Line ends are unified and one final newline is dropped, so the split below counts no empty
    // last line: "A\r\nB\r\n" gives two lines, not three.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (shown.endsWith(QLatin1Char('\n')))
        shown.chop(1);
    m_parametersText->setPlainText(shown);

    // As large as the text needs, but never beyond the screen: the rest scrolls.
    const QFontMetrics metrics(m_parametersText->font());
    int widest = 0;
    const QStringList lines = shown.split(QLatin1Char('\n'));
    for (const QString& line : lines)
        widest = std::max(widest, metrics.horizontalAdvance(line));
    // The extra six characters of width and five lines plus 600 twips of height leave room for the
    // frame, margins and button. Ten lines at a spacing of 16 make 15 * 16 = 240 pixels before the
    // twips are added.
    const QSize wanted(widest + metrics.averageCharWidth() * 6,
                       int(lines.size() + 5) * metrics.lineSpacing() + twipsToPixels(600));
    const QScreen* screen = this->screen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
    const QSize limit = available.size() * 9 / 10;
    // The limit is applied last, so on a small screen it wins over the minimum width of 4000
    // twips. An available area of 1920 by 1040 allows at most 1728 by 936.
    m_parameters->resize(wanted.expandedTo(QSize(twipsToPixels(4000), 0)).boundedTo(limit));
    // Must follow the resize, because the centre is worked out from the new size.
    m_parameters->move(available.center() - m_parameters->rect().center());
    m_state.ui().showModal(*m_parameters);
}

void frmJobinfo::CmdView_Click()
{
    View();
}

void frmJobinfo::JDocuments_DblClick()
{
    View();
}

void frmJobinfo::cmdOK_Click()
{
    hide();
}

void frmJobinfo::View()
{
    // The list allows a single selection, so the first entry is the only one. With nothing
    // selected the command quietly does nothing.
    const QList<QListWidgetItem*> selected = JDocuments->selectedItems();
    ServerLink* link = m_state.serverLink(m_server);
    if (selected.isEmpty() || !link || !link->hasConnection())
        return;
    const QString entry = selected.front()->text();
    // An entry's text need not name a file; then the user is told so and nothing is requested from
    // the server.
    const std::optional<QString> path = documentPath(entry);
    if (!path) {
        m_state.ui().message(
            tr("The document entry \"%1\" names no file on the server.").arg(entry));
        return;
    }
    // The file is handled as PostScript and opened with the psviewer setting. The server's name is
    // passed along only when there are several servers, otherwise an empty text.
    downloadAndView(m_state, link->session(), this, *path, QStringLiteral(".ps"),
                    m_state.settings.appSettings.psviewer,
                    m_state.hasFurtherServers() ? m_state.serverName(m_server) : QString());
}

void frmJobinfo::closeEvent(QCloseEvent* event)
{
    event->accept();
    // Closing the window destroys it, while OK only hides it. The deletion waits for the event
    // loop, so the handlers still running for this event keep a valid object; afterwards the
    // pointer held by Forms is null and the next request builds a new window.
    deleteLater();
}

} // namespace tolvex
