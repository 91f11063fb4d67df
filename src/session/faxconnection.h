// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one way to the fax server. Every operation but Connect raises FaxError
// on failure; Close never raises.

#include "session/faxevents.h"

#include <QString>
#include <functional>
#include <memory>
#include <stdexcept>

namespace tolvex {

class FaxError : public std::runtime_error
{
public:
    // code: the server's reply code, or 0 for a failure of the transport or
    // of the client itself (timeout, connection lost, refused command).
    FaxError(int code, const QString& text)
        : std::runtime_error(text.toStdString()), m_code(code), m_text(text)
    {
    }

    int code() const { return m_code; }
    // The server's reply text, or the description of the failure.
    const QString& text() const { return m_text; }

private:
    int m_code;
    QString m_text;
};

// A call ended by abortCall() rather than by the server or the network.
class FaxCancelled : public FaxError
{
public:
    explicit FaxCancelled(const QString& text) : FaxError(0, text) {}
};

class FaxConnection
{
public:
    // Connect results.
    static constexpr int CONNECTED = 0;
    static constexpr int LOGIN_REFUSED = 1;
    static constexpr int NO_CONNECTION = 2;

    virtual ~FaxConnection() = default;

    virtual void setdebuginfo(qint16 level, const QString& logfile) = 0;
    // 0 logged in, 1 login refused, 2 no connection, otherwise the reply code.
    virtual int Connect(const QString& server, const QString& user, const QString& password) = 0;
    virtual void docmd(const QString& command) = 0;
    // "recvq", "sendq", "doneq": the listing as sent, lines ended by CR LF;
    // "status": the status text.
    virtual QString getfolder(const QString& folder) = 0;
    virtual void job_select(int jobId) = 0;
    virtual void job_kill() = 0;
    virtual void job_delete() = 0;
    // One-line value as text; a multi-line value as its lines, each followed by CR LF.
    virtual QString job_param_get(const QString& name) = 0;
    virtual QString job_param_getall() = 0;
    virtual QString job_new() = 0;
    virtual void job_param_set(const QString& name, const QString& value) = 0;
    // Uploads the file; returns the server's name for it.
    virtual QString storefile(const QString& localPath) = 0;
    virtual void submitjob() = 0;
    virtual void retrfile(const QString& serverPath, const QString& localPath) = 0;
    virtual void deletefile(const QString& serverPath) = 0;
    virtual void Close() = 0;

    // Why the last Connect found no server to talk to (result 2): the host,
    // the port and the system's reason; empty when it did.
    virtual QString connectFailure() const { return {}; }
    // Whether the session is still there, as far as is known without asking
    // the server: false once the server closed it or a call found it gone.
    virtual bool isConnected() const { return true; }
    // A watcher of server events on a session of its own (see
    // FaxEventWatcher), or none when the component has no such thing.
    virtual std::unique_ptr<FaxEventWatcher> createEventWatcher() { return nullptr; }

    // May be called from any thread: the call in progress (or the next one,
    // if none runs) ends at once with FaxCancelled, and the session is closed,
    // since the server's state after a cut-off command is not known.
    virtual void abortCall() {}
    // Bytes moved so far and the total (-1 when not known) during storefile
    // and retrfile, reported on the calling thread; an empty handler stops it.
    using ProgressHandler = std::function<void(qint64 done, qint64 total)>;
    virtual void setProgressHandler(ProgressHandler handler) { (void)handler; }
    // The most a download may bring; retrfile refuses the rest with an error
    // naming the limit.
    virtual void setDownloadLimit(qint64 bytes) { (void)bytes; }
};

// What the component plugin exports.
class FaxConnectionFactory
{
public:
    virtual ~FaxConnectionFactory() = default;
    virtual std::unique_ptr<FaxConnection> createConnection() = 0;
};

} // namespace tolvex

#define TOLVEX_FAXCONNECTION_FACTORY_IID "org.tolvex.FaxConnectionFactory/1.0"
#include <QtPlugin>
Q_DECLARE_INTERFACE(tolvex::FaxConnectionFactory, TOLVEX_FAXCONNECTION_FACTORY_IID)
