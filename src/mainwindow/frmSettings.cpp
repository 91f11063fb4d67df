// SPDX-License-Identifier: GPL-3.0-or-later
#include "mainwindow/frmSettings.h"

#include "app/appstate.h"
#include "app/forms.h"
#include "common/twips.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

namespace tolvex {

namespace {

// OK and Cancel side by side at the bottom, OK on the left.
QHBoxLayout* okCancelRow(QDialog* dialog, const QString& okText, const QString& cancelText,
                         QPushButton*& ok, QPushButton*& cancel)
{
    // Both buttons are children of the dialog, which deletes them; the reference parameters hand
    // them back so that the calling constructor can connect them to its own handlers.
    ok = new QPushButton(okText, dialog);
    ok->setObjectName(QStringLiteral("CmdOK"));
    ok->setDefault(true);
    cancel = new QPushButton(cancelText, dialog);
    cancel->setObjectName(QStringLiteral("cmdCancel"));
    auto* row = new QHBoxLayout;
    // A stretch on either side keeps the pair centred when the dialog is widened.
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    row->addStretch();
    return row;
}

// The address "fax1" with the user "anna" gives "fax1 (anna)". Both parts go in through one arg
// call, so a "%2" inside an address is not taken for the second placeholder.
QString serverText(const ServerDef& def)
{
    return def.user.isEmpty() ? def.faxserver
                              : QStringLiteral("%1 (%2)").arg(def.faxserver, def.user);
}

} // namespace

// Only builds the form; Edit fills the fields on each showing, so one dialog can serve many
// servers in turn.
frmServer::frmServer(AppState& state, QWidget* parent) : QDialog(parent), m_state(state)
{
    setObjectName(QStringLiteral("frmServer"));
    setWindowTitle(tr("Fax server"));

    auto* grid = new QGridLayout(this);
    int row = 0;
    // Takes a field made by the caller and puts it beside its caption on the next free row. The
    // caption is the field's buddy, so the letter after & in the label moves the focus to the
    // field.
    auto addField = [&](QWidget* field, const QString& objectName, const QString& label,
                        Qt::Alignment alignment = {}) {
        field->setObjectName(objectName);
        auto* caption = new QLabel(label, this);
        caption->setBuddy(field);
        grid->addWidget(caption, row, 0);
        grid->addWidget(field, row, 1, alignment);
        ++row;
    };
    m_faxserver = new QLineEdit(this);
    addField(m_faxserver, QStringLiteral("faxserver"), tr("&Server:"));
    m_faxserver->setMinimumWidth(twipsToPixels(3600));
    m_faxserver->setPlaceholderText(tr("host or host:port"));
    m_user = new QLineEdit(this);
    addField(m_user, QStringLiteral("user"), tr("&User Name:"));
    m_password = new QLineEdit(this);
    m_password->setEchoMode(QLineEdit::Password);
    addField(m_password, QStringLiteral("password"), tr("&Password:"));
    m_pollinterval = new QSpinBox(this);
    // The spin box holds its value within these bounds: a stored interval of 2 is shown as 5, and
    // OK then hands 5 back in def.
    m_pollinterval->setRange(5, 86400);
    addField(m_pollinterval, QStringLiteral("pollinterval"), tr("Po&ll interval (seconds):"),
             Qt::AlignLeft);
    m_pollinterval->setToolTip(
        tr("How often the received faxes are read when the server sends no news of them."));
    // The box carries its own caption, so it goes into the field column without addField and moves
    // the row on by itself.
    m_autologon = new QCheckBox(tr("&Autologon"), this);
    m_autologon->setObjectName(QStringLiteral("Autologon"));
    grid->addWidget(m_autologon, row++, 1);

    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;
    grid->addLayout(okCancelRow(this, tr("&OK"), tr("&Cancel"), ok, cancel), row, 0, 1, 2);
    grid->setColumnStretch(1, 1);

    connect(ok, &QPushButton::clicked, this, &frmServer::CmdOK_Click);
    connect(cancel, &QPushButton::clicked, this, &frmServer::cmdCancel_Click);
}

// Works on the caller's def but writes to it only after OK, so a cancelled edit leaves it as it
// was. The result is read as soon as showModal returns, which therefore must not happen before the
// dialog is closed.
bool frmServer::Edit(ServerDef& def, bool* passwordTyped)
{
    m_faxserver->setText(def.faxserver);
    m_user->setText(def.user);
    m_password->setText(def.password);
    // One that could not be read stays as stored unless another is typed.
    m_password->setPlaceholderText(
        def.passwordUnavailable && def.password.isEmpty() ? tr("as stored") : QString());
    m_pollinterval->setValue(def.pollInterval);
    m_autologon->setChecked(def.autologon.trimmed().toInt() == 1);
    m_faxserver->setFocus();
    // The dialog is kept between calls, so an earlier OK would otherwise still count when this
    // showing is cancelled or closed.
    m_accepted = false;
    m_state.ui().showModal(*this);
    if (!m_accepted)
        return false;
    // Must be compared before def.password is overwritten below. If a password that could not be
    // read is left empty, this gives false, and the caller knows to keep the stored one.
    if (passwordTyped)
        *passwordTyped = m_password->text() != def.password;
    // Only the address is trimmed; spaces in the user name or password are kept as typed.
    def.faxserver = m_faxserver->text().trimmed();
    def.user = m_user->text();
    def.password = m_password->text();
    def.pollInterval = m_pollinterval->value();
    // Left as stored when the box was not changed, whatever it held.
    const bool wasOn = def.autologon.trimmed().toInt() == 1;
    // A stored "" or "2" both count as off and stay that text unless the box is ticked, which
    // makes them "1".
    if (m_autologon->isChecked() != wasOn)
        def.autologon = m_autologon->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    return true;
}

// An address of nothing but spaces is refused as empty; the dialog then stays open with the other
// fields as typed.
void frmServer::CmdOK_Click()
{
    if (m_faxserver->text().trimmed().isEmpty()) {
        m_state.ui().message(tr("Enter the fax server's address in \"Server\"."));
        m_faxserver->setFocus();
        return;
    }
    // Set before hiding, because Edit looks at the flag once the modal showing ends.
    m_accepted = true;
    hide();
}

// m_accepted is still false from Edit, so hiding alone makes Edit return false.
void frmServer::cmdCancel_Click()
{
    hide();
}

// Lays out the fields and connects the buttons but reads no setting; Open does that on every
// showing, so the same dialog can be shown again.
frmSettings::frmSettings(AppState& state, Forms& forms, QWidget* parent)
    : QDialog(parent), m_state(state), m_forms(forms)
{
    setObjectName(QStringLiteral("frmSettings"));
    setWindowTitle(tr("Settings"));
    resize(twipsToPixels(6600), twipsToPixels(5400));

    auto* grid = new QGridLayout(this);
    int row = 0;
    // Unlike the one in frmServer, this makes the line edit itself and returns it. A left-aligned
    // cell does not stretch its field over the column, hence the explicit widths further down.
    auto addField = [&](const QString& objectName, const QString& label) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(objectName);
        auto* caption = new QLabel(label, this);
        caption->setBuddy(edit);
        grid->addWidget(caption, row, 0);
        grid->addWidget(edit, row, 1, Qt::AlignLeft);
        ++row;
        return edit;
    };
    m_psviewer = addField(QStringLiteral("Psviewer"), tr("&PS viewer:"));
    m_tifviewer = addField(QStringLiteral("tifviewer"), tr("&Tiff viewer:"));
    m_debuglevel = addField(QStringLiteral("debuglevel"), tr("&Debuglevel:"));
    m_logfile = addField(QStringLiteral("logfile"), tr("&Logfile:"));
    m_emailaddress = addField(QStringLiteral("emailaddress"), tr("&Emailaddress:"));
    const int wide = twipsToPixels(4800);
    for (QLineEdit* edit : {m_psviewer, m_tifviewer, m_logfile, m_emailaddress})
        edit->setMinimumWidth(wide);
    m_debuglevel->setFixedWidth(twipsToPixels(900));

