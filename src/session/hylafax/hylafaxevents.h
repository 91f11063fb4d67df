#pragma once
// FaxEventWatcher over hfaxd's "SITE TRIGGER": a logged-in control
// connection of its own, and an active data connection that the server
// opens to us and writes one line per event to.

#include "session/faxevents.h"

#include <QByteArray>
#include <QObject>
#include <QTcpServer>
#include <QTimer>
#include <memory>

class QTcpSocket;

namespace tolvex {

class HylafaxConnection;

class HylafaxEventWatcher final : public QObject, public FaxEventWatcher
{
public:
    // Job and receive events of every kind.
    static inline const QString EXPRESSION = QStringLiteral("J*R*");
    // An event line is short; a longer one ends the event session.
    static constexpr qsizetype MAX_EVENT_LINE = 64 * 1024;

    HylafaxEventWatcher(qint16 debugLevel, const QString& logFile);
    ~HylafaxEventWatcher() override;

    bool start(const QString& server, const QString& user, const QString& password,
               QString* why) override;
    void stop() override;
    bool isWatching() const override { return m_data != nullptr; }

private:
    void readEvents();
    void fail(const QString& why);
    void checkControl();

    qint16 m_debugLevel;
    QString m_logFile;
    std::unique_ptr<HylafaxConnection> m_control;
    QTcpServer m_listener;
    std::unique_ptr<QTcpSocket> m_data;
    QByteArray m_line;
    QTimer m_check;
};

} // namespace tolvex
