// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Keeps the text index of one server's received faxes up to date: after each
// listing of the Inbox it lists the faxes with their sizes and times on a
// connection of its own (on a thread of its own, so that it never overlaps a
// call of the windows' session), drops what the server no longer has, and
// fetches and reads each new fax in turn, one at a time.

#include "textindex/recognizer.h"
#include "textindex/textindex.h"

#include <QMutex>
#include <QObject>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <memory>

namespace tolvex {

class FaxConnection;

// The server side of indexing; its calls run on the indexer's thread, one at
// a time, and report failures by throwing FaxError.
class IndexSource
{
public:
    virtual ~IndexSource() = default;
    // The received faxes: file name, size and time.
    virtual QList<IndexedFaxKey> list() = 0;
    virtual void fetch(const QString& file, const QString& localPath) = 0;
    // Nothing more is needed for now: a session may be closed.
    virtual void idle() {}
    // From any thread: the call in progress ends soon (the program is closing).
    virtual void abort() {}
};

// An IndexSource on a FaxConnection of its own, logged in on first use and
// closed when idle. The connection is made by the factory on the indexer's
// thread and used only there.
class ConnectionIndexSource final : public IndexSource
{
public:
    using Factory = std::function<std::unique_ptr<FaxConnection>()>;
    ConnectionIndexSource(Factory factory, QString server, QString user, QString password);
    ~ConnectionIndexSource() override;
    QList<IndexedFaxKey> list() override;
    void fetch(const QString& file, const QString& localPath) override;
    void idle() override;
    void abort() override;

    // The listing as the own format gives it ("file\037size\037time" lines).
    static QList<IndexedFaxKey> parseListing(const QString& listing);

private:
    FaxConnection& connection();

    Factory m_factory;
    QString m_server;
    QString m_user;
    QString m_password;
    std::unique_ptr<FaxConnection> m_connection;
    // Guards m_connection's replacement against abort() from another thread.
    QMutex m_connectionLock;
};

class IndexWorker;

class TextIndexer : public QObject
{
    Q_OBJECT
public:
    // Why indexing waits; any of them pauses it.
    enum PauseReason
    {
        Sending = 1,
        Viewing = 2
    };

    TextIndexer(TextIndex& index, std::unique_ptr<IndexSource> source, QObject* parent = nullptr);
    ~TextIndexer() override;

    Recognizer& recognizer() { return m_recognizer; }

    // The Inbox was listed: look at the server's faxes again.
    void refresh();
    void setPaused(PauseReason reason, bool paused);
    bool isPaused() const { return m_paused != 0; }
    bool isBusy() const { return m_busy; }
    // The last failure, for a status line; empty when none.
    QString lastError() const { return m_lastError; }

Q_SIGNALS:
    // The index changed (a fax added or dropped): searches may differ.
    void indexChanged();
    // Nothing left to do until the next refresh().
    void idle();
    void failed(const QString& file, const QString& error);
    // To the worker.
    void listRequested();
    void fetchRequested(const QString& file, const QString& localPath);
    void idleRequested();

private:
    void onListed(const QList<tolvex::IndexedFaxKey>& faxes, const QString& error);
    void onFetched(const QString& file, const QString& error);
    void onRecognised(bool ok, const QList<tolvex::RecognisedPage>& pages, const QString& error);
    void next();

    TextIndex& m_index;
    Recognizer m_recognizer;
    QThread m_thread;
    IndexWorker* m_worker = nullptr;
    IndexSource* m_source = nullptr; // owned by the worker
    QTemporaryDir m_work;
    QList<IndexedFaxKey> m_queue;
    IndexedFaxKey m_current;
    bool m_busy = false;
    bool m_refreshAgain = false;
    int m_paused = 0;
    QString m_lastError;
};

} // namespace tolvex
