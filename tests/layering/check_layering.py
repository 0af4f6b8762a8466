#!/usr/bin/env python3
"""Checks every #include edge of the tree against the layer order of the targets.

platform <- drivelink <- drivemodel <- framework, chart <- controls <- app <- pages, scope.
Inside app: settings <- session <- parameters, firmware <- frame; parameters and firmware do not
include each other, and a file directly in app/ or in another folder of it sits above the frame.
Pages and scope include any of app. A layer includes itself and the layers below it. The object
tables (drivemodel/tables) stand alone; sim includes them and platform, never drivelink.
app/main.cpp assembles the program and includes anything; so do tests/, bench/, fuzz/ and cmake/
(test support). A header listed in OWNED_HEADERS is included only by the source files it names
(and by tests/, bench/, fuzz/ and cmake/). An angle-bracket include of a tree path is an edge
like a quoted one: the include roots hold the tree's folders, so it compiles the same.

Usage: check_layering.py SOURCE_DIR   (prints each offending edge; exit status 1 when any)
"""
import fnmatch
import os
import re
import sys

BELOW = {
    'platform': set(),
    'drivemodel/tables': set(),
    'drivelink': {'platform'},
    'sim': {'drivemodel/tables', 'platform'},
}
BELOW['drivemodel'] = BELOW['drivelink'] | {'drivelink', 'drivemodel/tables'}
BELOW['framework'] = BELOW['drivemodel'] | {'drivemodel'}
BELOW['chart'] = BELOW['framework']
BELOW['controls'] = BELOW['framework'] | {'framework', 'chart'}
BELOW['app/settings'] = BELOW['controls'] | {'controls'}
BELOW['app/session'] = BELOW['app/settings'] | {'app/settings'}
BELOW['app/parameters'] = BELOW['app/session'] | {'app/session'}
BELOW['app/firmware'] = BELOW['app/session'] | {'app/session'}
BELOW['app/frame'] = BELOW['app/parameters'] | {'app/parameters', 'app/firmware'}
BELOW['app'] = BELOW['app/frame'] | {'app/frame'}
BELOW['pages'] = BELOW['app'] | {'app'}
BELOW['scope'] = BELOW['pages']

# Code that may include anything of the tree.
FREE_FOLDERS = ('tests', 'bench', 'fuzz', 'cmake')
FREE_FILES = ('app/main.cpp',)

# Headers only the named source files may include. Only source files are named, so no header
# passes one on to its own includers.
OWNED_HEADERS = {
    # Which state a statusword means: decided in the axis safety unit, shown by the status
    # display; every other file takes their answers.
    'drivemodel/cia402_state.h': ('app/session/axis_safety*.cpp', 'app/frame/status_display.cpp'),
}

SOURCE_SUFFIXES = ('.h', '.hpp', '.c', '.cc', '.cpp', '.cxx', '.inc')
SKIPPED_DIRS = ('.git',)
# A quoted include, or an angle-bracket one: the include roots hold the tree's folders, so
# <pages/x.h> reaches the same file as "pages/x.h".
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')


def layer_of(rel):
    """The layer of a path relative to the top, or None for code outside the layers."""
    parts = rel.split('/')
    if len(parts) > 2 and '/'.join(parts[:2]) in BELOW:
        return '/'.join(parts[:2])
    if parts[0] in BELOW:
        return parts[0]
    return None


def is_free(rel):
    return rel in FREE_FILES or rel.split('/')[0] in FREE_FOLDERS


def included_path(top, rel_file, name, quoted=True):
    """Where an include lands, relative to the top: beside the file first (quoted only), then
    from the top. A name under a known layer that does not exist yet still counts as that layer;
    anything else (generated or system headers) gives None."""
    here = os.path.dirname(rel_file)
    for base in (here, '') if quoted else ('',):
        cand = os.path.normpath(os.path.join(base, name))
        if not cand.startswith('..') and os.path.isfile(os.path.join(top, cand)):
            return cand.replace(os.sep, '/')
    cand = os.path.normpath(name).replace(os.sep, '/')
    if layer_of(cand) is not None:
        return cand
    return None


def source_files(top):
    for dirpath, dirnames, filenames in os.walk(top):
        rel_dir = os.path.relpath(dirpath, top)
        dirnames[:] = sorted(d for d in dirnames
                             if d not in SKIPPED_DIRS and not d.startswith('build')
                             and not os.path.isfile(os.path.join(dirpath, d, 'CMakeCache.txt')))
        if rel_dir == '.':
            rel_dir = ''
        for f in sorted(filenames):
            if f.endswith(SOURCE_SUFFIXES):
                yield os.path.join(rel_dir, f).replace(os.sep, '/')


def violations(top):
    """(file, line number, included path, reason) for every edge against the order."""
    found = []
    for rel in source_files(top):
        if rel.split('/')[0] in FREE_FOLDERS:
            continue
        source = layer_of(rel)
        if source is None:
            continue
        with open(os.path.join(top, rel), encoding='utf-8', errors='replace') as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                target_rel = included_path(top, rel, m.group(1) or m.group(2), bool(m.group(1)))
                if target_rel is None:
                    continue
                owners = OWNED_HEADERS.get(target_rel)
                if owners and not any(fnmatch.fnmatch(rel, o) for o in owners):
                    found.append((rel, number, target_rel, 'only ' + ' and '.join(owners)
                                  + ' include it'))
                    continue
                if is_free(rel):
                    continue
                target = layer_of(target_rel)
                if target is None:
                    found.append((rel, number, target_rel, 'outside every library layer'))
                elif target != source and target not in BELOW[source]:
                    found.append((rel, number, target_rel, f'{source} must not include {target}'))
    return found


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    found = violations(argv[1])
    for rel, number, target, reason in found:
        print(f'{rel}:{number}: includes {target}: {reason}')
    if found:
        print(f'{len(found)} include edge(s) against the layer order', file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
