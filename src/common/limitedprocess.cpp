// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/limitedprocess.h"

#include <QCoreApplication>
#include <QProcess>
#include <algorithm>
#include <csignal>
#include <sys/resource.h>

namespace tolvex {

// Caps the memory and processor time of a child process and explains how it ended. limitChild must
// be called before the process starts, because the limits are applied between fork and exec. Once
// the child has finished, childEnd sorts its exit into a ChildEnd, and limitMessage words that for
// the user. childEnd does not return Wall, so a caller that stops a child for taking too long
// passes that value itself.
void limitChild(QProcess& process, const ChildLimits& limits, bool childRaisesCpuLimit)
{
    rlim_t memory = rlim_t(limits.memoryMiB) * 1024 * 1024;
#ifdef TOLVEX_ADDRESS_SANITIZER
    // AddressSanitizer reserves a huge address range at start, which RLIMIT_AS would refuse, so
    // this kind of child gets its memory limit through the environment instead.
    if (childRaisesCpuLimit) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(readerMemoryVariable),
                           QString::number(limits.memoryMiB));
        // Replaces whatever environment was set on process before this call.
        process.setProcessEnvironment(environment);
        memory = RLIM_INFINITY;
    }
#endif
    const rlim_t cpu = rlim_t(limits.cpuSeconds);
    // The soft limit sends SIGXCPU and the hard one kills: 10 seconds give 10 and 12. An
    // unprivileged child can raise its soft limit only up to the hard one, hence no hard limit of
    // ours when it does so.
    const rlim_t cpuHard = childRaisesCpuLimit ? RLIM_INFINITY : cpu + 2;
    // Runs in the child between fork and exec: only async-signal-safe calls.
    process.setChildProcessModifier([memory, cpu, cpuHard] {
        // Never above a limit the session already has: that cannot be raised.
        auto lower = [](int resource, rlim_t soft, rlim_t hard) {
            rlimit now{};
            if (getrlimit(resource, &now) != 0)
                return false;
            // If 12 is wanted but the session's hard limit is 5, both values become 5.
            const rlimit wanted{std::min(soft, now.rlim_max), std::min(hard, now.rlim_max)};
            return setrlimit(resource, &wanted) == 0;
        };
        // A child that cannot be limited exits here and never runs the program.
        if (!lower(RLIMIT_AS, memory, memory) || !lower(RLIMIT_CPU, cpu, cpuHard))
            _exit(127);
    });
}

ChildEnd childEnd(const QProcess& process)
{
    if (process.exitStatus() == QProcess::CrashExit) {
        // Qt keeps the signal that ended the process as its exit code.
        switch (process.exitCode()) {
        case SIGXCPU:
        case SIGKILL: // the hard processor limit, or the kernel out of memory
            return ChildEnd::Cpu;
        default:
            return ChildEnd::Crash;
        }
    }
    // A child that exits by itself reports a limit through these codes. Any other code, including
    // an ordinary failure, counts as Normal.
    switch (process.exitCode()) {
    case exitMemoryLimit:
        return ChildEnd::Memory;
    case exitCpuLimit:
        return ChildEnd::Cpu;
    case exitCrashed:
        return ChildEnd::Crash;
    default:
        return ChildEnd::Normal;
    }
}

QString limitMessage(const QString& file, ChildEnd end, const ChildLimits& limits)
{
    switch (end) {
    case ChildEnd::Memory:
        return QCoreApplication::translate(
                   "tolvex", "Reading %1 was stopped: it needed more than %2 MiB of memory.")
            .arg(file)
            .arg(limits.memoryMiB);
    case ChildEnd::Cpu:
        return QCoreApplication::translate(
                   "tolvex",
                   "Reading %1 was stopped: it needed more than %2 seconds of processor time.")
            .arg(file)
            .arg(limits.cpuSeconds);
    case ChildEnd::Wall:
        return QCoreApplication::translate("tolvex",
                                           "Reading %1 was stopped: it took more than %2 seconds.")
            .arg(file)
            .arg(limits.wallSeconds);
    case ChildEnd::Crash:
        return QCoreApplication::translate("tolvex", "%1 cannot be read: its reader crashed on it.")
            .arg(file);
    case ChildEnd::Normal:
        break;
    }
    return {};
}

} // namespace tolvex
