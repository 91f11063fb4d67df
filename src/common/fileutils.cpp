// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/fileutils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace tolvex {

bool makePrivateFolder(const QString& folder)
{
    QDir dir(folder);
    if (dir.exists()) {
        // The program's own folder, as earlier builds left it open to all.
        struct stat st
        {
        };
        const QByteArray native = QFile::encodeName(dir.absolutePath());
        if (dir.dirName() == QLatin1String("tolvex") && ::lstat(native.constData(), &st) == 0 &&
            S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) != 0)
            ::chmod(native.constData(), st.st_mode & 0700);
        return true;
    }
    const QString parent = QFileInfo(dir.absolutePath()).path();
    if (parent != dir.absolutePath() && !makePrivateFolder(parent))
        return false;
    return QDir().mkdir(dir.absolutePath(),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner) ||
           dir.exists();
}

namespace {

// Marks a save's temporary copy; the sweep below removes only such names.
const QString SAVE_MARK = QStringLiteral(".tvxsave-");
// A copy untouched this long whose writer holds no lock is a crashed save's.
constexpr int STALE_SECONDS = 60;

int openRetrying(const char* path, int flags, mode_t mode = 0)
{
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// write() until all is written; 0 or the errno of the failure.
int writeAll(int fd, QByteArrayView content)
{
    const char* data = content.data();
    qsizetype left = content.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return EIO;
        data += n;
        left -= n;
    }
    return 0;
}

QString randomSuffix()
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    QString out;
    for (int i = 0; i < 6; ++i)
        out += QLatin1Char(letters[device() % (sizeof(letters) - 1)]);
    return out;
}

} // namespace

