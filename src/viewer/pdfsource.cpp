#include "viewer/pdfsource.h"

#include "common/pdfreader.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

namespace tolvex::viewer {

namespace {

constexpr qint64 maxPages = 1'000'000;
constexpr qint64 maxLine = 256;

} // namespace

QString pdfFailureText(const QString& path, int failure)
{
    QString why;
    switch (PdfReader::Failure(failure)) {
    case PdfReader::Failure::NotRegular:
        return tr("%1 cannot be opened: it is not a regular file.").arg(path);
    case PdfReader::Failure::NotFound:
        why = tr("the file was not found");
        break;
    case PdfReader::Failure::Format:
        why = tr("it is not a valid PDF file");
        break;
    case PdfReader::Failure::Password:
        why = tr("it is protected by a password");
        break;
    case PdfReader::Failure::Security:
        why = tr("its protection is not supported");
        break;
    default:
        why = tr("it could not be read");
        break;
    }
    return tr("%1 cannot be shown: %2.").arg(path, why);
}

PdfSource::~PdfSource() = default;

std::unique_ptr<PdfSource> PdfSource::open(const QString& path, QString* error,
                                           const ChildLimits& limits)
{
    PdfReader reader(limits);
    if (!reader.open(path, error)) {
        if (reader.failure() != PdfReader::Failure::Stopped)
            *error = pdfFailureText(path, int(reader.failure()));
        return nullptr;
    }
    if (reader.pageSizes().isEmpty()) {
        *error = QCoreApplication::translate("tolvex::viewer", "%1 holds no pages.").arg(path);
        return nullptr;
    }
    return fromPages(path, reader.pageSizes(), limits);
}

std::unique_ptr<PdfSource> PdfSource::fromPages(const QString& path, const QList<QSizeF>& sizes,
                                                const ChildLimits& limits)
{
    std::unique_ptr<PdfSource> source(new PdfSource);
    source->m_path = path;
    source->m_sizes = sizes;
    source->m_limits = limits;
    return source;
}

std::unique_ptr<PageSource> PdfSource::clone(QString*) const
{
    return fromPages(m_path, m_sizes, m_limits);
}

int PdfSource::pageCount() const
{
    return int(m_sizes.size());
}

QSizeF PdfSource::pageSizePoints(int page) const
{
    return m_sizes.value(page);
}

void PdfSource::abort()
{
    const std::lock_guard lock(m_readerLock);
    m_aborted = true;
    if (m_reader)
        m_reader->abort();
}

QImage PdfSource::render(int page, QSize size, QString* error)
{
    if (!m_stopped.isEmpty()) {
        *error = m_stopped;
        return {};
    }
    if (size.isEmpty() || qint64(size.width()) * size.height() > PdfReader::maxPixels) {
        *error = QCoreApplication::translate("tolvex::viewer",
                                             "Page %1 is too large to render at this zoom.")
                     .arg(page + 1);
        return {};
    }
    {
        const std::lock_guard lock(m_readerLock);
        if (m_aborted)
            return {};
        if (!m_reader) {
            // Started on first use, so that it belongs to the rendering thread.
            m_reader = std::make_unique<PdfReader>(m_limits);
        }
    }
    if (!m_reader->isOpen()) {
        QString openError;
        if (!m_reader->open(m_path, &openError)) {
            m_stopped = m_reader->failure() == PdfReader::Failure::Stopped
                            ? openError
                            : pdfFailureText(m_path, int(m_reader->failure()));
            *error = m_stopped;
            return {};
        }
    }
    QString renderError;
    const QByteArray pixels = m_reader->render(page, size, &renderError);
    if (pixels.isEmpty()) {
        if (!m_reader->isOpen())
            m_stopped = renderError;
        *error = renderError;
        return {};
    }
    QImage image(size, QImage::Format_RGB32);
    if (image.isNull()) {
        *error = QCoreApplication::translate("tolvex::viewer",
                                             "Page %1 is too large to render at this zoom.")
                     .arg(page + 1);
        return {};
    }
    const qsizetype line = qsizetype(size.width()) * 4;
    for (int y = 0; y < size.height(); ++y)
        memcpy(image.scanLine(y), pixels.constData() + y * line, size_t(line));
    return image;
}

PdfOpener::PdfOpener(const ChildLimits& limits, QObject* parent) : QObject(parent), m_limits(limits)
{
    m_timeout.setSingleShot(true);
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        m_timedOut = true;
        if (m_process)
            m_process->kill(); // reaped in onFinished
    });
}

