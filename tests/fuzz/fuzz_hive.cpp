// SPDX-License-Identifier: GPL-3.0-or-later
// A settings file that reads is written back so that reading and writing it
// again changes nothing: every value keeps its type, code units and bytes.

#include "settings/hive.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QString root = QStringLiteral("HKEY_CURRENT_USER");
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto written = tolvex::rewriteHiveText(bytes, root);
    if (!written)
        return 0;
    const auto again = tolvex::rewriteHiveText(*written, root);
    if (!again || *again != *written)
        std::abort();
    return 0;
}
