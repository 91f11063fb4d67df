// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The phone book held in memory and its "PBOOK1.1" file: the 8-character
// header, then for each entry its 8 fields each followed by "|", no line
// break anywhere.
//
// Fields are kept as the file's bytes. A file that is valid UTF-8 is read as
// UTF-8, any other as Windows-1252; fields nobody edits are written back byte
// for byte, edited fields in the file's own encoding.

#include "common/cp1252.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <map>
#include <optional>
#include <vector>

namespace tolvex {

constexpr int MAX_ADDRESS_ENTRIES = 65001;
constexpr int ADDRESS_FIELDS = 8;

using AddressEntry = std::array<QByteArray, ADDRESS_FIELDS>;

// The outcome of a file operation; the caller must look at it.
struct [[nodiscard]] PhoneBookResult
{
    bool ok = true;
    QString error; // what failed and why, naming the file
    explicit operator bool() const { return ok; }
};

class AddressBook
{
public:
    enum class Encoding
    {
        Utf8,
        Windows1252
    };

    // Entries 0 to addressEntryCount - 1 are the valid ones, in file order.
    // The table holds at least that many slots (at most MAX_ADDRESS_ENTRIES
    // entries); slots from addressEntryCount upward are empty.
    std::vector<AddressEntry> addressEntries;
    int addressEntryCount = 0;
    Encoding encoding = Encoding::Utf8;
    // The file began with a UTF-8 byte-order mark, written back with it.
    bool byteOrderMark = false;

    // Field f of entry i as text / set from text. setText fails (and changes
    // nothing) when i is not an entry of the book, or the text cannot be
    // written in the book's encoding or holds "|" or a line break.
    QString text(int i, int f) const;
    bool setText(int i, int f, const QString& value);
    static bool storable(const QString& value);
    // storable, and every character exists in the book's encoding.
    bool canStore(const QString& value) const;

    // Appends an entry of the given name and number, fields 2 to 6 empty and
    // field 7 "0". Fails when the book is full or a text is not storable.
    bool appendEntry(const QString& name, const QString& number);
    // Appends an entry whose fields 0, 1, ... are texts (two at least), the
    // others as above; fails, changing nothing, when the book is full or a
    // text cannot be stored.
    bool appendEntry(const QStringList& texts);
    // Removes entry n, moving the later ones down.
    void removeEntry(int n);

    // A relative phone-book path names a file in the user's documents
    // folder, wherever the program was started from (a print system starts
    // it elsewhere). Absolute and empty paths stay as they are. The three
    // file operations below resolve their path this way.
    static QString resolvePath(const QString& path);

    // A failed load leaves an empty table, never half of one. The whole file
    // is read: entries may stand on lines of their own. A file loaded before
    // in this run keeps the encoding it was held in.
    PhoneBookResult LoadPhoneBook(const QString& path);
    // Replaces the file atomically, keeping its permissions.
    PhoneBookResult SavePhoneBook(const QString& path) const;
    // Writes an empty book. With exclusive set, fails without touching
    // anything when something already exists at path.
    static PhoneBookResult CreatePhoneBook(const QString& path, bool exclusive = false);

    // The file content of the held entries.
    QByteArray serialize() const;
    // Parses file content into the table (never fails; see LoadPhoneBook).
    // Takes at most MAX_ADDRESS_ENTRIES entries: LoadPhoneBook refuses a
    // larger book before parsing, so nothing is dropped unnoticed. With keep,
    // that encoding is used whenever the bytes are valid in it.
    void parse(const QByteArray& content);
    void parse(const QByteArray& content, std::optional<Encoding> keep);

private:
    // The encoding each book was held in during this run, by absolute path.
    std::map<QString, Encoding> m_encodings;
};

} // namespace tolvex
