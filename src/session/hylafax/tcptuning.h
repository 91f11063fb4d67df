// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TCP settings that keep hfaxd's small writes from costing time or CPU.
// Linux only; elsewhere these do nothing.

#include <QtGlobal>

namespace tolvex {

// Immediate acknowledgements on a socket the client is about to wait on.
//
// hfaxd writes a reply or a listing in several small pieces and holds each
// next piece until the last one is acknowledged (Nagle). A receiver that
// delays its acknowledgement (about 40 ms on Linux) makes every multi-line
// reply and every listing pay that delay. Linux's TCP_QUICKACK turns the
// delay off, but only for a while: it is re-armed before every wait.
void rearmQuickAck(qintptr socketDescriptor);

// A wait for data on the socket ends only once this many bytes have come
// (or the stream has ended), instead of at every small write of the server.
void setReceiveLowWater(qintptr socketDescriptor, int bytes);

} // namespace tolvex
