// SPDX-License-Identifier: GPL-3.0-or-later
// The per-user watcher, the real program, with a stand-in for print mode that
// records what it gets on standard input and ends with a chosen status.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <sys/stat.h>

namespace {

// A missing or unreadable file gives the same empty result as an empty one, so a caller learns of
// it only when it compares the content.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces what the file held, and counts as failed if fewer bytes were accepted than data has.
bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// Polls every 50 ms and tests the condition before the clock, so it is evaluated at least once.
// QTest::qWait runs the event loop between polls, which lets D-Bus calls and process output reach
// this process while it waits.
template <typename Condition> bool waitFor(Condition condition, int timeoutMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QTest::qWait(50);
    }
    return true;
}

// Records the notifications sent to it, as the desktop's notification
// server would receive them.
class NotificationRecorder : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // The arguments of one Notify call that the tests look at; the others are dropped.
    struct Notification
    {
        QString app, icon, summary, body;
        QVariantMap hints;
    };
    QList<Notification> received;
    // Empty: the service does not answer GetCapabilities.
    QStringList capabilities;

public Q_SLOTS:
    // The unnamed parameters have to stay: the slot's parameter types form the D-Bus signature
    // that an incoming call is matched against. The id returned is the count so far, so the first
    // notification gets 1 and zero is never handed out.
    uint Notify(const QString& app, uint, const QString& icon, const QString& summary,
                const QString& body, const QStringList&, const QVariantMap& hints, int)
    {
        received.append({app, icon, summary, body, hints});
        return uint(received.size());
    }
    QStringList GetCapabilities() { return capabilities; }
};

} // namespace

class TestPrintwatch : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    // Null until a test calls startWatcher, which cleanup allows for.
    std::unique_ptr<QProcess> m_watcher;
    QString m_folder;
    QString m_record;
    QString m_standIn;

    // A job as the backend leaves it: the description first, then the data.
    void dropJob(const QString& base, const QByteArray& data, const QByteArray& title = "A title")
    {
        // QVERIFY returns from the enclosing function without a value, which is why the helpers
        // that use it are void.
        QVERIFY(writeFile(m_folder + '/' + base + ".info", "title=" + title + "\npages=1\n"));
        QVERIFY(writeFile(m_folder + '/' + base + ".job", data));
    }
    // What the stand-in got, in the order it ran.
    QList<QByteArray> received() const
    {
        // The in-* names end in a nanosecond time stamp, so sorting by name gives the order of the
        // runs. Input still being copied is called part.* and is not counted.
        QList<QByteArray> inputs;
        for (const QString& name :
             QDir(m_record).entryList({QStringLiteral("in-*")}, QDir::Files, QDir::Name))
            inputs << readAll(m_record + '/' + name);
        return inputs;
    }
    // Counts .info and .failed files as well as .job files, so an empty list means nothing of any
    // job is left. Names starting with a dot are filtered out, which leaves the backend's
    // unfinished .incoming files out of account.
    QStringList jobsLeft() const
    {
        return QDir(m_folder)
            .entryList(QDir::Files | QDir::Hidden, QDir::Name)
            .filter(QRegularExpression(QStringLiteral("^[^.]")));
    }
    void setExit(int status)
    {
        QVERIFY(writeFile(m_record + QStringLiteral("/exit"), QByteArray::number(status)));
    }
    // The process takes over the test's environment as it is at this call, so variables meant for
    // the watcher must be set before it.
    void startWatcher(const QStringList& extra = {})
    {
        m_watcher = std::make_unique<QProcess>();
        m_watcher->start(qEnvironmentVariable("TOLVEX_BIN_DIR") +
                             QStringLiteral("/tolvex-printwatch"),
                         QStringList{QStringLiteral("--folder"), m_folder,
                                     QStringLiteral("--program"), m_standIn} +
                             extra);
        // Shows only that the program was launched, not that it has looked at the folder yet.
        QVERIFY(m_watcher->waitForStarted(10000));
    }

