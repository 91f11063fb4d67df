// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/hive.h"

#include "common/cp1252.h"
#include "common/fileutils.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace tolvex {

namespace {

// Registry value type numbers, as they appear in "hex(n):" values.
constexpr quint32 TYPE_SZ = 1;
constexpr quint32 TYPE_BINARY = 3;
constexpr quint32 TYPE_DWORD = 4;

const QString HEADER_5 = QStringLiteral("Windows Registry Editor Version 5.00");
const QString HEADER_4 = QStringLiteral("REGEDIT4");

// How long a change waits for another instance holding the file's lock. It
// runs on the window's thread, and a holder keeps the lock for one
// read-modify-write only.
constexpr int LOCK_TIMEOUT_MS = 3000;
// Lock files of crashed stale-lock removals by earlier builds, unlocked and
// this old, are removed.
constexpr int STALE_LEFTOVER_SECONDS = 60;

struct StoredValue
{
    QString name;
    quint32 type = TYPE_SZ;
    RegValue data; // what value() gives
    // The bytes of a value read in the "hex(n):" form, written back exactly
    // as read while nobody changes the value: a string without its NUL or of
    // an odd length, lone surrogates, any type number.
    std::optional<QByteArray> raw;
    // Types other than string, number and binary (expandable strings,
    // multi-strings, 64-bit numbers... from an imported file) and numbers of
    // another size are kept in raw but not visible through value().
    bool hidden = false;
};

struct Node
{
    QString name;
    std::vector<StoredValue> values;                   // in file order
    QHash<QString, std::size_t> valueIndex;            // folded name -> position in values
    std::map<QString, std::unique_ptr<Node>> children; // keyed by folded name
};

QString fold(const QString& name)
{
    return name.toCaseFolded();
}

QStringList splitPath(const QString& path)
{
    // Empty parts are skipped, as the registry does: "A\\B\\" is "A\\B".
    return path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
}

// Names that the text format cannot hold on one line.
bool validName(const QString& name)
{
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

const Node* findNode(const Node& root, const QString& path)
{
    const Node* node = &root;
    for (const QString& part : splitPath(path)) {
        const auto it = node->children.find(fold(part));
        if (it == node->children.end())
            return nullptr;
        node = it->second.get();
    }
    return node;
}

Node* findNode(Node& root, const QString& path)
{
    return const_cast<Node*>(findNode(const_cast<const Node&>(root), path));
}

Node* createNode(Node& root, const QString& path, bool& changed)
{
    Node* node = &root;
    for (const QString& part : splitPath(path)) {
        if (!validName(part))
            return nullptr;
        auto& slot = node->children[fold(part)];
        if (!slot) {
            slot = std::make_unique<Node>();
            slot->name = part;
            changed = true;
        }
        node = slot.get();
    }
    return node;
}

bool removeNode(Node& root, const QString& path, bool& changed)
{
    QStringList parts = splitPath(path);
    if (parts.isEmpty())
        return false; // the root itself cannot go
    const QString last = parts.takeLast();
    Node* parent = findNode(root, parts.join(QLatin1Char('\\')));
    if (!parent)
        return false;
    const auto it = parent->children.find(fold(last));
    if (it == parent->children.end())
        return false;
    parent->children.erase(it);
    changed = true;
    return true;
}

StoredValue* findValue(Node& node, const QString& name)
{
    const auto it = node.valueIndex.constFind(fold(name));
    return it == node.valueIndex.cend() ? nullptr : &node.values[*it];
}

const StoredValue* findValue(const Node& node, const QString& name)
{
    return findValue(const_cast<Node&>(node), name);
}

quint32 typeOf(const RegValue& value)
{
    if (std::holds_alternative<QString>(value))
        return TYPE_SZ;
    if (std::holds_alternative<quint32>(value))
        return TYPE_DWORD;
    return TYPE_BINARY;
}

// Stores value under its name; a later value of the same name replaces the
// earlier one in its place.
void putValue(Node& node, StoredValue value)
{
    if (StoredValue* v = findValue(node, value.name)) {
        value.name = v->name; // the case first written stays
        *v = std::move(value);
        return;
    }
    node.valueIndex.insert(fold(value.name), node.values.size());
    node.values.push_back(std::move(value));
}

// A change through setValue: a value that stays the same keeps its bytes.
void storeValue(Node& node, const QString& name, const RegValue& data, bool& changed)
{
    const quint32 type = typeOf(data);
    if (const StoredValue* v = findValue(node, name);
        v && v->type == type && !v->hidden && v->data == data)
        return;
    putValue(node, {name, type, data, std::nullopt, false});
    changed = true;
}

bool removeValue(Node& node, const QString& name)
{
    const auto it = node.valueIndex.find(fold(name));
    if (it == node.valueIndex.end())
        return false;
    const std::size_t position = *it;
    node.valueIndex.erase(it);
    node.values.erase(node.values.begin() + qsizetype(position));
    for (std::size_t& i : node.valueIndex) {
        if (i > position)
            --i;
    }
    return true;
}

std::optional<RegValue> visibleValue(const Node& root, const QString& path, const QString& name)
{
    const Node* node = findNode(root, path);
    if (!node)
        return std::nullopt;
    const StoredValue* v = findValue(*node, name);
    if (!v || v->hidden)
        return std::nullopt;
    return v->data;
}

QStringList childNames(const Node& root, const QString& path)
{
    QStringList names;
    if (const Node* node = findNode(root, path)) {
        for (const auto& [key, child] : node->children)
            names << child->name;
    }
    return names;
}

// ---- reading the text format ----

// UTF-16LE with a byte-order mark (what the Windows registry editor exports),
// UTF-8 (ours, with or without a mark), else the ANSI code page of REGEDIT4 files.
std::optional<QString> decodeFile(const QByteArray& bytes)
{
    if (bytes.startsWith("\xff\xfe")) {
        if (bytes.size() % 2 != 0)
            return std::nullopt;
        QStringDecoder decoder(QStringConverter::Utf16LE);
        QString text = decoder(bytes.mid(2));
        if (decoder.hasError())
            return std::nullopt;
        return text;
    }
    const QByteArray body = bytes.startsWith("\xef\xbb\xbf") ? bytes.mid(3) : bytes;
    QStringDecoder decoder(QStringConverter::Utf8);
    QString text = decoder(body);
    if (!decoder.hasError())
        return text;
    return decodeWindows1252(body);
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// A quoted text starting at pos (on the opening quote); pos ends after the
// closing quote. Only \\ and \" are escapes; any other backslash is kept.
std::optional<QString> parseQuoted(const QString& line, qsizetype& pos)
{
    if (pos >= line.size() || line[pos] != QLatin1Char('"'))
        return std::nullopt;
    QString out;
    for (++pos; pos < line.size(); ++pos) {
        const QChar c = line[pos];
        if (c == QLatin1Char('"')) {
            ++pos;
            return out;
        }
        if (c == QLatin1Char('\\') && pos + 1 < line.size() &&
            (line[pos + 1] == QLatin1Char('\\') || line[pos + 1] == QLatin1Char('"'))) {
            out.append(line[++pos]);
            continue;
        }
        out.append(c);
    }
    return std::nullopt; // no closing quote
}

std::optional<QByteArray> parseHexBytes(QStringView text)
{
    QByteArray bytes;
    text = text.trimmed();
    if (text.isEmpty())
        return bytes;
    for (QStringView token : text.split(QLatin1Char(','))) {
        token = token.trimmed();
        if (token.isEmpty() || token.size() > 2)
            return std::nullopt;
        int value = 0;
        for (const QChar c : token) {
            const int d = hexDigit(c);
            if (d < 0)
                return std::nullopt;
            value = value * 16 + d;
        }
        bytes.append(static_cast<char>(value));
    }
    return bytes;
}

QString utf16leText(const QByteArray& bytes)
{
    QString text;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        text.append(QChar(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                (static_cast<unsigned char>(bytes[i + 1]) << 8))));
    }
    // The stored data ends with its terminating NUL.
    if (text.endsWith(QChar(0)))
        text.chop(1);
    return text;
}

QByteArray utf16leBytes(const QString& text)
{
    QByteArray bytes;
    bytes.reserve((text.size() + 1) * 2);
    for (const QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() & 0xff));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    bytes.append('\0').append('\0');
    return bytes;
}

