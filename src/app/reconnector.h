// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Keeps the session to the fax server over a working day. When the session
// is lost (server restart, dropped network, the server's idle timeout, a
// reply that never came) it logs in again with the stored server, user and
// password, repeats the session set-up, and tells the windows, which re-read
// what they show. Attempts back off (1, 2, 4 ... 60 s). A refused password
// stops the attempts until the user has been asked. Nothing the user did is
// ever repeated: only the login and the set-up commands are sent again.
//
// Runs on the windows' thread from timers; the login and the set-up
// commands are requests to the session, so nothing here waits on the server.

#include <QObject>
#include <QString>
#include <QTimer>

namespace tolvex {

class AppState;
class FaxError;
class FaxSession;
class ServerLink;

class Reconnector : public QObject
{
    Q_OBJECT

public:
    enum class State
    {
        Connected,
        Disconnected, // waiting for the next attempt
        Connecting,
        LoginRefused, // waiting for the user
        LoggedOut,    // not logged in yet, and not to be without the user
    };

    // For the run state's own server.
    explicit Reconnector(AppState& state, QObject* parent = nullptr);
    explicit Reconnector(ServerLink& server, QObject* parent = nullptr);

    State state() const { return m_state; }
    bool isConnected() const { return m_state == State::Connected; }
    // "" while connected; otherwise what the status bar says.
    QString statusText() const;

    // Takes up the session's losses (made by the run state with the session).
    void follow(FaxSession& session);
    // The session is known to be gone.
    void lost();
    // Tries to log in again at once, without waiting for the next attempt.
    // True when the session is there, or when the attempt is queued ahead of
    // what the caller asks next (which then fails at once if it failed);
    // false after a refused login.
    bool reconnectNow();
    // The user gave new login values (after a refusal): try them.
    void retryAfterLogin();
    // A session not logged in yet: the first login, at once; a failure is
    // retried as after a loss, a refusal waits for the user.
    void logIn();
    // A session that waits for the user to log in (no automatic login).
    void setLoggedOut();
    // One NOOP, so that the server does not end an idle session; a session
    // found gone is taken up again as any other.
    void keepAlive();
    // The login now being tried (a request of the session), 0 when none.
    int attemptId() const { return m_attemptId; }

    // The first and the longest pause between attempts.
    void setBackoff(int firstMs, int longestMs);
    // How often the connection's own state is looked at (no server traffic).
    void setWatchInterval(int ms);
    int nextDelayMs() const { return m_delayMs; }
    // Whole seconds until the next attempt (while Disconnected).
    int secondsUntilAttempt() const;

Q_SIGNALS:
    void stateChanged();
    // Logged in again and set up: what the windows show should be re-read.
    void reconnected();
    // The server refused the stored user name or password.
    void loginRefused();

private:
    void setState(State state);
    // A login on the session's thread; with onlyIfGone only when the session
    // turns out to be gone there.
    void attempt(bool onlyIfGone = false);
    void attempted(int result);
    void scheduleAttempt();
    void watch();

    ServerLink& m_app;
    State m_state = State::Connected;
    QTimer m_retry;
    QTimer m_watch;
    QTimer m_countdown;
    int m_firstDelayMs = 1000;
    int m_longestDelayMs = 60000;
    int m_delayMs = 1000;
    int m_attemptId = 0;
    bool m_probing = false;
    bool m_keepingAlive = false;
};

} // namespace tolvex
