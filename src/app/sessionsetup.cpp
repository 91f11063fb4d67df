#include "app/sessionsetup.h"

#include "app/appstate.h"

namespace tolvex {

void prepareSession(FaxConnection& conn)
{
    for (const QString& command : {QStringLiteral("RCVFMT \"%t|%f|%s|%p|%o\""),
                                   QStringLiteral("JOBFMT \"%j|%i|%a|%o|%e|%P|%D|%z|%s\""),
                                   QStringLiteral("TYPE I"), QStringLiteral("MODE S")}) {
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
