#include "quickack.h"

#if defined(Q_OS_LINUX)
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace tolvex {

void rearmQuickAck(qintptr socketDescriptor)
{
#if defined(Q_OS_LINUX) && defined(TCP_QUICKACK)
    if (socketDescriptor < 0)
        return;
    const int on = 1;
    // A failure only costs the delay again; nothing to report.
    static_cast<void>(::setsockopt(static_cast<int>(socketDescriptor), IPPROTO_TCP, TCP_QUICKACK,
                                   &on, sizeof on));
#else
    Q_UNUSED(socketDescriptor);
#endif
}

} // namespace tolvex
