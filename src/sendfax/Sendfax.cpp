#include "sendfax/Sendfax.h"

#include "addressbook/frmAddressBook.h"
#include "app/appstate.h"
#include "app/forms.h"
#include "app/reconnector.h"
#include "common/fileutils.h"
#include "common/twips.h"
#include "mainwindow/placedform.h"
#include "sendfax/coverpage.h"
#include "sendfax/covertemplate.h"
#include "sendfax/documentcheck.h"
#include "sendfax/frmSendOptions.h"

#include <QCloseEvent>
#include <QDate>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLocale>
#include <QPushButton>

namespace tolvex {

namespace {

void place(QWidget* widget, int left, int top, int width, int height)
{
    widget->setGeometry(twipsToPixels(left), twipsToPixels(top), twipsToPixels(width),
                        twipsToPixels(height));
}

QPushButton* makeButton(QWidget* parent, const char* name, const QString& caption)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    // Enter in a text box must not send a half-typed fax.
    button->setAutoDefault(false);
    return button;
}

constexpr int DELETE_ATTEMPTS = 10;
constexpr int DELETE_RETRY_MS = 200;

QString chooseWithFileDialog(QWidget& parent, const QString& startPath)
{
    return QFileDialog::getOpenFileName(
        &parent, Sendfax::tr("Choose a document"), startPath,
        Sendfax::tr("Fax documents (*.ps *.eps *.pdf *.tif *.tiff);;All files (*)"));
}

} // namespace

Sendfax::Sendfax(AppState& state, Forms& forms, QWidget* parent)
    : QDialog(parent), chooseDocument(chooseWithFileDialog),
      jobOptions(JobOptions::load(state.settings.registry())), m_state(state), m_forms(forms)
{
    setObjectName(QStringLiteral("Sendfax"));
    setWindowTitle(tr("Send a fax"));
    setModal(true);
    setFixedSize(twipsToPixels(5850), twipsToPixels(4140));

    auto* numberLabel = new QLabel(tr("&Fax number:"), this);
    numberLabel->setObjectName(QStringLiteral("Label1"));
    place(numberLabel, 120, 180, 1095, 255);
    faxnumber = new QLineEdit(this);
    faxnumber->setObjectName(QStringLiteral("faxnumber"));
    place(faxnumber, 1260, 120, 3135, 315);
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
    QStringView rest(jobNewResult);
    const qsizetype marker = rest.indexOf(QLatin1String("jobid:"), 0, Qt::CaseInsensitive);
    if (marker >= 0)
        rest = rest.mid(marker + 6);
    rest = rest.trimmed();
    qsizetype digits = 0;
    while (digits < rest.size() && rest[digits].isDigit() && digits < 9)
        ++digits;
    bool ok = false;
    const int id = rest.left(digits).toInt(&ok);
    if (!ok || id <= 0)
        return std::nullopt;
    return id;
}

void Sendfax::closeEvent(QCloseEvent* event)
{
    QDialog::closeEvent(event);
    if (event->isAccepted())
        deleteLater();
}

void Sendfax::CmdAddressBook_Click()
{
    if (m_state.settings.addressBookDefCount <= 0) {
        m_state.ui().message(tr("No address book defined"));
        return;
    }
    m_forms.addressBook().Open();
}

void Sendfax::CmdBrowse_Click()
{
    if (!chooseDocument)
        return;
    const QString path = chooseDocument(*this, faxfile->text());
    if (!path.isEmpty())
        faxfile->setText(path);
}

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
    if (item == nullptr || !item->isSelected())
        return;
    faxfile->setText(item->text());
    delete faxdocuments->takeItem(faxdocuments->row(item));
}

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
    if (m_options == nullptr)
        m_options = new frmSendOptions(this);
    m_options->setOptions(jobOptions);
    m_options->previewFields = previewCoverFields();
    m_state.ui().showModal(*m_options);
    if (!m_options->accepted)
        return;
    jobOptions = m_options->options();
    jobOptions.save(m_state.settings.registry());
}

CoverFields Sendfax::previewCoverFields() const
{
    // What is known before Send; the page count needs the documents read.
    CoverFields fields;
    fields.from = m_state.settings.appSettings.user;
    fields.date = QLocale().toString(QDate::currentDate(), QLocale::LongFormat);
    fields.faxnumber = splitRecipients(faxnumber->text()).value(0);
    if (const std::optional<Recipient> entry = pickedRecipient(fields.faxnumber)) {
        fields.to = entry->contact.isEmpty() ? entry->name : entry->contact;
        fields.company = entry->company;
    }
    return fields;
}

void Sendfax::cmSend_Click()
{
    if (!m_state.faxconn)
        return;
    m_sent = false;
    const QStringList numbers = splitRecipients(faxnumber->text());
    if (!fieldsSendable(numbers) || !documentsSendable())
        return;
    // A session the server dropped meanwhile is taken up again first; only
    // then does anything of this job go out.
    if (m_state.reconnector && !m_state.reconnector->reconnectNow()) {
        m_state.ui().message(tr("Not connected to the fax server. The fax was not sent."));
        return;
    }
    ServerCall guard(m_state);
    std::vector<std::optional<int>> made;
    int submitted = 0;
    try {
        submitJobs(numbers, made, submitted);
    } catch (const FaxError& e) {
        // Not sent, or not known to be: say why, take every job not
        // submitted off the server and leave
        // everything as entered so the user can mend and retry.
        QString text = e.text();
        if (numbers.size() > 1) {
            const QStringList sent = numbers.mid(0, submitted);
            const QStringList notSent = numbers.mid(submitted);
            text += QStringLiteral("\n\n");
            if (!sent.isEmpty())
                text += tr("Sent to: %1").arg(sent.join(QStringLiteral("; "))) + QLatin1Char('\n');
            text += tr("Not sent to: %1").arg(notSent.join(QStringLiteral("; ")));
        }
        m_state.ui().message(text);
        // A broken connection is not retried here (a job may already have
        // reached the server); the session is taken up again meanwhile.
        if (m_state.reconnector && m_state.reconnector->lostBy(e))
            return;
        for (std::size_t i = std::size_t(submitted); i < made.size(); ++i)
            discardJob(made[i]);
        return;
    }
    m_sent = true;
    hide();
}

