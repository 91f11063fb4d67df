#!/usr/bin/env python3
"""Registers the HylaFAX connection component "trelvik.vidovedadaz" for tolvex.

    quorvel.py [<component library>] [--machine]   register it
    quorvel.py --unregister [--machine]            remove the registration

The registration is written by tolvex itself (its --register-component entry
point), so only one piece of code ever writes the settings hive. --machine
registers for every user of this computer (needs write access to /etc/tolvex).
"""

import os
import subprocess
import sys


def main(argv):
    if any(arg in ("-h", "--help") for arg in argv):
        sys.stdout.write(__doc__)
        return 0
    here = os.path.dirname(os.path.realpath(__file__))
    program = os.path.join(here, "tolvex")
    if not os.access(program, os.X_OK):
        sys.stderr.write("quorvel.py: no tolvex program beside this script (%s)\n" % program)
        return 1

    unregister = False
    rest = []
    for arg in argv:
        if arg in ("--unregister", "-u", "/u"):
            unregister = True
        else:
            rest.append(arg)

    command = [program, "--unregister-component" if unregister else "--register-component"]
    return subprocess.call(command + rest)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
