// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

namespace tolvex {

namespace {

const QString PASSWORD = QStringLiteral("password");
const char* const DEFS_NOT_SAVED = QT_TRANSLATE_NOOP(
    "tolvex::SettingsStore", "The address book definitions could not be saved: %1");

QString translated(const char* text)
{
    return QCoreApplication::translate("tolvex::SettingsStore", text);
}

// The nine values, in the order they are read and written.
const std::array<QString, 9> SETTING_NAMES = {
    QStringLiteral("faxserver"), QStringLiteral("user"),      QStringLiteral("password"),
    QStringLiteral("psviewer"),  QStringLiteral("tifviewer"), QStringLiteral("debuglevel"),
    QStringLiteral("logfile"),   QStringLiteral("autologon"), QStringLiteral("emailaddress")};

QString* field(AppSettings& s, const QString& name)
{
    QString* const fields[] = {&s.faxserver, &s.user,      &s.password,
                               &s.psviewer,  &s.tifviewer, &s.debuglevel,
                               &s.logfile,   &s.autologon, &s.emailaddress};
    for (std::size_t i = 0; i < SETTING_NAMES.size(); ++i) {
        if (SETTING_NAMES[i] == name)
            return fields[i];
    }
    return nullptr;
}

QString stateHome()
{
    const QString value = qEnvironmentVariable("XDG_STATE_HOME");
    if (QDir::isAbsolutePath(value))
        return value;
    return QDir::homePath() + QStringLiteral("/.local/state");
}

// A stored "atype" text that is not a whole number in range counts as 0.
qint32 atypeOf(const std::optional<KeyValue>& value)
{
    if (!value)
        return 0;
    if (const auto* number = std::get_if<quint32>(&*value))
        return static_cast<qint32>(*number);
    bool ok = false;
    const int n = std::get<QString>(*value).trimmed().toInt(&ok);
    return ok ? n : 0;
}

} // namespace

std::optional<qint16> parseDebugLevel(const QString& text)
{
    const QString number = text.trimmed();
    if (number.isEmpty() || number.size() > 10)
        return std::nullopt;
    for (const QChar c : number) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    const qlonglong value = number.toLongLong();
    if (value > 32767)
        return std::nullopt;
    return static_cast<qint16>(value);
}

QString viewerBeside(const QString& folder)
{
    const QString path = QDir(folder).filePath(QStringLiteral("tolvex-viewer"));
    const QFileInfo info(path);
    if (folder.isEmpty() || !info.isFile() || !info.isExecutable())
        return QStringLiteral("xdg-open");
    // Quoted when it holds a blank, so that the launcher takes the whole path
    // as the program.
    return path.contains(QLatin1Char(' ')) ? QLatin1Char('"') + path + QLatin1Char('"') : path;
}

AppSettings defaultSettings()
{
    AppSettings s;
    // FAXSERVER is the HylaFAX tools' own way to name the server.
    const QString server = qEnvironmentVariable("FAXSERVER");
    s.faxserver = server.isEmpty() ? QStringLiteral("localhost") : server;
    s.user = QStringLiteral("root");
    s.password = QString();
    const QString viewer = viewerBeside(
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString());
    s.psviewer = viewer;
    s.tifviewer = viewer;
    s.debuglevel = QStringLiteral("0");
    s.logfile = stateHome() + QStringLiteral("/tolvex/tolvex.log");
    s.autologon = QStringLiteral("0");
    s.emailaddress = QString();
    return s;
}

SettingsStore::SettingsStore(Registry& registry, DataProtection& protection)
    : m_registry(registry), m_protection(protection)
{
}

void SettingsStore::LoadSettings()
{
    appSettings = defaultSettings();
    m_registry.batch([this] {
        m_registry.CreateKey(RootKey::HKEY_CURRENT_USER, SETTINGS_KEY);
        m_registry.CreateKey(RootKey::HKEY_CURRENT_USER, ADDRESSBOOKS_KEY);
    });

    for (const QString& name : SETTING_NAMES) {
        QString text;
        if (name == PASSWORD) {
            text = loadPassword();
        } else if (const auto raw =
                       m_registry.readRaw(RootKey::HKEY_CURRENT_USER, SETTINGS_KEY, name)) {
            if (const auto* s = std::get_if<QString>(&*raw))
                text = *s;
            else if (const auto* n = std::get_if<quint32>(&*raw))
                text = QString::number(*n);
        }
        if (!text.isEmpty())
            *field(appSettings, name) = text;
    }

    LoadAddressBookDefs();
}

int SettingsStore::pollInterval() const
{
    const auto raw = m_registry.readRaw(RootKey::HKEY_CURRENT_USER, SETTINGS_KEY,
                                        QStringLiteral("pollinterval"));
    qlonglong seconds = DEFAULT_POLL_SECONDS;
    if (raw) {
        if (const auto* n = std::get_if<quint32>(&*raw)) {
            seconds = *n;
        } else if (const auto* s = std::get_if<QString>(&*raw)) {
            bool ok = false;
            seconds = s->trimmed().toLongLong(&ok);
            if (!ok)
                seconds = DEFAULT_POLL_SECONDS;
        }
    }
    return seconds >= 5 && seconds <= 86400 ? int(seconds) : DEFAULT_POLL_SECONDS;
}

qint64 SettingsStore::downloadLimit() const
{
    const auto raw = m_registry.readRaw(RootKey::HKEY_CURRENT_USER, SETTINGS_KEY,
                                        QStringLiteral("downloadlimit"));
    if (!raw)
        return DEFAULT_DOWNLOAD_LIMIT;
    qlonglong mib = -1;
    if (const auto* n = std::get_if<quint32>(&*raw)) {
        mib = *n;
    } else if (const auto* s = std::get_if<QString>(&*raw)) {
        bool ok = false;
        mib = s->trimmed().toLongLong(&ok);
        if (!ok)
            mib = -1;
    }
    return mib >= 1 && mib <= 1048576 ? qint64(mib) << 20 : DEFAULT_DOWNLOAD_LIMIT;
}

bool SettingsStore::textIndexEnabled() const
{
    const auto raw =
        m_registry.readRaw(RootKey::HKEY_CURRENT_USER, SETTINGS_KEY, QStringLiteral("textindex"));
    if (!raw)
        return true;
    if (const auto* n = std::get_if<quint32>(&*raw))
        return *n != 0;
    if (const auto* text = std::get_if<QString>(&*raw))
        return text->trimmed() != QLatin1String("0");
    return true;
}

QStringList SettingsStore::textIndexLanguages() const
{
    const auto raw = m_registry.readRaw(RootKey::HKEY_CURRENT_USER, SETTINGS_KEY,
                                        QStringLiteral("textindexlanguages"));
    QStringList out;
    if (const auto* text = raw ? std::get_if<QString>(&*raw) : nullptr) {
        for (const QString& part : text->split(QLatin1Char('+'), Qt::SkipEmptyParts)) {
            const QString lang = part.trimmed();
            // Tesseract's names: letters, digits and "_" ("chi_sim"); nothing
            // that could reach the child as an option.
            static const QRegularExpression name(QStringLiteral("^[A-Za-z][A-Za-z0-9_]{1,31}$"));
            if (name.match(lang).hasMatch() && !out.contains(lang))
                out << lang;
        }
    }
    return out;
}

StoreResult SettingsStore::saveTextIndex(bool enabled, const QStringList& languages)
{
    StoreResult result =
        store(translated(QT_TRANSLATE_NOOP("tolvex::SettingsStore",
                                           "The settings could not be saved: %1")),
              [&] {
                  // A value is only written into a key that is there.
                  m_registry.CreateKey(RootKey::HKEY_CURRENT_USER, SETTINGS_KEY);
                  m_registry.WriteKeyValue(RootKey::HKEY_CURRENT_USER, SETTINGS_KEY,
                                           QStringLiteral("textindex"),
                                           enabled ? QStringLiteral("1") : QStringLiteral("0"));
                  m_registry.WriteKeyValue(RootKey::HKEY_CURRENT_USER, SETTINGS_KEY,
                                           QStringLiteral("textindexlanguages"),
                                           languages.join(QLatin1Char('+')));
              });
    if (result && textIndexChanged)
        textIndexChanged();
    return result;
}

StoreResult SettingsStore::SaveSettings()
{
    return saveSettings(QStringList(SETTING_NAMES.begin(), SETTING_NAMES.end()));
}

StoreResult SettingsStore::saveSettings(const QStringList& valueNames)
{
    if (valueNames.isEmpty())
        return {};
    const QString& password = appSettings.password;
    // A password that could not be read is not replaced by an empty one:
    // only one the user typed replaces it.
    const bool withPassword = valueNames.contains(PASSWORD, Qt::CaseInsensitive) &&
                              !(password.isEmpty() && m_passwordWithheld);
    std::optional<RegValue> inFile;
    const StoreResult result = store(
        translated(
            QT_TRANSLATE_NOOP("tolvex::SettingsStore", "The settings could not be saved: %1")),
        [&] {
            // In the designed order, whatever order they were named in.
            for (const QString& name : SETTING_NAMES) {
                if (!valueNames.contains(name, Qt::CaseInsensitive))
                    continue;
                if (name == PASSWORD)
                    writePassword(password);
                else
                    writeSetting(name, *field(appSettings, name));
            }
            if (withPassword)
                inFile = m_registry.readRaw(RootKey::HKEY_CURRENT_USER, SETTINGS_KEY, PASSWORD);
        });
    if (withPassword) {
        // The file has it now; the keyring's answer, whenever it comes, only
        // takes the file's copy away.
        ++m_passwordGeneration;
        m_keyringPending = false;
        if (m_secrets)
            toKeyring(password, inFile);
    }
    return result;
}

void SettingsStore::toKeyring(const QString& password, const std::optional<RegValue>& inFile)
{
    const bool clearing = password.isEmpty();
    SecretStore::Done done = [this, alive = std::weak_ptr<char>(m_alive), inFile,
                              clearing](SecretStore::Status status) {
        if (alive.expired())
            return;
        if (status == SecretStore::Status::Ok ||
            (clearing && status == SecretStore::Status::NotFound))
            dropFilePassword(inFile);
    };
    if (clearing)
        m_secrets->remove(std::move(done));
    else
        m_secrets->write(password, std::move(done));
}

void SettingsStore::dropFilePassword(const std::optional<RegValue>& expected)
{
    if (!expected)
        return;
    static_cast<void>(m_registry.takeWriteError()); // not this operation's
    m_registry.batch([&] {
        // Another save (here or in another running copy) came meanwhile:
        // its value is the newest and stays.
        if (m_registry.readRaw(RootKey::HKEY_CURRENT_USER, SETTINGS_KEY, PASSWORD) == expected)
            m_registry.deleteValue(RootKey::HKEY_CURRENT_USER, SETTINGS_KEY, PASSWORD);
    });
    // A copy that stays protected in the file is no loss: it moves at the
    // next start.
    static_cast<void>(m_registry.takeWriteError());
}

QString SettingsStore::loadPassword()
{
    m_passwordWithheld = false;
    m_keyringPending = false;
    ++m_passwordGeneration;
    const auto raw = m_registry.readRaw(RootKey::HKEY_CURRENT_USER, SETTINGS_KEY, PASSWORD);
    if (raw) {
        std::optional<QString> text;
        if (const auto* s = std::get_if<QString>(&*raw))
            text = *s;
        else if (const auto* n = std::get_if<quint32>(&*raw))
            text = QString::number(*n);
        else
            text = m_protection.unprotect(std::get<QByteArray>(*raw));
        if (!text) {
            // A blob that does not open (another user's, a lost key) gives no
            // password; the login dialog asks for it, and nothing replaces
            // the stored one by an empty one meanwhile.
            m_passwordWithheld = true;
            return {};
        }
        std::optional<RegValue> inFile = raw;
        if (!std::holds_alternative<QByteArray>(*raw)) {
            // Older files hold it in the clear: from now on they never do,
            // whether or not a keyring takes it below.
            static_cast<void>(m_registry.takeWriteError());
            m_registry.batch([&] {
                if (m_registry.readRaw(RootKey::HKEY_CURRENT_USER, SETTINGS_KEY, PASSWORD) == raw &&
                    writePassword(*text))
                    inFile = m_registry.readRaw(RootKey::HKEY_CURRENT_USER, SETTINGS_KEY, PASSWORD);
            });
            // Nobody to tell at load: the next save reports what still fails.
            static_cast<void>(m_registry.takeWriteError());
            m_storeError.clear();
        }
        // The file holds a password only when the keyring did not take it at
        // the last save: it is the newest, and moves to the keyring.
        if (m_secrets)
            toKeyring(*text, inFile);
        return *text;
    }
    if (m_secrets) {
        // It may well be in the keyring, which answers later.
        m_passwordWithheld = true;
        m_keyringPending = true;
    }
    return {};
}

void SettingsStore::readKeyringPassword(std::function<void()> answered)
{
    if (!m_keyringPending || !m_secrets) {
        if (answered)
            answered();
        return;
    }
    m_keyringPending = false;
    const quint64 generation = m_passwordGeneration;
    m_secrets->read([this, alive = std::weak_ptr<char>(m_alive), generation,
                     answered = std::move(answered)](const SecretStore::Read& read) {
        if (alive.expired())
            return;
        // A password saved meanwhile (typed in the login dialog) is newer.
        if (generation == m_passwordGeneration) {
            if (read.status == SecretStore::Status::Ok) {
                appSettings.password = read.secret;
                m_passwordWithheld = false;
            } else if (read.status == SecretStore::Status::NotFound) {
                m_passwordWithheld = false; // there is none to keep
            }
        }
        if (answered)
            answered();
    });
}

StoreResult SettingsStore::store(const QString& message, const std::function<void()>& work)
{
    static_cast<void>(m_registry.takeWriteError()); // not this operation's
    m_storeError.clear();
    m_registry.batch(work);
    QString error = m_registry.takeWriteError();
    if (error.isEmpty())
        error = m_storeError;
    m_storeError.clear();
    if (error.isEmpty())
        return {};
    return {message.arg(error)};
}

void SettingsStore::writeSetting(const QString& valueName, const QString& text)
{
    if (valueName.compare(PASSWORD, Qt::CaseInsensitive) == 0)
        writePassword(text);
    else
        m_registry.WriteKeyValue(RootKey::HKEY_CURRENT_USER, SETTINGS_KEY, valueName, text);
}

bool SettingsStore::writePassword(const QString& text)
{
    // A password that could not be read is not replaced by an empty one:
    // only one the user typed replaces it.
    if (text.isEmpty() && m_passwordWithheld)
        return false;
    // Never in the clear, and never an empty blob in place of the stored
    // password: when no protection can be had, the stored value stays.
    const QByteArray blob = m_protection.protect(text);
    if (blob.isEmpty()) {
        if (m_storeError.isEmpty())
            m_storeError = translated(QT_TRANSLATE_NOOP(
                "tolvex::SettingsStore",
                "the password could not be protected, so the stored one was kept"));
        return false;
    }
    m_registry.writeRaw(RootKey::HKEY_CURRENT_USER, SETTINGS_KEY, PASSWORD, RegValue(blob));
    m_passwordWithheld = false;
    return true;
}

void SettingsStore::LoadAddressBookDefs()
{
    addressBookDefCount = 0;
    addressBookDefs.fill(AddressBookDef{});
    const QStringList names = m_registry.ListSubkeys(RootKey::HKEY_CURRENT_USER, ADDRESSBOOKS_KEY);
    // The table holds MAX_ADDRESS_BOOK_DEFS; further stored definitions are
    // not loaded (and the next save drops them).
    for (const QString& name : names) {
        if (addressBookDefCount >= MAX_ADDRESS_BOOK_DEFS)
            break;
        const QString path = ADDRESSBOOKS_KEY + QLatin1Char('\\') + name;
        AddressBookDef& def = addressBookDefs[addressBookDefCount];
        def.name = name;
        def.atype = atypeOf(
            m_registry.ReadKeyValue(RootKey::HKEY_CURRENT_USER, path, QStringLiteral("atype")));
        const auto filename =
            m_registry.ReadKeyValue(RootKey::HKEY_CURRENT_USER, path, QStringLiteral("filename"));
        def.filename = filename ? keyValueText(*filename) : QString();
        ++addressBookDefCount;
    }
}

StoreResult SettingsStore::SaveAddressBookDefs()
{
    return store(translated(DEFS_NOT_SAVED), [this] {
        const QStringList stored =
            m_registry.ListSubkeys(RootKey::HKEY_CURRENT_USER, ADDRESSBOOKS_KEY);
        for (const QString& name : stored)
            m_registry.DeleteSubkey(RootKey::HKEY_CURRENT_USER, ADDRESSBOOKS_KEY, name);

        const int count = std::clamp(addressBookDefCount, 0, MAX_ADDRESS_BOOK_DEFS);
        for (int i = 0; i < count; ++i)
            writeDef(addressBookDefs[i]);
    });
}

void SettingsStore::writeDef(const AddressBookDef& def)
{
    // An empty name makes this the Addressbooks key itself.
    const QString path = ADDRESSBOOKS_KEY + QLatin1Char('\\') + def.name;
    m_registry.CreateKey(RootKey::HKEY_CURRENT_USER, path);
    m_registry.WriteKeyValue(RootKey::HKEY_CURRENT_USER, path, QStringLiteral("atype"),
                             QString::number(def.atype));
    m_registry.WriteKeyValue(RootKey::HKEY_CURRENT_USER, path, QStringLiteral("filename"),
                             def.filename);
}

StoreResult SettingsStore::addAddressBookDef(const AddressBookDef& def)
{
    if (addressBookDefCount >= MAX_ADDRESS_BOOK_DEFS)
        return {translated(QT_TRANSLATE_NOOP("tolvex::SettingsStore",
                                             "No more than %1 address books can be defined."))
                    .arg(MAX_ADDRESS_BOOK_DEFS)};
    addressBookDefs[addressBookDefCount++] = def;
    return store(translated(DEFS_NOT_SAVED), [&] { writeDef(def); });
}

StoreResult SettingsStore::removeAddressBookDef(int n)
{
    if (n < 0 || n >= addressBookDefCount)
        return {};
    const QString name = addressBookDefs[n].name;
    for (int i = n; i + 1 < addressBookDefCount; ++i)
        addressBookDefs[i] = addressBookDefs[i + 1];
    --addressBookDefCount;
    addressBookDefs[addressBookDefCount] = AddressBookDef{};
    return store(translated(DEFS_NOT_SAVED), [&] {
        // Definitions of the same name share one key: when another stays,
        // the key keeps its values, as a rewrite of the whole table would.
        for (int i = addressBookDefCount - 1; i >= 0; --i) {
            if (addressBookDefs[i].name.compare(name, Qt::CaseInsensitive) == 0) {
                writeDef(addressBookDefs[i]);
                return;
            }
        }
        m_registry.DeleteSubkey(RootKey::HKEY_CURRENT_USER, ADDRESSBOOKS_KEY, name);
    });
}

} // namespace tolvex
