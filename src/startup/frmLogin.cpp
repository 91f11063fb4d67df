// SPDX-License-Identifier: GPL-3.0-or-later
#include "startup/frmLogin.h"

#include "app/appstate.h"
#include "app/forms.h"
#include "common/twips.h"
#include "mainwindow/placedform.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>

namespace tolvex {

namespace {

// Shows each typed character of the password as "*", as designed, instead of
// the style's bullet.
class AsteriskPasswordStyle final : public QProxyStyle
{
public:
    // Qt expects the character's code as the int result. All other hints go on to the base style,
    // so the box otherwise looks like its neighbours.
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

void place(QWidget* widget, int left, int top, int width, int height)
{
    widget->setGeometry(twipsToPixels(left), twipsToPixels(top), twipsToPixels(width),
                        twipsToPixels(height));
}

} // namespace

// Only builds and places the widgets; the boxes stay empty until showEvent() calls Form_Load().
frmLogin::frmLogin(AppState& state, Forms& forms, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_state(state), m_forms(forms)
{
    setObjectName(QStringLiteral("frmLogin"));
    setWindowTitle(tr("Login"));
    // All positions are in twips within this area. The boxes start at 1320 and are 2280 wide, so
    // they end at 3600 and leave 120 at the right, the same margin as left of the labels.
    setFixedSize(twipsToPixels(3720), twipsToPixels(2220));

    Label1 = new QLabel(tr("&Server:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    place(Label1, 120, 150, 1080, 255);
    faxserver = new QLineEdit(this);
    faxserver->setObjectName(QStringLiteral("faxserver"));
    place(faxserver, 1320, 120, 2280, 315);
    // The buddy makes the label's mnemonic, the letter after "&", move the cursor to the box.
    Label1->setBuddy(faxserver);

    lblLabels[0] = new QLabel(tr("&User Name:"), this);
    lblLabels[0]->setObjectName(QStringLiteral("lblLabels_0"));
    place(lblLabels[0], 120, 540, 1080, 255);
    faxuser = new QLineEdit(this);
    faxuser->setObjectName(QStringLiteral("faxuser"));
    place(faxuser, 1320, 510, 2280, 315);
    lblLabels[0]->setBuddy(faxuser);

    lblLabels[1] = new QLabel(tr("&Password:"), this);
    lblLabels[1]->setObjectName(QStringLiteral("lblLabels_1"));
    place(lblLabels[1], 120, 930, 1080, 255);
    faxpassword = new QLineEdit(this);
    faxpassword->setObjectName(QStringLiteral("faxpassword"));
    faxpassword->setEchoMode(QLineEdit::Password);
    auto* style = new AsteriskPasswordStyle;
    // setStyle() does not take ownership, so the box is made the parent and deletes the style with
    // itself.
    style->setParent(faxpassword);
    faxpassword->setStyle(style);
    place(faxpassword, 1320, 900, 2280, 315);
    lblLabels[1]->setBuddy(faxpassword);

    Autologon = new QCheckBox(tr("&Autologon"), this);
    Autologon->setObjectName(QStringLiteral("Autologon"));
    place(Autologon, 1320, 1290, 2280, 255);

    cmdOK = new QPushButton(tr("&OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    place(cmdOK, 1080, 1680, 1140, 390);

    cmdCancel = new QPushButton(tr("&Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    // Without this, Cancel would become the default button while it has the focus, and Enter would
    // no longer mean OK.
    cmdCancel->setAutoDefault(false);
    place(cmdCancel, 2400, 1680, 1140, 390);

    // Room for the texts of the user's language.
    fitPlacedTexts(*this);
    connect(cmdOK, &QPushButton::clicked, this, &frmLogin::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmLogin::cmdCancel_Click);
}

// Call before showing: clearing m_loaded makes the next showEvent() fill the boxes from def. The
// pointer is kept, as OK writes through it; null goes back to the settings.
void frmLogin::editServer(ServerDef* def)
{
    m_server = def;
    m_loaded = false;
}

void frmLogin::Form_Load()
{
    if (m_server) {
        faxserver->setText(m_server->faxserver);
        faxuser->setText(m_server->user);
        // The stored password is not put in the box, so after a fresh load the cursor lands here
        // if server and user are filled.
        faxpassword->clear();
        // toInt() gives 0 for text that is no number, so " 1 " ticks the box while "", "yes" and
        // "2" leave it clear.
        Autologon->setChecked(m_server->autologon.trimmed().toInt() == 1);
        m_loaded = true;
        return;
    }
    const AppSettings& settings = m_state.settings.appSettings;
    faxserver->setText(settings.faxserver);
    faxuser->setText(settings.user);
    faxpassword->clear();
    Autologon->setChecked(settings.autologon.trimmed().toInt() == 1);
    m_loaded = true;
}

void frmLogin::showEvent(QShowEvent* event)
{
    if (!m_loaded)
        Form_Load();
    // The cursor starts where typing is needed: the first empty box, else the
    // password (the likely culprit after a refused login), selected.
    QLineEdit* first = faxpassword;
    for (QLineEdit* box : {faxserver, faxuser, faxpassword}) {
        if (box->text().isEmpty()) {
            first = box;
            break;
        }
    }
    first->setFocus(Qt::OtherFocusReason);
    first->selectAll();
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    QDialog::showEvent(event);
}

// The title bar's close box leaves LoginSucceeded as it was; the boxes are
// loaded afresh at the next showing, as for a new dialog.
void frmLogin::closeEvent(QCloseEvent* event)
{
    m_loaded = false;
    // QDialog::closeEvent() is not called, because it would run reject() and so set LoginSucceeded
    // to false.
    event->accept();
    hide();
}

// QDialog::reject() is not called, so rejected() and finished() are not emitted; callers read
// LoginSucceeded instead.
void frmLogin::reject()
{
    cmdCancel_Click();
}

// Changes only the values in memory. For the settings, askForLogin() saves them once the dialog is
// gone.
void frmLogin::cmdOK_Click()
{
    if (m_server) {
        m_server->faxserver = faxserver->text();
        m_server->user = faxuser->text();
        m_server->password = faxpassword->text();
        m_server->autologon = Autologon->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
        LoginSucceeded = true;
        hide();
        return;
    }
    AppSettings& settings = m_state.settings.appSettings;
    settings.faxserver = faxserver->text();
    settings.user = faxuser->text();
    settings.password = faxpassword->text();
    // Written as exactly "1" or "0", since loginLoop() compares the text with "1" without
    // trimming.
    settings.autologon = Autologon->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    LoginSucceeded = true;
    hide();
}

// m_loaded stays true, so what was typed is still in the boxes at the next showing, though nothing
// was stored.
void frmLogin::cmdCancel_Click()
{
    LoginSucceeded = false;
    hide();
}

} // namespace tolvex
