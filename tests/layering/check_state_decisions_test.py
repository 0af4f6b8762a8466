#!/usr/bin/env python3
"""Cases for the state-decision check, each on a small tree of its own."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_state_decisions  # noqa: E402
from check_layering_test import make_tree  # noqa: E402

# (file, text, whether the check reports it)
CASES = [
    ('pages/a.cpp', 'if (cia402::isServoOn(s)) halt();', True),
    ('pages/a.h', 'return drivemodel::cia402::isOperationEnabled(*status);', True),
    ('app/parameters/a.cpp', 'const bool on = (status & 0x6F) == 0x27;', True),
    ('app/session/drive_session.cpp', 'switch (cia402::decodeState(status)) {}', True),
    ('pages/a.cpp', 'return (word & cia402::kStateBitsMask) == 0x07;', True),
    # the unit and the status display
    ('app/session/axis_safety.cpp', 'if (cia402::isOperationEnabled(*status)) {}', False),
    ('app/frame/status_display.cpp', 'const bool on = cia402::isServoOn(masked);', False),
    # a listed display use, once
    ('pages/motion_dlg.cpp', 'if (cia402::isServoOn(s)) lamp();', False),
    # other bits, ranges, comments and strings
    ('pages/a.cpp', 'if (cia402::isTargetReached(s)) next();', False),
    ('app/parameters/a.cpp', 'if (in(0x6800, 0x6FFF)) ok();', False),
    ('pages/a.cpp', '// isServoOn(s) was the old test\nlog("isFault");', False),
]


class StateDecisionCases(unittest.TestCase):
    def test_cases(self):
        for rel, text, expected in CASES:
            with self.subTest(file=rel, text=text), tempfile.TemporaryDirectory() as top:
                make_tree(top, {rel: text})
                self.assertEqual(bool(check_state_decisions.reported(top)), expected)

    def test_a_second_display_use_is_reported(self):
        with tempfile.TemporaryDirectory() as top:
            make_tree(top, {'pages/motion_dlg.cpp': 'isServoOn(a);\nisServoOn(b);'})
            self.assertEqual(check_state_decisions.reported(top),
                             [('pages/motion_dlg.cpp', 2, 'isServoOn')])


if __name__ == '__main__':
    unittest.main()