int removeStaleLeftovers(const QString& folder, const QString& prefix, int minAgeSeconds)
{
    const QByteArray dirPath = QFile::encodeName(folder);
    DIR* dir = ::opendir(dirPath.constData());
    if (!dir)
        return 0;
    const int dirFd = ::dirfd(dir);
    const QByteArray start = QFile::encodeName(prefix);
    const time_t now = ::time(nullptr);
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArrayView name(entry->d_name);
        if (!name.startsWith(start))
            continue;
        // Opened without following links and without blocking on a fifo: only
        // a plain file of ours can pass.
        const int fd =
            ::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st
        {
        };
        const bool candidate = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                               st.st_uid == ::getuid() && now - st.st_mtime >= minAgeSeconds &&
                               ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (candidate) {
            // Still the same file under that name: another sweep may have
            // raced us to it.
            struct stat again
            {
            };
            if (::fstatat(dirFd, entry->d_name, &again, AT_SYMLINK_NOFOLLOW) == 0 &&
                again.st_ino == st.st_ino && again.st_dev == st.st_dev &&
                ::unlinkat(dirFd, entry->d_name, 0) == 0)
                ++removed;
        }
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

QString replaceFileAtomically(const QString& path, QByteArrayView content, unsigned newFileMode)
{
    QString target = path;
    const QFileInfo link(path);
    if (link.isSymLink()) {
        // The file the link leads to is replaced, not the link.
        target = link.canonicalFilePath();
        if (target.isEmpty())
            target = link.symLinkTarget(); // a dangling link: create its target
    }
    const QByteArray nativeTarget = QFile::encodeName(target);

    struct stat st
    {
    };
    const bool exists = ::stat(nativeTarget.constData(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode))
        return qt_error_string(EISDIR);
    const mode_t mode = exists ? (st.st_mode & 07777) : (newFileMode & 07777);

    const QFileInfo info(target);
    const QString folder = info.absolutePath();
    const QString prefix = u'.' + info.fileName() + SAVE_MARK;
    removeStaleLeftovers(folder, prefix, STALE_SECONDS);

    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = QFile::encodeName(folder + u'/' + prefix + randomSuffix());
        fd = openRetrying(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0600);
        if (fd < 0 && errno != EEXIST)
            return qt_error_string(errno);
    }
    if (fd < 0)
        return qt_error_string(EEXIST);

    // Held until the copy has its final name, so a sweep never takes it.
    ::flock(fd, LOCK_EX);
    // Data smaller than a buffer would only be written at close: unbuffered
    // writes and fsync make a full disk show here, before the rename.
    int error = writeAll(fd, content);
    if (!error && ::fsync(fd) != 0)
        error = errno;
    if (!error && mode != 0600 && ::fchmod(fd, mode) != 0)
        error = errno;
    if (!error && ::rename(temp.constData(), nativeTarget.constData()) != 0)
        error = errno;
    if (error) {
        ::unlink(temp.constData());
        ::close(fd);
        return qt_error_string(error);
    }
    ::close(fd);
    // The rename itself reaches the disk with the folder.
    const int dirFd =
        openRetrying(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return {};
}

std::unique_ptr<FileLock> FileLock::acquire(const QString& path, int timeoutMs, QString& error)
{
    const int fd = openRetrying(QFile::encodeName(path).constData(),
                                O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = qt_error_string(errno);
        return nullptr;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return std::unique_ptr<FileLock>(new FileLock(fd));
    if (errno != EWOULDBLOCK) {
        error = qt_error_string(errno);
        ::close(fd);
        return nullptr;
    }

    // A blocking flock() is queued in the kernel and woken at the release,
    // so a writer that locks again at once cannot starve this one the way
    // polling would be starved. It has no timeout: it waits on a helper
    // thread, which, when we gave up, releases the lock as soon as it gets it.
    struct Wait
    {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        bool abandoned = false;
        int result = 0;
    };
    auto wait = std::make_shared<Wait>();
    std::thread([wait, fd] {
        int result;
        do {
            result = ::flock(fd, LOCK_EX) == 0 ? 0 : errno;
        } while (result == EINTR);
        std::unique_lock guard(wait->mutex);
        wait->finished = true;
        wait->result = result;
        if (wait->abandoned) {
            ::close(fd); // closing releases the lock
            return;
        }
        wait->done.notify_one();
    }).detach();

    std::unique_lock guard(wait->mutex);
    if (!wait->done.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                             [&] { return wait->finished; })) {
        wait->abandoned = true;
        error = QCoreApplication::translate(
                    "tolvex::FileLock", "another program kept it locked for more than %1 seconds")
                    .arg(timeoutMs / 1000.0, 0, 'g', 2);
        return nullptr;
    }
    if (wait->result != 0) {
        error = qt_error_string(wait->result);
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<FileLock>(new FileLock(fd));
}

FileLock::~FileLock()
{
    ::close(m_fd);
}

bool FileExists(const QString& path)
{
    if (path.isEmpty())
        return false;
    // isFile() follows symlinks: a link to a regular file is that file, a
    // dangling link or a folder is not.
    return QFileInfo(path).isFile();
}

QString GetField(QStringView line, int n)
{
    if (n < 0)
        return {};
    // One pass: skip n separators, then take up to the next one. Fields are
    // short, so a plain loop beats a vectorised search started per field.
    const QChar* p = line.data();
    const QChar* const end = p + line.size();
    for (int i = 0; i < n; ++i) {
        while (p != end && *p != u'|')
            ++p;
        if (p == end)
            return {}; // fewer than n + 1 fields
        ++p;
    }
    const QChar* q = p;
    while (q != end && *q != u'|')
        ++q;
    return QString(p, q - p);
}

QString TempFiles::tempFolder()
{
    const QString temp = qEnvironmentVariable("TEMP");
    return temp.isEmpty() ? QDir::tempPath() : temp;
}

QString documentSuffix(QByteArrayView head)
{
    if (head.startsWith("%PDF-"))
        return QStringLiteral(".pdf");
    if (head.startsWith(QByteArrayView("II*\0", 4)) || head.startsWith(QByteArrayView("MM\0*", 4)))
        return QStringLiteral(".tif");
    if (head.startsWith("%!") || head.startsWith("\x04%!") ||
        head.startsWith(QByteArrayView("\xc5\xd0\xd3\xc6", 4)))
        return QStringLiteral(".ps");
    return {};
}

QString TempFiles::MakeTempFileName(const QString& extension)
{
    QString folder = tempFolder();
    if (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    const QString prefix = (folder == u"/" ? folder : folder + u'/') + u"tvx";

    // A fresh generator at every call, seeded from the clock and the system's
    // entropy, so two runs started in the same tick do not walk the same names.
    std::random_device device;
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    std::seed_seq seed{device(), device(), static_cast<unsigned>(ticks),
                       static_cast<unsigned>(static_cast<unsigned long long>(ticks) >> 32)};
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);

    // Every name is reserved by creating it exclusively: an existing file, a
    // folder or a planted symlink all give EEXIST and another number is tried.
    // Random numbers first; should they keep hitting taken names, walk all of
    // them once, so a free name is found whenever one is left.
    constexpr int names = 100000;
    constexpr int randomTries = 100;
    int number = 0;
    for (int attempt = 0; attempt < randomTries + names; ++attempt) {
        if (attempt < randomTries)
            number = std::min(static_cast<int>(uniform(generator) * names), names - 1);
        else
            number = (number + 1) % names;
        const QString path = prefix + QString::number(number) + extension;
        const QByteArray native = QFile::encodeName(path);
        const int fd = openRetrying(native.constData(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            m_tempFiles.append(path);
            return path;
        }
        if (errno != EEXIST)
            break; // the folder itself is unusable; another number will not help
    }
    return {};
}

void TempFiles::DeleteTempFiles()
{
    for (const QString& path : std::as_const(m_tempFiles)) {
        if (FileExists(path))
            QFile::remove(path);
    }
}

} // namespace tolvex
