// SPDX-License-Identifier: GPL-3.0-or-later
// The fax printer's backend and set-up command in a real, private cupsd: jobs
// printed with lp arrive in the owner's print-job folder exactly as the
// filters handed them over; refused jobs are held with a message in the log
// and leave no file; a job printed in another user's name is refused by
// CUPS and lands nowhere.

#include "support/cupsdserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using namespace tolvex::test;

namespace {

const QByteArray TWO_PAGES = "%!PS-Adobe-3.0\n"
                             "%%Pages: 2\n"
                             "%%EndComments\n"
                             "%%Page: 1 1\n"
                             "/Helvetica findfont 24 scalefont setfont\n"
                             "72 720 moveto (first page for the fax) show\nshowpage\n"
                             "%%Page: 2 2\n"
                             "/Helvetica findfont 24 scalefont setfont\n"
                             "72 720 moveto (second page for the fax) show\nshowpage\n"
                             "%%EOF\n";

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString jobsFolder(const LocalTestUser& user)
{
    return user.home() + QStringLiteral("/.local/state/tolvex/printjobs");
}

// Everything in the folder, hidden files included.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

struct FileMode
{
    uint uid = 0;
    uint mode = 0;
};

FileMode modeOf(const QString& path)
{
    struct stat st
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {st.st_uid, st.st_mode & 07777u};
}

} // namespace

class TestFaxprinterCups : public QObject
{
    Q_OBJECT

private:
    CupsdServer m_cupsd;
    LocalTestUser m_user;
    LocalTestUser m_noLogin; // an ordinary uid, but no login shell
    LocalTestUser m_other;   // another person on the same machine
    QString m_tap;
    QString m_psFile;
    QString m_pdfFile;
    QString m_textFile;
    QString m_pngFile;
    QString m_bigFile;

    QString binDir() const { return qEnvironmentVariable("TOLVEX_BIN_DIR"); }

