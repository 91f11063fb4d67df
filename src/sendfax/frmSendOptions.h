// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sendfax/covertemplate.h"
#include "sendfax/joboptions.h"

#include <QDialog>
#include <QTimer>
#include <functional>

class QCheckBox;
class QLabel;
class QComboBox;
class QDateTimeEdit;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QSpinBox;

namespace tolvex {

// The send dialog's job options: resolution, send and kill time, tries and
// dials, notification, page size and the cover page. Ok keeps the choices,
// Cancel leaves them as they were.
class frmSendOptions : public QDialog
{
    Q_OBJECT

public:
    explicit frmSendOptions(QWidget* parent = nullptr);

    void setOptions(const JobOptions& options);
    JobOptions options() const;
    // Set by Ok, cleared by every showing's setOptions.
    bool accepted = false;

    // Asks for a cover template file; replaceable for tests.
    std::function<QString(QWidget& parent, const QString& startPath)> chooseTemplate;

    // What the send dialog knows of the cover page's fields; subject and
    // comment come from this dialog.
    CoverFields previewFields;
    // Renders the cover preview now; otherwise it follows each change a
    // moment later.
    void updatePreview();

    QComboBox* resolution = nullptr;
    QRadioButton* sendNow = nullptr;
    QRadioButton* sendLater = nullptr;
    QDateTimeEdit* sendtime = nullptr;
    QSpinBox* killtime = nullptr;
    QSpinBox* maxtries = nullptr;
    QSpinBox* maxdials = nullptr;
    QComboBox* notify = nullptr;
    QComboBox* pagesize = nullptr;
    QCheckBox* coverpage = nullptr;
    QLineEdit* coversubject = nullptr;
    QPlainTextEdit* covercomment = nullptr;
    QLineEdit* covertemplate = nullptr;
    // The first page of the cover as it would be sent, or why it cannot be.
    QLabel* coverpreview = nullptr;

private:
    void CmdOk_Click();
    void CmdCancel_Click();
    void CmdTemplate_Click();
    void sendLater_Toggled(bool on);
    void coverpage_Toggled(bool on);
    void schedulePreview();

    QTimer m_previewTimer;
};

} // namespace tolvex