    m_autologon = new QCheckBox(tr("&Autologon"), this);
    m_autologon->setObjectName(QStringLiteral("Autologon"));
    grid->addWidget(m_autologon, row++, 1);

    m_textindex = new QCheckBox(tr("&Read received faxes for the text search"), this);
    m_textindex->setObjectName(QStringLiteral("TextIndex"));
    m_textindex->setToolTip(tr("The text stays on this computer. Turning this off deletes the "
                               "text index of received faxes."));
    grid->addWidget(m_textindex, row++, 1);
    m_textindexlanguages = addField(QStringLiteral("TextIndexLanguages"), tr("Te&xt languages:"));
    m_textindexlanguages->setPlaceholderText(tr("default"));
    m_textindexlanguages->setToolTip(
        tr("Tesseract's language names joined by +, for example eng+deu; empty for English and "
           "the system's language."));
    m_textindexlanguages->setMinimumWidth(twipsToPixels(2400));
    // The signal comes only when the tick changes, so Open sets the enabled state once itself.
    connect(m_textindex, &QCheckBox::toggled, m_textindexlanguages, &QWidget::setEnabled);

    m_servers = new QListWidget(this);
    m_servers->setObjectName(QStringLiteral("lstServers"));
    m_servers->setToolTip(tr("Servers shown beside the first one, the one the login dialog "
                             "sets, in this order."));
    auto* serversCaption = new QLabel(tr("&Further servers:"), this);
    serversCaption->setBuddy(m_servers);
    grid->addWidget(serversCaption, row, 0, Qt::AlignTop);
    auto* serverButtons = new QVBoxLayout;
    const auto addButton = [&](const QString& objectName, const QString& text) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(objectName);
        serverButtons->addWidget(button);
        return button;
    };
    QPushButton* addServer = addButton(QStringLiteral("cmdAddServer"), tr("Add &server..."));
    m_editServer = addButton(QStringLiteral("cmdEditServer"), tr("Ed&it..."));
    m_removeServer = addButton(QStringLiteral("cmdRemoveServer"), tr("Re&move"));
    m_serverUp = addButton(QStringLiteral("cmdServerUp"), tr("&Up"));
    m_serverDown = addButton(QStringLiteral("cmdServerDown"), tr("Do&wn"));
    serverButtons->addStretch();
    auto* serversRow = new QHBoxLayout;
    serversRow->addWidget(m_servers, 1);
    serversRow->addLayout(serverButtons);
    grid->addLayout(serversRow, row++, 1);
    m_servers->setMinimumHeight(twipsToPixels(1500));

    QPushButton* cmdOk = nullptr;
    QPushButton* cmdCancel = nullptr;
    grid->addLayout(okCancelRow(this, tr("&OK"), tr("&Cancel"), cmdOk, cmdCancel), row, 0, 1, 2);
    grid->setColumnStretch(1, 1);

    connect(cmdOk, &QPushButton::clicked, this, &frmSettings::CmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmSettings::cmdCancel_Click);
    // The handler takes no row number but asks the list for it, so fillServers can call it
    // directly as well.
    connect(m_servers, &QListWidget::currentRowChanged, this, &frmSettings::lstServers_Click);
    connect(m_servers, &QListWidget::itemDoubleClicked, this, &frmSettings::lstServers_DblClick);
    connect(addServer, &QPushButton::clicked, this, &frmSettings::cmdAddServer_Click);
    connect(m_editServer, &QPushButton::clicked, this, &frmSettings::cmdEditServer_Click);
    connect(m_removeServer, &QPushButton::clicked, this, &frmSettings::cmdRemoveServer_Click);
    connect(m_serverUp, &QPushButton::clicked, this, &frmSettings::cmdServerUp_Click);
    connect(m_serverDown, &QPushButton::clicked, this, &frmSettings::cmdServerDown_Click);
}

