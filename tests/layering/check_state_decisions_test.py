#!/usr/bin/env python3
"""Cases for the state-decision check, each on a small tree of its own."""
import os
import re
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_state_decisions  # noqa: E402
from check_layering_test import make_tree  # noqa: E402

TOP = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..'))

HOMING_EDGE = ('namespace pages {\n'
               'void CMotionDlg::HomingStartEdge(CDeviceManager& drive)\n{\n'
               '    if (control & kControlHomingStart)\n'
               '        drive.WriteControlWord(clear, 0);\n'
               '    drive.WriteControlWord(set, 0);\n'
               '    drive.WriteControlWord(clear, 0);\n}\n'
               '} // namespace pages\n')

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
    # the named bits and their helpers: a state or a single bit tested outside the deciders
    ('pages/a.cpp', 'if (cia402::isTargetReached(s)) next();', True),
    ('pages/a.cpp', 'if (cia402::hasWarning(s) || cia402::hasFaultBit(s)) lamp();', True),
    ('pages/a.cpp',
     'const bool on = (sw & (kStatusReadyToSwitchOn | kStatusSwitchedOn))\n'
     '    == (kStatusReadyToSwitchOn | kStatusSwitchedOn);', True),
    ('pages/setup_velocity_dlg.cpp', 'if (*tick.status & cia402::kStatusFollowingError) {}',
     True),
    ('app/frame/status_display.cpp', 'if (cia402::isTargetReached(s)) caption();', False),
    # a statusword's bits tested by number, by whatever name holds it
    ('pages/a.cpp', 'if ((sw & 4) && (sw & 2)) on();', True),
    ('pages/a.cpp', 'if (m_statusWord.valueOr(0) & 0x400) next();', True),
    ('pages/a.cpp', 'if ((status >> 10) & 1) next();', True),
    ('pages/a.cpp', 'const uint16_t w = *tick.status;\nif (w & 0x2000) fail();', True),
    ('pages/a.cpp', 'uint16_t w = 0;\ndrive->ReadStatusWord(&w, 0);\nif (w & 8) fault();',
     True),
    ('pages/a.cpp', 'const uint16_t w = static_cast<uint16_t>(stw);\nw &= kFaultBit;', True),
    ('app/frame/status_display.cpp', 'if (*m_poll.statusWord & 0x400) caption();', True),
    ('app/frame/status_display.cpp', '*m_poll.statusWord &= cia402::kStateBitsMask;', False),
    ('pages/a.cpp', 'if (app::frame::ShowsTargetReached(*tick.status)) next();', False),
    ('pages/a.cpp', 'const auto tick = readTuningStatus(id);\nif (tick.gone) reset();', False),
    # a mask in other bases, or named without saying so, and a short name compared
    ('pages/a.cpp', 'const bool on = (word & 0b1101111) == kOn;', True),
    ('pages/a.cpp', 'const bool on = (word & 0157) == kOn;', True),
    ('pages/a.cpp', 'const bool on = (word & (0x40 | 0x2F)) == kOn;', True),
    ('pages/a.cpp', 'constexpr Uint16 kOp = 111;\nconst bool on = (word & kOp) == kOn;', True),
    ('pages/a.cpp', 'constexpr auto kOn = 0b100111;', False),
    ('pages/a.cpp', 'if (st == 0x27) on();', True),
    ('pages/a.cpp', 'if (sw != 0b100111) off();', True),
    ('pages/a.cpp', 'constexpr int kOn = 39;\nif (m_sw == kOn) on();', True),
    # other bits, ranges, numbers that are no mask, references, comments and strings
    ('app/parameters/a.cpp', 'if (in(0x6800, 0x6FFF)) ok();', False),
    ('pages/a.cpp', '// isServoOn(s) was the old test\nlog("isFault");', False),
    ('drivelink/src/a.cpp', 'switch (command) { case 0x4F: width = 1; break; }', False),
    ('pages/a.cpp', 'if (status == 0 && count == 8 && mode == 7) ok();', False),
    ('pages/a.cpp', 'if (status != 0x2B && (flags & 0x60) == 0x40) ok();', False),
    ('pages/a.cpp', 'const int width = 111;\nif (on && 79 > width) ok();', False),
    ('pages/a.cpp', 'if (flags & 4) ok();', False),
    ('app/firmware/a.h', 'void Report(const std::string& status, int position);', False),
    ('platform/a.cpp', 'const bool exec = (old.st_mode & 0100) != 0;', False),
    ('platform/a.cpp', 'Refusal refusalOf(const struct stat& st, int max);', False),
    ('pages/a.cpp', 'auto read = [&](uint16_t& sw) { return drive.Read(&sw); };', False),
    # controlword writes: in the unit, elsewhere, and 0x6040 named by number
    ('app/session/axis_safety.cpp', 'axis.WriteControlWord(cia402::kCommandShutdown, 0);', False),
    ('pages/a.cpp', 'drive.WriteControlWord(cia402::kCommandEnableOperation, 0);', True),
    ('app/frame/a.cpp', 'drive->WriteControlWord (0x0F, 0);', True),
    ('pages/a.cpp', 'session.WriteTypedObject(node, 0x6040, 0, type, 15);', True),
    ('pages/a.cpp', 'session.WriteTypedObject(node, 24640, 0, type, 15);', True),
    ('pages/a.cpp', 'WriteValue(*drive, &CDeviceManager::WriteControlWord, 15);', True),
    ('pages/a.cpp', 'session.WriteTypedObject(node, 0x6000 + 0x40, 0, type, 15);', True),
    ('pages/a.cpp', 'session.WriteTypedObject(node, 0x6041, 0, type, 15);', False),
    ('pages/a.cpp', 'session.WriteTypedObject(node, row.index, row.sub, type, value);', False),
    ('drivelink/src/cia402/canopen_cia402.cpp', 'constexpr uint16_t kControlWord = 0x6040;',
     False),
    # the writes listed are those of the function named
    ('pages/motion_dlg.cpp', HOMING_EDGE, False),
    ('pages/motion_dlg.cpp', HOMING_EDGE.replace('HomingStartEdge', 'OnJogStart'), True),
    ('pages/motion_dlg.cpp',
     HOMING_EDGE.replace('    drive.WriteControlWord(clear, 0);\n}', '}', 1)
     + 'void CMotionDlg::OnJog()\n{\n    drive.WriteControlWord(0x0F, 0);\n}\n', True),
    ('pages/motion_list_dlg.cpp',
     'drive->WriteControlWord(cia402::kCommandEnableOperation, 0);', True),
]


