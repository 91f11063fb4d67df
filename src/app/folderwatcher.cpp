// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/folderwatcher.h"

#include "app/appstate.h"
#include "app/faxsession.h"
#include "app/reconnector.h"
#include "app/serverlink.h"

#include <QTimer>
#include <algorithm>

namespace tolvex {

FolderWatcher::FolderWatcher(AppState& state, QObject* parent)
    : FolderWatcher(state.firstServer(), parent)
{
}

FolderWatcher::FolderWatcher(ServerLink& server, QObject* parent) : QObject(parent), m_app(server)
{
    m_fold.setSingleShot(true);
    m_fold.setInterval(FOLD_MS);
    connect(&m_fold, &QTimer::timeout, this, [this] {
        if (std::exchange(m_foldedEvents, false))
            refreshNow();
    });
    m_poll.setInterval(std::max(1000, m_app.pollSeconds() * 1000));
    connect(&m_poll, &QTimer::timeout, this, &FolderWatcher::poll);
    m_retryEvents.setSingleShot(true);
    m_retryEvents.setInterval(EVENT_RETRY_MS);
    connect(&m_retryEvents, &QTimer::timeout, this, &FolderWatcher::startEvents);
}

FolderWatcher::~FolderWatcher()
{
    stop();
}

void FolderWatcher::start()
{
    m_listingsFollow = false;
    m_running = true;
    m_poll.start();
    // At login and after a reconnect events are tried at once, even while a
    // retry is planned: a server that was gone (a restart) is back now. A
    // server that cannot connect back fails this one try in the background
    // and keeps to polling until the retry.
    m_eventsDue = true;
    // What is there now is what was there at login (or at the reconnect).
    poll();
    startEvents();
    m_eventsDue = false;
}

void FolderWatcher::startAhead()
{
    m_listingsFollow = true;
    m_running = true;
    m_poll.start();
    m_eventsDue = true;
    startEvents();
    m_eventsDue = false;
    // Behind the listings asked for next: the folder shown comes first.
    QTimer::singleShot(0, this, [this] {
        if (m_polling)
            return;
        m_firstPoll = true;
        poll();
        if (!m_polling)
            m_firstPoll = false;
    });
}

// Whether the listings asked for after startAhead ran after the events'
// outcome, and so saw whatever they would not tell.
bool FolderWatcher::listedAfterEvents()
{
    return std::exchange(m_listingsFollow, false) && m_app.hasSession() &&
           m_app.session().eventsCameAhead();
}

void FolderWatcher::stop()
{
    m_running = false;
    m_poll.stop();
    m_fold.stop();
    m_foldedEvents = false;
    m_retryEvents.stop();
    if (m_app.hasSession())
        m_app.session().stopEvents();
}

bool FolderWatcher::hasEvents() const
{
    return m_app.hasSession() && const_cast<ServerLink&>(m_app).session().hasEvents();
}

void FolderWatcher::setPollInterval(int ms)
{
    m_poll.setInterval(ms);
}

bool FolderWatcher::sessionUp() const
{
    return m_app.hasConnection() && (!m_app.reconnector() || m_app.reconnector()->isConnected());
}

void FolderWatcher::setPollingAll(bool all)
{
    m_pollingAll = all;
    Q_EMIT pollingAll(all);
}

void FolderWatcher::startEvents()
{
    if (!m_running || hasEvents() || m_starting || !m_app.hasConnection())
        return;
    if (!sessionUp()) {
        // The reconnect starts it again.
        setPollingAll(true);
        return;
    }
    FaxSession& session = m_app.session();
    if (!m_following) {
        m_following = true;
        connect(&session, &FaxSession::eventsStarted, this, &FolderWatcher::eventsStarted);
        connect(&session, &FaxSession::eventArrived, this, &FolderWatcher::eventArrived);
        connect(&session, &FaxSession::eventsFailed, this, &FolderWatcher::eventsFailed);
        connect(&session, &QObject::destroyed, this, [this] {
            m_following = false;
            m_starting = false;
        });
    }
    m_starting = true;
    const ServerLogin s = m_app.login();
    session.startEvents(s.server, s.user, s.password);
}

void FolderWatcher::eventsStarted(bool ok, const QString& why)
{
    m_starting = false;
    if (!m_running)
        return;
    if (!ok) {
        eventsFailed(why);
        return;
    }
    setPollingAll(false);
    if (listedAfterEvents())
        return;
    // What changed while there were no events.
    m_foldedEvents = true;
    m_fold.start();
}

void FolderWatcher::eventArrived(const QString& line)
{
    if (!line.contains(QLatin1String(" JOB ")))
        m_pollReceived = true;
    // The first event of a burst shows at once; what follows within the
    // wait is folded into one refresh at its end.
    if (m_fold.isActive()) {
        m_foldedEvents = true;
        return;
    }
    refreshNow();
    m_fold.start();
}

void FolderWatcher::refreshNow()
{
    Q_EMIT refreshDue();
    if (std::exchange(m_pollReceived, false))
        poll();
}

void FolderWatcher::eventsFailed(const QString& why)
{
    if (!m_running)
        return;
    qWarning("tolvex: no server events (%s); polling every folder", qUtf8Printable(why));
    // From the first failure on every folder is polled; a server that cannot
    // connect back would fail each new try the same way.
    setPollingAll(true);
    m_retryEvents.start();
    if (listedAfterEvents())
        return;
    // The poll at start left the folder shown to the events.
    Q_EMIT refreshDue();
}

void FolderWatcher::poll()
{
    if (!sessionUp() || m_polling)
        return;
    m_polling = true;
    m_app.session().call<QString>(
        this, [](FaxConnection& conn) { return conn.getfolder(QStringLiteral("recvq")); },
        [this](const QString& listing) {
            m_polling = false;
            Q_EMIT receivedListed(listing);
            // Events on their way re-read the folder once they are up, or
            // their failure does: no second reading of it meanwhile; nor
            // just after the first listings.
            if (!hasEvents() && !m_starting && !m_eventsDue && !std::exchange(m_firstPoll, false))
                Q_EMIT refreshDue();
        },
        [this](const SessionFailure& failure) {
            m_polling = false;
            m_firstPoll = false;
            if (!failure.lost)
                qWarning("tolvex: polling recvq: %s", qUtf8Printable(failure.error.text()));
        });
}

} // namespace tolvex
