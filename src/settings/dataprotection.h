// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Protection of secrets at rest for the current user. A blob that does not
// open (another user's, a lost key, damaged data) gives nothing, never garbage.

#include <QByteArray>
#include <QString>
#include <optional>

namespace tolvex {

class DataProtection
{
public:
    virtual ~DataProtection() = default;
    // Empty on failure (no key could be made).
    virtual QByteArray protect(const QString& plainText) = 0;
    virtual std::optional<QString> unprotect(const QByteArray& blob) = 0;
    // Something the user should know about the protection's own files (a key
    // that was readable by others), once; empty otherwise.
    virtual QString takeNotice() { return {}; }
};

// libsodium secretbox with a per-user 32-byte key in
// $XDG_DATA_HOME/tolvex/user.key (file 0600, folder 0700), created atomically
// on first use. Blob = magic "TVXP", version byte, nonce, ciphertext.
class SodiumDataProtection final : public DataProtection
{
public:
    // keyFilePath empty: the default place.
    explicit SodiumDataProtection(QString keyFilePath = {});
    QByteArray protect(const QString& plainText) override;
    std::optional<QString> unprotect(const QByteArray& blob) override;
    QString takeNotice() override;

    static QString defaultKeyFilePath();

private:
    QString m_keyFilePath;
    QString m_notice;
};

} // namespace tolvex
