// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A real HylaFAX server (hfaxd + faxq from Debian's hylafax-server) on a free
// loopback port with a private spool in a temporary folder, for integration
// tests and the demo. Both processes are stopped by process id on stop() or
// destruction.

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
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
    // Sets the sender (ImageDescription: TSI, CallID number, CallID name) of
    // recvq/<name>, as a modem would have stored it.
    bool tagReceivedFax(const QString& name, const QString& tsi, QString* error);
    // Submits a job over the protocol as the test user and returns its id (or
    // -1). The documents are local files (none: a one-page PostScript text).
    // With waiting the send time is "now + 1 hour", so the job stays in sendq;
    // otherwise it is "now" (there is no modem, so it stays in sendq as well).
    int submitJob(const QString& number, const QStringList& documents, QString* error,
                  bool waiting = true);
    // Submits a waiting job and kills it, so that it lands in doneq as failed
    // ("Job aborted by request"); returns its id (or -1).
    int makeDoneJob(const QString& number, QString* error);
    // Writes count copies of sendq/q<jobId> as new jobs straight into sendq
    // (the way faxq writes queue files); returns the first new id (or -1).
    // For listings too large to create over the protocol.
    int cloneJobs(int jobId, int count, QString* error);
    // Adds or replaces a hosts.hfaxd entry for another user (read by hfaxd
    // at every login).
    bool addUser(const QString& name, const QString& password, int faxUid, QString* error);
    // Copies a local file to <spool>/<relativePath> (e.g. "docq/doc900.ps"),
    // owner uucp, group = the test user's fax uid, the given mode: a file
    // the test user may fetch, without uploading it first.
    bool addSpoolFile(const QString& relativePath, const QString& source, int mode, QString* error);
    // faxstat -s as another user without password ("watcher"): the job lines
    // it prints, or one line saying what went wrong.
    QStringList faxstatJobs();
    bool isRunning() const;
    // Stops hfaxd and every session process it forked, keeping faxq and the
    // spool: the server gone as in a restart.
    void stopHfaxd();
    // Starts hfaxd again on the same port and spool, waiting for its greeting.
    bool restartHfaxd(QString* error);
    // Kills (SIGKILL) the session process that serves a client's event stream:
    // the one holding the active data connection it opened from the port below
    // its listening port. Returns its process id, or -1 when there is none.
    int killEventSession();
    // The session processes hfaxd has forked and that still run.
    QList<int> sessionProcesses() const;
    // A fixed port for the next start() instead of a free one (the demo's --port).
    void setPreferredPort(quint16 port);
    // Called by submitJob() right after JNEW with the new job's id, while the
    // session still has the job open (the harness's self-test uses it to
    // change the queue file under the session). An empty hook removes it.
    void setJobCreatedHook(std::function<void(int jobId)> hook);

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
