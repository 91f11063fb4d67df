// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/psconverter.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace tolvex::viewer {

// Runs gs as a child process that turns one PostScript file into pages.pdf in a temporary folder,
// and reports the outcome by signal. start() launches the child and a wall clock timer; after that
// the end of the process, a failure to start or the timeout settles the run. They share m_done:
// the first to arrive sets it, and the later ones see it and return. The PDF lies in m_dir, so it
// is deleted together with this object.
PsConverter::PsConverter(const ChildLimits& limits, QObject* parent)
    : QObject(parent), m_limits(limits)
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_timeout.setSingleShot(true);
    connect(&m_process, &QProcess::finished, this, &PsConverter::onFinished);
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            fail(tr("Ghostscript (gs) could not be started: %1").arg(m_process.errorString()));
    });
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        // The killed process still emits finished later; fail() has set m_done by then, so
        // onFinished() returns at once.
        m_process.kill();
        fail(tr("Ghostscript took more than %1 seconds for %2 and was stopped.")
                 .arg(m_limits.wallSeconds)
                 .arg(m_source));
    });
}

PsConverter::~PsConverter()
{
    // Set before the kill, because waitForFinished() can emit finished and onFinished() must not
    // signal from an object that is being destroyed.
    m_done = true;
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
}

void PsConverter::start(const QString& path)
{
    m_source = path;
    m_done = false;
    const QString gs = QStandardPaths::findExecutable(QStringLiteral("gs"));
    if (gs.isEmpty()) {
        // Reported from the event loop, as every other outcome is.
        QMetaObject::invokeMethod(
            this,
            [this] {
                fail(tr("Showing PostScript needs Ghostscript (gs), which is not installed. "
                        "Install the package ghostscript and open the file again."));
            },
            Qt::QueuedConnection);
        return;
    }
    if (!m_dir.isValid()) {
        QMetaObject::invokeMethod(
            this, [this] { fail(tr("No temporary folder for the PostScript pages.")); },
            Qt::QueuedConnection);
        return;
    }
    m_pdf = m_dir.filePath(QStringLiteral("pages.pdf"));
    // onFinished() judges success partly by this file's presence and size, so a file left by an
    // earlier start() must not pass for the new result.
    QFile::remove(m_pdf);
    limitChild(m_process, m_limits, false);
    m_process.start(gs, {QStringLiteral("-q"), QStringLiteral("-dSAFER"), QStringLiteral("-dBATCH"),
                         QStringLiteral("-dNOPAUSE"), QStringLiteral("-sDEVICE=pdfwrite"),
                         QStringLiteral("-sOutputFile=") + m_pdf, QStringLiteral("-f"),
                         QFileInfo(path).absoluteFilePath()});
    // Ghostscript finds end of file on its standard input, so it cannot sit waiting for input
    // there.
    m_process.closeWriteChannel();
    m_timeout.start(m_limits.wallSeconds * 1000);
}

void PsConverter::fail(const QString& message)
{
    if (m_done)
        return;
    m_done = true;
    m_timeout.stop();
    Q_EMIT failed(message);
}

void PsConverter::onFinished(int exitCode, QProcess::ExitStatus status)
{
    if (m_done)
        return;
    const QFileInfo pdf(m_pdf);
    // An exit code of 0 is not enough: a run that left no PDF or an empty one counts as failed
    // too.
    if (status != QProcess::NormalExit || exitCode != 0 || !pdf.exists() || pdf.size() == 0) {
        const QString output = QString::fromLocal8Bit(m_process.readAll());
        // Ghostscript says VMerror when an allocation fails at the limit.
        const ChildEnd end =
            output.contains(QLatin1String("/VMerror")) ? ChildEnd::Memory : childEnd(m_process);
        if (end == ChildEnd::Memory || end == ChildEnd::Cpu) {
            fail(limitMessage(m_source, end, m_limits));
            return;
        }
        // Ghostscript's last lines say what was wrong with the document.
        QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Ten lines of output become mid(4), the fifth to the tenth.
        if (lines.size() > 6)
            lines = lines.mid(lines.size() - 6);
        fail(
            tr("%1 is not a PostScript document Ghostscript can read.").arg(m_source) +
            (lines.isEmpty() ? QString() : QStringLiteral("\n\n") + lines.join(QLatin1Char('\n'))));
        return;
    }
    m_done = true;
    m_timeout.stop();
    Q_EMIT converted(m_pdf);
}

} // namespace tolvex::viewer