// A type number: up to 8 hex digits, a leading "-" taken as the registry
// does, modulo 2^32.
std::optional<quint32> parseType(QStringView text)
{
    text = text.trimmed();
    const bool negative = text.startsWith(QLatin1Char('-'));
    if (negative)
        text = text.mid(1);
    if (text.isEmpty() || text.size() > 8)
        return std::nullopt;
    quint32 n = 0;
    for (const QChar c : text) {
        const int d = hexDigit(c);
        if (d < 0)
            return std::nullopt;
        n = n * 16 + quint32(d);
    }
    return negative ? 0u - n : n;
}

// The value part after "=". Sets erase for "-" (remove the value).
bool parseData(QStringView data, StoredValue& out, bool& erase, QString& error)
{
    erase = false;
    if (data.startsWith(QLatin1Char('"'))) {
        const QString text = data.toString();
        qsizetype pos = 0;
        const auto s = parseQuoted(text, pos);
        if (!s || !QStringView(text).mid(pos).trimmed().isEmpty()) {
            error = QStringLiteral("bad string value");
            return false;
        }
        out.type = TYPE_SZ;
        out.data = *s;
        return true;
    }
    if (data.trimmed() == QLatin1String("-")) {
        erase = true;
        return true;
    }
    if (data.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
        const QStringView digits = data.mid(6).trimmed();
        bool ok = false;
        const quint32 n = digits.toUInt(&ok, 16);
        if (!ok || digits.isEmpty() || digits.size() > 8 || hexDigit(digits[0]) < 0) {
            error = QStringLiteral("bad dword value");
            return false;
        }
        out.type = TYPE_DWORD;
        out.data = n;
        return true;
    }
    if (data.startsWith(QLatin1String("hex"), Qt::CaseInsensitive)) {
        quint32 rawType = TYPE_BINARY;
        QStringView rest = data.mid(3);
        if (rest.startsWith(QLatin1Char('('))) {
            const qsizetype close = rest.indexOf(QLatin1Char(')'));
            const auto number = close > 1 ? parseType(rest.mid(1, close - 1)) : std::nullopt;
            if (!number) {
                error = QStringLiteral("bad value type");
                return false;
            }
            rawType = *number;
            rest = rest.mid(close + 1);
        }
        if (!rest.startsWith(QLatin1Char(':'))) {
            error = QStringLiteral("bad hex value");
            return false;
        }
        const auto bytes = parseHexBytes(rest.mid(1));
        if (!bytes) {
            error = QStringLiteral("bad hex value");
            return false;
        }
        out.type = rawType;
        out.raw = *bytes;
        if (rawType == TYPE_SZ) {
            out.data = utf16leText(*bytes);
        } else if (rawType == TYPE_DWORD && bytes->size() == 4) {
            quint32 n = 0;
            for (int i = 3; i >= 0; --i)
                n = (n << 8) | static_cast<unsigned char>(bytes->at(i));
            out.data = n;
        } else {
            out.data = *bytes;
            out.hidden = rawType != TYPE_BINARY;
        }
        return true;
    }
    error = QStringLiteral("unknown value format");
    return false;
}

