// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's nine settings and its address-book definitions, held in
// memory for the run and stored under SETTINGS_KEY in the user hive.

#include "settings/dataprotection.h"
#include "settings/registry.h"
#include "settings/secretstore.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace tolvex {

inline const QString SETTINGS_KEY = QStringLiteral("SOFTWARE\\VUD\\tolvex");
inline const QString ADDRESSBOOKS_KEY = QStringLiteral("SOFTWARE\\VUD\\tolvex\\Addressbooks");

// Each field is named after its registry value; all are held as text.
struct AppSettings
{
    QString faxserver;
    QString user;
    QString password; // plain text in memory only
    QString psviewer;
    QString tifviewer;
    QString debuglevel;
    QString logfile;
    QString autologon;
    QString emailaddress;
};

struct AddressBookDef
{
    QString name;
    qint32 atype = 0;
    QString filename;
};

constexpr int MAX_ADDRESS_BOOK_DEFS = 101;

// The outcome of storing: empty when everything reached the settings file,
// else one text for the user naming the file and the reason.
struct [[nodiscard]] StoreResult
{
    QString error;
    bool ok() const { return error.isEmpty(); }
    explicit operator bool() const { return ok(); }
};

// The defaults this platform starts from: faxserver is $FAXSERVER or
// "localhost", both viewers the program's own viewer (viewerBeside the
// program's folder), logfile in the user's state folder.
AppSettings defaultSettings();

// The debug level a setting text stands for: a whole number from 0 to 32767
// (it is handed on as 16 bits), blanks around it allowed; nothing otherwise.
// Start-up and the settings dialog both go by it.
std::optional<qint16> parseDebugLevel(const QString& text);

// The viewer command for the tolvex-viewer executable in `folder`, quoted when
// its path holds a blank; "xdg-open" when there is none.
QString viewerBeside(const QString& folder);

class SettingsStore
{
public:
    SettingsStore(Registry& registry, DataProtection& protection);

    AppSettings appSettings;
    std::array<AddressBookDef, MAX_ADDRESS_BOOK_DEFS> addressBookDefs{};
    int addressBookDefCount = 0;

    void LoadSettings();
    // Writes all nine settings in one locked write.
    StoreResult SaveSettings();
    // Writes only the named settings, in one locked write, so that values
    // another running copy stored meanwhile are kept.
    StoreResult saveSettings(const QStringList& valueNames);
    void LoadAddressBookDefs();
    // Replaces all stored definitions by the table.
    StoreResult SaveAddressBookDefs();
    // Append a definition to the table / remove definition n from it, and
    // store only that change: definitions another copy added meanwhile stay.
    StoreResult addAddressBookDef(const AddressBookDef& def);
    StoreResult removeAddressBookDef(int n);

    // Writes one setting value under SETTINGS_KEY, the password in its
    // protected form. A password that cannot be protected is not written
    // (the stored one stays); saveSettings reports it.
    void writeSetting(const QString& valueName, const QString& text);

    // Seconds between two readings of the received faxes (value
    // "pollinterval" under SETTINGS_KEY, a number or text); 30 when unset
    // or not a whole number from 5 to 86400.
    static constexpr int DEFAULT_POLL_SECONDS = 30;
    int pollInterval() const;

    // The most a download may bring, in bytes (value "downloadlimit" under
    // SETTINGS_KEY, in MiB, a number or text); 1 GiB when unset or not a
    // whole number from 1 to 1048576 MiB.
    static constexpr qint64 DEFAULT_DOWNLOAD_LIMIT = qint64(1) << 30;
    qint64 downloadLimit() const;
    // Whether received faxes are read for the text search (value
    // "textindex" under SETTINGS_KEY, 1 or 0); on when unset.
    bool textIndexEnabled() const;
    // The languages the text is read in, as Tesseract names them (value
    // "textindexlanguages", joined by "+"); empty when unset: the default.
    QStringList textIndexLanguages() const;
    // Stores both in one locked write, then calls textIndexChanged.
    StoreResult saveTextIndex(bool enabled, const QStringList& languages);
    // Set by whoever keeps the index, to follow the setting during the run.
    std::function<void()> textIndexChanged;

    Registry& registry() { return m_registry; }

    // The desktop keyring for the password, when there is one: the password
    // is then kept there, and the settings file holds it (protected) only
    // while the keyring has not taken it. Not owned. The keyring answers
    // later: a save writes the file at once and drops the file's value when
    // the keyring has the password.
    void setSecretStore(SecretStore* secrets) { m_secrets = secrets; }

    // After LoadSettings: the file held no password, so it is to be read
    // from the keyring with readKeyringPassword.
    bool passwordInKeyring() const { return m_keyringPending; }
    // Asks the keyring for the password; answered runs once, when the
    // keyring has answered (whatever it said), never before this returns
    // unless there is nothing to ask. A password saved meanwhile is kept.
    void readKeyringPassword(std::function<void()> answered);
    // The stored password could not be had (a keyring that has not
    // answered or cannot be reached, a blob that does not open).
    bool passwordUnavailable() const { return m_passwordWithheld; }

private:
    // Runs work as one locked write; the first failure, in message.
    StoreResult store(const QString& message, const std::function<void()>& work);
    void writeDef(const AddressBookDef& def);
    QString loadPassword();
    // Writes the password's protected form into the file (inside a batch);
    // false when it could not be protected and the stored one was kept.
    bool writePassword(const QString& text);
    // Hands the password to the keyring; once it holds it, the file's value
    // is dropped if it is still inFile (nothing newer came meanwhile).
    void toKeyring(const QString& password, const std::optional<RegValue>& inFile);
    void dropFilePassword(const std::optional<RegValue>& expected);

    Registry& m_registry;
    DataProtection& m_protection;
    QString m_storeError; // a failure the hive does not see, for store()
    SecretStore* m_secrets = nullptr;
    // The stored password could not be had at load (a blob that did not
    // open, a keyring out of reach): an empty one is then never stored.
    bool m_passwordWithheld = false;
    bool m_keyringPending = false;
    // Counts loads and saves of the password: a keyring answer for an older
    // one changes nothing.
    quint64 m_passwordGeneration = 0;
    // Keyring answers that come after the store is gone are dropped.
    std::shared_ptr<char> m_alive = std::make_shared<char>();
};

} // namespace tolvex