// Fills the fields and keeps what was shown in m_shown, m_shownTextIndex and m_shownLanguages,
// against which CmdOK_Click later decides what was changed.
void frmSettings::Open()
{
    const AppSettings& s = m_state.settings.appSettings;
    m_shown = s;
    // Brought to the two values the check box can give. Otherwise a stored "" or " 1" would differ
    // from the box's "0" or "1" and count as a change that nobody made.
    m_shown.autologon =
        s.autologon.trimmed().toInt() == 1 ? QStringLiteral("1") : QStringLiteral("0");
    m_psviewer->setText(s.psviewer);
    m_tifviewer->setText(s.tifviewer);
    m_debuglevel->setText(s.debuglevel);
    m_logfile->setText(s.logfile);
    m_emailaddress->setText(s.emailaddress);
    m_autologon->setChecked(s.autologon.trimmed().toInt() == 1);
    m_shownTextIndex = m_state.settings.textIndexEnabled();
    // Joined the same way as CmdOK_Click joins the typed names, so that the two strings can be
    // compared.
    m_shownLanguages = m_state.settings.textIndexLanguages().join(QLatin1Char('+'));
    m_textindex->setChecked(m_shownTextIndex);
    m_textindexlanguages->setEnabled(m_shownTextIndex);
    m_textindexlanguages->setText(m_shownLanguages);
    // The buttons work on this copy of the server list; the store's own list is replaced only by
    // OK.
    m_rows.clear();
    for (const ServerDef& def : m_state.servers.servers)
        m_rows.push_back({def, false});
    m_serversTouched = false;
    // No row is chosen at first, which leaves edit, remove, up and down disabled.
    fillServers(-1);
    m_state.ui().showModal(*this);
}

