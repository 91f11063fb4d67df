#pragma once
// The program's nine settings and its address-book definitions, held in
// memory for the run and stored under SETTINGS_KEY in the user hive.

#include "settings/dataprotection.h"
#include "settings/registry.h"

#include <array>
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

// The defaults this platform starts from: faxserver is $FAXSERVER or
// "localhost", both viewers "xdg-open", logfile in the user's state folder.
AppSettings defaultSettings();

// The debug level a setting text stands for: a whole number from 0 to 32767
// (it is handed on as 16 bits), blanks around it allowed; nothing otherwise.
// Start-up and the settings dialog both go by it.
std::optional<qint16> parseDebugLevel(const QString& text);

class SettingsStore
{
public:
    SettingsStore(Registry& registry, DataProtection& protection);

    AppSettings appSettings;
    std::array<AddressBookDef, MAX_ADDRESS_BOOK_DEFS> addressBookDefs{};
    int addressBookDefCount = 0;

    void LoadSettings();
    void SaveSettings();
    void LoadAddressBookDefs();
    void SaveAddressBookDefs();

    // Writes one setting value under SETTINGS_KEY, the password in its
    // protected form. Used by start-up after the login dialog.
    void writeSetting(const QString& valueName, const QString& text);

    Registry& registry() { return m_registry; }

private:
    Registry& m_registry;
    DataProtection& m_protection;
};

} // namespace tolvex
