// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// PDF documents from outside are opened, counted and rendered by a reader
// process of their own (tolvex-pdfreader) under ChildLimits; this is the
// parent's side. Every wait is bounded by the wall-time limit, and a reader
// that passes a limit is stopped and reaped before the call returns.
//
// A reader is used by one thread: the one that opened it.

#include "common/limitedprocess.h"

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QSizeF>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

class QDeadlineTimer;
class QProcess;

namespace tolvex {

// The reader program: beside the executable in the build tree, else in the
// install layout's libexec folder.
QString pdfReaderPath();

class PdfReader
{
public:
    enum class Failure
    {
        None,
        NotRegular, // not a regular file (a FIFO, a device, a folder)
        NotFound,   // missing or not readable
        Format,     // not a PDF
        Password,   // protected by a password
        Security,   // an unsupported protection scheme
        Unreadable, // anything else the PDF library refuses
        Stopped     // the reader passed a limit, crashed or could not start
    };

    explicit PdfReader(const ChildLimits& limits = {});
    ~PdfReader();
    PdfReader(const PdfReader&) = delete;
    PdfReader& operator=(const PdfReader&) = delete;

    // Starts a reader on path and reads its page list. On failure false,
    // failure() says why, and for Stopped *error holds the message that names
    // the file and the limit.
    bool open(const QString& path, QString* error);
    Failure failure() const { return m_failure; }
    bool isOpen() const { return m_process != nullptr; }

    const QList<QSizeF>& pageSizes() const { return m_sizes; }

    // The page rendered on white to exactly size, as RGB32 pixels written to
    // pixels (size.width() * 4 bytes a line, size.height() lines); false with
    // *error set on failure.
    bool render(int page, QSize size, char* pixels, QString* error);

    // Ends the reader; the page list stays.
    void close();
    // May be called from any thread: a request in progress ends soon with an
    // error, and so does every later one.
    void abort();

    const ChildLimits& limits() const { return m_limits; }
    // The largest rendering the reader is asked for.
    static constexpr qint64 maxPixels = 80'000'000;

private:
    bool readLine(QByteArray* line, const QDeadlineTimer& deadline);
    bool readBytes(char* out, qint64 count, const QDeadlineTimer& deadline);
    QString stopped();
    void setPid(qint64 pid);

    ChildLimits m_limits;
    QString m_path;
    std::unique_ptr<QProcess> m_process;
    QList<QSizeF> m_sizes;
    Failure m_failure = Failure::None;
    bool m_timedOut = false;
    std::mutex m_pidLock;
    qint64 m_pid = 0;
    std::atomic<bool> m_aborted = false;
};

// The page count of a PDF, read under limits; nullopt with *error set when it
// cannot be counted.
std::optional<int> countPdfPages(const QString& path, QString* error,
                                 const ChildLimits& limits = {});

} // namespace tolvex
