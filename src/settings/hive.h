// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A registry hive: a tree of keys holding typed values. Key paths use "\" as
// separator, key and value names compare case-insensitively and keep the case
// in which they were first written. Keys may exist without values.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <variant>

namespace tolvex {

// REG_SZ, REG_DWORD or REG_BINARY.
using RegValue = std::variant<QString, quint32, QByteArray>;

class Hive
{
public:
    virtual ~Hive() = default;

    virtual bool keyExists(const QString& path) const = 0;
    // Creates path and its missing parents; an existing key is left as it is.
    virtual bool createKey(const QString& path) = 0;
    // Deletes the key and everything under it.
    virtual bool deleteKey(const QString& path) = 0;
    // Direct subkeys in case-insensitive name order.
    virtual QStringList subkeys(const QString& path) const = 0;
    virtual std::optional<RegValue> value(const QString& path, const QString& name) const = 0;
    // Writes into an existing key only; false when the key does not exist.
    virtual bool setValue(const QString& path, const QString& name, const RegValue& value) = 0;
    // Removes the value; true when it is gone (also when it was not there).
    virtual bool deleteValue(const QString& path, const QString& name)
    {
        static_cast<void>(path);
        static_cast<void>(name);
        return false;
    }

    // Runs work with every change it makes applied together: a file hive
    // takes its lock and reads the file once, and writes it once at the end.
    // Reads inside see the changes made so far. Nested calls just run work.
    // When the lock cannot be had, every change inside fails at once.
    virtual void batch(const std::function<void()>& work) { work(); }

    // The first change that could not be stored since the last call, as
    // "<file>: <reason>"; empty when all were stored.
    virtual QString takeWriteError() { return {}; }
};

// The file-backed hive: a ".reg" text file (Windows Registry Editor 5.00
// format, UTF-8). Every change is a locked read-modify-write replaced
// atomically, so a crash leaves the old or the new file and two running
// instances keep each other's values. A file that cannot be parsed is renamed
// aside (and reported once through takeProblem()), never overwritten.
class FileHive final : public Hive
{
public:
    // rootName is the section prefix used in the file, e.g.
    // "HKEY_CURRENT_USER". readOnly hives never write.
    FileHive(QString filePath, QString rootName, bool readOnly);
    ~FileHive() override;

    bool keyExists(const QString& path) const override;
    bool createKey(const QString& path) override;
    bool deleteKey(const QString& path) override;
    QStringList subkeys(const QString& path) const override;
    std::optional<RegValue> value(const QString& path, const QString& name) const override;
    bool setValue(const QString& path, const QString& name, const RegValue& value) override;
    bool deleteValue(const QString& path, const QString& name) override;
    void batch(const std::function<void()>& work) override;
    QString takeWriteError() override;

    const QString& filePath() const { return m_filePath; }
    // A description of a file that had to be set aside, once; empty otherwise.
    QString takeProblem();

private:
    struct Impl;
    QString m_filePath;
    QString m_rootName;
    bool m_readOnly;
    Impl* d;
};

// An in-memory hive for tests and for a run without a writable folder.
class MemoryHive final : public Hive
{
public:
    MemoryHive();
    ~MemoryHive() override;

    bool keyExists(const QString& path) const override;
    bool createKey(const QString& path) override;
    bool deleteKey(const QString& path) override;
    QStringList subkeys(const QString& path) const override;
    std::optional<RegValue> value(const QString& path, const QString& name) const override;
    bool setValue(const QString& path, const QString& name, const RegValue& value) override;
    bool deleteValue(const QString& path, const QString& name) override;

private:
    struct Impl;
    Impl* d;
};

// Where the hive files live: $TOLVEX_CONFIG_DIR, else $XDG_CONFIG_HOME/tolvex.
QString userHivePath();
// $TOLVEX_MACHINE_CONFIG_DIR/machine.reg, else /etc/tolvex/machine.reg.
QString machineHivePath();

// The text of a hive file as a save would write it back after reading it;
// nothing, with the reason in error, when the bytes do not parse.
std::optional<QByteArray> rewriteHiveText(const QByteArray& bytes, const QString& rootName,
                                          QString* error = nullptr);

} // namespace tolvex
