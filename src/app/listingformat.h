// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The formats the session asks the server to list its folders in, and how
// such a listing is read: the one place that knows them, for the job list
// and for the announcement of new faxes.

#include <QString>
#include <QStringView>

namespace tolvex {

// RCVFMT and JOBFMT as set at every login.
inline const QString RECEIVED_FORMAT = QStringLiteral("%t|%f|%s|%p|%o");
inline const QString JOB_FORMAT = QStringLiteral("%j|%i|%a|%o|%e|%P|%D|%z|%s");
inline constexpr QChar LISTING_SEPARATOR = u'|';

// Calls take(line) for each line of a listing, cut at CR and the one
// character after it (normally LF), up to the first empty line; text after
// the last CR is no line.
template <typename Take> void forEachListingLine(QStringView text, Take take)
{
    while (true) {
        const qsizetype p = text.indexOf(QLatin1Char('\r'));
        if (p <= 0)
            return;
        take(text.left(p));
        text = p + 2 <= text.size() ? text.mid(p + 2) : QStringView();
    }
}

// One line of a received-fax listing in RECEIVED_FORMAT. The sender's TSI
// may itself hold the separator, so pages and owner are counted from the
// end.
struct ReceivedFax
{
    QString time, fileName, sender, pages, owner;
};
ReceivedFax receivedFaxFrom(QStringView line);

} // namespace tolvex
