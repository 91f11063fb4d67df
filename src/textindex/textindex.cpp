// SPDX-License-Identifier: GPL-3.0-or-later
#include "textindex/textindex.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QVariant>
#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvex {

namespace {

// Keeps the recognised text of faxes in an SQLite file and answers searches over it. One fax is
// spread over three tables tied together by its id: a row in faxes, a row per page in words for
// the boxes, and a row per page in the full-text table pages, whose rowid is computed from id and
// page. open() has to succeed before the stored data can be read or written; until then the
// methods return empty or false results. Typed text goes through parse() both for the FTS5 query
// and for highlighting, so the two split it alike. The database handle is not a member but is
// looked up by connection name whenever it is needed.
QAtomicInt connectionCounter;

// Bumped when the tables change; an index of another version is rebuilt.
constexpr int schemaVersion = 1;

// A page's row in the text table is the fax's id shifted by this many bits
// plus the page, so that a fax's pages are one range of rows.
constexpr int pageBits = 20;

// Escapes anything but ASCII letters, digits, dot, hyphen and underscore as a percent sign and hex
// code: "a b" becomes "a%20b" and a slash "%2f", so a name cannot add a folder level. An "@"
// becomes "%40", which leaves the one defaultPath() puts between user and server as the only one.
QString safeName(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        if (c.isLetterOrNumber() && c.unicode() < 128)
            out += c;
        else if (c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char('_'))
            out += c;
        else
            out += QLatin1Char('%') +
                   QString::number(c.unicode(), 16).rightJustified(2, QLatin1Char('0'));
    }
    return out;
}

// Lower case without accents, as the index's tokenizer folds them.
QString fold(const QString& word)
{
    // Decomposition turns "ü" into "u" plus a combining mark, and the loop then drops the mark:
    // "Müller" ends as "muller".
    const QString decomposed = word.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() == QChar::Mark_NonSpacing ||
            c.category() == QChar::Mark_SpacingCombining || c.category() == QChar::Mark_Enclosing)
            continue;
        out += c.toLower();
    }
    return out;
}

// One unit of a search. Its words must follow each other in the index, and prefix concerns only
// the last of them. parse() hands out no Term without words, which ftsQuery() relies on when it
// calls words.first().
struct Term
{
    QStringList words; // folded, punctuation gone
    bool prefix = false;
};

QStringList splitWords(const QString& text)
{
    // Folding comes before the split because combining marks are neither \p{L} nor \p{N}: a
    // decomposed accent would otherwise cut its word in two. Text of punctuation alone gives an
    // empty list.
    static const QRegularExpression nonWord(QStringLiteral("[^\\p{L}\\p{N}]+"));
    QStringList words = fold(text).split(nonWord, Qt::SkipEmptyParts);
    return words;
}

// Bare words are prefixes, so that the list narrows while the user types;
// a phrase is exact unless its closing quote has not been typed yet.
QList<Term> parse(const QString& userText)
{
    QList<Term> terms;
    qsizetype i = 0;
    const qsizetype n = userText.size();
    // Each pass moves i forward. For example, foo "bar baz" 47 gives three terms: foo as a prefix,
    // "bar baz" exact, and 47 as a prefix.
    while (i < n) {
        const QChar c = userText.at(i);
        if (c.isSpace()) {
            ++i;
            continue;
        }
        if (c == QLatin1Char('"')) {
            const qsizetype end = userText.indexOf(QLatin1Char('"'), i + 1);
            // With no closing quote the length is -1, which makes mid() take everything up to the
            // end.
            const QString phrase = userText.mid(i + 1, end < 0 ? -1 : end - i - 1);
            Term term{splitWords(phrase), end < 0};
            if (!term.words.isEmpty())
                terms << term;
            i = end < 0 ? n : end + 1;
            continue;
        }
        qsizetype end = i;
        // A quote ends a bare word even without a blank before it, so ab"cd" is read as the word
        // ab and then the phrase cd.
        while (end < n && !userText.at(end).isSpace() && userText.at(end) != QLatin1Char('"'))
            ++end;
        // "4711-a" is two words to the tokenizer: keep them one phrase.
        Term term{splitWords(userText.mid(i, end - i)), true};
        if (!term.words.isEmpty())
            terms << term;
        i = end;
    }
    return terms;
}

} // namespace

