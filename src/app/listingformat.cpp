// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/listingformat.h"

#include <QList>

namespace tolvex {

// Splits one listing line at the separators and fills the fields from both ends, rejoining what
// lies between as the sender.
ReceivedFax receivedFaxFrom(QStringView line)
{
    const QList<QStringView> parts = line.split(LISTING_SEPARATOR);
    ReceivedFax fax;
    fax.time = parts.value(0).toString();
    fax.fileName = parts.value(1).toString();
    // "10:15|f.tif|A|B|2|joe" has six parts: parts 2 and 3 become sender "A|B", then pages "2" and
    // owner "joe".
    if (parts.size() >= 5) {
        QStringList sender;
        for (qsizetype i = 2; i < parts.size() - 2; ++i)
            sender << parts[i].toString();
        fax.sender = sender.join(LISTING_SEPARATOR);
        fax.pages = parts[parts.size() - 2].toString();
        fax.owner = parts.last().toString();
    } else {
        // Missing parts come out empty, and owner stays unset.
        fax.sender = parts.value(2).toString();
        fax.pages = parts.value(3).toString();
    }
    return fax;
}

} // namespace tolvex
