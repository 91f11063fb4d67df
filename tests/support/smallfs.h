// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small tmpfs on a private folder, for running a disk full on purpose.
// Mounting needs root (the tests run as root in CI); elsewhere mounted() is
// false and error() says why, so that the test can skip with that message.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace tolvex::test {

class SmallFilesystem
{
public:
    explicit SmallFilesystem(int kilobytes = 256)
    {
        if (!m_dir.isValid()) {
            m_error = QStringLiteral("no temporary folder");
            return;
        }
        const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k,mode=0700";
        if (::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", 0,
                    options.constData()) != 0) {
            m_error = QStringLiteral("cannot mount a tmpfs: %1")
                          .arg(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        m_mounted = true;
    }

    ~SmallFilesystem()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
    }

    SmallFilesystem(const SmallFilesystem&) = delete;
    SmallFilesystem& operator=(const SmallFilesystem&) = delete;

    bool mounted() const { return m_mounted; }
    QString error() const { return m_error; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

    // Takes every free block, so that the next write of data fails with
    // "No space left on device" (creating an empty file still works).
    bool fill()
    {
        const int fd = ::open(QFile::encodeName(filePath(QStringLiteral(".filler"))).constData(),
                              O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const QByteArray chunk(1024, 'f');
        while (::write(fd, chunk.constData(), chunk.size()) > 0) {
        }
        const bool full = errno == ENOSPC;
        const QByteArray one(1, 'f');
        while (::write(fd, one.constData(), 1) > 0) {
        }
        ::close(fd);
        return full;
    }

    // Frees what fill() took.
    void release() { QFile::remove(filePath(QStringLiteral(".filler"))); }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    QString m_error;
};

} // namespace tolvex::test
