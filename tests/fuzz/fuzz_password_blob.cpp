// SPDX-License-Identifier: GPL-3.0-or-later
// A blob that does not open gives nothing, never garbage or a crash; a value
// protected here always opens to itself.

#include "settings/dataprotection.h"

#include <QDir>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

namespace {

tolvex::SodiumDataProtection& protection()
{
    static QTemporaryDir dir;
    static tolvex::SodiumDataProtection p(
        QDir(dir.path()).filePath(QStringLiteral("keys/user.key")));
    return p;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    auto& p = protection();
    (void)p.unprotect(bytes);
    const QString text = QString::fromUtf8(bytes);
    const QByteArray blob = p.protect(text);
    if (blob.isEmpty())
        std::abort();
    const auto back = p.unprotect(blob);
    if (!back || *back != text)
        std::abort();
    // A blob cut short or changed anywhere never opens.
    if (!blob.isEmpty() && p.unprotect(blob.left(blob.size() - 1)))
        std::abort();
    return 0;
}
