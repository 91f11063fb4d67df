// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The registry access layer. No operation reports an error: a key that cannot
// be opened reads as nothing, a write into it is lost.

#include "settings/hive.h"

namespace tolvex {

enum class RootKey
{
    HKEY_CURRENT_USER,
    HKEY_LOCAL_MACHINE
};

// What ReadKeyValue gives: a text for a string value, a number for a 32-bit
// number value; nothing for a missing key or value or any other type.
using KeyValue = std::variant<QString, quint32>;

class Registry
{
public:
    // The machine hive is only ever read through this layer.
    Registry(Hive& user, const Hive& machine);

    void CreateKey(RootKey root, const QString& path);
    std::optional<KeyValue> ReadKeyValue(RootKey root, const QString& path,
                                         const QString& valueName) const;
    // Stores text as a string value into an existing key.
    void WriteKeyValue(RootKey root, const QString& path, const QString& valueName,
                       const QString& text);
    void DeleteSubkey(RootKey root, const QString& parentPath, const QString& subkeyName);
    QStringList ListSubkeys(RootKey root, const QString& path) const;

    // Raw access for the few places that need a value of any type (the
    // protected password, binary values).
    std::optional<RegValue> readRaw(RootKey root, const QString& path, const QString& name) const;
    void writeRaw(RootKey root, const QString& path, const QString& name, const RegValue& value);
    void deleteValue(RootKey root, const QString& path, const QString& name);

    // Applies the user-hive changes made by work in one go (see Hive::batch).
    void batch(const std::function<void()>& work) { m_user.batch(work); }
    // The first user-hive change that could not be stored since the last
    // call, as "<file>: <reason>"; empty when all were.
    QString takeWriteError() { return m_user.takeWriteError(); }

    Hive& userHive() { return m_user; }
    const Hive& machineHive() const { return m_machine; }

private:
    Hive& m_user;
    const Hive& m_machine;
};

// Text of a KeyValue: the string, or the number's decimal digits.
QString keyValueText(const KeyValue& value);

} // namespace tolvex