// Rebuilds the list from m_rows after a change. Both keep the same order, so a list row number is
// also an index into m_rows; current is the row to select, -1 for none.
void frmSettings::fillServers(int current)
{
    m_servers->clear();
    for (const ServerRow& row : m_rows)
        m_servers->addItem(serverText(row.def));
    m_servers->setCurrentRow(current);
    // Called outright because setCurrentRow sends no signal when the row stays the same, as with
    // -1 on a list just cleared.
    lstServers_Click();
}

// With three rows, the first can only move down, the last only up and the middle one both ways;
// with no row chosen the four buttons are off.
void frmSettings::lstServers_Click()
{
    const int current = m_servers->currentRow();
    const bool chosen = current >= 0 && current < int(m_rows.size());
    m_editServer->setEnabled(chosen);
    m_removeServer->setEnabled(chosen);
    m_serverUp->setEnabled(chosen && current > 0);
    m_serverDown->setEnabled(chosen && current + 1 < int(m_rows.size()));
}

void frmSettings::lstServers_DblClick()
{
    cmdEditServer_Click();
}

void frmSettings::cmdAddServer_Click()
{
    // The new id is asked for against the list as edited here, which may already hold rows that
    // are not stored yet.
    std::vector<ServerDef> listed;
    for (const ServerRow& row : m_rows)
        listed.push_back(row.def);
    ServerRow row;
    row.def.id = m_state.servers.newId(listed);
    row.def.user = m_state.settings.appSettings.user;
    // Made at the first use and kept for later ones; as a child of this dialog it is deleted with
    // it.
    if (!m_serverDialog)
        m_serverDialog = new frmServer(m_state, this);
    if (!m_serverDialog->Edit(row.def))
        return;
    // The store knows no password for a new server, so what was entered here counts, even when
    // left empty.
    row.passwordTyped = true;
    m_rows.push_back(row);
    m_serversTouched = true;
    fillServers(int(m_rows.size()) - 1);
}

// Edits a copy of the row's definition and writes it back only after OK. Also reached by a double
// click, so the row is checked here and not left to the disabled button.
void frmSettings::cmdEditServer_Click()
{
    const int current = m_servers->currentRow();
    if (current < 0 || current >= int(m_rows.size()))
        return;
    // This reference lives through the modal dialog, so nothing may add to or remove from m_rows
    // while it is open.
    ServerRow& row = m_rows[std::size_t(current)];
    ServerDef def = row.def;
    bool passwordTyped = false;
    if (!m_serverDialog)
        m_serverDialog = new frmServer(m_state, this);
    if (!m_serverDialog->Edit(def, &passwordTyped))
        return;
    row.def = def;
    // Once set, the flag stays: if a first edit types a password and a second changes only the
    // address, the second reports false, yet the typed password must still be stored.
    row.passwordTyped = row.passwordTyped || passwordTyped;
    m_serversTouched = true;
    fillServers(current);
}

void frmSettings::cmdRemoveServer_Click()
{
    const int current = m_servers->currentRow();
    if (current < 0 || current >= int(m_rows.size()))
        return;
    m_rows.erase(m_rows.begin() + current);
    m_serversTouched = true;
    // The selection stays at the same place, or goes to the new last row: removing row 2 of three
    // selects row 1, and removing the only row gives -1, no selection.
    fillServers(std::min(current, int(m_rows.size()) - 1));
}

void frmSettings::cmdServerUp_Click()
{
    moveServer(-1);
}

void frmSettings::cmdServerDown_Click()
{
    moveServer(1);
}

// Swaps the chosen row with its neighbour, by being -1 or 1, and keeps it selected, so repeated
// clicks carry it on. Whole rows are swapped, so passwordTyped travels with its server.
void frmSettings::moveServer(int by)
{
    const int current = m_servers->currentRow();
    const int other = current + by;
    // With no row chosen, current is -1 and a move down would give other as 0, a valid index;
    // hence current is tested too.
    if (current < 0 || other < 0 || current >= int(m_rows.size()) || other >= int(m_rows.size()))
        return;
    std::swap(m_rows[std::size_t(current)], m_rows[std::size_t(other)]);
    m_serversTouched = true;
    fillServers(other);
}

