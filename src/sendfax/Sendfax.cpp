// SPDX-License-Identifier: GPL-3.0-or-later
#include "sendfax/Sendfax.h"

#include "app/appstate.h"
#include "app/faxsender.h"
#include "app/forms.h"
#include "app/furtherserver.h"
#include "app/reconnector.h"
#include "common/fileutils.h"
#include "common/twips.h"
#include "mainwindow/placedform.h"
#include "sendfax/coverpage.h"
#include "sendfax/covertemplate.h"
#include "sendfax/documentcheck.h"
#include "sendfax/frmSendOptions.h"
#include "session/componentloader.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>

namespace tolvex {

namespace {

// Coordinates and sizes are given in twips, 1440 to the inch, and each value is converted on its
// own. New controls should go through here too, so that they scale together with the rest.
void place(QWidget* widget, int left, int top, int width, int height)
{
    widget->setGeometry(twipsToPixels(left), twipsToPixels(top), twipsToPixels(width),
                        twipsToPixels(height));
}

QPushButton* makeButton(QWidget* parent, const char* name, const QString& caption)
{
    auto* button = new QPushButton(caption, parent);
    // The name is read as Latin-1, so it must stay plain ASCII or Latin-1 text. The caption is
    // translated, the object name is not, which leaves a fixed handle on the button in every
    // language.
    button->setObjectName(QLatin1String(name));
    // Enter in a text box must not send a half-typed fax.
    button->setAutoDefault(false);
    return button;
}

// Returns an empty text when the user cancels, which CmdBrowse_Click takes as "leave the field
// alone". The "All files" filter lets any file through here; its type is checked only at Send, by
// documentsSendable.
QString chooseWithFileDialog(QWidget& parent, const QString& startPath)
{
    return QFileDialog::getOpenFileName(
        &parent, Sendfax::tr("Choose a document"), startPath,
        Sendfax::tr("Fax documents (*.ps *.eps *.pdf *.tif *.tiff);;All files (*)"));
}

} // namespace

// Lays out the dialog as it looks with a single server; updateServerChoice later moves things for
// the server row. The job options are read through the parameter state and not m_state, because
// jobOptions is declared before m_state and so is initialised while that reference is still
// unbound.
Sendfax::Sendfax(AppState& state, Forms& forms, QWidget* parent)
    : QDialog(parent), chooseDocument(chooseWithFileDialog),
      jobOptions(JobOptions::load(state.settings.registry())), m_state(state), m_forms(forms)
{
    setObjectName(QStringLiteral("Sendfax"));
    setWindowTitle(tr("Send a fax"));
    setModal(true);
    // This height has no room for the server row. updateServerChoice adds and takes away that room
    // relative to the current height.
    setFixedSize(twipsToPixels(5850), twipsToPixels(4140));

    auto* numberLabel = new QLabel(tr("&Fax number:"), this);
    numberLabel->setObjectName(QStringLiteral("Label1"));
    place(numberLabel, 120, 180, 1095, 255);
    faxnumber = new QLineEdit(this);
    faxnumber->setObjectName(QStringLiteral("faxnumber"));
    place(faxnumber, 1260, 120, 3135, 315);
    // With a buddy set, the label's Alt shortcut moves the focus to the edit field.
    numberLabel->setBuddy(faxnumber);
    m_cmdAddressBook = makeButton(this, "CmdAddressBook", tr("Addr.&Book"));
    place(m_cmdAddressBook, 4515, 105, 1215, 345);

    auto* rule = new QFrame(this);
    rule->setObjectName(QStringLiteral("Line1"));
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    place(rule, 120, 570, 5610, 60);

    auto* documentsLabel = new QLabel(tr("PS-&Documents:"), this);
    documentsLabel->setObjectName(QStringLiteral("Label2"));
    place(documentsLabel, 120, 720, 2400, 255);
    faxfile = new QLineEdit(this);
    faxfile->setObjectName(QStringLiteral("faxfile"));
    place(faxfile, 120, 1005, 3930, 315);
    documentsLabel->setBuddy(faxfile);
    m_cmdBrowse = makeButton(this, "CmdBrowse", QStringLiteral("..."));
    m_cmdBrowse->setToolTip(tr("Choose a document"));
    place(m_cmdBrowse, 4095, 990, 375, 345);
    m_cmdAddDoc = makeButton(this, "CmdAddDoc", tr("&Add"));
    place(m_cmdAddDoc, 4515, 990, 1215, 345);

    faxdocuments = new QListWidget(this);
    faxdocuments->setObjectName(QStringLiteral("faxdocuments"));
    place(faxdocuments, 120, 1440, 4350, 1980);
    m_cmdRemoveDoc = makeButton(this, "CmdRemoveDoc", tr("&Remove"));
    place(m_cmdRemoveDoc, 4515, 1440, 1215, 345);

    m_cmdOptions = makeButton(this, "CmdOptions", tr("&Options"));
    place(m_cmdOptions, 120, 3600, 1215, 375);
    m_cmSend = makeButton(this, "cmSend", tr("&Send"));
    place(m_cmSend, 3180, 3600, 1215, 375);
    m_cmdCancel = makeButton(this, "cmdCancel", tr("&Cancel"));
    place(m_cmdCancel, 4515, 3600, 1215, 375);
    // Between Options and Send while a send runs: recipients and bytes.
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("SendProgress"));
    // Thousandths of the whole send, so that bytes within one recipient still move the bar. With
    // four recipients each has a share of 250.
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(true);
    place(m_progress, 1455, 3600, 1605, 375);
    m_progress->hide();

