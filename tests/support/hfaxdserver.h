#pragma once
// A real HylaFAX server (hfaxd + faxq from Debian's hylafax-server) on a free
// loopback port with a private spool in a temporary folder, for integration
// tests and the demo. Both processes are stopped by process id on stop() or
// destruction.

#include <QString>
#include <QStringList>

#include <memory>

namespace tolvex::test {

class HfaxdServer
{
public:
    HfaxdServer();
    ~HfaxdServer();
    HfaxdServer(const HfaxdServer&) = delete;
    HfaxdServer& operator=(const HfaxdServer&) = delete;

    // Copies the spool skeleton and configuration, writes hosts.hfaxd with the
    // test user, starts faxq and hfaxd and waits for the greeting. On failure
    // returns false and sets error.
    bool start(QString* error);
    void stop();

    // "127.0.0.1:<port>": what the faxserver setting holds.
    QString address() const;
    quint16 port() const;
    QString user() const;     // the test user
    QString password() const; // its password
    int faxUid() const;       // the user's fax uid in hosts.hfaxd
    QString spoolDir() const;

    // Makes recvq/<name> from a one-page PostScript text with ghostscript
    // (tiffg3), owner uucp, group = the test user's fax uid, the given mode.
    bool addReceivedFax(const QString& name, int mode, QString* error, const QString& text = {});
    // Submits a job with the server's own sendfax as the test user and
    // returns its id (or -1); the job waits in sendq when sendTime is in the
    // future ("now + 1 hour").
    int submitJob(const QString& number, const QStringList& documents, QString* error,
                  bool waiting = true);

    // true when CI=true is set: a server that cannot start fails the test
    // instead of skipping it.
    static bool mustRun();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace tolvex::test

// Starts a server into `server` or fails (CI) / skips (elsewhere) the test.
#define TOLVEX_REQUIRE_SERVER(server)                                                              \
    do {                                                                                           \
        QString tolvexServerError_;                                                                \
        if (!(server).start(&tolvexServerError_)) {                                                \
            if (tolvex::test::HfaxdServer::mustRun())                                              \
                QFAIL(qPrintable(QStringLiteral("hfaxd did not start: ") + tolvexServerError_));   \
            QSKIP(qPrintable(QStringLiteral("hfaxd did not start: ") + tolvexServerError_));       \
        }                                                                                          \
    } while (false)
