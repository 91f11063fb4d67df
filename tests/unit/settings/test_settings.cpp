// SPDX-License-Identifier: GPL-3.0-or-later
// The settings and address-book definitions over the registry layer: the
// order of reads and writes, defaults, value types and the protected password.

#include "common/shellutils.h"
#include "phonebook/AddressBook.h"
#include "settings/settings.h"
#include "support/fakes.h"
#include "support/smallfs.h"
#include "unit/settings/settingsfakes.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <sys/stat.h>

using namespace tolvex;
using tolvex::test::HeldSecretStore;
using tolvex::test::RecordingHive;

namespace {

// The viewer built beside this test, as beside the program.
QString ownViewer()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/tolvex-viewer");
}

QString* fieldOf(AppSettings& s, const QString& name)
{
    if (name == QLatin1String("faxserver"))
        return &s.faxserver;
    if (name == QLatin1String("user"))
        return &s.user;
    if (name == QLatin1String("password"))
        return &s.password;
    if (name == QLatin1String("psviewer"))
        return &s.psviewer;
    if (name == QLatin1String("tifviewer"))
        return &s.tifviewer;
    if (name == QLatin1String("debuglevel"))
        return &s.debuglevel;
    if (name == QLatin1String("logfile"))
        return &s.logfile;
    if (name == QLatin1String("autologon"))
        return &s.autologon;
    if (name == QLatin1String("emailaddress"))
        return &s.emailaddress;
    return nullptr;
}

const QStringList NINE = {"faxserver",  "user",    "password",  "psviewer",    "tifviewer",
                          "debuglevel", "logfile", "autologon", "emailaddress"};

// One run of the program over the real settings file: the store loaded as
// start-up loads it, with the given protection or the real one.
struct FileRun
{
    FileHive user{userHivePath(), QStringLiteral("HKEY_CURRENT_USER"), false};
    MemoryHive machine;
    Registry registry{user, machine};
    SodiumDataProtection sodium;
    SettingsStore store;

    explicit FileRun(DataProtection* protection = nullptr)
        : store(registry, protection ? *protection : sodium)
    {
        store.LoadSettings();
    }
};

