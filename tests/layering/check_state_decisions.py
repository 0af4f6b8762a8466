#!/usr/bin/env python3
"""Checks that no page or dialog decides on the drive state by its own statusword bits.

Whether an axis may hold torque, is off, or reached operation enabled is decided in one place,
app/session/axis_safety.cpp; the status display decodes the state for what it shows. Anywhere
else in app/ and pages/, a call of a state helper of drivemodel/cia402_state.h, or a test of the
state mask (0x6F, 0x4F) or of a state value against it, is reported, except the display uses
listed in ALLOWED (file -> helper -> the most calls there).

Usage: check_state_decisions.py SOURCE_DIR   (prints each use; exit status 1 when any)
"""
import re
import sys

from check_drive_reads import sources

CHECKED = ('app/', 'pages/')
# Where the state is decided, and where it is shown.
OWNERS = ('app/session/axis_safety.cpp', 'app/frame/status_display.cpp')
HELPERS = ('decodeState', 'isServoOn', 'isOperationEnabled', 'isQuickStopActive', 'isFault',
           'enableStepCommand', 'kStateBitsMask')
# A literal state mask or a state value tested under it: (status & 0x6F) == 0x27.
MASK = re.compile(r'&\s*0x(?:00)?[46]F\b', re.IGNORECASE)

ALLOWED = {
    # The motion page's servo lamp.
    'pages/motion_dlg.cpp': {'isServoOn': 1},
}


def uses_in(clean):
    """(line number, helper or 'mask') for every use in a source text without comments and
    strings."""
    helper = re.compile(r'\b(' + '|'.join(HELPERS) + r')\b')
    found = []
    for number, line in enumerate(clean.split('\n'), 1):
        for m in helper.finditer(line):
            found.append((number, m.group(1)))
        for _ in MASK.finditer(line):
            found.append((number, 'mask'))
    return found


def reported(top, allowed=None):
    """(file, line number, helper) for every use beyond what `allowed` lists."""
    allowed = ALLOWED if allowed is None else allowed
    out = []
    for rel, text in sources(top, CHECKED):
        if rel in OWNERS:
            continue
        counts = {}
        for number, name in uses_in(text):
            counts[name] = counts.get(name, 0) + 1
            if counts[name] > allowed.get(rel, {}).get(name, 0):
                out.append((rel, number, name))
    return out


def main(argv):
    if len(argv) != 2:
        print(__doc__)
        return 2
    found = reported(argv[1])
    for rel, number, name in found:
        print(f'{rel}:{number}: {name}: the drive state is decided in app/session/axis_safety')
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