    // Above everything, when there is more than one server to choose from.
    m_serverLabel = new QLabel(tr("Se&rver:"), this);
    m_serverLabel->setObjectName(QStringLiteral("lblServer"));
    // The server row takes the very place of the fax number row. The two never overlap on screen,
    // because updateServerChoice shows this row only together with moving the others down.
    place(m_serverLabel, 120, 180, 1095, 255);
    cboServer = new QComboBox(this);
    cboServer->setObjectName(QStringLiteral("cboServer"));
    place(cboServer, 1260, 120, 4470, 315);
    m_serverLabel->setBuddy(cboServer);
    // Hidden at first, in step with m_serverRowShown being false. If the two disagreed,
    // updateServerChoice would shift the controls the wrong way or not at all.
    m_serverLabel->hide();
    cboServer->hide();

    // Room for the texts of the user's language.
    fitPlacedTexts(*this);
    connect(m_cmdAddressBook, &QPushButton::clicked, this, &Sendfax::CmdAddressBook_Click);
    connect(m_cmdBrowse, &QPushButton::clicked, this, &Sendfax::CmdBrowse_Click);
    connect(m_cmdAddDoc, &QPushButton::clicked, this, &Sendfax::CmdAddDoc_Click);
    // Enter in the document field adds the document, as "Add" does.
    connect(faxfile, &QLineEdit::returnPressed, this, &Sendfax::CmdAddDoc_Click);
    connect(m_cmdRemoveDoc, &QPushButton::clicked, this, &Sendfax::CmdRemoveDoc_Click);
    connect(m_cmdOptions, &QPushButton::clicked, this, &Sendfax::CmdOptions_Click);
    connect(m_cmSend, &QPushButton::clicked, this, &Sendfax::cmSend_Click);
    connect(m_cmdCancel, &QPushButton::clicked, this, &Sendfax::cmdCancel_Click);
}

std::optional<int> Sendfax::jobIdFrom(const QString& jobNewResult)
{
    return FaxSender::jobIdFrom(jobNewResult);
}

void Sendfax::chooseServer(const QString& server)
{
    // Kept as an optional because an empty text is a real choice, the first server, and must
    // differ from "nothing asked for".
    m_wantedServer = server;
    updateServerChoice();
}

QString Sendfax::selectedServer() const
{
    // With no entry or a single one the answer is the empty id, which stands for the first server
    // throughout this class.
    return cboServer->count() > 1 ? cboServer->currentData().toString() : QString();
}

void Sendfax::showEvent(QShowEvent* event)
{
    // The choice is rebuilt at each showing, before the base class handles the event, since
    // servers may have changed while the dialog was hidden.
    updateServerChoice();
    QDialog::showEvent(event);
}

