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

bool isLineBreak(char c)
{
    return c == '\n' || c == '\r';
}

AddressBook::Encoding encodingOf(QByteArrayView line)
{
    return line.isValidUtf8() ? AddressBook::Encoding::Utf8 : AddressBook::Encoding::Windows1252;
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

// Entries the content holds: every 8 separators make one, and a trailing run
// of fewer than 8 still starts one.
qsizetype entriesIn(QByteArrayView body)
{
    const qsizetype bars = std::count(body.begin(), body.end(), '|');
    return (bars + ADDRESS_FIELDS - 1) / ADDRESS_FIELDS;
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
    auto first = addressEntries.begin() + n;
    auto last = addressEntries.begin() + addressEntryCount;
    std::move(first + 1, last, first);
    --addressEntryCount;
    addressEntries[addressEntryCount] = AddressEntry{};
}

QByteArray AddressBook::serialize() const
{
    const QByteArray& mark = byteOrderMark ? BOM : QByteArray();
    qsizetype size = mark.size() + HEADER.size() + qsizetype(addressEntryCount) * ADDRESS_FIELDS;
    for (int i = 0; i < addressEntryCount; ++i) {
        for (const QByteArray& field : addressEntries[i])
            size += field.size();
    }
    QByteArray out(size, Qt::Uninitialized);
    char* p = out.data();
    if (!mark.isEmpty()) {
        std::memcpy(p, mark.constData(), mark.size());
        p += mark.size();
    }
    std::memcpy(p, HEADER.constData(), HEADER.size());
    p += HEADER.size();
    for (int i = 0; i < addressEntryCount; ++i) {
        for (const QByteArray& field : addressEntries[i]) {
            if (!field.isEmpty()) {
                std::memcpy(p, field.constData(), field.size());
                p += field.size();
            }
            *p++ = '|';
        }
    }
    return out;
}

void AddressBook::parse(const QByteArray& content)
{
    parse(content, std::nullopt);
}

void AddressBook::parse(const QByteArray& content, std::optional<Encoding> keep)
{
    const QByteArrayView line = body(content);
    byteOrderMark = line.size() != content.size();
    // A book keeps the encoding it was held in, as long as its bytes allow it:
    // a Windows-1252 book whose last accented entry went does not turn UTF-8.
    if (keep && (*keep == Encoding::Windows1252 || line.isValidUtf8()))
        encoding = *keep;
    else
        encoding = encodingOf(line);
    QByteArray file = content;
    const QByteArray::DataPointer& buffer = file.data_ptr();
    const qsizetype skipped = content.size() - line.size();
    const char* data = line.data();
    const qsizetype size = line.size();
    qsizetype p = headerEnd(line, encoding);

    const qsizetype wanted = std::min<qsizetype>(entriesIn(line.sliced(p)), MAX_ADDRESS_ENTRIES);
    if (static_cast<qsizetype>(addressEntries.size()) < wanted)
        addressEntries.resize(wanted);

    int count = 0;
    while (count < wanted) {
        // Another program or an editor may have put each entry (or the header)
        // on a line of its own: line breaks between entries are not field text.
        while (p < size && isLineBreak(data[p]))
            ++p;
        AddressEntry& entry = addressEntries[count];
        for (int f = 0; f < ADDRESS_FIELDS; ++f) {
            const void* bar = p < size ? std::memchr(data + p, '|', size - p) : nullptr;
            if (!bar) {
                // The last entry stops short of its 8 separators: the fields it
                // lacks are empty, and what follows the last "|" is ignored.
                entry[f] = QByteArray();
                p = size;
                continue;
            }
            const qsizetype q = static_cast<const char*>(bar) - data;
            entry[f] = fieldOf(buffer, skipped + p, q - p);
            p = q + 1;
        }
        ++count;
    }
    // Slots the previous book used go, so nothing of it lingers or stays held.
    if (static_cast<qsizetype>(addressEntries.size()) > count)
        addressEntries.resize(count);
    addressEntryCount = count;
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
    if (entriesIn(line.sliced(headerEnd(line, encodingOf(line)))) > MAX_ADDRESS_ENTRIES)
        return fail(readError(path, QCoreApplication::translate("tolvex::AddressBook",
                                                                "it holds more than %1 entries")
                                        .arg(MAX_ADDRESS_ENTRIES)));

    const QString key = QFileInfo(path).absoluteFilePath();
    const auto known = m_encodings.find(key);
    parse(content, known == m_encodings.end() ? std::nullopt : std::optional(known->second));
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
