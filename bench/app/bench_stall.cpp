// SPDX-License-Identifier: GPL-3.0-or-later
// The longest time the window's thread goes without processing events while
// the program talks to a real hfaxd + faxq: during the connect, the
// reconnect after a server restart, a minute with a server that cannot
// connect back, a send to ten recipients, a 200 MB upload and download, and
// a listing of 50,000 jobs. The goal is none over 50 ms.
//
// The program is started as main() starts it (the real component, autologon,
// live folders) in this process; a timer on the window's thread fires every
// millisecond and the longest gap between two firings is the stall. Each
// scenario runs in a child process of its own, so that one that crashes
// costs only its own figure. `bench_stall <scenario>` runs one.
//
// The program reaches the server through a line proxy that makes the link
// slower than loopback: TOLVEX_BENCH_LATENCY_MS (default 20) added in each
// direction, TOLVEX_BENCH_RATE_KB (default 10240) KiB/s. TOLVEX_BENCH_NOCONNECTBACK_S
// (default 60): how long the server that cannot connect back is watched.

#include "app/appstate.h"
#include "app/folderwatcher.h"
#include "app/forms.h"
#include "app/reconnector.h"
#include "mainwindow/MainForm.h"
#include "sendfax/Sendfax.h"
#include "settings/hive.h"
#include "settings/registry.h"
#include "startup/comutils.h"
#include "startup/mainmod.h"
#include "support/fakes.h"
#include "support/hfaxdserver.h"
#include "support/lineproxy.h"
#include "support/mainwindowdriver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <qpa/qwindowsysteminterface.h>

using namespace tolvex;
using namespace tolvex::test;

namespace {

int envInt(const char* name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v > 0 ? v : fallback;
}

// The longest time the window's thread keeps the user waiting. Two probes:
// a 1 ms timer (the longest gap between two firings is time the thread spent
// elsewhere), and a key press that comes from the window system every 10 ms,
// to a window of our own or to the modal dialog that holds the keys (a thread that lets timers and
// painting through but holds input back still keeps the key waiting).
class StallMeter : public QObject
{
public:
    StallMeter()
    {
        m_window.setWindowTitle(QStringLiteral("probe"));
        m_window.resize(40, 40);
        m_window.show();
        qApp->installEventFilter(this);
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, &StallMeter::tick);
    }
    void start()
    {
        m_longest = 0;
        m_clock.start();
        m_last = 0;
        m_keyPostedAt = -1;
        m_timer.start();
    }
    // Work done on this thread between two firings counts as a stall too.
    void tick()
    {
        const qint64 now = m_clock.elapsed();
        m_longest = qMax(m_longest, now - m_last);
        m_last = now;
        // A modal dialog (the send dialog) takes the keys for itself: the
        // user's keys go there, so the probe's go there too.
        QWidget* target = QApplication::activeModalWidget();
        QWindow* window = target ? target->window()->windowHandle() : m_window.windowHandle();
        if (m_keyPostedAt < 0 && now - m_keyAnsweredAt >= 10 && window) {
            m_keyPostedAt = now;
            QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
                window, QEvent::KeyPress, Qt::Key_F35, Qt::NoModifier);
        }
        if (m_keyPostedAt >= 0)
            m_longest = qMax(m_longest, now - m_keyPostedAt);
    }
    qint64 longest()
    {
        tick();
        return m_longest;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_F35) {
            const qint64 now = m_clock.elapsed();
            if (m_keyPostedAt >= 0)
                m_longest = qMax(m_longest, now - m_keyPostedAt);
            m_keyPostedAt = -1;
            m_keyAnsweredAt = now;
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget m_window;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    qint64 m_keyPostedAt = -1;
    qint64 m_keyAnsweredAt = 0;
};

// Runs the event loop until done() or ms have passed; true if done.
bool runUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void spin(int ms)
{
    runUntil([] { return false; }, ms);
}

struct ProgramRun
{
    MemoryHive userHive;
    MemoryHive machineHive;
    Registry registry{userHive, machineHive};
    FakeDataProtection protection;
    FakeUserInterface ui;
    FakeProcessLauncher launcher;
    PluginComponentLoader components{registry};
    AppState state{Services{registry, protection, ui, launcher, components}};
    Forms forms{state};

    ProgramRun(const QString& server, const HfaxdServer& real)
    {
        registerComponent(machineHive, FAX_PROGID,
                          QCoreApplication::applicationDirPath() + "/libtolvex-hylafax.so");
        userHive.createKey(SETTINGS_KEY);
        store("faxserver", server);
        store("user", real.user());
        store("password", real.password());
        store("autologon", QStringLiteral("1"));
        store("pollinterval", QStringLiteral("5"));
    }
    ~ProgramRun()
    {
        // As the program ends: the services first, then the session's
        // thread, which closes the connection there.
        state.folderWatcher.reset();
        state.reconnector.reset();
        state.endSession(true);
    }
    void store(const char* name, const QString& text)
    {
        userHive.setValue(SETTINGS_KEY, QLatin1String(name), RegValue(text));
    }
    MainForm& main() { return forms.mainForm(); }
    QStringList keys() { return listedKeys(main()); }
    bool start() { return Main(state, forms) == MainOutcome::RunEventLoop; }
};

