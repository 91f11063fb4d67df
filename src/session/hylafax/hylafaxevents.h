// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// FaxEventWatcher over hfaxd's "SITE TRIGGER": a logged-in control
// connection of its own, and an active data connection that the server
// opens to us and writes one line per event to.
//
// Driven by the thread's event loop from start to end: nothing here waits.
// Sockets are only ever released with deleteLater(), so that stop() (and
// the destruction of the watcher) is safe from inside any callback, which
// may come from within a socket's own signal.

#include "replyparser.h"
#include "session/faxevents.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTimer>

class QTcpSocket;

namespace tolvex {

class HylafaxEventWatcher final : public QObject, public FaxEventWatcher
{
public:
    // Job and receive events of every kind.
    static inline const QString EXPRESSION = QStringLiteral("J*R*");
    // An event line is short; a longer one ends the event session.
    static constexpr qsizetype MAX_EVENT_LINE = 64 * 1024;
    // Preliminary replies taken before any one answer.
    static constexpr int MAX_PRELIMINARY_REPLIES = 100;

    HylafaxEventWatcher(qint16 debugLevel, const QString& logFile);
    ~HylafaxEventWatcher() override;

    // Milliseconds: login covers the connection, the greeting, the login and
    // the registration; connect-back the wait for the server's connection
    // (a server behind NAT never makes it, so this is short).
    void setLoginTimeout(int ms) { m_loginTimeout = ms; }
    void setConnectBackTimeout(int ms) { m_connectBackTimeout = ms; }

    bool start(const QString& server, const QString& user, const QString& password,
               QString* why) override;
    void stop() override;
    bool isWatching() const override { return m_state == State::Watching; }

private:
    enum class State
    {
        Idle,
        Connecting,
        Greeting,
        User,
        Pass,
        Eprt,
        Port,
        Trigger,
        Watching
    };

    void controlConnected();
    void controlRead();
    void handleReply(const ServerReply& reply);
    void sendLine(const QByteArray& line);
    void requestConnection();
    void acceptConnection();
    void startWatching();
    void readEvents();
    void timedOut();
    // Ends the session and reports why: through onStarted while starting,
    // through onFailure once watching.
    void fail(const QString& why);
    void release(QTcpSocket*& socket);
    void log(const QString& direction, const QString& text);

    qint16 m_debugLevel;
    QString m_logFile;
    bool m_logChecked = false;
    int m_loginTimeout = 20000;
    int m_connectBackTimeout = 5000;

    State m_state = State::Idle;
    QByteArray m_userLine;
    QByteArray m_passLine;
    QTcpSocket* m_control = nullptr;
    QTcpSocket* m_data = nullptr;
    QTcpServer m_listener;
    QHostAddress m_peer;
    quint16 m_peerPort = 0;
    ReplyParser m_parser;
    int m_preliminaries = 0;
    bool m_opened = false; // the 150 that opens the stream came
    QByteArray m_line;
    QTimer m_deadline;
};

} // namespace tolvex