// Only picks a connection name; nothing is opened. Qt keeps its connections in one registry for
// the process, so each object needs a name of its own. Relaxed ordering is enough, as only the
// uniqueness of the number matters.
TextIndex::TextIndex()
    : m_connection(
          QStringLiteral("tolvex-textindex-%1").arg(connectionCounter.fetchAndAddRelaxed(1)))
{
}

TextIndex::~TextIndex()
{
    close();
}

QString TextIndex::defaultPath(const QString& user, const QString& server)
{
    // TOLVEX_TEXTINDEX_DIR keeps test runs out of the user's own folder.
    QString folder = qEnvironmentVariable("TOLVEX_TEXTINDEX_DIR");
    // A relative path counts as unset, here and for XDG_DATA_HOME below, so the index's place does
    // not depend on the working directory.
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder)) {
        QString base = qEnvironmentVariable("XDG_DATA_HOME");
        if (base.isEmpty() || !QDir::isAbsolutePath(base))
            base = QDir::homePath() + QStringLiteral("/.local/share");
        folder = base + QStringLiteral("/tolvex");
    }
    return folder + QStringLiteral("/textindex-") + safeName(user) + QLatin1Char('@') +
           safeName(server) + QStringLiteral(".sqlite");
}

bool TextIndex::isOpen() const
{
    return !m_path.isEmpty() && QSqlDatabase::contains(m_connection) && db().isOpen();
}

QSqlDatabase TextIndex::db() const
{
    // The false keeps a mere lookup from opening the connection. The returned handle shares the
    // connection, so no copy may be alive when close() removes it.
    return QSqlDatabase::database(m_connection, false);
}

void TextIndex::close()
{
    if (QSqlDatabase::contains(m_connection)) {
        {
            // The inner block destroys this handle before removeDatabase(), which expects that
            // nobody still uses the connection.
            QSqlDatabase d = QSqlDatabase::database(m_connection, false);
            d.close();
        }
        QSqlDatabase::removeDatabase(m_connection);
    }
    m_path.clear();
}

bool TextIndex::open(const QString& path)
{
    // Lets one object be opened again on another path, with the results of the previous open
    // forgotten.
    close();
    m_setAside.clear();
    m_error.clear();
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) {
        m_error =
            QCoreApplication::translate("tolvex::TextIndex", "The folder %1 cannot be created.")
                .arg(info.absolutePath());
        return false;
    }
    ::chmod(QFile::encodeName(info.absolutePath()).constData(), 0700);
    if (openAt(path))
        return true;
    // Drops the connection, also after a half-finished openAt(), before the file is renamed and
    // the same connection name is registered again.
    close();
    // Not a sound index: keep the file for whoever wants to look at it and
    // start again, since everything in it can be read anew from the server.
    if (!QFileInfo::exists(path) || !setAside(path))
        return false;
    // The path is free now, so openAt() creates an empty file and builds the tables in it. A file
    // of another schemaVersion comes this way too. After such a restart errorString() still tells
    // why the old file was refused.
    return openAt(path);
}

bool TextIndex::setAside(const QString& path)
{
    // remove() finds these copies by the ".damaged-" part, so the two must change together. The
    // time in milliseconds keeps repeated copies apart, as QFile::rename() does not overwrite an
    // existing file.
    const QString aside =
        path + QStringLiteral(".damaged-") +
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddhhmmsszzz"));
    if (!QFile::rename(path, aside)) {
        m_error = QCoreApplication::translate("tolvex::TextIndex",
                                              "The damaged index %1 cannot be moved aside.")
                      .arg(path);
        return false;
    }
    // The journal files belong to the old database: commits may exist only in its -wal file, and
    // under their old names they would lie beside the new database.
    for (const char* suffix : {"-wal", "-shm"}) {
        const QString extra = path + QLatin1String(suffix);
        if (QFileInfo::exists(extra))
            QFile::rename(extra, aside + QLatin1String(suffix));
    }
    m_setAside = aside;
    return true;
}

