#include "settings/keychainstore.h"

#include <QEventLoop>
#include <QTimer>
#include <qt6keychain/keychain.h>

namespace tolvex {

namespace {

// Long enough for the user to answer the keyring's own unlock prompt.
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

// Runs job to its end (or the time limit) in a local event loop. A job that
// has not finished deletes itself whenever it does.
SecretStore::Status run(QKeychain::Job* job, bool& gone)
{
    job->setAutoDelete(false);
    QEventLoop loop;
    bool finished = false;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(JOB_TIMEOUT_MS, &loop, &QEventLoop::quit);
    job->start();
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!finished) {
        QObject::disconnect(job, nullptr, &loop, nullptr);
        job->setAutoDelete(true);
        gone = true;
        return SecretStore::Status::Unavailable;
    }
    const SecretStore::Status status = statusOf(job->error());
    if (status == SecretStore::Status::Unavailable)
        gone = true;
    return status;
}

// A job for key that never falls back to a plain file.
template <typename Job> Job* newJob(const QString& service, const QString& key)
{
    auto* job = new Job(service);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

// Frees a job that finished; one that did not deletes itself when it does.
void release(QKeychain::Job* job)
{
    if (!job->autoDelete())
        delete job;
}

} // namespace

KeychainSecretStore::KeychainSecretStore(QString service, QString key)
    : m_service(std::move(service)), m_key(std::move(key))
{
}

SecretStore::Read KeychainSecretStore::read()
{
    if (m_gone)
        return {};
    auto* job = newJob<QKeychain::ReadPasswordJob>(m_service, m_key);
    Read result;
    result.status = run(job, m_gone);
    if (result.status == Status::Ok)
        result.secret = job->textData();
    release(job);
    return result;
}

SecretStore::Status KeychainSecretStore::write(const QString& secret)
{
    if (m_gone)
        return Status::Unavailable;
    auto* job = newJob<QKeychain::WritePasswordJob>(m_service, m_key);
    job->setTextData(secret);
    const Status status = run(job, m_gone);
    release(job);
    return status;
}

SecretStore::Status KeychainSecretStore::remove()
{
    if (m_gone)
        return Status::Unavailable;
    auto* job = newJob<QKeychain::DeletePasswordJob>(m_service, m_key);
    const Status status = run(job, m_gone);
    release(job);
    return status;
}

} // namespace tolvex
