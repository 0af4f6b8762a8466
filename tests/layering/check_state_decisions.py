#!/usr/bin/env python3
"""Checks that no file decides on the drive state by its own statusword bits, and that every
controlword written outside the axis safety unit is one listed here with its reason.

Whether an axis may hold torque, is off, or reached operation enabled is decided in one place,
the axis safety unit (app/session/axis_safety*); the status display decodes the state for what
it shows, and the motion page's servo lamp asks the display. The decoders live in
drivemodel/cia402_state.h, which only those two include (check_layering.py keeps that). This
check is the net for what needs no header. In every product folder (sim/ carries the states by
design and is not checked) it reports:
- a state helper of cia402_state.h named outside the unit and the status display;
- a state mask as a number (0x6F, 0x4F, with any leading zeros, or 111, 79) beside & or &=, on
  either side, or given to a name that is then used as the mask;
- a statusword compared with a state value (0x21, 0x23, 0x27, 0x07, 0x0F, 0x08, 0x40, or the
  same in decimal), the way a word kept masked from an earlier poll would be tested;
- a controlword write (WriteControlWord, or object 0x6040 named by number) outside the unit,
  beyond the writes WRITERS lists for the file. Writes of 0x6040 by an index taken from a table
  (the object list, the parameter dialog) are the user's own and are not looked at.

Usage: check_state_decisions.py SOURCE_DIR   (prints each finding; exit status 1 when any)
"""
import fnmatch
import re
import sys

from check_drive_reads import sources, strip_comments_and_strings  # noqa: F401

CHECKED = ('app/', 'pages/', 'scope/', 'controls/', 'framework/', 'chart/', 'drivemodel/',
           'drivelink/', 'platform/')
# Where the states and their masks are defined.
DEFINITIONS = ('drivemodel/cia402_state.h',)
# The axis safety unit, where the state is decided and controlwords are written.
UNIT = 'app/session/axis_safety*'
# The unit and the status display, which shows the state.
DECIDERS = (UNIT, 'app/frame/status_display.cpp')
HELPERS = ('DriveState', 'StateEntry', 'kStates', 'kStateBitsMask', 'decodeState', 'stateName',
           'isServoOn', 'isOperationEnabled', 'isQuickStopActive', 'isFault', 'enableStepCommand')
# Where the controlword's object number is defined: the drive objects' list, and the library's
# own CiA 402 sequences behind its C functions.
INDEX_OWNERS = ('drivemodel/drive_operations.h', 'drivelink/src/cia402/*')

# Every controlword write outside the unit, one reason per write the file may make.
WRITERS = {
    'app/session/drive_session.cpp': (
        'Error Reset: the fault reset word',
        'Move: enable operation before the set point',
        'Move: the new set-point word',
    ),
    'pages/motion_dlg.cpp': (
        'homing start: the start bit cleared first when the word read has it set',
        'homing start: the rising edge of the start bit',
        'homing start: the start bit cleared after the edge',
    ),
    'pages/motion_list_dlg.cpp': (
        'Start: enable operation',
        'Start: the word that starts the selected record',
    ),
    'pages/tuning_page.cpp': (
        'tuning START: enable operation',
        'tuning START: the start word of the tuning',
    ),
    'pages/page_support.cpp': (
        'a held halt released: bit 8 cleared on the word read or recorded',
    ),
}

_HEX_MASK = r'0[xX]0*[46][fF]'
_MASK_NUMBER = r'(?:' + _HEX_MASK + r'|(?:111|79)(?![.xX]))\b'
# The number beside & or &=, on either side; and a name the number is given to (= or {): any
# name for the hexadecimal mask, a name that says mask or bits for the decimal one.
MASK_BESIDE_AND = re.compile(r'(?<!&)&=?\s*\(?\s*' + _MASK_NUMBER + r'|(?<![\w.])' + _MASK_NUMBER
                             + r'\s*&(?!&)')
_GIVEN = r'\s*(?:=|\{)\s*(?:\(\s*\w+\s*\)\s*)?(?:static_cast<\s*\w+\s*>\s*\(\s*)?(?<![\w.])'
MASK_NAMED = re.compile(r'\b([A-Za-z_]\w*)' + _GIVEN + _HEX_MASK + r'\b|'
                        r'\b(\w*(?:[Mm]ask|[Bb]its|MASK|BITS)\w*)' + _GIVEN
                        + r'(?:111|79)(?![\w.])')
STATE_VALUE = (r'(?<![\w.])(?:0[xX]0*(?:2[137]|7|[fF]|8|40)|33|35|39|7|15|8|64)'
               r'(?:[uU](?![\w.])|(?![\w.]))')
