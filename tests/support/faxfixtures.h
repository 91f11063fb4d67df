// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Fax TIFFs made with Ghostscript from known text, as a fax machine would
// send them: G3 at normal (204 x 98 dpi) or fine (204 x 196 dpi) resolution.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace tolvex::test {

// Writes the given lines as a PostScript file and has Ghostscript render it to a G3 TIFF at the
// chosen resolution. The source lies beside the target as path plus ".ps"; it is removed after
// success and stays when gs fails. Each page carries the same lines, and error must not be null,
// since failures write through it.
enum class FaxResolution
{
    Normal,
    Fine
};

// Lines are set in 12 pt Helvetica with Latin-1 accents. Returns false and
// sets error when gs fails.
inline bool makeTextFax(const QString& path, const QStringList& lines, FaxResolution resolution,
                        QString* error, int pages = 1)
{
    // The font is copied without its FID entry, which definefont sets anew, and gets the Latin-1
    // encoding that the octal codes below rely on.
    QByteArray ps = "%!PS\n"
                    "/Helvetica findfont dup length dict begin\n"
                    "{1 index /FID ne {def} {pop pop} ifelse} forall\n"
                    "/Encoding ISOLatin1Encoding def currentdict end\n"
                    "/HelveticaLatin1 exch definefont pop\n";
    for (int page = 0; page < pages; ++page) {
        ps += "/HelveticaLatin1 findfont 12 scalefont setfont\n";
        // Measured in points from the bottom edge: the third line sits at 700, and the 38th
        // reaches 0.
        int y = 740;
        for (const QString& line : lines) {
            QByteArray text;
            for (const char c : line.toLatin1()) {
                const unsigned char u = static_cast<unsigned char>(c);
                // Brackets and backslashes would end or alter the string literal. Bytes from 128
                // up become octal, so 233 is written as \351.
                if (c == '(' || c == ')' || c == '\\')
                    text += '\\' + QByteArray(1, c);
                else if (u >= 128)
                    text += '\\' + QByteArray::number(u, 8);
                else
                    text += c;
            }
            ps += "72 " + QByteArray::number(y) + " moveto (" + text + ") show\n";
            y -= 20;
        }
        ps += "showpage\n";
    }
    const QString source = path + QStringLiteral(".ps");
    QFile file(source);
    if (!file.open(QIODevice::WriteOnly) || file.write(ps) != ps.size()) {
        *error = QStringLiteral("cannot write ") + source;
        return false;
    }
    // Flushes the buffered text to disk before gs reads it.
    file.close();
    QProcess gs;
    gs.start(QStringLiteral("gs"),
             {QStringLiteral("-q"), QStringLiteral("-dNOPAUSE"), QStringLiteral("-dBATCH"),
              QStringLiteral("-dSAFER"), QStringLiteral("-sDEVICE=tiffg3"),
              resolution == FaxResolution::Normal ? QStringLiteral("-r204x98")
                                                  : QStringLiteral("-r204x196"),
              QStringLiteral("-sPAPERSIZE=a4"), QStringLiteral("-sOutputFile=") + path, source});
    if (!gs.waitForFinished(60000) || gs.exitStatus() != QProcess::NormalExit ||
        gs.exitCode() != 0) {
        *error = QStringLiteral("gs failed: ") + QString::fromLocal8Bit(gs.readAllStandardError());
        return false;
    }
    QFile::remove(source);
    return true;
}

} // namespace tolvex::test
