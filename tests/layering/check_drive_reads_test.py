#!/usr/bin/env python3
"""Cases for the drive-read check, each on a small tree of its own."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_drive_reads  # noqa: E402
from check_layering_test import make_tree  # noqa: E402

OPERATIONS = '''#define TRELM_DRIVE_OPERATIONS_1(R, W, WO) \\
    R(MotorResistance, Uint16, NONE) \\
    W(MotorResistance, Uint16, NONE) \\
    WO(MotorPhase, Uint8, NONE)
#define TRELM_NAMED_OBJECTS(X) \\
    X(StatusWord, 0x6041, 0, Uint16, "Status Word", STATUS) \\
    X(ProductCode, 0x1018, 2, Uint32, "Product Code", RO_NODELAY) \\
    X(FirmwareData, 0x1FFF, 5, Uint32, "firmware data", WO) \\
    X(BufferDataObjectIndex, 0x51FC, 0, Uint32, "Buffer Data Object Index", CHANNEL_MAP)
'''

# (file, text, whether the check reports it)
CASES = [
    ('pages/a.cpp', 'drive->ReadMotorResistance(&v, 0);', True),
    ('pages/a.cpp', 'drive.ReadStatusWord(&s, 0);', True),
    ('app/frame/a.cpp', 'd -> ReadProductCode (&c);', True),
    ('scope/core/a.cpp', 'm_drive.ReadStatusWord(&s, 0);', True),
    ('pages/a.h', 'inline bool f(D* d) { return d->ReadMotorResistance(&v, 0); }', True),
    # through the value type, a member pointer is no call
    ('pages/a.cpp', 'auto v = ReadValue(*drive, &CDeviceManager::ReadMotorResistance, 0);', False),
    # writes, write-only objects and names that only begin like an accessor
    ('pages/a.cpp', 'drive->WriteMotorResistance(1, 0);', False),
    ('pages/a.cpp', 'drive->ReadFirmwareData(&v);', False),
    ('pages/a.cpp', 'drive->ReadMotorResistanceLimit(&v, 0);', False),
    # in comments and strings
    ('pages/a.cpp', '// drive->ReadMotorResistance(&v, 0)\n/* d.ReadStatusWord(&s, 0) */', False),
    ('pages/a.cpp', 'log("drive->ReadStatusWord(&s, 0)");', False),
    # folders outside the check
    ('app/session/a.cpp', 'drive->ReadStatusWord(&s, 0);', False),
    ('app/parameters/a.cpp', 'drive->ReadStatusWord(&s, 0);', False),
    ('drivemodel/a.cpp', 'ReadStatusWord(&s, 0);', False),
    ('tests/pages/a.cpp', 'drive->ReadStatusWord(&s, 0);', False),
]


def found_in(files):
    with tempfile.TemporaryDirectory() as top:
        make_tree(top, {'drivemodel/drive_operations.h': OPERATIONS, **files})
        names = check_drive_reads.accessor_names(top)
        return check_drive_reads.calls(top, names)


class DriveReadCases(unittest.TestCase):
    def test_cases(self):
        for rel, text, reported in CASES:
            with self.subTest(file=rel, text=text):
                found = found_in({rel: text + '\n'})
                self.assertEqual(found != [], reported, found)

    def test_reports_file_line_and_accessor(self):
        found = found_in({'pages/a.cpp': '/* one\n two */\nint x;\nd->ReadStatusWord(&s, 0);\n'})
        self.assertEqual(found, [('pages/a.cpp', 4, 'ReadStatusWord')])

    def test_the_real_lists_name_the_common_accessors(self):
        top = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
        names = check_drive_reads.accessor_names(top)
        for name in ('ReadStatusWord', 'ReadProductCode', 'ReadMotorResistance',
                     'ReadProfileVelocity', 'ReadSoftwareVersion'):
            self.assertIn(name, names)
        self.assertNotIn('ReadFirmwareData', names)


if __name__ == '__main__':
    unittest.main()
