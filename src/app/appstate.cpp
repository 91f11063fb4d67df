#include "app/appstate.h"

#include "app/folderwatcher.h"
#include "app/notifier.h"
#include "app/reconnector.h"

namespace tolvex {

AppState::AppState(Services services)
    : services(services), settings(services.registry, services.protection)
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
}

FaxSession& AppState::session()
{
    if (m_session && (!faxconn || m_sessionConnection != faxconn.get())) {
        // The connection it ran on is gone: nothing of it is touched.
        m_session->abandon();
        m_session.release()->deleteLater();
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
        m_session->stop(closeSession);
    else
        m_session->abandon();
    // Exit may come from inside one of the session's own answers (a message
    // box's event loop): released once that has returned.
    m_session.release()->deleteLater();
    m_sessionConnection = nullptr;
}

} // namespace tolvex
