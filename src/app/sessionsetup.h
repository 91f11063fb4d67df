#pragma once
// The commands every session starts with, at login and after a reconnect.

namespace tolvex {

class AppState;

// The listing formats and the transfer modes. A refused one is logged and
// skipped: a server that refuses one still serves what it can.
void prepareSession(AppState& state);

} // namespace tolvex