// Rebuilds the list from scratch, carries the choice over by server id, and moves the controls
// only when the list changes between one server and several. It runs at each showing, from
// chooseServer, and whenever the further servers' list changes.
void Sendfax::updateServerChoice()
{
    FurtherServers* runs = m_state.furtherServers.get();
    if (runs && !m_followingServers) {
        // Guards against connecting again at each call, which would make one list change run this
        // method several times.
        m_followingServers = true;
        // Servers that join or leave while the dialog is open.
        connect(runs, &FurtherServers::listChanged, this, &Sendfax::updateServerChoice);
        // Once the followed object is gone, its connections are gone too. Clearing the flag lets a
        // later object be followed in its turn.
        connect(runs, &QObject::destroyed, this, [this] { m_followingServers = false; });
    }
    // Must be read before the list is cleared below. A server asked for through chooseServer wins
    // over the present selection; with neither, the empty id selects the first server.
    const QString current = m_wantedServer.value_or(
        cboServer->count() > 0 ? cboServer->currentData().toString() : QString());
    // The wish counts once. If it stayed, each later list change would override what the user has
    // picked since.
    m_wantedServer.reset();
    cboServer->clear();
    // The first server is always entry 0 and carries the empty id, which selectedServer and the
    // fallback below rely on.
    cboServer->addItem(m_state.serverName(QString()), QString());
    if (runs) {
        for (const FurtherServer* run : runs->runs())
            cboServer->addItem(run->name(), run->serverId());
    }
    const int index = cboServer->findData(current);
    // findData gives -1 for a server that is no longer listed; max turns that into 0, the first
    // server.
    cboServer->setCurrentIndex(std::max(index, 0));
    const bool several = cboServer->count() > 1;
    // Without this return each refresh would push the controls down by another row.
    if (several == m_serverRowShown)
        return;
    m_serverRowShown = several;
    // The row moves everything else down by its height, and back.
    const int shift = twipsToPixels(450) * (several ? 1 : -1);
    // Only direct children are moved, as deeper ones follow their parents. Child windows such as
    // the options dialog are left out, because their position is on the screen and not inside this
    // dialog.
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child != cboServer && child != m_serverLabel && !child->isWindow())
            child->move(child->x(), child->y() + shift);
    }
    setFixedSize(width(), height() + shift);
    m_serverLabel->setVisible(several);
    cboServer->setVisible(several);
}

// Falls back to the user name in the settings when the first server is chosen or the chosen one
// can no longer be found.
QString Sendfax::senderUser() const
{
    const QString server = selectedServer();
    if (!server.isEmpty() && m_state.furtherServers) {
        if (const FurtherServer* run = m_state.furtherServers->find(server))
            return run->definition().user;
    }
    return m_state.settings.appSettings.user;
}

void Sendfax::closeEvent(QCloseEvent* event)
{
    // A send still running ends as a Cancel would: nothing unsubmitted stays.
    if (m_sender && m_sender->isRunning())
        m_sender->cancel();
    QDialog::closeEvent(event);
    // Runs after the base class, which may refuse the close. Deletion is deferred because this
    // event is still being handled by the object. Buttons only hide the dialog and so never come
    // through here.
    if (event->isAccepted())
        deleteLater();
}

void Sendfax::CmdAddressBook_Click()
{
    if (m_state.settings.addressBookDefCount <= 0) {
        m_state.ui().message(tr("No address book defined"));
        return;
    }
    m_forms.openAddressBook();
}

void Sendfax::CmdBrowse_Click()
{
    // An empty function object cannot be called, so without a chooser the button does nothing.
    if (!chooseDocument)
        return;
    const QString path = chooseDocument(*this, faxfile->text());
    if (!path.isEmpty())
        faxfile->setText(path);
}

// Takes the path as typed, without testing it and without looking for duplicates; Send checks the
// documents. Clearing the field keeps the same path from being counted a second time as the one
// still in the field.
void Sendfax::CmdAddDoc_Click()
{
    if (faxfile->text().isEmpty())
        return;
    faxdocuments->addItem(faxfile->text());
    faxfile->clear();
}

void Sendfax::CmdRemoveDoc_Click()
{
    QListWidgetItem* item = faxdocuments->currentItem();
    // A list can have a current item that is not selected. Only a visibly selected entry is
    // removed.
    if (item == nullptr || !item->isSelected())
        return;
    faxfile->setText(item->text());
    // takeItem hands the item over to the caller, so it has to be deleted here. Its text must be
    // read before that.
    delete faxdocuments->takeItem(faxdocuments->row(item));
}

