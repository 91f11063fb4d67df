// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/reconnector.h"

#include "app/appstate.h"
#include "app/faxsession.h"
#include "app/serverlink.h"
#include "app/sessionsetup.h"

#include <algorithm>

namespace tolvex {

Reconnector::Reconnector(AppState& state, QObject* parent)
    : Reconnector(state.firstServer(), parent)
{
}

Reconnector::Reconnector(ServerLink& server, QObject* parent) : QObject(parent), m_app(server)
{
    m_retry.setSingleShot(true);
    // Counted down in whole seconds: a coarse timer's slack would show as
    // one second more than the pause.
    m_retry.setTimerType(Qt::PreciseTimer);
    connect(&m_retry, &QTimer::timeout, this, [this] { attempt(); });
    // A server that closes the session while the program is idle is seen
    // at once, without a command.
    m_watch.setInterval(1000);
    connect(&m_watch, &QTimer::timeout, this, &Reconnector::watch);
    m_watch.start();
    // The status bar's "trying again in N s" counts down.
    m_countdown.setInterval(1000);
    connect(&m_countdown, &QTimer::timeout, this, [this] {
        if (m_state == State::Disconnected)
            Q_EMIT stateChanged();
        else
            m_countdown.stop();
    });
    if (m_app.hasConnection())
        follow(m_app.session());
}

void Reconnector::follow(FaxSession& session)
{
    session.setTrackLoss(true);
    connect(&session, &FaxSession::sessionLost, this, &Reconnector::lost, Qt::UniqueConnection);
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
    case State::LoggedOut:
        return tr("Not logged in to the fax server.");
    case State::Disconnected:
        break;
    }
    return tr("Not connected to the fax server; trying again in %1 s.").arg(secondsUntilAttempt());
}

int Reconnector::secondsUntilAttempt() const
{
    // Counts down to the next attempt.
    const int left = m_retry.isActive() ? m_retry.remainingTime() : m_delayMs;
    return (std::max(left, 0) + 999) / 1000;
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

void Reconnector::lost()
{
    if (m_state != State::Connected)
        return;
    if (m_app.hasConnection())
        m_app.session().setDown(true);
    m_delayMs = m_firstDelayMs;
    setState(State::Disconnected);
    scheduleAttempt();
}

bool Reconnector::reconnectNow()
{
    if (!m_app.hasConnection())
        return m_state == State::Connected;
    if (m_state == State::LoginRefused || m_state == State::LoggedOut)
        return false;
    if (m_app.session().mode() == FaxSession::Mode::Inline) {
        watch(); // a session closed a moment ago may not have been noticed yet
        if (m_state == State::Connected)
            return true;
        if (m_state != State::Connecting) {
            m_retry.stop();
            attempt();
        }
        return m_state == State::Connected;
    }
    // On the session's thread a loss may not have reached this one yet: a
    // login there, ahead of what the caller asks next, when the session
    // turns out to be gone.
    if (m_attemptId == 0) {
        m_retry.stop();
        attempt(true);
    }
    return true;
}

void Reconnector::retryAfterLogin()
{
    m_delayMs = m_firstDelayMs;
    setState(State::Disconnected);
    reconnectNow();
}

void Reconnector::logIn()
{
    if (!m_app.hasConnection())
        return;
    m_app.session().setDown(true);
    m_retry.stop();
    m_delayMs = m_firstDelayMs;
    setState(State::Disconnected);
    attempt();
}

void Reconnector::setLoggedOut()
{
    m_retry.stop();
    if (m_app.hasConnection())
        m_app.session().setDown(true);
    setState(State::LoggedOut);
}

void Reconnector::keepAlive()
{
    if (m_state != State::Connected || !m_app.hasConnection() || m_keepingAlive)
        return;
    m_keepingAlive = true;
    m_app.session().keepAlive(this, [this](const SessionFailure* failure) {
        m_keepingAlive = false;
        if (failure && !failure->lost)
            qWarning("tolvex: keep-alive: %s", qUtf8Printable(failure->error.text()));
    });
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
    m_countdown.start();
}

void Reconnector::attempt(bool onlyIfGone)
{
    if ((m_state == State::Connected && !onlyIfGone) || m_state == State::LoginRefused ||
        m_state == State::LoggedOut || !m_app.hasConnection() || m_attemptId != 0)
        return;
    if (m_state != State::Connected)
        setState(State::Connecting);
    const ServerLogin settings = m_app.login();
    FaxSession& session = m_app.session();
    auto result = std::make_shared<int>(FaxConnection::NO_CONNECTION);
    constexpr int STILL_THERE = -1;
    // The id is known before an inline session answers.
    m_attemptId = -1;
    const int id = session.submit(
        this,
        [result, settings, &session, onlyIfGone](SessionTask& task) {
            if (onlyIfGone && task.conn.isConnected() && !session.isDown()) {
                *result = STILL_THERE;
                return;
            }
            *result = task.conn.Connect(settings.server, settings.user, settings.password);
            if (*result == FaxConnection::CONNECTED) {
                prepareSession(task.conn);
                session.setDown(false);
            } else {
                // What is queued behind fails at once instead of on a dead line.
                session.setDown(true);
            }
        },
        [this, result] {
            if (*result == STILL_THERE)
                m_attemptId = 0;
            else
                attempted(*result);
        },
        [this](const SessionFailure&) { attempted(FaxConnection::NO_CONNECTION); }, false);
    if (m_attemptId == -1)
        m_attemptId = id;
}

void Reconnector::attempted(int result)
{
    m_attemptId = 0;
    m_app.loginAnswered(result);
    if (result == FaxConnection::CONNECTED) {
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
    if (m_state != State::Connected || !m_app.hasConnection() || m_probing)
        return;
    FaxSession& session = m_app.session();
    // Only while nothing else runs: a request that finds the session gone
    // tells anyway.
    if (session.pendingCount() > 0)
        return;
    m_probing = true;
    session.submit(
        this,
        [](SessionTask& task) {
            if (!task.conn.isConnected())
                throw FaxError(0, FaxSession::notConnectedText());
        },
        [this] { m_probing = false; }, [this](const SessionFailure&) { m_probing = false; }, false);
}

} // namespace tolvex
