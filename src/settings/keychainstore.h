#pragma once
// The desktop keyring through QtKeychain: one secret under the program's
// application id, keyed by the settings file it belongs to.

#include "settings/secretstore.h"

namespace tolvex {

class KeychainSecretStore final : public SecretStore
{
public:
    KeychainSecretStore(QString service, QString key);

    Read read() override;
    Status write(const QString& secret) override;
    Status remove() override;

private:
    QString m_service;
    QString m_key;
    // A keyring that did not answer is not asked again in this run, so that
    // each save does not wait for it anew.
    bool m_gone = false;
};

} // namespace tolvex