class StateDecisionCases(unittest.TestCase):
    def test_cases(self):
        for rel, text, expected in CASES:
            with self.subTest(file=rel, text=text), tempfile.TemporaryDirectory() as top:
                make_tree(top, {rel: text})
                self.assertEqual(bool(check_state_decisions.reported(top)), expected)

    def test_a_write_beyond_those_listed_is_reported(self):
        with tempfile.TemporaryDirectory() as top:
            make_tree(top, {'pages/tuning_page.cpp': 'void Page::Start()\n{\n'
                                                     '    WriteControlWord(a);\n'
                                                     '    WriteControlWord(b);\n}\n'})
            writers = {'pages/tuning_page.cpp': {'Page::Start': ('a',)}}
            self.assertEqual(check_state_decisions.reported(top, writers),
                             [('pages/tuning_page.cpp', 4, 'controlword write')])

    def test_the_function_of_each_write(self):
        text = ('#include "a.h"\nnamespace app::session {\nnamespace {\n'
                'void helper() { w.WriteControlWord(1, 0); }\n}\n'
                'Q_DECLARE_METATYPE(Foo)\n'
                'DriveSession::DriveSession(Host& host) : m_host(host), m_list{1, 2}\n{\n'
                '    w.WriteControlWord(2, 0);\n}\n'
                'class Local : public Base {\npublic:\n'
                '    void run() const override { w.WriteControlWord(3, 0); }\n};\n'
                'const auto kStep = [](Axis& a) { a.WriteControlWord(4, 0); };\n'
                'template <class T> int DriveSession::Each(T f)\n{\n'
                '    auto g = [&] { if (x) { w.WriteControlWord(5, 0); } };\n}\n'
                '} // namespace app::session\n')
        found = [(line, func) for line, what, func in
                 check_state_decisions.findings('app/session/a.cpp', text)]
        self.assertEqual(found, [(4, 'helper'), (9, 'DriveSession::DriveSession'), (13, 'run'),
                                 (15, 'kStep'), (18, 'DriveSession::Each')])

    def test_a_named_mask_is_reported_where_it_is_given_and_used(self):
        with tempfile.TemporaryDirectory() as top:
            make_tree(top, {'pages/a.cpp': 'const auto bits = 0x6F;\nconst bool on = word & bits;'
                                           '\nconst auto other = word & bitsOther;'})
            self.assertEqual(check_state_decisions.reported(top),
                             [('pages/a.cpp', 1, 'mask'), ('pages/a.cpp', 2, 'mask')])

    def test_the_tree_lists_only_writes_it_makes(self):
        # Every listed writer exists in the tree, and no function is listed with more writes
        # than it makes, so the list stays the reasons of the writes there are.
        for rel, functions in check_state_decisions.WRITERS.items():
            with open(os.path.join(TOP, rel), encoding='utf-8') as f:
                clean = check_state_decisions.strip_comments_and_strings(f.read())
            writes = [func for _, what, func in check_state_decisions.findings(rel, clean)
                      if what == 'controlword write']
            for func, reasons in functions.items():
                with self.subTest(file=rel, function=func):
                    self.assertEqual(writes.count(func), len(reasons))

    def test_the_bit_names_are_those_the_header_defines(self):
        with open(os.path.join(TOP, 'drivemodel', 'cia402_state.h'), encoding='utf-8') as f:
            defined = re.findall(r'\bconstexpr\s+Uint16\s+(kStatus\w+)', f.read())
        self.assertEqual(sorted(defined), sorted(check_state_decisions.STATUS_BITS))

if __name__ == '__main__':
    unittest.main()
