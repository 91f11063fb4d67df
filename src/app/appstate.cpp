// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/appstate.h"

#include "app/folderwatcher.h"
#include "app/furtherserver.h"
#include "app/notifier.h"
#include "app/reconnector.h"

namespace tolvex {

namespace {

// How long the end of the run waits for a call to give way.
constexpr int END_WAIT_MS = 5000;

} // namespace

class AppState::FirstServer : public ServerLink
{
public:
    explicit FirstServer(AppState& app) : m_app(app) {}
    QString serverId() const override { return {}; }
    ServerLogin login() const override
    {
        const AppSettings& s = m_app.settings.appSettings;
        return {s.faxserver, s.user, s.password};
    }
    int pollSeconds() const override { return m_app.settings.pollInterval(); }
    bool hasConnection() const override { return m_app.faxconn != nullptr; }
    FaxSession& session() override { return m_app.session(); }
    bool hasSession() const override { return m_app.hasSession(); }
    Reconnector* reconnector() const override { return m_app.reconnector.get(); }
    FolderWatcher* folderWatcher() const override { return m_app.folderWatcher.get(); }
    Notifier* notifier() const override { return m_app.notifier.get(); }
    void loginAnswered(int result) override { m_app.connectResult = result; }

private:
    AppState& m_app;
};

AppState::AppState(Services services)
    : services(services), settings(services.registry, services.protection),
      servers(services.registry, services.protection),
      m_firstServer(std::make_unique<FirstServer>(*this))
{
}

AppState::~AppState()
{
    // The further servers' sessions end on their own threads.
    furtherServers.reset();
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

ServerLink& AppState::firstServer()
{
    return *m_firstServer;
}

ServerLink* AppState::serverLink(const QString& id)
{
    if (id.isEmpty())
        return m_firstServer.get();
    return furtherServers ? furtherServers->find(id) : nullptr;
}

bool AppState::hasFurtherServers() const
{
    return furtherServers && !furtherServers->runs().empty();
}

QString AppState::serverName(const QString& id) const
{
    const QString address = id.isEmpty() ? settings.appSettings.faxserver
                                         : (furtherServers && furtherServers->find(id)
                                                ? furtherServers->find(id)->definition().faxserver
                                                : QString());
    const QString user = id.isEmpty() ? settings.appSettings.user
                                      : (furtherServers && furtherServers->find(id)
                                             ? furtherServers->find(id)->definition().user
                                             : QString());
    int sharing = settings.appSettings.faxserver.compare(address, Qt::CaseInsensitive) == 0 ? 1 : 0;
    if (furtherServers) {
        for (const FurtherServer* run : furtherServers->runs())
            if (run->definition().faxserver.compare(address, Qt::CaseInsensitive) == 0)
                ++sharing;
    }
    if (sharing > 1 && !user.isEmpty())
        return user + QLatin1Char('@') + address;
    return address;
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
    if (furtherServers)
        furtherServers->endAll(END_WAIT_MS);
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
