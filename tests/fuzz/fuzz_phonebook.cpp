// SPDX-License-Identifier: GPL-3.0-or-later
// Whatever a phone-book file holds, saving it back keeps every entry's bytes,
// and an edit of one field changes that field only.

#include "phonebook/AddressBook.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

std::vector<tolvex::AddressEntry> entriesOf(const tolvex::AddressBook& book)
{
    const tolvex::AddressTable& table = book.addressEntries;
    std::vector<tolvex::AddressEntry> out;
    out.reserve(std::size_t(book.addressEntryCount));
    for (int i = 0; i < book.addressEntryCount; ++i)
        out.push_back(table[std::size_t(i)]);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static auto book = std::make_unique<tolvex::AddressBook>();
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    book->parse(bytes);
    const auto read = entriesOf(*book);
    const auto encoding = book->encoding;

    // Written back unchanged, the file reads as the same entries.
    const QByteArray saved = book->serialize();
    book->parse(saved, encoding);
    if (entriesOf(*book) != read || book->encoding != encoding)
        std::abort();
    if (book->serialize() != saved)
        std::abort();

    // One edited field; every other byte of every entry stays.
    if (!read.empty()) {
        const int n = int(size % read.size());
        auto expected = read;
        if (book->setText(n, 1, QStringLiteral("+49 30 1234567"))) {
            expected[n][1] = QByteArrayLiteral("+49 30 1234567");
            const QByteArray edited = book->serialize();
            book->parse(edited, encoding);
            if (entriesOf(*book) != expected)
                std::abort();
        }
    }
    if (book->setText(book->addressEntryCount, 0, QStringLiteral("x")))
        std::abort(); // no entry there
    return 0;
}