bool parseHive(const QByteArray& bytes, const QString& rootName, Node& root, QString& error)
{
    root = Node{};
    const auto decoded = decodeFile(bytes);
    if (!decoded) {
        error = QStringLiteral("not valid UTF-16 text");
        return false;
    }
    QStringList lines = decoded->split(QLatin1Char('\n'));

    bool headerSeen = false;
    Node* current = nullptr;
    bool skipping = false; // inside a section of another root, or a deletion
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const qsizetype lineNo = i + 1;
        QString line = lines[i];
        while (line.endsWith(QLatin1Char('\r')) || line.endsWith(QChar(0)))
            line.chop(1);
        QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';')))
            continue;
        if (!headerSeen) {
            if (trimmed != HEADER_5 && trimmed != HEADER_4) {
                error = QStringLiteral("line %1: not a registry file").arg(lineNo);
                return false;
            }
            headerSeen = true;
            continue;
        }
        // Long hex values go on over several lines, each but the last ending in "\".
        while (!trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char('\\')) &&
               i + 1 < lines.size()) {
            trimmed.chop(1);
            QString next = lines[++i];
            while (next.endsWith(QLatin1Char('\r')) || next.endsWith(QChar(0)))
                next.chop(1);
            trimmed += next.trimmed();
        }

        if (trimmed.startsWith(QLatin1Char('['))) {
            if (!trimmed.endsWith(QLatin1Char(']'))) {
                error = QStringLiteral("line %1: unterminated key name").arg(lineNo);
                return false;
            }
            QString path = trimmed.mid(1, trimmed.size() - 2);
            const bool deletion = path.startsWith(QLatin1Char('-'));
            if (deletion)
                path.remove(0, 1);
            current = nullptr;
            skipping = true;
            QString inner;
            if (path.compare(rootName, Qt::CaseInsensitive) == 0) {
                inner = QString();
            } else if (path.startsWith(rootName + QLatin1Char('\\'), Qt::CaseInsensitive)) {
                inner = path.mid(rootName.size() + 1);
            } else {
                continue; // another root: not ours to hold
            }
            bool changed = false;
            if (deletion) {
                removeNode(root, inner, changed);
                continue;
            }
            current = createNode(root, inner, changed);
            if (!current) {
                error = QStringLiteral("line %1: bad key name").arg(lineNo);
                return false;
            }
            skipping = false;
            continue;
        }

        if (skipping)
            continue;
        if (!current) {
            error = QStringLiteral("line %1: value outside a key").arg(lineNo);
            return false;
        }
        QString name;
        qsizetype pos = 0;
        if (trimmed.startsWith(QLatin1Char('@'))) {
            pos = 1;
        } else {
            const auto quoted = parseQuoted(trimmed, pos);
            if (!quoted) {
                error = QStringLiteral("line %1: bad value name").arg(lineNo);
                return false;
            }
            name = *quoted;
        }
        while (pos < trimmed.size() && trimmed[pos].isSpace())
            ++pos;
        if (pos >= trimmed.size() || trimmed[pos] != QLatin1Char('=')) {
            error = QStringLiteral("line %1: missing \"=\"").arg(lineNo);
            return false;
        }
        ++pos;
        while (pos < trimmed.size() && trimmed[pos].isSpace())
            ++pos;
        StoredValue value;
        value.name = name;
        bool erase = false;
        QString why;
        if (!parseData(QStringView(trimmed).mid(pos), value, erase, why)) {
            error = QStringLiteral("line %1: %2").arg(lineNo).arg(why);
            return false;
        }
        if (erase)
            removeValue(*current, name);
        else
            putValue(*current, std::move(value));
    }
    // An empty file (or one of blank lines and comments) is what a save that
    // failed halfway leaves: never to be taken for a hive without settings.
    if (!headerSeen) {
        error = QStringLiteral("the file is empty");
        return false;
    }
    return true;
}

