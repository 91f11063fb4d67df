// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the desktop keeps secrets (Secret Service, KWallet), for the stored
// password. Every operation answers later, once, through its callback on the
// caller's thread, so that a keyring waiting for its own prompt (or not
// answering at all) never holds up the caller. A store that cannot be
// reached answers Unavailable, and the caller falls back to the settings
// file.

#include <QString>
#include <functional>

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
    using ReadDone = std::function<void(const Read&)>;
    using Done = std::function<void(Status)>;

    virtual ~SecretStore() = default;
    virtual void read(ReadDone done) = 0;
    virtual void write(const QString& secret, Done done) = 0;
    // NotFound when there was nothing to remove.
    virtual void remove(Done done) = 0;
};

} // namespace tolvex