    int setup(const QStringList& args, QString* out = nullptr, const QString& server = {})
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CUPS_SERVER"), server.isEmpty() ? m_cupsd.socketPath() : server);
        p.setProcessEnvironment(env);
        p.start(binDir() + QStringLiteral("/tolvex-faxprinter"), args);
        if (!p.waitForFinished(60000))
            return -1;
        if (out)
            *out = QString::fromLocal8Bit(p.readAll());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    void clearJobsFolder()
    {
        for (const QString& name : entries(jobsFolder(m_user)))
            QFile::remove(jobsFolder(m_user) + QLatin1Char('/') + name);
    }

private Q_SLOTS:
    void initTestCase()
    {
        TOLVEX_REQUIRE_CUPSD(m_cupsd, binDir() + QStringLiteral("/cups/backend/tolvex"));
        QString error;
        QVERIFY2(m_user.create(m_cupsd.baseDir() + QStringLiteral("/home"), &error),
                 qPrintable(error));
        QVERIFY2(m_noLogin.create(m_cupsd.baseDir() + QStringLiteral("/home"), &error,
                                  QStringLiteral("/usr/sbin/nologin")),
                 qPrintable(error));
        QVERIFY2(m_other.create(m_cupsd.baseDir() + QStringLiteral("/home"), &error),
                 qPrintable(error));

        // A backend in front of ours that keeps a copy of exactly what the
        // filter chain hands over.
        m_tap = m_cupsd.baseDir() + QStringLiteral("/tap");
        QVERIFY(QDir().mkpath(m_tap));
        const QByteArray real = QFile::encodeName(m_cupsd.baseDir()) + "/bin/backend/tolvex";
        const QByteArray tap = QFile::encodeName(m_tap);
        const QByteArray script = "#!/bin/sh\n"
                                  "[ $# -eq 0 ] && exit 0\n"
                                  "if [ $# -ge 6 ]; then cp \"$6\" '" +
                                  tap + "/job-'\"$1\"; exec '" + real +
                                  "' \"$@\"; fi\n"
                                  "tee '" +
                                  tap + "/job-'\"$1\" | '" + real + "' \"$@\"\n";
        QVERIFY2(m_cupsd.addBackendScript(QStringLiteral("tvxtap"), script, &error),
                 qPrintable(error));

        QVERIFY(m_user.uid() >= 1000);
        m_psFile = m_cupsd.baseDir() + QStringLiteral("/two-pages.ps");
        QFile ps(m_psFile);
        QVERIFY(ps.open(QIODevice::WriteOnly) && ps.write(TWO_PAGES) == TWO_PAGES.size());
        ps.close();
        ps.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                          QFileDevice::ReadGroup | QFileDevice::ReadOther);
        m_pdfFile = m_cupsd.baseDir() + QStringLiteral("/two-pages.pdf");
        QCOMPARE(QProcess::execute(QStringLiteral("gs"),
                                   {QStringLiteral("-q"), QStringLiteral("-dBATCH"),
                                    QStringLiteral("-dNOPAUSE"), QStringLiteral("-dSAFER"),
                                    QStringLiteral("-sDEVICE=pdfwrite"),
                                    QStringLiteral("-sOutputFile=") + m_pdfFile, m_psFile}),
                 0);
        QFile::setPermissions(m_pdfFile, ps.permissions());
        // What else people print: plain text and a picture, which need the
        // filter chain's converters before they reach a PostScript queue.
        m_textFile = m_cupsd.baseDir() + QStringLiteral("/note.txt");
        QFile text(m_textFile);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("Please call back about the invoice.\nThank you.\n");
        text.close();
        QFile::setPermissions(m_textFile, ps.permissions());
        m_pngFile = m_cupsd.baseDir() + QStringLiteral("/page.png");
        QCOMPARE(QProcess::execute(QStringLiteral("gs"),
                                   {QStringLiteral("-q"), QStringLiteral("-dBATCH"),
                                    QStringLiteral("-dNOPAUSE"), QStringLiteral("-dSAFER"),
                                    QStringLiteral("-dLastPage=1"), QStringLiteral("-r50"),
                                    QStringLiteral("-sDEVICE=pnggray"),
                                    QStringLiteral("-sOutputFile=") + m_pngFile, m_psFile}),
                 0);
        QFile::setPermissions(m_pngFile, ps.permissions());
        // Over a 1 MB limit; PostScript so that it passes the filters.
        m_bigFile = m_cupsd.baseDir() + QStringLiteral("/big.ps");
        QFile big(m_bigFile);
        QVERIFY(big.open(QIODevice::WriteOnly));
        big.write("%!PS-Adobe-3.0\n%%EndComments\n%%Page: 1 1\n");
        const QByteArray filler = "% " + QByteArray(76, 'x') + '\n';
        for (int i = 0; i < 2 * 1024 * 1024 / filler.size(); ++i)
            big.write(filler);
        big.write("showpage\n%%EOF\n");
        big.close();
        QFile::setPermissions(m_bigFile, ps.permissions());
    }

    // The set-up command makes a queue that is not shared, on the backend,
    // and removes it; both may run again.
    void setupCommand()
    {
        QString out;
        QCOMPARE(setup({QStringLiteral("add")}, &out), 0);
        QCOMPARE(setup({QStringLiteral("add")}, &out), 0);
        QVERIFY2(out.contains(QStringLiteral("The print queue \"Fax\" faxes through tolvex.")),
                 qPrintable(out));
        QCOMPARE(m_cupsd.run(QStringLiteral("lpstat"),
                             {QStringLiteral("-v"), QStringLiteral("Fax")}, &out),
                 0);
        QVERIFY2(out.contains(QStringLiteral("tolvex:/")), qPrintable(out));
        QCOMPARE(m_cupsd.run(QStringLiteral("lpoptions"),
                             {QStringLiteral("-p"), QStringLiteral("Fax")}, &out),
                 0);
        QVERIFY2(out.contains(QStringLiteral("printer-is-shared=false")), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("printer-is-accepting-jobs=true")), qPrintable(out));

        QCOMPARE(setup({QStringLiteral("add"), QStringLiteral("--name"), QStringLiteral("Small"),
                        QStringLiteral("--max-mb"), QStringLiteral("1")}),
                 0);
        QCOMPARE(m_cupsd.run(QStringLiteral("lpstat"),
                             {QStringLiteral("-v"), QStringLiteral("Small")}, &out),
                 0);
        QVERIFY2(out.contains(QStringLiteral("tolvex:/?max-mb=1")), qPrintable(out));

        QCOMPARE(
            setup({QStringLiteral("remove"), QStringLiteral("--name"), QStringLiteral("Small")}),
            0);
        QCOMPARE(
            setup({QStringLiteral("remove"), QStringLiteral("--name"), QStringLiteral("Small")}),
            0);
        QVERIFY(m_cupsd.run(QStringLiteral("lpstat"),
                            {QStringLiteral("-p"), QStringLiteral("Small")}) != 0);
        // Names that would reach lpadmin as options are refused.
        QVERIFY(setup({QStringLiteral("add"), QStringLiteral("--name"), QStringLiteral("-x")}) !=
                0);
        QVERIFY(setup({QStringLiteral("add"), QStringLiteral("--max-mb"), QStringLiteral("1e9")}) !=
                0);

        // The tests below print through the tap in front of the backend.
        QCOMPARE(setup({QStringLiteral("add"), QStringLiteral("--name"), QStringLiteral("Small")}),
                 0);
        QCOMPARE(m_cupsd.run(QStringLiteral("lpadmin"),
                             {QStringLiteral("-p"), QStringLiteral("Fax"), QStringLiteral("-v"),
                              QStringLiteral("tvxtap:/")}),
                 0);
        QCOMPARE(m_cupsd.run(QStringLiteral("lpadmin"),
                             {QStringLiteral("-p"), QStringLiteral("Small"), QStringLiteral("-v"),
                              QStringLiteral("tvxtap:/?max-mb=1")}),
                 0);
        QCOMPARE(setup({QStringLiteral("add"), QStringLiteral("--name"), QStringLiteral("Few"),
                        QStringLiteral("--max-jobs"), QStringLiteral("1"),
                        QStringLiteral("--max-waiting-mb"), QStringLiteral("1")}),
                 0);
        QCOMPARE(m_cupsd.run(QStringLiteral("lpstat"),
                             {QStringLiteral("-v"), QStringLiteral("Few")}, &out),
                 0);
        QVERIFY2(out.contains(QStringLiteral("tolvex:/?max-jobs=1&max-waiting-mb=1")),
                 qPrintable(out));
        QCOMPARE(m_cupsd.run(QStringLiteral("lpadmin"),
                             {QStringLiteral("-p"), QStringLiteral("Few"), QStringLiteral("-v"),
                              QStringLiteral("tvxtap:/?max-jobs=1&max-waiting-mb=1")}),
                 0);
        // A queue an administrator made by hand, without the set-up
        // command's policy: the backend still checks whom a job names.
        QCOMPARE(
            m_cupsd.run(QStringLiteral("lpadmin"),
                        {QStringLiteral("-p"), QStringLiteral("Open"), QStringLiteral("-E"),
                         QStringLiteral("-v"), QStringLiteral("tvxtap:/"), QStringLiteral("-P"),
                         qEnvironmentVariable("TOLVEX_SOURCE_DIR") +
                             QStringLiteral("/src/faxprinter/tolvex-fax.ppd")}),
            0);
    }

    void storesJob_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("unchanged");
        QTest::addColumn<int>("pages");
        QTest::newRow("PostScript through the filters") << m_psFile << QStringList{} << false << 2;
        QTest::newRow("PDF through the filters") << m_pdfFile << QStringList{} << false << 2;
        QTest::newRow("text through the filters") << m_textFile << QStringList{} << false << 1;
        QTest::newRow("PNG through the filters") << m_pngFile << QStringList{} << false << 1;
        QTest::newRow("raw") << m_psFile << QStringList{QStringLiteral("-o"), QStringLiteral("raw")}
                             << true << 2;
    }

    void storesJob()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, options);
        QFETCH(bool, unchanged);
        QFETCH(int, pages);
        clearJobsFolder();
        QString error;
        const int id = m_cupsd.print(
            QStringLiteral("Fax"), file,
            options + QStringList{QStringLiteral("-t"), QStringLiteral("Quarterly report")},
            m_user.name(), &error);
        QVERIFY2(id > 0, qPrintable(error));
        QVERIFY2(m_cupsd.waitJobDone(id, 90000), m_cupsd.errorLog().right(3000).constData());

        const QString folder = jobsFolder(m_user);
        const QStringList names = entries(folder);
        QCOMPARE(names.size(), 2);
        QVERIFY2(names[0].endsWith(QStringLiteral("-%1.info").arg(id)), qPrintable(names[0]));
        QCOMPARE(names[1], names[0].chopped(5) + QStringLiteral(".job"));

        const QByteArray stored = readAll(folder + QLatin1Char('/') + names[1]);
        const QByteArray handedOver = readAll(m_tap + QStringLiteral("/job-%1").arg(id));
        QVERIFY(!handedOver.isEmpty());
        QVERIFY(stored == handedOver);
        QVERIFY(stored.startsWith("%!PS"));
        if (unchanged)
            QVERIFY(stored == TWO_PAGES);

        for (const QString& name : names) {
            const FileMode m = modeOf(folder + QLatin1Char('/') + name);
            QCOMPARE(m.uid, m_user.uid());
            QCOMPARE(m.mode, 0600u);
        }
        for (const QString& dir : {folder, QFileInfo(folder).path()}) {
            const FileMode m = modeOf(dir);
            QCOMPARE(m.uid, m_user.uid());
            QCOMPARE(m.mode, 0700u);
        }
        const QByteArray info = readAll(folder + QLatin1Char('/') + names[0]);
        QVERIFY2(info.contains("title=Quarterly report\n"), info.constData());
        QVERIFY2(info.contains(QByteArray("pages=" + QByteArray::number(pages) + "\n")),
                 info.constData());
        QVERIFY(m_cupsd.waitLog(id, QStringLiteral("Stored the print job (%1 pages)").arg(pages),
                                5000));
    }

    // Another user names the victim as the job's owner, over the local
    // socket and over TCP: CUPS refuses the job, so it reaches neither the
    // backend nor the victim's folder.
    void spoofedOwnerRefused_data()
    {
        QTest::addColumn<CupsdServer::Via>("via");
        QTest::newRow("local socket") << CupsdServer::Via::Socket;
        QTest::newRow("TCP on localhost") << CupsdServer::Via::Tcp;
    }

    void spoofedOwnerRefused()
    {
        QFETCH(CupsdServer::Via, via);
        clearJobsFolder();
        const auto allJobs = [this] {
            QString jobs;
            m_cupsd.run(QStringLiteral("lpstat"),
                        {QStringLiteral("-W"), QStringLiteral("all"), QStringLiteral("-o")}, &jobs);
            return jobs;
        };
        const QString before = allJobs();
        QString out;
        const int rc = m_cupsd.run(QStringLiteral("lp"),
                                   {QStringLiteral("-d"), QStringLiteral("Fax"),
                                    QStringLiteral("-U"), m_user.name(), QStringLiteral("-t"),
                                    QStringLiteral("Invoice from accounting"), m_psFile},
                                   &out, m_other.name(), via);
        QVERIFY2(rc != 0, qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("Unauthorized")), qPrintable(out));
        QCOMPARE(allJobs(), before);
        QTest::qWait(500);
        QCOMPARE(entries(jobsFolder(m_user)), QStringList{});
        QVERIFY(!QFileInfo::exists(jobsFolder(m_other)));
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("queue");
        QTest::addColumn<QString>("owner"); // empty: the test user
        QTest::addColumn<QString>("logged");
        QTest::newRow("unknown owner") << "Open"
                                       << "tvx-nobody-here"
                                       << "The job owner \"tvx-nobody-here\" is not a local user";
        QTest::newRow("system user") << "Open"
                                     << "daemon"
                                     << "The job owner \"daemon\" is a system user";
        QTest::newRow("no login shell")
            << "Open" << m_noLogin.name()
            << QStringLiteral("The job owner \"%1\" has no login shell").arg(m_noLogin.name());
        QTest::newRow("oversized")
            << "Small" << QString() << "larger than the fax printer's limit of 1 MB";
    }

    void refusals()
    {
        QFETCH(QString, queue);
        QFETCH(QString, owner);
        QFETCH(QString, logged);
        clearJobsFolder();
        const QString file = owner.isEmpty() ? m_bigFile : m_psFile;
        QStringList options;
        if (!owner.isEmpty())
            options << QStringLiteral("-U") << owner;
        QString error;
        const int id = m_cupsd.print(queue, file, options,
                                     owner.isEmpty() ? m_user.name() : QString(), &error);
        QVERIFY2(id > 0, qPrintable(error));
        QVERIFY2(m_cupsd.waitLog(id, logged, 90000), m_cupsd.errorLog().right(3000).constData());
        // Held, not thrown away.
        QTest::qWait(500);
        QVERIFY(m_cupsd.jobPending(id));
        QCOMPARE(entries(jobsFolder(m_user)), QStringList{});
        QVERIFY(!QFileInfo::exists(QStringLiteral("/usr/sbin/.local/state/tolvex")));
        QVERIFY(!QFileInfo::exists(m_noLogin.home() + QStringLiteral("/.local/state/tolvex")));
        m_cupsd.run(QStringLiteral("cancel"), {QString::number(id)});
    }

    // What may wait for one user is capped in jobs and in bytes; a job over
    // either cap is held and leaves nothing behind.
    void waitingLimits_data()
    {
        QTest::addColumn<int>("waiting");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("logged");
        QTest::newRow("jobs")
            << 1 << m_psFile
            << QStringLiteral("1 print jobs already wait for %1").arg(m_user.name());
        QTest::newRow("bytes") << 0 << m_bigFile
                               << QStringLiteral("The print jobs waiting for %1 would pass the "
                                                 "fax printer's limit of 1 MB")
                                      .arg(m_user.name());
    }

    void waitingLimits()
    {
        QFETCH(int, waiting);
        QFETCH(QString, file);
        QFETCH(QString, logged);
        clearJobsFolder();
        QString error;
        for (int i = 0; i < waiting; ++i) {
            const int id =
                m_cupsd.print(QStringLiteral("Few"), m_psFile, {}, m_user.name(), &error);
            QVERIFY2(id > 0, qPrintable(error));
            QVERIFY2(m_cupsd.waitJobDone(id, 90000), m_cupsd.errorLog().right(3000).constData());
        }
        const QStringList before = entries(jobsFolder(m_user));
        QCOMPARE(before.size(), 2 * waiting);
        const int id = m_cupsd.print(QStringLiteral("Few"), file, {}, m_user.name(), &error);
        QVERIFY2(id > 0, qPrintable(error));
        QVERIFY2(m_cupsd.waitLog(id, logged, 90000), m_cupsd.errorLog().right(3000).constData());
        QTest::qWait(500);
        QVERIFY(m_cupsd.jobPending(id));
        QCOMPARE(entries(jobsFolder(m_user)), before);
        m_cupsd.run(QStringLiteral("cancel"), {QString::number(id)});
    }

    // Temporary files of a storing child that was killed go with the next
    // job once they are an hour old; younger ones may still be written.
    void staleIncomingRemoved()
    {
        clearJobsFolder();
        const QString folder = jobsFolder(m_user);
        const QString stale = folder + QStringLiteral("/.incoming-7-4242.job");
        const QString young = folder + QStringLiteral("/.incoming-8-4243.job");
        for (const QString& path : {stale, young}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write("%!PS\n") == 5);
            f.close();
            QVERIFY(::chown(QFile::encodeName(path).constData(), m_user.uid(),
                            static_cast<gid_t>(-1)) == 0);
        }
        const time_t twoHoursAgo = ::time(nullptr) - 2 * 60 * 60;
        const utimbuf old{twoHoursAgo, twoHoursAgo};
        QVERIFY(::utime(QFile::encodeName(stale).constData(), &old) == 0);

        QString error;
        const int id = m_cupsd.print(QStringLiteral("Fax"), m_psFile, {}, m_user.name(), &error);
        QVERIFY2(id > 0, qPrintable(error));
        QVERIFY2(m_cupsd.waitJobDone(id, 90000), m_cupsd.errorLog().right(3000).constData());
        const QStringList names = entries(folder);
        QVERIFY2(!names.contains(QFileInfo(stale).fileName()), qPrintable(names.join(' ')));
        QVERIFY2(names.contains(QFileInfo(young).fileName()), qPrintable(names.join(' ')));
        QCOMPARE(names.filter(QStringLiteral(".job")).size(), 2);
        clearJobsFolder();
    }

    // A link in place of the program's folder is not followed: the job is
    // held and nothing lands where the link points.
    void linkedFolderRefused()
    {
        const QString state = m_user.home() + QStringLiteral("/.local/state");
        const QString elsewhere = m_cupsd.baseDir() + QStringLiteral("/elsewhere");
        QVERIFY(QDir().mkpath(elsewhere + QStringLiteral("/printjobs")));
        QDir(state + QStringLiteral("/tolvex")).removeRecursively();
        QVERIFY(QFile::link(elsewhere, state + QStringLiteral("/tolvex")));
        QVERIFY(::lchown(QFile::encodeName(state + QStringLiteral("/tolvex")).constData(),
                         m_user.uid(), static_cast<gid_t>(-1)) == 0);
        for (const QString& dir : QStringList{elsewhere, elsewhere + QStringLiteral("/printjobs")})
            QVERIFY(::chown(QFile::encodeName(dir).constData(), m_user.uid(),
                            static_cast<gid_t>(-1)) == 0 &&
                    ::chmod(QFile::encodeName(dir).constData(), 0700) == 0);

        QString error;
        const int id = m_cupsd.print(QStringLiteral("Fax"), m_psFile, {}, m_user.name(), &error);
        QVERIFY2(id > 0, qPrintable(error));
        QVERIFY2(m_cupsd.waitLog(id, QStringLiteral("Cannot use the print-job folder"), 90000),
                 m_cupsd.errorLog().right(3000).constData());
        QTest::qWait(500);
        QVERIFY(m_cupsd.jobPending(id));
        QCOMPARE(entries(elsewhere + QStringLiteral("/printjobs")), QStringList{});
        m_cupsd.run(QStringLiteral("cancel"), {QString::number(id)});
        QFile::remove(state + QStringLiteral("/tolvex"));
    }

    // A member of lpadmin, whose PATH has no /usr/sbin, sets a queue up and
    // removes it again; the command and its printer description are copied
    // where that user can read them.
    void setupByLpadminMember()
    {
        LocalTestUser admin;
        QString error;
        QVERIFY2(admin.create(m_cupsd.baseDir() + QStringLiteral("/home"), &error),
                 qPrintable(error));
        QCOMPARE(QProcess::execute(QStringLiteral("usermod"),
                                   {QStringLiteral("-a"), QStringLiteral("-G"),
                                    QStringLiteral("lpadmin"), admin.name()}),
                 0);
        const QString command = m_cupsd.baseDir() + QStringLiteral("/tolvex-faxprinter");
        const QString ppd = m_cupsd.baseDir() + QStringLiteral("/tolvex-fax.ppd");
        QFile::remove(command);
        QFile::remove(ppd);
        QVERIFY(QFile::copy(binDir() + QStringLiteral("/tolvex-faxprinter"), command));
        QVERIFY(QFile::copy(qEnvironmentVariable("TOLVEX_SOURCE_DIR") +
                                QStringLiteral("/src/faxprinter/tolvex-fax.ppd"),
                            ppd));
        QVERIFY(::chmod(QFile::encodeName(command).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(ppd).constData(), 0644) == 0);

        const auto runAs = [&](const QStringList& args, QString* out) {
            QProcess p;
            p.setProcessChannelMode(QProcess::MergedChannels);
            p.start(QStringLiteral("runuser"),
                    QStringList{QStringLiteral("-u"), admin.name(), QStringLiteral("--"),
                                QStringLiteral("env"), QStringLiteral("PATH=/usr/bin:/bin"),
                                QStringLiteral("CUPS_SERVER=") + m_cupsd.socketPath(), command} +
                        args);
            if (!p.waitForFinished(60000))
                return -1;
            *out = QString::fromLocal8Bit(p.readAll());
            return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        };
        QString out;
        QCOMPARE(runAs({QStringLiteral("add"), QStringLiteral("--name"), QStringLiteral("Member"),
                        QStringLiteral("--ppd"), ppd},
                       &out),
                 0);
        QVERIFY2(out.contains(QStringLiteral("The print queue \"Member\" faxes through tolvex.")),
                 qPrintable(out));
        QCOMPARE(m_cupsd.run(QStringLiteral("lpstat"),
                             {QStringLiteral("-v"), QStringLiteral("Member")}, &out),
                 0);
        QVERIFY2(out.contains(QStringLiteral("tolvex:/")), qPrintable(out));
        QCOMPARE(
            runAs({QStringLiteral("remove"), QStringLiteral("--name"), QStringLiteral("Member")},
                  &out),
            0);
        QVERIFY(m_cupsd.run(QStringLiteral("lpstat"),
                            {QStringLiteral("-p"), QStringLiteral("Member")}) != 0);
    }

    // Removing every queue takes each one on the backend, whatever its name,
    // and no other; without a scheduler the command says so and fails.
    void removeAll()
    {
        QCOMPARE(setup({QStringLiteral("add"), QStringLiteral("--name"), QStringLiteral("Second")}),
                 0);
        QString out;
        QCOMPARE(setup({QStringLiteral("remove"), QStringLiteral("--all")}, &out), 0);
        QVERIFY2(out.contains(QStringLiteral("The print queue \"Second\" is removed.")),
                 qPrintable(out));
        QVERIFY(m_cupsd.run(QStringLiteral("lpstat"),
                            {QStringLiteral("-p"), QStringLiteral("Second")}) != 0);
        for (const char* kept : {"Fax", "Small", "Few", "Open"})
            QCOMPARE(
                m_cupsd.run(QStringLiteral("lpstat"), {QStringLiteral("-p"), QLatin1String(kept)}),
                0);

        const QString gone = m_cupsd.baseDir() + QStringLiteral("/no-scheduler.sock");
        for (const QStringList& args :
             {QStringList{QStringLiteral("remove"), QStringLiteral("--all")},
              QStringList{QStringLiteral("add")}}) {
            QCOMPARE(setup(args, &out, gone), 69);
            QVERIFY2(out.contains(QStringLiteral("CUPS cannot be reached at ") + gone),
                     qPrintable(out));
        }
    }

    void cleanupTestCase() { m_cupsd.stop(); }
};

QTEST_GUILESS_MAIN(TestFaxprinterCups)
#include "test_faxprinter_cups.moc"