bool TextIndex::openAt(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    // Created owner-only before SQLite sees it; its journal files take the
    // database's permissions.
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    // A symbolic link as the last part of the path also fails here, because of O_NOFOLLOW. The
    // mode given to open() counts only for a new file; the fchmod() below narrows one that already
    // existed. An empty file is a valid empty database to SQLite.
    if (fd < 0) {
        m_error =
            QCoreApplication::translate("tolvex::TextIndex", "The index %1 cannot be opened: %2")
                .arg(path, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    ::fchmod(fd, 0600);
    ::close(fd);

    {
        // If opening fails, the connection stays registered while m_path is still empty; close()
        // therefore goes by the connection's name and not by m_path.
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        d.setDatabaseName(path);
        d.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (!d.open()) {
            m_error = d.lastError().text();
            return false;
        }
    }
    m_path = path;
    QSqlDatabase d = db();
    QSqlQuery q(d);
    auto exec = [&](const QString& sql) {
        if (q.exec(sql))
            return true;
        m_error = q.lastError().text();
        return false;
    };
    // SQLite reads the file lazily, so d.open() can succeed on something that is no database; this
    // is the first statement that really looks. A sound file gives the single row "ok", any other
    // text describes a problem.
    if (!exec(QStringLiteral("PRAGMA quick_check")) || !q.next() ||
        q.value(0).toString() != QLatin1String("ok")) {
        // exec() has filled m_error if the statement itself failed; a check that ran but did not
        // say "ok" has left no message yet.
        if (m_error.isEmpty())
            m_error = QCoreApplication::translate("tolvex::TextIndex", "The index %1 is damaged.")
                          .arg(path);
        return false;
    }
    q.finish();
    if (!exec(QStringLiteral("PRAGMA user_version")) || !q.next())
        return false;
    const int version = q.value(0).toInt();
    q.finish();
    // Zero is the version of a database that is new or whose set-up was cut short. The number is
    // written after all tables exist and they are created with IF NOT EXISTS, so the next open
    // completes an interrupted set-up.
    if (version != 0 && version != schemaVersion) {
        m_error =
            QCoreApplication::translate("tolvex::TextIndex", "The index %1 is of another version.")
                .arg(path);
        return false;
    }
    // WAL with full syncs at commit: a stored fax survives kill -9 and a
    // power cut, and a search never waits for a writer.
    if (!exec(QStringLiteral("PRAGMA journal_mode=WAL")) ||
        !exec(QStringLiteral("PRAGMA synchronous=FULL")) ||
        !exec(QStringLiteral("CREATE TABLE IF NOT EXISTS faxes(id INTEGER PRIMARY KEY, "
                             "file TEXT NOT NULL UNIQUE, size INTEGER NOT NULL, "
                             "time INTEGER NOT NULL, page_count INTEGER NOT NULL)")) ||
        !exec(QStringLiteral("CREATE TABLE IF NOT EXISTS words(fax INTEGER NOT NULL, "
                             "page INTEGER NOT NULL, boxes BLOB NOT NULL, "
                             "PRIMARY KEY(fax, page)) WITHOUT ROWID")) ||
        !exec(QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS pages USING fts5(body, "
                             "tokenize = 'unicode61 remove_diacritics 2', prefix = '2 3')")) ||
        !exec(QStringLiteral("PRAGMA user_version=%1").arg(schemaVersion)))
        return false;
    return true;
}

// Asks only the faxes table, so a fax stored without pages counts as read. A closed index or a
// failed query gives false, the same answer as for an unknown fax.
bool TextIndex::contains(const IndexedFaxKey& key) const
{
    if (!isOpen())
        return false;
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT 1 FROM faxes WHERE file = ? AND size = ? AND time = ?"));
    q.addBindValue(key.file);
    q.addBindValue(key.size);
    q.addBindValue(key.time);
    return q.exec() && q.next();
}

// An empty list can also mean that the index is closed or the query failed.
QList<IndexedFaxKey> TextIndex::faxes() const
{
    QList<IndexedFaxKey> out;
    if (!isOpen())
        return out;
    QSqlQuery q(db());
    if (!q.exec(QStringLiteral("SELECT file, size, time FROM faxes ORDER BY file")))
        return out;
    while (q.next())
        out.append({q.value(0).toString(), q.value(1).toLongLong(), q.value(2).toLongLong()});
    return out;
}

// Zero stands for an unknown fax, a closed index and a fax stored without pages alike; contains()
// tells the last one apart.
int TextIndex::pageCount(const QString& file) const
{
    if (!isOpen())
        return 0;
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT page_count FROM faxes WHERE file = ?"));
    q.addBindValue(file);
    return q.exec() && q.next() ? q.value(0).toInt() : 0;
}

namespace {

// Deletes a fax from all three tables and must run inside the caller's transaction, or a failure
// halfway would leave part of it. The pages go as one range of rows: for id 3 from 3145728 up to,
// but not including, 4194304. On failure q still holds the error for the caller.
bool dropFax(QSqlQuery& q, qint64 id)
{
    q.prepare(QStringLiteral("DELETE FROM pages WHERE rowid >= ? AND rowid < ?"));
    q.addBindValue(id << pageBits);
    q.addBindValue((id + 1) << pageBits);
    if (!q.exec())
        return false;
    for (const char* sql : {"DELETE FROM words WHERE fax = ?", "DELETE FROM faxes WHERE id = ?"}) {
        q.prepare(QLatin1String(sql));
        q.addBindValue(id);
        if (!q.exec())
            return false;
    }
    return true;
}

// Per word: left, top, width and height in 65535ths of the page (a small
// fraction of a fax pixel), big-endian, then the word's length and UTF-8
// bytes. A quarter of the size of the same as JSON.
QByteArray encodeBoxes(const QList<RecognisedWord>& words)
{
    QByteArray out;
    out.reserve(words.size() * 16);
    const auto put16 = [&out](double fraction) {
        // A fraction outside 0..1 is clamped so that it fits 16 bits. For example, 0.5 gives
        // 32767.5, rounded to 32768 and written as the bytes 80 00 in hex.
        const auto v = quint16(std::lround(std::clamp(fraction, 0.0, 1.0) * 65535.0));
        out.append(char(v >> 8)).append(char(v & 0xff));
    };
    for (const RecognisedWord& w : words) {
        // The length is stored in a single byte, hence the cap at 255 bytes.
        QByteArray text = w.text.toUtf8().left(255);
        // Never half a character.
        while (!text.isEmpty() && QString::fromUtf8(text).toUtf8() != text)
            text.chop(1);
        put16(w.box.x());
        put16(w.box.y());
        put16(w.box.width());
        put16(w.box.height());
        out.append(char(text.size())).append(text);
    }
    return out;
}

// Reads what encodeBoxes() wrote; the two must change together. A record is four 16-bit numbers, a
// length byte and the text, so "Fax" takes 9 + 3 = 12 bytes and the next word starts 12 further
// on. Data that ends inside a record yields the words before it.
QList<RecognisedWord> decodeBoxes(const QByteArray& data)
{
    QList<RecognisedWord> words;
    const auto get16 = [&data](qsizetype at) {
        // Without the cast to quint8 a byte of 0x80 or more could be taken as a negative char and
        // spoil the number.
        return double((quint8(data[at]) << 8) | quint8(data[at + 1])) / 65535.0;
    };
    qsizetype at = 0;
    while (at + 9 <= data.size()) {
        const qsizetype length = quint8(data[at + 8]);
        if (at + 9 + length > data.size())
            break;
        words.append({QRectF(get16(at), get16(at + 2), get16(at + 4), get16(at + 6)),
                      QString::fromUtf8(data.constData() + at + 9, length)});
        at += 9 + length;
    }
    return words;
}

} // namespace

bool TextIndex::store(const IndexedFaxKey& key, const QList<RecognisedPage>& pages)
{
    if (!isOpen())
        return false;
    QSqlDatabase d = db();
    if (!d.transaction()) {
        m_error = d.lastError().text();
        return false;
    }
    QSqlQuery q(d);
    // Shared way out for failed statements: it takes the error text first, then releases the
    // statement, then undoes everything, so the older version of the fax stays as it was.
    auto fail = [&]() {
        m_error = q.lastError().text();
        q.finish();
        d.rollback();
        return false;
    };
    // The file column is UNIQUE, so there is at most one older row, and it has to go before the
    // insert below can succeed.
    q.prepare(QStringLiteral("SELECT id FROM faxes WHERE file = ?"));
    q.addBindValue(key.file);
    if (!q.exec())
        return fail();
    if (q.next()) {
        const qint64 old = q.value(0).toLongLong();
        q.finish();
        if (!dropFax(q, old))
            return fail();
    }
    q.prepare(QStringLiteral("INSERT INTO faxes(file, size, time, page_count) VALUES(?, ?, ?, ?)"));
    q.addBindValue(key.file);
    q.addBindValue(key.size);
    q.addBindValue(key.time);
    // A page number must fit in the low pageBits bits of the rowid, or it would run into the next
    // fax's range. The cap is 1048575 pages. With no pages the loop below does nothing and only
    // the faxes row is written.
    const int count = int(qMin<qsizetype>(pages.size(), (1 << pageBits) - 1));
    q.addBindValue(count);
    if (!q.exec())
        return fail();
    // Read at once, since the inserts into pages below set a last row id of their own.
    const qint64 id = q.lastInsertId().toLongLong();
    for (int page = 0; page < count; ++page) {
        q.prepare(QStringLiteral("INSERT INTO pages(rowid, body) VALUES(?, ?)"));
        // For id 3 and page 2 this is 3145728 + 2 = 3145730; search() takes the number apart
        // again.
        q.addBindValue((id << pageBits) + page);
        q.addBindValue(pages[page].text);
        if (!q.exec())
            return fail();
        q.prepare(QStringLiteral("INSERT INTO words(fax, page, boxes) VALUES(?, ?, ?)"));
        q.addBindValue(id);
        q.addBindValue(page);
        q.addBindValue(encodeBoxes(pages[page].words));
        if (!q.exec())
            return fail();
    }
    q.finish();
    if (!d.commit()) {
        m_error = d.lastError().text();
        // Ends the transaction that the failed commit may have left open, so that the next one can
        // begin.
        d.rollback();
        return false;
    }
    return true;
}

// Files are compared by name only, not by size or time. An empty list empties the index. The
// removals share one transaction: either all of them happen or none.
bool TextIndex::keepOnly(const QStringList& listed)
{
    if (!isOpen())
        return false;
    const QSet<QString> keep(listed.cbegin(), listed.cend());
    // The ids are collected first so that the SELECT is finished before q is used again for
    // deleting.
    QList<qint64> gone;
    QSqlDatabase d = db();
    QSqlQuery q(d);
    if (!q.exec(QStringLiteral("SELECT id, file FROM faxes"))) {
        m_error = q.lastError().text();
        return false;
    }
    while (q.next())
        if (!keep.contains(q.value(1).toString()))
            gone << q.value(0).toLongLong();
    q.finish();
    // Nothing to drop, so no write transaction is begun.
    if (gone.isEmpty())
        return true;
    if (!d.transaction()) {
        m_error = d.lastError().text();
        return false;
    }
    for (const qint64 id : gone)
        if (!dropFax(q, id)) {
            m_error = q.lastError().text();
            q.finish();
            d.rollback();
            return false;
        }
    q.finish();
    if (!d.commit()) {
        m_error = d.lastError().text();
        d.rollback();
        return false;
    }
    return true;
}

// Terms are joined by blanks, which FTS5 reads as AND: Rech "offene pos becomes "rech"* "offene
// pos"*. While a lone last letter is being typed it is left out, so "rech a" searches for "rech"*
// only; a blank after it makes it count.
QString TextIndex::ftsQuery(const QString& userText)
{
    QStringList parts;
    QList<Term> terms = parse(userText);
    // One letter being typed matches nearly every page: it waits for the next.
    if (!terms.isEmpty() && terms.last().prefix && terms.last().words.size() == 1 &&
        terms.last().words.first().size() < 2 && !userText.back().isSpace())
        terms.removeLast();
    for (const Term& term : terms) {
        // Quoted, so that nothing the user types is FTS5 syntax; the words
        // hold letters and digits only.
        QString part = QLatin1Char('"') + term.words.join(QLatin1Char(' ')) + QLatin1Char('"');
        // The star stands after the closing quote and applies to the last word of the phrase; the
        // words before it must match whole.
        if (term.prefix)
            part += QLatin1Char('*');
        parts << part;
    }
    return parts.join(QLatin1Char(' '));
}

// Each page is a row of its own in the full-text table, so all terms must occur on the same page
// for a fax to be found. The hits come in no promised order, and a failed query gives an empty
// list and a warning.
QList<SearchHit> TextIndex::search(const QString& userText) const
{
    QList<SearchHit> hits;
    const QString match = ftsQuery(userText);
    if (match.isEmpty() || !isOpen())
        return hits;
    QSqlQuery q(db());
    q.setForwardOnly(true);
    // Each fax once, with its first matching page; the snippets are made
    // only for the rows shown (snippet()), which keeps a keystroke cheap.
    q.prepare(QStringLiteral("SELECT f.file, m.first FROM (SELECT rowid >> 20 AS fax, "
                             "min(rowid) AS first FROM pages WHERE pages MATCH ? GROUP BY 1) m "
                             "JOIN faxes f ON f.id = m.fax"));
    // The 20 in the SQL text above is pageBits written out; if one changes, so must the other.
    q.addBindValue(match);
    if (!q.exec()) {
        qWarning("tolvex: text search failed: %s", qUtf8Printable(q.lastError().text()));
        return hits;
    }
    while (q.next()) {
        // The low 20 bits are the page: row 3145730 gives page 2. The full row goes into the hit
        // so that snippet() can address the page directly.
        const qint64 row = q.value(1).toLongLong();
        hits.append({q.value(0).toString(), int(row & ((1 << pageBits) - 1)), row});
    }
    return hits;
}

// FTS5 makes a snippet only for a row found by MATCH, so the query is repeated here, narrowed to
// the hit's row. With a userText that does not match that page the result is empty. The excerpt is
// at most 12 tokens long and the matches are not marked in it.
QString TextIndex::snippet(const SearchHit& hit, const QString& userText) const
{
    const QString match = ftsQuery(userText);
    if (match.isEmpty() || !isOpen())
        return {};
    QSqlQuery q(db());
    q.prepare(QStringLiteral(
        "SELECT snippet(pages, 0, '', '', '…', 12) FROM pages WHERE pages MATCH ? AND rowid = ?"));
    q.addBindValue(match);
    q.addBindValue(hit.row);
    if (!q.exec() || !q.next())
        return {};
    // Turns the line breaks of the recognised text into single blanks.
    return q.value(0).toString().simplified();
}

QList<QRectF> TextIndex::matchBoxes(const QString& file, int page, const QString& userText) const
{
    QList<QRectF> boxes;
    const QList<Term> terms = parse(userText);
    // Text without any words needs no database query.
    if (terms.isEmpty() || !isOpen())
        return boxes;
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT w.boxes FROM words w JOIN faxes f ON f.id = w.fax "
                             "WHERE f.file = ? AND w.page = ?"));
    q.addBindValue(file);
    q.addBindValue(page);
    if (!q.exec() || !q.next())
        return boxes;
    return matchWords(decodeBoxes(q.value(0).toByteArray()), userText);
}

