// SPDX-License-Identifier: GPL-3.0-or-later
// The fax servers after the first: stored in the user's order, written only
// where they changed, each password protected and in a keyring entry of its
// own; a single server's settings file stays as it was.

#include "settings/servers.h"
#include "support/fakes.h"
#include "unit/settings/settingsfakes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace tolvex;
using tolvex::test::FakeDataProtection;
using tolvex::test::HeldKeyrings;
using tolvex::test::HeldSecretStore;
using tolvex::test::RecordingHive;

// Lets a vector of servers be a QTest data column, which roundTrip_data() needs. The macro
// specialises a Qt template, so it has to stand at global scope, outside the unnamed namespace
// below.
Q_DECLARE_METATYPE(std::vector<ServerDef>)

namespace {

// The defaults let a test name only the values it is about. The fields a person types go through
// UTF-8, so a row may hold umlauts; passwordUnavailable keeps whatever ServerDef starts with.
ServerDef server(const char* id, const char* faxserver, const char* user = "fred",
                 const char* password = "pw", const char* autologon = "0", int poll = 30)
{
    ServerDef def;
    def.id = QLatin1String(id);
    def.faxserver = QString::fromUtf8(faxserver);
    def.user = QString::fromUtf8(user);
    def.password = QString::fromUtf8(password);
    def.autologon = QLatin1String(autologon);
    def.pollInterval = poll;
    return def;
}

// The id becomes the last part of a registry path, so one with a backslash would name a key inside
// another key. ids() checks that the store replaces such an id.
QString keyOf(const QString& id)
{
    return SERVERS_KEY + QLatin1Char('\\') + id;
}

QStringList idsOf(const std::vector<ServerDef>& list)
{
    QStringList ids;
    for (const ServerDef& def : list)
        ids << def.id;
    return ids;
}

// Flattens a server to one text, so that a failed comparison shows the field that differs:
// server("1", "a") gives "1|a|fred|pw|0|30|0". The last two arg() calls fill the lowest marker
// still in the text, so keep things like %1 out of test values.
QString describe(const ServerDef& d)
{
    return QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
        .arg(d.id, d.faxserver, d.user, d.password, d.autologon)
        .arg(d.pollInterval)
        .arg(int(d.passwordUnavailable));
}

QStringList described(const std::vector<ServerDef>& list)
{
    QStringList out;
    for (const ServerDef& def : list)
        out << describe(def);
    return out;
}

// A file that cannot be opened reads as empty, the same as an empty file. A test that relies on
// the content has to check for that first, as singleServerFileUnchanged() does with its fixture.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A protection without a usable key: an empty blob from protect() stands for failure. It cannot be
// mistaken for a protected empty password, which the fake protection stores as "P:".
struct NoProtection final : DataProtection
{
    QByteArray protect(const QString&) override { return {}; }
    std::optional<QString> unprotect(const QByteArray&) override { return std::nullopt; }
};

} // namespace

// Most tests prepare the user's hive through m_user->inner, load a ServerStore over it, edit its
// servers list and save. They then compare three things: the stored values, the log of writes in
// m_user->changes and the calls each keyring entry received. Keyring answers are held back until
// the test gives them, so every order of events can be played through. Only roundTrip() and
// singleServerFileUnchanged() go over a real settings file.
class TestServers : public QObject
{
    Q_OBJECT

private:
    // The registry works on the two hives by reference, so it is declared after them and is
    // destroyed first.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Its changes list is what the tests compare: "batch {" and "}" around a save, and between
    // them "create", "delete" and "set" lines. A set line ends in the type, sz for a text and
    // binary for a protected password.
    std::unique_ptr<RecordingHive> m_user;
    std::unique_ptr<MemoryHive> m_machine;
    std::unique_ptr<Registry> m_registry;
    // Turns "pw" into the bytes "P:pw" and back, so the expected file content can be written out
    // in a test. A blob without that start, such as "foreign", does not open.
    FakeDataProtection m_protection;
    // One held keyring per server id. Callbacks of reads wait in reads, those of writes and
    // removals in others, and made lists the ids in the order in which their keyrings were
    // created.
    HeldKeyrings m_keyrings;

