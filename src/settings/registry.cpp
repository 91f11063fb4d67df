// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/registry.h"

namespace tolvex {

Registry::Registry(Hive& user, const Hive& machine) : m_user(user), m_machine(machine) {}

namespace {

const Hive& hiveFor(RootKey root, const Hive& user, const Hive& machine)
{
    return root == RootKey::HKEY_LOCAL_MACHINE ? machine : user;
}

} // namespace

// Every change below goes to the user hive only: the machine hive is read-only
// for this program, and a write to it is dropped like any refused write.

void Registry::CreateKey(RootKey root, const QString& path)
{
    if (root != RootKey::HKEY_CURRENT_USER)
        return;
    m_user.createKey(path);
}

std::optional<KeyValue> Registry::ReadKeyValue(RootKey root, const QString& path,
                                               const QString& valueName) const
{
    const auto raw = readRaw(root, path, valueName);
    if (!raw)
        return std::nullopt;
    if (const auto* text = std::get_if<QString>(&*raw))
        return KeyValue(*text);
    if (const auto* number = std::get_if<quint32>(&*raw))
        return KeyValue(*number);
    return std::nullopt;
}

void Registry::WriteKeyValue(RootKey root, const QString& path, const QString& valueName,
                             const QString& text)
{
    writeRaw(root, path, valueName, RegValue(text));
}

void Registry::DeleteSubkey(RootKey root, const QString& parentPath, const QString& subkeyName)
{
    // An empty name would name the parent itself.
    if (root != RootKey::HKEY_CURRENT_USER || subkeyName.isEmpty())
        return;
    m_user.deleteKey(parentPath + QLatin1Char('\\') + subkeyName);
}

QStringList Registry::ListSubkeys(RootKey root, const QString& path) const
{
    return hiveFor(root, m_user, m_machine).subkeys(path);
}

std::optional<RegValue> Registry::readRaw(RootKey root, const QString& path,
                                          const QString& name) const
{
    return hiveFor(root, m_user, m_machine).value(path, name);
}

void Registry::writeRaw(RootKey root, const QString& path, const QString& name,
                        const RegValue& value)
{
    if (root != RootKey::HKEY_CURRENT_USER)
        return;
    // setValue writes into an existing key only, as the registry's open-then-set does.
    m_user.setValue(path, name, value);
}

void Registry::deleteValue(RootKey root, const QString& path, const QString& name)
{
    if (root != RootKey::HKEY_CURRENT_USER)
        return;
    m_user.deleteValue(path, name);
}

QString keyValueText(const KeyValue& value)
{
    if (const auto* text = std::get_if<QString>(&value))
        return *text;
    return QString::number(std::get<quint32>(value));
}

} // namespace tolvex
