#!/usr/bin/env python3
"""Cases for the layering check, each on a small tree of its own."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layering  # noqa: E402

# (including file, included name, whether the edge is allowed)
CASES = [
    ('drivemodel/a.cpp', 'drivelink/b.h', True),
    ('drivemodel/a.cpp', 'platform/sys/b.h', True),
    ('drivelink/a.cpp', 'drivemodel/b.h', False),
    ('platform/can/a.cpp', 'drivelink/b.h', False),
    ('framework/a.cpp', 'chart/b.h', False),
    ('chart/a.cpp', 'framework/b.h', False),
    ('controls/a.cpp', 'chart/b.h', True),
    ('app/a.cpp', 'controls/b.h', True),
    ('app/a.cpp', 'pages/b.h', False),
    ('app/a.cpp', 'scope/b.h', False),
    ('app/main.cpp', 'pages/b.h', True),
    ('app/main.cpp', 'scope/core/b.h', True),
    ('pages/a.cpp', 'app/b.h', True),
    ('pages/a.cpp', 'scope/b.h', False),
    ('scope/core/a.cpp', 'drivemodel/b.h', True),
    ('scope/core/a.cpp', 'pages/b.h', False),
    ('sim/a.cpp', 'drivemodel/tables/b.h', True),
    ('sim/a.cpp', 'drivemodel/b.h', False),
    ('sim/a.cpp', 'drivelink/b.h', False),
    ('drivemodel/tables/a.cpp', 'drivemodel/b.h', False),
    ('drivemodel/a.cpp', 'tests/b.h', False),
    ('tests/app/a.cpp', 'pages/b.h', True),
    ('bench/a/a.cpp', 'scope/b.h', True),
    # the folders of app, in their order; pages and scope include any of them
    ('app/settings/a.cpp', 'controls/b.h', True),
    ('app/settings/a.cpp', 'app/session/b.h', False),
    ('app/session/a.cpp', 'app/settings/b.h', True),
    ('app/session/a.cpp', 'app/parameters/b.h', False),
    ('app/session/a.cpp', 'app/frame/b.h', False),
    ('app/parameters/a.cpp', 'app/session/b.h', True),
    ('app/parameters/a.cpp', 'app/settings/b.h', True),
    ('app/parameters/a.cpp', 'app/firmware/b.h', False),
    ('app/parameters/a.cpp', 'app/frame/b.h', False),
    ('app/firmware/a.cpp', 'app/session/b.h', True),
    ('app/firmware/a.cpp', 'app/parameters/b.h', False),
    ('app/firmware/a.cpp', 'app/frame/b.h', False),
    ('app/frame/a.cpp', 'app/parameters/b.h', True),
    ('app/frame/a.cpp', 'app/firmware/b.h', True),
    ('app/frame/a.cpp', 'app/settings/b.h', True),
    ('app/frame/a.cpp', 'app/b.h', False),
    ('app/frame/a.cpp', 'pages/b.h', False),
    ('app/a.cpp', 'app/frame/b.h', True),
    ('app/later/a.cpp', 'app/frame/b.h', True),
    ('app/session/a.cpp', 'app/later/b.h', False),
    ('app/main.cpp', 'app/frame/b.h', True),
    ('pages/a.cpp', 'app/frame/b.h', True),
    ('scope/core/a.cpp', 'app/parameters/b.h', True),
    # beside the including file, and relative climbs
    ('app/a.cpp', 'b.h', True),
    ('app/parameters/a.cpp', 'b.h', True),
    ('app/parameters/a.cpp', '../frame/b.h', False),
    ('app/frame/a.cpp', '../session/b.h', True),
    ('drivemodel/a.cpp', '../app/b.h', False),
    # the state decoders: the axis safety unit and the status display, not through a header
    ('app/session/axis_safety.cpp', 'drivemodel/cia402_state.h', True),
    ('app/session/axis_safety_halt.cpp', 'drivemodel/cia402_state.h', True),
    ('app/frame/status_display.cpp', 'drivemodel/cia402_state.h', True),
    ('app/session/axis_safety.h', 'drivemodel/cia402_state.h', False),
    ('app/frame/status_display.h', 'drivemodel/cia402_state.h', False),
    ('app/session/drive_session.cpp', 'drivemodel/cia402_state.h', False),
    ('pages/motion_dlg.cpp', 'drivemodel/cia402_state.h', False),
    ('scope/core/a.cpp', 'drivemodel/cia402_state.h', False),
    ('drivemodel/cia402_words.h', 'cia402_state.h', False),
    ('app/main.cpp', 'drivemodel/cia402_state.h', False),
    ('tests/drivemodel/a.cpp', 'drivemodel/cia402_state.h', True),
    ('pages/motion_dlg.cpp', 'drivemodel/cia402_words.h', True),
    # a generated header that is nowhere in the tree
    ('drivemodel/tables/a.cpp', 'od_rows_first.h', True),
]

# The same with angle brackets, which the include roots resolve from the top like quoted names.
ANGLE_CASES = [
    ('pages/motion_dlg.cpp', 'drivemodel/cia402_state.h', False),
    ('app/session/a.cpp', 'app/frame/main_frame.h', False),
    ('drivelink/a.cpp', 'drivemodel/b.h', False),
    ('app/session/axis_safety.cpp', 'drivemodel/cia402_state.h', True),
    ('pages/a.cpp', 'app/frame/b.h', True),
    ('tests/app/a.cpp', 'pages/b.h', True),
]


def make_tree(top, files):
    for rel, text in files.items():
        path = os.path.join(top, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'w', encoding='utf-8') as f:
            f.write(text)


class LayeringCases(unittest.TestCase):
    def test_cases(self):
        cases = [(s, n, a, '"{}"') for s, n, a in CASES]
        cases += [(s, n, a, '<{}>') for s, n, a in ANGLE_CASES]
        for source, name, allowed, quotes in cases:
            with self.subTest(source=source, name=quotes.format(name)), \
                    tempfile.TemporaryDirectory() as top:
                include = quotes.format(name)
                files = {source: f'#pragma once\n#include <vector>\n#include {include}\n'}
                if name != 'od_rows_first.h':
                    target = os.path.normpath(os.path.join(os.path.dirname(source), name)) \
                        if name.startswith('.') or '/' not in name else name
                    files[target] = '#pragma once\n'
                make_tree(top, files)
                found = check_layering.violations(top)
                self.assertEqual(found == [], allowed, found)

    def test_a_layer_not_created_yet_still_counts(self):
        with tempfile.TemporaryDirectory() as top:
            make_tree(top, {'framework/a.h': '#include "pages/later.h"\n'})
            self.assertEqual(len(check_layering.violations(top)), 1)

    def test_include_text_in_a_string_or_comment_is_no_edge(self):
        with tempfile.TemporaryDirectory() as top:
            make_tree(top, {
                'platform/a.cpp': 'out += "#include \\"app/x.h\\"";\n// #include "app/x.h"\n',
                'app/x.h': '',
            })
            self.assertEqual(check_layering.violations(top), [])

    def test_reports_file_and_line(self):
        with tempfile.TemporaryDirectory() as top:
            make_tree(top, {'sim/a.cpp': '\n\n#include "drivelink/x.h"\n', 'drivelink/x.h': ''})
            self.assertEqual(check_layering.violations(top),
                             [('sim/a.cpp', 3, 'drivelink/x.h', 'sim must not include drivelink')])


if __name__ == '__main__':
    unittest.main()
