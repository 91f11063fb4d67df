#include "common/fileutils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <random>
#include <unistd.h>
#include <utility>

namespace tolvex {

bool makePrivateFolder(const QString& folder)
{
    QDir dir(folder);
    if (dir.exists())
        return true;
    const QString parent = QFileInfo(dir.absolutePath()).path();
    if (parent != dir.absolutePath() && !makePrivateFolder(parent))
        return false;
    return QDir().mkdir(dir.absolutePath(),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner) ||
           dir.exists();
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
        int fd;
        do {
            fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        0600);
        } while (fd < 0 && errno == EINTR);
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
