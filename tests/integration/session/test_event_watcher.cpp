// SPDX-License-Identifier: GPL-3.0-or-later
// The component's event watcher against a real hfaxd: it starts without
// waiting, delivers the server's job events, and may be stopped or
// destroyed from inside its own callbacks, also when the server goes away
// under it (then the sockets' own signals are what calls back).

#include "session/hylafax/hylafaxevents.h"
#include "support/hfaxdserver.h"

#include <QElapsedTimer>
#include <QTest>
#include <memory>

using tolvex::HylafaxEventWatcher;

class TestEventWatcher : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void startsWithoutWaitingAndDeliversEvents();
    void refusedLoginComesThroughOnStarted();
    void endedFromInsideItsCallbacks_data();
    void endedFromInsideItsCallbacks();

private:
    // Started and watching, or null with the test failed.
    std::unique_ptr<HylafaxEventWatcher> watching(const QString& password);

    tolvex::test::HfaxdServer m_server;
};

void TestEventWatcher::initTestCase()
{
    TOLVEX_REQUIRE_SERVER(m_server);
}

void TestEventWatcher::cleanupTestCase()
{
    m_server.stop();
}

std::unique_ptr<HylafaxEventWatcher> TestEventWatcher::watching(const QString& password)
{
    auto watcher = std::make_unique<HylafaxEventWatcher>(0, QString());
    QString why;
    if (!watcher->start(m_server.address(), m_server.user(), password, &why)) {
        qWarning("start refused: %s", qPrintable(why));
        return nullptr;
    }
    return watcher;
}

void TestEventWatcher::startsWithoutWaitingAndDeliversEvents()
{
    auto watcher = std::make_unique<HylafaxEventWatcher>(0, QString());
    int outcomes = 0;
    bool ok = false;
    QString why;
    QStringList events;
    watcher->onStarted = [&](bool started, const QString& reason) {
        ++outcomes;
        ok = started;
        why = reason;
    };
    watcher->onEvent = [&](const QString& line) { events.append(line); };
    QString startWhy;
    QVERIFY2(watcher->start(m_server.address(), m_server.user(), m_server.password(), &startWhy),
             qPrintable(startWhy));
    // Begun only: nothing is known before the event loop has run.
    QCOMPARE(outcomes, 0);
    QVERIFY(!watcher->isWatching());
    QTRY_COMPARE_WITH_TIMEOUT(outcomes, 1, 10000);
    QVERIFY2(ok, qPrintable(why));
    QVERIFY(watcher->isWatching());

    QString error;
    const int job = m_server.submitJob(QStringLiteral("5551234"), {}, &error);
    QVERIFY2(job > 0, qPrintable(error));
    const QString marker = QStringLiteral(" JOB %1 ").arg(job);
    QTRY_VERIFY_WITH_TIMEOUT(
        std::any_of(events.cbegin(), events.cend(),
                    [&](const QString& line) { return line.contains(marker); }),
        10000);
    QCOMPARE(outcomes, 1);
}

void TestEventWatcher::refusedLoginComesThroughOnStarted()
{
    auto watcher = watching(QStringLiteral("not the password"));
    QVERIFY(watcher);
    int outcomes = 0;
    bool ok = true;
    QString why;
    int failures = 0;
    watcher->onStarted = [&](bool started, const QString& reason) {
        ++outcomes;
        ok = started;
        why = reason;
    };
    watcher->onFailure = [&](const QString&) { ++failures; };
    QTRY_COMPARE_WITH_TIMEOUT(outcomes, 1, 10000);
    QVERIFY(!ok);
    QCOMPARE(why, QStringLiteral("the server refused the login"));
    QVERIFY(!watcher->isWatching());
    QTest::qWait(200);
    QCOMPARE(outcomes, 1);
    QCOMPARE(failures, 0);
}

void TestEventWatcher::endedFromInsideItsCallbacks_data()
{
    QTest::addColumn<QString>("when"); // "start", "event" or "server gone"
    QTest::addColumn<bool>("destroy"); // the watcher is destroyed; else stopped

    for (const QString& when :
         {QStringLiteral("start"), QStringLiteral("event"), QStringLiteral("server gone")}) {
        QTest::addRow("stopped on %s", qPrintable(when)) << when << false;
        QTest::addRow("destroyed on %s", qPrintable(when)) << when << true;
    }
}

void TestEventWatcher::endedFromInsideItsCallbacks()
{
    QFETCH(QString, when);
    QFETCH(bool, destroy);
    if (!m_server.isRunning()) {
        QString error;
        QVERIFY2(m_server.restartHfaxd(&error), qPrintable(error));
    }
    std::unique_ptr<HylafaxEventWatcher> watcher = watching(m_server.password());
    QVERIFY(watcher);
    int calls = 0;
    const auto end = [&] {
        ++calls;
        if (destroy)
            watcher.reset();
        else
            watcher->stop();
    };
    bool started = false;
    watcher->onStarted = [&](bool ok, const QString&) {
        started = ok;
        if (when == QLatin1String("start"))
            end();
    };
    watcher->onEvent = [&](const QString&) { end(); };
    watcher->onFailure = [&](const QString&) { end(); };
    QTRY_VERIFY_WITH_TIMEOUT(started, 10000);
    if (when == QLatin1String("server gone")) {
        // Every hfaxd process, the event session's included.
        m_server.stopHfaxd();
    } else if (when == QLatin1String("event")) {
        QString error;
        QVERIFY2(m_server.submitJob(QStringLiteral("5551234"), {}, &error) > 0, qPrintable(error));
    }
    QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 10000);
    // Whatever was still under way in the sockets finishes without it; a
    // job now would have been an event for a watcher still there.
    if (when == QLatin1String("start")) {
        QString error;
        QVERIFY2(m_server.submitJob(QStringLiteral("5551234"), {}, &error) > 0, qPrintable(error));
    }
    QTest::qWait(500);
    QCOMPARE(calls, 1);
    if (!destroy)
        QVERIFY(!watcher->isWatching());
    if (when == QLatin1String("server gone")) {
        QString error;
        QVERIFY2(m_server.restartHfaxd(&error), qPrintable(error));
    }
}

QTEST_GUILESS_MAIN(TestEventWatcher)
#include "test_event_watcher.moc"
