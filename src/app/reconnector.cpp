#include "app/reconnector.h"

#include "app/appstate.h"
#include "app/sessionsetup.h"

#include <algorithm>

namespace tolvex {

Reconnector::Reconnector(AppState& state, QObject* parent) : QObject(parent), m_app(state)
{
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &Reconnector::attempt);
    // A server that closes the session while the program is idle is seen
    // at once, without a command.
    m_watch.setInterval(1000);
    connect(&m_watch, &QTimer::timeout, this, &Reconnector::watch);
    m_watch.start();
}

QString Reconnector::statusText() const
{
    switch (m_state) {
    case State::Connected:
        return {};
    case State::Connecting:
        return tr("Connecting to the fax server...");
    case State::LoginRefused:
        return tr("Not connected to the fax server: the user name or password was refused.");
    case State::Disconnected:
        break;
    }
    const int seconds = (m_delayMs + 999) / 1000;
    return tr("Not connected to the fax server; trying again in %1 s.").arg(seconds);
}

void Reconnector::setBackoff(int firstMs, int longestMs)
{
    m_firstDelayMs = firstMs;
    m_longestDelayMs = longestMs;
    m_delayMs = firstMs;
}

void Reconnector::setWatchInterval(int ms)
{
    m_watch.setInterval(ms);
}

bool Reconnector::lostBy(const FaxError& error)
{
    // 421: the server ended the session. Code 0 is either the transport or
    // the client refusing a command; the connection tells which.
    if (error.code() != 421 &&
        (error.code() != 0 || !m_app.faxconn || m_app.faxconn->isConnected()))
        return false;
    lost();
    return true;
}

void Reconnector::lost()
{
    if (m_state != State::Connected)
        return;
    m_delayMs = m_firstDelayMs;
    setState(State::Disconnected);
    scheduleAttempt();
}

bool Reconnector::reconnectNow()
{
    watch(); // a session closed a moment ago may not have been noticed yet
    if (m_state == State::Connected)
        return true;
    if (m_state == State::Connecting || m_app.serverBusy())
        return false;
    m_retry.stop();
    attempt();
    return m_state == State::Connected;
}

void Reconnector::retryAfterLogin()
{
    m_delayMs = m_firstDelayMs;
    setState(State::Disconnected);
    reconnectNow();
}

void Reconnector::keepAlive()
{
    if (m_state != State::Connected || !m_app.faxconn || m_app.serverBusy())
        return;
    ServerCall guard(m_app);
    try {
        m_app.faxconn->docmd(QStringLiteral("NOOP"));
    } catch (const FaxError& e) {
        if (!lostBy(e))
            qWarning("tolvex: keep-alive: %s", qUtf8Printable(e.text()));
    }
}

void Reconnector::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged();
}

void Reconnector::scheduleAttempt()
{
    m_retry.start(m_delayMs);
}

void Reconnector::attempt()
{
    if (m_state == State::Connected || m_state == State::LoginRefused || !m_app.faxconn)
        return;
    if (m_app.serverBusy()) {
        // Never beside a running call; soon again.
        m_retry.start(100);
        return;
    }
    setState(State::Connecting);
    const AppSettings& settings = m_app.settings.appSettings;
    int result = FaxConnection::NO_CONNECTION;
    {
        ServerCall guard(m_app);
        result = m_app.faxconn->Connect(settings.faxserver, settings.user, settings.password);
    }
    m_app.connectResult = result;
    if (result == FaxConnection::CONNECTED) {
        prepareSession(m_app);
        m_delayMs = m_firstDelayMs;
        setState(State::Connected);
        Q_EMIT reconnected();
        return;
    }
    if (result == FaxConnection::LOGIN_REFUSED) {
        setState(State::LoginRefused);
        Q_EMIT loginRefused();
        return;
    }
    m_delayMs = std::min(m_delayMs * 2, m_longestDelayMs);
    setState(State::Disconnected);
    Q_EMIT stateChanged(); // the wait shown has changed
    scheduleAttempt();
}

void Reconnector::watch()
{
    if (m_state == State::Connected && m_app.faxconn && !m_app.serverBusy() &&
        !m_app.faxconn->isConnected())
        lost();
}

} // namespace tolvex