// ---- writing the text format ----

void appendQuoted(QString& out, const QString& text)
{
    out += QLatin1Char('"');
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            out += QLatin1Char('\\');
        out += c;
    }
    out += QLatin1Char('"');
}

void appendHex(QString& out, QString line, const QByteArray& bytes)
{
    static const char digits[] = "0123456789abcdef";
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        QString token;
        token += QLatin1Char(digits[b >> 4]);
        token += QLatin1Char(digits[b & 0xf]);
        if (i + 1 < bytes.size())
            token += QLatin1Char(',');
        // Lines wrap like the registry editor's, under 80 columns.
        if (line.size() + token.size() > 77 && i > 0) {
            out += line;
            out += QLatin1String("\\\n");
            line = QStringLiteral("  ");
        }
        line += token;
    }
    out += line;
}

void appendValue(QString& out, const StoredValue& v)
{
    QString head;
    if (v.name.isEmpty())
        head = QStringLiteral("@");
    else
        appendQuoted(head, v.name);
    head += QLatin1Char('=');

    if (v.raw) {
        appendHex(out,
                  head + (v.type == TYPE_BINARY ? QStringLiteral("hex:")
                                                : QStringLiteral("hex(%1):").arg(v.type, 0, 16)),
                  *v.raw);
    } else if (v.type == TYPE_SZ) {
        const QString& text = std::get<QString>(v.data);
        // A text with line breaks or other controls cannot stand on one line
        // between quotes, nor a lone surrogate in UTF-8; the registry's own
        // hex form for strings holds every code unit.
        if (validName(text) && text.isValidUtf16()) {
            out += head;
            appendQuoted(out, text);
        } else {
            appendHex(out, head + QStringLiteral("hex(1):"), utf16leBytes(text));
        }
    } else if (v.type == TYPE_DWORD) {
        out += head;
        out += QStringLiteral("dword:%1").arg(std::get<quint32>(v.data), 8, 16, QLatin1Char('0'));
    } else {
        appendHex(out, head + QStringLiteral("hex:"), std::get<QByteArray>(v.data));
    }
    out += QLatin1Char('\n');
}

