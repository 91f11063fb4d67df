// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A forwarding connection that holds one call on the session's thread until
// the test lets it go: the n-th call of the named operation waits at the
// gate, after it has told the test (entered) that it is there.

#include "support/forwardingconnection.h"

#include <QSemaphore>
#include <QString>
#include <atomic>

namespace tolvex::test {

class GatedConnection : public ForwardingConnection
{
public:
    using ForwardingConnection::ForwardingConnection;

    // Holds the n-th call named so ("getfolder", "storefile", "Connect", ...).
    void holdAt(const QString& call, int n = 1)
    {
        m_call = call;
        m_left = n;
    }
    // Waits until the held call is there; false after the limit.
    bool waitEntered(int ms = 5000) { return m_entered.tryAcquire(1, ms); }
    void release() { m_gate.release(); }

    int Connect(const QString& s, const QString& u, const QString& p) override
    {
        step(QStringLiteral("Connect"));
        return ForwardingConnection::Connect(s, u, p);
    }
    QString getfolder(const QString& folder) override
    {
        step(QStringLiteral("getfolder"));
        return ForwardingConnection::getfolder(folder);
    }
    QString job_new() override
    {
        step(QStringLiteral("job_new"));
        return ForwardingConnection::job_new();
    }
    QString storefile(const QString& localPath) override
    {
        step(QStringLiteral("storefile"));
        return ForwardingConnection::storefile(localPath);
    }
    void retrfile(const QString& serverPath, const QString& localPath) override
    {
        step(QStringLiteral("retrfile"));
        ForwardingConnection::retrfile(serverPath, localPath);
    }

private:
    void step(const QString& call)
    {
        if (call != m_call || --m_left != 0)
            return;
        m_entered.release();
        m_gate.acquire();
    }

    QString m_call;
    std::atomic<int> m_left{0};
    QSemaphore m_entered;
    QSemaphore m_gate;
};

} // namespace tolvex::test