    // Each call gives an independent store over the same registry, so two of them act as two
    // running copies, or as one run and the next. The factory has to be set before load(), because
    // loading already hands the file's passwords to the keyring.
    std::unique_ptr<ServerStore> newStore(bool withKeyring = false)
    {
        auto store = std::make_unique<ServerStore>(*m_registry, m_protection);
        if (withKeyring)
            store->setSecretStoreFactory(m_keyrings.factory());
        return store;
    }
    // A server subkey as written by hand or by another version.
    void storeServer(const QString& id, const QString& faxserver,
                     std::optional<RegValue> password = std::nullopt)
    {
        // A failing QVERIFY leaves only this helper; the calling test is marked as failed but runs
        // on.
        QVERIFY(m_user->inner.createKey(keyOf(id)));
        QVERIFY(m_user->inner.setValue(keyOf(id), QStringLiteral("faxserver"), faxserver));
        // Without a password the value is missing altogether, which is not the same as an empty
        // one. With a keyring, a missing value means that the keyring has to be asked, while "P:"
        // means that the password is known to be empty.
        if (password)
            QVERIFY(m_user->inner.setValue(keyOf(id), QStringLiteral("password"), *password));
    }
    // The value exactly as stored, still protected; empty if the server's key or its password
    // value is not there.
    std::optional<RegValue> filePassword(const QString& id) const
    {
        return m_user->inner.value(keyOf(id), QStringLiteral("password"));
    }

private Q_SLOTS:
    // QTest calls this before every test function and again before every data row, so no row sees
    // the keys, files or keyring calls of another.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // Points the configuration, data and state folders into the temporary directory before any
        // hive or protection is made. The tests over a real file would otherwise work in the
        // folders of whoever runs them.
        qputenv("TOLVEX_CONFIG_DIR", m_dir->filePath(QStringLiteral("config")).toLocal8Bit());
        qputenv("XDG_DATA_HOME", m_dir->filePath(QStringLiteral("data")).toLocal8Bit());
        qputenv("XDG_STATE_HOME", m_dir->filePath(QStringLiteral("state")).toLocal8Bit());
        m_user = std::make_unique<RecordingHive>();
        m_machine = std::make_unique<MemoryHive>();
        m_registry = std::make_unique<Registry>(*m_user, *m_machine);
        // Drops the callbacks and calls of the row before. passwordAtLoad() uses id 7 in every row
        // and answers the first held callback, which would otherwise be an old one.
        m_keyrings = HeldKeyrings();
    }

    void roundTrip_data()
    {
        QTest::addColumn<std::vector<ServerDef>>("list");
        QTest::newRow("one") << std::vector<ServerDef>{server("1", "fax2.example.org")};
        QTest::newRow("the user's order, not the names'") << std::vector<ServerDef>{
            server("3", "c.example"), server("1", "a.example"), server("2", "b.example")};
        // The list 2, 10, 9 is neither in text order (10, 2, 9) nor in number order (2, 9, 10), so
        // only a stored order can bring it back.
        QTest::newRow("ids past 9 in number order")
            << std::vector<ServerDef>{server("2", "two"), server("10", "ten"), server("9", "nine")};
        // Values that could suffer on the way through a text file: brackets and colons, umlauts,
        // outer and double blanks, quotes and a backslash at the end. The intervals 5 and 86400
        // are the shortest and the longest that a load accepts.
        QTest::newRow("values as typed") << std::vector<ServerDef>{
            server("1", "[::1]:4560", "", "", "1", 5),
            server("2", "fax.lan:4559", "Jürgen Groß", " pass with  blanks ", "0", 86400),
            server("4", "h\"q\\", "u=\"x\"", "p\\\"=", "0", 600)};
    }

    // What one run saves, the next one loads, in the same order; over the
    // real file and the real protection, with no password in the clear.
    void roundTrip()
    {
        QFETCH(std::vector<ServerDef>, list);
        {
            // The inner block is the first run. Its store, registry and hive are gone before the
            // file is read, so what follows sees only what reached the disk.
            FileHive user(userHivePath(), QStringLiteral("HKEY_CURRENT_USER"), false);
            Registry registry(user, *m_machine);
            SodiumDataProtection protection;
            ServerStore store(registry, protection);
            store.load();
            QVERIFY(store.servers.empty());
            store.servers = list;
            int changed = 0;
            store.changed = [&] { ++changed; };
            QVERIFY(store.save());
            QCOMPARE(changed, 1);
        }
        const QByteArray bytes = readAll(userHivePath());
        for (const ServerDef& def : list) {
            // An empty text is contained in any content, and two letters such as the default "pw"
            // may turn up by chance. The check for a binary value at the end covers the short
            // passwords too.
            if (def.password.size() > 2)
                QVERIFY2(!bytes.contains(def.password.toUtf8()), bytes.constData());
        }
        FileHive user(userHivePath(), QStringLiteral("HKEY_CURRENT_USER"), false);
        Registry registry(user, *m_machine);
        // A second protection object, so the passwords open only if the key outlasts the object
        // that protected them.
        SodiumDataProtection protection;
        ServerStore next(registry, protection);
        next.load();
        QCOMPARE(described(next.servers), described(list));
        for (const ServerDef& def : list) {
            // The store would also load a password kept as plain text, so comparing the loaded
            // lists is not enough: the stored type itself has to be binary.
            const auto stored = user.value(keyOf(def.id), QStringLiteral("password"));
            QVERIFY(stored && std::holds_alternative<QByteArray>(*stored));
        }
    }

    void loadOrder_data()
    {
        QTest::addColumn<QStringList>("subkeys"); // "id=faxserver"
        QTest::addColumn<std::optional<RegValue>>("order");
        QTest::addColumn<QStringList>("loaded");
        const auto text = [](const char* t) {
            return std::optional<RegValue>(RegValue(QString::fromLatin1(t)));
        };
        const QStringList three{"1=a", "2=b", "3=c"};
        QTest::newRow("as stored") << three << text("3,1,2") << QStringList{"3", "1", "2"};
        QTest::newRow("no order: the registry's")
            << three << std::optional<RegValue>() << QStringList{"1", "2", "3"};
        // Named servers come first and the rest follow in the registry's order: "2" over the keys
        // 1, 2, 3 gives 2, 1, 3.
        QTest::newRow("not named come last") << three << text("2") << QStringList{"2", "1", "3"};
        QTest::newRow("named but gone") << three << text("4,3,2,1") << QStringList{"3", "2", "1"};
        // Only the first mention of an id counts and the empty piece between two commas is
        // skipped, so "2,2,1,,3" gives 2, 1, 3.
        QTest::newRow("named twice") << three << text("2,2,1,,3") << QStringList{"2", "1", "3"};
        // The entry "2=" splits into the id 2 and an empty address. Its key is stored, but a
        // server without an address does not get into the list, even when the order names it.
        QTest::newRow("no address: left out")
            << QStringList{"1=a", "2=", "3=c"} << text("3,2,1") << QStringList{"3", "1"};
        // A binary value is not read as an order, even if its bytes look like one, and the
        // registry's order is used.
        QTest::newRow("order not a text")
            << three << std::optional<RegValue>(RegValue(QByteArray("3,2,1")))
            << QStringList{"1", "2", "3"};
    }

    // The order value names the user's order; a list edited by hand still
    // loads every server once.
    void loadOrder()
    {
        QFETCH(QStringList, subkeys);
        QFETCH(std::optional<RegValue>, order);
        QFETCH(QStringList, loaded);
        QVERIFY(m_user->inner.createKey(SERVERS_KEY));
        for (const QString& entry : subkeys) {
            const QStringList parts = entry.split(QLatin1Char('='));
            storeServer(parts[0], parts[1]);
        }
        if (order)
            QVERIFY(m_user->inner.setValue(SERVERS_KEY, QStringLiteral("order"), *order));
        auto store = newStore();
        store->load();
        QCOMPARE(idsOf(store->servers), loaded);
        m_user->changes.clear();
        QVERIFY(store->save()); // as loaded: nothing to write
        // An unchanged save still opens and closes its batch, but nothing is written in between.
        // An untidy order such as "4,3,2,1" with no server 4 therefore stays in the file until a
        // real change.
        QCOMPARE(m_user->changes, (QStringList{"batch {", "}"}));
    }

    void storedValues_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<RegValue>("stored");
        QTest::addColumn<QString>("field"); // as described
        // The interval may be stored as a text, blanks around it included, or as a number. It has
        // to lie between 5 and 86400; 4, 86401 and "often" all fall back to 30.
        QTest::newRow("poll text") << "pollinterval" << RegValue(QStringLiteral(" 60 ")) << "60";
        QTest::newRow("poll number") << "pollinterval" << RegValue(quint32(120)) << "120";
        QTest::newRow("poll shortest") << "pollinterval" << RegValue(QStringLiteral("5")) << "5";
        QTest::newRow("poll too short") << "pollinterval" << RegValue(QStringLiteral("4")) << "30";
        QTest::newRow("poll too long") << "pollinterval" << RegValue(quint32(86401)) << "30";
        QTest::newRow("poll not a number")
            << "pollinterval" << RegValue(QStringLiteral("often")) << "30";
        // Numbers are taken as their decimal text, so a stored 1 loads as "1". An empty autologon
        // reads as "0", and a binary value in a text field counts as not stored.
        QTest::newRow("autologon number") << "autologon" << RegValue(quint32(1)) << "1";
        QTest::newRow("autologon empty") << "autologon" << RegValue(QString()) << "0";
        QTest::newRow("user number") << "user" << RegValue(quint32(0)) << "0";
        QTest::newRow("user binary ignored") << "user" << RegValue(QByteArray("x")) << "";
    }

    void storedValues()
    {
        QFETCH(QString, name);
        QFETCH(RegValue, stored);
        QFETCH(QString, field);
        // The address is needed even though no row looks at it: without one the server would be
        // left out at load and there would be no field to compare.
        storeServer(QStringLiteral("1"), QStringLiteral("fax"));
        QVERIFY(m_user->inner.setValue(keyOf(QStringLiteral("1")), name, stored));
        auto store = newStore();
        store->load();
        QCOMPARE(store->servers.size(), std::size_t(1));
        const ServerDef& def = store->servers[0];
        // Any name other than the two tested here is compared with the user field, so a row for a
        // further value needs its own branch.
        const QString got = name == QLatin1String("pollinterval")
                                ? QString::number(def.pollInterval)
                            : name == QLatin1String("autologon") ? def.autologon
                                                                 : def.user;
        QCOMPARE(got, field);
    }

    // A save writes what differs from the file as loaded or last saved, and
    // tells the run only then: a user with one server never gets a Servers
    // key, and an unchanged password is not written anew.
    void saveWritesOnlyWhatChanged()
    {
        auto store = newStore();
        int changed = 0;
        store->changed = [&] { ++changed; };
        store->load();
        QVERIFY(store->save());
        // With nothing loaded and nothing added the batch stays empty. Even the Servers key is not
        // created, and the changed callback is not called.
        QCOMPARE(m_user->changes, (QStringList{"batch {", "}"}));
        QVERIFY(!m_user->inner.keyExists(SERVERS_KEY));
        QCOMPARE(changed, 0);

        store->servers = {server("1", "a.example"), server("2", "b.example")};
        QVERIFY(store->save());
        QCOMPARE(changed, 1);
        QCOMPARE(m_user->inner.value(SERVERS_KEY, QStringLiteral("order")),
                 std::optional<RegValue>(QStringLiteral("1,2")));

        m_user->changes.clear();
        QVERIFY(store->save());
        QCOMPARE(m_user->changes, (QStringList{"batch {", "}"}));
        QCOMPARE(changed, 1);

        const QString two = keyOf(QStringLiteral("2"));
        // One changed field writes all four plain values of that server again. The password, the
        // other server and the order value are left alone.
        store->servers[1].user = QStringLiteral("wilma");
        m_user->changes.clear();
        QVERIFY(store->save());
        QCOMPARE(m_user->changes,
                 (QStringList{"batch {", "create " + two, "set " + two + " faxserver sz",
                              "set " + two + " user sz", "set " + two + " autologon sz",
                              "set " + two + " pollinterval sz", "}"}));
        QCOMPARE(changed, 2);

        // A new password is tracked apart from the other values, so only the password value is
        // written.
        store->servers[0].password = QStringLiteral("new");
        m_user->changes.clear();
        QVERIFY(store->save());
        const QString one = keyOf(QStringLiteral("1"));
        QCOMPARE(m_user->changes,
                 (QStringList{"batch {", "create " + one, "set " + one + " password binary", "}"}));
        QCOMPARE(filePassword(QStringLiteral("1")), std::optional<RegValue>(QByteArray("P:new")));

        // Swapping two servers touches neither of their keys; only the order value changes, from
        // "1,2" to "2,1".
        std::swap(store->servers[0], store->servers[1]);
        m_user->changes.clear();
        QVERIFY(store->save());
        QCOMPARE(m_user->changes, (QStringList{"batch {", "create " + SERVERS_KEY,
                                               "set " + SERVERS_KEY + " order sz", "}"}));
        // Four saves have changed something so far: adding the servers, the user, the password and
        // the order. The two unchanged saves did not count.
        QCOMPARE(changed, 4);

        // After the swap the first entry is server 2, so its key is the one deleted, and the order
        // is written anew because it named that id.
        store->servers.erase(store->servers.begin());
        m_user->changes.clear();
        QVERIFY(store->save());
        QCOMPARE(m_user->changes, (QStringList{"batch {", "delete " + two, "create " + SERVERS_KEY,
                                               "set " + SERVERS_KEY + " order sz", "}"}));

        // The last one gone: the file is a single server's again.
        store->servers.clear();
        QVERIFY(store->save());
        // With the last server gone the whole Servers key is deleted, not just emptied, while the
        // settings key stays. This save and the removal before it bring the count from 4 to 6.
        QVERIFY(!m_user->inner.keyExists(SERVERS_KEY));
        QVERIFY(m_user->inner.keyExists(SETTINGS_KEY));
        QCOMPARE(changed, 6);
        store->load();
        QVERIFY(store->servers.empty());
    }

    // Two running copies: a server the other one added stays when this one
    // saves its own change, and comes after the ones this one ordered.
    void keepsWhatAnotherCopyAdded()
    {
        auto a = newStore();
        auto b = newStore();
        a->load();
        b->load();
        a->servers = {server("1", "a.example")};
        QVERIFY(a->save());
        // This store loaded an empty list, so its own data would give "1". newId() also looks at
        // the keys in the registry now, where the other copy has put its server, and gives "2".
        b->servers = {server(qPrintable(b->newId()), "b.example")};
        QCOMPARE(b->servers[0].id, QStringLiteral("2")); // "1" is in the file now
        // The store deletes only servers it knew and no longer lists. It never had server 1, so
        // that key is not taken for a removed one.
        QVERIFY(b->save());
        a->servers[0].user = QStringLiteral("barney");
        // Id 1 is in this copy's own list and 2 is in the file only, so the next free one is 3.
        a->servers.push_back(server(qPrintable(a->newId()), "c.example"));
        QCOMPARE(a->servers[1].id, QStringLiteral("3"));
        QVERIFY(a->save());

        auto fresh = newStore();
        fresh->load();
        // The last save orders its own servers, 1 and 3, and puts the unknown 2 behind them
        // instead of dropping it from the order.
        QCOMPARE(idsOf(fresh->servers), (QStringList{"1", "3", "2"}));
        QCOMPARE(fresh->servers[0].user, QStringLiteral("barney"));
        QCOMPARE(fresh->servers[2].faxserver, QStringLiteral("b.example"));
    }

    void ids()
    {
        storeServer(QStringLiteral("1"), QStringLiteral("a"));
        storeServer(QStringLiteral("3"), QString()); // left out at load, its key still there
        auto store = newStore();
        store->load();
        // The lowest free number is taken: 1 and 3 have keys, so the gap at 2 is filled.
        QCOMPARE(store->newId(), QStringLiteral("2"));
        // The ids of a list passed in count as taken too, so a caller can number servers it has
        // not put into the store yet. With 1 and 3 in the registry and 2 in the list, 4 is next.
        QCOMPARE(store->newId({server("2", "x")}), QStringLiteral("4"));
        // Four ids that cannot be stored as they are: empty, used twice, with a backslash that
        // would split the key path, and with a comma that would split the order value.
        store->servers.push_back(server("", "no id"));
        store->servers.push_back(server("1", "same id"));
        store->servers.push_back(server("a\\b", "not a key name"));
        store->servers.push_back(server("x,y", "not for the order"));
        QVERIFY(store->save());
        // The save writes the new ids back into the list. The first server with id 1 keeps it; the
        // others get 2, 4, 5 and 6, passing over 3 because its key is still there.
        QCOMPARE(idsOf(store->servers), (QStringList{"1", "2", "4", "5", "6"}));
        auto fresh = newStore();
        fresh->load();
        QCOMPARE(described(fresh->servers), described(store->servers));
    }

    void passwordAtLoad_data()
    {
        QTest::addColumn<std::optional<RegValue>>("stored");
        QTest::addColumn<bool>("withKeyring");
        QTest::addColumn<QString>("loaded");
        QTest::addColumn<bool>("unavailable");
        QTest::addColumn<std::optional<RegValue>>("inFile"); // right after the load
        QTest::addColumn<QStringList>("keyringCalls");
        const auto none = std::optional<RegValue>();
        // Bytes make a binary value, as a protected password is stored; the text in plain stands
        // for one stored in the clear.
        const auto P = [](const char* text) { return std::optional<RegValue>(QByteArray(text)); };
        const auto plain = std::optional<RegValue>(QStringLiteral("clear"));
        QTest::newRow("protected")
            << P("P:pw") << false << "pw" << false << P("P:pw") << QStringList();
        QTest::newRow("protected, keyring")
            << P("P:pw") << true << "pw" << false << P("P:pw") << QStringList{"write pw"};
        QTest::newRow("in the clear")
            << plain << false << "clear" << false << P("P:clear") << QStringList();
        QTest::newRow("in the clear, keyring")
            << plain << true << "clear" << false << P("P:clear") << QStringList{"write clear"};
        QTest::newRow("number") << std::optional<RegValue>(RegValue(quint32(1234))) << false
                                << "1234" << false << P("P:1234") << QStringList();
        // The file says that the password is empty, so the keyring entry is removed rather than
        // written with an empty text.
        QTest::newRow("empty, keyring")
            << P("P:") << true << "" << false << P("P:") << QStringList{"remove"};
        // A blob that does not open is neither replaced nor handed to the keyring; the server is
        // only marked, so that an empty password is not taken for the user's.
        QTest::newRow("does not open")
            << P("foreign") << true << "" << true << P("foreign") << QStringList();
        QTest::newRow("none, no keyring") << none << false << "" << false << none << QStringList();
        // With a keyring, a missing password may still be in there, so it counts as unavailable
        // until the keyring is read. Loading does not ask for it, hence no calls.
        QTest::newRow("none: in the keyring")
            << none << true << "" << true << none << QStringList();
    }

    // As the first server's: protected at once, handed to the keyring when
    // the file holds it, an unreadable one marked, none asked for later.
    void passwordAtLoad()
    {
        QFETCH(std::optional<RegValue>, stored);
        QFETCH(bool, withKeyring);
        QFETCH(QString, loaded);
        QFETCH(bool, unavailable);
        QFETCH(std::optional<RegValue>, inFile);
        QFETCH(QStringList, keyringCalls);
        storeServer(QStringLiteral("7"), QStringLiteral("fax"), stored);
        auto store = newStore(withKeyring);
        store->load();
        QCOMPARE(store->servers.at(0).password, loaded);
        QCOMPARE(store->servers.at(0).passwordUnavailable, unavailable);
        QCOMPARE(filePassword(QStringLiteral("7")), inFile);
        QCOMPARE(m_keyrings.calls(QStringLiteral("7")), keyringCalls);
        // True only if a keyring is in use and the file holds no password. A blob that does not
        // open is still one in the file, so it does not count.
        QCOMPARE(store->passwordsInKeyring(), withKeyring && !stored);
        if (!keyringCalls.isEmpty()) {
            // Taken by the keyring: the file's copy goes.
            m_keyrings[QStringLiteral("7")].others.at(0)(SecretStore::Status::Ok);
            QVERIFY(!filePassword(QStringLiteral("7")));
        }
        // Nothing typed: a save stores nothing over what could not be read.
        m_user->changes.clear();
        QVERIFY(store->save());
        // The password that the keyring took is missing from the file but does not count as
        // changed, so this save does not put it back.
        QCOMPARE(m_user->changes, (QStringList{"batch {", "}"}));
    }

    // A blob that does not open stays until the user types a password.
    void unreadablePasswordNotReplacedByEmpty()
    {
        storeServer(QStringLiteral("1"), QStringLiteral("fax"), RegValue(QByteArray("foreign")));
        auto store = newStore();
        store->load();
        // This save has something to write, yet the empty password in memory must not go over the
        // stored blob. The mark set at load tells it apart from an empty one the user chose.
        store->servers[0].user = QStringLiteral("changed");
        QVERIFY(store->save());
        QCOMPARE(filePassword(QStringLiteral("1")), std::optional<RegValue>(QByteArray("foreign")));
        store->servers[0].password = QStringLiteral("typed");
        QVERIFY(store->save());
        QCOMPARE(filePassword(QStringLiteral("1")), std::optional<RegValue>(QByteArray("P:typed")));
        // Storing a typed password takes the mark away, which is why the empty password of the
        // next save is written, as "P:".
        QVERIFY(!store->servers[0].passwordUnavailable);
        // From now on clearing it is the user's choice.
        store->servers[0].password.clear();
        QVERIFY(store->save());
        QCOMPARE(filePassword(QStringLiteral("1")), std::optional<RegValue>(QByteArray("P:")));
    }

    void keyringReadAnswers_data()
    {
        QTest::addColumn<int>("answer"); // SecretStore::Status
        QTest::addColumn<QString>("loaded");
        QTest::addColumn<bool>("unavailable");
        // The status travels as an int and is cast back in the test. No entry means a known empty
        // password; a keyring out of reach means an unknown one, so only that marks the server.
        QTest::newRow("found") << int(SecretStore::Status::Ok) << "kept" << false;
        QTest::newRow("none there") << int(SecretStore::Status::NotFound) << "" << false;
        QTest::newRow("out of reach") << int(SecretStore::Status::Unavailable) << "" << true;
    }

    // Each server asks its own entry, only when the file holds no password;
    // the caller hears once, when the last one has answered.
    void keyringReadAnswers()
    {
        QFETCH(int, answer);
        QFETCH(QString, loaded);
        QFETCH(bool, unavailable);
        QVERIFY(m_user->inner.createKey(SERVERS_KEY));
        // The keyring of server 3 answers before that of server 1, and server 2 does not ask at
        // all. The result must not depend on the order of the list or of the answers.
        QVERIFY(
            m_user->inner.setValue(SERVERS_KEY, QStringLiteral("order"), QStringLiteral("2,1,3")));
        storeServer(QStringLiteral("1"), QStringLiteral("a"));
        storeServer(QStringLiteral("2"), QStringLiteral("b"), RegValue(QByteArray("P:in file")));
        storeServer(QStringLiteral("3"), QStringLiteral("c"));
        auto store = newStore(true);
        store->load();
        QVERIFY(store->passwordsInKeyring());
        int answered = 0;
        store->readKeyringPasswords([&] { ++answered; });
        // False as soon as the questions are out, before any answer, so a second call would not
        // ask again.
        QVERIFY(!store->passwordsInKeyring());
        QCOMPARE(m_keyrings.calls(QStringLiteral("1")), QStringList{"read"});
        // Its password is in the file, so the load has already sent it to the keyring and there is
        // nothing to read.
        QCOMPARE(m_keyrings.calls(QStringLiteral("2")), QStringList{"write in file"});
        QCOMPARE(m_keyrings.calls(QStringLiteral("3")), QStringList{"read"});
        QCOMPARE(answered, 0);
        // One of the two reads is answered; the caller must not hear before the other one is in as
        // well.
        m_keyrings[QStringLiteral("3")].reads.at(0)({SecretStore::Status::Ok, "three"});
        QCOMPARE(answered, 0);
        m_keyrings[QStringLiteral("1")].reads.at(0)(
            {SecretStore::Status(answer), QStringLiteral("kept")});
        QCOMPARE(answered, 1);
        QCOMPARE(described(store->servers),
                 (QStringList{"2|b||in file|0|30|0",
                              QStringLiteral("1|a||%1|0|30|%2").arg(loaded).arg(int(unavailable)),
                              "3|c||three|0|30|0"}));

        // What came from the keyring is not written back anywhere.
        m_user->changes.clear();
        // A password read from the keyring counts as saved. Otherwise every start would put it
        // back into the file and write it to the keyring again.
        QVERIFY(store->save());
        QCOMPARE(m_user->changes, (QStringList{"batch {", "}"}));
        QCOMPARE(m_keyrings.calls(QStringLiteral("1")), QStringList{"read"});
        QCOMPARE(m_keyrings.calls(QStringLiteral("3")), QStringList{"read"});

        // Nothing left to ask: at once.
        store->readKeyringPasswords([&] { ++answered; });
        // With no server left to ask, the callback runs before the call returns, so a caller need
        // not treat that case apart.
        QCOMPARE(answered, 2);
    }

    void savedPasswordAndItsKeyring_data()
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
        // Finding nothing to remove is as good as a removal, so the file gives up its copy here
        // too.
        QTest::newRow("cleared, none there")
            << "" << int(SecretStore::Status::NotFound) << "remove" << none;
        // The "P:" has to stay: without it the next load would take the password to be in the
        // keyring, where the cleared one may still be.
        QTest::newRow("cleared, out of reach")
            << "" << int(SecretStore::Status::Unavailable) << "remove"
            << std::optional<RegValue>(QByteArray("P:"));
    }

    // A save does not wait for the keyring: the file has the password at
    // once, protected, and gives it up only when that server's entry holds it.
    void savedPasswordAndItsKeyring()
    {
        QFETCH(QString, password);
        QFETCH(int, answer);
        QFETCH(QString, call);
        QFETCH(std::optional<RegValue>, inFile);
        auto store = newStore(true);
        store->load();
        ServerDef added = server("1", "a.example");
        added.password = password;
        // Server 2 comes first to show that answers are matched by id and not by place in the
        // list. Only server 1 is answered below.
        store->servers = {server("2", "other", "u", "other pw"), added};
        QVERIFY(store->save());
        QCOMPARE(filePassword(QStringLiteral("1")),
                 std::optional<RegValue>(QByteArray("P:") + password.toUtf8()));
        QCOMPARE(m_keyrings.calls(QStringLiteral("1")), QStringList{call});
        QCOMPARE(m_keyrings.calls(QStringLiteral("2")), QStringList{"write other pw"});
        m_keyrings[QStringLiteral("1")].others.at(0)(SecretStore::Status(answer));
        QCOMPARE(filePassword(QStringLiteral("1")), inFile);
        QVERIFY(filePassword(QStringLiteral("2"))); // its own entry has not answered
        // One keyring was made for each server, in the order of the list.
        QCOMPARE(m_keyrings.made, (QStringList{"2", "1"}));
    }

    // Answers that come late change nothing newer: a keyring read after the
    // user typed a password, a keyring write after another running copy
    // stored a newer password in the file, any answer after the store is
    // gone.
    void lateKeyringAnswers()
    {
        storeServer(QStringLiteral("1"), QStringLiteral("a"));
        auto store = newStore(true);
        store->load();
        bool answered = false;
        // The read is asked but stays open while the user types and saves, which puts a write
        // behind it in the same entry.
        store->readKeyringPasswords([&] { answered = true; });
        store->servers[0].password = QStringLiteral("typed");
        QVERIFY(store->save());
        // Owned by m_keyrings and not by the store, so the reference can still be used after the
        // store is destroyed below.
        HeldSecretStore& keyring = m_keyrings[QStringLiteral("1")];
        QCOMPARE(keyring.calls, (QStringList{"read", "write typed"}));
        keyring.reads.at(0)({SecretStore::Status::Ok, QStringLiteral("from the keyring")});
        // The late read still counts as an answer, so the caller is not left waiting, but its
        // password is dropped in favour of the typed one.
        QVERIFY(answered);
        QCOMPARE(store->servers[0].password, QStringLiteral("typed"));

        QVERIFY(m_user->inner.setValue(keyOf(QStringLiteral("1")), QStringLiteral("password"),
                                       RegValue(QByteArray("P:other copy"))));
        // The keyring now holds "typed", but the file holds something else. Its copy is removed
        // only while it is still the one that was sent; the newer password would be lost
        // otherwise.
        keyring.others.at(0)(SecretStore::Status::Ok);
        QCOMPARE(filePassword(QStringLiteral("1")),
                 std::optional<RegValue>(QByteArray("P:other copy")));

        store->servers[0].password = QStringLiteral("last");
        QVERIFY(store->save());
        // The callback outlives the store, so it must find out that the store is gone and do
        // nothing. The password stays in the file, from where the next load hands it to the
        // keyring again.
        store.reset();
        keyring.others.at(1)(SecretStore::Status::Ok);
        QCOMPARE(filePassword(QStringLiteral("1")), std::optional<RegValue>(QByteArray("P:last")));
    }

    // A removed server takes its keyring entry along; the others keep theirs.
    void removedServerLeavesTheKeyring()
    {
        auto store = newStore(true);
        store->load();
        store->servers = {server("1", "a"), server("2", "b")};
        QVERIFY(store->save());
        store->servers.erase(store->servers.begin());
        QVERIFY(store->save());
        QCOMPARE(m_keyrings.calls(QStringLiteral("1")), (QStringList{"write pw", "remove"}));
        QCOMPARE(m_keyrings.calls(QStringLiteral("2")), QStringList{"write pw"});
        QVERIFY(!m_user->inner.keyExists(keyOf(QStringLiteral("1"))));
        // A new server may get the id again: its entry is written after the
        // removal, by the same store.
        store->servers.push_back(server(qPrintable(store->newId()), "c", "u", "new"));
        // The key of the removed server is gone from the registry, so its number is the lowest
        // free one again.
        QCOMPARE(store->servers[1].id, QStringLiteral("1"));
        QVERIFY(store->save());
        QCOMPARE(m_keyrings.calls(QStringLiteral("1")),
                 (QStringList{"write pw", "remove", "write new"}));
        // Each id got one keyring object, though id 1 was used twice. With a second object for it,
        // the removal could overtake the new write and take the new password with it.
        QCOMPARE(m_keyrings.made, (QStringList{"1", "2"}));
    }

    // Without a usable key the stored password stays as it was; the other
    // values are stored, and the save says what was kept.
    void protectionUnavailable()
    {
        storeServer(QStringLiteral("1"), QStringLiteral("a"), RegValue(QByteArray("old blob")));
        // Declared before the store that uses it, so that it is destroyed after it.
        NoProtection none;
        ServerStore store(*m_registry, none);
        store.load();
        store.servers[0].password = QStringLiteral("new");
        store.servers[0].user = QStringLiteral("fred");
        const StoreResult saved = store.save();
        QCOMPARE(saved.error, QStringLiteral("The servers could not be saved: the password could "
                                             "not be protected, so the stored one was kept"));
        // The failed password does not stop the save: the old blob is kept and the user below is
        // stored all the same.
        QCOMPARE(filePassword(QStringLiteral("1")),
                 std::optional<RegValue>(QByteArray("old blob")));
        QCOMPARE(m_user->inner.value(keyOf(QStringLiteral("1")), QStringLiteral("user")),
                 std::optional<RegValue>(QStringLiteral("fred")));
        // A password that could not be protected is not taken as saved, so the next save tries it
        // again and reports the failure again.
        QVERIFY(!store.save()); // still not stored: tried again
    }

    // A settings file of a user with one server, as the program wrote it
    // before it knew further servers: loading the settings and the servers
    // and saving an unchanged list leaves it byte for byte as it was.
    void singleServerFileUnchanged()
    {
        const QByteArray fixture = readAll(qEnvironmentVariable("TOLVEX_SOURCE_DIR") +
                                           QStringLiteral("/tests/data/settings/singleserver.reg"));
        // A wrong or unset source folder would give an empty text, and comparing two missing files
        // would then prove nothing.
        QVERIFY(!fixture.isEmpty());
        // The fixture is what the settings store writes for a login, the
        // settings dialog, the text search and one address book.
        {
            // Made in a file of its own, apart from the one at userHivePath(). The fake protection
            // gives the same bytes for the same password each time, which a comparison with a
            // fixed file needs.
            const QString path = m_dir->filePath(QStringLiteral("made.reg"));
            FileHive user(path, QStringLiteral("HKEY_CURRENT_USER"), false);
            Registry registry(user, *m_machine);
            SettingsStore settings(registry, m_protection);
            settings.LoadSettings();
            AppSettings& s = settings.appSettings;
            s.faxserver = QStringLiteral("fax.example.org:4559");
            s.user = QStringLiteral("fred");
            s.password = QStringLiteral("secret");
            s.autologon = QStringLiteral("1");
            QVERIFY(settings.saveSettings({"faxserver", "user", "password", "autologon"}));
            s.psviewer = QStringLiteral("/usr/bin/gv");
            s.tifviewer = QStringLiteral("/usr/bin/tolvex-viewer");
            s.debuglevel = QStringLiteral("0");
            s.logfile = QStringLiteral("/home/fred/.local/state/tolvex/tolvex.log");
            s.emailaddress = QStringLiteral("fred@example.org");
            QVERIFY(settings.saveSettings(
                {"psviewer", "tifviewer", "debuglevel", "logfile", "emailaddress"}));
            QVERIFY(settings.saveTextIndex(true, {"eng", "deu"}));
            QVERIFY(settings.addAddressBookDef(
                {QStringLiteral("Work"), 0, QStringLiteral("/home/fred/work.pb")}));
            QCOMPARE(QString::fromUtf8(readAll(path)), QString::fromUtf8(fixture));
        }
        // QFile does not create missing folders, so the configuration folder has to be there
        // before the fixture is written into it.
        QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("config"))));
        {
            // The block closes the file, so its content is written out before the hive below reads
            // it.
            QFile file(userHivePath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(fixture), fixture.size());
        }
        {
            FileHive user(userHivePath(), QStringLiteral("HKEY_CURRENT_USER"), false);
            Registry registry(user, *m_machine);
            SettingsStore settings(registry, m_protection);
            ServerStore servers(registry, m_protection);
            // A keyring is offered on purpose: with no further servers it must stay untouched,
            // which the last check confirms.
            servers.setSecretStoreFactory(m_keyrings.factory());
            int changed = 0;
            servers.changed = [&] { ++changed; };
            settings.LoadSettings();
            servers.load();
            QCOMPARE(settings.appSettings.faxserver, QStringLiteral("fax.example.org:4559"));
            QCOMPARE(settings.appSettings.password, QStringLiteral("secret"));
            QVERIFY(servers.servers.empty());
            QVERIFY(!servers.passwordsInKeyring());
            bool answered = false;
            servers.readKeyringPasswords([&] { answered = true; });
            QVERIFY(answered);
            // The first server has no id of this kind, so numbering starts at 1 although the file
            // already describes a server.
            QCOMPARE(servers.newId(), QStringLiteral("1"));
            QVERIFY(servers.save());
            QCOMPARE(changed, 0);
            QVERIFY(user.takeProblem().isEmpty());
        }
        // Compared after the block has ended, so anything the hive might write when it is
        // destroyed is included.
        QCOMPARE(readAll(userHivePath()), fixture);
        QVERIFY(m_keyrings.made.isEmpty());
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestServers)
#include "test_servers.moc"
