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
    ('pages/a.cpp', 'if (state == cia402::DriveState::Fault) {}', True),
    # the motion page's servo lamp asks the status display
    ('pages/motion_dlg.cpp', 'if (cia402::isServoOn(s)) lamp();', True),
    # the unit and the status display
    ('app/session/axis_safety.cpp', 'if (cia402::isOperationEnabled(*status)) {}', False),
    ('app/session/axis_safety_halt.cpp', 'if (cia402::isOperationEnabled(*status)) {}', False),
    ('app/frame/status_display.cpp', 'const bool on = cia402::isServoOn(masked);', False),
    # ... where the bits are not tested by hand either, and the header that defines them
    ('app/frame/status_display.cpp', 'const bool on = (word & 0x6F) == 0x27;', True),
    ('app/frame/status_display.cpp', 'if (*m_poll.statusWord == 0x0027) on();', True),
    ('drivemodel/cia402_state.h', 'inline constexpr Uint16 kStateBitsMask = 0x006F;', False),
    # the mask in other spellings
    ('pages/a.cpp', 'const Uint16 bits = word & 0x06F;', True),
    ('pages/a.cpp', 'const Uint16 bits = word & 0X004f;', True),
    ('pages/a.cpp', 'const int bits = word & 111;', True),
    ('pages/a.cpp', 'const int bits = word & 79;', True),
    ('pages/a.cpp', 'const Uint16 bits = 0x4F & word;', True),
    ('pages/a.cpp', 'word &= 0x6F;', True),
    ('pages/a.cpp', 'const bool on = (word & (0x6F)) == kOn;', True),
    ('pages/a.cpp', 'constexpr Uint16 kMask = 0x6F;', True),
    ('pages/a.cpp', 'const Uint16 kMask{111};', True),
    ('pages/a.cpp', 'const int stateBits = static_cast<int>(79);', True),
    # a statusword, kept or read now, compared with a state value, on either side
    ('pages/a.cpp', 'if (m_lastStatus == 0x27) on();', True),
    ('pages/a.cpp', 'if (m_statusWord.valueOr(0) != 39) off();', True),
    ('pages/a.cpp', 'if (0x0023 == *status) on();', True),
    ('pages/a.cpp', 'const bool off = (m_status & kBits) == 0x21u;', True),
    ('pages/a.cpp', 'if (statusWord == 0x08) fault();', True),
    # every product folder; the simulator carries the states by design
    ('scope/core/a.cpp', 'if (cia402::isFault(s)) stop();', True),
    ('controls/a.cpp', 'if ((status & 0x6F) == 0x27) on();', True),
    ('framework/a.cpp', 'auto s = drivemodel::cia402::decodeState(w);', True),
    ('drivelink/src/a.cpp', 'if ((status & 0x6F) == 0x27) on();', True),
    ('sim/axis.cpp', 'if ((status & 0x6F) == 0x27) on();', False),
    # other bits, ranges, numbers that are no mask, comments and strings
    ('pages/a.cpp', 'if (cia402::isTargetReached(s)) next();', False),
    ('app/parameters/a.cpp', 'if (in(0x6800, 0x6FFF)) ok();', False),
    ('pages/a.cpp', '// isServoOn(s) was the old test\nlog("isFault");', False),
    ('drivelink/src/a.cpp', 'switch (command) { case 0x4F: width = 1; break; }', False),
    ('pages/a.cpp', 'if (status == 0 && count == 8 && mode == 7) ok();', False),
    ('pages/a.cpp', 'if (status != 0x2B && (flags & 0x60) == 0x40) ok();', False),
    ('pages/a.cpp', 'const int width = 111;\nif (on && 79 > width) ok();', False),
    # controlword writes: in the unit, elsewhere, and 0x6040 named by number
    ('app/session/axis_safety.cpp', 'axis.WriteControlWord(cia402::kCommandShutdown, 0);', False),
    ('pages/a.cpp', 'drive.WriteControlWord(cia402::kCommandEnableOperation, 0);', True),
    ('app/frame/a.cpp', 'drive->WriteControlWord (0x0F, 0);', True),
    ('pages/a.cpp', 'session.WriteTypedObject(node, 0x6040, 0, type, 15);', True),
    ('pages/a.cpp', 'session.WriteTypedObject(node, row.index, row.sub, type, value);', False),
    ('drivelink/src/cia402/canopen_cia402.cpp', 'constexpr uint16_t kControlWord = 0x6040;',
     False),
    ('pages/motion_list_dlg.cpp',
     'drive->WriteControlWord(cia402::kCommandEnableOperation, 0);\n'
     'drive->WriteControlWord(cia402::kCommandStartMotionList, 0);', False),
]


class StateDecisionCases(unittest.TestCase):
    def test_cases(self):
        for rel, text, expected in CASES:
            with self.subTest(file=rel, text=text), tempfile.TemporaryDirectory() as top:
                make_tree(top, {rel: text})
                self.assertEqual(bool(check_state_decisions.reported(top)), expected)

    def test_a_write_beyond_those_listed_is_reported(self):
        with tempfile.TemporaryDirectory() as top:
            make_tree(top, {'pages/tuning_page.cpp': 'WriteControlWord(a);\nWriteControlWord(b);'})
            self.assertEqual(check_state_decisions.reported(top, {'pages/tuning_page.cpp': ('a',)}),
                             [('pages/tuning_page.cpp', 2, 'controlword write')])

    def test_a_named_mask_is_reported_where_it_is_given_and_used(self):
        with tempfile.TemporaryDirectory() as top:
            make_tree(top, {'pages/a.cpp': 'const auto bits = 0x6F;\nconst bool on = word & bits;'
                                           '\nconst auto other = word & bitsOther;'})
            self.assertEqual(check_state_decisions.reported(top),
                             [('pages/a.cpp', 1, 'mask'), ('pages/a.cpp', 2, 'mask')])

    def test_the_tree_lists_only_writes_it_makes(self):
        # Every listed writer exists in the tree, and no file is listed with more writes than it
        # makes, so the list stays the reasons of the writes there are.
        top = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..'))
        for rel, reasons in check_state_decisions.WRITERS.items():
            with self.subTest(file=rel):
                with open(os.path.join(top, rel), encoding='utf-8') as f:
                    clean = check_state_decisions.strip_comments_and_strings(f.read())
                writes = [w for _, w in check_state_decisions.uses_in(rel, clean)
                          if w == 'controlword write']
                self.assertEqual(len(writes), len(reasons))

if __name__ == '__main__':
    unittest.main()