void appendNode(QString& out, const Node& node, const QString& section, bool isRoot)
{
    // Every key gets its section, so that keys without values survive; the
    // root only when it holds values.
    if (!isRoot || !node.values.empty()) {
        out += QLatin1Char('[') + section + QLatin1String("]\n");
        for (const StoredValue& v : node.values)
            appendValue(out, v);
        out += QLatin1Char('\n');
    }
    for (const auto& [key, child] : node.children)
        appendNode(out, *child, section + QLatin1Char('\\') + child->name, false);
}

QByteArray serializeHive(const Node& root, const QString& rootName)
{
    QString out = HEADER_5 + QLatin1String("\n\n");
    appendNode(out, root, rootName, true);
    return out.toUtf8();
}

// ---- the file ----

struct FileStamp
{
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    qint64 mtimeNs = 0;

    bool operator==(const FileStamp&) const = default;
};

FileStamp stampOf(const QString& path)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {true, st.st_dev, st.st_ino, st.st_size,
            qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

QString asideName(const QString& path)
{
    const QString base = path + QStringLiteral(".broken-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString name = base;
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = base + QStringLiteral("-%1").arg(n);
    return name;
}

QString envPath(const char* name)
{
    const QString value = qEnvironmentVariable(name);
    // Relative base folders are invalid and to be ignored.
    return QDir::isAbsolutePath(value) ? value : QString();
}

} // namespace

std::optional<QByteArray> rewriteHiveText(const QByteArray& bytes, const QString& rootName,
                                          QString* error)
{
    Node root;
    QString why;
    if (!parseHive(bytes, rootName, root, why)) {
        if (error)
            *error = why;
        return std::nullopt;
    }
    return serializeHive(root, rootName);
}

// ---- MemoryHive ----

struct MemoryHive::Impl
{
    Node root;
};

MemoryHive::MemoryHive() : d(new Impl) {}

MemoryHive::~MemoryHive()
{
    delete d;
}

bool MemoryHive::keyExists(const QString& path) const
{
    return findNode(d->root, path) != nullptr;
}

bool MemoryHive::createKey(const QString& path)
{
    bool changed = false;
    return createNode(d->root, path, changed) != nullptr;
}

bool MemoryHive::deleteKey(const QString& path)
{
    bool changed = false;
    return removeNode(d->root, path, changed);
}

QStringList MemoryHive::subkeys(const QString& path) const
{
    return childNames(d->root, path);
}

std::optional<RegValue> MemoryHive::value(const QString& path, const QString& name) const
{
    return visibleValue(d->root, path, name);
}

bool MemoryHive::setValue(const QString& path, const QString& name, const RegValue& value)
{
    Node* node = findNode(d->root, path);
    if (!node || !validName(name))
        return false;
    bool changed = false;
    storeValue(*node, name, value, changed);
    return true;
}

bool MemoryHive::deleteValue(const QString& path, const QString& name)
{
    if (Node* node = findNode(d->root, path))
        removeValue(*node, name);
    return true;
}

// ---- FileHive ----

struct FileHive::Impl
{
    enum class Load
    {
        Ok,
        Unreadable
    };

    const QString& path;
    const QString& rootName;
    bool readOnly;

    Node root;
    bool loaded = false;
    FileStamp stamp;
    QString problem;
    QString readError; // why the last load failed
    // The file content root was parsed from (or saved as).
    std::optional<QByteArray> heldBytes;
    FileStamp reportedStamp; // the broken read-only file already reported

    // Set while a batch holds the lock.
    std::unique_ptr<FileLock> batchLock;
    bool batchDirty = false;
    // Set while a batch runs whose lock or read failed: its changes fail at
    // once instead of each waiting for the lock again.
    bool batchFailed = false;
    // The first write failure not yet taken: the file and the reason.
    QString writeError;

    void failWrite(const QString& reason)
    {
        if (writeError.isEmpty())
            writeError = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), reason);
    }

    Impl(const QString& p, const QString& r, bool ro) : path(p), rootName(r), readOnly(ro) {}

    bool inBatch() const { return batchLock != nullptr; }

    // The machine hive is read by every user (only its registration entry
    // point writes it); the user's hive and its folder are private.
    bool isShared() const
    {
        return rootName.compare(QLatin1String("HKEY_LOCAL_MACHINE"), Qt::CaseInsensitive) == 0;
    }

    // Reads the file into root. With the lock held, a file that does not
    // parse is moved aside; without it, it is only left out of memory.
    Load load(bool locked)
    {
        const FileStamp now = stampOf(path);
        if (!locked && loaded && now == stamp)
            return Load::Ok;
        if (!now.exists) {
            root = Node{};
            heldBytes.reset();
            stamp = now;
            loaded = true;
            return Load::Ok;
        }
        QFile file(path);
        QByteArray bytes;
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
        if (!file.isOpen() || file.error() != QFileDevice::NoError) {
            readError = file.errorString();
            loaded = false;
            root = Node{};
            return Load::Unreadable;
        }
        file.close();
        // Under the lock the file is read at every change, but parsed only
        // when another copy changed it: the time stamp alone could miss a
        // change made within the same clock tick.
        if (loaded && heldBytes && *heldBytes == bytes) {
            stamp = now;
            return Load::Ok;
        }
        loaded = false;
        root = Node{};
        heldBytes.reset();
        QString error;
        if (parseHive(bytes, rootName, root, error)) {
            heldBytes = bytes;
            stamp = now;
            loaded = true;
            return Load::Ok;
        }
        root = Node{};
        if (readOnly) {
            if (!(reportedStamp == now)) {
                reportedStamp = now;
                problem = QCoreApplication::translate("tolvex::Hive",
                                                      "%1 could not be read (%2) and is ignored.")
                              .arg(QDir::toNativeSeparators(path), error);
            }
            stamp = now;
            loaded = true;
            return Load::Ok;
        }
        if (!locked)
            return setAsideLocked();
        const QString aside = asideName(path);
        if (!QFile::rename(path, aside)) {
            readError = QCoreApplication::translate(
                            "tolvex::Hive", "it does not parse (%1) and cannot be set aside")
                            .arg(error);
            return Load::Unreadable; // never write over what could not be kept
        }
        problem = QCoreApplication::translate("tolvex::Hive",
                                              "%1 could not be read (%2); it was kept as %3.")
                      .arg(QDir::toNativeSeparators(path), error, QDir::toNativeSeparators(aside));
        stamp = stampOf(path);
        loaded = true;
        return Load::Ok;
    }

    // Rechecks a broken file under the lock, so that a file another instance
    // has just replaced is never moved aside.
    Load setAsideLocked()
    {
        const auto held = lock();
        if (!held)
            return Load::Unreadable;
        return load(true);
    }

    bool save()
    {
        const QByteArray bytes = serializeHive(root, rootName);
        const QString reason = replaceFileAtomically(path, bytes, isShared() ? 0644 : 0600);
        if (!reason.isEmpty()) {
            failWrite(reason);
            return false;
        }
        heldBytes = bytes;
        stamp = stampOf(path);
        return true;
    }

    std::unique_ptr<FileLock> lock()
    {
        const QFileInfo info(path);
        if (!(isShared() ? QDir().mkpath(info.path()) : makePrivateFolder(info.path()))) {
            failWrite(QCoreApplication::translate("tolvex::Hive", "its folder cannot be created"));
            return nullptr;
        }
        removeStaleLeftovers(info.path(), info.fileName() + QStringLiteral(".lock.rmlock"),
                             STALE_LEFTOVER_SECONDS);
        QString reason;
        auto held = FileLock::acquire(path + QStringLiteral(".lock"), LOCK_TIMEOUT_MS, reason);
        if (!held)
            failWrite(reason);
        return held;
    }

    // The lock and a fresh read for a change; false (reported) when either fails.
    std::unique_ptr<FileLock> lockAndLoad()
    {
        auto held = lock();
        if (!held)
            return nullptr;
        if (load(true) != Load::Ok) {
            failWrite(readError.isEmpty()
                          ? QCoreApplication::translate("tolvex::Hive", "it cannot be read")
                          : readError);
            return nullptr;
        }
        return held;
    }

    // One locked read-modify-write (or a step of the running batch).
    // change returns the operation's result and sets changed when the tree moved.
    template <class Change> bool modify(Change&& change)
    {
        if (readOnly)
            return false;
        if (batchFailed)
            return false;
        bool changed = false;
        if (inBatch()) {
            const bool ok = change(root, changed);
            batchDirty = batchDirty || changed;
            return ok;
        }
        const auto lockFile = lockAndLoad();
        if (!lockFile)
            return false;
        const bool ok = change(root, changed);
        if (changed && !save()) {
            loaded = false; // memory is ahead of the file; read it again next time
            return false;
        }
        return ok;
    }

    const Node& current()
    {
        if (!inBatch())
            load(false);
        return root;
    }
};

