#pragma once
// PDF pages (also the pages Ghostscript makes of PostScript), read by a
// reader process under limits: the document can end that process, never the
// viewer. The page list is read once; each source renders through a reader
// of its own, started on the thread that renders first.

#include "common/limitedprocess.h"
#include "viewer/pagesource.h"

#include <QObject>
#include <QTimer>
#include <mutex>

class QProcess;

namespace tolvex {
class PdfReader;
}

namespace tolvex::viewer {

class PdfSource final : public PageSource
{
public:
    ~PdfSource() override;
    // Reads the page list here and now, waiting for the reader (bounded by
    // the wall-time limit).
    static std::unique_ptr<PdfSource> open(const QString& path, QString* error,
                                           const ChildLimits& limits = {});
    // A source over a page list read before.
    static std::unique_ptr<PdfSource> fromPages(const QString& path, const QList<QSizeF>& sizes,
                                                const ChildLimits& limits);

    int pageCount() const override;
    QSizeF pageSizePoints(int page) const override;
    QImage render(int page, QSize size, QString* error) override;
    QImage nativeImage(int, QString*) override { return {}; }
    std::unique_ptr<PageSource> clone(QString* error) const override;
    void abort() override;

private:
    PdfSource() = default;
    QString m_path;
    QList<QSizeF> m_sizes;
    ChildLimits m_limits;
    std::mutex m_readerLock; // guards the pointer for abort(), not the reader
    std::unique_ptr<PdfReader> m_reader;
    bool m_aborted = false;
    QString m_stopped; // once a limit has stopped the reader, every page says so
};

// Reads a PDF's page list in a reader process without blocking the thread:
// exactly one of opened() and failed() follows start().
class PdfOpener : public QObject
{
    Q_OBJECT
public:
    explicit PdfOpener(const ChildLimits& limits = {}, QObject* parent = nullptr);
    ~PdfOpener() override; // a reader still running is killed and reaped

    void start(const QString& path);
    // The source, once opened() has come.
    std::unique_ptr<PdfSource> takeSource() { return std::move(m_source); }

Q_SIGNALS:
    void opened();
    void failed(const QString& message);

private:
    void onOutput();
    void onFinished();
    void finish(const QString& message);
    void release();

    ChildLimits m_limits;
    QString m_path;
    QProcess* m_process = nullptr;
    QByteArray m_buffer;
    QList<QSizeF> m_sizes;
    qint64 m_expected = -1;
    QTimer m_timeout;
    bool m_timedOut = false, m_done = false;
    std::unique_ptr<PdfSource> m_source;
};

// The text for a reader's refusal of a document that passed no limit.
QString pdfFailureText(const QString& path, int failure);

} // namespace tolvex::viewer
