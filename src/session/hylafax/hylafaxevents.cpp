#include "hylafaxevents.h"

#include "hylafaxconnection.h"
#include "replyparser.h"

#include <QTcpSocket>

namespace tolvex {

HylafaxEventWatcher::HylafaxEventWatcher(qint16 debugLevel, const QString& logFile)
    : m_debugLevel(debugLevel), m_logFile(logFile)
{
    // The control connection says nothing while events flow; a server that
    // goes away closes it, which is looked at now and then.
    m_check.setInterval(1000);
    connect(&m_check, &QTimer::timeout, this, &HylafaxEventWatcher::checkControl);
}

HylafaxEventWatcher::~HylafaxEventWatcher()
{
    stop();
}

bool HylafaxEventWatcher::start(const QString& server, const QString& user, const QString& password,
                                QString* why)
{
    stop();
    m_control = std::make_unique<HylafaxConnection>();
    m_control->setdebuginfo(m_debugLevel, m_logFile);
    const int result = m_control->Connect(server, user, password);
    if (result != FaxConnection::CONNECTED) {
        if (why)
            *why = result == FaxConnection::LOGIN_REFUSED
                       ? QStringLiteral("the server refused the login")
                       : QStringLiteral("no connection to the server (%1)").arg(result);
        m_control.reset();
        return false;
    }
    try {
        m_data = m_control->openEventStream(EXPRESSION, m_listener);
    } catch (const FaxError& e) {
        if (why)
            *why = e.text();
        m_control->abort();
        m_control.reset();
        m_listener.close();
        return false;
    }
    // Nobody else may connect to us now.
    m_listener.close();
    connect(m_data.get(), &QTcpSocket::readyRead, this, &HylafaxEventWatcher::readEvents);
    connect(m_data.get(), &QTcpSocket::disconnected, this,
            [this] { fail(QStringLiteral("the server closed the event connection")); });
    m_check.start();
    // Events may have come with the connection already.
    readEvents();
    return true;
}

void HylafaxEventWatcher::stop()
{
    m_check.stop();
    if (m_data) {
        m_data->disconnect(this);
        m_data->abort();
        m_data.reset();
    }
    if (m_control) {
        // The session is in its event state and would not answer QUIT.
        m_control->abort();
        m_control.reset();
    }
    m_listener.close();
    m_line.clear();
}

void HylafaxEventWatcher::readEvents()
{
    if (!m_data)
        return;
    const QByteArray bytes = m_data->readAll();
    for (const char c : bytes) {
        if (c == '\n') {
            QByteArray line = std::exchange(m_line, QByteArray());
            if (line.endsWith('\r'))
                line.chop(1);
            if (!line.isEmpty() && onEvent)
                onEvent(serverText(line));
            if (!m_data)
                return; // stopped from the callback
            continue;
        }
        if (m_line.size() >= MAX_EVENT_LINE) {
            fail(QStringLiteral("the server sent an event line longer than 64 KiB"));
            return;
        }
        m_line.append(c);
    }
}

void HylafaxEventWatcher::checkControl()
{
    if (m_control && !m_control->isConnected())
        fail(QStringLiteral("the server closed the event session"));
}

void HylafaxEventWatcher::fail(const QString& why)
{
    if (!m_data && !m_control)
        return;
    stop();
    if (onFailure)
        onFailure(why);
}

} // namespace tolvex
