// SPDX-License-Identifier: GPL-3.0-or-later
#include "tcptuning.h"

#if defined(Q_OS_LINUX)
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace tolvex {

// Failures only cost the time again; nothing to report.

void rearmQuickAck(qintptr socketDescriptor)
{
#if defined(Q_OS_LINUX) && defined(TCP_QUICKACK)
    // A Qt socket that is not open reports -1, and there is nothing to set on it.
    if (socketDescriptor < 0)
        return;
    const int on = 1;
    static_cast<void>(::setsockopt(static_cast<int>(socketDescriptor), IPPROTO_TCP, TCP_QUICKACK,
                                   &on, sizeof on));
#else
    Q_UNUSED(socketDescriptor);
#endif
}

// The value stays on the socket until it is set again, so before waiting for an answer that may be
// shorter, the caller has to lower it, or the wait may not end when the answer arrives.
void setReceiveLowWater(qintptr socketDescriptor, int bytes)
{
#if defined(Q_OS_LINUX)
    if (socketDescriptor < 0)
        return;
    static_cast<void>(::setsockopt(static_cast<int>(socketDescriptor), SOL_SOCKET, SO_RCVLOWAT,
                                   &bytes, sizeof bytes));
#else
    Q_UNUSED(socketDescriptor);
    Q_UNUSED(bytes);
#endif
}

} // namespace tolvex
