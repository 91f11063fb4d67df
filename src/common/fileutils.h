// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small file helpers shared by every layer.

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <memory>

namespace tolvex {

// True when path names an existing regular file. Dot-files count like any
// other file: this platform has no hidden or system attribute, and treating
// them as missing would let a phone book be overwritten by an empty one.
bool FileExists(const QString& path);

// Creates folder and any missing parents, each new one open to its owner only
// (0700); true when the folder exists afterwards. An existing folder of the
// program's own name ("tolvex") that this user owns is made 0700 as well.
bool makePrivateFolder(const QString& folder);

// Replaces the file at path by content so that the old file stays whole until
// every byte of the new one has reached the disk: the bytes go to a private
// temporary copy beside it (0600, ".<name>.tvxsave-XXXXXX"), which is synced
// and renamed over path. A symlink is followed to its target. An existing
// file keeps its permission bits; a new one gets newFileMode. Returns the
// reason on failure (the old file untouched, the copy removed), empty on
// success. Stale copies of earlier crashed saves of the same file are
// removed first.
[[nodiscard]] QString replaceFileAtomically(const QString& path, QByteArrayView content,
                                            unsigned newFileMode = 0600);

// Removes in folder the files whose names start with prefix that are ours (owned by
// this user, regular), stale (untouched for minAgeSeconds) and not held by a
// running save (no lock on them). Returns how many were removed.
int removeStaleLeftovers(const QString& folder, const QString& prefix, int minAgeSeconds);

// An exclusive lock on a lock file (created 0600 when missing), held until
// the object goes. The kernel lock ends with the process, so a crash never
// leaves a stale lock behind, and waiters are woken when it is released
// rather than polling for it.
class FileLock
{
public:
    // Waits at most timeoutMs; nullptr with the reason in error otherwise.
    static std::unique_ptr<FileLock> acquire(const QString& path, int timeoutMs, QString& error);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    explicit FileLock(int fd) : m_fd(fd) {}
    int m_fd;
};

// The suffix a document's first bytes call for: ".pdf", ".tif" or ".ps";
// empty when they are none of these.
QString documentSuffix(QByteArrayView head);

// Field n (from 0) of a "|"-separated line; empty when the line has fewer
// fields. Linear in the length of the line.
QString GetField(QStringView line, int n);

// The temporary files of one run, in the order they were named.
class TempFiles
{
public:
    // A fresh "tvx<number><extension>" path in $TEMP (or the system
    // temporary folder). The file is created at once, exclusively and owner-only,
    // so nothing can race or redirect the name before it is used. Returns an
    // empty text when no name could be reserved.
    QString MakeTempFileName(const QString& extension);

    // Deletes every listed file that still exists; the list is kept.
    void DeleteTempFiles();

    const QStringList& tempFiles() const { return m_tempFiles; }

    // The folder MakeTempFileName uses.
    static QString tempFolder();

private:
    QStringList m_tempFiles;
};

} // namespace tolvex
