// SPDX-License-Identifier: GPL-3.0-or-later
// The whole fax printer once: lp to the Fax queue of a private cupsd, the
// backend storing the job for the printing user, that user's watcher running
// print mode (the program's own start-up and send dialog, with a scripted
// person typing the number and pressing Send) against a real hfaxd, and the
// job in faxstat -s with the typed number.

#include "support/cupsdserver.h"
#include "support/hfaxdserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tolvex::test;

namespace {

const QString NUMBER = QStringLiteral("5550142");

const QByteArray LETTER = "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n"
                          "/Helvetica findfont 24 scalefont setfont\n"
                          "72 720 moveto (printed to the fax printer) show\nshowpage\n%%EOF\n";

} // namespace

class TestFaxprinterEndToEnd : public QObject
{
    Q_OBJECT

private:
    QString binDir() const { return qEnvironmentVariable("TOLVEX_BIN_DIR"); }

private Q_SLOTS:
    void printedJobIsFaxed()
    {
        HfaxdServer hfaxd;
        TOLVEX_REQUIRE_SERVER(hfaxd);
        CupsdServer cupsd;
        TOLVEX_REQUIRE_CUPSD(cupsd, binDir() + QStringLiteral("/cups/backend/tolvex"));
        LocalTestUser user;
        QString error;
        QVERIFY2(user.create(cupsd.baseDir() + QStringLiteral("/home"), &error), qPrintable(error));

        QProcess setup;
        QProcessEnvironment setupEnv = QProcessEnvironment::systemEnvironment();
        setupEnv.insert(QStringLiteral("CUPS_SERVER"), cupsd.socketPath());
        setup.setProcessEnvironment(setupEnv);
        setup.start(binDir() + QStringLiteral("/tolvex-faxprinter"), {QStringLiteral("add")});
        QVERIFY(setup.waitForFinished(60000));
        QCOMPARE(setup.exitCode(), 0);

        // The user's session: the watcher as that user, with its own folder
        // found from the user's home as the backend finds it.
        const QString temp = user.home() + QStringLiteral("/tmp");
        QVERIFY(QDir().mkpath(temp));
        const passwd* pw = ::getpwnam(QFile::encodeName(user.name()).constData());
        QVERIFY(pw);
        const uid_t uid = pw->pw_uid;
        const gid_t gid = pw->pw_gid;
        QVERIFY(::chown(QFile::encodeName(temp).constData(), uid, gid) == 0 &&
                ::chmod(QFile::encodeName(temp).constData(), 0700) == 0);

        // The user may not be able to enter the build folder (a clone below a
        // private home): what runs as the user is copied to a folder of its
        // own that everyone can read.
        const QString programs = cupsd.baseDir() + QStringLiteral("/programs");
        QVERIFY(QDir().mkpath(programs));
        for (const char* name :
             {"tolvex-printwatch", "tolvex_printmode_driver", "libtolvex-hylafax.so"}) {
            const QString target = programs + QLatin1Char('/') + QLatin1String(name);
            QVERIFY2(QFile::copy(binDir() + QLatin1Char('/') + QLatin1String(name), target), name);
            QVERIFY(::chmod(QFile::encodeName(target).constData(), 0755) == 0);
        }
        QVERIFY(::chmod(QFile::encodeName(programs).constData(), 0755) == 0);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("TOLVEX_PRINTJOBS_DIR"));
        env.insert(QStringLiteral("HOME"), user.home());
        env.insert(QStringLiteral("TEMP"), temp);
        env.insert(QStringLiteral("TMPDIR"), temp);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), temp);
        env.insert(QStringLiteral("TVX_FAXSERVER"), hfaxd.address());
        env.insert(QStringLiteral("TVX_FAXUSER"), hfaxd.user());
        env.insert(QStringLiteral("TVX_FAXPASSWORD"), hfaxd.password());
        env.insert(QStringLiteral("TVX_FAXNUMBER"), NUMBER);
        env.insert(QStringLiteral("TVX_COMPONENT"),
                   programs + QStringLiteral("/libtolvex-hylafax.so"));
        QProcess watcher;
        watcher.setProcessEnvironment(env);
        watcher.setWorkingDirectory(user.home());
        watcher.setProcessChannelMode(QProcess::MergedChannels);
        // setpriv switches user, groups included, and then runs the watcher
        // itself, so that the process stopped below is the watcher.
        watcher.start(QStringLiteral("setpriv"),
                      {QStringLiteral("--reuid=%1").arg(uid), QStringLiteral("--regid=%1").arg(gid),
                       QStringLiteral("--init-groups"), QStringLiteral("--pdeathsig"),
                       QStringLiteral("TERM"), QStringLiteral("--"),
                       programs + QStringLiteral("/tolvex-printwatch"), QStringLiteral("--program"),
                       programs + QStringLiteral("/tolvex_printmode_driver")});
        QVERIFY(watcher.waitForStarted(10000));
        const QString folder = user.home() + QStringLiteral("/.local/state/tolvex/printjobs");
        QElapsedTimer timer;
        timer.start();
        while (!QFileInfo::exists(folder) && timer.elapsed() < 10000)
            QTest::qWait(50);

        const QString file = cupsd.baseDir() + QStringLiteral("/letter.ps");
        QFile letter(file);
        QVERIFY(letter.open(QIODevice::WriteOnly) && letter.write(LETTER) == LETTER.size());
        letter.close();
        letter.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                              QFileDevice::ReadGroup | QFileDevice::ReadOther);
        const int id = cupsd.print(QStringLiteral("Fax"), file, {}, user.name(), &error);
        QVERIFY2(id > 0, qPrintable(error));
        QVERIFY2(cupsd.waitJobDone(id, 90000), cupsd.errorLog().right(3000).constData());

        // Sent: the job leaves the folder once print mode reports it sent.
        QStringList jobs;
        QByteArray output;
        timer.restart();
        while (timer.elapsed() < 90000) {
            output += watcher.readAll();
            jobs = hfaxd.faxstatJobs();
            const bool folderEmpty =
                QDir(folder).entryList({QStringLiteral("*.job")}, QDir::Files).isEmpty();
            if (folderEmpty && !jobs.filter(NUMBER).isEmpty() &&
                output.contains("print mode ended with"))
                break;
            QTest::qWait(250);
        }
        output += watcher.readAll();
        watcher.terminate();
        watcher.waitForFinished(10000);
        QVERIFY2(!jobs.filter(NUMBER).isEmpty(),
                 qPrintable(jobs.join('\n') + QStringLiteral("\nwatcher: ") +
                            QString::fromLocal8Bit(output)));
        QVERIFY2(output.contains("print mode ended with 0"), output.constData());
        QCOMPARE(QDir(folder).entryList({QStringLiteral("*.job"), QStringLiteral("*.info"),
                                         QStringLiteral("*.failed")},
                                        QDir::Files),
                 QStringList{});
    }
};

QTEST_GUILESS_MAIN(TestFaxprinterEndToEnd)
#include "test_faxprinter_endtoend.moc"
