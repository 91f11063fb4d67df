// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/appstate.h"

#include "app/folderwatcher.h"
#include "app/notifier.h"
#include "app/reconnector.h"

namespace tolvex {

namespace {

// How long the end of the run waits for a call to give way.
constexpr int END_WAIT_MS = 5000;

} // namespace

AppState::AppState(Services services)
    : services(services), settings(services.registry, services.protection),
      servers(services.registry, services.protection)
{
}

AppState::~AppState()
{
    // The policies first (they queue work on the session), then the thread.
    notifier.reset();
    folderWatcher.reset();
    reconnector.reset();
    if (m_session && faxconn && m_sessionConnection == faxconn.get())
        m_session->stop(false);
    else if (m_session)
        m_session->abandon();
    m_session.reset();
    m_retired.clear();
}

FaxSession& AppState::session()
{
    if (m_session && (!faxconn || m_sessionConnection != faxconn.get())) {
        // The connection it ran on is gone: nothing of it is touched.
        m_session->abandon();
        m_retired.push_back(std::move(m_session));
    }
    if (!m_session) {
        Q_ASSERT(faxconn);
        m_session = std::make_unique<FaxSession>(*faxconn, sessionMode);
        m_sessionConnection = faxconn.get();
        m_session->setDownloadLimit(settings.downloadLimit());
        if (Reconnector* r = reconnector.get())
            r->follow(*m_session);
    }
    return *m_session;
}

void AppState::endSession(bool closeSession)
{
    if (!m_session) {
        // No thread has had the connection yet.
        if (closeSession && faxconn)
            faxconn->Close();
        return;
    }
    if (faxconn && m_sessionConnection == faxconn.get())
        m_session->stop(closeSession, END_WAIT_MS);
    else
        m_session->abandon();
    if (m_session->isRunningOn()) {
        // Its call is still on the connection: both stay to the end.
        (void)m_session.release();
        (void)faxconn.release();
        m_sessionConnection = nullptr;
        return;
    }
    // Exit may come from inside one of the session's own answers (a message
    // box's event loop): it is released with the run state, not now.
    m_retired.push_back(std::move(m_session));
    m_sessionConnection = nullptr;
}

} // namespace tolvex
