#pragma once
// Immediate acknowledgements on a TCP socket the client is about to wait on.
//
// hfaxd writes a reply or a listing in several small pieces and holds each
// next piece until the last one is acknowledged (Nagle). A receiver that
// delays its acknowledgement (about 40 ms on Linux) makes every multi-line
// reply and every listing pay that delay. Linux's TCP_QUICKACK turns the
// delay off, but only for a while: it is re-armed before every wait and after
// each read. Elsewhere this does nothing.

#include <QtGlobal>

namespace tolvex {

void rearmQuickAck(qintptr socketDescriptor);

} // namespace tolvex
