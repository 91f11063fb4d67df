// SPDX-License-Identifier: GPL-3.0-or-later
// Whatever a contact file holds, reading it as CSV or vCard never fails
// badly, and what was read comes back unchanged through an export and a
// second import in the same format.

#include "phonebook/phonebookexchange.h"

#include <cstdint>
#include <cstdlib>

namespace {

std::vector<tolvex::EntryTexts> fieldsOf(const tolvex::ImportResult& r)
{
    std::vector<tolvex::EntryTexts> out;
    for (const tolvex::ImportedEntry& e : r.entries)
        out.push_back(e.fields);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const auto format : {tolvex::ExchangeFormat::Csv, tolvex::ExchangeFormat::VCard}) {
        const tolvex::ImportResult read = tolvex::importContacts(format, bytes);
        if (read.refused && (read.error.isEmpty() || !read.entries.empty()))
            std::abort();
        const std::vector<tolvex::EntryTexts> entries = fieldsOf(read);
        if (entries.empty())
            continue; // an empty vCard file is refused, rightly
        const tolvex::ImportResult back =
            tolvex::importContacts(format, tolvex::exportContacts(format, entries));
        if (back.refused || !back.skipped.isEmpty() || fieldsOf(back) != entries)
            std::abort();
    }
    return 0;
}
