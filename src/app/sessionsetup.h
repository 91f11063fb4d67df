// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The commands every session starts with, at login and after a reconnect.

namespace tolvex {

class AppState;
class FaxConnection;

// The listing formats and the transfer modes. A refused one is logged and
// skipped: a server that refuses one still serves what it can. Runs on the
// thread the connection is used on.
void prepareSession(FaxConnection& conn);
// The same on the run state's connection, before its session is in use.
void prepareSession(AppState& state);

} // namespace tolvex