// Checks the typed values before storing anything, then stores the settings, the servers and the
// text index choice in that order. The first failure shows its message and leaves the dialog open;
// the parts before it are stored by then.
void frmSettings::CmdOK_Click()
{
    const QString level = m_debuglevel->text();
    if (!parseDebugLevel(level)) {
        m_state.ui().message(tr("The debug level must be a whole number from 0 to 32767."));
        m_debuglevel->setFocus();
        m_debuglevel->selectAll();
        return;
    }
    // Accepts an empty field, "eng" or "eng + deu" with spaces around the plus, but not "eng+" or
    // "+deu". A name has 2 to 32 characters and begins with a letter.
    static const QRegularExpression languageList(QStringLiteral(
        "^\\s*([A-Za-z][A-Za-z0-9_]{1,31}(\\s*\\+\\s*[A-Za-z][A-Za-z0-9_]{1,31})*)?\\s*$"));
    const QString languages = m_textindexlanguages->text();
    if (!languageList.match(languages).hasMatch()) {
        m_state.ui().message(
            tr("The text languages must be Tesseract's names joined by +, for example eng+deu."));
        m_textindexlanguages->setFocus();
        m_textindexlanguages->selectAll();
        return;
    }
    AppSettings& s = m_state.settings.appSettings;
    // Only what was changed here is stored, so that a value another running
    // copy stored meanwhile is not put back to what this one read.
    QStringList changed;
    // Takes a member pointer, so one function serves all the text fields. Changing only the debug
    // level leaves just "debuglevel" in the list, though the other fields are assigned too.
    const auto take = [&](QString AppSettings::*field, const QString& typed, const char* name) {
        if (typed != m_shown.*field)
            changed << QLatin1String(name);
        s.*field = typed;
    };
    take(&AppSettings::psviewer, m_psviewer->text(), "psviewer");
    take(&AppSettings::tifviewer, m_tifviewer->text(), "tifviewer");
    take(&AppSettings::debuglevel, level, "debuglevel");
    take(&AppSettings::logfile, m_logfile->text(), "logfile");
    take(&AppSettings::emailaddress, m_emailaddress->text(), "emailaddress");
    take(&AppSettings::autologon,
         m_autologon->isChecked() ? QStringLiteral("1") : QStringLiteral("0"), "autologon");
    // m_shown is not renewed on failure, so another OK compares with the same starting values and
    // names the changed fields again.
    const StoreResult stored = m_state.settings.saveSettings(changed);
    if (!stored) {
        // What was typed stays in the fields, for another try or Cancel.
        m_state.ui().message(stored.error);
        return;
    }
    ServerStore& servers = m_state.servers;
    // With the list untouched the store's entries stay in place, including any password that
    // arrived while the dialog was open.
    if (m_serversTouched) {
        // Collected apart, because the loop still looks up passwords in the store's present list;
        // that list is replaced only after the loop.
        std::vector<ServerDef> list;
        for (const ServerRow& row : m_rows) {
            ServerDef def = row.def;
            // A password not typed here is the store's, which a keyring may
            // have answered while the dialog was open.
            const auto held = std::find_if(servers.servers.begin(), servers.servers.end(),
                                           [&](const ServerDef& d) { return d.id == def.id; });
            // A row whose address alone was edited takes both password and unavailable flag from
            // the store's entry with the same id. A newly added server has no such entry and keeps
            // its own.
            if (!row.passwordTyped && held != servers.servers.end()) {
                def.password = held->password;
                def.passwordUnavailable = held->passwordUnavailable;
            }
            list.push_back(def);
        }
        servers.servers = std::move(list);
    }
    // Writes nothing when nothing changed.
    const StoreResult serversStored = servers.save();
    if (!serversStored) {
        m_state.ui().message(serversStored.error);
        return;
    }
    QStringList languageNames;
    // Spaces around the names are dropped, so "eng + deu" becomes "eng+deu" and does not count as
    // a change when that was shown. An empty field gives an empty list.
    for (const QString& part : languages.split(QLatin1Char('+'), Qt::SkipEmptyParts))
        languageNames << part.trimmed();
    if (m_textindex->isChecked() != m_shownTextIndex ||
        languageNames.join(QLatin1Char('+')) != m_shownLanguages) {
        const StoreResult index =
            m_state.settings.saveTextIndex(m_textindex->isChecked(), languageNames);
        if (!index) {
            m_state.ui().message(index.error);
            return;
        }
    }
    // Reached only when nothing above failed, so a closed dialog means the choices were stored.
    hide();
}

// The edited rows and fields need no clearing, since the next Open fills them afresh.
void frmSettings::cmdCancel_Click()
{
    hide();
}

} // namespace tolvex
