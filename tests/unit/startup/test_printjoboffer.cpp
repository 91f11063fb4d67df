// SPDX-License-Identifier: GPL-3.0-or-later
// The offer of waiting print jobs at a normal start.

#include "faxprinter/printjobs.h"
#include "startup/printjoboffer.h"
#include "support/fakes.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tolvex;
using namespace tolvex::test;

namespace {

// Checks the question put to the user when print jobs are waiting at a start, and what follows
// from each answer. Every test gets a fresh jobs folder, fills it with dropJobs and calls
// offerWaitingPrintJobs with a fake user interface and a fake launcher. The answers must be queued
// before the call; the messages and started programs recorded by the fakes are examined after it.
// The jobs themselves are only offered, so the files must still be there afterwards.
const QString WATCHER = QStringLiteral("/opt/tolvex/libexec/tolvex-printwatch");

void dropJobs(const QString& folder, int count)
{
    for (int i = 0; i < count; ++i) {
        // Both %1 take the same number, so i = 1 gives 20261222-080000.000000001-1.job and the
        // names differ from job to job.
        QFile f(folder + QStringLiteral("/20261222-080000.00000000%1-%1.job").arg(i));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("%!PS\n");
    }
}

} // namespace

class TestPrintJobOffer : public QObject
{
    Q_OBJECT

private:
    // Held by pointer so that init can replace the folder; the old one is deleted at that moment.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_folder;

private Q_SLOTS:
    // QTest runs this before each test function and each data row, so no job or changed permission
    // carries over.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_folder = m_dir->path() + QStringLiteral("/printjobs");
        QString problem;
        QVERIFY2(preparePrintJobsFolder(m_folder, &problem), qPrintable(problem));
    }

    void offer_data()
    {
        QTest::addColumn<int>("jobs");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("started");
        // The answers travel as int because this enum is not declared as a metatype in this file.
        const int yes = int(UserInterface::Answer::Yes);
        const int no = int(UserInterface::Answer::No);
        const int cancel = int(UserInterface::Answer::Cancel);
        // The answer in this row goes unused: with no job there is no question.
        QTest::newRow("none") << 0 << yes << QString() << false;
        QTest::newRow("one, yes") << 1 << yes
                                  << "1 print job is waiting to be faxed\r\n\r\nFax it now?"
                                  << true;
        QTest::newRow("two, yes") << 2 << yes
                                  << "2 print jobs are waiting to be faxed\r\n\r\nFax them now?"
                                  << true;
        QTest::newRow("two, no") << 2 << no
                                 << "2 print jobs are waiting to be faxed\r\n\r\nFax them now?"
                                 << false;
        QTest::newRow("two, cancel")
            << 2 << cancel << "2 print jobs are waiting to be faxed\r\n\r\nFax them now?" << false;
    }

    // Yes hands the jobs to the watcher; anything else leaves them waiting.
    void offer()
    {
        QFETCH(int, jobs);
        QFETCH(int, answer);
        QFETCH(QString, text);
        QFETCH(bool, started);
        dropJobs(m_folder, jobs);
        FakeUserInterface ui;
        FakeProcessLauncher launcher;
        ui.answers = {UserInterface::Answer(answer)};
        // The return value is the number of jobs offered, whatever the answer, so "two, no" still
        // gives 2.
        QCOMPARE(offerWaitingPrintJobs(ui, launcher, m_folder, WATCHER), jobs);
        if (text.isEmpty()) {
            QVERIFY(ui.messages.empty());
        } else {
            QCOMPARE(ui.messages.size(), size_t(1));
            QCOMPARE(ui.messages[0].text, text);
            QCOMPARE(ui.messages[0].title, QStringLiteral("tolvex"));
            QVERIFY(ui.messages[0].buttons == UserInterface::Buttons::YesNoCancel);
        }
        QCOMPARE(launcher.shellStarts.size(), size_t(started ? 1 : 0));
        if (started) {
            QCOMPARE(launcher.shellStarts[0].program, WATCHER);
            QCOMPARE(launcher.shellStarts[0].parameters, QStringLiteral("--once"));
        }
        QCOMPARE(listPrintJobs(m_folder).size(), jobs); // nothing removed here
    }

    // No offer while a watcher sends them, for a missing folder, or for one
    // that others may enter.
    void noOffer()
    {
        dropJobs(m_folder, 2);
        FakeUserInterface ui;
        FakeProcessLauncher launcher;
        {
            // The lock a running watcher would hold. The block releases it again, so that the
            // later cases cannot pass just because the folder is busy.
            QLockFile busy(m_folder + QStringLiteral("/.lock"));
            QVERIFY(busy.tryLock(0));
            QCOMPARE(offerWaitingPrintJobs(ui, launcher, m_folder, WATCHER), 0);
        }
        QCOMPARE(offerWaitingPrintJobs(ui, launcher, m_dir->path() + QStringLiteral("/missing"),
                                       WATCHER),
                 0);
        // The single bit ExeOther is enough to withhold the offer, although others still could not
        // list the folder. Both jobs are still in it, so an empty folder is not the reason for the
        // 0.
        QVERIFY(QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner |
                                                    QFile::ExeOwner | QFile::ExeOther));
        QCOMPARE(offerWaitingPrintJobs(ui, launcher, m_folder, WATCHER), 0);
        QVERIFY(ui.messages.empty());
        QVERIFY(launcher.shellStarts.empty());
    }

    void watcherMissing()
    {
        dropJobs(m_folder, 1);
        FakeUserInterface ui;
        FakeProcessLauncher launcher;
        // Makes the fake launcher report a failed start. The question is then followed by a second
        // message naming the program, while the return value stays 1.
        launcher.shellResult = 2;
        ui.answers = {UserInterface::Answer::Yes};
        QCOMPARE(offerWaitingPrintJobs(ui, launcher, m_folder, WATCHER), 1);
        QCOMPARE(ui.messages.size(), size_t(2));
        QCOMPARE(ui.messages[1].text, QStringLiteral("Cannot start \"%1\".").arg(WATCHER));
    }
};

// The user interface is a fake and no widget is created, so no display is needed.
QTEST_GUILESS_MAIN(TestPrintJobOffer)
#include "test_printjoboffer.moc"
