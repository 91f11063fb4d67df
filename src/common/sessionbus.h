// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The session bus without autolaunch. Where the environment names no session
// bus (a bare X session, ssh -X), libdbus and GIO would start one of their
// own through dbus-launch, and the keyring it activates would wait behind a
// prompt nobody sees. The program then uses no bus at all, and the programs
// it starts get the environment as it was.

#include <QProcessEnvironment>

namespace tolvex {

// A session bus is named (DBUS_SESSION_BUS_ADDRESS) or sits at its standard
// place ($XDG_RUNTIME_DIR/bus, a socket of this user).
bool sessionBusReachable(const QProcessEnvironment& environment);

// Whether the session bus the environment names (or the one at its standard
// place) answers the first line of its handshake within a few seconds. A
// socket that is not there, or an address of another kind, counts as
// answering: the bus libraries fail on it at once.
bool sessionBusAnswers(const QProcessEnvironment& environment);

// Called first thing, before any D-Bus user: when no session bus is
// reachable, or the one named does not answer, points this process's bus users at none, so that
// nothing starts one. Returns whether a session bus is reachable.
bool keepSessionBusFromAutolaunch();

// The environment for programs started from here: the one the program was
// given, without the setting above.
QProcessEnvironment childEnvironment();

} // namespace tolvex
