// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/installpaths.h"

#include "common/installlayout.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace tolvex {

namespace {

// Locates installed parts from the running executable's folder. Each lookup first tries beside the
// executable, then builds a path from the layout's relative folders; that second path is not
// checked, so callers must handle a missing part themselves.
QString fromBin(const QString& dirFromBin)
{
    // cleanPath folds ".." in the text without touching the disk: /opt/x/bin with ../lib gives
    // /opt/x/lib.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1Char('/') + dirFromBin);
}

} // namespace

QString installedPart(const QString& dirFromBin, const QString& name)
{
    const QString beside = QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
    if (QFileInfo(beside).isFile())
        return beside;
    return fromBin(dirFromBin) + QLatin1Char('/') + name;
}

QString componentPluginPath()
{
    return installedPart(QString::fromLatin1(layout::componentDir),
                         QStringLiteral("libtolvex-hylafax.so"));
}

QString registrationScriptPath()
{
    return installedPart(QString::fromLatin1(layout::libexecDir), QStringLiteral("quorvel.py"));
}

QString printWatcherPath()
{
    return installedPart(QString::fromLatin1(layout::libexecDir),
                         QStringLiteral("tolvex-printwatch"));
}

QString translationsFolder(const QString& binFromHere)
{
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/translations");
    if (QFileInfo(beside).isDir())
        return beside;
    const QString dataDir = QString::fromLatin1(layout::dataDir);
    // dataDir counts from the program folder, so binFromHere has to come first: from
    // /opt/x/helpers, ../bin and then a dataDir of ../share give /opt/x/share.
    return fromBin(binFromHere.isEmpty() ? dataDir : binFromHere + QLatin1Char('/') + dataDir) +
           QStringLiteral("/translations");
}

} // namespace tolvex
