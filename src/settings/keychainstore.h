// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The desktop keyring through QtKeychain: one secret under the program's
// application id, keyed by the settings file it belongs to.

#include "settings/secretstore.h"

#include <QObject>
#include <QTimer>
#include <deque>

namespace QKeychain {
class Job;
}

namespace tolvex {

class KeychainSecretStore final : public SecretStore
{
public:
    KeychainSecretStore(QString service, QString key);
    ~KeychainSecretStore() override;

    void read(ReadDone done) override;
    void write(const QString& secret, Done done) override;
    void remove(Done done) override;

private:
    enum class Kind
    {
        Read,
        Write,
        Remove
    };
    struct Operation
    {
        Kind kind;
        QString secret;
        ReadDone readDone;
        Done done;
    };

    void enqueue(Operation operation);
    void startNext();
    void finish(const Read& result);

    QString m_service;
    QString m_key;
    // Answers and timers die with the store.
    QObject m_context;
    QTimer m_limit;
    // One job at a time, so that writes land in the order they were made.
    std::deque<Operation> m_queue;
    QKeychain::Job* m_current = nullptr;
    // A keyring that did not answer is not asked again in this run, so that
    // each save does not wait for it anew.
    bool m_gone = false;
};

} // namespace tolvex
