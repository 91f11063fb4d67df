// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/dataprotection.h"

#include "common/fileutils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTemporaryFile>
#include <array>
#include <cerrno>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvex {

namespace {

// Encrypts short texts with a key kept in a file, and opens them again. protect() reads the key,
// creating it when the file is missing, and packs header, random nonce and ciphertext into one
// blob; unprotect() checks the header, reads the same key and reverses this. Both need
// sodiumReady() first and hold the key in a KeyHolder, so each return wipes it. readKey() may
// leave a message in m_notice, which stays there until takeNotice() hands it out.
constexpr char MAGIC[] = "TVXP";
constexpr qsizetype MAGIC_SIZE = 4;
constexpr char VERSION = 1;
// 4 magic bytes, 1 version byte and a 24-byte nonce make 29.
constexpr qsizetype HEADER_SIZE = MAGIC_SIZE + 1 + crypto_secretbox_NONCEBYTES;

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

// Wipes the key from memory however the caller leaves.
struct KeyHolder
{
    Key key{};
    ~KeyHolder() { sodium_memzero(key.data(), key.size()); }
};

bool sodiumReady()
{
    // sodium_init() gives 0 the first time and 1 when already initialised, so only a negative
    // result is a failure. The static runs it once, and a failure is remembered for the life of
    // the process.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

enum class KeyState
{
    Loaded,
    Missing,
    Unusable
};

KeyState readKey(const QString& path, Key& key, QString* notice = nullptr)
{
    QFile file(path);
    if (!file.exists())
        return KeyState::Missing;
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return KeyState::Unusable;
    // A key others can read protects nothing from them: it is made the
    // owner's alone at once, and the user is told, since it may have been read.
    struct stat st
    {
    };
    // Works on the open handle, so the file checked is the one read below. Mode 0640 & 077 leaves
    // 040, so group access alone is enough to trigger it. Another owner's file is skipped, as only
    // the owner may normally change the mode.
    if (::fstat(file.handle(), &st) == 0 && (st.st_mode & 077) != 0 && st.st_uid == ::getuid()) {
        if (::fchmod(file.handle(), 0600) == 0 && notice)
            *notice = QCoreApplication::translate(
                          "tolvex::DataProtection",
                          "The key file %1 could be read by other users; it is now private. "
                          "Change your fax server password if others may have read it.")
                          .arg(QDir::toNativeSeparators(path));
    }
    // One byte more than the key is asked for, so that a file that is too long shows: a 40-byte
    // file yields 33 bytes, not 32, and is Unusable.
    QByteArray bytes = file.read(qint64(key.size()) + 1);
    const bool ok = bytes.size() == qsizetype(key.size());
    if (ok)
        std::copy(bytes.cbegin(), bytes.cend(), key.begin());
    sodium_memzero(bytes.data(), bytes.size());
    return ok ? KeyState::Loaded : KeyState::Unusable;
}

// Writes a fresh key beside the final name and links it into place. link()
// never replaces an existing file, so two instances starting at once end up
// with the one key that got there first.
KeyState createKey(const QString& path, Key& key)
{
    if (!makePrivateFolder(QFileInfo(path).path()))
        return KeyState::Unusable;
    // The temporary file sits in the key's own folder because link() cannot cross file systems.
    // Its destructor removes only the temporary name; the linked one stays.
    QTemporaryFile temp(path + QStringLiteral(".new-XXXXXX")); // created 0600
    if (!temp.open())
        return KeyState::Unusable;
    randombytes_buf(key.data(), key.size());
    // The data must be on disk before the link is made, or a crash could leave the final name on
    // an empty or partial key.
    const bool written = temp.write(reinterpret_cast<const char*>(key.data()),
                                    qint64(key.size())) == qint64(key.size()) &&
                         temp.flush() && ::fsync(temp.handle()) == 0;
    if (!written)
        return KeyState::Unusable;
    const QByteArray from = QFile::encodeName(temp.fileName());
    const QByteArray to = QFile::encodeName(path);
    if (::link(from.constData(), to.constData()) == 0)
        return KeyState::Loaded;
    // The random key made above is overwritten by the one on disk, so both instances encrypt with
    // the same key.
    if (errno == EEXIST)
        return readKey(path, key); // another instance won
    return KeyState::Unusable;
}

QString dataHome()
{
    const QString value = qEnvironmentVariable("XDG_DATA_HOME");
    // An unset or relative value is ignored in favour of the home folder.
    if (QDir::isAbsolutePath(value))
        return value;
    return QDir::homePath() + QStringLiteral("/.local/share");
}

} // namespace

SodiumDataProtection::SodiumDataProtection(QString keyFilePath)
    : m_keyFilePath(keyFilePath.isEmpty() ? defaultKeyFilePath() : std::move(keyFilePath))
{
}

QString SodiumDataProtection::takeNotice()
{
    QString notice;
    notice.swap(m_notice);
    return notice;
}

QString SodiumDataProtection::defaultKeyFilePath()
{
    return dataHome() + QStringLiteral("/tolvex/user.key");
}

QByteArray SodiumDataProtection::protect(const QString& plainText)
{
    if (!sodiumReady())
        return {};
    KeyHolder holder;
    KeyState state = readKey(m_keyFilePath, holder.key, &m_notice);
    // A key file that is there but unusable is left alone: replacing it
    // would make everything protected with it unreadable for good.
    if (state == KeyState::Missing)
        state = createKey(m_keyFilePath, holder.key);
    if (state != KeyState::Loaded)
        return {};

    QByteArray plain = plainText.toUtf8();
    // Three bytes of text give 29 + 16 + 3 = 48 bytes. An empty text still gives 45, so an empty
    // result can only mean failure.
    QByteArray blob(HEADER_SIZE + crypto_secretbox_MACBYTES + plain.size(), Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(blob.data());
    std::copy(MAGIC, MAGIC + MAGIC_SIZE, out);
    out[MAGIC_SIZE] = VERSION;
    unsigned char* nonce = out + MAGIC_SIZE + 1;
    // A nonce must never repeat under one key. A fresh random one each time also makes equal texts
    // give different blobs.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(out + HEADER_SIZE,
                          reinterpret_cast<const unsigned char*>(plain.constData()), plain.size(),
                          nonce, holder.key.data());
    sodium_memzero(plain.data(), plain.size());
    return blob;
}

std::optional<QString> SodiumDataProtection::unprotect(const QByteArray& blob)
{
    // The size test comes first because blob[MAGIC_SIZE] and the nonce are read without further
    // checks, and cipherSize must cover the 16-byte MAC.
    if (!sodiumReady() || blob.size() < HEADER_SIZE + qsizetype(crypto_secretbox_MACBYTES) ||
        !blob.startsWith(QByteArrayView(MAGIC, MAGIC_SIZE)) || blob[MAGIC_SIZE] != VERSION)
        return std::nullopt;
    KeyHolder holder;
    // A missing key is not created here, since a new one could not open an existing blob.
    if (readKey(m_keyFilePath, holder.key, &m_notice) != KeyState::Loaded)
        return std::nullopt;

    const auto* in = reinterpret_cast<const unsigned char*>(blob.constData());
    const qsizetype cipherSize = blob.size() - HEADER_SIZE;
    QByteArray plain(cipherSize - crypto_secretbox_MACBYTES, Qt::Uninitialized);
    // The MAC is checked as part of opening, so a wrong key or a changed nonce or ciphertext ends
    // here.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), in + HEADER_SIZE,
                                   cipherSize, in + MAGIC_SIZE + 1, holder.key.data()) != 0)
        return std::nullopt;
    QStringDecoder decoder(QStringConverter::Utf8);
    QString text = decoder(plain);
    // Wiped before the error test, so that both ways out leave no decrypted bytes in this buffer.
    sodium_memzero(plain.data(), plain.size());
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace tolvex
