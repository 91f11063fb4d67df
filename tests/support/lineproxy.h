// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A proxy on a free loopback port in front of a real server, for faults that
// loopback never shows: a slowed link (a byte rate and an added latency, on
// the control connection and on the passive data connections, whose 227/229
// replies it rewrites to ports of its own), a server that cannot connect back
// to the client (it answers EPRT/PORT itself and swallows the command that
// would open the data connection), and a silent server (it accepts and never
// greets). It runs on a thread of its own, so that a test whose own thread is
// blocked still sees a working network.

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <memory>

namespace tolvex::test {

class LineProxy
{
public:
    enum class Mode
    {
        Forward,       // every line and byte passes
        NoConnectBack, // EPRT/PORT answered here, the next command swallowed
        Silent,        // accepts, never connects on, never sends a byte
    };

    LineProxy();
    ~LineProxy();
    LineProxy(const LineProxy&) = delete;
    LineProxy& operator=(const LineProxy&) = delete;

    // Listens on 127.0.0.1 and forwards to 127.0.0.1:upstreamPort (unused
    // when Silent). False with error when it cannot listen.
    bool start(quint16 upstreamPort, Mode mode, QString* error);
    void stop();

    // Bytes per second in each direction (0: no limit) and the delay added
    // to every byte, for connections opened from now on.
    void setLink(qint64 bytesPerSecond, int latencyMs);

    quint16 port() const;
    QString address() const; // "127.0.0.1:<port>"
    // Connections accepted so far.
    int accepted() const;
    // Data commands swallowed (NoConnectBack).
    int swallowed() const;
    // Bytes passed from the client to the server on data connections.
    qint64 uploaded() const;
    // Bytes passed from the server to the client on data connections.
    qint64 downloaded() const;
    // The control lines passed so far, in order, "-> " for the client's and
    // "<- " for the server's (the password of PASS masked): what was said to
    // this one server.
    QStringList transcript() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace tolvex::test