private Q_SLOTS:
    // Runs before every test and every data row, so no job, record or exit status carries over
    // from one to the next.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_folder = m_dir->path() + QStringLiteral("/state/tolvex/printjobs");
        m_record = m_dir->path() + QStringLiteral("/record");
        QVERIFY(QDir().mkpath(m_folder) && QDir().mkpath(m_record));
        // Set explicitly because mkpath leaves the mode to the umask, and the watcher refuses a
        // folder that others may enter, as openFolderRefused shows.
        QVERIFY(QFile::setPermissions(m_folder,
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(QFile::setPermissions(m_dir->path() + QStringLiteral("/state/tolvex"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        m_standIn = m_dir->path() + QStringLiteral("/tolvex");
        const QByteArray record = QFile::encodeName(m_record);
        // The running file exists for the length of a run, and a second run that finds it leaves
        // overlap behind; the sleep widens that window. Input is written to part.* and then
        // renamed, so an in-* file is complete as soon as it is seen. It appears about 0.2 s
        // before the script ends, so tests must wait separately for what the watcher does with the
        // status. Any arguments other than printdialog end the script with 99 and no record.
        QVERIFY(writeFile(m_standIn, "#!/bin/sh\n"
                                     "d='" +
                                         record +
                                         "'\n"
                                         "[ \"$*\" = printdialog ] || exit 99\n"
                                         "[ -e \"$d/running\" ] && touch \"$d/overlap\"\n"
                                         "touch \"$d/running\"\n"
                                         "cat > \"$d/part.$$\"\n"
                                         "mv \"$d/part.$$\" \"$d/in-$(date +%s%N)\"\n"
                                         "sleep 0.2\n"
                                         "rm -f \"$d/running\"\n"
                                         "status=$(cat \"$d/exit\" 2>/dev/null || echo 0)\n"
                                         "[ \"$status\" = crash ] && kill -9 $$\n"
                                         "exit $status\n"));
        QVERIFY(QFile::setPermissions(m_standIn,
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    // The watcher is stopped before its folder is deleted. For one that has already ended,
    // waitForFinished returns false at once and kill has no effect.
    void cleanup()
    {
        if (m_watcher) {
            m_watcher->terminate();
            if (!m_watcher->waitForFinished(5000)) {
                m_watcher->kill();
                m_watcher->waitForFinished(5000);
            }
            m_watcher.reset();
        }
        m_dir.reset();
    }

    // Jobs waiting at start and jobs arriving later each start print mode
    // once, one at a time, oldest first; sent jobs are removed.
    void arrivalOrderOneAtATime()
    {
        // Written newest first: the order comes from the names.
        dropJob(QStringLiteral("20261222-070000.000000002-12"), "second job");
        // The names differ in the last digit of the fraction: ...000000001-11 sorts before
        // ...000000002-12, so this job is due first although it was written second.
        dropJob(QStringLiteral("20261222-070000.000000001-11"), "first job");
        // Still being written by the backend: not a job yet.
        QVERIFY(writeFile(m_folder + QStringLiteral("/.incoming-13-99.job"), "partial"));
        startWatcher();
        // Two waits, because the second input is recorded while its run is still going on; the
        // job's files go only after that run has ended.
        QVERIFY(waitFor([&] { return received().size() == 2; }));
        QVERIFY(waitFor([&] { return jobsLeft().isEmpty(); }));
        QCOMPARE(received(), (QList<QByteArray>{"first job", "second job"}));

        // This one arrives while the watcher is already running with an empty folder, so it has to
        // be noticed without a restart.
        dropJob(QStringLiteral("20261222-070100.000000000-14"), "later job");
        QVERIFY(waitFor([&] { return received().size() == 3; }));
        QVERIFY(waitFor([&] { return jobsLeft().isEmpty(); }));
        QCOMPARE(received().last(), QByteArray("later job"));
        QVERIFY(!QFile::exists(m_record + QStringLiteral("/overlap")));
        QVERIFY(QFile::exists(m_folder + QStringLiteral("/.incoming-13-99.job")));
        // Without --once the watcher stays on after the last job is done.
        QCOMPARE(m_watcher->state(), QProcess::Running);
    }

    void outcome_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("kept");
        QTest::newRow("sent") << "0" << false;
        QTest::newRow("cancelled by the user") << "2" << false;
        QTest::newRow("failure") << "1" << true;
        QTest::newRow("unexpected status") << "7" << true;
        QTest::newRow("crash") << "crash" << true;
    }

    // Sent and cancelled remove the job; anything else keeps it, tells the
    // user, and does not run it again until asked.
    void outcome()
    {
        QFETCH(QString, status);
        QFETCH(bool, kept);
        // Written directly instead of through setExit, which takes a number and could not pass on
        // crash.
        QVERIFY(writeFile(m_record + QStringLiteral("/exit"), status.toLatin1()));
        const QString base = QStringLiteral("20261222-070000.000000001-21");
        dropJob(base, "the job", "Letter to the bank");
        startWatcher();
        QVERIFY(waitFor([&] { return received().size() == 1; }));
        QCOMPARE(received().first(), QByteArray("the job"));
        if (!kept) {
            QVERIFY(waitFor([&] { return jobsLeft().isEmpty(); }));
            return;
        }
        QVERIFY(waitFor([&] { return QFile::exists(m_folder + '/' + base + ".failed"); }));
        // The title in the message is the one dropJob wrote to the .info file.
        QVERIFY(waitFor([&] {
            return m_watcher->readAllStandardError().contains(
                "The print job \"Letter to the bank\" was not faxed");
        }));
        QCOMPARE(readAll(m_folder + '/' + base + ".job"), QByteArray("the job"));
        QVERIFY(QFile::exists(m_folder + '/' + base + ".info"));

        // A later job still goes through; the kept one is not run again.
        setExit(0);
        dropJob(QStringLiteral("20261222-070200.000000000-22"), "next job");
        QVERIFY(waitFor([&] { return received().size() == 2; }));
        // The wait above ends as soon as two inputs exist; the extra half second gives an unwanted
        // rerun of the kept job time to show up as a third.
        QTest::qWait(500);
        QCOMPARE(received().size(), 2);
        QCOMPARE(received().last(), QByteArray("next job"));
        QVERIFY(QFile::exists(m_folder + '/' + base + ".job"));
    }

    // What tolvex starts when the user takes up its offer: the kept jobs
    // too, then the watcher ends by itself.
    void onceRetriesKeptJobs()
    {
        dropJob(QStringLiteral("20261222-070000.000000001-31"), "kept job");
        // A .failed file beside the job marks it as one whose earlier run failed. A watcher
        // started without --once leaves such a job alone, as outcome checks.
        QVERIFY(writeFile(m_folder + QStringLiteral("/20261222-070000.000000001-31.failed"),
                          "print mode ended with status 1\n"));
        dropJob(QStringLiteral("20261222-070000.000000002-32"), "new job");
        startWatcher({QStringLiteral("--once")});
        // Once the process has ended the folder no longer changes, so the checks below need no
        // polling. The empty jobsLeft also shows that the .failed marker went with its job.
        QVERIFY(m_watcher->waitForFinished(20000));
        QCOMPARE(m_watcher->exitCode(), 0);
        QCOMPARE(received(), (QList<QByteArray>{"kept job", "new job"}));
        QCOMPARE(jobsLeft(), QStringList{});
    }

    // A job that was not sent is reported through the session bus's
    // notification service, as the program's own notification. The title is
    // the printing side's: a service that reads markup gets it escaped.
    void failureNotifiesTheUser_data()
    {
        // The last two rows use the same title and differ only in whether the service lists
        // body-markup: with it A&B must arrive as A&amp;B, without it unchanged.
        QTest::addColumn<QByteArray>("title");
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<QString>("shown");
        const QStringList markup{QStringLiteral("body"), QStringLiteral("body-markup")};
        const QStringList plain{QStringLiteral("body")};
        QTest::newRow("plain title") << QByteArray("Invoice 7") << markup
                                     << QStringLiteral("The print job \"Invoice 7\" was not faxed");
        QTest::newRow("markup in the title, markup service")
            << QByteArray("A&B <b>Bold</b>") << markup
            << QStringLiteral("The print job \"A&amp;B &lt;b&gt;Bold&lt;/b&gt;\" was not faxed");
        QTest::newRow("markup in the title, plain service")
            << QByteArray("A&B <b>Bold</b>") << plain
            << QStringLiteral("The print job \"A&B <b>Bold</b>\" was not faxed");
    }

    void failureNotifiesTheUser()
    {
        QFETCH(QByteArray, title);
        QFETCH(QStringList, capabilities);
        QFETCH(QString, shown);
        QProcess bus;
        bus.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"),
                   QStringLiteral("--print-address")});
        // The daemon prints its address once it is listening, so the first output also tells that
        // the bus can be used. On CI a missing bus fails the test, so that the check cannot drop
        // out unnoticed.
        if (!bus.waitForStarted(10000) || !bus.waitForReadyRead(10000)) {
            if (qEnvironmentVariable("CI") == QLatin1String("true"))
                QFAIL("no private session bus (dbus-daemon)");
            QSKIP("no private session bus (dbus-daemon)");
        }
        const QString address = QString::fromLatin1(bus.readLine().trimmed());
        NotificationRecorder recorder;
        recorder.capabilities = capabilities;
        {
            // The block ends the life of this connection object before disconnectFromBus, since
            // the link closes only when no copy refers to it. The recorder is declared outside and
            // outlives it.
            QDBusConnection connection =
                QDBusConnection::connectToBus(address, QStringLiteral("notifications"));
            QVERIFY(connection.isConnected());
            QVERIFY(connection.registerService(QStringLiteral("org.freedesktop.Notifications")));
            QVERIFY(connection.registerObject(QStringLiteral("/org/freedesktop/Notifications"),
                                              &recorder, QDBusConnection::ExportAllSlots));

            setExit(1);
            dropJob(QStringLiteral("20261222-070000.000000001-51"), "job", title);
            // Set only around the start: the watcher has its own copy of the environment by the
            // time startWatcher returns, and the test process drops the variable again. The
            // service is registered beforehand, so it is there when the failure is reported.
            qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
            startWatcher();
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
            // The recorder lives in this thread, so Notify can be delivered only while waitFor
            // runs the event loop.
            QVERIFY(waitFor([&] { return !recorder.received.isEmpty(); }));
            const NotificationRecorder::Notification& n = recorder.received.first();
            QCOMPARE(n.app, QStringLiteral("tolvex"));
            QCOMPARE(n.icon, QStringLiteral("org.tolvex.Tolvex"));
            // Only the start is compared; the body may go on after this sentence.
            QVERIFY2(n.body.startsWith(shown), qPrintable(n.body));
            QCOMPARE(n.hints.value(QStringLiteral("desktop-entry")).toString(),
                     QStringLiteral("org.tolvex.Tolvex"));
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("notifications"));
        bus.terminate();
        bus.waitForFinished(5000);
    }

    // A folder that others may enter is not used.
    void openFolderRefused()
    {
        // This gives mode 0705 in place of the 0700 from init: nothing for the group, but reading
        // and entering for everyone else.
        QVERIFY(QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner |
                                                    QFile::ExeOwner | QFile::ReadOther |
                                                    QFile::ExeOther));
        // With a job waiting, the zero inputs at the end show that the folder was refused and not
        // merely empty.
        dropJob(QStringLiteral("20261222-070000.000000001-41"), "job");
        startWatcher();
        QVERIFY(m_watcher->waitForFinished(10000));
        QCOMPARE(m_watcher->exitCode(), 1);
        QVERIFY(m_watcher->readAllStandardError().contains("open to other users"));
        QCOMPARE(received().size(), 0);
    }
};

// Provides an event loop without needing a display, which the process and D-Bus handling here rely
// on.
QTEST_GUILESS_MAIN(TestPrintwatch)
#include "test_printwatch.moc"
