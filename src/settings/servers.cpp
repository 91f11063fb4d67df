// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/servers.h"

#include <QCoreApplication>
#include <algorithm>
#include <utility>

namespace tolvex {

namespace {

// ORDER is a value directly under SERVERS_KEY, PASSWORD one in each server's own subkey.
const QString ORDER = QStringLiteral("order");
const QString PASSWORD = QStringLiteral("password");

// A number comes out as its decimal digits, so a poll interval stored as the number 60 reads the
// same as the text "60". A missing value and a value of any other type both give an empty text,
// which callers can't tell apart.
QString textOf(const std::optional<RegValue>& raw)
{
    if (!raw)
        return {};
    if (const auto* s = std::get_if<QString>(&*raw))
        return *s;
    if (const auto* n = std::get_if<quint32>(&*raw))
        return QString::number(*n);
    return {};
}

// Both limits are allowed: " 60 " gives 60 and "5" gives 5, while "4", "86401", "abc" and an empty
// text all give the default. The range is checked on the wide number, so the cast to int can't
// overflow.
int pollSeconds(const QString& text)
{
    bool ok = false;
    const qlonglong seconds = text.trimmed().toLongLong(&ok);
    return ok && seconds >= 5 && seconds <= 86400 ? int(seconds)
                                                  : SettingsStore::DEFAULT_POLL_SECONDS;
}

// The context here must be the one named in the QT_TRANSLATE_NOOP markers below, or the lookup
// finds no translation and the source text is shown.
QString translated(const char* text)
{
    return QCoreApplication::translate("tolvex::SettingsStore", text);
}

} // namespace

// Leaves passwordUnavailable out: two definitions that differ only in that flag count as the same.
bool ServerDef::sameAs(const ServerDef& other) const
{
    return id == other.id && faxserver == other.faxserver && user == other.user &&
           password == other.password && autologon == other.autologon &&
           pollInterval == other.pollInterval;
}

// With firstKey "a" and id "2" this gives "a#2".
QString serverKeyringKey(const QString& firstKey, const QString& id)
{
    return firstKey + QLatin1Char('#') + id;
}

ServerStore::ServerStore(Registry& registry, DataProtection& protection)
    : m_registry(registry), m_protection(protection)
{
}

ServerStore::~ServerStore() = default;

QString ServerStore::keyOf(const QString& id) const
{
    return SERVERS_KEY + QLatin1Char('\\') + id;
}

// Rebuilds the list and the picture of the file that save compares against. The generation
// counters and the keyring stores are deliberately not reset here: a counter that started over
// could match an answer asked for before the reload.
void ServerStore::load()
{
    servers.clear();
    m_stored.clear();
    m_storedOrder.clear();
    m_keyringPending.clear();
    // The final sequence is the stored order, less ids without a subkey and repeats, then the
    // unlisted subkeys. With order "3,1,3,9" and subkeys 1, 2 and 3, the steps give 3,1,3, then
    // 3,1, then 3,1,2.
    QStringList ids = textOf(m_registry.readRaw(RootKey::HKEY_CURRENT_USER, SERVERS_KEY, ORDER))
                          .split(QLatin1Char(','), Qt::SkipEmptyParts);
    const QStringList present = m_registry.ListSubkeys(RootKey::HKEY_CURRENT_USER, SERVERS_KEY);
    ids.erase(std::remove_if(ids.begin(), ids.end(),
                             [&](const QString& id) { return !present.contains(id); }),
              ids.end());
    ids.removeDuplicates();
    // Servers the order does not name (written by hand) come last.
    for (const QString& id : present) {
        if (!ids.contains(id))
            ids << id;
    }
    for (const QString& id : ids) {
        const QString key = keyOf(id);
        ServerDef def;
        def.id = id;
        def.faxserver = textOf(
            m_registry.readRaw(RootKey::HKEY_CURRENT_USER, key, QStringLiteral("faxserver")));
        // A subkey without a server name is skipped before it gets into m_stored, so save never
        // takes it for a removed server and leaves it alone. newId still avoids its name, since it
        // looks at the subkeys themselves.
        if (def.faxserver.isEmpty())
            continue;
        // Makes keyring reads that were asked for before this load outdated, so their answers are
        // dropped.
        ++m_passwordGeneration[id];
        def.user =
            textOf(m_registry.readRaw(RootKey::HKEY_CURRENT_USER, key, QStringLiteral("user")));
        const QString autologon = textOf(
            m_registry.readRaw(RootKey::HKEY_CURRENT_USER, key, QStringLiteral("autologon")));
        if (!autologon.isEmpty())
            def.autologon = autologon;
        def.pollInterval = pollSeconds(textOf(
            m_registry.readRaw(RootKey::HKEY_CURRENT_USER, key, QStringLiteral("pollinterval"))));
        if (const auto raw = m_registry.readRaw(RootKey::HKEY_CURRENT_USER, key, PASSWORD)) {
            std::optional<QString> text;
            if (const auto* blob = std::get_if<QByteArray>(&*raw))
                text = m_protection.unprotect(*blob);
            else
                text = textOf(raw);
            if (!text) {
                // Another user's blob or a lost key: asked for at login, and
                // never replaced by an empty one meanwhile.
                def.passwordUnavailable = true;
            } else {
                def.password = *text;
                // What the file is believed to hold from here on; the value is dropped later only
                // if it still equals this.
                std::optional<RegValue> inFile = raw;
                if (!std::holds_alternative<QByteArray>(*raw)) {
                    // Written by hand in the clear: from now on never so.
                    const QByteArray blob = m_protection.protect(*text);
                    static_cast<void>(m_registry.takeWriteError());
                    // An empty blob means the protection failed, and the value then stays as it
                    // was found.
                    if (!blob.isEmpty()) {
                        m_registry.batch([&] {
                            // Compared again inside the batch, because another running copy may
                            // have changed the value since it was read above. In that case inFile
                            // keeps the older value, and the later comparison leaves the newer one
                            // in place.
                            if (m_registry.readRaw(RootKey::HKEY_CURRENT_USER, key, PASSWORD) ==
                                raw) {
                                m_registry.writeRaw(RootKey::HKEY_CURRENT_USER, key, PASSWORD,
                                                    RegValue(blob));
                                inFile =
                                    m_registry.readRaw(RootKey::HKEY_CURRENT_USER, key, PASSWORD);
                            }
                        });
                    }
                    // Nobody to tell at load: the next save reports what fails.
                    static_cast<void>(m_registry.takeWriteError());
                }
                // The file holds a password only while the keyring has not
                // taken it: it is the newest, and moves there.
                if (m_secretFactory)
                    toKeyring(id, *text, inFile);
            }
        } else if (m_secretFactory) {
            // It may well be in the keyring, which answers later.
            def.passwordUnavailable = true;
            m_keyringPending.insert(id);
        }
        servers.push_back(def);
        m_stored[id] = def;
        m_storedOrder << id;
    }
}

// Works in a fixed order: settle the ids, find what was removed, make all file changes in one
// batch, and only when that succeeded update m_stored and turn to the keyring. After a write error
// m_stored is untouched, which is what makes the next save see the same differences again.
StoreResult ServerStore::save()
{
    // Every server needs a subkey of its own.
    QStringList ids;
    // The first server with an id keeps it. In an otherwise empty store, the ids "1", "1" and ""
    // become 1, 2 and 3. A backslash would reach into a deeper key, and a comma would split the id
    // in the order value.
    for (ServerDef& def : servers) {
        if (def.id.isEmpty() || def.id.contains(QLatin1Char('\\')) ||
            def.id.contains(QLatin1Char(',')) || ids.contains(def.id))
            def.id = newId(); // never one listed or stored
        ids << def.id;
    }
    QStringList removed;
    // Removals are worked out from what this run knows, not from the subkeys present, so a server
    // that another copy added is not taken for a deleted one.
    for (const auto& [id, def] : m_stored) {
        if (!ids.contains(id))
            removed << id;
    }

    // Collected during the batch and handed over only after it succeeded, so the keyring never
    // gets a password from a save that failed.
    struct KeyringWrite
    {
        QString id;
        QString password;
        std::optional<RegValue> inFile;
    };
    std::vector<KeyringWrite> keyringWrites;
    std::set<QString> passwordWritten;
    QString protectionError;
    bool wrote = false;
    static_cast<void>(m_registry.takeWriteError()); // not this operation's
    m_registry.batch([&] {
        for (const QString& id : removed) {
            m_registry.DeleteSubkey(RootKey::HKEY_CURRENT_USER, SERVERS_KEY, id);
            wrote = true;
        }
        for (const ServerDef& def : servers) {
            const auto found = m_stored.find(def.id);
            const ServerDef* old = found == m_stored.end() ? nullptr : &found->second;
            const QString key = keyOf(def.id);
            // The four plain values are written together as soon as one differs. The password is
            // left out of this test and has its own below, since writing it needs a new blob.
            if (!old || old->faxserver != def.faxserver || old->user != def.user ||
                old->autologon != def.autologon || old->pollInterval != def.pollInterval) {
                m_registry.CreateKey(RootKey::HKEY_CURRENT_USER, key);
                m_registry.WriteKeyValue(RootKey::HKEY_CURRENT_USER, key,
                                         QStringLiteral("faxserver"), def.faxserver);
                m_registry.WriteKeyValue(RootKey::HKEY_CURRENT_USER, key, QStringLiteral("user"),
                                         def.user);
                m_registry.WriteKeyValue(RootKey::HKEY_CURRENT_USER, key,
                                         QStringLiteral("autologon"), def.autologon);
                m_registry.WriteKeyValue(RootKey::HKEY_CURRENT_USER, key,
                                         QStringLiteral("pollinterval"),
                                         QString::number(def.pollInterval));
                wrote = true;
            }
            // One that could not be had stays as stored; an unchanged one is
            // not written anew (a new blob each time).
            if (def.passwordUnavailable && def.password.isEmpty())
                continue;
            // While the stored password is unknown, its empty text in m_stored proves nothing, so
            // equality counts only when it was available. A password the user typed for such a
            // server therefore gets written.
            if (old && !old->passwordUnavailable && old->password == def.password)
                continue;
            const QByteArray blob = m_protection.protect(def.password);
            if (blob.isEmpty()) {
                protectionError = translated(QT_TRANSLATE_NOOP(
                    "tolvex::SettingsStore",
                    "the password could not be protected, so the stored one was kept"));
                // Only this server's password is passed over; its other values and the remaining
                // servers are still saved, and the error is returned at the end.
                continue;
            }
            // The block above may have been skipped, and a write into a missing key would be lost.
            m_registry.CreateKey(RootKey::HKEY_CURRENT_USER, key);
            m_registry.writeRaw(RootKey::HKEY_CURRENT_USER, key, PASSWORD, RegValue(blob));
            wrote = true;
            passwordWritten.insert(def.id);
            keyringWrites.push_back(
                {def.id, def.password,
                 m_registry.readRaw(RootKey::HKEY_CURRENT_USER, key, PASSWORD)});
        }
        // Adding and removing change this too, not only moving. An order value "2" with subkeys 1
        // and 2 was loaded as 2,1, so it is not rewritten until the list itself changes.
        if (ids != m_storedOrder) {
            m_registry.CreateKey(RootKey::HKEY_CURRENT_USER, SERVERS_KEY);
            m_registry.WriteKeyValue(RootKey::HKEY_CURRENT_USER, SERVERS_KEY, ORDER,
                                     ids.join(QLatin1Char(',')));
            wrote = true;
        }
        // The last one gone: the file is a single server's again.
        if (servers.empty() && !removed.isEmpty() &&
            m_registry.ListSubkeys(RootKey::HKEY_CURRENT_USER, SERVERS_KEY).isEmpty())
            m_registry.DeleteSubkey(RootKey::HKEY_CURRENT_USER, SETTINGS_KEY,
                                    QStringLiteral("Servers"));
    });
    const QString writeError = m_registry.takeWriteError();
    if (!writeError.isEmpty()) {
        // Nothing reached the file: the next save tries all of it again.
        return {translated(QT_TRANSLATE_NOOP("tolvex::SettingsStore",
                                             "The servers could not be saved: %1"))
                    .arg(writeError)};
    }

    // m_stored takes over only what really was written. If protecting "b" over a stored "a"
    // failed, "a" stays here, so the next save finds the difference and tries again.
    for (ServerDef& def : servers) {
        const auto found = m_stored.find(def.id);
        ServerDef stored = def;
        if (passwordWritten.count(def.id)) {
            // A keyring read still under way carries the older number, so its answer can't replace
            // the password just saved.
            ++m_passwordGeneration[def.id];
            m_keyringPending.erase(def.id);
            def.passwordUnavailable = false;
            stored.passwordUnavailable = false;
        } else if (found != m_stored.end()) {
            stored.password = found->second.password;
            stored.passwordUnavailable = found->second.passwordUnavailable;
        } else {
            stored.password.clear(); // none reached the file
        }
        m_stored[def.id] = stored;
    }
    // The counter goes up so that a late answer for the removed server can't reach a new one with
    // the same id. Nobody waits for the removal's result.
    for (const QString& id : removed) {
        m_stored.erase(id);
        m_keyringPending.erase(id);
        ++m_passwordGeneration[id];
        if (SecretStore* secrets = secretsFor(id))
            secrets->remove({});
    }
    m_storedOrder = ids;
    // Until the keyring confirms, the file keeps its protected copy, so a keyring that is out of
    // reach loses nothing.
    for (const KeyringWrite& write : keyringWrites) {
        if (m_secretFactory)
            toKeyring(write.id, write.password, write.inFile);
    }
    // Comes after all bookkeeping, so the callback sees the new state, and also when a password
    // could not be protected, since other changes were stored.
    if (wrote && changed)
        changed();
    if (!protectionError.isEmpty())
        return {translated(QT_TRANSLATE_NOOP("tolvex::SettingsStore",
                                             "The servers could not be saved: %1"))
                    .arg(protectionError)};
    return {};
}

// Makes the store on first use and keeps it; m_secrets owns it, callers only borrow the pointer.
// Null without a factory, or when the factory gave none.
SecretStore* ServerStore::secretsFor(const QString& id)
{
    if (!m_secretFactory)
        return nullptr;
    auto found = m_secrets.find(id);
    if (found == m_secrets.end())
        found = m_secrets.emplace(id, m_secretFactory(id)).first;
    return found->second.get();
}

void ServerStore::toKeyring(const QString& id, const QString& password,
                            const std::optional<RegValue>& inFile)
{
    SecretStore* secrets = secretsFor(id);
    if (!secrets)
        return;
    // An empty password is kept as no entry at all, so NotFound on removal is as good as Ok. A
    // later read that finds no entry gives the empty password back.
    const bool clearing = password.isEmpty();
    // The answer may come after this object is gone, so the weak pointer is tested before any
    // member is used. The id and inFile are copied because the caller's references will have ended
    // by then.
    SecretStore::Done done = [this, alive = std::weak_ptr<char>(m_alive), id, inFile,
                              clearing](SecretStore::Status status) {
        if (alive.expired())
            return;
        if (status == SecretStore::Status::Ok ||
            (clearing && status == SecretStore::Status::NotFound))
            dropFilePassword(id, inFile);
    };
    if (clearing)
        secrets->remove(std::move(done));
    else
        secrets->write(password, std::move(done));
}

void ServerStore::dropFilePassword(const QString& id, const std::optional<RegValue>& expected)
{
    if (!expected)
        return;
    const QString key = keyOf(id);
    static_cast<void>(m_registry.takeWriteError()); // not this operation's
    m_registry.batch([&] {
        // Another save (here or in another running copy) came meanwhile:
        // its value is the newest and stays.
        if (m_registry.readRaw(RootKey::HKEY_CURRENT_USER, key, PASSWORD) == expected)
            m_registry.deleteValue(RootKey::HKEY_CURRENT_USER, key, PASSWORD);
    });
    // A copy that stays protected in the file is no loss: it moves at the
    // next start.
    static_cast<void>(m_registry.takeWriteError());
}

// Emptying the pending set up front means that a second call does not ask for the same servers
// again, and passwordsInKeyring is false from here on, even before the answers arrive.
void ServerStore::readKeyringPasswords(std::function<void()> answered)
{
    std::vector<std::pair<QString, SecretStore*>> asking;
    for (const QString& id : std::exchange(m_keyringPending, {})) {
        if (SecretStore* secrets = secretsFor(id))
            asking.emplace_back(id, secrets);
    }
    if (asking.empty()) {
        if (answered)
            answered();
        return;
    }
    // Shared by all the callbacks: with three servers it goes 3, 2, 1, 0, and the third answer
    // runs answered. Unavailable and outdated answers count as well, or the caller would wait
    // forever.
    auto left = std::make_shared<std::size_t>(asking.size());
    auto done = std::make_shared<std::function<void()>>(std::move(answered));
    for (const auto& [id, secrets] : asking) {
        // The generation is the one at the time of asking, to be compared with the current one
        // when the answer comes.
        secrets->read([this, alive = std::weak_ptr<char>(m_alive), id = id,
                       generation = m_passwordGeneration[id], left,
                       done](const SecretStore::Read& read) {
            if (alive.expired())
                return;
            // A password saved meanwhile (typed at login) is newer; an
            // unreachable keyring leaves it unavailable.
            if (generation == m_passwordGeneration[id] &&
                read.status != SecretStore::Status::Unavailable) {
                const QString password =
                    read.status == SecretStore::Status::Ok ? read.secret : QString();
                // A password typed but not yet saved stays in the list, while m_stored below still
                // learns the keyring's one; the next save then sees that they differ and writes
                // the typed one.
                for (ServerDef& def : servers) {
                    if (def.id == id && def.passwordUnavailable && def.password.isEmpty()) {
                        def.password = password;
                        def.passwordUnavailable = false;
                    }
                }
                const auto stored = m_stored.find(id);
                if (stored != m_stored.end()) {
                    stored->second.password = password;
                    stored->second.passwordUnavailable = false;
                }
            }
            // Runs last, as the callback may change the list or start further work.
            if (--*left == 0 && *done)
                (*done)();
        });
    }
}

QString ServerStore::newId() const
{
    return newId({});
}

// Gives the lowest free number from 1 up: with 1 and 3 listed and 2 added by another copy, the
// result is 4. Ids in m_stored count as taken even when their server was just removed from the
// list; reusing one before a save would make the new server look like an edit of the old.
QString ServerStore::newId(const std::vector<ServerDef>& also) const
{
    const auto taken = [](const std::vector<ServerDef>& list, const QString& id) {
        return std::any_of(list.begin(), list.end(),
                           [&](const ServerDef& d) { return d.id == id; });
    };
    const QStringList present = m_registry.ListSubkeys(RootKey::HKEY_CURRENT_USER, SERVERS_KEY);
    for (int n = 1;; ++n) {
        const QString id = QString::number(n);
        if (!taken(servers, id) && !taken(also, id) && !m_stored.count(id) &&
            !present.contains(id, Qt::CaseInsensitive))
            return id;
    }
}

} // namespace tolvex