// An empty pick changes nothing. Otherwise both the field and the remembered entries are replaced,
// not added to: picking 123 and 456 gives "123; 456", and entries from an earlier pick are
// forgotten.
void Sendfax::pickRecipients(const std::vector<Recipient>& picked)
{
    if (picked.empty())
        return;
    QStringList numbers;
    for (const Recipient& r : picked)
        numbers << r.number;
    m_picked = picked;
    faxnumber->setText(numbers.join(QStringLiteral("; ")));
}

// Finds the entry by comparing numbers without blanks at the ends, so a number the user has edited
// since counts as typed by hand. Blanks inside matter: "12 34" does not match "1234". If two
// picked entries share a number, the first one is used for both.
std::optional<Recipient> Sendfax::pickedRecipient(const QString& number) const
{
    for (const Recipient& r : m_picked) {
        if (r.number.trimmed() == number.trimmed())
            return r;
    }
    return std::nullopt;
}

void Sendfax::CmdOptions_Click()
{
    // Made once and reused; as a child of this dialog it is deleted along with it. Options and
    // preview fields are therefore set afresh before each showing.
    if (m_options == nullptr)
        m_options = new frmSendOptions(this);
    m_options->setOptions(jobOptions);
    m_options->previewFields = previewCoverFields();
    m_state.ui().showModal(*m_options);
    // The options change, and are saved for the next dialog's constructor to load, only when the
    // user accepted them.
    if (!m_options->accepted)
        return;
    jobOptions = m_options->options();
    jobOptions.save(m_state.settings.registry());
}

CoverFields Sendfax::previewCoverFields() const
{
    // What is known before Send; the page count needs the documents read.
    CoverFields fields;
    fields.from = senderUser();
    fields.date = QLocale().toString(QDate::currentDate(), QLocale::LongFormat);
    // The preview shows the first recipient only. value(0) gives an empty text when no number has
    // been entered, where indexing would fail.
    fields.faxnumber = splitRecipients(faxnumber->text()).value(0);
    if (const std::optional<Recipient> entry = pickedRecipient(fields.faxnumber)) {
        fields.to = entry->contact.isEmpty() ? entry->name : entry->contact;
        fields.company = entry->company;
    }
    return fields;
}

