// SPDX-License-Identifier: GPL-3.0-or-later
#include "phonebook/AddressBook.h"

#include "common/fileutils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace tolvex {

namespace {

const QByteArray HEADER = QByteArrayLiteral("PBOOK1.1");
constexpr int HEADER_CHARS = 8;

QString readError(const QString& path, const QString& reason)
{
    return QCoreApplication::translate("tolvex::AddressBook", "Cannot read phone book %1: %2")
        .arg(path, reason);
}

QString writeError(const QString& path, const QString& reason)
{
    return QCoreApplication::translate("tolvex::AddressBook", "Cannot write phone book %1: %2")
        .arg(path, reason);
}

QString createError(const QString& path, const QString& reason)
{
    return QCoreApplication::translate("tolvex::AddressBook", "Cannot create phone book %1: %2")
        .arg(path, reason);
}

PhoneBookResult failure(QString error)
{
    return PhoneBookResult{false, std::move(error)};
}

const QByteArray BOM = QByteArrayLiteral("\xEF\xBB\xBF");

// The content without a byte-order mark some editors put first; the mark is
// not part of the header.
QByteArrayView body(const QByteArray& content)
{
    QByteArrayView view(content);
    return view.startsWith(BOM) ? view.sliced(BOM.size()) : view;
}

// The "|" in bytes, eight bytes at a time: a plain byte loop is a quarter
// of a full book's bare read and split.
qsizetype countBars(QByteArrayView bytes)
{
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7FULL;
    const char* p = bytes.data();
    qsizetype left = bytes.size();
    qsizetype total = 0;
    while (left >= 8) {
        // Byte lanes of up to 255 each before they are summed.
        std::uint64_t lanes = 0;
        for (int n = 0; n < 255 && left >= 8; ++n, p += 8, left -= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            const std::uint64_t x = word ^ (ones * '|');
            // High bit set exactly in the lanes where x is zero.
            lanes += (~(((x & low7) + low7) | x) >> 7) & ones;
        }
        const std::uint64_t pairs =
            (lanes & 0x00FF00FF00FF00FFULL) + ((lanes >> 8) & 0x00FF00FF00FF00FFULL);
        total += qsizetype((pairs * 0x0001000100010001ULL) >> 48);
    }
    return total + std::count(p, p + left, '|');
}

bool isLineBreak(char c)
{
    return c == '\n' || c == '\r';
}

// Index of the first byte after the 8 header characters, which are skipped
// without being compared with "PBOOK1.1".
qsizetype headerEnd(QByteArrayView line, AddressBook::Encoding encoding)
{
    if (encoding == AddressBook::Encoding::Windows1252)
        return std::min<qsizetype>(HEADER_CHARS, line.size());
    qsizetype i = 0;
    for (int chars = 0; chars < HEADER_CHARS && i < line.size(); ++chars) {
        ++i;
        while (i < line.size() && (static_cast<unsigned char>(line[i]) & 0xC0) == 0x80)
            ++i; // continuation bytes of the same character
    }
    return i;
}

// A field of a loaded book shares the file's buffer rather than a copy of
// its own: a full book would otherwise make half a million allocations. An
// edit detaches the field as usual. Content without a buffer of its own (raw
// data) is copied, since its bytes may not outlive the call.
QByteArray fieldOf(const QByteArray::DataPointer& file, qsizetype from, qsizetype n)
{
    if (n == 0)
        return QByteArray();
    if (!file.d)
        return QByteArray(file.data() + from, n);
    QByteArray::DataPointer shared(file);
    shared.ptr += from;
    shared.size = n;
    return QByteArray(std::move(shared));
}

bool encodeText(const QString& text, AddressBook::Encoding encoding, QByteArray& out)
{
    if (encoding == AddressBook::Encoding::Windows1252)
        return encodeWindows1252(text, out);
    if (!text.isValidUtf16())
        return false; // a lone surrogate has no UTF-8 form
    out = text.toUtf8();
    return true;
}

// A bare file name lives in the documents folder, which a fresh account may
// not have yet: it is made as the desktop would make it. A folder the user
// named in an absolute path is theirs to make.
QString makeDocumentsFolder(const QString& bookPath, const QString& path)
{
    if (bookPath.isEmpty() || QDir::isAbsolutePath(bookPath))
        return {};
    const QString folder = QFileInfo(path).absolutePath();
    if (QFileInfo(folder).isDir() || QDir().mkpath(folder))
        return {};
    return QCoreApplication::translate("tolvex::AddressBook", "the folder %1 cannot be made")
        .arg(folder);
}

} // namespace

