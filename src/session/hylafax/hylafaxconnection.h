// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// FaxConnection over the HylaFAX client-server protocol (hfaxd, port 4559).
//
// Every call blocks its caller until the server has answered, but each wait
// is bounded (connect, each reply, each stalled transfer) and ends early
// when abortCall() is called from another thread. No wait runs an event
// loop of its own, so nothing queued for the calling thread runs in the
// middle of a call; on the application's thread pending non-input events
// are processed so that windows stay painted. A call made from such an event
// while another one runs raises FaxError(0, ...) instead of interleaving
// with it.

#include "replyparser.h"
#include "session/faxconnection.h"

#include <QElapsedTimer>
#include <QIODevice>
#include <QString>
#include <atomic>
#include <memory>

class QAbstractSocket;
class QDeadlineTimer;
class QFileDevice;
class QTcpSocket;

namespace tolvex {

class HylafaxConnection final : public FaxConnection
{
public:
    static constexpr quint16 DEFAULT_PORT = 4559;
    // hfaxd reads at most 509 characters before the line end; a longer line
    // would silently be split into two commands.
    static constexpr int MAX_COMMAND_LENGTH = 509;
    // The longest listing taken (getfolder): 200,000 jobs fit several times.
    static constexpr qsizetype MAX_LISTING = 64 * 1024 * 1024;
    // Preliminary (1xx) replies taken before one answer; more end the session.
    static constexpr int MAX_PRELIMINARY_REPLIES = 100;
    static constexpr qint64 DEFAULT_DOWNLOAD_LIMIT = qint64(1) << 30;

    HylafaxConnection();
    ~HylafaxConnection() override;
    HylafaxConnection(const HylafaxConnection&) = delete;
    HylafaxConnection& operator=(const HylafaxConnection&) = delete;

    // Timeouts in milliseconds. Connect covers the TCP connection, the
    // greeting and data connections; reply covers each reply (JSUBM waits
    // for the scheduler); stall is the longest pause inside a transfer.
    void setConnectTimeout(int ms) { m_connectTimeout = ms; }
    void setReplyTimeout(int ms) { m_replyTimeout = ms; }
    void setStallTimeout(int ms) { m_stallTimeout = ms; }

    void setdebuginfo(qint16 level, const QString& logfile) override;
    int Connect(const QString& server, const QString& user, const QString& password) override;
    QString connectFailure() const override { return m_connectFailure; }
    void docmd(const QString& command) override;
    QString getfolder(const QString& folder) override;
    void job_select(int jobId) override;
    void job_kill() override;
    void job_delete() override;
    QString job_param_get(const QString& name) override;
    QString job_param_getall() override;
    QString job_new() override;
    void job_param_set(const QString& name, const QString& value) override;
    QString storefile(const QString& localPath) override;
    void submitjob() override;
    void retrfile(const QString& serverPath, const QString& localPath) override;
    void deletefile(const QString& serverPath) override;
    void Close() override;
    bool isConnected() const override;
    std::unique_ptr<FaxEventWatcher> createEventWatcher() override;

    void abortCall() override;
    void setProgressHandler(ProgressHandler handler) override { m_progress = std::move(handler); }
    void setDownloadLimit(qint64 bytes) override { m_downloadLimit = bytes; }

    // "host", "host:port" or "[v6 address]:port"; false when malformed.
    static bool parseServer(const QString& server, QString* host, quint16* port);
    // A string job parameter value as a quoted protocol token.
    static QString quoted(const QString& value);
    // A USER or PASS value as hfaxd reads it: quoted when it holds blanks,
    // quotes or backslashes.
    static QString loginToken(const QString& value);
    // Whether USER and PASS lines for these values can be sent unchanged.
    static bool isSendableLogin(const QString& user, const QString& password);
    // Appends one time-stamped line of the dialogue to logFile; *checked
    // records that an older log's permissions were looked at.
    static void appendToLog(const QString& logFile, bool* checked, const QString& direction,
                            const QString& text);

private:
    class Busy;
    enum class Wait
    {
        ReadyRead,
        BytesWritten
    };

    // A text the user reads, in the user's language.
    static QString tr(const char* text);
    int connectAndLogin(const QString& server, const QString& user, const QString& password);
    void requireSession();
    // Raises FaxCancelled, closing the session, once abortCall() was called.
    void checkAborted();
    // Refuses what the server would misread; throws before anything is sent.
    static void checkCommand(const QByteArray& command);
    void send(const QString& command);
    // Feeds what Qt has read to the parser; raises when a limit is passed.
    bool readAvailable();
    // Also takes in what already waits in the kernel, without waiting.
    void drainControl();
    ServerReply readReply(int timeoutMs);
    // timeoutMs only names the limit in the message.
    ServerReply readReply(const QDeadlineTimer& deadline, int timeoutMs);
    ServerReply readFinalReply(int timeoutMs); // skips 1xx, all within timeoutMs
    ServerReply command(const QString& command);
    ServerReply commandOk(const QString& command); // raises on 4xx/5xx
    [[noreturn]] void raise(const ServerReply& reply) const;
    void dropConnection();

    // Connects socket to host (a name or an address) within deadline; the
    // system's reason in *why otherwise.
    bool connectSocket(QTcpSocket& socket, const QString& host, quint16 port,
                       const QDeadlineTimer& deadline, QString* why,
                       QIODevice::OpenMode mode = QIODevice::ReadWrite);
    std::unique_ptr<QTcpSocket> openDataConnection();
    void prepareFileTransfer();
    // Into target (shown in messages as targetName), or returned when none.
    QByteArray download(const QString& command, QFileDevice* target, const QString& targetName);
    void reportProgress(qint64 done, qint64 total, bool last);
    // The 1xx that opens a transfer, or the data connection closed and the
    // reply raised.
    void requirePreliminary(const ServerReply& start, QTcpSocket& data);
    void finishAfterFailedTransfer(QTcpSocket* data, int waitMs = 0);
    [[noreturn]] void failStalled(QTcpSocket* data, const QElapsedTimer& sinceProgress);

    // Waits in short slices (none of which gives up on the socket) for the
    // deadline, an abort or what was asked for.
    bool waitFor(QAbstractSocket& socket, Wait what, const QDeadlineTimer& deadline);
    void pause(int ms); // keeps the windows painted meanwhile
    bool uiDue() const;
    void keepUiAlive(); // processes non-input events at most every slice

    QString secondsText(int ms) const;
    void log(const QString& direction, const QString& text);

    std::unique_ptr<QTcpSocket> m_socket;
    ReplyParser m_parser;
    bool m_loggedIn = false;
    bool m_busy = false;
    QString m_currentJob; // last job made current, for the refused-submit reason
    QString m_connectFailure;
    QString m_deletedJob; // the current job until JDELE took it away

    int m_connectTimeout = 20000;
    int m_replyTimeout = 120000;
    int m_stallTimeout = 60000;

    qint16 m_debugLevel = 0;
    QString m_logFile;
    bool m_logChecked = false; // an older log's permissions tightened once
    QElapsedTimer m_uiTimer;

    std::atomic<bool> m_abort{false};
    ProgressHandler m_progress;
    QElapsedTimer m_progressTimer;
    qint64 m_progressShown = -1;
    qint64 m_downloadLimit = DEFAULT_DOWNLOAD_LIMIT;
};

} // namespace tolvex
