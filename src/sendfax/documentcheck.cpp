// SPDX-License-Identifier: GPL-3.0-or-later
#include "sendfax/documentcheck.h"

#include "common/fileutils.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace tolvex {

namespace {

// Checks a document on disk in stages (it exists, is a plain file, opens, begins with known bytes)
// and returns the translated text for the first stage that fails, or an empty string when none
// does.
QString tr(const char* text)
{
    return QCoreApplication::translate("tolvex", text);
}

} // namespace

QString documentProblem(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return tr("File %1 not exists.").arg(path);
    // Only a file on disk: a FIFO or a device would block or never end.
    if (!info.isFile())
        return tr("%1 is not a PostScript, PDF or TIFF file, which is all the fax server can "
                  "send. The fax was not sent.")
            .arg(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return tr("The document %1 cannot be read: %2. The fax was not sent.")
            .arg(path, file.errorString());
    // Only the first eight bytes are read, so the cost does not grow with the document, and the
    // name's extension plays no part.
    if (documentSuffix(file.read(8)).isEmpty())
        return tr("%1 is not a PostScript, PDF or TIFF file, which is all the fax server can "
                  "send. The fax was not sent.")
            .arg(path);
    return {};
}

} // namespace tolvex
