// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/furtherserver.h"

#include "app/appstate.h"
#include "app/faxsession.h"
#include "app/folderwatcher.h"
#include "app/notifier.h"
#include "app/reconnector.h"
#include "session/componentloader.h"

#include <QTimer>
#include <algorithm>
#include <utility>

namespace tolvex {

namespace {

// The server drops a session idle for 15 minutes.
constexpr int KEEP_ALIVE_MS = 65000;

// Only these three fields decide whether a running session can stay. A definition that differs
// elsewhere, say in its poll interval, goes through update() instead and keeps its connection.
bool sameLogin(const ServerDef& a, const ServerDef& b)
{
    return a.faxserver == b.faxserver && a.user == b.user && a.password == b.password;
}

} // namespace

FurtherServer::FurtherServer(AppState& app, ServerDef def, bool liveFolders, QObject* parent)
    : QObject(parent), m_app(app), m_def(std::move(def)), m_liveFolders(liveFolders)
{
}

FurtherServer::~FurtherServer()
{
    end();
}

QString FurtherServer::name() const
{
    return m_app.serverName(m_def.id);
}

QString FurtherServer::connectedText()
{
    return tr("connected");
}
QString FurtherServer::connectingText()
{
    return tr("connecting");
}
QString FurtherServer::reconnectingText(int seconds)
{
    return tr("reconnecting in %1 s").arg(seconds);
}
QString FurtherServer::loginRefusedText()
{
    return tr("login refused");
}
QString FurtherServer::loggedOutText()
{
    return tr("not logged in");
}
QString FurtherServer::noComponentText()
{
    return tr("no connection component");
}

// A missing connection outranks whatever the reconnector says, and a connection without a
// reconnector counts as connected. LoggedOut leaves the switch and shares the text at the end.
QString FurtherServer::stateTextOf(const Reconnector* reconnector, bool hasConnection)
{
    if (!hasConnection)
        return loggedOutText();
    if (!reconnector)
        return connectedText();
    switch (reconnector->state()) {
    case Reconnector::State::Connected:
        return connectedText();
    case Reconnector::State::Connecting:
        return connectingText();
    case Reconnector::State::Disconnected:
        return reconnectingText(reconnector->secondsUntilAttempt());
    case Reconnector::State::LoginRefused:
        return loginRefusedText();
    case Reconnector::State::LoggedOut:
        break;
    }
    return loggedOutText();
}

QString FurtherServer::stateText() const
{
    // Tested first because a failed create leaves no connection either, which would otherwise read
    // as not logged in.
    if (!m_componentError.isEmpty())
        return noComponentText();
    return stateTextOf(m_reconnector.get(), hasConnection());
}

bool FurtherServer::isConnected() const
{
    return hasConnection() && m_reconnector && m_reconnector->isConnected();
}

void FurtherServer::start()
{
    prepare();
    begin();
}

// Builds the connection, session and policies without logging in. Repeated calls do nothing, and
// neither does a call after end() or after a failed create: the stored error stays, so the
// component is not tried again.
void FurtherServer::prepare()
{
    if (m_conn || m_ended || !m_componentError.isEmpty())
        return;
    QString error;
    m_conn = m_app.services.components.create(FAX_PROGID, error);
    if (!m_conn) {
        // Must not stay empty: a non-empty m_componentError is what marks the failure for the
        // check above and for stateText().
        m_componentError = error.isEmpty() ? noComponentText() : error;
        qWarning("tolvex: no connection for %s: %s", qUtf8Printable(m_def.faxserver),
                 qUtf8Printable(m_componentError));
        Q_EMIT stateChanged();
        return;
    }
    // Before the session's thread takes the connection over.
    const AppSettings& settings = m_app.settings.appSettings;
    m_conn->setdebuginfo(parseDebugLevel(settings.debuglevel).value_or(0), settings.logfile);
    m_session = std::make_unique<FaxSession>(*m_conn, m_app.sessionMode);
    m_session->setDownloadLimit(m_app.settings.downloadLimit());
    m_reconnector = std::make_unique<Reconnector>(*this);
    connect(m_reconnector.get(), &Reconnector::stateChanged, this, &FurtherServer::stateChanged);
    // Owned by the reconnector, so the reset in end() also ends the timer and no tick can reach a
    // reconnector that is gone.
    auto* keepAlive = new QTimer(m_reconnector.get());
    keepAlive->setInterval(KEEP_ALIVE_MS);
    connect(keepAlive, &QTimer::timeout, m_reconnector.get(), &Reconnector::keepAlive);
    keepAlive->start();
    if (m_liveFolders) {
        m_watcher = std::make_unique<FolderWatcher>(static_cast<ServerLink&>(*this));
        m_notifier = std::make_unique<Notifier>();
        m_notifier->setServerName(name());
        connect(m_watcher.get(), &FolderWatcher::receivedListed, m_notifier.get(),
                &Notifier::receivedListed);
        // At the first login and after every reconnect.
        connect(m_reconnector.get(), &Reconnector::reconnected, m_watcher.get(),
                &FolderWatcher::start);
    }
}

// Takes effect once, and only after prepare() has made a reconnector. logIn() sets m_begun too, so
// a begin() that comes after the user's own login cannot put the server back to logged out.
void FurtherServer::begin()
{
    if (!m_reconnector || std::exchange(m_begun, true))
        return;
    // A password that could not be had is asked for, never guessed.
    if (m_def.autologon == QLatin1String("1") && !m_def.passwordUnavailable)
        m_reconnector->logIn();
    else
        m_reconnector->setLoggedOut();
    Q_EMIT stateChanged();
}

void FurtherServer::logIn()
{
    // Does nothing when begin's preparation already stands; after end() or a component failure
    // there is still no reconnector, and the request is dropped.
    prepare();
    if (!m_reconnector)
        return;
    m_begun = true;
    m_reconnector->logIn();
}

void FurtherServer::update(const ServerDef& def)
{
    const auto autologon = [](const ServerDef& d) {
        return d.autologon == QLatin1String("1") && !d.passwordUnavailable;
    };
    // Worked out before m_def is overwritten, since it needs the old and the new definition. With
    // autologon "1" in both, passwordUnavailable going from true to false counts as switched on.
    const bool nowAutologon = !autologon(m_def) && autologon(def);
    m_def = def;
    // Autologon switched on for a server that waits for the user, or its
    // password now had (the keyring answered, also with none kept there):
    // as at start-up, it logs in now.
    if (nowAutologon && m_reconnector && m_reconnector->state() == Reconnector::State::LoggedOut)
        m_reconnector->logIn();
    if (m_watcher)
        m_watcher->setPollInterval(std::max(1000, def.pollInterval * 1000));
}

// Runs once; later calls, the destructor's included, return at the first check. The session object
// outlives this call, stopped, until the destructor frees it or it is released below.
void FurtherServer::end(int waitMs)
{
    if (m_ended)
        return;
    m_ended = true;
    // The policies first (they queue work on the session), then the thread.
    m_notifier.reset();
    // The watcher's destructor calls stopEvents on the session, so it has to go while the session
    // still exists.
    m_watcher.reset();
    m_reconnector.reset();
    if (m_session) {
        m_session->stop(true, waitMs);
        if (m_session->isRunningOn()) {
            // Its call is still on the connection: both stay to the end.
            (void)m_session.release();
            (void)m_conn.release();
        }
    }
    Q_EMIT stateChanged();
}

FurtherServers::FurtherServers(AppState& app, bool liveFolders, QObject* parent)
    : QObject(parent), m_app(app), m_liveFolders(liveFolders)
{
}

FurtherServers::~FurtherServers()
{
    // Ends the current servers before any is deleted; the retired ones were already ended in
    // reconcile().
    endAll();
    for (FurtherServer* run : m_runs)
        delete run;
    for (FurtherServer* run : m_retired)
        delete run;
}

// Searches the current servers only. A retired one may carry the same id as its replacement and is
// not found here.
FurtherServer* FurtherServers::find(const QString& id) const
{
    const auto it = std::find_if(m_runs.begin(), m_runs.end(),
                                 [&](const FurtherServer* run) { return run->serverId() == id; });
    return it == m_runs.end() ? nullptr : *it;
}

// Brings the running servers in line with the configured list: matching ones are updated in place,
// new ones created, and those dropped or given another login are ended and retired. The new order
// is that of the list.
void FurtherServers::reconcile()
{
    std::vector<FurtherServer*> next;
    std::vector<FurtherServer*> added;
    std::vector<FurtherServer*> gone;
    QStringList namesBefore;
    for (const FurtherServer* run : m_runs)
        namesBefore << run->serverId() + QLatin1Char('\n') + run->name();
    for (const ServerDef& def : m_app.servers.servers) {
        // Entries without an id are skipped, and of several with the same id the first wins.
        if (def.id.isEmpty() || std::any_of(next.begin(), next.end(), [&](const FurtherServer* r) {
                return r->serverId() == def.id;
            }))
            continue;
        FurtherServer* run = find(def.id);
        if (run && !sameLogin(run->definition(), def)) {
            // Another server or user: a session of its own from the start.
            gone.push_back(run);
            run = nullptr;
        }
        if (!run) {
            run = new FurtherServer(m_app, def, m_liveFolders, this);
            const QString id = def.id;
            connect(run, &FurtherServer::stateChanged, this,
                    [this, id] { Q_EMIT serverStateChanged(id); });
            added.push_back(run);
        } else {
            run->update(def);
        }
        next.push_back(run);
    }
    // What is in neither list was removed from the configuration; replaced servers are in gone
    // already and must not be added twice.
    for (FurtherServer* run : m_runs) {
        if (std::find(next.begin(), next.end(), run) == next.end() &&
            std::find(gone.begin(), gone.end(), run) == gone.end())
            gone.push_back(run);
    }
    // Switched over before the old servers end: end() emits stateChanged, and a listener that
    // looks the id up then finds the replacement, not the server being ended.
    m_runs = next;
    for (FurtherServer* run : gone) {
        // Ended, but kept to the end of the run: a window may still hold its
        // session (a send on its way), which now fails at once instead of
        // touching freed memory.
        run->end();
        m_retired.push_back(run);
    }
    QStringList namesAfter;
    for (const FurtherServer* run : m_runs)
        namesAfter << run->serverId() + QLatin1Char('\n') + run->name();
    for (FurtherServer* run : m_runs) {
        // There is no notifier without live folders or when prepare() failed.
        if (run->notifier())
            run->notifier()->setServerName(run->name());
    }
    if (m_app.notifier)
        m_app.notifier->setServerName(m_runs.empty() ? QString() : m_app.serverName({}));
    // Followed by the windows before the first login can answer.
    for (FurtherServer* run : added) {
        run->prepare();
        Q_EMIT serverAdded(run);
    }
    // A server replaced for a new login keeps its id, so the two lists can be equal although the
    // object behind it changed; gone covers that case.
    if (namesBefore != namesAfter || !gone.empty())
        Q_EMIT listChanged();
    for (FurtherServer* run : added)
        run->begin();
}

// The limit applies to each server in turn, so three servers at 2000 ms can take about 6 seconds.
// The ended objects stay in m_runs until the destructor deletes them.
void FurtherServers::endAll(int waitMs)
{
    for (FurtherServer* run : m_runs)
        run->end(waitMs);
}

} // namespace tolvex