// Looks at each word by itself: one matching piece is enough, so the words of a phrase are marked
// wherever they stand on the page, not only side by side. A single letter, which ftsQuery() may
// hold back, counts here as a prefix.
QList<QRectF> TextIndex::matchWords(const QList<RecognisedWord>& words, const QString& userText)
{
    QList<QRectF> boxes;
    const QList<Term> terms = parse(userText);
    for (const RecognisedWord& w : words) {
        const QStringList pieces = splitWords(w.text);
        bool hit = false;
        for (const Term& term : terms)
            for (int i = 0; i < term.words.size() && !hit; ++i)
                for (const QString& piece : pieces) {
                    // Mirrors the star in ftsQuery(): for "4711-a", 4711 must match whole, while
                    // "a" may also be the start of "abc".
                    const bool last = i == term.words.size() - 1;
                    if (piece == term.words[i] ||
                        (last && term.prefix && piece.startsWith(term.words[i]))) {
                        hit = true;
                        break;
                    }
                }
        if (hit)
            boxes << w.box;
    }
    return boxes;
}

// Works on files alone and closes no connection. An index open at path should be closed first, as
// a deleted file lives on for a process that still has it open.
bool TextIndex::remove(const QString& path)
{
    QStringList files;
    for (const char* suffix : {"", "-wal", "-shm"})
        files << path + QLatin1String(suffix);
    // Damaged copies set aside hold the same text.
    const QFileInfo info(path);
    // The pattern also catches the -wal and -shm files moved along with a damaged copy, as their
    // names begin with the copy's name.
    for (const QString& name : QDir(info.absolutePath())
                                   .entryList({info.fileName() + QStringLiteral(".damaged-*")},
                                              QDir::Files | QDir::Hidden | QDir::System))
        files << info.absolutePath() + QLatin1Char('/') + name;
    bool ok = true;
    // Goes on after a failure, so that one file that cannot be deleted does not keep the others. A
    // file that does not exist is no failure.
    for (const QString& file : files)
        if (QFileInfo::exists(file) && !QFile::remove(file))
            ok = false;
    return ok;
}

} // namespace tolvex
