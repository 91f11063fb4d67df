// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Fax servers beyond the first. The first server is the nine settings under
// SETTINGS_KEY, untouched by this; each further one is a subkey of
// SERVERS_KEY named by its id, holding faxserver, user, password (protected),
// autologon and pollinterval. The value "order" under SERVERS_KEY lists the
// ids in the user's order, joined by ",".

#include "settings/dataprotection.h"
#include "settings/registry.h"
#include "settings/secretstore.h"
#include "settings/settings.h"

#include <functional>
#include <memory>
#include <vector>

namespace tolvex {

inline const QString SERVERS_KEY = QStringLiteral("SOFTWARE\\VUD\\tolvex\\Servers");

struct ServerDef
{
    QString id; // its subkey; stable, so that its keyring entry stays its own
    QString faxserver;
    QString user;
    QString password; // plain text in memory only
    QString autologon = QStringLiteral("0");
    int pollInterval = SettingsStore::DEFAULT_POLL_SECONDS;
    // The stored password could not be had (see SettingsStore).
    bool passwordUnavailable = false;
};

class ServerStore
{
public:
    ServerStore(Registry& registry, DataProtection& protection);

    // In the user's order.
    std::vector<ServerDef> servers;

    void load();
    // Replaces the stored list by servers, in one locked write.
    StoreResult save();
    // An id no stored or listed server has.
    QString newId() const;

    // Called after a save that changed the stored list, so that the run
    // follows it (servers added, removed, edited, reordered).
    std::function<void()> changed;

    // The desktop keyring for each server's password: the factory makes the
    // store for a server id. Without one the file keeps the passwords
    // (protected).
    using SecretStoreFactory = std::function<std::unique_ptr<SecretStore>(const QString& id)>;
    void setSecretStoreFactory(SecretStoreFactory factory) { m_secretFactory = std::move(factory); }
    // Asks the keyring for the passwords the file does not hold; answered
    // runs once, when every server's answer is in (at once when there is
    // nothing to ask).
    void readKeyringPasswords(std::function<void()> answered);

private:
    Registry& m_registry;
    DataProtection& m_protection;
    SecretStoreFactory m_secretFactory;
};

} // namespace tolvex