void AddressTable::resize(std::size_t n)
{
    if (n == 0) {
        clear();
        return;
    }
    if (m_slots.empty()) {
        // A book being read: all its slots at once, in order.
        m_slots.resize(n);
        m_order.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            m_order[i] = std::uint32_t(i);
        m_asRead.assign(n, 0);
        m_spans.resize(n);
        return;
    }
    while (m_order.size() > n) {
        const std::uint32_t slot = m_order.back();
        m_slots[slot] = AddressEntry{};
        m_asRead[slot] = 0;
        m_free.push_back(slot);
        m_order.pop_back();
    }
    m_order.reserve(n);
    while (m_order.size() < n) {
        if (!m_free.empty()) {
            m_order.push_back(m_free.back());
            m_free.pop_back();
        } else {
            m_order.push_back(std::uint32_t(m_slots.size()));
            m_slots.emplace_back();
            m_asRead.push_back(0);
            m_spans.emplace_back();
        }
    }
}

void AddressTable::clear()
{
    m_slots.clear();
    m_order.clear();
    m_free.clear();
    m_asRead.clear();
    m_spans.clear();
}

void AddressTable::reset(std::size_t n)
{
    m_slots.resize(n);
    m_order.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        m_order[i] = std::uint32_t(i);
    m_free.clear();
    m_asRead.assign(n, 0);
    m_spans.resize(n);
}

void AddressTable::shrink_to_fit()
{
    m_slots.shrink_to_fit();
    m_order.shrink_to_fit();
    m_free.shrink_to_fit();
    m_asRead.shrink_to_fit();
    m_spans.shrink_to_fit();
}

void AddressTable::markAsRead(std::size_t i, qsizetype begin, qsizetype end)
{
    const std::uint32_t slot = m_order[i];
    m_asRead[slot] = 1;
    m_spans[slot] = {begin, end};
}

bool AddressTable::readSpan(std::size_t i, qsizetype* begin, qsizetype* end) const
{
    const std::uint32_t slot = m_order[i];
    if (!m_asRead[slot])
        return false;
    *begin = m_spans[slot].first;
    *end = m_spans[slot].second;
    return true;
}

void AddressTable::erase(std::size_t i)
{
    const std::uint32_t slot = m_order[i];
    m_slots[slot] = AddressEntry{};
    m_asRead[slot] = 0;
    m_free.push_back(slot);
    m_order.erase(m_order.begin() + std::ptrdiff_t(i));
}

QString AddressBook::text(int i, int f) const
{
    if (i < 0 || i >= static_cast<int>(addressEntries.size()) || f < 0 || f >= ADDRESS_FIELDS)
        return {};
    const QByteArray& bytes = addressEntries[i][f];
    return encoding == Encoding::Utf8 ? QString::fromUtf8(bytes) : decodeWindows1252(bytes);
}

bool AddressBook::storable(const QString& value)
{
    for (const QChar c : value) {
        if (c == u'|' || c == u'\r' || c == u'\n')
            return false;
    }
    return true;
}

bool AddressBook::canStore(const QString& value) const
{
    QByteArray bytes;
    return storable(value) && encodeText(value, encoding, bytes);
}

bool AddressBook::setText(int i, int f, const QString& value)
{
    // Only an entry of the book: writing beyond the count would be lost unseen.
    if (i < 0 || i >= addressEntryCount || f < 0 || f >= ADDRESS_FIELDS)
        return false;
    if (!storable(value))
        return false;
    QByteArray bytes;
    if (!encodeText(value, encoding, bytes))
        return false;
    addressEntries[i][f] = std::move(bytes);
    return true;
}

bool AddressBook::appendEntry(const QString& name, const QString& number)
{
    if (addressEntryCount >= MAX_ADDRESS_ENTRIES || !storable(name) || !storable(number))
        return false;
    QByteArray nameBytes, numberBytes;
    if (!encodeText(name, encoding, nameBytes) || !encodeText(number, encoding, numberBytes))
        return false;
    if (static_cast<int>(addressEntries.size()) <= addressEntryCount)
        addressEntries.resize(addressEntryCount + 1);
    AddressEntry& entry = addressEntries[addressEntryCount];
    entry = AddressEntry{};
    entry[0] = std::move(nameBytes);
    entry[1] = std::move(numberBytes);
    entry[7] = QByteArrayLiteral("0");
    ++addressEntryCount;
    return true;
}

bool AddressBook::appendEntry(const QStringList& texts)
{
    if (texts.size() < 2 || texts.size() > ADDRESS_FIELDS)
        return false;
    const int n = addressEntryCount;
    bool stored = appendEntry(texts[0], texts[1]);
    for (int f = 2; stored && f < texts.size(); ++f)
        stored = setText(n, f, texts[f]);
    if (!stored && addressEntryCount > n)
        removeEntry(n);
    return stored;
}

