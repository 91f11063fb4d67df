#pragma once
// Small file helpers shared by every layer.

#include <QString>
#include <QStringList>
#include <QStringView>

namespace tolvex {

// True when path names an existing regular file. Dot-files count like any
// other file: this platform has no hidden or system attribute, and treating
// them as missing would let a phone book be overwritten by an empty one.
bool FileExists(const QString& path);

// Creates folder and any missing parents, each new one open to its owner only
// (0700); true when the folder exists afterwards.
bool makePrivateFolder(const QString& folder);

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
