// SPDX-License-Identifier: GPL-3.0-or-later
#include "textindex/indexer.h"

#include "session/faxconnection.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace tolvex {

// Indexes received faxes in a cycle of queued signals between TextIndexer and an IndexWorker on a
// second thread. refresh() asks for a listing, onListed() queues the faxes the index lacks, and
// next() has them fetched one by one; each goes through the recogniser into the index before
// next() runs again. m_busy is true for the whole cycle, and the worker must answer each request
// with one signal or the cycle stalls. ConnectionIndexSource does the server calls, logging in
// when it has no live connection.
ConnectionIndexSource::ConnectionIndexSource(Factory factory, QString server, QString user,
                                             QString password)
    : m_factory(std::move(factory)), m_server(std::move(server)), m_user(std::move(user)),
      m_password(std::move(password))
{
}

ConnectionIndexSource::~ConnectionIndexSource()
{
    idle();
}

FaxConnection& ConnectionIndexSource::connection()
{
    // No lock is needed to read the pointer here: only the indexer's thread changes it, and
    // abort() on another thread merely reads it.
    if (m_connection && m_connection->isConnected())
        return *m_connection;
    {
        const QMutexLocker lock(&m_connectionLock);
        m_connection.reset();
    }
    std::unique_ptr<FaxConnection> connection = m_factory ? m_factory() : nullptr;
    if (!connection)
        throw FaxError(0,
                       QCoreApplication::translate("tolvex::ConnectionIndexSource",
                                                   "The connection component cannot be loaded."));
    // The new connection stays in a local variable until login and format have succeeded, so a
    // throw on the way destroys it and leaves m_connection empty for the next attempt.
    const int result = connection->Connect(m_server, m_user, m_password);
    if (result == FaxConnection::LOGIN_REFUSED)
        throw FaxError(0, QCoreApplication::translate("tolvex::ConnectionIndexSource",
                                                      "The user name or password was refused."));
    if (result != FaxConnection::CONNECTED) {
        const QString why = connection->connectFailure();
        throw FaxError(result, why.isEmpty()
                                   ? QCoreApplication::translate("tolvex::ConnectionIndexSource",
                                                                 "No connection to the fax server.")
                                   : why);
    }
    // A format of its own, with the size and time that tell a replaced fax
    // from the one read before; fields apart by a control character no file
    // name holds.
    connection->docmd(QStringLiteral("RCVFMT \"%f\\037%n\\037%Z\""));
    // Only the hand-over is locked; the calls to the server above run without the lock.
    const QMutexLocker lock(&m_connectionLock);
    m_connection = std::move(connection);
    return *m_connection;
}

QList<IndexedFaxKey> ConnectionIndexSource::parseListing(const QString& listing)
{
    QList<IndexedFaxKey> out;
    const QStringList lines = listing.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        // 0x1f is the \037 of the format set in connection(), and the two must stay the same. A
        // line of "a.tif", "1200" and "1700000000" joined by it gives one key; a line with two or
        // four fields is skipped.
        const QStringList fields = line.split(QChar(0x1f));
        if (fields.size() != 3)
            continue;
        bool sizeOk = false;
        bool timeOk = false;
        IndexedFaxKey key{fields[0].trimmed(), fields[1].trimmed().toLongLong(&sizeOk),
                          fields[2].trimmed().toLongLong(&timeOk)};
        // A name with a slash would lead the fetch out of recvq.
        if (!sizeOk || !timeOk || key.file.isEmpty() || key.file.contains(QLatin1Char('/')) ||
            key.file.startsWith(QLatin1Char('.')))
            continue;
        out << key;
    }
    return out;
}

QList<IndexedFaxKey> ConnectionIndexSource::list()
{
    return parseListing(connection().getfolder(QStringLiteral("recvq")));
}

void ConnectionIndexSource::fetch(const QString& file, const QString& localPath)
{
    // The limit is set before every transfer because connection() may just have made a new
    // connection. 256 << 20 is 268,435,456.
    FaxConnection& c = connection();
    // A fax larger than this is not worth reading for text.
    c.setDownloadLimit(qint64(256) << 20);
    c.retrfile(QStringLiteral("recvq/") + file, localPath);
}

