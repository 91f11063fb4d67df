#pragma once
// FaxConnection over the HylaFAX client-server protocol (hfaxd, port 4559).
//
// Every call blocks its caller until the server has answered, but each wait
// is bounded (connect, each reply, each stalled transfer), and while waiting
// on the application's thread pending non-input events are processed so
// that windows stay painted. A call made from such an event while another
// one runs raises FaxError(0, ...) instead of interleaving with it.

#include "replyparser.h"
#include "session/faxconnection.h"

#include <QElapsedTimer>
#include <QString>
#include <memory>

class QAbstractSocket;
class QDeadlineTimer;
class QFileDevice;
class QTcpServer;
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

    // For the component's event watcher: registers for the server events
    // named by expression ("SITE TRIGGER"). The server opens the data
    // connection they come on to listener (bound here to this connection's
    // own address), so only a connection from the server's address is
    // taken. Afterwards this session serves nothing else.
    std::unique_ptr<QTcpSocket> openEventStream(const QString& expression, QTcpServer& listener);
    // Ends the session without QUIT (which a session waiting in an event
    // stream would not answer).
    void abort();

    // "host", "host:port" or "[v6 address]:port"; false when malformed.
    static bool parseServer(const QString& server, QString* host, quint16* port);
    // A string job parameter value as a quoted protocol token.
    static QString quoted(const QString& value);

private:
    class Busy;
    enum class Wait
    {
        Connected,
        ReadyRead,
        BytesWritten
    };

    // A text the user reads, in the user's language.
    static QString tr(const char* text);
    int connectAndLogin(const QString& server, const QString& user, const QString& password);
    void requireSession();
    // Refuses what the server would misread; throws before anything is sent.
    static void checkCommand(const QByteArray& command);
    void send(const QString& command);
    // Feeds what Qt has read to the parser; raises when a limit is passed.
    bool readAvailable();
    // Also takes in what already waits in the kernel, without waiting.
    void drainControl();
    ServerReply readReply(int timeoutMs);
    ServerReply readFinalReply(int timeoutMs); // skips 1xx
    ServerReply command(const QString& command);
    ServerReply commandOk(const QString& command); // raises on 4xx/5xx
    [[noreturn]] void raise(const ServerReply& reply) const;
    void dropConnection();

    std::unique_ptr<QTcpSocket> openDataConnection();
    void prepareFileTransfer();
    QByteArray download(const QString& command, QFileDevice* target);
    // The 1xx that opens a transfer, or the data connection closed and the
    // reply raised.
    void requirePreliminary(const ServerReply& start, QTcpSocket& data);
    void finishAfterFailedTransfer(QTcpSocket* data, int waitMs = 0);
    [[noreturn]] void failStalled(QTcpSocket* data, const QElapsedTimer& sinceProgress);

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
    QString m_deletedJob;         // the current job until JDELE took it away
    QElapsedTimer m_jobTimeNoted; // since the server noted the new job's file time

    int m_connectTimeout = 20000;
    int m_replyTimeout = 120000;
    int m_stallTimeout = 60000;

    qint16 m_debugLevel = 0;
    QString m_logFile;
    bool m_logChecked = false; // an older log's permissions tightened once
    QElapsedTimer m_uiTimer;
};

} // namespace tolvex
