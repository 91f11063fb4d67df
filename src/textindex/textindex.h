// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The local full-text index of received faxes: one SQLite database per user
// and server, with an FTS5 table of each page's recognised text and the word
// boxes the viewer highlights. The text never leaves this machine.

#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <memory>

class QSqlDatabase;

namespace tolvex {

// A fax as the server lists it. A fax of the same name with another size or
// time is a different fax and is read again.
struct IndexedFaxKey
{
    QString file; // the name in the server's recvq folder
    qint64 size = 0;
    qint64 time = 0; // seconds since the epoch, as the listing gives it
    bool operator==(const IndexedFaxKey&) const = default;
};

struct RecognisedWord
{
    QRectF box; // fraction of the page's width and height (0..1)
    QString text;
};

struct RecognisedPage
{
    QString text;
    QList<RecognisedWord> words;
};

struct SearchHit
{
    QString file;
    int page = 0;   // the first page that matches, from 0
    qint64 row = 0; // that page's row in the index
};

class TextIndex
{
public:
    TextIndex();
    ~TextIndex();
    TextIndex(const TextIndex&) = delete;
    TextIndex& operator=(const TextIndex&) = delete;

    // $XDG_DATA_HOME/tolvex/textindex-<user>@<server>.sqlite, the names kept
    // to characters that are safe in a file name ($TOLVEX_TEXTINDEX_DIR, when
    // set, in place of the folder).
    static QString defaultPath(const QString& user, const QString& server);

    // Opens (or creates) the database at path, 0600 in a 0700 folder. A file
    // that is not a sound index is renamed aside (setAsidePath()) and a new
    // one started; false only when no index can be had at all.
    [[nodiscard]] bool open(const QString& path);
    void close();
    bool isOpen() const;
    QString errorString() const { return m_error; }
    // Where a damaged file was moved at the last open; empty when none was.
    QString setAsidePath() const { return m_setAside; }

    // Whether this fax, with this size and time, has been read.
    bool contains(const IndexedFaxKey& key) const;
    // Every fax in the index.
    QList<IndexedFaxKey> faxes() const;
    // Stores a fax's pages in one transaction, replacing an older version.
    // A fax that could not be read is stored with no pages, so that it is
    // not read again until it changes.
    [[nodiscard]] bool store(const IndexedFaxKey& key, const QList<RecognisedPage>& pages);
    // Drops every fax whose file is not among listed.
    [[nodiscard]] bool keepOnly(const QStringList& listed);
    // Words and "phrases" as the user types them; every word must occur
    // (the last one may be unfinished). Accents and case do not matter.
    QList<SearchHit> search(const QString& userText) const;
    // Plain text around the first match on the hit's page.
    QString snippet(const SearchHit& hit, const QString& userText) const;
    // The boxes of the words on a page of a fax that match userText.
    QList<QRectF> matchBoxes(const QString& file, int page, const QString& userText) const;
    // The boxes of those words that match userText.
    static QList<QRectF> matchWords(const QList<RecognisedWord>& words, const QString& userText);
    // Pages stored for a fax.
    int pageCount(const QString& file) const;

    // The FTS5 query for what the user typed; empty when there is nothing to
    // look for.
    static QString ftsQuery(const QString& userText);

    // Deletes the database at path with its journal files and the damaged
    // copies set aside beside it.
    static bool remove(const QString& path);

private:
    bool openAt(const QString& path);
    bool setAside(const QString& path);
    QSqlDatabase db() const;

    QString m_connection;
    QString m_path;
    QString m_error;
    QString m_setAside;
};

} // namespace tolvex
