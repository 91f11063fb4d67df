// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A connection that passes every call to another one, so that a test keeps
// the calls (or the real session) after the program has released its
// connection (Exit). Derive to watch single calls.

#include "session/faxconnection.h"

#include <memory>

namespace tolvex::test {

class ForwardingConnection : public FaxConnection
{
public:
    // Forwards to inner, which the test owns.
    explicit ForwardingConnection(FaxConnection& inner) : m(inner) {}
    // Forwards to inner and owns it.
    explicit ForwardingConnection(std::unique_ptr<FaxConnection> inner)
        : m_owned(std::move(inner)), m(*m_owned)
    {
    }

    void setdebuginfo(qint16 level, const QString& logfile) override
    {
        m.setdebuginfo(level, logfile);
    }
    int Connect(const QString& s, const QString& u, const QString& p) override
    {
        return m.Connect(s, u, p);
    }
    void docmd(const QString& command) override { m.docmd(command); }
    QString getfolder(const QString& folder) override { return m.getfolder(folder); }
    void job_select(int jobId) override { m.job_select(jobId); }
    void job_kill() override { m.job_kill(); }
    void job_delete() override { m.job_delete(); }
    QString job_param_get(const QString& name) override { return m.job_param_get(name); }
    QString job_param_getall() override { return m.job_param_getall(); }
    QString job_new() override { return m.job_new(); }
    void job_param_set(const QString& name, const QString& value) override
    {
        m.job_param_set(name, value);
    }
    QString storefile(const QString& localPath) override { return m.storefile(localPath); }
    void submitjob() override { m.submitjob(); }
    void retrfile(const QString& serverPath, const QString& localPath) override
    {
        m.retrfile(serverPath, localPath);
    }
    void deletefile(const QString& serverPath) override { m.deletefile(serverPath); }
    void Close() override { m.Close(); }
    QString connectFailure() const override { return m.connectFailure(); }
    bool isConnected() const override { return m.isConnected(); }
    std::unique_ptr<FaxEventWatcher> createEventWatcher() override
    {
        return m.createEventWatcher();
    }
    void abortCall() override { m.abortCall(); }
    void setProgressHandler(ProgressHandler handler) override
    {
        m.setProgressHandler(std::move(handler));
    }
    void setDownloadLimit(qint64 bytes) override { m.setDownloadLimit(bytes); }

private:
    std::unique_ptr<FaxConnection> m_owned;
    FaxConnection& m;
};

} // namespace tolvex::test
