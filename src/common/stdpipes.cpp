// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/stdpipes.h"

#include "common/userinterface.h"

#include <QCoreApplication>
#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvex {

namespace {

constexpr size_t CHUNK_SIZE = 65536;

// Writes all of data, resuming after partial writes and interrupted calls.
bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

} // namespace

void CopyStdinToFile(UserInterface& ui, const QString& path, int inputFd)
{
    // The name was reserved owner-only by MakeTempFileName; O_NOFOLLOW keeps a
    // symlink planted in its place from redirecting the print job.
    const QByteArray nativePath = QFile::encodeName(path);
    const int out = path.isEmpty() ? -1
                                   : ::open(nativePath.constData(),
                                            O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                                            S_IRUSR | S_IWUSR);
    const auto reportFailure = [&ui, &path] {
        ui.message(
            QCoreApplication::translate("tolvex", "error creating file over api functions!"));
        ui.message(path);
    };
    if (out < 0) {
        reportFailure();
        return;
    }

    const auto buffer = std::make_unique<char[]>(CHUNK_SIZE);
    bool written = true;
    for (;;) {
        const ssize_t got = ::read(inputFd, buffer.get(), CHUNK_SIZE);
        if (got < 0 && errno == EINTR)
            continue;
        // End of input, or a failed read, ends the copy.
        if (got <= 0)
            break;
        if (!writeAll(out, buffer.get(), static_cast<size_t>(got))) {
            written = false;
            break;
        }
    }
    struct stat st
    {
    };
    const bool regular = ::fstat(out, &st) == 0 && S_ISREG(st.st_mode);
    // Only a file on disk can be flushed; fsync refuses anything else.
    if (regular)
        written = ::fsync(out) == 0 && written;
    written = ::close(out) == 0 && written;
    if (!written) {
        // Part of a print job must never go out as if it were all of it: the
        // file is removed, as if it could not be created.
        if (regular)
            ::unlink(nativePath.constData());
        reportFailure();
    }
}

} // namespace tolvex