FileHive::FileHive(QString filePath, QString rootName, bool readOnly)
    : m_filePath(std::move(filePath)), m_rootName(std::move(rootName)), m_readOnly(readOnly),
      d(new Impl(m_filePath, m_rootName, m_readOnly))
{
}

FileHive::~FileHive()
{
    delete d;
}

bool FileHive::keyExists(const QString& path) const
{
    return findNode(d->current(), path) != nullptr;
}

bool FileHive::createKey(const QString& path)
{
    // Nothing to write for a key that is already there.
    if (!d->inBatch() && keyExists(path))
        return true;
    return d->modify(
        [&](Node& root, bool& changed) { return createNode(root, path, changed) != nullptr; });
}

bool FileHive::deleteKey(const QString& path)
{
    return d->modify([&](Node& root, bool& changed) { return removeNode(root, path, changed); });
}

QStringList FileHive::subkeys(const QString& path) const
{
    return childNames(d->current(), path);
}

std::optional<RegValue> FileHive::value(const QString& path, const QString& name) const
{
    return visibleValue(d->current(), path, name);
}

bool FileHive::setValue(const QString& path, const QString& name, const RegValue& value)
{
    if (!validName(name))
        return false;
    return d->modify([&](Node& root, bool& changed) {
        Node* node = findNode(root, path);
        if (!node)
            return false;
        storeValue(*node, name, value, changed);
        return true;
    });
}