QString bookKey(const QString& name)
{
    return ADDRESSBOOKS_KEY + QLatin1Char('\\') + name;
}

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<RecordingHive> m_user;
    std::unique_ptr<MemoryHive> m_machine;
    std::unique_ptr<Registry> m_registry;
    test::FakeDataProtection m_protection;
    std::unique_ptr<SettingsStore> m_store;

    // Stores a definition subkey by hand.
    void storeBook(const QString& name, std::optional<RegValue> atype,
                   std::optional<RegValue> filename)
    {
        QVERIFY(m_user->inner.createKey(bookKey(name)));
        if (atype)
            QVERIFY(m_user->inner.setValue(bookKey(name), QStringLiteral("atype"), *atype));
        if (filename)
            QVERIFY(m_user->inner.setValue(bookKey(name), QStringLiteral("filename"), *filename));
    }

    void setTable(const std::vector<AddressBookDef>& defs)
    {
        m_store->addressBookDefCount = int(defs.size());
        for (std::size_t i = 0; i < defs.size(); ++i)
            m_store->addressBookDefs[i] = defs[i];
    }

    QStringList loadedNames() const
    {
        QStringList names;
        for (int i = 0; i < m_store->addressBookDefCount; ++i)
            names << m_store->addressBookDefs[i].name;
        return names;
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        qputenv("TOLVEX_CONFIG_DIR", m_dir->filePath(QStringLiteral("config")).toLocal8Bit());
        qputenv("XDG_STATE_HOME", m_dir->filePath(QStringLiteral("state")).toLocal8Bit());
        qputenv("XDG_DATA_HOME", m_dir->filePath(QStringLiteral("data")).toLocal8Bit());
        qunsetenv("FAXSERVER");
        m_user = std::make_unique<RecordingHive>();
        m_machine = std::make_unique<MemoryHive>();
        m_registry = std::make_unique<Registry>(*m_user, *m_machine);
        m_store = std::make_unique<SettingsStore>(*m_registry, m_protection);
    }

    // "downloadlimit" in MiB, as text or number; anything else is 1 GiB.
    void downloadLimit_data()
    {
        QTest::addColumn<std::optional<RegValue>>("value");
        QTest::addColumn<qint64>("bytes");
        const qint64 gib = qint64(1) << 30;
        QTest::newRow("unset") << std::optional<RegValue>() << gib;
        QTest::newRow("text") << std::optional<RegValue>(RegValue(QStringLiteral(" 5 ")))
                              << (qint64(5) << 20);
        QTest::newRow("dword") << std::optional<RegValue>(RegValue(quint32(2048)))
                               << (qint64(2048) << 20);
        QTest::newRow("largest") << std::optional<RegValue>(RegValue(quint32(1048576)))
                                 << (qint64(1) << 40);
        QTest::newRow("too large") << std::optional<RegValue>(RegValue(quint32(1048577))) << gib;
        QTest::newRow("zero") << std::optional<RegValue>(RegValue(QStringLiteral("0"))) << gib;
        QTest::newRow("not a number")
            << std::optional<RegValue>(RegValue(QStringLiteral("much"))) << gib;
    }

    void downloadLimit()
    {
        QFETCH(std::optional<RegValue>, value);
        QFETCH(qint64, bytes);
        if (value) {
            QVERIFY(m_user->inner.createKey(SETTINGS_KEY));
            QVERIFY(m_user->inner.setValue(SETTINGS_KEY, QStringLiteral("downloadlimit"), *value));
        }
        QCOMPARE(m_store->downloadLimit(), bytes);
    }

    void firstStart_data()
    {
        QTest::addColumn<QByteArray>("faxserverEnv");
        QTest::addColumn<QString>("faxserver");
        QTest::newRow("no FAXSERVER") << QByteArray() << QStringLiteral("localhost");
        QTest::newRow("empty FAXSERVER") << QByteArray("") << QStringLiteral("localhost");
        QTest::newRow("FAXSERVER set")
            << QByteArray("fax.lan:4559") << QStringLiteral("fax.lan:4559");
    }

    void firstStart()
    {
        QFETCH(QByteArray, faxserverEnv);
        QFETCH(QString, faxserver);
        if (!faxserverEnv.isNull())
            qputenv("FAXSERVER", faxserverEnv);

        m_store->LoadSettings();
        const AppSettings& s = m_store->appSettings;
        QCOMPARE(s.faxserver, faxserver);
        QCOMPARE(s.user, QStringLiteral("root"));
        QCOMPARE(s.password, QString());
        QCOMPARE(s.psviewer, ownViewer());
        QCOMPARE(s.tifviewer, ownViewer());
        QCOMPARE(s.debuglevel, QStringLiteral("0"));
        QCOMPARE(s.logfile, m_dir->filePath(QStringLiteral("state/tolvex/tolvex.log")));
        QCOMPARE(s.autologon, QStringLiteral("0"));
        QCOMPARE(s.emailaddress, QString());
        QCOMPARE(m_store->addressBookDefCount, 0);

        // Both keys, and nothing else, until a save.
        QCOMPARE(m_user->changes,
                 (QStringList{QStringLiteral("batch {"), QStringLiteral("create ") + SETTINGS_KEY,
                              QStringLiteral("create ") + ADDRESSBOOKS_KEY, QStringLiteral("}")}));
        QVERIFY(m_user->inner.keyExists(ADDRESSBOOKS_KEY));
        for (const QString& name : NINE)
            QVERIFY(!m_user->inner.value(SETTINGS_KEY, name));
    }

    void storedValue_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<RegValue>("stored");
        QTest::addColumn<QString>("loaded");
        QTest::newRow("text") << "faxserver" << RegValue(QStringLiteral("fax.lan"))
                              << QStringLiteral("fax.lan");
        QTest::newRow("empty text keeps the default")
            << "psviewer" << RegValue(QString()) << ownViewer();
        QTest::newRow("empty address stays empty")
            << "emailaddress" << RegValue(QString()) << QString();
        QTest::newRow("number") << "autologon" << RegValue(quint32(1)) << QStringLiteral("1");
        QTest::newRow("number 0 counts") << "user" << RegValue(quint32(0)) << QStringLiteral("0");
        QTest::newRow("binary ignored")
            << "tifviewer" << RegValue(QByteArray("P:viewer")) << ownViewer();
        QTest::newRow("plain password")
            << "password" << RegValue(QStringLiteral("pw 1")) << QStringLiteral("pw 1");
        QTest::newRow("protected password")
            << "password" << RegValue(QByteArray("P:pw 2")) << QStringLiteral("pw 2");
        QTest::newRow("foreign password gives none")
            << "password" << RegValue(QByteArray("\x01\x02garbage")) << QString();
        QTest::newRow("number password")
            << "password" << RegValue(quint32(1234)) << QStringLiteral("1234");
    }

    void storedValue()
    {
        QFETCH(QString, name);
        QFETCH(RegValue, stored);
        QFETCH(QString, loaded);
        QVERIFY(m_user->inner.createKey(SETTINGS_KEY));
        QVERIFY(m_user->inner.setValue(SETTINGS_KEY, name, stored));
        m_store->LoadSettings();
        QCOMPARE(*fieldOf(m_store->appSettings, name), loaded);
    }

    void saveSettings()
    {
        m_store->LoadSettings();
        m_user->changes.clear();
        AppSettings& s = m_store->appSettings;
        s.faxserver = QStringLiteral("fax.lan");
        s.password = QStringLiteral("sEcret");
        s.psviewer = QString(); // stored empty; the next start uses the default again
        QVERIFY(m_store->SaveSettings());

        QStringList expected{QStringLiteral("batch {")};
        for (const QString& name : NINE) {
            expected << QStringLiteral("set %1 %2 %3")
                            .arg(SETTINGS_KEY, name,
                                 name == QLatin1String("password") ? QStringLiteral("binary")
                                                                   : QStringLiteral("sz"));
        }
        expected << QStringLiteral("}");
        QCOMPARE(m_user->changes, expected);
        QCOMPARE(m_user->inner.value(SETTINGS_KEY, QStringLiteral("password")),
                 std::optional<RegValue>(QByteArray("P:sEcret")));
        QCOMPARE(m_user->inner.value(SETTINGS_KEY, QStringLiteral("debuglevel")),
                 std::optional<RegValue>(QStringLiteral("0")));

        SettingsStore next(*m_registry, m_protection);
        next.LoadSettings();
        QCOMPARE(next.appSettings.faxserver, QStringLiteral("fax.lan"));
        QCOMPARE(next.appSettings.password, QStringLiteral("sEcret"));
        QCOMPARE(next.appSettings.psviewer, ownViewer());
    }

    void defaultViewer_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("withViewer");
        QTest::addColumn<bool>("executable");
        QTest::addColumn<QString>("expected"); // %1: the folder
        QTest::newRow("viewer there") << "bin" << true << true << "%1/tolvex-viewer";
        QTest::newRow("folder with blanks")
            << "my programs" << true << true << "\"%1/tolvex-viewer\"";
        QTest::newRow("no viewer") << "empty" << false << false << "xdg-open";
        QTest::newRow("viewer not executable") << "plain" << true << false << "xdg-open";
    }

    // The program's own viewer when it is installed beside it; otherwise the
    // desktop's opener. Either is a command line the launcher starts.
    void defaultViewer()
    {
        QFETCH(QString, folder);
        QFETCH(bool, withViewer);
        QFETCH(bool, executable);
        QFETCH(QString, expected);
        const QString dir = m_dir->filePath(folder);
        QVERIFY(QDir().mkpath(dir));
        if (withViewer) {
            QFile viewer(dir + QStringLiteral("/tolvex-viewer"));
            QVERIFY(viewer.open(QIODevice::WriteOnly));
            viewer.write("#!/bin/sh\n");
            viewer.close();
            if (executable)
                QVERIFY(viewer.setPermissions(viewer.permissions() | QFile::ExeOwner));
        }
        const QString command = viewerBeside(dir);
        QCOMPARE(command, expected.contains(QLatin1String("%1")) ? expected.arg(dir) : expected);
        const SplitCommandLine split = splitCommandLine(command + QStringLiteral(" /tmp/tvx1.tif"));
        QCOMPARE(split.parameters, QStringLiteral("/tmp/tvx1.tif"));
        if (withViewer && executable)
            QCOMPARE(split.program, dir + QStringLiteral("/tolvex-viewer"));
    }

    void saveNeverCreatesTheKey()
    {
        m_store->appSettings = defaultSettings();
        QVERIFY(m_store->SaveSettings());
        m_store->writeSetting(QStringLiteral("user"), QStringLiteral("u"));
        QVERIFY(!m_user->inner.keyExists(SETTINGS_KEY));
        QVERIFY(m_user->inner.subkeys(QString()).isEmpty());
    }

    void writeSetting()
    {
        m_store->LoadSettings();
        m_store->writeSetting(QStringLiteral("user"), QStringLiteral("fred"));
        m_store->writeSetting(QStringLiteral("password"), QStringLiteral("pw"));
        m_store->writeSetting(QStringLiteral("autologon"), QStringLiteral("1"));
        QCOMPARE(m_user->inner.value(SETTINGS_KEY, QStringLiteral("user")),
                 std::optional<RegValue>(QStringLiteral("fred")));
        QCOMPARE(m_user->inner.value(SETTINGS_KEY, QStringLiteral("password")),
                 std::optional<RegValue>(QByteArray("P:pw")));
        QCOMPARE(m_user->inner.value(SETTINGS_KEY, QStringLiteral("autologon")),
                 std::optional<RegValue>(QStringLiteral("1")));
    }

    void plainPasswordTurnsProtected()
    {
        QVERIFY(m_user->inner.createKey(SETTINGS_KEY));
        QVERIFY(m_user->inner.setValue(SETTINGS_KEY, QStringLiteral("password"),
                                       QStringLiteral("old plain")));
        m_store->LoadSettings();
        QCOMPARE(m_store->appSettings.password, QStringLiteral("old plain"));
        QVERIFY(m_store->SaveSettings());
        QCOMPARE(m_user->inner.value(SETTINGS_KEY, QStringLiteral("password")),
                 std::optional<RegValue>(QByteArray("P:old plain")));
    }

    // Without a usable key the stored password stays as it was: never the
    // text in the clear, never an empty blob in its place; the save says so.
    void protectionUnavailable()
    {
        struct NoProtection final : DataProtection
        {
            QByteArray protect(const QString&) override { return {}; }
            std::optional<QString> unprotect(const QByteArray&) override { return std::nullopt; }
        } none;
        QVERIFY(m_user->inner.createKey(SETTINGS_KEY));
        QVERIFY(m_user->inner.setValue(SETTINGS_KEY, QStringLiteral("password"),
                                       QStringLiteral("old")));
        SettingsStore store(*m_registry, none);
        store.LoadSettings();
        store.appSettings.password = QStringLiteral("new");
        store.appSettings.user = QStringLiteral("fred");
        const StoreResult saved = store.SaveSettings();
        QVERIFY(!saved);
        QCOMPARE(saved.error, QStringLiteral("The settings could not be saved: the password could "
                                             "not be protected, so the stored one was kept"));
        QCOMPARE(m_user->inner.value(SETTINGS_KEY, QStringLiteral("password")),
                 std::optional<RegValue>(QStringLiteral("old")));
        QCOMPARE(m_user->inner.value(SETTINGS_KEY, QStringLiteral("user")),
                 std::optional<RegValue>(QStringLiteral("fred")));
        store.LoadSettings();
        QCOMPARE(store.appSettings.password, QStringLiteral("old"));
    }

    // A stored password that does not open (another user's, a lost key) is
    // not replaced by the empty one held in its place; one the user types is.
    void unreadablePasswordNotReplacedByEmpty()
    {
        QVERIFY(m_user->inner.createKey(SETTINGS_KEY));
        const QByteArray foreign("someone else's blob");
        QVERIFY(m_user->inner.setValue(SETTINGS_KEY, QStringLiteral("password"), foreign));
        m_store->LoadSettings();
        QCOMPARE(m_store->appSettings.password, QString());
        QVERIFY(m_store->SaveSettings());
        m_store->writeSetting(QStringLiteral("password"), QString());
        QCOMPARE(m_user->inner.value(SETTINGS_KEY, QStringLiteral("password")),
                 std::optional<RegValue>(foreign));

        m_store->appSettings.password = QStringLiteral("typed");
        QVERIFY(m_store->saveSettings({QStringLiteral("password")}));
        QCOMPARE(m_user->inner.value(SETTINGS_KEY, QStringLiteral("password")),
                 std::optional<RegValue>(QByteArray("P:typed")));
        // From now on it was readable: clearing it is the user's choice.
        m_store->appSettings.password.clear();
        QVERIFY(m_store->saveSettings({QStringLiteral("password")}));
        QCOMPARE(m_user->inner.value(SETTINGS_KEY, QStringLiteral("password")),
                 std::optional<RegValue>(QByteArray("P:")));
    }

    void plainPasswordLeavesTheFileAtLoad_data()
    {
        QTest::addColumn<RegValue>("stored");
        QTest::addColumn<bool>("withKeyring");
        QTest::addColumn<int>("answer"); // SecretStore::Status, -1 none
        QTest::addColumn<QString>("loaded");
        QTest::addColumn<std::optional<RegValue>>("inFile"); // after the answer
        const auto secret = RegValue(QStringLiteral("secret"));
        const auto P = [](const char* text) { return std::optional<RegValue>(QByteArray(text)); };
        QTest::newRow("no keyring") << secret << false << -1 << "secret" << P("P:secret");
        QTest::newRow("keyring takes it") << secret << true << int(SecretStore::Status::Ok)
                                          << "secret" << std::optional<RegValue>();
        QTest::newRow("keyring out of reach")
            << secret << true << int(SecretStore::Status::Unavailable) << "secret" << P("P:secret");
        QTest::newRow("keyring never answers") << secret << true << -1 << "secret" << P("P:secret");
        QTest::newRow("number, no keyring")
            << RegValue(quint32(1234)) << false << -1 << "1234" << P("P:1234");
    }

    // Older files hold the password in the clear: it is rewritten in the
    // protected form while it is loaded, before any keyring has answered,
    // and leaves the file once a keyring holds it.
    void plainPasswordLeavesTheFileAtLoad()
    {
        QFETCH(RegValue, stored);
        QFETCH(bool, withKeyring);
        QFETCH(int, answer);
        QFETCH(QString, loaded);
        QFETCH(std::optional<RegValue>, inFile);
        QVERIFY(m_user->inner.createKey(SETTINGS_KEY));
        QVERIFY(m_user->inner.setValue(SETTINGS_KEY, QStringLiteral("password"), stored));
        HeldSecretStore keyring;
        if (withKeyring)
            m_store->setSecretStore(&keyring);
        m_store->LoadSettings();
        QCOMPARE(m_store->appSettings.password, loaded);
        QCOMPARE(m_user->inner.value(SETTINGS_KEY, QStringLiteral("password")),
                 std::optional<RegValue>(QByteArray("P:") + loaded.toUtf8()));
        QVERIFY(!m_store->passwordInKeyring());
        QCOMPARE(keyring.calls,
                 withKeyring ? QStringList{QStringLiteral("write ") + loaded} : QStringList());
        if (answer >= 0)
            keyring.others.at(0)(SecretStore::Status(answer));
        QCOMPARE(m_user->inner.value(SETTINGS_KEY, QStringLiteral("password")), inFile);
    }

    void savedPasswordAndTheKeyring_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("answer"); // SecretStore::Status
        QTest::addColumn<QString>("call");
        QTest::addColumn<std::optional<RegValue>>("inFile"); // after the answer
        const auto none = std::optional<RegValue>();
        QTest::newRow("taken") << "pw" << int(SecretStore::Status::Ok) << "write pw" << none;
        QTest::newRow("out of reach") << "pw" << int(SecretStore::Status::Unavailable) << "write pw"
                                      << std::optional<RegValue>(QByteArray("P:pw"));
        QTest::newRow("cleared") << "" << int(SecretStore::Status::Ok) << "remove" << none;
        QTest::newRow("cleared, none there")
            << "" << int(SecretStore::Status::NotFound) << "remove" << none;
        QTest::newRow("cleared, out of reach")
            << "" << int(SecretStore::Status::Unavailable) << "remove"
            << std::optional<RegValue>(QByteArray("P:"));
    }

    // A save does not wait for the keyring: the file has the password at
    // once, protected, and gives it up only when the keyring holds it.
    void savedPasswordAndTheKeyring()
    {
        QFETCH(QString, password);
        QFETCH(int, answer);
        QFETCH(QString, call);
        QFETCH(std::optional<RegValue>, inFile);
        HeldSecretStore keyring;
        m_store->setSecretStore(&keyring);
        m_store->LoadSettings();
        QCOMPARE(keyring.calls, QStringList());
        QVERIFY(m_store->passwordInKeyring());
        m_store->readKeyringPassword({});
        keyring.reads.at(0)({SecretStore::Status::Ok, QStringLiteral("old")});
        QCOMPARE(m_store->appSettings.password, QStringLiteral("old"));

        m_store->appSettings.password = password;
        QVERIFY(m_store->saveSettings({QStringLiteral("password")}));
        QCOMPARE(m_user->inner.value(SETTINGS_KEY, QStringLiteral("password")),
                 std::optional<RegValue>(QByteArray("P:") + password.toUtf8()));
        QCOMPARE(keyring.calls, (QStringList{QStringLiteral("read"), call}));
        keyring.others.at(0)(SecretStore::Status(answer));
        QCOMPARE(m_user->inner.value(SETTINGS_KEY, QStringLiteral("password")), inFile);
    }

    // Answers that come late change nothing newer: a keyring read after the
    // user typed a password, a keyring write after another running copy
    // stored a newer password in the file, any answer after the store is
    // gone.
    void lateKeyringAnswers()
    {
        HeldSecretStore keyring;
        m_store->setSecretStore(&keyring);
        m_store->LoadSettings();
        bool answered = false;
        m_store->readKeyringPassword([&] { answered = true; });
        QVERIFY(!answered);
        QVERIFY(m_store->passwordUnavailable());
        m_store->appSettings.password = QStringLiteral("typed");
        QVERIFY(m_store->saveSettings({QStringLiteral("password")}));
        keyring.reads.at(0)({SecretStore::Status::Ok, QStringLiteral("from the keyring")});
        QVERIFY(answered);
        QCOMPARE(m_store->appSettings.password, QStringLiteral("typed"));

        // Meanwhile another copy stores its own password in the file.
        QVERIFY(m_user->inner.setValue(SETTINGS_KEY, QStringLiteral("password"),
                                       RegValue(QByteArray("P:other copy"))));
        keyring.others.at(0)(SecretStore::Status::Ok);
        QCOMPARE(m_user->inner.value(SETTINGS_KEY, QStringLiteral("password")),
                 std::optional<RegValue>(QByteArray("P:other copy")));

        m_store->appSettings.password = QStringLiteral("last");
        QVERIFY(m_store->saveSettings({QStringLiteral("password")}));
        m_store.reset();
        keyring.others.at(1)(SecretStore::Status::Ok);
        QCOMPARE(m_user->inner.value(SETTINGS_KEY, QStringLiteral("password")),
                 std::optional<RegValue>(QByteArray("P:last")));
    }

    void keyringReadAnswer_data()
    {
        QTest::addColumn<int>("answer"); // SecretStore::Status
        QTest::addColumn<QString>("loaded");
        QTest::addColumn<bool>("unavailable");
        QTest::newRow("found") << int(SecretStore::Status::Ok) << "kept" << false;
        QTest::newRow("none there") << int(SecretStore::Status::NotFound) << "" << false;
        QTest::newRow("out of reach") << int(SecretStore::Status::Unavailable) << "" << true;
    }

    // Only a keyring that could not be asked leaves the password
    // unavailable (start-up then shows the login dialog), and only then is
    // an empty password not stored over the one it may hold.
    void keyringReadAnswer()
    {
        QFETCH(int, answer);
        QFETCH(QString, loaded);
        QFETCH(bool, unavailable);
        HeldSecretStore keyring;
        m_store->setSecretStore(&keyring);
        m_store->LoadSettings();
        m_store->readKeyringPassword({});
        keyring.reads.at(0)({SecretStore::Status(answer), QStringLiteral("kept")});
        QCOMPARE(m_store->appSettings.password, loaded);
        QCOMPARE(m_store->passwordUnavailable(), unavailable);
        QVERIFY(m_store->SaveSettings());
        QCOMPARE(keyring.calls.mid(1),
                 unavailable ? QStringList()
                             : QStringList{loaded.isEmpty() ? "remove" : "write kept"});
    }

    // The real file and the real protection: the password never lands in the
    // file in the clear, and comes back at the next start.
    void passwordAtRest()
    {
        const QString password = QStringLiteral("Geheim-Pass-123");
        {
            FileRun run;
            SettingsStore& store = run.store;
            store.appSettings.password = password;
            store.appSettings.user = QStringLiteral("fred");
            QVERIFY(store.SaveSettings());
            store.writeSetting(QStringLiteral("password"), password);
        }
        QFile file(userHivePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.contains("\"user\"=\"fred\""));
        QVERIFY(bytes.contains("\"password\"=hex:54,56,58,50,01,")); // TVXP, version 1
        QVERIFY(!bytes.contains(password.toUtf8()));
        QVERIFY(!bytes.contains(password.toUtf8().toHex()));
        QVERIFY(QFileInfo::exists(m_dir->filePath(QStringLiteral("data/tolvex/user.key"))));

        FileRun run;
        SettingsStore& store = run.store;
        QCOMPARE(store.appSettings.password, password);
        QCOMPARE(store.appSettings.user, QStringLiteral("fred"));
    }

    void loadDefinitions()
    {
        storeBook(QStringLiteral("Work"), RegValue(QStringLiteral("3")),
                  RegValue(QStringLiteral("/pb/work.pb")));
        storeBook(QStringLiteral("no type"), std::nullopt, RegValue(QStringLiteral("/pb/x.pb")));
        storeBook(QStringLiteral("No file"), RegValue(QStringLiteral("2")), std::nullopt);
        storeBook(QStringLiteral("junk type"), RegValue(QStringLiteral("abc")), std::nullopt);
        storeBook(QStringLiteral("big type"), RegValue(QStringLiteral("99999999999")),
                  std::nullopt);
        storeBook(QStringLiteral("Numbers"), RegValue(quint32(0xffffffff)), RegValue(quint32(5)));
        storeBook(QStringLiteral("binary"), RegValue(QByteArray("\x07")),
                  RegValue(QByteArray("/x")));
        m_store->addressBookDefs[10].name = QStringLiteral("left over");
        m_store->addressBookDefCount = 11;

        m_store->LoadSettings();
        // The registry's order, not the order of creation.
        QCOMPARE(loadedNames(), (QStringList{"big type", "binary", "junk type", "No file",
                                             "no type", "Numbers", "Work"}));
        struct Expect
        {
            qint32 atype;
            const char* filename;
        };
        const Expect expected[] = {{0, ""},         {0, ""},   {0, ""},           {2, ""},
                                   {0, "/pb/x.pb"}, {-1, "5"}, {3, "/pb/work.pb"}};
        for (int i = 0; i < 7; ++i) {
            QCOMPARE(m_store->addressBookDefs[i].atype, expected[i].atype);
            QCOMPARE(m_store->addressBookDefs[i].filename, QString::fromUtf8(expected[i].filename));
        }
        QCOMPARE(m_store->addressBookDefs[10].name, QString()); // beyond the count: empty
    }

    void loadAtMost101Definitions()
    {
        for (int i = 0; i < 105; ++i)
            storeBook(QStringLiteral("book%1").arg(i, 3, 10, QLatin1Char('0')),
                      RegValue(QString::number(i)), std::nullopt);
        m_store->LoadSettings();
        QCOMPARE(m_store->addressBookDefCount, MAX_ADDRESS_BOOK_DEFS);
        QCOMPARE(m_store->addressBookDefs[100].name, QStringLiteral("book100"));
        QCOMPARE(m_store->addressBookDefs[100].atype, 100);
    }

    void saveDefinitions()
    {
        storeBook(QStringLiteral("Old"), RegValue(QStringLiteral("0")),
                  RegValue(QStringLiteral("/o")));
        storeBook(QStringLiteral("Alpha"), RegValue(QStringLiteral("0")), std::nullopt);
        QVERIFY(m_user->inner.setValue(ADDRESSBOOKS_KEY, QStringLiteral("note"),
                                       QStringLiteral("kept")));
        m_store->LoadSettings();
        m_user->changes.clear();

        setTable({{QStringLiteral("Zed"), 1, QStringLiteral("/z.pb")},
                  {QStringLiteral("alpha"), -4, QStringLiteral("/a.pb")}});
        QVERIFY(m_store->SaveAddressBookDefs());
        const QString zed = SETTINGS_KEY + QStringLiteral("\\Addressbooks\\Zed");
        const QString alpha = SETTINGS_KEY + QStringLiteral("\\Addressbooks\\alpha");
        QCOMPARE(
            m_user->changes,
            (QStringList{
                QStringLiteral("batch {"),
                QStringLiteral("delete ") + bookKey(QStringLiteral("Alpha")),
                QStringLiteral("delete ") + bookKey(QStringLiteral("Old")),
                QStringLiteral("create ") + zed, QStringLiteral("set %1 atype sz").arg(zed),
                QStringLiteral("set %1 filename sz").arg(zed), QStringLiteral("create ") + alpha,
                QStringLiteral("set %1 atype sz").arg(alpha),
                QStringLiteral("set %1 filename sz").arg(alpha), QStringLiteral("}")}));
        QCOMPARE(m_user->inner.value(alpha, QStringLiteral("atype")),
                 std::optional<RegValue>(QStringLiteral("-4")));
        QCOMPARE(m_user->inner.value(ADDRESSBOOKS_KEY, QStringLiteral("note")),
                 std::optional<RegValue>(QStringLiteral("kept")));

        m_store->LoadAddressBookDefs();
        QCOMPARE(loadedNames(), (QStringList{"alpha", "Zed"}));
        QCOMPARE(m_store->addressBookDefs[0].atype, -4);
        QCOMPARE(m_store->addressBookDefs[1].filename, QStringLiteral("/z.pb"));
    }

    void sameNameDefinitionsCollapse()
    {
        m_store->LoadSettings();
        setTable({{QStringLiteral("Work"), 1, QStringLiteral("/first.pb")},
                  {QStringLiteral("work"), 2, QStringLiteral("/second.pb")}});
        QVERIFY(m_store->SaveAddressBookDefs());
        m_store->LoadAddressBookDefs();
        QCOMPARE(loadedNames(), QStringList{QStringLiteral("Work")});
        QCOMPARE(m_store->addressBookDefs[0].atype, 2);
        QCOMPARE(m_store->addressBookDefs[0].filename, QStringLiteral("/second.pb"));
    }

    void emptyNameDefinition()
    {
        m_store->LoadSettings();
        setTable({{QString(), 5, QStringLiteral("/e.pb")},
                  {QStringLiteral("B"), 0, QStringLiteral("/b.pb")}});
        QVERIFY(m_store->SaveAddressBookDefs());
        // Its values sit on the Addressbooks key itself.
        QCOMPARE(m_user->inner.value(ADDRESSBOOKS_KEY, QStringLiteral("atype")),
                 std::optional<RegValue>(QStringLiteral("5")));
        QCOMPARE(m_user->inner.value(ADDRESSBOOKS_KEY, QStringLiteral("filename")),
                 std::optional<RegValue>(QStringLiteral("/e.pb")));
        QCOMPARE(m_user->inner.subkeys(ADDRESSBOOKS_KEY), QStringList{QStringLiteral("B")});

        m_store->LoadSettings();
        QCOMPARE(loadedNames(), QStringList{QStringLiteral("B")});
        QVERIFY(m_store->SaveAddressBookDefs());
        QVERIFY(m_user->inner.keyExists(bookKey(QStringLiteral("B"))));
        QVERIFY(m_user->inner.keyExists(ADDRESSBOOKS_KEY));
    }

    // A whole run over the real file: what one start saves, the next loads.
    void fileRoundTrip()
    {
        {
            FileRun run(&m_protection);
            SettingsStore& store = run.store;
            store.appSettings.emailaddress = QStringLiteral("me@example.org");
            store.appSettings.tifviewer = QStringLiteral("/usr/bin/display \"x\"");
            QVERIFY(store.SaveSettings());
            store.addressBookDefCount = MAX_ADDRESS_BOOK_DEFS;
            for (int i = 0; i < MAX_ADDRESS_BOOK_DEFS; ++i)
                store.addressBookDefs[i] = {
                    QStringLiteral("Book %1").arg(i, 3, 10, QLatin1Char('0')), i,
                    QStringLiteral("/pb/%1.pb").arg(i)};
            QVERIFY(store.SaveAddressBookDefs());
        }
        FileRun run(&m_protection);
        SettingsStore& store = run.store;
        QCOMPARE(store.appSettings.emailaddress, QStringLiteral("me@example.org"));
        QCOMPARE(store.appSettings.tifviewer, QStringLiteral("/usr/bin/display \"x\""));
        QCOMPARE(store.addressBookDefCount, MAX_ADDRESS_BOOK_DEFS);
        QCOMPARE(store.addressBookDefs[42].name, QStringLiteral("Book 042"));
        QCOMPARE(store.addressBookDefs[42].atype, 42);
        QCOMPARE(store.addressBookDefs[100].filename, QStringLiteral("/pb/100.pb"));
        QVERIFY(run.user.takeProblem().isEmpty());
    }

    // What a first start creates, under the common umask 022: folders the
    // owner's alone, the settings, the key and new phone books 0600.
    void permissionsFromAFreshStart()
    {
        const mode_t oldMask = ::umask(022);
        const auto restoreMask = qScopeGuard([oldMask] { ::umask(oldMask); });
        {
            FileRun run;
            SettingsStore& store = run.store;
            store.appSettings.password = QStringLiteral("pw");
            QVERIFY(store.SaveSettings());
        }
        QVERIFY(AddressBook::CreatePhoneBook(m_dir->filePath(QStringLiteral("new.pbk")), true));
        QVERIFY(AddressBook::CreatePhoneBook(m_dir->filePath(QStringLiteral("other.pbk"))));
        AddressBook book;
        QVERIFY(book.SavePhoneBook(m_dir->filePath(QStringLiteral("saved.pbk"))));

        const auto mode = [&](const char* name) {
            struct stat st
            {
            };
            const QByteArray path = QFile::encodeName(m_dir->filePath(QLatin1String(name)));
            return ::stat(path.constData(), &st) == 0 ? st.st_mode & 07777 : 0u;
        };
        const std::pair<const char*, unsigned> expected[] = {{"config", 0700},
                                                             {"config/user.reg", 0600},
                                                             {"data", 0700},
                                                             {"data/tolvex", 0700},
                                                             {"data/tolvex/user.key", 0600},
                                                             {"new.pbk", 0600},
                                                             {"other.pbk", 0600},
                                                             {"saved.pbk", 0600}};
        for (const auto& [name, bits] : expected)
            QVERIFY2(mode(name) == bits,
                     qPrintable(
                         QStringLiteral("%1: %2").arg(QLatin1String(name)).arg(mode(name), 0, 8)));
    }

    // Definitions are stored one change at a time: two running copies
    // adding and deleting books keep each other's.
    void definitionsKeepWhatAnotherCopyStored()
    {
        FileRun runA(&m_protection), runB(&m_protection);
        SettingsStore &a = runA.store, &b = runB.store;
        QVERIFY(a.addAddressBookDef({QStringLiteral("Work"), 0, QStringLiteral("/w.pb")}));
        QVERIFY(b.addAddressBookDef({QStringLiteral("Home"), 3, QStringLiteral("/h.pb")}));
        QVERIFY(a.addAddressBookDef({QStringLiteral("Club"), 0, QStringLiteral("/c.pb")}));
        QVERIFY(a.removeAddressBookDef(0));
        QCOMPARE(a.addressBookDefCount, 1);
        QCOMPARE(a.addressBookDefs[0].name, QStringLiteral("Club"));

        FileRun freshRun(&m_protection);
        SettingsStore& fresh = freshRun.store;
        QCOMPARE(fresh.addressBookDefCount, 2);
        QCOMPARE(fresh.addressBookDefs[0].name, QStringLiteral("Club"));
        QCOMPARE(fresh.addressBookDefs[1].name, QStringLiteral("Home"));
        QCOMPARE(fresh.addressBookDefs[1].atype, 3);

        // Deleting one of two same-named definitions keeps the key with the
        // values of the one that stays.
        QVERIFY(a.addAddressBookDef({QStringLiteral("club"), 7, QStringLiteral("/c2.pb")}));
        QVERIFY(a.removeAddressBookDef(1));
        fresh.LoadSettings();
        QCOMPARE(fresh.addressBookDefs[0].name, QStringLiteral("Club"));
        QCOMPARE(fresh.addressBookDefs[0].filename, QStringLiteral("/c.pb"));
    }

    // A write that fails says so, once, with the file and the reason; the
    // file keeps what it held.
    void failedWritesAreReported()
    {
        test::SmallFilesystem disk;
        if (!disk.mounted())
            QSKIP(qPrintable(disk.error()));
        const QString path = disk.filePath(QStringLiteral("user.reg"));
        FileHive user(path, QStringLiteral("HKEY_CURRENT_USER"), false);
        MemoryHive machine;
        Registry registry(user, machine);
        SettingsStore store(registry, m_protection);
        store.LoadSettings();
        QVERIFY(store.addAddressBookDef({QStringLiteral("Work"), 0, QStringLiteral("/w.pb")}));
        store.appSettings.emailaddress = QStringLiteral("old@example.org");
        QVERIFY(store.SaveSettings());
        QVERIFY(disk.fill());

        store.appSettings.emailaddress = QStringLiteral("new@example.org");
        const QString reason = path + QStringLiteral(": No space left on device");
        QCOMPARE(store.SaveSettings().error,
                 QStringLiteral("The settings could not be saved: ") + reason);
        QCOMPARE(store.saveSettings({QStringLiteral("emailaddress")}).error,
                 QStringLiteral("The settings could not be saved: ") + reason);
        const QString defs = QStringLiteral("The address book definitions could not be saved: ");
        QCOMPARE(store.addAddressBookDef({QStringLiteral("Home"), 0, QString()}).error,
                 defs + reason);
        QCOMPARE(store.removeAddressBookDef(0).error, defs + reason);
        QCOMPARE(store.SaveAddressBookDefs().error, defs + reason);

        disk.release();
        QVERIFY(store.saveSettings({})); // nothing asked, nothing written, nothing failed
        SettingsStore again(registry, m_protection);
        again.LoadSettings();
        QCOMPARE(again.appSettings.emailaddress, QStringLiteral("old@example.org"));
        QCOMPARE(again.addressBookDefCount, 1);
        QCOMPARE(again.addressBookDefs[0].name, QStringLiteral("Work"));
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
