// The fax printer's backend and set-up command in a real, private cupsd: jobs
// printed with lp arrive in the owner's print-job folder exactly as the
// filters handed them over; refused jobs are held with a message in the log
// and leave no file.

#include "support/cupsdserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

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
    QString m_tap;
    QString m_psFile;
    QString m_pdfFile;
    QString m_bigFile;

    QString binDir() const { return qEnvironmentVariable("TOLVEX_BIN_DIR"); }

    int setup(const QStringList& args, QString* out = nullptr)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CUPS_SERVER"), m_cupsd.address());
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
    }

    void storesJob_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("unchanged");
        QTest::newRow("PostScript through the filters") << m_psFile << QStringList{} << false;
        QTest::newRow("PDF through the filters") << m_pdfFile << QStringList{} << false;
        QTest::newRow("raw") << m_psFile << QStringList{QStringLiteral("-o"), QStringLiteral("raw")}
                             << true;
    }

    void storesJob()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, options);
        QFETCH(bool, unchanged);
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
        QVERIFY2(info.contains("pages=2\n"), info.constData());
        QVERIFY(m_cupsd.waitLog(id, QStringLiteral("Stored the print job (2 pages)"), 5000));
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("queue");
        QTest::addColumn<QString>("owner"); // empty: the test user
        QTest::addColumn<QString>("logged");
        QTest::newRow("unknown owner") << "Fax"
                                       << "tvx-nobody-here"
                                       << "The job owner \"tvx-nobody-here\" is not a local user";
        QTest::newRow("system user") << "Fax"
                                     << "daemon"
                                     << "The job owner \"daemon\" is a system user";
        QTest::newRow("no login shell")
            << "Fax" << m_noLogin.name()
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

    void cleanupTestCase() { m_cupsd.stop(); }
};

QTEST_GUILESS_MAIN(TestFaxprinterCups)
#include "test_faxprinter_cups.moc"
