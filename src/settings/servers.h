// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Fax servers beyond the first. The first server is the nine settings under
// SETTINGS_KEY, untouched by this; each further one is a subkey of
// SERVERS_KEY named by its id, holding faxserver, user, password (protected),
// autologon and pollinterval. The value "order" under SERVERS_KEY lists the
// ids in the user's order, joined by ",". A user with one server has no
// SERVERS_KEY at all.

#include "settings/dataprotection.h"
#include "settings/registry.h"
#include "settings/secretstore.h"
#include "settings/settings.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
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
    // The stored password could not be had (see SettingsStore): an empty
    // password is then never stored over it.
    bool passwordUnavailable = false;

    // The same server with the same stored values (the password included).
    bool sameAs(const ServerDef& other) const;
};

// The keyring key of a further server's password, beside firstKey, the key of
// the first server's.
QString serverKeyringKey(const QString& firstKey, const QString& id);

class ServerStore
{
public:
    ServerStore(Registry& registry, DataProtection& protection);
    ~ServerStore();
    ServerStore(const ServerStore&) = delete;
    ServerStore& operator=(const ServerStore&) = delete;

    // In the user's order.
    std::vector<ServerDef> servers;

    // Reads the list. A password kept in the clear (written by hand) is
    // rewritten protected at once; with a keyring, a password the file holds
    // moves there.
    void load();
    // Stores what differs from what was loaded or last saved, in one locked
    // write: servers removed here are deleted (their keyring entries too),
    // added and edited ones written, the order written when it moved.
    // Servers another running copy added meanwhile stay. Nothing changed,
    // nothing written.
    StoreResult save();
    // An id no stored or listed server has.
    QString newId() const;
    // Nor one of also (a list being edited).
    QString newId(const std::vector<ServerDef>& also) const;

    // Called after a save that changed the stored list, so that the run
    // follows it (servers added, removed, edited, reordered).
    std::function<void()> changed;

    // The desktop keyring for each server's password: the factory makes the
    // store for a server id. Without one the file keeps the passwords
    // (protected). Set before load.
    using SecretStoreFactory = std::function<std::unique_ptr<SecretStore>(const QString& id)>;
    void setSecretStoreFactory(SecretStoreFactory factory) { m_secretFactory = std::move(factory); }
    // After load: some server's password is to be read from the keyring.
    bool passwordsInKeyring() const { return !m_keyringPending.empty(); }
    // Asks the keyring for the passwords the file does not hold; answered
    // runs once, when every server's answer is in (at once when there is
    // nothing to ask). A password saved meanwhile is kept.
    void readKeyringPasswords(std::function<void()> answered);

private:
    QString keyOf(const QString& id) const;
    SecretStore* secretsFor(const QString& id);
    // Hands the password to the keyring; once it holds it, the file's value
    // is dropped if it is still inFile.
    void toKeyring(const QString& id, const QString& password,
                   const std::optional<RegValue>& inFile);
    void dropFilePassword(const QString& id, const std::optional<RegValue>& expected);

    Registry& m_registry;
    DataProtection& m_protection;
    SecretStoreFactory m_secretFactory;
    // One store per server id for the run, so that its operations keep their
    // order (a removal before a new server of the same id is written).
    std::map<QString, std::unique_ptr<SecretStore>> m_secrets;
    // What the file holds, as far as this run knows: by id, and the order.
    std::map<QString, ServerDef> m_stored;
    QStringList m_storedOrder;
    std::set<QString> m_keyringPending;
    // Counts loads and saves of each server's password: a keyring answer for
    // an older one changes nothing.
    std::map<QString, quint64> m_passwordGeneration;
    // Keyring answers that come after the store is gone are dropped.
    std::shared_ptr<char> m_alive = std::make_shared<char>();
};

} // namespace tolvex
