// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Doubles for the settings tests: a hive that records the order of changes,
// and keyrings that answer when the test says so.

#include "settings/hive.h"
#include "settings/secretstore.h"

#include <QStringList>
#include <map>
#include <memory>
#include <vector>

namespace tolvex::test {

// A memory hive that records every change, so that tests can check the
// order in which the store writes.
class RecordingHive final : public Hive
{
public:
    MemoryHive inner;
    QStringList changes;
    int batches = 0;

    bool keyExists(const QString& path) const override { return inner.keyExists(path); }
    bool createKey(const QString& path) override
    {
        changes << QStringLiteral("create ") + path;
        return inner.createKey(path);
    }
    bool deleteKey(const QString& path) override
    {
        changes << QStringLiteral("delete ") + path;
        return inner.deleteKey(path);
    }
    QStringList subkeys(const QString& path) const override { return inner.subkeys(path); }
    std::optional<RegValue> value(const QString& path, const QString& name) const override
    {
        return inner.value(path, name);
    }
    bool setValue(const QString& path, const QString& name, const RegValue& value) override
    {
        const char* type = std::holds_alternative<QString>(value)   ? "sz"
                           : std::holds_alternative<quint32>(value) ? "dword"
                                                                    : "binary";
        changes << QStringLiteral("set %1 %2 %3").arg(path, name, QLatin1String(type));
        return inner.setValue(path, name, value);
    }
    bool deleteValue(const QString& path, const QString& name) override
    {
        changes << QStringLiteral("delete %1 %2").arg(path, name);
        return inner.deleteValue(path, name);
    }
    void batch(const std::function<void()>& work) override
    {
        ++batches;
        changes << QStringLiteral("batch {");
        work();
        changes << QStringLiteral("}");
    }
};

// A keyring whose answers the test gives, when it likes: the order of
// answers and saves that a real keyring produces only by chance.
class HeldSecretStore final : public SecretStore
{
public:
    QStringList calls;
    std::vector<ReadDone> reads;
    std::vector<Done> others; // writes and removals, in order

    void read(ReadDone done) override
    {
        calls << QStringLiteral("read");
        reads.push_back(std::move(done));
    }
    void write(const QString& secret, Done done) override
    {
        calls << QStringLiteral("write ") + secret;
        others.push_back(std::move(done));
    }
    void remove(Done done) override
    {
        calls << QStringLiteral("remove");
        others.push_back(std::move(done));
    }
};

// One held keyring per server id, made by the factory a server store is
// given; they outlive the store, so that a test can answer after it is gone.
class HeldKeyrings
{
public:
    std::map<QString, std::shared_ptr<HeldSecretStore>> byId;
    QStringList made; // ids, in the order the factory was asked

    std::function<std::unique_ptr<SecretStore>(const QString&)> factory()
    {
        return [this](const QString& id) -> std::unique_ptr<SecretStore> {
            made << id;
            auto& held = byId[id];
            if (!held)
                held = std::make_shared<HeldSecretStore>();
            return std::make_unique<Shared>(held);
        };
    }
    HeldSecretStore& operator[](const QString& id)
    {
        auto& held = byId[id];
        if (!held)
            held = std::make_shared<HeldSecretStore>();
        return *held;
    }
    QStringList calls(const QString& id) { return (*this)[id].calls; }

private:
    struct Shared final : SecretStore
    {
        explicit Shared(std::shared_ptr<HeldSecretStore> held) : held(std::move(held)) {}
        void read(ReadDone done) override { held->read(std::move(done)); }
        void write(const QString& secret, Done done) override
        {
            held->write(secret, std::move(done));
        }
        void remove(Done done) override { held->remove(std::move(done)); }
        std::shared_ptr<HeldSecretStore> held;
    };
};

} // namespace tolvex::test
