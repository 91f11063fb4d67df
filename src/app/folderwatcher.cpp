#include "app/folderwatcher.h"

#include "app/appstate.h"
#include "app/reconnector.h"
#include "session/faxevents.h"

#include <algorithm>

namespace tolvex {

FolderWatcher::FolderWatcher(AppState& state, QObject* parent) : QObject(parent), m_app(state)
{
    m_fold.setSingleShot(true);
    m_fold.setInterval(FOLD_MS);
    connect(&m_fold, &QTimer::timeout, this, [this] {
        if (m_app.serverBusy()) {
            m_fold.start(); // not beside a running call: a moment later
            return;
        }
        Q_EMIT refreshDue();
        if (std::exchange(m_pollReceived, false))
            poll();
    });
    m_poll.setInterval(std::max(1000, m_app.settings.pollInterval() * 1000));
    connect(&m_poll, &QTimer::timeout, this, &FolderWatcher::poll);
    m_retryEvents.setSingleShot(true);
    connect(&m_retryEvents, &QTimer::timeout, this, &FolderWatcher::startEvents);
}

FolderWatcher::~FolderWatcher()
{
    stop();
}

void FolderWatcher::start()
{
    m_poll.start();
    m_retryMs = m_firstRetryMs;
    // What is there now is what was there at login (or at the reconnect).
    poll();
    startEvents();
}

void FolderWatcher::stop()
{
    m_poll.stop();
    m_fold.stop();
    m_retryEvents.stop();
    if (m_events) {
        m_events->onEvent = nullptr;
        m_events->onFailure = nullptr;
        m_events->stop();
        m_events.reset();
    }
}

bool FolderWatcher::hasEvents() const
{
    return m_events && m_events->isWatching();
}

void FolderWatcher::setPollInterval(int ms)
{
    m_poll.setInterval(ms);
}

void FolderWatcher::setEventRetry(int firstMs, int longestMs)
{
    m_firstRetryMs = firstMs;
    m_longestRetryMs = longestMs;
    m_retryMs = firstMs;
}

void FolderWatcher::startEvents()
{
    if (hasEvents() || !m_app.faxconn)
        return;
    if (m_app.reconnector && !m_app.reconnector->isConnected()) {
        // The reconnect starts it again.
        Q_EMIT pollingAll(true);
        return;
    }
    if (!m_events)
        m_events = m_app.faxconn->createEventWatcher();
    if (!m_events) {
        Q_EMIT pollingAll(true); // a component without events: polling only
        return;
    }
    m_events->onEvent = [this](const QString& line) { eventArrived(line); };
    m_events->onFailure = [this](const QString& why) { eventsFailed(why); };
    const AppSettings& s = m_app.settings.appSettings;
    QString why;
    if (m_events->start(s.faxserver, s.user, s.password, &why)) {
        m_retryMs = m_firstRetryMs;
        Q_EMIT pollingAll(false);
        // What changed while there were no events.
        m_fold.start();
        return;
    }
    eventsFailed(why);
}

void FolderWatcher::eventArrived(const QString& line)
{
    if (!line.contains(QLatin1String(" JOB ")))
        m_pollReceived = true;
    // The first event of a burst starts the wait; the rest fold into it.
    if (!m_fold.isActive())
        m_fold.start();
}

void FolderWatcher::eventsFailed(const QString& why)
{
    qWarning("tolvex: no server events (%s); polling every folder", qUtf8Printable(why));
    Q_EMIT pollingAll(true);
    m_retryEvents.start(m_retryMs);
    m_retryMs = std::min(m_retryMs * 2, m_longestRetryMs);
}

void FolderWatcher::poll()
{
    if (!m_app.faxconn || m_app.serverBusy() ||
        (m_app.reconnector && !m_app.reconnector->isConnected()))
        return;
    QString listing;
    {
        ServerCall guard(m_app);
        try {
            listing = m_app.faxconn->getfolder(QStringLiteral("recvq"));
        } catch (const FaxError& e) {
            if (!m_app.reconnector || !m_app.reconnector->lostBy(e))
                qWarning("tolvex: polling recvq: %s", qUtf8Printable(e.text()));
            return;
        }
    }
    Q_EMIT receivedListed(listing);
    if (!hasEvents())
        Q_EMIT refreshDue();
}

} // namespace tolvex