// Everything that can refuse the fax comes first: connection, fields, documents, then the cover
// pages. Only after that is a FaxSender started; it reports back by signals, and its finished
// signal leads to sendFinished, which is also called directly when preparing the jobs fails.
void Sendfax::cmSend_Click()
{
    // The first server unless the user picked another.
    const QString server = selectedServer();
    ServerLink* link = m_state.serverLink(server);
    if (!link || !link->hasConnection()) {
        if (!server.isEmpty())
            m_state.ui().message(tr("Not connected to the fax server. The fax was not sent."));
        return;
    }
    if (m_sender && m_sender->isRunning())
        return;
    // From here on an attempt that fails reads as not sent in wasSent, even after an earlier one
    // that succeeded.
    m_sent = false;
    const QStringList numbers = splitRecipients(faxnumber->text());
    if (!fieldsSendable(numbers) || !documentsSendable())
        return;
    // A session the server dropped meanwhile is taken up again first; only
    // then does anything of this job go out.
    if (link->reconnector() && !link->reconnector()->reconnectNow()) {
        m_state.ui().message(tr("Not connected to the fax server. The fax was not sent."));
        return;
    }
    const AppSettings& settings = m_state.settings.appSettings;
    const ServerLogin login = link->login();
    std::vector<SendRecipient> recipients;
    try {
        // Cover pages first: a template that fails sends nothing.
        const QStringList covers = jobOptions.coverPage ? makeCoverPages(numbers) : QStringList();
        // covers is either empty or holds one path per number in the same order, so the same index
        // serves both lists.
        for (qsizetype i = 0; i < numbers.size(); ++i) {
            SendRecipient r;
            r.number = numbers[i];
            // A picked entry's fine flag is for its own job only.
            JobOptions options = jobOptions;
            options.resolution =
                recipientResolution(jobOptions.resolution, pickedRecipient(numbers[i]));
            for (const JobParameter& p :
                 jobParameters(options, login.user, numbers[i], settings.emailaddress))
                r.parameters.emplace_back(p.name, p.value);
            if (!covers.isEmpty())
                r.coverPage = covers[i];
            recipients.push_back(std::move(r));
        }
    } catch (const FaxError& e) {
        // A failure while preparing is reported in the same way as one during the send, so the
        // message and the handling of the fields stay in one place.
        SendOutcome outcome;
        outcome.count = int(numbers.size());
        outcome.failure = SessionFailure{e, false, false};
        sendFinished(numbers, outcome);
        return;
    }
    // The path still in the field counts as the first document, added or not.
    QStringList documents;
    if (!faxfile->text().isEmpty())
        documents << faxfile->text();
    for (int row = 0; row < faxdocuments->count(); ++row)
        documents << faxdocuments->item(row)->text();

    FaxSession& session = link->session();
    // Each send on a session of its own, logged in as the server's and with
    // the same dialogue log; the component is loaded by now.
    ComponentLoader& components = m_state.services.components;
    // The captured references name objects held by m_state, not locals of this method, so the
    // function can still be called after cmSend_Click has returned. When no connection could be
    // created it returns null, with error passed on to create for the reason; an unreadable debug
    // level counts as 0.
    const auto makeConnection = [&components, &settings](QString& error) {
        std::unique_ptr<FaxConnection> conn = components.create(FAX_PROGID, error);
        if (conn)
            conn->setdebuginfo(parseDebugLevel(settings.debuglevel).value_or(0), settings.logfile);
        return conn;
    };
    m_sender =
        new FaxSender(session, {login.server, login.user, login.password}, makeConnection, this);
    // An inline session runs on this thread: its pauses keep the windows painted.
    if (session.mode() == FaxSession::Mode::Inline)
        m_sender->setPause([this](int ms) { m_state.ui().wait(ms); });
    const int count = int(numbers.size());
    // Remembers the index for bytesProgress, which carries only bytes. Index 1 of 4 puts the bar
    // at 250 and shows "Sending 2 of 4".
    connect(m_sender, &FaxSender::recipientStarted, this, [this, &session](int index, int total) {
        m_recipientIndex = index;
        m_progress->setValue(index * 1000 / total);
        m_progress->setFormat(tr("Sending %1 of %2").arg(index + 1).arg(total));
        session.setActivity(tr("Sending %1 of %2").arg(index + 1).arg(total));
    });
    connect(m_sender, &FaxSender::submitting, this, [this](int index, int total) {
        // The bar stays full during the submits; only the text counts on.
        m_progress->setValue(1000);
        m_progress->setFormat(tr("Submitting %1 of %2").arg(index + 1).arg(total));
    });
    connect(m_sender, &FaxSender::bytesProgress, this, [this, count](qint64 done, qint64 total) {
        if (total <= 0)
            return;
        // Capped at the whole, so that a count beyond the total cannot run into the next
        // recipient's share. Half the bytes of index 1 with 4 recipients give (1 + 0.5) * 1000 / 4
        // = 375.
        const double part = double(std::min(done, total)) / double(total);
        m_progress->setValue(int((m_recipientIndex + part) * 1000 / count));
    });
    connect(m_sender, &FaxSender::documentMissing, this, [this](const QString& path) {
        m_state.ui().message(tr("File %1 not exists.").arg(path));
    });
    // The numbers are captured as they were at Send, because the outcome's positions refer to that
    // list and the number field can still be edited during the send.
    connect(m_sender, &FaxSender::finished, this, [this, numbers](const SendOutcome& outcome) {
        // Its last signal: released once that has returned.
        m_sender->deleteLater();
        // Cleared before sendFinished, so that whatever follows from there no longer finds the
        // finished sender.
        m_sender = nullptr;
        sendFinished(numbers, outcome);
    });
    // Comes before start, as do the connections above: should the send end before start returns,
    // the switch back in sendFinished still comes last.
    setSending(true);
    m_sender->start(recipients, documents);
}