void ConnectionIndexSource::idle()
{
    if (m_connection) {
        // Close() runs before the lock is taken, so abort() need not wait for it; the lock covers
        // only the destruction of the object.
        m_connection->Close();
        const QMutexLocker lock(&m_connectionLock);
        m_connection.reset();
    }
}

void ConnectionIndexSource::abort()
{
    // Holding the lock keeps the indexer's thread from destroying the connection while abortCall()
    // is running on it.
    const QMutexLocker lock(&m_connectionLock);
    if (m_connection)
        m_connection->abortCall();
}

// Lives on the indexer's thread and makes the source's calls there.
class IndexWorker : public QObject
{
    Q_OBJECT
public:
    explicit IndexWorker(std::unique_ptr<IndexSource> source) : m_source(std::move(source)) {}

    // A FaxError must not leave a slot run by the event loop, so it is turned into text. Empty
    // text means success to the receiver, hence the substitute for an error without a text.
    void list()
    {
        QList<IndexedFaxKey> faxes;
        QString error;
        try {
            faxes = m_source->list();
        } catch (const FaxError& e) {
            error = e.text().isEmpty() ? tr("The fax server did not answer.") : e.text();
            // After a failure the session is given up, so that the next call starts with a fresh
            // login.
            m_source->idle();
        }
        Q_EMIT listed(faxes, error);
    }
    void fetch(const QString& file, const QString& localPath)
    {
        QString error;
        try {
            m_source->fetch(file, localPath);
        } catch (const FaxError& e) {
            error = e.text().isEmpty() ? tr("The fax could not be fetched.") : e.text();
            m_source->idle();
        }
        Q_EMIT fetched(file, error);
    }
    void idle() { m_source->idle(); }
    // Destroying the source here lets its destructor close the connection on the worker's thread.
    void shutDown() { m_source.reset(); }

Q_SIGNALS:
    void listed(const QList<tolvex::IndexedFaxKey>& faxes, const QString& error);
    void fetched(const QString& file, const QString& error);

private:
    std::unique_ptr<IndexSource> m_source;
};

TextIndexer::TextIndexer(TextIndex& index, std::unique_ptr<IndexSource> source, QObject* parent)
    : QObject(parent), m_index(index), m_work(QDir::tempPath() + QStringLiteral("/tvxocr-XXXXXX"))
{
    // Signals queued between the threads carry copies of their arguments, for which Qt must know
    // the types.
    qRegisterMetaType<QList<tolvex::IndexedFaxKey>>();
    qRegisterMetaType<QList<tolvex::RecognisedPage>>();
    // The plain pointer is taken before ownership moves to the worker; the destructor needs it to
    // call abort() from this thread.
    m_source = source.get();
    m_worker = new IndexWorker(std::move(source));
    // The worker has no parent, as moveToThread() requires. From here on its slots run on
    // m_thread, while the answers come back to this object's thread.
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    connect(this, &TextIndexer::listRequested, m_worker, &IndexWorker::list);
    connect(this, &TextIndexer::fetchRequested, m_worker, &IndexWorker::fetch);
    connect(this, &TextIndexer::idleRequested, m_worker, &IndexWorker::idle);
    connect(m_worker, &IndexWorker::listed, this, &TextIndexer::onListed);
    connect(m_worker, &IndexWorker::fetched, this, &TextIndexer::onFetched);
    connect(&m_recognizer, &Recognizer::finished, this, &TextIndexer::onRecognised);
    m_thread.setObjectName(QStringLiteral("tolvex-textindex"));
    m_thread.start(QThread::LowPriority);
}

TextIndexer::~TextIndexer()
{
    // The order matters: the recogniser is stopped first, then a blocked server call is aborted
    // while the source still exists, and only then is the source's destruction posted.
    m_recognizer.cancel();
    // A fetch or listing in progress must not hold up closing the program.
    if (m_busy)
        m_source->abort();
    // The source is closed on its own thread, where its connection lives.
    QMetaObject::invokeMethod(m_worker, &IndexWorker::shutDown, Qt::QueuedConnection);
    m_thread.quit();
    // The thread must have ended before the members go, since destroying a running QThread is
    // fatal.
    m_thread.wait();
}