COMPARE_LEFT = re.compile(r'[!=]=\s*(' + STATE_VALUE + r')')
COMPARE_RIGHT = re.compile(r'(' + STATE_VALUE + r')\s*[!=]=')
WRITE_CALL = re.compile(r'\bWriteControlWord\s*\(')
CONTROLWORD_INDEX = re.compile(r'(?<![\w.])0[xX]0*6040(?![\w.])')
HELPER = re.compile(r'\b(' + '|'.join(HELPERS) + r')\b')


def _matches(rel, patterns):
    return any(fnmatch.fnmatch(rel, p) for p in patterns)


def _operand_before(line, end):
    """The operand that ends just before `end`: a name chain, with any calls or parentheses."""
    i = end
    while i > 0 and line[i - 1].isspace():
        i -= 1
    start = i
    while i > 0:
        c = line[i - 1]
        if c == ')' or c == ']':
            depth, j = 0, i - 1
            while j >= 0:
                depth += line[j] in ')]'
                depth -= line[j] in '(['
                if depth == 0:
                    break
                j -= 1
            i = max(j, 0)
        elif c.isalnum() or c in '_.:*' or (c == '>' and i > 1 and line[i - 2] == '-'):
            i -= 2 if c == '>' else 1
        else:
            break
    return line[i:start]


def _operand_after(line, start):
    """The operand that begins at `start`: a name chain, with any calls or parentheses."""
    i, n = start, len(line)
    while i < n and line[i].isspace():
        i += 1
    begin = i
    while i < n:
        c = line[i]
        if c == '(' or c == '[':
            depth = 0
            while i < n:
                depth += line[i] in '(['
                depth -= line[i] in ')]'
                i += 1
                if depth == 0:
                    break
        elif c.isalnum() or c in '_.:*!' or line.startswith('->', i):
            i += 2 if line.startswith('->', i) else 1
        else:
            break
    return line[begin:i]


def _names_a_status(operand, masks):
    low = operand.lower()
    return 'status' in low or any(re.search(r'\b' + m + r'\b', operand) for m in masks)


def uses_in(rel, clean):
    """(line number, what) for every finding in a source text without comments and strings;
    what is a helper's name, 'mask', 'state value' or 'controlword write'."""
    decider = _matches(rel, DECIDERS)
    lines = clean.split('\n')
    # Names given a state mask anywhere in the file: a use of one is a use of the mask.
    masks = {m.group(1) or m.group(2) for line in lines for m in MASK_NAMED.finditer(line)}
    named_mask = re.compile(r'(?<!&)&=?\s*(' + '|'.join(sorted(masks)) + r')\b|\b('
                            + '|'.join(sorted(masks)) + r')\s*&(?!&)') if masks else None
    found = []
    for number, line in enumerate(lines, 1):
        if not decider:
            found += [(number, m.group(1)) for m in HELPER.finditer(line)]
        if MASK_BESIDE_AND.search(line) or MASK_NAMED.search(line) \
                or (named_mask and named_mask.search(line)):
            found.append((number, 'mask'))
        compared = [_operand_before(line, m.start()) for m in COMPARE_LEFT.finditer(line)]
        compared += [_operand_after(line, m.end() + 2) for m in COMPARE_RIGHT.finditer(line)]
        if any(_names_a_status(op, masks) for op in compared):
            found.append((number, 'state value'))
        writes = len(WRITE_CALL.findall(line))
        if not _matches(rel, INDEX_OWNERS):
            writes += len(CONTROLWORD_INDEX.findall(line))
        found += [(number, 'controlword write')] * writes
    return found


def reported(top, writers=None):
    """(file, line number, what) for every finding beyond the writes `writers` lists."""
    writers = WRITERS if writers is None else writers
    out = []
    for rel, text in sources(top, CHECKED):
        if rel in DEFINITIONS:
            continue
        writes = 0
        for number, what in uses_in(rel, text):
            if what == 'controlword write':
                if fnmatch.fnmatch(rel, UNIT):
                    continue
                writes += 1
                if writes <= len(writers.get(rel, ())):
                    continue
            out.append((rel, number, what))
    return out


def main(argv):
    if len(argv) != 2:
        print(__doc__)
        return 2
    found = reported(argv[1])
    for rel, number, what in found:
        why = ('controlwords are written in app/session/axis_safety; list any other with its '
               'reason in WRITERS' if what == 'controlword write' else
               'the drive state is decided in app/session/axis_safety and shown by the status '
               'display')
        print(f'{rel}:{number}: {what}: {why}')
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
