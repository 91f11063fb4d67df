// SPDX-License-Identifier: GPL-3.0-or-later
#include "sendfax/frmSendOptions.h"

#include "sendfax/coverpage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

namespace tolvex {

namespace {

// Builds the modal options dialog and moves a JobOptions into its widgets (setOptions) and out
// again (options). Ok and Cancel both only hide the window, so the accepted flag is what tells
// them apart. Changes to the cover fields or the page size restart a single-shot timer, and its
// timeout draws the preview from the widgets' current values. The rows of the combo boxes stand
// for enum values by position, so their order is tied to the enums in joboptions.h.
template <typename W> W* named(W* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

constexpr int PREVIEW_WIDTH = 170;
constexpr int PREVIEW_DELAY_MS = 300;

QString chooseWithFileDialog(QWidget& parent, const QString& startPath)
{
    return QFileDialog::getOpenFileName(
        &parent, frmSendOptions::tr("Choose a cover template"), startPath,
        frmSendOptions::tr("HTML files (*.html *.htm);;All files (*)"));
}

} // namespace

frmSendOptions::frmSendOptions(QWidget* parent)
    : QDialog(parent), chooseTemplate(chooseWithFileDialog)
{
    setObjectName(QStringLiteral("frmSendOptions"));
    setWindowTitle(tr("Options"));
    setModal(true);

    resolution = named(new QComboBox(this), "resolution");
    // setOptions and options rely on this order: row 0 is Normal, row 1 is Fine.
    resolution->addItem(tr("Normal (98 lpi)"));
    resolution->addItem(tr("Fine (196 lpi)"));

    sendNow = named(new QRadioButton(tr("&Now"), this), "sendNow");
    sendLater = named(new QRadioButton(tr("&At:"), this), "sendLater");
    sendtime = named(new QDateTimeEdit(this), "sendtime");
    sendtime->setCalendarPopup(true);
    sendtime->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    auto* when = new QHBoxLayout;
    when->addWidget(sendNow);
    when->addWidget(sendLater);
    when->addWidget(sendtime, 1);

    killtime = named(new QSpinBox(this), "killtime");
    killtime->setRange(1, JobOptions::MAX_KILL_HOURS);
    killtime->setSuffix(tr(" h"));
    maxtries = named(new QSpinBox(this), "maxtries");
    maxtries->setRange(1, JobOptions::MAX_ATTEMPTS);
    maxdials = named(new QSpinBox(this), "maxdials");
    maxdials->setRange(1, JobOptions::MAX_ATTEMPTS);

    notify = named(new QComboBox(this), "notify");
    // The rows follow the order of Notification, since index and enum are cast into each other; a
    // row inserted in between would make the casts give the wrong value.
    notify->addItem(tr("None"));
    notify->addItem(tr("When done"));
    notify->addItem(tr("When requeued"));
    notify->addItem(tr("When done or requeued"));

    pagesize = named(new QComboBox(this), "pagesize");
    // The rows follow PageSize in the same way: row 2 is Letter, as PageSize::Letter has the value
    // 2. updatePreview casts this index too.
    pagesize->addItem(tr("Server default"));
    pagesize->addItem(QStringLiteral("A4"));
    pagesize->addItem(QStringLiteral("Letter"));
    pagesize->addItem(QStringLiteral("Legal"));

    coverpage = named(new QCheckBox(tr("Send a &cover page"), this), "coverpage");
    coversubject = named(new QLineEdit(this), "coversubject");
    covercomment = named(new QPlainTextEdit(this), "covercomment");
    // Tab moves on to the next field instead of being typed into the comment, so the form can be
    // walked through by keyboard.
    covercomment->setTabChangesFocus(true);
    covercomment->setFixedHeight(covercomment->fontMetrics().lineSpacing() * 5);
    covertemplate = named(new QLineEdit(this), "covertemplate");
    covertemplate->setPlaceholderText(tr("built-in template"));
    auto* cmdTemplate = named(new QPushButton(QStringLiteral("..."), this), "CmdTemplate");
    cmdTemplate->setToolTip(tr("Choose a cover template"));
    // An auto-default button becomes the default one while it has the focus, and Enter would then
    // press it instead of Ok.
    cmdTemplate->setAutoDefault(false);
    cmdTemplate->setFixedWidth(cmdTemplate->fontMetrics().horizontalAdvance(QStringLiteral("...")) *
                               4);
    auto* templateRow = new QHBoxLayout;
    templateRow->addWidget(covertemplate, 1);
    templateRow->addWidget(cmdTemplate);

    coverpreview = named(new QLabel(this), "coverpreview");
    // Error texts appear here as well as the picture; with Qt's automatic detection, one that
    // looks like markup would be shown as rich text.
    coverpreview->setTextFormat(Qt::PlainText);
    coverpreview->setWordWrap(true);
    coverpreview->setAlignment(Qt::AlignCenter);
    coverpreview->setFrameShape(QFrame::Box);
    // A4 is the tallest usual page but Legal; the page is scaled into it.
    coverpreview->setFixedSize(PREVIEW_WIDTH, PREVIEW_WIDTH * 1414 / 1000);
    m_previewTimer.setSingleShot(true);
    m_previewTimer.setInterval(PREVIEW_DELAY_MS);

    auto* cmdOk = named(new QPushButton(tr("&Ok"), this), "CmdOk");
    cmdOk->setDefault(true);
    auto* cmdCancel = named(new QPushButton(tr("Cance&l"), this), "CmdCancel");
    cmdCancel->setAutoDefault(false);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(cmdOk);
    bottom->addWidget(cmdCancel);

    auto* form = new QFormLayout(this);
    form->addRow(tr("&Resolution:"), resolution);
    form->addRow(tr("Send:"), when);
    form->addRow(tr("&Kill time:"), killtime);
    form->addRow(tr("Maximum &tries:"), maxtries);
    form->addRow(tr("Maximum &dials:"), maxdials);
    form->addRow(tr("E-&mail notification:"), notify);
    form->addRow(tr("&Page size:"), pagesize);
    form->addRow(coverpage);
    form->addRow(tr("&Subject:"), coversubject);
    form->addRow(tr("Comm&ent:"), covercomment);
    form->addRow(tr("Cover template:"), templateRow);
    auto* previewLabel = new QLabel(tr("Cover preview:"), this);
    form->addRow(previewLabel, coverpreview);
    // A picture takes no keyboard focus, so its caption needs no mnemonic.
    previewLabel->setBuddy(nullptr);
    form->addRow(bottom);

    // Connected only after the combo boxes are filled: the first item added to pagesize moves its
    // index from -1 to 0, which would otherwise start the preview timer during construction.
    connect(cmdOk, &QPushButton::clicked, this, &frmSendOptions::CmdOk_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmSendOptions::CmdCancel_Click);
    connect(cmdTemplate, &QPushButton::clicked, this, &frmSendOptions::CmdTemplate_Click);
    connect(sendLater, &QRadioButton::toggled, this, &frmSendOptions::sendLater_Toggled);
    connect(coverpage, &QCheckBox::toggled, this, &frmSendOptions::coverpage_Toggled);
    connect(&m_previewTimer, &QTimer::timeout, this, &frmSendOptions::updatePreview);
    connect(coversubject, &QLineEdit::textChanged, this, &frmSendOptions::schedulePreview);
    connect(covercomment, &QPlainTextEdit::textChanged, this, &frmSendOptions::schedulePreview);
    connect(covertemplate, &QLineEdit::textChanged, this, &frmSendOptions::schedulePreview);
    connect(pagesize, &QComboBox::currentIndexChanged, this, &frmSendOptions::schedulePreview);
}

// Has to run before each showing: it clears accepted, without which an earlier Ok would still
// count after a Cancel. The spin boxes clamp numbers outside their range.
void frmSendOptions::setOptions(const JobOptions& o)
{
    accepted = false;
    resolution->setCurrentIndex(o.resolution == Resolution::Fine ? 1 : 0);
    // Both calls are needed. The checked button of an exclusive group cannot be unchecked
    // directly, so when "At" was checked and there is no send time, this line changes nothing and
    // checking "Now" is what clears it.
    sendLater->setChecked(o.sendTime.has_value());
    sendNow->setChecked(!o.sendTime.has_value());
    // A later time offered by default: one hour from now, to the minute.
    const QDateTime inAnHour = QDateTime::currentDateTime().addSecs(3600);
    // At 14:37:52 this offers 15:37:00; the seconds are dropped because the field does not show
    // them and the user could not see what is sent.
    sendtime->setDateTime(o.sendTime.value_or(
        QDateTime(inAnHour.date(), QTime(inAnHour.time().hour(), inAnHour.time().minute()))));
    // toggled comes only with a change. On a first showing without a send time sendLater is
    // already unchecked, so the field would stay enabled without this line.
    sendtime->setEnabled(o.sendTime.has_value());
    killtime->setValue(o.killHours);
    maxtries->setValue(o.maxTries);
    maxdials->setValue(o.maxDials);
    notify->setCurrentIndex(static_cast<int>(o.notification));
    pagesize->setCurrentIndex(static_cast<int>(o.pageSize));
    coverpage->setChecked(o.coverPage);
    coversubject->setText(o.coverSubject);
    covercomment->setPlainText(o.coverComment);
    covertemplate->setText(o.coverTemplate);
    // Called directly because setChecked emits nothing when the state stays the same. It also
    // schedules a preview, which is needed when only previewFields changed since the last showing.
    coverpage_Toggled(o.coverPage);
}

// Reads the widgets as they stand, whatever button was pressed. After Cancel they still hold the
// abandoned edits, so accepted has to be looked at first.
JobOptions frmSendOptions::options() const
{
    JobOptions o;
    o.resolution = resolution->currentIndex() == 1 ? Resolution::Fine : Resolution::Normal;
    // The disabled time field still holds a time; leaving sendTime empty is what makes the job go
    // now.
    if (sendLater->isChecked())
        o.sendTime = sendtime->dateTime();
    o.killHours = killtime->value();
    o.maxTries = maxtries->value();
    o.maxDials = maxdials->value();
    o.notification = static_cast<Notification>(notify->currentIndex());
    o.pageSize = static_cast<PageSize>(pagesize->currentIndex());
    o.coverPage = coverpage->isChecked();
    o.coverSubject = coversubject->text();
    o.coverComment = covercomment->toPlainText();
    o.coverTemplate = covertemplate->text();
    return o;
}

void frmSendOptions::CmdOk_Click()
{
    // Set before hide(), because hiding a dialog run with exec() ends its loop, and the flag must
    // be in place when the caller goes on.
    accepted = true;
    hide();
}

void frmSendOptions::CmdCancel_Click()
{
    hide();
}

void frmSendOptions::CmdTemplate_Click()
{
    // The function is a public member and may have been emptied; calling an empty std::function
    // throws.
    if (!chooseTemplate)
        return;
    const QString path = chooseTemplate(*this, covertemplate->text());
    // An empty path means nothing was chosen, so the template entered before stays.
    if (!path.isEmpty())
        covertemplate->setText(path);
}

void frmSendOptions::schedulePreview()
{
    // Starting a running timer begins its interval anew, so edits less than PREVIEW_DELAY_MS apart
    // lead to one rendering after the last of them.
    m_previewTimer.start();
}

void frmSendOptions::updatePreview()
{
    // A direct call also settles a pending one; otherwise the timer would soon render the same
    // page again.
    m_previewTimer.stop();
    coverpreview->clear();
    if (!coverpage->isChecked()) {
        coverpreview->setText(tr("No cover page"));
        return;
    }
    // Used as it is when no template path is entered.
    QString html = builtinCoverTemplate();
    QString folder;
    QString error;
    const QString path = covertemplate->text();
    if (!path.isEmpty()) {
        if (!loadCoverTemplate(path, html, error)) {
            coverpreview->setText(error);
            return;
        }
        folder = QFileInfo(path).absolutePath();
    }
    // A copy, so that previewFields keeps what it was given while subject and comment are taken
    // from the widgets.
    CoverFields fields = previewFields;
    fields.subject = coversubject->text();
    fields.comment = covercomment->toPlainText();
    const QImage page = renderCoverPreview(fillCoverTemplate(html, fields),
                                           static_cast<PageSize>(pagesize->currentIndex()),
                                           PREVIEW_WIDTH, error, folder);
    if (page.isNull()) {
        coverpreview->setText(error);
        return;
    }
    // The label's inner area is a little smaller than 170 by 240 pixels, because of the frame. A
    // page of Legal shape is taller in proportion, so its height sets the scale and it comes out
    // narrower than the label.
    coverpreview->setPixmap(QPixmap::fromImage(page.scaled(
        coverpreview->contentsRect().size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void frmSendOptions::sendLater_Toggled(bool on)
{
    sendtime->setEnabled(on);
}

void frmSendOptions::coverpage_Toggled(bool on)
{
    coversubject->setEnabled(on);
    covercomment->setEnabled(on);
    covertemplate->setEnabled(on);
    // Needed in both directions: switching the cover off replaces the picture with the notice.
    schedulePreview();
}

} // namespace tolvex
