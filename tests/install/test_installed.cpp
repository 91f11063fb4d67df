// SPDX-License-Identifier: GPL-3.0-or-later
// The staged install: the installed program, registered machine-wide by the
// installed script, logs in to a real server and opens its window; its icon
// is found through the icon theme; --version prints the version.

#include "settings/dataprotection.h"
#include "settings/hive.h"
#include "settings/registry.h"
#include "settings/settings.h"
#include "support/hfaxdserver.h"
#include "support/hostiledocuments.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

using namespace tolvex;
using namespace tolvex::test;

namespace {

QString installed(const char* dir, const QString& name = {})
{
    QString path = QStringLiteral(TOLVEX_STAGE TOLVEX_PREFIX "/") + QLatin1String(dir);
    if (!name.isEmpty())
        path += QLatin1Char('/') + name;
    return QDir::cleanPath(path);
}

struct Result
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Result run(const QString& program, const QStringList& args, const QProcessEnvironment& env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    Result r;
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    if (p.exitStatus() == QProcess::NormalExit)
        r.exitCode = p.exitCode();
    return r;
}

} // namespace

class TestInstalled : public QObject
{
    Q_OBJECT

    QTemporaryDir m_temp;
    QProcessEnvironment m_env;

    QString machineDir() const { return m_temp.path() + "/etc"; }
    QString configDir() const { return m_temp.path() + "/config"; }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_temp.isValid());
        QVERIFY2(QFileInfo(installed(TOLVEX_BINDIR, "tolvex")).isExecutable(),
                 "run the install_stage test first");
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert("TOLVEX_MACHINE_CONFIG_DIR", machineDir());
        m_env.insert("TOLVEX_CONFIG_DIR", configDir());
        m_env.insert("XDG_DATA_HOME", m_temp.path() + "/data");
        m_env.insert("XDG_STATE_HOME", m_temp.path() + "/state");
        m_env.insert("TEMP", m_temp.path());
        m_env.insert("QT_QPA_PLATFORM", "offscreen");
    }

    void version()
    {
        const Result r = run(installed(TOLVEX_BINDIR, "tolvex"), {"--version"}, m_env);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out.trimmed(), QByteArray("tolvex " TOLVEX_PROJECT_VERSION));
    }

    // The PDF reader lies in the libexec folder, where the installed viewer and
    // program look for it (not on PATH), and reads a PDF there.
    void pdfReader()
    {
        const QString reader = installed(TOLVEX_LIBEXECDIR, "tolvex-pdfreader");
        QVERIFY(QFileInfo(reader).isExecutable());
        QVERIFY(!QFileInfo::exists(installed(TOLVEX_BINDIR, "tolvex-pdfreader")));
        const QString pdf = m_temp.path() + "/one.pdf";
        QFile file(pdf);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(test::pdfOf({"<< /Type /Catalog /Pages 2 0 R >>",
                                "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>"}));
        file.close();
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.start(reader, {pdf});
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(p.readAllStandardOutput(), QByteArray("pages 1\n595.000 842.000\n"));
    }

    // What the package's postinst runs, and then what its prerm runs.
    void machineRegistration()
    {
        const QString script = installed(TOLVEX_LIBEXECDIR, "quorvel.py");
        QVERIFY(QFileInfo(script).isExecutable());
        QVERIFY(!QFileInfo::exists(installed(TOLVEX_BINDIR, "quorvel.py")));
        const QString component = installed(TOLVEX_COMPONENTDIR, "libtolvex-hylafax.so");

        Result r = run(script, {"--machine"}, m_env);
        QCOMPARE(r.exitCode, 0);
        // Written by root at install, read by every user.
        QVERIFY(QFileInfo(machineDir() + "/machine.reg").permissions() & QFileDevice::ReadOther);
        FileHive machine(machineDir() + "/machine.reg", "HKEY_LOCAL_MACHINE", true);
        const auto stored = machine.value("SOFTWARE\\Classes\\trelvik.vidovedadaz", "InprocServer");
        QVERIFY(stored && std::holds_alternative<QString>(*stored));
        QCOMPARE(QFileInfo(std::get<QString>(*stored)).canonicalFilePath(),
                 QFileInfo(component).canonicalFilePath());

        r = run(script, {"--unregister", "--machine"}, m_env);
        QCOMPARE(r.exitCode, 0);
        FileHive after(machineDir() + "/machine.reg", "HKEY_LOCAL_MACHINE", true);
        QVERIFY(!after.value("SOFTWARE\\Classes\\trelvik.vidovedadaz", "InprocServer"));
    }

    // With only the machine-wide registration, the program creates its
    // component, logs in, lists the folders for the window and keeps running.
    void opensWindowAgainstServer()
    {
        HfaxdServer server;
        TOLVEX_REQUIRE_SERVER(server);
        QCOMPARE(run(installed(TOLVEX_LIBEXECDIR, "quorvel.py"), {"--machine"}, m_env).exitCode, 0);

        const QString log = m_temp.path() + "/dialogue.log";
        {
            qputenv("XDG_DATA_HOME", QFile::encodeName(m_temp.path() + "/data"));
            FileHive user(configDir() + "/user.reg", "HKEY_CURRENT_USER", false);
            QVERIFY(user.createKey(SETTINGS_KEY));
            MemoryHive none;
            Registry registry(user, none);
            SodiumDataProtection protection;
            SettingsStore store(registry, protection);
            store.writeSetting("faxserver", server.address());
            store.writeSetting("user", server.user());
            store.writeSetting("password", server.password());
            store.writeSetting("autologon", "1");
            store.writeSetting("debuglevel", "1");
            store.writeSetting("logfile", log);
        }

        QProcess program;
        program.setProcessEnvironment(m_env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(installed(TOLVEX_BINDIR, "tolvex"), {});
        QVERIFY(program.waitForStarted());
        const auto stop = qScopeGuard([&] {
            program.terminate();
            if (!program.waitForFinished(10000)) {
                program.kill();
                program.waitForFinished();
            }
        });
        const auto logged = [&] {
            QFile f(log);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        // The folder listing follows the session set-up: normal mode has begun.
        QDeadlineTimer deadline(30000);
        while (!logged().contains("sendq") && program.state() == QProcess::Running &&
               !deadline.hasExpired())
            QTest::qWait(50);
        QTest::qWait(500);
        const QByteArray said = logged() + "\n" + program.readAll();
        QVERIFY2(logged().contains("MODE S") && logged().contains("sendq"), said.constData());
        QVERIFY2(program.state() == QProcess::Running, said.constData());
    }

    // The German catalogue lies where the installed program looks for it.
    void translationsInstalled()
    {
        QTranslator german;
        QVERIFY(german.load(QLocale(QLocale::German), "tolvex", "_",
                            installed(TOLVEX_DATAROOTDIR, "tolvex/translations")));
        QCOMPARE(german.translate("tolvex::MainForm", "&File"), QStringLiteral("&Datei"));
    }

    // The program asks the icon theme for its id; the installed hicolor tree
    // must answer at every size, from the PNGs and from the SVG.
    void iconsInTheme()
    {
        const QString icons = installed(TOLVEX_DATAROOTDIR, "icons");
        for (const char* size :
             {"16x16", "22x22", "24x24", "32x32", "48x48", "64x64", "128x128", "256x256"})
            QVERIFY2(QFileInfo::exists(icons + "/hicolor/" + QLatin1String(size) +
                                       "/apps/org.tolvex.Tolvex.png"),
                     size);
        QVERIFY(QFileInfo::exists(icons + "/hicolor/scalable/apps/org.tolvex.Tolvex.svg"));
        // The theme's index comes from the system (hicolor-icon-theme), the
        // icon only from the staged tree.
        QTemporaryDir index;
        QVERIFY(QDir().mkpath(index.path() + "/hicolor"));
        QVERIFY(QFile::copy("/usr/share/icons/hicolor/index.theme",
                            index.path() + "/hicolor/index.theme"));
        QIcon::setThemeSearchPaths({icons, index.path()});
        QIcon::setThemeName("hicolor");
        const QIcon icon = QIcon::fromTheme("org.tolvex.Tolvex");
        QVERIFY(!icon.isNull());
        for (int size : {16, 48, 256})
            QCOMPARE(icon.pixmap(size, size).width(), size);
    }
};

QTEST_MAIN(TestInstalled)
#include "test_installed.moc"