void TextIndexer::refresh()
{
    // Requests during a cycle collapse into one flag: three calls while busy cause one further
    // listing.
    if (m_busy) {
        m_refreshAgain = true;
        return;
    }
    if (!m_index.isOpen())
        return;
    m_busy = true;
    Q_EMIT listRequested();
}

// The reasons are bits. With Sending (1) and Viewing (2) both set m_paused is 3; clearing Sending
// leaves 2, so the recogniser stays paused until Viewing is cleared too. Only recognition is
// paused: listing and fetching go on.
void TextIndexer::setPaused(PauseReason reason, bool paused)
{
    const int before = m_paused;
    if (paused)
        m_paused |= reason;
    else
        m_paused &= ~reason;
    if (before == m_paused)
        return;
    if (m_paused) {
        m_recognizer.pause();
        return;
    }
    m_recognizer.resume();
}

void TextIndexer::onListed(const QList<IndexedFaxKey>& faxes, const QString& error)
{
    if (!error.isEmpty()) {
        m_lastError = error;
        Q_EMIT failed(QString(), error);
        m_queue.clear();
        // The flag is cleared before refresh() or idle(), because refresh() would otherwise only
        // note another request, also when called by a slot of idle().
        m_busy = false;
        if (m_refreshAgain) {
            m_refreshAgain = false;
            refresh();
        } else {
            Q_EMIT idle();
        }
        return;
    }
    QStringList files;
    m_queue.clear();
    for (const IndexedFaxKey& key : faxes) {
        files << key.file;
        if (!m_index.contains(key))
            m_queue << key;
    }
    // The number of faxes before and after tells whether any were dropped, so an unchanged index
    // causes no signal.
    const int before = int(m_index.faxes().size());
    if (!m_index.keepOnly(files))
        m_lastError = m_index.errorString();
    if (int(m_index.faxes().size()) != before)
        Q_EMIT indexChanged();
    next();
}

void TextIndexer::next()
{
    // A waiting refresh goes before the rest of the queue. If it arrives while the first of three
    // faxes is being read, the other two are not fetched now but queued again by the new listing.
    if (m_refreshAgain) {
        m_refreshAgain = false;
        m_busy = false;
        refresh();
        return;
    }
    // Without a usable temporary folder there is nowhere to fetch to, so the cycle ends as if the
    // queue were empty.
    if (m_queue.isEmpty() || !m_work.isValid()) {
        m_busy = false;
        Q_EMIT idleRequested();
        Q_EMIT idle();
        return;
    }
    // The recogniser's signal does not name the fax, so onRecognised() relies on m_current. One
    // fixed file name is enough because only one fax is in work at a time.
    m_current = m_queue.takeFirst();
    Q_EMIT fetchRequested(m_current.file, m_work.filePath(QStringLiteral("fax.tif")));
}

void TextIndexer::onFetched(const QString& file, const QString& error)
{
    if (!error.isEmpty()) {
        // Tried again at the next listing.
        m_lastError = error;
        // A failed transfer may have left part of the file behind.
        QFile::remove(m_work.filePath(QStringLiteral("fax.tif")));
        Q_EMIT failed(file, error);
        next();
        return;
    }
    m_recognizer.start(m_work.filePath(QStringLiteral("fax.tif")));
    // start() clears the recogniser's own pause state, so a pause set earlier must be applied
    // again to the new child.
    if (m_paused)
        m_recognizer.pause();
}

void TextIndexer::onRecognised(bool ok, const QList<RecognisedPage>& pages, const QString& error)
{
    // The file is removed whatever the result, before next() can request another fetch to the same
    // name.
    QFile::remove(m_work.filePath(QStringLiteral("fax.tif")));
    if (!ok) {
        m_lastError = error;
        Q_EMIT failed(m_current.file, error);
    }
    // A fax that cannot be read is kept with no text, so that it is not
    // fetched again and again; a new version of it is read anew.
    if (m_index.store(m_current, ok ? pages : QList<RecognisedPage>()))
        Q_EMIT indexChanged();
    else
        m_lastError = m_index.errorString();
    next();
}

} // namespace tolvex

#include "indexer.moc"
