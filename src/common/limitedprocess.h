// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Outside documents are read by child processes that run with limits on
// memory, processor time and wall time, so that a hostile file ends one child
// and never the program. The child's own limits are set between fork and
// exec; the wall time is the parent's to watch.

#include <QString>

// AddressSanitizer reserves terabytes of address space at start, so a
// sanitized child cannot run under an address-space limit; the PDF reader
// watches its resident size instead.
#if defined(__SANITIZE_ADDRESS__)
#define TOLVEX_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOLVEX_ADDRESS_SANITIZER 1
#endif
#endif

class QProcess;

namespace tolvex {

struct ChildLimits
{
    qint64 memoryMiB = 1024; // address space
    int cpuSeconds = 30;     // processor time of one request
    int wallSeconds = 60;    // time of one request, seen from the parent
};

// How a limited child ended.
enum class ChildEnd
{
    Normal,
    Memory,
    Cpu,
    Wall,
    Crash
};

// Exit codes by which a reader that catches its own limit says which one
// passed (the codes of sysexits.h's free range).
inline constexpr int exitMemoryLimit = 90;
inline constexpr int exitCpuLimit = 91;
inline constexpr int exitCrashed = 92;

// Where a reader built with AddressSanitizer finds its memory limit in MiB.
inline constexpr char readerMemoryVariable[] = "TOLVEX_READER_MEMORY_MIB";

// Makes the process start with the memory and processor limits. The hard
// processor limit is left open when the child is our own reader, which
// raises its soft limit per request; otherwise it follows the soft one
// closely, so that a child that ignores SIGXCPU is killed.
void limitChild(QProcess& process, const ChildLimits& limits, bool childRaisesCpuLimit);

// The end of a finished process: a limit it passed, a crash, or a normal end
// (whatever its exit code). A process the parent stopped for taking too long
// is the caller's to know.
ChildEnd childEnd(const QProcess& process);

// The message for a document whose reader passed a limit; it names the file
// and the limit.
QString limitMessage(const QString& file, ChildEnd end, const ChildLimits& limits);

} // namespace tolvex