bool FileHive::deleteValue(const QString& path, const QString& name)
{
    return d->modify([&](Node& root, bool& changed) {
        if (Node* node = findNode(root, path))
            changed = removeValue(*node, name);
        return true;
    });
}

void FileHive::batch(const std::function<void()>& work)
{
    if (m_readOnly || d->inBatch() || d->batchFailed) {
        work();
        return;
    }
    auto lockFile = d->lockAndLoad();
    if (!lockFile) {
        // Reads still see the file; every change fails at once.
        d->batchFailed = true;
        struct Reset
        {
            Impl* d;
            ~Reset() { d->batchFailed = false; }
        } reset{d};
        work();
        return;
    }
    d->batchLock = std::move(lockFile);
    d->batchDirty = false;
    struct Finish
    {
        Impl* d;
        ~Finish()
        {
            if (d->batchDirty && !d->save())
                d->loaded = false;
            d->batchDirty = false;
            d->batchLock.reset();
        }
    } finish{d};
    work();
}

QString FileHive::takeWriteError()
{
    QString error;
    error.swap(d->writeError);
    return error;
}

QString FileHive::takeProblem()
{
    d->current();
    QString problem;
    problem.swap(d->problem);
    return problem;
}

QString userHivePath()
{
    const QString dir = qEnvironmentVariable("TOLVEX_CONFIG_DIR");
    if (!dir.isEmpty())
        return dir + QStringLiteral("/user.reg");
    QString base = envPath("XDG_CONFIG_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/tolvex/user.reg");
}

QString machineHivePath()
{
    // A staged install is tried against its own machine-wide registration.
    const QString dir = qEnvironmentVariable("TOLVEX_MACHINE_CONFIG_DIR");
    if (!dir.isEmpty())
        return dir + QStringLiteral("/machine.reg");
    return QStringLiteral("/etc/tolvex/machine.reg");
}

} // namespace tolvex