void AddressBook::removeEntry(int n)
{
    if (n < 0 || n >= addressEntryCount)
        return;
    addressEntries.erase(std::size_t(n));
    --addressEntryCount;
}

QByteArray AddressBook::serialize() const
{
    // Fields still as loaded lie in the file's buffer in file order, each
    // followed by its "|": runs of them go out as one copy. A run grows only
    // by the very bytes that would be written (a field's own bytes, or the
    // buffer's next "|" for an empty field), so whatever was edited, moved
    // or removed simply ends a run. Every buffer has a byte after its data
    // (at least its terminating NUL), so the look past a field stays inside.
    QByteArray out;
    out.reserve(m_serializedSize > 0 ? m_serializedSize
                                     : HEADER.size() + qsizetype(addressEntryCount) * 16);
    if (byteOrderMark)
        out += BOM;
    out += HEADER;
    const char* runStart = nullptr;
    const char* runEnd = nullptr;
    const auto flush = [&] {
        if (runStart != runEnd)
            out.append(runStart, runEnd - runStart);
        runStart = runEnd = nullptr;
    };
    const AddressTable& table = addressEntries;
    const char* source = m_source.constData();
    for (int i = 0; i < addressEntryCount; ++i) {
        // An entry as read is its bytes in the file, all eight "|" included.
        qsizetype begin = 0, end = 0;
        if (table.readSpan(std::size_t(i), &begin, &end)) {
            if (runEnd != source + begin) {
                flush();
                runStart = source + begin;
            }
            runEnd = source + end;
            continue;
        }
        for (const QByteArray& field : table[std::size_t(i)]) {
            const qsizetype n = field.size();
            if (n == 0) {
                if (runEnd && *runEnd == '|') {
                    ++runEnd;
                    continue;
                }
                flush();
                out += '|';
                continue;
            }
            const char* data = field.constData();
            if (data == runEnd && data[n] == '|') {
                runEnd += n + 1;
                continue;
            }
            flush();
            if (data[n] == '|') {
                runStart = data;
                runEnd = data + n + 1;
            } else {
                out.append(data, n);
                out += '|';
            }
        }
    }
    flush();
    m_serializedSize = out.size();
    return out;
}

void AddressBook::parse(const QByteArray& content)
{
    parse(content, std::nullopt);
}

void AddressBook::parse(const QByteArray& content, std::optional<Encoding> keep)
{
    const QByteArrayView line = body(content);
    parse(content, keep, Scan{line.isValidUtf8(), countBars(line)});
}

void AddressBook::parse(const QByteArray& content, std::optional<Encoding> keep, const Scan& scan)
{
    const QByteArrayView line = body(content);
    byteOrderMark = line.size() != content.size();
    // A book keeps the encoding it was held in, as long as its bytes allow it:
    // a Windows-1252 book whose last accented entry went does not turn UTF-8.
    if (keep && (*keep == Encoding::Windows1252 || scan.validUtf8))
        encoding = *keep;
    else
        encoding = scan.validUtf8 ? Encoding::Utf8 : Encoding::Windows1252;
    QByteArray file = content;
    const QByteArray::DataPointer& buffer = file.data_ptr();
    // The previous book's fields that still share its file's buffer, which
    // m_source keeps alive until the end.
    QArrayData* const previous = m_source.data_ptr().d;
    qsizetype taken = 0, released = 0;
    const qsizetype skipped = content.size() - line.size();
    const char* data = line.data();
    const qsizetype size = line.size();
    qsizetype p = headerEnd(line, encoding);

    const qsizetype bars = scan.bars - std::count(line.begin(), line.begin() + p, '|');
    const qsizetype wanted =
        std::min<qsizetype>((bars + ADDRESS_FIELDS - 1) / ADDRESS_FIELDS, MAX_ADDRESS_ENTRIES);
    // The slots are reused in order and every field of each is set below;
    // those the previous book used beyond this one's go at the end, so
    // nothing of it lingers or stays held.
    addressEntries.reset(std::size_t(wanted));

    int count = 0;
    while (count < wanted) {
        // Another program or an editor may have put each entry (or the header)
        // on a line of its own: line breaks between entries are not field text.
        while (p < size && isLineBreak(data[p]))
            ++p;
        AddressEntry& entry = addressEntries[std::size_t(count)];
        const qsizetype begin = p;
        bool whole = buffer.d != nullptr;
        for (int f = 0; f < ADDRESS_FIELDS; ++f) {
            // Most fields are empty: no search for those.
            const void* bar = p >= size        ? nullptr
                              : data[p] == '|' ? data + p
                                               : std::memchr(data + p, '|', size - p);
            if (!bar) {
                // The last entry stops short of its 8 separators: the fields it
                // lacks are empty, and what follows the last "|" is ignored.
                entry[f] = QByteArray();
                p = size;
                whole = false;
                continue;
            }
            const qsizetype q = static_cast<const char*>(bar) - data;
            QByteArray::DataPointer& slot = entry[f].data_ptr();
            if (q == p || !buffer.d) {
                entry[f] = fieldOf(buffer, skipped + p, q - p);
            } else {
                // The references are counted up and down once for the whole
                // book below, not field by field.
                if (slot.d && slot.d == previous)
                    ++released;
                else
                    entry[f] = QByteArray();
                slot.d = buffer.d;
                slot.ptr = buffer.ptr + skipped + p;
                slot.size = q - p;
                ++taken;
            }
            p = q + 1;
        }
        if (whole)
            addressEntries.markAsRead(std::size_t(count), skipped + begin, skipped + p);
        ++count;
    }
    if (taken > 0)
        buffer.d->ref_.fetchAndAddOrdered(int(taken));
    if (released > 0)
        previous->ref_.fetchAndSubOrdered(int(released));
    addressEntries.resize(std::size_t(count));
    addressEntryCount = count;
    m_source = count > 0 && buffer.d ? file : QByteArray();
    m_serializedSize = content.size();
}