void Sendfax::setSending(bool sending)
{
    m_progress->setVisible(sending);
    if (sending) {
        m_progress->setValue(0);
        m_progress->setFormat(QString());
    }
    // Cancel is left out on purpose of this list's effect: it must stay usable to end the send.
    // The text fields and the server choice are not locked either.
    for (QPushButton* button :
         {m_cmdAddressBook, m_cmdBrowse, m_cmdAddDoc, m_cmdRemoveDoc, m_cmdOptions, m_cmSend})
        button->setEnabled(!sending);
}

// Splits the numbers by position into sent, unknown and not sent. With A, B, C, D, one submitted
// and unknown at 1, A was sent, B is unknown, and C and D were not sent. With a negative unknown,
// B, C and D all count as not sent.
void Sendfax::sendFinished(const QStringList& numbers, const SendOutcome& outcome)
{
    setSending(false);
    if (!outcome.failure) {
        m_sent = true;
        hide();
        return;
    }
    const SessionFailure& failure = *outcome.failure;
    const int unknown = outcome.unknown;
    const QStringList sent = numbers.mid(0, outcome.submitted);
    const QStringList fateUnknown = unknown >= 0 ? numbers.mid(unknown, 1) : QStringList();
    const QStringList notSent = numbers.mid(unknown >= 0 ? unknown + 1 : outcome.submitted);
    // Not sent, or not known to be: say why, and leave everything as
    // entered, but for the numbers already sent, so that the user can mend
    // and retry without sending anything twice.
    QString text;
    // A cancel takes precedence over any error text. The longer "not sent" wording is used only
    // when nothing was submitted, as it would be untrue after a partial send.
    if (failure.cancelled)
        text = tr("The send was cancelled.");
    else if (failure.error.text() == FaxSession::notConnectedText() && outcome.submitted == 0)
        text = tr("Not connected to the fax server. The fax was not sent.");
    else
        text = failure.error.text();
    // For a single number whose fate is known the reason says it all; otherwise the message also
    // lists what became of each number.
    if (numbers.size() > 1 || !fateUnknown.isEmpty()) {
        text += QStringLiteral("\n\n");
        if (!sent.isEmpty())
            text += tr("Sent to: %1").arg(sent.join(QStringLiteral("; "))) + QLatin1Char('\n');
        if (!fateUnknown.isEmpty())
            text += tr("Not known whether sent to: %1 (the connection broke during the submit; "
                       "see the Outbox)")
                        .arg(fateUnknown.join(QStringLiteral("; "))) +
                    QLatin1Char('\n');
        if (!notSent.isEmpty())
            text += tr("Not sent to: %1").arg(notSent.join(QStringLiteral("; ")));
        // The last line is missing when no number is left unsent, which would leave a line break
        // at the end.
        if (text.endsWith(QLatin1Char('\n')))
            text.chop(1);
    }
    m_state.ui().message(text);
    // In the example above the field becomes "B; C; D". The number of unknown fate stays in it, so
    // the user has to decide about it before sending again.
    if (!sent.isEmpty())
        faxnumber->setText((fateUnknown + notSent).join(QStringLiteral("; ")));
}

// Builds the parameters with the same jobParameters call the send uses, so the limits are tested
// on the values as they would go out. It stops at the first problem found.
bool Sendfax::fieldsSendable(const QStringList& numbers)
{
    const AppSettings& settings = m_state.settings.appSettings;
    for (const QString& number : numbers) {
        for (const JobParameter& p :
             jobParameters(jobOptions, senderUser(), number, settings.emailaddress)) {
            const ParameterProblem problem = parameterProblem(p);
            if (problem == ParameterProblem::None)
                continue;
            // Trimmed for the comparisons and the message only; the length limit is looked up with
            // the name as it stands.
            const QString name = p.name.trimmed();
            QString field;
            if (name == QLatin1String("DIALSTRING"))
                field = tr("The fax number");
            else if (name == QLatin1String("FROMUSER"))
                field = tr("The user name");
            else if (name == QLatin1String("NOTIFYADDR"))
                field = tr("The e-mail address in the settings");
            else
                field = tr("The job parameter %1").arg(name);
            // Any problem other than TooLong is reported as a line break, so a new kind of problem
            // would need a text of its own here.
            m_state.ui().message(
                problem == ParameterProblem::TooLong
                    ? tr("%1 is longer than the fax server can take (at most %2 characters).")
                          .arg(field)
                          .arg(maxParameterValue(p.name))
                    : tr("%1 holds a line break, which the fax server cannot take.").arg(field));
            // The number is the only one of these values that can be corrected in this dialog
            // itself.
            if (name == QLatin1String("DIALSTRING"))
                faxnumber->setFocus(Qt::OtherFocusReason);
            return false;
        }
    }
    return true;
}

