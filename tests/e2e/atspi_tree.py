#!/usr/bin/python3
"""What a screen reader sees of one program: run on the session's bus, it
prints, as one JSON list, every accessible object of the application whose
process id is given, with its role, name and states, depth first.

    atspi_tree.py PID
"""

import json
import sys

import pyatspi

MOST_OBJECTS = 5000


def main():
    pid = int(sys.argv[1])
    found = []

    def walk(node, depth):
        if node is None or len(found) >= MOST_OBJECTS or depth > 60:
            return
        try:
            states = sorted(pyatspi.stateToString(s) for s in node.getState().getStates())
            found.append({"role": node.getRoleName(), "name": node.name, "states": states})
            children = list(node)
        except Exception:  # noqa: BLE001 (an object gone while it is read)
            return
        for child in children:
            walk(child, depth + 1)

    for application in pyatspi.Registry.getDesktop(0):
        try:
            if application is not None and application.get_process_id() == pid:
                walk(application, 0)
        except Exception:  # noqa: BLE001
            continue
    print(json.dumps(found, ensure_ascii=False))


if __name__ == "__main__":
    sys.exit(main())
