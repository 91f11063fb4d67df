#pragma once
// Where the desktop keeps secrets (Secret Service, KWallet), for the stored
// password. Each call is one finished operation; a store that cannot be
// reached answers Unavailable, and the caller falls back to the settings file.

#include <QString>

namespace tolvex {

class SecretStore
{
public:
    enum class Status
    {
        Ok,
        NotFound,
        Unavailable
    };
    struct Read
    {
        Status status = Status::Unavailable;
        QString secret;
    };

    virtual ~SecretStore() = default;
    virtual Read read() = 0;
    virtual Status write(const QString& secret) = 0;
    // NotFound when there was nothing to remove.
    virtual Status remove() = 0;
};

} // namespace tolvex