PdfOpener::~PdfOpener()
{
    if (m_process) {
        m_process->disconnect(this);
        if (m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
        delete m_process;
    }
}

void PdfOpener::start(const QString& path)
{
    m_path = path;
    const QFileInfo info(path);
    auto later = [this](const QString& message) {
        // Reported from the event loop, as every other outcome is.
        QMetaObject::invokeMethod(
            this, [this, message] { finish(message); }, Qt::QueuedConnection);
    };
    if (info.exists() && !info.isFile())
        return later(pdfFailureText(path, int(PdfReader::Failure::NotRegular)));
    if (!info.exists() || !info.isReadable())
        return later(pdfFailureText(path, int(PdfReader::Failure::NotFound)));

    m_process = new QProcess;
    m_process->setStandardErrorFile(QProcess::nullDevice());
    limitChild(*m_process, m_limits, true);
    connect(m_process, &QProcess::readyReadStandardOutput, this, &PdfOpener::onOutput);
    connect(m_process, &QProcess::finished, this, &PdfOpener::onFinished);
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) {
            finish(tr("%1 cannot be read: the PDF reader %2 could not be started (%3).")
                       .arg(m_path, m_process->program(), m_process->errorString()));
            release();
        }
    });
    m_timeout.start(m_limits.wallSeconds * 1000);
    m_process->start(pdfReaderPath(), {info.absoluteFilePath()});
}

void PdfOpener::onOutput()
{
    while (!m_done && m_process->canReadLine()) {
        const QByteArray line = m_process->readLine(maxLine).trimmed();
        const QList<QByteArray> words = line.split(' ');
        if (m_expected < 0) {
            if (words.value(0) == "error") {
                const QByteArray why = words.value(1);
                const PdfReader::Failure failure =
                    why == "notregular" ? PdfReader::Failure::NotRegular
                    : why == "notfound" ? PdfReader::Failure::NotFound
                    : why == "format"   ? PdfReader::Failure::Format
                    : why == "password" ? PdfReader::Failure::Password
                    : why == "security" ? PdfReader::Failure::Security
                                        : PdfReader::Failure::Unreadable;
                finish(pdfFailureText(m_path, int(failure)));
                return;
            }
            bool ok = false;
            m_expected = words.value(1).toLongLong(&ok);
            if (words.value(0) != "pages" || !ok || m_expected < 0 || m_expected > maxPages) {
                finish(limitMessage(m_path, ChildEnd::Crash, m_limits));
                return;
            }
            m_sizes.reserve(int(std::min<qint64>(m_expected, 10'000)));
        } else {
            m_sizes << QSizeF(words.value(0).toDouble(), words.value(1).toDouble());
        }
        if (m_sizes.size() == m_expected) {
            if (m_sizes.isEmpty()) {
                finish(tr("%1 holds no pages.").arg(m_path));
                return;
            }
            m_source = PdfSource::fromPages(m_path, m_sizes, m_limits);
            finish(QString());
            return;
        }
    }
    if (!m_done && m_process->bytesAvailable() > maxLine)
        finish(limitMessage(m_path, ChildEnd::Crash, m_limits));
}

void PdfOpener::onFinished()
{
    onOutput();
    if (!m_done) {
        ChildEnd end = m_timedOut ? ChildEnd::Wall : childEnd(*m_process);
        if (end == ChildEnd::Normal)
            end = ChildEnd::Crash;
        finish(limitMessage(m_path, end, m_limits));
    }
    release();
}

// The reader is no longer needed: it leaves at the end of its input, and the
// process object goes after the signal that brought us here.
void PdfOpener::release()
{
    if (!m_process)
        return;
    if (m_process->state() == QProcess::NotRunning) {
        m_process->disconnect(this);
        m_process->deleteLater();
        m_process = nullptr;
    } else {
        m_process->closeWriteChannel();
    }
}

void PdfOpener::finish(const QString& message)
{
    if (m_done)
        return;
    m_done = true;
    m_timeout.stop();
    if (m_process && m_process->state() != QProcess::NotRunning) {
        // Nothing more is wanted from it; onFinished reaps it.
        if (message.isEmpty())
            m_process->closeWriteChannel();
        else
            m_process->kill();
    }
    if (message.isEmpty())
        Q_EMIT opened();
    else
        Q_EMIT failed(message);
}

} // namespace tolvex::viewer
