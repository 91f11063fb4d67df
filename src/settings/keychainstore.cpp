// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/keychainstore.h"

#include <qt6keychain/keychain.h>

namespace tolvex {

namespace {

// Long enough for the user to answer the keyring's own unlock prompt; the
// caller never waits for it (start-up has its own, shorter limit).
constexpr int JOB_TIMEOUT_MS = 60000;

SecretStore::Status statusOf(QKeychain::Error error)
{
    switch (error) {
    case QKeychain::NoError:
        return SecretStore::Status::Ok;
    case QKeychain::EntryNotFound:
        return SecretStore::Status::NotFound;
    default:
        // No backend, access denied (also by the user), other failures.
        return SecretStore::Status::Unavailable;
    }
}

// A job for key that never falls back to a plain file.
template <typename Job> Job* newJob(const QString& service, const QString& key)
{
    auto* job = new Job(service);
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

} // namespace

KeychainSecretStore::KeychainSecretStore(QString service, QString key)
    : m_service(std::move(service)), m_key(std::move(key))
{
    m_limit.setSingleShot(true);
    m_limit.setInterval(JOB_TIMEOUT_MS);
    QObject::connect(&m_limit, &QTimer::timeout, &m_context, [this] {
        // The job deletes itself if it ever finishes; nobody listens then.
        QObject::disconnect(m_current, nullptr, &m_context, nullptr);
        m_current->setAutoDelete(true);
        m_current = nullptr;
        m_gone = true;
        finish({});
    });
}

KeychainSecretStore::~KeychainSecretStore()
{
    if (m_current) {
        QObject::disconnect(m_current, nullptr, &m_context, nullptr);
        m_current->setAutoDelete(true);
    }
}

void KeychainSecretStore::read(ReadDone done)
{
    enqueue({Kind::Read, {}, std::move(done), {}});
}

void KeychainSecretStore::write(const QString& secret, Done done)
{
    enqueue({Kind::Write, secret, {}, std::move(done)});
}

void KeychainSecretStore::remove(Done done)
{
    enqueue({Kind::Remove, {}, {}, std::move(done)});
}

void KeychainSecretStore::enqueue(Operation operation)
{
    m_queue.push_back(std::move(operation));
    // Started from the event loop: the answer never comes before the call
    // returns, also when the keyring is known to be gone.
    if (m_queue.size() == 1)
        QTimer::singleShot(0, &m_context, [this] { startNext(); });
}

void KeychainSecretStore::startNext()
{
    if (m_queue.empty() || m_current)
        return;
    if (m_gone) {
        finish({});
        return;
    }
    const Operation& operation = m_queue.front();
    QKeychain::Job* job = nullptr;
    switch (operation.kind) {
    case Kind::Read:
        job = newJob<QKeychain::ReadPasswordJob>(m_service, m_key);
        break;
    case Kind::Write: {
        auto* write = newJob<QKeychain::WritePasswordJob>(m_service, m_key);
        write->setTextData(operation.secret);
        job = write;
        break;
    }
    case Kind::Remove:
        job = newJob<QKeychain::DeletePasswordJob>(m_service, m_key);
        break;
    }
    m_current = job;
    QObject::connect(job, &QKeychain::Job::finished, &m_context, [this, job] {
        m_limit.stop();
        m_current = nullptr;
        Read result;
        result.status = statusOf(job->error());
        if (result.status == Status::Ok)
            if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(job))
                result.secret = read->textData();
        if (result.status == Status::Unavailable)
            m_gone = true;
        job->deleteLater();
        finish(result);
    });
    m_limit.start();
    job->start();
}

void KeychainSecretStore::finish(const Read& result)
{
    Operation operation = std::move(m_queue.front());
    m_queue.pop_front();
    if (!m_queue.empty())
        QTimer::singleShot(0, &m_context, [this] { startNext(); });
    // Last: the callback may well start the next operation itself.
    if (operation.readDone)
        operation.readDone(result);
    else if (operation.done)
        operation.done(result.status);
}

} // namespace tolvex
