// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/servers.h"

#include <QCoreApplication>
#include <algorithm>

namespace tolvex {

namespace {

const QString ORDER = QStringLiteral("order");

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

int pollSeconds(const QString& text)
{
    bool ok = false;
    const qlonglong seconds = text.trimmed().toLongLong(&ok);
    return ok && seconds >= 5 && seconds <= 86400 ? int(seconds)
                                                  : SettingsStore::DEFAULT_POLL_SECONDS;
}

} // namespace

ServerStore::ServerStore(Registry& registry, DataProtection& protection)
    : m_registry(registry), m_protection(protection)
{
}

void ServerStore::load()
{
    servers.clear();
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
        const QString key = SERVERS_KEY + QLatin1Char('\\') + id;
        ServerDef def;
        def.id = id;
        def.faxserver = textOf(
            m_registry.readRaw(RootKey::HKEY_CURRENT_USER, key, QStringLiteral("faxserver")));
        def.user =
            textOf(m_registry.readRaw(RootKey::HKEY_CURRENT_USER, key, QStringLiteral("user")));
        const QString autologon = textOf(
            m_registry.readRaw(RootKey::HKEY_CURRENT_USER, key, QStringLiteral("autologon")));
        if (!autologon.isEmpty())
            def.autologon = autologon;
        def.pollInterval = pollSeconds(textOf(
            m_registry.readRaw(RootKey::HKEY_CURRENT_USER, key, QStringLiteral("pollinterval"))));
        if (const auto raw =
                m_registry.readRaw(RootKey::HKEY_CURRENT_USER, key, QStringLiteral("password"))) {
            if (const auto* blob = std::get_if<QByteArray>(&*raw)) {
                const auto text = m_protection.unprotect(*blob);
                def.passwordUnavailable = !text;
                def.password = text.value_or(QString());
            } else {
                def.password = textOf(raw);
            }
        }
        if (!def.faxserver.isEmpty())
            servers.push_back(def);
    }
}

StoreResult ServerStore::save()
{
    static_cast<void>(m_registry.takeWriteError());
    QString error;
    m_registry.batch([&] {
        m_registry.CreateKey(RootKey::HKEY_CURRENT_USER, SERVERS_KEY);
        QStringList ids;
        for (const ServerDef& def : servers)
            ids << def.id;
        for (const QString& id : m_registry.ListSubkeys(RootKey::HKEY_CURRENT_USER, SERVERS_KEY)) {
            if (!ids.contains(id))
                m_registry.DeleteSubkey(RootKey::HKEY_CURRENT_USER, SERVERS_KEY, id);
        }
        for (const ServerDef& def : servers) {
            const QString key = SERVERS_KEY + QLatin1Char('\\') + def.id;
            m_registry.CreateKey(RootKey::HKEY_CURRENT_USER, key);
            m_registry.WriteKeyValue(RootKey::HKEY_CURRENT_USER, key, QStringLiteral("faxserver"),
                                     def.faxserver);
            m_registry.WriteKeyValue(RootKey::HKEY_CURRENT_USER, key, QStringLiteral("user"),
                                     def.user);
            m_registry.WriteKeyValue(RootKey::HKEY_CURRENT_USER, key, QStringLiteral("autologon"),
                                     def.autologon);
            m_registry.WriteKeyValue(RootKey::HKEY_CURRENT_USER, key,
                                     QStringLiteral("pollinterval"),
                                     QString::number(def.pollInterval));
            // Never in the clear; one that could not be had stays as stored.
            if (def.passwordUnavailable && def.password.isEmpty())
                continue;
            const QByteArray blob = m_protection.protect(def.password);
            if (blob.isEmpty()) {
                if (error.isEmpty())
                    error = QCoreApplication::translate(
                        "tolvex::SettingsStore",
                        "the password could not be protected, so the stored one was kept");
                continue;
            }
            m_registry.writeRaw(RootKey::HKEY_CURRENT_USER, key, QStringLiteral("password"),
                                RegValue(blob));
        }
        m_registry.WriteKeyValue(RootKey::HKEY_CURRENT_USER, SERVERS_KEY, ORDER,
                                 ids.join(QLatin1Char(',')));
    });
    QString writeError = m_registry.takeWriteError();
    if (writeError.isEmpty())
        writeError = error;
    if (writeError.isEmpty()) {
        if (changed)
            changed();
        return {};
    }
    return {
        QCoreApplication::translate("tolvex::SettingsStore", "The servers could not be saved: %1")
            .arg(writeError)};
}

void ServerStore::readKeyringPasswords(std::function<void()> answered)
{
    if (answered)
        answered();
}

QString ServerStore::newId() const
{
    const QStringList present = m_registry.ListSubkeys(RootKey::HKEY_CURRENT_USER, SERVERS_KEY);
    for (int n = 1;; ++n) {
        const QString id = QString::number(n);
        const bool listed = std::any_of(servers.begin(), servers.end(),
                                        [&](const ServerDef& d) { return d.id == id; });
        if (!listed && !present.contains(id))
            return id;
    }
}

} // namespace tolvex
