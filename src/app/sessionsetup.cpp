// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/sessionsetup.h"

#include "app/appstate.h"
#include "app/listingformat.h"

namespace tolvex {

void prepareSession(FaxConnection& conn)
{
    for (const QString& command : {QStringLiteral("RCVFMT \"%1\"").arg(RECEIVED_FORMAT),
                                   QStringLiteral("JOBFMT \"%1\"").arg(JOB_FORMAT),
                                   QStringLiteral("TYPE I"), QStringLiteral("MODE S")}) {
        // The try is inside the loop, so a FaxError costs one command and the rest still go out.
        try {
            conn.docmd(command);
        } catch (const FaxError& e) {
            qWarning("tolvex: session set-up command \"%s\" failed: %s", qUtf8Printable(command),
                     qUtf8Printable(e.text()));
        }
    }
}

void prepareSession(AppState& state)
{
    prepareSession(*state.faxconn);
}

} // namespace tolvex
