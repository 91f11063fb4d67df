// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer on a 100-page fax made by Ghostscript: the first page shown, all
// thumbnails done, and the peak memory of each, beside two plain decodes of
// the same file as the floor (libtiff's `tiffinfo -D`, Qt's image reader),
// and the first page of the same pages as a PDF.
//
// Counters: peak_MB is the process's peak resident size during the run,
// growth_MB how far it rose above the size at the run's start.

#include "viewer/tiffsource.h"
#include "viewer/viewerwindow.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace tolvex::viewer;

namespace {

constexpr int pages = 100;

struct Fixture
{
    QTemporaryDir dir;
    QString g3, g4, g3single, pdf;

    QString make(const QString& device, int count = pages)
    {
        const QString ps = dir.filePath(QStringLiteral("pages%1.ps").arg(count));
        QFile f(ps);
        if (!f.exists()) {
            if (!f.open(QIODevice::WriteOnly))
                return {};
            // Text over the whole page, as a typed letter has.
            f.write(
                "%!PS\n<< /PageSize [595 842] >> setpagedevice\n"
                "/Courier findfont 11 scalefont setfont\n"
                "1 1 " +
                QByteArray::number(count) +
                " { /n exch def 780 -14 60 { 40 exch moveto\n"
                "(Page ) show n 3 string cvs show\n"
                "( of a long fax: the quick brown fox jumps over the lazy dog 0123) show } for\n"
                "showpage } for\n");
            f.close();
        }
        const QString tif = dir.filePath(device + QString::number(count) + QStringLiteral(".tif"));
        QProcess gs;
        gs.start(QStringLiteral("gs"),
                 {QStringLiteral("-q"), QStringLiteral("-dSAFER"), QStringLiteral("-dBATCH"),
                  QStringLiteral("-dNOPAUSE"), QStringLiteral("-sDEVICE=") + device,
                  QStringLiteral("-r204x196"), QStringLiteral("-sOutputFile=") + tif, ps});
        return gs.waitForFinished(300000) && gs.exitCode() == 0 ? tif : QString();
    }
};

// The same pages as a PDF, as a word processor sends them.
QString makePdf(Fixture& made, int count)
{
    const QString ps = made.dir.filePath(QStringLiteral("pages%1.ps").arg(count));
    const QString pdf = made.dir.filePath(QStringLiteral("pages%1.pdf").arg(count));
    QProcess gs;
    gs.start(QStringLiteral("gs"),
             {QStringLiteral("-q"), QStringLiteral("-dSAFER"), QStringLiteral("-dBATCH"),
              QStringLiteral("-dNOPAUSE"), QStringLiteral("-sDEVICE=pdfwrite"),
              QStringLiteral("-sOutputFile=") + pdf, ps});
    return gs.waitForFinished(300000) && gs.exitCode() == 0 ? pdf : QString();
}

Fixture* fixture = nullptr;

QString faxFor(const benchmark::State& state)
{
    switch (state.range(0)) {
    case 1:
        return fixture->g3single;
    case 3:
        return fixture->g3;
    default:
        return fixture->g4;
    }
}

// A size field of a process's status ("VmRSS:", "VmHWM:"), in kB.
qint64 statusKb(const char* field, const QString& process = QStringLiteral("self"))
{
    QFile f(QStringLiteral("/proc/%1/status").arg(process));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

// Peak resident size from here on.
struct PeakMemory
{
    qint64 start;
    PeakMemory()
    {
        QFile f(QStringLiteral("/proc/self/clear_refs"));
        if (f.open(QIODevice::WriteOnly))
            f.write("5");
        start = statusKb("VmRSS:");
    }
    void report(benchmark::State& state, qint64 peak = -1) const
    {
        if (peak < 0)
            peak = statusKb("VmHWM:");
        state.counters["peak_MB"] = benchmark::Counter(double(peak) / 1024);
        state.counters["growth_MB"] = benchmark::Counter(double(peak - start) / 1024);
    }
};

// The window shown with the fax open; the run is marked when it does not open.
void showFax(ViewerWindow& window, const QString& path, benchmark::State& state)
{
    window.show();
    if (!window.openFile(path))
        state.SkipWithError("the fax did not open");
}

void firstPageShown(benchmark::State& state)
{
    const QString path = faxFor(state);
    PeakMemory memory;
    for (auto _ : state) {
        ViewerWindow window;
        showFax(window, path, state);
        window.pageView()->repaint();
        benchmark::DoNotOptimize(window.pageCount());
        state.PauseTiming();
        window.close();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    memory.report(state);
}

// From opening a 100-page PDF to its first page drawn in the window.
void pdfFirstPageShown(benchmark::State& state)
{
    PeakMemory memory;
    for (auto _ : state) {
        ViewerWindow window;
        window.show();
        window.openFile(fixture->pdf);
        const QDeadlineTimer deadline(30000);
        while (window.pageView()->image().isNull() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (window.pageView()->image().isNull())
            state.SkipWithError("the first page was not shown");
        state.PauseTiming();
        window.close();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    memory.report(state);
}

void allThumbnailsDone(benchmark::State& state)
{
    const QString path = faxFor(state);
    PeakMemory memory;
    for (auto _ : state) {
        ViewerWindow window;
        showFax(window, path, state);
        const QDeadlineTimer deadline(60000);
        while (!window.thumbnailsComplete() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!window.thumbnailsComplete())
            state.SkipWithError("the thumbnails did not finish");
    }
    memory.report(state);
}

// Every page decoded by the viewer's own decoder, nothing shown.
void viewerDecodeAllPages(benchmark::State& state)
{
    const QString path = faxFor(state);
    PeakMemory memory;
    for (auto _ : state) {
        QString error;
        const auto source = TiffSource::open(path, &error);
        for (int page = 0; source && page < source->pageCount(); ++page)
            benchmark::DoNotOptimize(source->nativeImage(page, &error).constBits());
    }
    memory.report(state);
}

// The floor: Qt's TIFF image reader decoding every page.
void qtImageReaderAllPages(benchmark::State& state)
{
    const QString path = faxFor(state);
    PeakMemory memory;
    for (auto _ : state) {
        QImageReader reader(path, "tiff");
        int read = 0;
        for (int i = 0; i < reader.imageCount(); ++i) {
            if (!reader.jumpToImage(i) || reader.read().isNull())
                break;
            ++read;
        }
        if (read != pages)
            state.SkipWithError("Qt's reader did not read every page");
    }
    memory.report(state);
}

// The floor: libtiff's own tool decoding every strip of every page, in a
// process of its own (its peak is the child's).
void tiffinfoDecode(benchmark::State& state)
{
    const QByteArray path = QFile::encodeName(faxFor(state));
    qint64 peakKb = 0;
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        const char* argv[] = {"tiffinfo", "-D", path.constData(), nullptr};
        pid_t pid = 0;
        if (posix_spawnp(&pid, "tiffinfo", &actions, nullptr, const_cast<char**>(argv), environ)) {
            state.SkipWithError("tiffinfo could not be started");
            break;
        }
        posix_spawn_file_actions_destroy(&actions);
        // The child's own peak, sampled while it runs: the peak wait4 reports
        // would include this process's, which the child started as.
        int exitStatus = 0;
        while (waitpid(pid, &exitStatus, WNOHANG) == 0) {
            peakKb = std::max(peakKb, statusKb("VmHWM:", QString::number(pid)));
            usleep(200);
        }
    }
    state.counters["peak_MB"] = benchmark::Counter(double(peakKb) / 1024);
}

// The real tolvex-viewer on the file; 0 when it cannot be started.
pid_t startViewer(const QString& path)
{
    const QByteArray program = QFile::encodeName(QCoreApplication::applicationDirPath() +
                                                 QStringLiteral("/tolvex-viewer"));
    const QByteArray file = QFile::encodeName(path);
    const char* argv[] = {program.constData(), file.constData(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program.constData(), nullptr, nullptr, const_cast<char**>(argv), environ))
        return 0;
    return pid;
}

void stopViewer(pid_t pid)
{
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
}

// From starting the real tolvex-viewer to the moment it holds the fax open,
// seen from outside; the first page follows in the time firstPageShown gives.
void processStartToFaxOpen(benchmark::State& state)
{
    const QString path = faxFor(state);
    for (auto _ : state) {
        const pid_t pid = startViewer(path);
        if (!pid) {
            state.SkipWithError("tolvex-viewer could not be started");
            break;
        }
        const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
        bool open = false;
        const QDeadlineTimer deadline(10000);
        while (!open && !deadline.hasExpired()) {
            for (const QFileInfo& fd :
                 QDir(fds).entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
                if (fd.symLinkTarget() == path)
                    open = true;
            }
        }
        state.PauseTiming();
        stopViewer(pid);
        if (!open)
            state.SkipWithError("tolvex-viewer never opened the fax");
        state.ResumeTiming();
    }
}

// The real tolvex-viewer's peak resident size once every thumbnail is done:
// a 1-page fax (Arg 1) against 100 pages.
void processPeakMemory(benchmark::State& state)
{
    const QString path = faxFor(state);
    qint64 peakKb = 0;
    for (auto _ : state) {
        const pid_t pid = startViewer(path);
        if (!pid) {
            state.SkipWithError("tolvex-viewer could not be started");
            break;
        }
        usleep(2'000'000); // several times what the thumbnails of 100 pages take
        peakKb = std::max(peakKb, statusKb("VmHWM:", QString::number(pid)));
        stopViewer(pid);
    }
    state.counters["peak_MB"] = benchmark::Counter(double(peakKb) / 1024);
}

} // namespace

BENCHMARK(processPeakMemory)->Arg(1)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(processStartToFaxOpen)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(firstPageShown)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(pdfFirstPageShown)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(allThumbnailsDone)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(viewerDecodeAllPages)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(qtImageReaderAllPages)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(tiffinfoDecode)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The offscreen platform's notes about window hints would drown the table.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtDebugMsg && type != QtWarningMsg)
            fprintf(stderr, "%s\n", qPrintable(text));
    });
    QApplication app(argc, argv);
    Fixture made;
    made.g3 = made.make(QStringLiteral("tiffg3"));
    made.g4 = made.make(QStringLiteral("tiffg4"));
    made.g3single = made.make(QStringLiteral("tiffg3"), 1);
    made.pdf = makePdf(made, pages);
    if (made.g3.isEmpty() || made.g4.isEmpty() || made.g3single.isEmpty() || made.pdf.isEmpty()) {
        qCritical("Ghostscript could not make the 100-page faxes");
        return 1;
    }
    fixture = &made;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
