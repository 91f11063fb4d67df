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
#include <compare>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace tolvex {

constexpr int MAX_ADDRESS_ENTRIES = 65001;
constexpr int ADDRESS_FIELDS = 8;

using AddressEntry = std::array<QByteArray, ADDRESS_FIELDS>;

// The entries of a book in order, used like a vector of them. Each entry
// stays in a slot of its own and is found through a list of slot numbers,
// so that removing one moves no other entry: only the numbers after it
// close up.
class AddressTable
{
public:
    template <bool Const> class Iterator
    {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = AddressEntry;
        using difference_type = std::ptrdiff_t;
        using reference = std::conditional_t<Const, const AddressEntry&, AddressEntry&>;
        using pointer = std::conditional_t<Const, const AddressEntry*, AddressEntry*>;
        using Table = std::conditional_t<Const, const AddressTable, AddressTable>;

        Iterator() = default;
        Iterator(Table* table, difference_type i) : m_table(table), m_i(i) {}
        reference operator*() const { return (*m_table)[std::size_t(m_i)]; }
        pointer operator->() const { return &**this; }
        reference operator[](difference_type n) const { return *(*this + n); }
        Iterator& operator++() { return ++m_i, *this; }
        Iterator operator++(int) { return Iterator(m_table, m_i++); }
        Iterator& operator--() { return --m_i, *this; }
        Iterator operator--(int) { return Iterator(m_table, m_i--); }
        Iterator& operator+=(difference_type n) { return m_i += n, *this; }
        Iterator& operator-=(difference_type n) { return m_i -= n, *this; }
        friend Iterator operator+(Iterator it, difference_type n) { return it += n; }
        friend Iterator operator+(difference_type n, Iterator it) { return it += n; }
        friend Iterator operator-(Iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const Iterator& a, const Iterator& b)
        {
            return a.m_i - b.m_i;
        }
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.m_i == b.m_i; }
        friend auto operator<=>(const Iterator& a, const Iterator& b) { return a.m_i <=> b.m_i; }

    private:
        Table* m_table = nullptr;
        difference_type m_i = 0;
    };
    using iterator = Iterator<false>;
    using const_iterator = Iterator<true>;

    // Access that may change the entry: it no longer counts as read.
    AddressEntry& operator[](std::size_t i)
    {
        const std::uint32_t slot = m_order[i];
        m_asRead[slot] = 0;
        return m_slots[slot];
    }
    const AddressEntry& operator[](std::size_t i) const { return m_slots[m_order[i]]; }
    std::size_t size() const { return m_order.size(); }
    bool empty() const { return m_order.empty(); }
    // Entries the slots hold room for.
    std::size_t capacity() const { return m_slots.capacity(); }
    // New entries are empty; entries cut off are emptied.
    void resize(std::size_t n);
    void clear();
    // n entries in the first n slots, in order, holding what those slots
    // held (to be overwritten: a book being read).
    void reset(std::size_t n);
    void shrink_to_fit();
    // Removes entry i, emptying its slot for a later entry.
    void erase(std::size_t i);
    // Entry i holds what the bytes [begin, end) of the file read last say,
    // those bytes being exactly what the entry is written as.
    void markAsRead(std::size_t i, qsizetype begin, qsizetype end);
    // Whether entry i is still as read, and if so where its bytes lie.
    bool readSpan(std::size_t i, qsizetype* begin, qsizetype* end) const;

    iterator begin() { return {this, 0}; }
    iterator end() { return {this, std::ptrdiff_t(size())}; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, std::ptrdiff_t(size())}; }

private:
    std::vector<AddressEntry> m_slots;
    std::vector<std::uint32_t> m_order; // slot of each entry, in book order
    std::vector<std::uint32_t> m_free;  // emptied slots
    // Per slot: untouched since read, and the bytes it was read from.
    std::vector<std::uint8_t> m_asRead;
    std::vector<std::pair<qsizetype, qsizetype>> m_spans;
};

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
    AddressTable addressEntries;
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
    // Removes entry n; the later ones move one place down in the book's order
    // (not in memory).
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
    // What a look at the whole content found: whether it is valid UTF-8, and
    // its separators.
    struct Scan
    {
        bool validUtf8;
        qsizetype bars;
    };
    void parse(const QByteArray& content, std::optional<Encoding> keep, const Scan& scan);

    // The encoding each book was held in during this run, by absolute path.
    std::map<QString, Encoding> m_encodings;
    // The content read last, which the entries as read lie in.
    QByteArray m_source;
    // The size of the last content read or made: room for the next one.
    mutable qsizetype m_serializedSize = 0;
};

} // namespace tolvex
