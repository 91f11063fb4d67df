// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A real CUPS scheduler (Debian's cups-daemon) on a free loopback port with
// its own configuration, spool, state and log folders in a temporary folder,
// and the fax printer's backend built in the tree in a private ServerBin
// (filters and the other programs are the system's). Runs as root, as the
// real scheduler does, so that the backend runs as root too. Stopped by
// process id on stop() or destruction.

#include <QString>
#include <QStringList>
#include <memory>

namespace tolvex::test {

class CupsdServer
{
public:
    CupsdServer();
    ~CupsdServer();
    CupsdServer(const CupsdServer&) = delete;
    CupsdServer& operator=(const CupsdServer&) = delete;

    // backend: the built backend, copied in as ServerBin/backend/tolvex,
    // owner root, mode 0700. On failure returns false and sets error.
    bool start(const QString& backend, QString* error);
    void stop();

    // "127.0.0.1:<port>", for CUPS_SERVER and the -h option of the tools.
    QString address() const;
    // The scheduler's local socket, where it knows each client's user (as
    // local printing on a real system does); also for CUPS_SERVER.
    QString socketPath() const;
    // How a tool reaches the scheduler.
    enum class Via
    {
        Socket,
        Tcp
    };
    // The folder that makes the test's temporary files (searchable by all).
    QString baseDir() const;
    // The scheduler's log, as written so far.
    QByteArray errorLog() const;
    // Installs an extra backend script (mode 0700: run as root) under
    // ServerBin/backend/<scheme>.
    bool addBackendScript(const QString& scheme, const QByteArray& script, QString* error);

    // Runs a CUPS tool (lp, lpstat, lpadmin...) against this scheduler, as
    // `asUser` when not empty; returns its exit code (-1: did not run) and
    // its output.
    int run(const QString& program, const QStringList& args, QString* output = nullptr,
            const QString& asUser = {}, Via via = Via::Socket) const;
    // Prints `file` with lp; returns the job id or -1.
    int print(const QString& queue, const QString& file, const QStringList& options,
              const QString& asUser, QString* error, Via via = Via::Socket) const;
    // Waits until the job leaves the not-completed list (true), or until
    // timeoutMs have passed (false).
    bool waitJobDone(int jobId, int timeoutMs) const;
    // Waits until the log holds `text` for the job; true when it does.
    bool waitLog(int jobId, const QString& text, int timeoutMs) const;
    // True while the job is still waiting, held or printing.
    bool jobPending(int jobId) const;

    // true when CI=true: a scheduler that cannot start fails the test.
    static bool mustRun();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// A local user made for a test with useradd (home in `parentDir`, the
// given shell), removed with userdel again on destruction.
class LocalTestUser
{
public:
    LocalTestUser() = default;
    ~LocalTestUser();
    LocalTestUser(const LocalTestUser&) = delete;
    LocalTestUser& operator=(const LocalTestUser&) = delete;

    bool create(const QString& parentDir, QString* error,
                const QString& shell = QStringLiteral("/bin/bash"));
    QString name() const { return m_name; }
    QString home() const { return m_home; }
    uint uid() const { return m_uid; }

private:
    QString m_name;
    QString m_home;
    uint m_uid = 0;
};

} // namespace tolvex::test

// Starts a scheduler into `server` or fails (CI) / skips (elsewhere) the test.
#define TOLVEX_REQUIRE_CUPSD(server, backend)                                                      \
    do {                                                                                           \
        QString tolvexCupsdError_;                                                                 \
        if (!(server).start((backend), &tolvexCupsdError_)) {                                      \
            if (tolvex::test::CupsdServer::mustRun())                                              \
                QFAIL(qPrintable(QStringLiteral("cupsd did not start: ") + tolvexCupsdError_));    \
            QSKIP(qPrintable(QStringLiteral("cupsd did not start: ") + tolvexCupsdError_));        \
        }                                                                                          \
    } while (false)