// Collects the field's path and then the list, just as cmSend_Click and makeCoverPages do. The
// three must agree, or a document could be sent unchecked or missing from the page count. With no
// documents at all it returns true.
bool Sendfax::documentsSendable()
{
    QStringList documents;
    if (!faxfile->text().isEmpty())
        documents << faxfile->text();
    for (int row = 0; row < faxdocuments->count(); ++row)
        documents << faxdocuments->item(row)->text();
    for (const QString& path : documents) {
        const QString problem = documentProblem(path);
        if (!problem.isEmpty()) {
            m_state.ui().message(problem);
            return false;
        }
    }
    return true;
}

// Reads the template and counts the pages once, then renders one PDF per number. The paths come
// back in the order of numbers, which cmSend_Click needs to match them up.
QStringList Sendfax::makeCoverPages(const QStringList& numbers)
{
    QString html = builtinCoverTemplate();
    QString imageFolder;
    if (!jobOptions.coverTemplate.isEmpty()) {
        QString error;
        if (!loadCoverTemplate(jobOptions.coverTemplate, html, error))
            throw FaxError(0, error);
        imageFolder = QFileInfo(jobOptions.coverTemplate).absolutePath();
    }

    // The fax's pages, this cover included; left empty when a document
    // cannot be counted rather than shown wrong.
    QStringList documents;
    if (!faxfile->text().isEmpty())
        documents << faxfile->text();
    for (int row = 0; row < faxdocuments->count(); ++row)
        documents << faxdocuments->item(row)->text();
    // Starts at 1 for the cover itself: documents of 3 and 2 pages give 6.
    int pages = 1;
    bool counted = true;
    for (const QString& path : documents) {
        // A file that does not exist adds no pages and does not make the count unknown.
        if (!FileExists(path))
            continue;
        QString stopped;
        const std::optional<int> n = documentPages(path, &stopped);
        if (!stopped.isEmpty())
            m_state.ui().message(stopped + QStringLiteral("\n\n") +
                                 tr("The cover page is sent without the number of pages."));
        // Once false it stays false, so a single uncounted document leaves the page field empty
        // whatever the others add up to.
        counted = counted && n.has_value();
        pages += n.value_or(0);
    }

    CoverFields fields;
    fields.from = senderUser();
    fields.date = QLocale().toString(QDate::currentDate(), QLocale::LongFormat);
    fields.pages = counted ? QString::number(pages) : QString();
    fields.subject = jobOptions.coverSubject;
    fields.comment = jobOptions.coverComment;
    QStringList paths;
    for (const QString& number : numbers) {
        fields.faxnumber = number;
        const std::optional<Recipient> entry = pickedRecipient(number);
        // Uses the contact, else the entry's name, and nothing for a number typed by hand. This
        // and the company are set anew in each round, as fields is shared and would otherwise
        // carry the previous recipient's details over.
        fields.to = !entry ? QString() : entry->contact.isEmpty() ? entry->name : entry->contact;
        fields.company = entry ? entry->company : QString();
        const QString path = m_state.tempFiles.MakeTempFileName(QStringLiteral(".pdf"));
        QString error;
        if (path.isEmpty())
            throw FaxError(0, tr("No temporary file for the cover page could be made."));
        if (!renderCoverPdf(fillCoverTemplate(html, fields), jobOptions.pageSize, path, error,
                            imageFolder))
            throw FaxError(0, error);
        paths << path;
    }
    return paths;
}

void Sendfax::cmdCancel_Click()
{
    // During a send Cancel ends the send; the dialog stays with what it holds.
    if (m_sender && m_sender->isRunning()) {
        m_sender->cancel();
        return;
    }
    // Hiding instead of closing keeps closeEvent, and with it the deletion of the dialog, out of
    // play.
    hide();
}

} // namespace tolvex
