// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/pdfreader.h"

#include "common/installlayout.h"
#include "common/installpaths.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <csignal>

namespace tolvex {

namespace {

// A page list longer than this is not a document anyone sends.
constexpr qint64 maxPages = 1'000'000;
// Also caps what may pile up unread without a line end, so a reader that never sends a newline
// cannot grow the parent's buffer without bound.
constexpr qint64 maxLine = 256;

} // namespace

QString pdfReaderPath()
{
    return installedPart(QString::fromLatin1(layout::libexecDir),
                         QStringLiteral("tolvex-pdfreader"));
}

PdfReader::PdfReader(const ChildLimits& limits) : m_limits(limits) {}

PdfReader::~PdfReader()
{
    close();
}

// The pid is kept apart from m_process because abort() may run on another thread and must not
// touch the QProcess; 0 means there is nothing to signal.
void PdfReader::setPid(qint64 pid)
{
    const std::lock_guard lock(m_pidLock);
    m_pid = pid;
}

void PdfReader::abort()
{
    // The flag is set before the pid is looked at, while open() publishes the pid before it tests
    // the flag. Whichever comes first, either the kill here finds the new child or open() sees the
    // flag.
    m_aborted = true;
    const std::lock_guard lock(m_pidLock);
    if (m_pid > 0)
        ::kill(pid_t(m_pid), SIGKILL);
}

void PdfReader::close()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        // End of input is the reader's cue to leave; a busy one is killed.
        m_process->closeWriteChannel();
        if (!m_process->waitForFinished(1000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    // Cleared once the child is gone, so that a later abort() does not signal a pid the system may
    // have given to another process.
    setPid(0);
    m_process.reset();
}

bool PdfReader::readLine(QByteArray* line, const QDeadlineTimer& deadline)
{
    // Complete lines are looked for before the process state, so lines an ended reader left in the
    // buffer are still delivered; an unfinished last line is not.
    while (!m_process->canReadLine()) {
        if (m_process->bytesAvailable() > maxLine)
            return false;
        if (m_process->state() == QProcess::NotRunning)
            return false;
        if (!m_process->waitForReadyRead(int(deadline.remainingTime()))) {
            // A failed wait can also mean the reader ended. Only one still running past the
            // deadline counts as timed out, which stopped() turns into the wall limit.
            if (m_process->state() != QProcess::NotRunning && deadline.hasExpired()) {
                m_timedOut = true;
                return false;
            }
            if (m_process->state() == QProcess::NotRunning && !m_process->canReadLine())
                return false;
        }
    }
    *line = m_process->readLine(maxLine).trimmed();
    return true;
}

bool PdfReader::readBytes(char* out, qint64 count, const QDeadlineTimer& deadline)
{
    while (count > 0) {
        // Returns 0 when nothing is buffered yet; the loop then waits under the same deadline, so
        // a slow trickle of bytes earns no extra time.
        const qint64 got = m_process->read(out, count);
        if (got < 0)
            return false;
        out += got;
        count -= got;
        if (count == 0)
            break;
        if (m_process->state() == QProcess::NotRunning)
            return false;
        if (!m_process->waitForReadyRead(int(deadline.remainingTime())) &&
            m_process->state() != QProcess::NotRunning && deadline.hasExpired()) {
            m_timedOut = true;
            return false;
        }
    }
    return true;
}

// The reader failed a request: it is stopped and reaped, and the message
// says which limit it passed.
QString PdfReader::stopped()
{
    m_failure = Failure::Stopped;
    ChildEnd end = ChildEnd::Crash;
    if (m_timedOut) {
        end = ChildEnd::Wall;
        m_process->kill();
        m_process->waitForFinished(5000);
    } else {
        // A reader that is ending by itself gets two seconds to do so, since childEnd() needs a
        // finished process to tell which limit it passed.
        if (m_process->state() != QProcess::NotRunning && !m_process->waitForFinished(2000)) {
            // Alive but talking nonsense.
            m_process->kill();
            m_process->waitForFinished(5000);
        } else {
            end = childEnd(*m_process);
        }
    }
    setPid(0);
    m_process.reset();
    // Tested before the limits, because the SIGKILL sent by abort() would otherwise be reported as
    // a crash.
    if (m_aborted)
        return QCoreApplication::translate("tolvex", "Reading %1 was stopped.").arg(m_path);
    // Even a normal exit is a failure here, since a request was still waiting for its answer.
    if (end == ChildEnd::Normal)
        end = ChildEnd::Crash;
    return limitMessage(m_path, end, m_limits);
}

bool PdfReader::open(const QString& path, QString* error)
{
    close();
    m_path = path;
    m_sizes.clear();
    m_failure = Failure::None;
    m_timedOut = false;
    const QFileInfo info(path);
    // Folders, FIFOs and devices are turned away before a child is started; *error stays
    // untouched, and failure() tells the caller why.
    if (info.exists() && !info.isFile()) {
        m_failure = Failure::NotRegular;
        return false;
    }
    if (!info.exists() || !info.isReadable()) {
        m_failure = Failure::NotFound;
        return false;
    }

    m_process = std::make_unique<QProcess>();
    m_process->setStandardErrorFile(QProcess::nullDevice());
    limitChild(*m_process, m_limits, true);
    const QString program = pdfReaderPath();
    m_process->start(program, {info.absoluteFilePath()});
    // The start has a wall-time allowance of its own; the deadline for the page list begins only
    // afterwards.
    if (!m_process->waitForStarted(int(m_limits.wallSeconds) * 1000)) {
        m_failure = Failure::Stopped;
        *error = QCoreApplication::translate(
                     "tolvex", "%1 cannot be read: the PDF reader %2 could not be started (%3).")
                     .arg(path, program, m_process->errorString());
        m_process.reset();
        return false;
    }
    setPid(m_process->processId());
    if (m_aborted) {
        m_failure = Failure::Stopped;
        *error = QCoreApplication::translate("tolvex", "Reading %1 was stopped.").arg(path);
        close();
        return false;
    }

    // One deadline covers the first line and all the size lines, so a long page list gets no more
    // time than a short one.
    const QDeadlineTimer deadline(qint64(m_limits.wallSeconds) * 1000);
    QByteArray line;
    if (!readLine(&line, deadline)) {
        *error = stopped();
        return false;
    }
    // The first line is "error" with a reason, or "pages" with a count: "pages 3" is followed by
    // three lines, each a width and a height.
    const QList<QByteArray> words = line.split(' ');
    if (words.value(0) == "error") {
        const QByteArray why = words.value(1);
        m_failure = why == "notregular" ? Failure::NotRegular
                    : why == "notfound" ? Failure::NotFound
                    : why == "format"   ? Failure::Format
                    : why == "password" ? Failure::Password
                    : why == "security" ? Failure::Security
                                        : Failure::Unreadable;
        // A refusal is an orderly answer, so the reader is closed without going through stopped(),
        // and m_failure keeps the reason.
        close();
        return false;
    }
    bool ok = false;
    const qint64 count = words.value(1).toLongLong(&ok);
    if (words.value(0) != "pages" || !ok || count < 0 || count > maxPages) {
        m_timedOut = false;
        *error = stopped();
        return false;
    }
    // The count is only the child's claim: "pages 1000000" reserves room for 10,000 entries, and
    // the list grows further only as lines arrive.
    m_sizes.reserve(int(std::min<qint64>(count, 10'000)));
    for (qint64 page = 0; page < count; ++page) {
        if (!readLine(&line, deadline)) {
            *error = stopped();
            return false;
        }
        const QList<QByteArray> size = line.split(' ');
        // A missing or malformed number becomes 0, so the list still holds one entry per page.
        m_sizes << QSizeF(size.value(0).toDouble(), size.value(1).toDouble());
    }
    return true;
}

bool PdfReader::render(int page, QSize size, char* pixels, QString* error)
{
    // The product is taken in 64 bits: 100,000 by 100,000 would overflow an int and could slip
    // under maxPixels.
    if (page < 0 || page >= m_sizes.size() || size.isEmpty() ||
        qint64(size.width()) * size.height() > maxPixels) {
        *error =
            QCoreApplication::translate("tolvex", "Page %1 of %2 cannot be rendered at that size.")
                .arg(page + 1)
                .arg(m_path);
        return false;
    }
    if (m_aborted) {
        *error = QCoreApplication::translate("tolvex", "Reading %1 was stopped.").arg(m_path);
        return false;
    }
    if (!m_process) {
        // Started again for the next request, after a close or a stop.
        const QList<QSizeF> sizes = m_sizes;
        if (!open(m_path, error)) {
            if (error->isEmpty())
                *error =
                    QCoreApplication::translate("tolvex", "%1 can no longer be read.").arg(m_path);
            m_sizes = sizes;
            return false;
        }
    }
    m_timedOut = false;
    const QDeadlineTimer deadline(qint64(m_limits.wallSeconds) * 1000);
    // Pages count from 0 here and from 1 in messages. For "render 0 800 600" the reply is "image
    // 800 600" and then 800 * 600 * 4 = 1,920,000 raw bytes.
    m_process->write(QByteArray("render ") + QByteArray::number(page) + ' ' +
                     QByteArray::number(size.width()) + ' ' + QByteArray::number(size.height()) +
                     '\n');
    QByteArray line;
    if (!readLine(&line, deadline)) {
        *error = stopped();
        return false;
    }
    // The reader declined this page only; it keeps running and serves the next request.
    if (line == "failed") {
        *error = QCoreApplication::translate("tolvex", "Page %1 of %2 could not be rendered.")
                     .arg(page + 1)
                     .arg(m_path);
        return false;
    }
    const QList<QByteArray> words = line.split(' ');
    // The size must match the request, because the byte count read below comes from size; a
    // different one would leave the stream out of step with the next reply.
    if (words.size() != 3 || words[0] != "image" || words[1].toInt() != size.width() ||
        words[2].toInt() != size.height()) {
        *error = stopped();
        return false;
    }
    // Pixels go straight into the caller's buffer, which may be partly overwritten when this
    // fails.
    if (!readBytes(pixels, qint64(size.width()) * size.height() * 4, deadline)) {
        *error = stopped();
        return false;
    }
    return true;
}

std::optional<int> countPdfPages(const QString& path, QString* error, const ChildLimits& limits)
{
    PdfReader reader(limits);
    if (!reader.open(path, error))
        return std::nullopt;
    // The count fits an int because open() refuses more than maxPages; the reader process is ended
    // by the destructor on return.
    return int(reader.pageSizes().size());
}

} // namespace tolvex
