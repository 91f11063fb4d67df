// SPDX-License-Identifier: GPL-3.0-or-later
// The built component loads as start-up loads it and hands out connections.

#include "session/faxconnection.h"

#include <QPluginLoader>
#include <QTest>

class TestHylafaxPlugin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void loadsAndCreatesConnections();
};

void TestHylafaxPlugin::loadsAndCreatesConnections()
{
    const QString path =
        qEnvironmentVariable("TOLVEX_BIN_DIR") + QStringLiteral("/libtolvex-hylafax.so");
    QPluginLoader loader(path);
    QObject* instance = loader.instance();
    QVERIFY2(instance, qPrintable(loader.errorString()));
    auto* factory = qobject_cast<tolvex::FaxConnectionFactory*>(instance);
    QVERIFY(factory);
    std::unique_ptr<tolvex::FaxConnection> conn = factory->createConnection();
    QVERIFY(conn);
    // Not connected yet: every call but Connect and Close raises.
    QVERIFY_THROWS_EXCEPTION(tolvex::FaxError, conn->docmd(QStringLiteral("NOOP")));
    conn->Close();
}

QTEST_GUILESS_MAIN(TestHylafaxPlugin)
#include "test_hylafax_plugin.moc"