QString makeFile(const QTemporaryDir& dir, const QString& name, qint64 size)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    // PostScript whose bulk is a comment: uploaded as it is.
    QByteArray head = "%!PS-Adobe-3.0\n/Courier 12 selectfont 72 720 moveto (big) show\n";
    f.write(head);
    const QByteArray line = "%" + QByteArray(126, 'x') + "\n";
    qint64 left = size - head.size() - 10;
    while (left > 0) {
        f.write(line.left(int(qMin<qint64>(left, line.size()))));
        left -= line.size();
    }
    f.write("showpage\n");
    return path;
}

// A slowed link to the server in the given mode; null when it cannot listen.
std::unique_ptr<LineProxy> link(const HfaxdServer& server,
                                LineProxy::Mode mode = LineProxy::Mode::Forward)
{
    auto proxy = std::make_unique<LineProxy>();
    QString error;
    if (!proxy->start(server.port(), mode, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return nullptr;
    }
    proxy->setLink(qint64(envInt("TOLVEX_BENCH_RATE_KB", 10240)) * 1024,
                   envInt("TOLVEX_BENCH_LATENCY_MS", 20));
    return proxy;
}

using Scenario = std::function<qint64(HfaxdServer&, QTemporaryDir&)>;

// A figure, or -1 when the scenario could not be run as planned.
qint64 connectScenario(HfaxdServer& server, QTemporaryDir&)
{
    QString error;
    const int job = server.submitJob(QStringLiteral("5550400"), {}, &error);
    const auto proxy = link(server);
    if (!proxy)
        return -1;
    ProgramRun run(proxy->address(), server);
    StallMeter meter;
    meter.start();
    spin(50);
    if (!run.start())
        return -1;
    if (!runUntil([&] { return run.keys().contains(QStringLiteral("A%1").arg(job)); }, 20000))
        return -1;
    spin(200);
    return meter.longest();
}

qint64 reconnectScenario(HfaxdServer& server, QTemporaryDir&)
{
    const auto proxy = link(server);
    if (!proxy)
        return -1;
    ProgramRun run(proxy->address(), server);
    if (!run.start())
        return -1;
    spin(1000);
    QString error;
    if (!server.restartHfaxd(&error))
        return -1;
    // From the server's return: the program finds the session gone, logs in
    // again and lists again; a job made now shows when all that is done.
    StallMeter meter;
    meter.start();
    const int job = server.submitJob(QStringLiteral("5550401"), {}, &error);
    if (!runUntil([&] { return run.keys().contains(QStringLiteral("A%1").arg(job)); }, 30000))
        return -1;
    spin(3000);
    return meter.longest();
}

qint64 noConnectBackScenario(HfaxdServer& server, QTemporaryDir&)
{
    const auto proxy = link(server, LineProxy::Mode::NoConnectBack);
    if (!proxy)
        return -1;
    ProgramRun run(proxy->address(), server);
    StallMeter meter;
    meter.start();
    spin(50);
    if (!run.start())
        return -1;
    spin(envInt("TOLVEX_BENCH_NOCONNECTBACK_S", 60) * 1000);
    return meter.longest();
}

// Sends document to count recipients through the send dialog; the figure
// covers the click and everything up to the dialog's close.
qint64 send(HfaxdServer& server, const QString& document, int count)
{
    const auto proxy = link(server);
    if (!proxy)
        return -1;
    ProgramRun run(proxy->address(), server);
    if (!run.start())
        return -1;
    spin(1000);
    Sendfax& dialog = run.forms.sendfax();
    dialog.show();
    QStringList numbers;
    for (int i = 0; i < count; ++i)
        numbers << QStringLiteral("55505%1").arg(i, 2, 10, QLatin1Char('0'));
    dialog.faxnumber->setText(numbers.join(QStringLiteral("; ")));
    dialog.faxdocuments->addItem(document);
    auto* button = dialog.findChild<QPushButton*>(QStringLiteral("cmSend"));
    if (!button)
        return -1;
    StallMeter meter;
    meter.start();
    spin(20);
    button->click();
    if (!runUntil([&] { return !dialog.isVisible(); }, 600000))
        return -1;
    spin(200);
    const qint64 figure = meter.longest();
    if (!run.ui.messages.empty())
        std::fprintf(stderr, "message: %s\n", qPrintable(run.ui.messageTexts().join('\n')));
    return figure;
}

qint64 send10Scenario(HfaxdServer& server, QTemporaryDir& dir)
{
    return send(server, makeFile(dir, QStringLiteral("letter.ps"), 20 * 1024), 10);
}

qint64 upload200Scenario(HfaxdServer& server, QTemporaryDir& dir)
{
    return send(server, makeFile(dir, QStringLiteral("big.ps"), 200LL * 1024 * 1024), 1);
}

qint64 download200Scenario(HfaxdServer& server, QTemporaryDir& dir)
{
    // A received fax of 200 MB: a real one-page fax with the rest as
    // trailing bytes, which the listing and the viewer do not mind.
    QString error;
    if (!server.addReceivedFax(QStringLiteral("fax00900.tif"), 0660, &error))
        return -1;
    const QString path = server.spoolDir() + QStringLiteral("/recvq/fax00900.tif");
    {
        QFile f(path);
        if (!f.open(QIODevice::Append))
            return -1;
        const QByteArray block(1024 * 1024, '\0');
        for (int i = 0; i < 200; ++i)
            f.write(block);
    }
    Q_UNUSED(dir);
    const auto proxy = link(server);
    if (!proxy)
        return -1;
    ProgramRun run(proxy->address(), server);
    if (!run.start())
        return -1;
    chooseFolder(run.main(), QStringLiteral("inbox"));
    if (!runUntil([&] { return run.keys().contains(QStringLiteral("fax00900.tif")); }, 20000))
        return -1;
    if (!selectKey(run.main(), QStringLiteral("fax00900.tif")))
        return -1;
    StallMeter meter;
    meter.start();
    spin(20);
    auto starts = [&] {
        return run.launcher.shellStarts.size() + run.launcher.commandLineStarts.size();
    };
    const size_t started = starts();
    run.main().CmdViewEdit();
    // Done when the viewer is asked to open the fetched file.
    if (!runUntil([&] { return starts() > started; }, 600000))
        return -1;
    spin(200);
    return meter.longest();
}

qint64 list50kScenario(HfaxdServer& server, QTemporaryDir&)
{
    QString error;
    const int seed = server.submitJob(QStringLiteral("5550402"), {}, &error);
    if (seed < 0 || server.cloneJobs(seed, 49999, &error) < 0)
        return -1;
    const auto proxy = link(server);
    if (!proxy)
        return -1;
    ProgramRun run(proxy->address(), server);
    StallMeter meter;
    meter.start();
    spin(50);
    if (!run.start())
        return -1;
    if (!runUntil([&] { return run.keys().size() >= 50000; }, 300000))
        return -1;
    spin(200);
    return meter.longest();
}

const std::map<QString, std::pair<const char*, Scenario>>& scenarios()
{
    static const std::map<QString, std::pair<const char*, Scenario>> all = {
        {QStringLiteral("1-connect"), {"connect", connectScenario}},
        {QStringLiteral("2-reconnect"), {"reconnect after a restart", reconnectScenario}},
        {QStringLiteral("3-noconnectback"),
         {"a server that cannot connect back", noConnectBackScenario}},
        {QStringLiteral("4-send10"), {"a 10-recipient send", send10Scenario}},
        {QStringLiteral("5-upload200"), {"a 200 MB upload", upload200Scenario}},
        {QStringLiteral("6-download200"), {"a 200 MB download", download200Scenario}},
        {QStringLiteral("7-list50k"), {"a 50,000-job listing", list50kScenario}},
    };
    return all;
}

int runOne(const QString& name)
{
    const auto it = scenarios().find(name);
    if (it == scenarios().end()) {
        std::fprintf(stderr, "unknown scenario %s\n", qPrintable(name));
        return 2;
    }
    HfaxdServer server;
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "hfaxd did not start: %s\n", qPrintable(error));
        return 2;
    }
    QTemporaryDir dir;
    const qint64 ms = it->second.second(server, dir);
    if (ms < 0) {
        std::printf("%-36s did not complete\n", it->second.first);
        return 1;
    }
    std::printf("%-36s %6lld ms\n", it->second.first, static_cast<long long>(ms));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (!args.isEmpty())
        return runOne(args.first());
    std::printf("longest stall of the window's thread (goal: 50 ms or less)\n");
    std::fflush(stdout);
    int failed = 0;
    for (const auto& [name, entry] : scenarios()) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {name});
        child.waitForFinished(-1);
        const QByteArray out = child.readAllStandardOutput();
        if (child.exitStatus() == QProcess::CrashExit) {
            std::printf("%-36s crashed\n", entry.first);
            ++failed;
        } else {
            std::printf("%s", out.constData());
            failed += child.exitCode() != 0;
        }
        std::fflush(stdout);
    }
    return failed == 0 ? 0 : 1;
}
