#!/usr/bin/env python3
"""Checks that pages, the frame and the scope read drive objects only through ReadValue.

A value read straight through a drive object's accessor (drive->ReadStatusWord(&v, 0)) carries no
mark of the drive it came from nor of whether the read succeeded, which is how an unread or another
axis's value ends up shown or written back. ReadValue(drive, &CDeviceManager::ReadX, ...) gives a
DriveValue instead. The accessor names come from the lists the drive interface is generated from
(drivemodel/drive_operations.h); any call of one of them as a member, in the checked folders,
is reported.

Usage: check_drive_reads.py SOURCE_DIR   (prints each call; exit status 1 when any)
"""
import os
import re
import sys

CHECKED = ('pages/', 'app/frame/', 'scope/')
SOURCE_SUFFIXES = ('.h', '.cpp')
OPERATIONS = 'drivemodel/drive_operations.h'

# A typed operation R(Name, ...) and a named object X(Name, index, sub, type, "text", KIND) whose
# kind has a read.
TYPED_READ = re.compile(r'^\s*R\(\s*(\w+)\s*,')
NAMED = re.compile(r'^\s*X\(\s*(\w+)\s*,.*,\s*(\w+)\s*\)\s*\\?\s*$')
NAMED_WITHOUT_READ = {'WO', 'WO_NODELAY', 'CHANNEL_MAP'}


def accessor_names(top):
    names = set()
    with open(os.path.join(top, OPERATIONS), encoding='utf-8') as f:
        for line in f:
            m = TYPED_READ.match(line)
            if m:
                names.add('Read' + m.group(1))
                continue
            m = NAMED.match(line)
            if m and m.group(2) not in NAMED_WITHOUT_READ:
                names.add('Read' + m.group(1))
    return names


def strip_comments_and_strings(text):
    """The text with comments and string literals blanked, line breaks kept."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith('//', i):
            j = text.find('\n', i)
            i = n if j < 0 else j
        elif text.startswith('/*', i):
            j = text.find('*/', i + 2)
            j = n if j < 0 else j + 2
            out.append('\n' * text.count('\n', i, j))
            i = j
        elif c in '"\'':
            j = i + 1
            while j < n and text[j] != c and text[j] != '\n':
                j += 2 if text[j] == '\\' else 1
            out.append(c + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return ''.join(out)


def sources(top, folders):
    """(path relative to top, text with comments and strings blanked) of every C++ source below
    the folders, in a stable order."""
    for folder in folders:
        for dirpath, dirnames, filenames in os.walk(os.path.join(top, folder)):
            dirnames.sort()
            for f in sorted(filenames):
                if not f.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(dirpath, f)
                rel = os.path.relpath(path, top).replace(os.sep, '/')
                with open(path, encoding='utf-8', errors='replace') as src:
                    yield rel, strip_comments_and_strings(src.read())


def calls(top, names):
    """(file, line number, accessor) for every member call of an accessor in the checked folders."""
    pattern = re.compile(r'(?:\.|->)\s*(' + '|'.join(sorted(names)) + r')\s*\(')
    found = []
    for rel, text in sources(top, CHECKED):
        for m in pattern.finditer(text):
            found.append((rel, text.count('\n', 0, m.start()) + 1, m.group(1)))
    return found


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    names = accessor_names(argv[1])
    if not names:
        print(f'no accessor names found in {OPERATIONS}', file=sys.stderr)
        return 2
    found = calls(argv[1], names)
    for rel, number, name in found:
        print(f'{rel}:{number}: calls {name} directly: read it through ReadValue')
    if found:
        print(f'{len(found)} direct drive read(s)', file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
