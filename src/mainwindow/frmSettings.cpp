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
#include <QPushButton>
#include <QRegularExpression>

namespace tolvex {

frmSettings::frmSettings(AppState& state, Forms& forms, QWidget* parent)
    : QDialog(parent), m_state(state), m_forms(forms)
{
    setObjectName(QStringLiteral("frmSettings"));
    setWindowTitle(tr("Settings"));
    resize(twipsToPixels(6600), twipsToPixels(3400));

    auto* grid = new QGridLayout(this);
    int row = 0;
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
    connect(m_textindex, &QCheckBox::toggled, m_textindexlanguages, &QWidget::setEnabled);

    auto* cmdOk = new QPushButton(tr("&OK"), this);
    cmdOk->setObjectName(QStringLiteral("CmdOK"));
    cmdOk->setDefault(true);
    auto* cmdCancel = new QPushButton(tr("&Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(cmdOk);
    bottom->addWidget(cmdCancel);
    bottom->addStretch();
    grid->addLayout(bottom, row, 0, 1, 2);
    grid->setColumnStretch(1, 1);

    connect(cmdOk, &QPushButton::clicked, this, &frmSettings::CmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmSettings::cmdCancel_Click);
}

void frmSettings::Open()
{
    const AppSettings& s = m_state.settings.appSettings;
    m_shown = s;
    m_shown.autologon =
        s.autologon.trimmed().toInt() == 1 ? QStringLiteral("1") : QStringLiteral("0");
    m_psviewer->setText(s.psviewer);
    m_tifviewer->setText(s.tifviewer);
    m_debuglevel->setText(s.debuglevel);
    m_logfile->setText(s.logfile);
    m_emailaddress->setText(s.emailaddress);
    m_autologon->setChecked(s.autologon.trimmed().toInt() == 1);
    m_shownTextIndex = m_state.settings.textIndexEnabled();
    m_shownLanguages = m_state.settings.textIndexLanguages().join(QLatin1Char('+'));
    m_textindex->setChecked(m_shownTextIndex);
    m_textindexlanguages->setEnabled(m_shownTextIndex);
    m_textindexlanguages->setText(m_shownLanguages);
    m_state.ui().showModal(*this);
}

void frmSettings::CmdOK_Click()
{
    const QString level = m_debuglevel->text();
    if (!parseDebugLevel(level)) {
        m_state.ui().message(tr("The debug level must be a whole number from 0 to 32767."));
        m_debuglevel->setFocus();
        m_debuglevel->selectAll();
        return;
    }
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
    const StoreResult stored = m_state.settings.saveSettings(changed);
    if (!stored) {
        // What was typed stays in the fields, for another try or Cancel.
        m_state.ui().message(stored.error);
        return;
    }
    QStringList languageNames;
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
    hide();
}

void frmSettings::cmdCancel_Click()
{
    hide();
}

} // namespace tolvex
