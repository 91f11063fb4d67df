// SPDX-License-Identifier: GPL-3.0-or-later
// tolvex-pdfreader: opens one PDF from outside, says its pages, and renders
// them on request, in a process of its own that the parent starts with
// limits on memory and processor time (see common/pdfreader.h). A document
// that exhausts a limit ends this process, and the exit code says which.
//
// Protocol, over standard input and output:
//   start:    "pages N\n" and N lines "WIDTH HEIGHT\n" in points,
//             or "error WHY\n" (notregular, notfound, format, password,
//             security, unreadable)
//   request:  "render PAGE WIDTH HEIGHT\n"
//   answer:   "image WIDTH HEIGHT\n" and WIDTH*HEIGHT*4 bytes of RGB32 pixels,
//             or "failed\n"
//   end of input ends the process.

#include "common/limitedprocess.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfDocument>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr qint64 maxPixels = 80'000'000;

rlim_t cpuBudget = RLIM_INFINITY;

// Whether the address space is close to its limit: then a crash is most
// likely an allocation that failed in a library that does not report it.
bool nearMemoryLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return false;
    const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[64] = {};
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0)
        return false;
    unsigned long long pages = 0;
    for (const char* c = text; *c >= '0' && *c <= '9'; ++c)
        pages = pages * 10 + unsigned(*c - '0');
    const unsigned long long bytes = pages * unsigned(sysconf(_SC_PAGESIZE));
    return bytes > limit.rlim_cur / 4 * 3;
}

extern "C" void onCpuLimit(int)
{
    _exit(tolvex::exitCpuLimit);
}

extern "C" void onCrash(int)
{
    _exit(nearMemoryLimit() ? tolvex::exitMemoryLimit : tolvex::exitCrashed);
}

// The limit for a reader built with AddressSanitizer, which cannot run
// under an address-space limit: its resident size, looked at often.
void watchResidentSize(const char* mib)
{
    const unsigned long long limit = std::strtoull(mib, nullptr, 10) * 1024 * 1024;
    if (limit == 0)
        return;
    std::thread([limit] {
        const unsigned long long pageSize = unsigned(sysconf(_SC_PAGESIZE));
        for (;;) {
            std::FILE* statm = std::fopen("/proc/self/statm", "re");
            unsigned long long size = 0, resident = 0;
            if (statm) {
                if (std::fscanf(statm, "%llu %llu", &size, &resident) != 2)
                    resident = 0;
                std::fclose(statm);
            }
            if (resident * pageSize > limit)
                _exit(tolvex::exitMemoryLimit);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }).detach();
}

void onNoMemory()
{
    _exit(tolvex::exitMemoryLimit);
}

void installHandlers()
{
    std::set_new_handler(onNoMemory);
    struct sigaction action = {};
    action.sa_handler = onCpuLimit;
    sigaction(SIGXCPU, &action, nullptr);
    // The handlers run on a stack of their own: a crash may come from a
    // stack that is used up.
    static char altStack[64 * 1024];
    stack_t stack = {};
    stack.ss_sp = altStack;
    stack.ss_size = sizeof altStack;
    sigaltstack(&stack, nullptr);
    action.sa_handler = onCrash;
    action.sa_flags = SA_ONSTACK;
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGTRAP, SIGABRT, SIGFPE})
        sigaction(sig, &action, nullptr);
}

// Each request gets the processor time the parent allowed at the start.
void renewCpuBudget()
{
    if (cpuBudget == RLIM_INFINITY)
        return;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const rlim_t used = rlim_t(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + 1;
    rlimit limit{};
    getrlimit(RLIMIT_CPU, &limit);
    limit.rlim_cur = std::min(used + cpuBudget, limit.rlim_max);
    setrlimit(RLIMIT_CPU, &limit);
}

bool writeAll(const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = write(STDOUT_FILENO, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool say(const QByteArray& text)
{
    return writeAll(text.constData(), size_t(text.size()));
}

const char* reason(QPdfDocument::Error error)
{
    switch (error) {
    case QPdfDocument::Error::FileNotFound:
        return "notfound";
    case QPdfDocument::Error::InvalidFileFormat:
        return "format";
    case QPdfDocument::Error::IncorrectPassword:
        return "password";
    case QPdfDocument::Error::UnsupportedSecurityScheme:
        return "security";
    default:
        return "unreadable";
    }
}

bool renderPage(QPdfDocument& document, int page, int width, int height)
{
    if (page < 0 || page >= document.pageCount() || width <= 0 || height <= 0 ||
        qint64(width) * height > maxPixels)
        return say("failed\n");
    const QImage image = document.render(page, QSize(width, height));
    QImage paper(width, height, QImage::Format_RGB32);
    if (image.isNull() || paper.isNull() || image.size() != paper.size())
        return say("failed\n");
    // PDF pages are transparent where nothing is drawn: put them on paper.
    paper.fill(Qt::white);
    {
        QPainter painter(&paper);
        painter.drawImage(0, 0, image);
    }
    if (!say("image " + QByteArray::number(width) + ' ' + QByteArray::number(height) + '\n'))
        return false;
    for (int y = 0; y < height; ++y) {
        if (!writeAll(reinterpret_cast<const char*>(paper.constScanLine(y)), size_t(width) * 4))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    installHandlers();
    rlimit cpu{};
    if (getrlimit(RLIMIT_CPU, &cpu) == 0)
        cpuBudget = cpu.rlim_cur;
    signal(SIGPIPE, SIG_IGN);
    if (const char* mib = std::getenv(tolvex::readerMemoryVariable))
        watchResidentSize(mib);
    if (argc != 2) {
        std::fputs("Usage: tolvex-pdfreader FILE\n", stderr);
        return 64;
    }
    QCoreApplication app(argc, argv);

    // Only a regular file is read; a FIFO or a device could block or never end.
    const int fd = open(argv[1], O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return say(errno == ENOENT || errno == EACCES ? "error notfound\n" : "error unreadable\n")
                   ? 0
                   : 1;
    struct stat st = {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return say("error notregular\n") ? 0 : 1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return say("error unreadable\n") ? 0 : 1;

    QPdfDocument document;
    document.load(&file);
    if (document.status() == QPdfDocument::Status::Loading) {
        QEventLoop loop;
        QObject::connect(&document, &QPdfDocument::statusChanged, &loop, [&loop, &document] {
            if (document.status() != QPdfDocument::Status::Loading)
                loop.quit();
        });
        loop.exec();
    }
    if (document.status() != QPdfDocument::Status::Ready)
        return say(QByteArray("error ") + reason(document.error()) + '\n') ? 0 : 1;

    const int count = document.pageCount();
    QByteArray list = "pages " + QByteArray::number(count) + '\n';
    for (int page = 0; page < count; ++page) {
        const QSizeF size = document.pagePointSize(page);
        list += QByteArray::number(size.width(), 'f', 3) + ' ' +
                QByteArray::number(size.height(), 'f', 3) + '\n';
    }
    if (!say(list))
        return 1;

    char line[128];
    while (std::fgets(line, sizeof line, stdin)) {
        int page = 0, width = 0, height = 0;
        if (std::sscanf(line, "render %d %d %d", &page, &width, &height) != 3)
            return 1;
        renewCpuBudget();
        if (!renderPage(document, page, width, height))
            return 1;
    }
    return 0;
}
