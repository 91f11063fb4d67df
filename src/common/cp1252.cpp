// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/cp1252.h"

#include <utility>

namespace tolvex {

namespace {

// Unicode of the bytes 0x80 to 0x9F.
constexpr char16_t CP1252_HIGH[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

} // namespace

QString decodeWindows1252(const QByteArray& bytes)
{
    // Each byte yields exactly one UTF-16 unit, so the size is known up front and the loop fills
    // every unit.
    QString text(bytes.size(), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (const char c : bytes) {
        // Where char is signed, byte 0x80 would be negative and miss the table range; as unsigned
        // it is 128 and picks entry 0, U+20AC.
        const auto b = static_cast<unsigned char>(c);
        *out++ = (b >= 0x80 && b < 0xA0) ? CP1252_HIGH[b - 0x80] : char16_t(b);
    }
    return text;
}

bool encodeWindows1252(const QString& text, QByteArray& out)
{
    QByteArray bytes(text.size(), Qt::Uninitialized);
    char* p = bytes.data();
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        // These characters equal their byte. U+0080 to U+009F go to the table search, where just
        // the five that stand for themselves, such as U+0081, are found.
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            *p++ = static_cast<char>(c);
            continue;
        }
        int found = -1;
        for (int i = 0; i < 32; ++i) {
            if (CP1252_HIGH[i] == c) {
                found = i;
                break;
            }
        }
        // A character outside the basic plane also ends here, since its surrogates are not in the
        // table.
        if (found < 0)
            return false;
        *p++ = static_cast<char>(0x80 + found);
    }
    out = std::move(bytes);
    return true;
}

} // namespace tolvex
