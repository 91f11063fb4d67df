// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// PostScript is turned into PDF pages by Ghostscript in its own process, so
// the window stays responsive while it runs. Ghostscript runs with -dSAFER:
// a document cannot read or write the user's files or start programs; and
// with limits on memory, processor and wall time, so that a document cannot
// take the machine's memory or run for ever.

#include "common/limitedprocess.h"

#include <QObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

namespace tolvex::viewer {

class PsConverter : public QObject
{
    Q_OBJECT
public:
    static ChildLimits defaultLimits() { return {1024, 120, 120}; }

    explicit PsConverter(const ChildLimits& limits = defaultLimits(), QObject* parent = nullptr);
    ~PsConverter() override;

    // Starts the conversion; exactly one of converted() and failed() follows,
    // also when Ghostscript is missing.
    void start(const QString& path);
    // The PDF made of the last converted file; valid while this object lives.
    QString pdfPath() const { return m_pdf; }

Q_SIGNALS:
    void converted(const QString& pdfPath);
    void failed(const QString& message);

private:
    void onFinished(int exitCode, QProcess::ExitStatus status);
    void fail(const QString& message);

    ChildLimits m_limits;
    QString m_source, m_pdf;
    QTemporaryDir m_dir;
    QProcess m_process;
    QTimer m_timeout;
    bool m_done = false;
};

} // namespace tolvex::viewer