QString AddressBook::resolvePath(const QString& path)
{
    if (path.isEmpty() || QDir::isAbsolutePath(path))
        return path;
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
                           u'/' + path);
}

PhoneBookResult AddressBook::LoadPhoneBook(const QString& bookPath)
{
    const QString path = resolvePath(bookPath);
    auto fail = [this](QString error) {
        addressEntries.clear();
        addressEntries.shrink_to_fit();
        addressEntryCount = 0;
        m_source = QByteArray();
        return failure(std::move(error));
    };

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(readError(path, file.errorString()));
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return fail(readError(path, file.errorString()));
    file.close();

    // A book too large for the table is refused whole: loading part of it
    // would lose the rest at the next save.
    const QByteArrayView line = body(content);
    const Scan scan{line.isValidUtf8(), countBars(line)};
    const QByteArrayView header =
        line.first(headerEnd(line, scan.validUtf8 ? Encoding::Utf8 : Encoding::Windows1252));
    const qsizetype bars = scan.bars - std::count(header.begin(), header.end(), '|');
    if ((bars + ADDRESS_FIELDS - 1) / ADDRESS_FIELDS > MAX_ADDRESS_ENTRIES)
        return fail(readError(path, QCoreApplication::translate("tolvex::AddressBook",
                                                                "it holds more than %1 entries")
                                        .arg(MAX_ADDRESS_ENTRIES)));

    const QString key = QFileInfo(path).absoluteFilePath();
    const auto known = m_encodings.find(key);
    parse(content, known == m_encodings.end() ? std::nullopt : std::optional(known->second), scan);
    m_encodings[key] = encoding;
    return {};
}

PhoneBookResult AddressBook::SavePhoneBook(const QString& bookPath) const
{
    const QString path = resolvePath(bookPath);
    if (const QString folder = makeDocumentsFolder(bookPath, path); !folder.isEmpty())
        return failure(writeError(path, folder));
    const QString reason = replaceFileAtomically(path, serialize());
    if (!reason.isEmpty())
        return failure(writeError(path, reason));
    return {};
}

PhoneBookResult AddressBook::CreatePhoneBook(const QString& bookPath, bool exclusive)
{
    const QString path = resolvePath(bookPath);
    if (const QString folder = makeDocumentsFolder(bookPath, path); !folder.isEmpty())
        return failure(createError(path, folder));
    if (!exclusive) {
        const QString reason = replaceFileAtomically(path, HEADER);
        if (!reason.isEmpty())
            return failure(createError(path, reason));
        return {};
    }

    // O_EXCL refuses anything already at path: a file, a folder, or a symlink
    // even when it dangles.
    const QByteArray native = QFile::encodeName(path);
    int fd;
    do {
        fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return failure(createError(path, qt_error_string(errno)));

    const char* data = HEADER.constData();
    qsizetype left = HEADER.size();
    int error = 0;
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        data += n;
        left -= n;
    }
    if (!error && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && !error && errno != EINTR)
        error = errno;
    if (error) {
        ::unlink(native.constData()); // ours alone: it did not exist a moment ago
        return failure(createError(path, qt_error_string(error)));
    }
    return {};
}

} // namespace tolvex