bool Sendfax::fieldsSendable(const QStringList& numbers)
{
    const AppSettings& settings = m_state.settings.appSettings;
    for (const QString& number : numbers) {
        for (const JobParameter& p :
             jobParameters(jobOptions, settings.user, number, settings.emailaddress)) {
            const ParameterProblem problem = parameterProblem(p);
            if (problem == ParameterProblem::None)
                continue;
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
            m_state.ui().message(
                problem == ParameterProblem::TooLong
                    ? tr("%1 is longer than the fax server can take (at most %2 characters).")
                          .arg(field)
                          .arg(maxParameterValue(p.name))
                    : tr("%1 holds a line break, which the fax server cannot take.").arg(field));
            if (name == QLatin1String("DIALSTRING"))
                faxnumber->setFocus(Qt::OtherFocusReason);
            return false;
        }
    }
    return true;
}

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

void Sendfax::submitJobs(const QStringList& numbers, std::vector<std::optional<int>>& made,
                         int& submitted)
{
    FaxConnection& conn = *m_state.faxconn;
    const AppSettings& settings = m_state.settings.appSettings;

    // Every job is made before any is submitted, so that a failure while
    // making them sends nothing. The documents go up once, with the first
    // job; the later ones name the same uploads and the server links each
    // into its own job.
    // Cover pages first: a template that fails sends nothing.
    const QStringList covers = jobOptions.coverPage ? makeCoverPages(numbers) : QStringList();
    QStringList stored;
    for (qsizetype i = 0; i < numbers.size(); ++i) {
        made.push_back(jobIdFrom(conn.job_new()));
        JobOptions options = jobOptions;
        options.resolution =
            recipientResolution(jobOptions.resolution, pickedRecipient(numbers[i]));
        for (const JobParameter& p :
             jobParameters(options, settings.user, numbers[i], settings.emailaddress))
            conn.job_param_set(p.name, p.value);
        if (!covers.isEmpty())
            conn.job_param_set(QStringLiteral("DOCUMENT "), conn.storefile(covers[i]));
        if (i == 0) {
            // The path still in the field counts as the first document, added or not.
            if (!faxfile->text().isEmpty())
                attachDocument(faxfile->text(), stored);
            for (int row = 0; row < faxdocuments->count(); ++row)
                attachDocument(faxdocuments->item(row)->text(), stored);
        } else {
            for (const QString& name : stored)
                conn.job_param_set(QStringLiteral("DOCUMENT "), name);
        }
    }

    for (std::size_t i = 0; i < made.size(); ++i) {
        // A single job is still the current one.
        if (made.size() > 1) {
            if (!made[i])
                throw FaxError(0, tr("The fax server gave no job number."));
            conn.job_select(*made[i]);
        }
        conn.submitjob();
        ++submitted;
    }
}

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
    int pages = 1;
    bool counted = true;
    for (const QString& path : documents) {
        if (!FileExists(path))
            continue;
        QString stopped;
        const std::optional<int> n = documentPages(path, &stopped);
        if (!stopped.isEmpty())
            m_state.ui().message(stopped + QStringLiteral("\n\n") +
                                 tr("The cover page is sent without the number of pages."));
        counted = counted && n.has_value();
        pages += n.value_or(0);
    }

    CoverFields fields;
    fields.from = m_state.settings.appSettings.user;
    fields.date = QLocale().toString(QDate::currentDate(), QLocale::LongFormat);
    fields.pages = counted ? QString::number(pages) : QString();
    fields.subject = jobOptions.coverSubject;
    fields.comment = jobOptions.coverComment;
    QStringList paths;
    for (const QString& number : numbers) {
        fields.faxnumber = number;
        const std::optional<Recipient> entry = pickedRecipient(number);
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

void Sendfax::attachDocument(const QString& path, QStringList& stored)
{
    if (!FileExists(path)) {
        m_state.ui().message(tr("File %1 not exists.").arg(path));
        return;
    }
    FaxConnection& conn = *m_state.faxconn;
    stored << conn.storefile(path);
    conn.job_param_set(QStringLiteral("DOCUMENT "), stored.last());
}

void Sendfax::discardJob(std::optional<int> jobId)
{
    if (!jobId)
        return;
    FaxConnection& conn = *m_state.faxconn;
    // A job that was never submitted is suspended and deletes at once. One
    // the scheduler refused is moved to doneq, and for a moment the
    // scheduler still holds its file locked, so deleting is tried again.
    // The user has already been told why the send failed, so failures here
    // stay quiet; a failure of the connection itself ends the attempt.
    try {
        conn.job_select(*jobId);
        for (int attempt = 1;; ++attempt) {
            try {
                conn.job_delete();
                return;
            } catch (const FaxError& e) {
                if (e.code() == 0 || attempt == DELETE_ATTEMPTS)
                    return;
            }
            if (attempt == 1) {
                try {
                    conn.job_kill();
                } catch (const FaxError& e) {
                    if (e.code() == 0)
                        return;
                }
            }
            m_state.ui().wait(DELETE_RETRY_MS);
        }
    } catch (const FaxError&) {
    }
}

void Sendfax::cmdCancel_Click()
{
    hide();
}

} // namespace tolvex
