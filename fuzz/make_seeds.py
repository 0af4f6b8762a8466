#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target into corpus/<target>/: a few well-formed inputs
of each reader (as the program and the drives write them) and a few damaged ones.

Usage: make_seeds.py   (rewrites the seeds beside it)
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    folder = os.path.join(HERE, 'corpus', target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode('latin-1')
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data)


def tunnel_message(command, payload):
    checksum = (command + len(payload) + sum(payload)) & 0xFF
    return bytes([0x02, 0xF0, command, len(payload)]) + bytes(payload) + bytes([checksum, 0x03])


def drive_frame(cob, data):
    payload = struct.pack('<IB', cob, len(data)) + bytes(data) + bytes(8 - len(data))
    return tunnel_message(0xFE, payload)


def motion_message(command, ident):
    payload = b''
    for r in range(2):
        payload += bytes([ident if r == 0 else 0]) + struct.pack('<HBHIII', 100 + r, 7, 200 + r,
                                                                 0x10000 + r, 0x20000, 0x30000)
    return tunnel_message(command, payload)


def scope():
    header = ('ChannelNumber\t0 \t2 \t\nGraphParameter\t5 \t9 \t\ngraphParameterSi\t0 \t1 \t\n'
              'graphSelect\t0 \t1 \t\ngraphColor\t255 \t12744448 \t\nTime(sec) \tVel \tPos \t\n')
    rows = ''.join(f'{i * 0.001:.6f} \t{i * 1.5:.3f} \t{-i:.3f} \t\n' for i in range(4))
    write('scope_file_fuzz', 'full', header + rows)
    write('scope_file_fuzz', 'crlf', (header + rows).replace('\n', '\r\n'))
    write('scope_file_fuzz', 'names_only', 'Time(sec) \tA \tB \t\n0.0 \t1.0 \t2.0 \t\n1.0 \t3 \t4 \t\n')
    write('scope_file_fuzz', 'time_backwards', 'Time(sec) \tA \t\n1.0 \t1 \t\n0.5 \t2 \t\n')
    write('scope_file_fuzz', 'magnitudes', 'Time(sec) \tA \t\n0 \t-1e-9 \t\n1e100 \t1.7976931348623157e308 \t\n')
    # A file cut inside its last line, and one whose whole last line has no line end.
    write('scope_file_fuzz', 'cut_last_line', header + rows + '0.004000 \t6.000 \t-9')
    write('scope_file_fuzz', 'no_last_line_end', header + rows[:-1])


def settings():
    text = ('[Property]\r\nmotorInfoFileName="motors.db"\r\nmanufacture ID=3\r\nportName="/dev/ttyUSB0"\r\n'
            'TcpIpAddress="169.254.1.1"\r\nTcpIpPortNum=11000\r\nbaudrate=3000000\r\nidBegin=1\r\n'
            'idEnd=2\r\ngraphColor0=255\r\ncode=" spaced "\r\n')
    write('settings_file_fuzz', 'workspace', b'\x05' + text.encode())
    write('settings_file_fuzz', 'bom_lf', b'\x03' + b'\xef\xbb\xbf' + text.replace('\r\n', '\n').encode())
    write('settings_file_fuzz', 'two_sections', b'\x07' + b'[other]\nkey=1\n[PROPERTY]\n winSx = -12 \n'
          b'[Property]\nwinSy=99999999999\n')


def motion_list():
    rows = []
    for m in range(16):
        row = [0, 1 if m % 2 else -128, 1000 * m, 5, 6, 7, 8, 1, 217, 10000 + m, 0, 0, 0]
        rows.append('\t'.join(str(v) for v in row) + '\r\n')
    write('motion_list_fuzz', 'sixteen', ''.join(rows))
    write('motion_list_fuzz', 'lf_only', ''.join(rows).replace('\r\n', '\n'))
    write('motion_list_fuzz', 'cut', ''.join(rows)[:-5])


def parameter_file():
    text = ('0X1018\t0X02\t0x20000001\tProduct Code\r\n0X1018\t0X03\t0x00010002\tRevision Number\r\n'
            '0X100A\t0X00\t0.2071\tSoftware Version\r\n0X1008\t0X00\tServo\tDevice Name\r\n'
            '0x2001\t0x00\t-5\t\tInt8\r\n0x2003\t0x00\t0x7F\t\tUint8 hex\r\n'
            '0x2007\t0x00\t-100000\t\tInt32\r\n0x2009\t0x00\t0xDEADBEEF\t\tUint32 hex\r\n'
            '0x200B\t0x00\t1.2.3.4\t\tText\r\n0x3000\t0x01\t42\t\tUnknown\r\n')
    write('parameter_file_fuzz', 'export', text)
    write('parameter_file_fuzz', 'lf_cut', text.replace('\r\n', '\n')[:-9])
    write('parameter_file_fuzz', 'cr_only', text.replace('\r\n', '\r'))


def firmware():
    marker = b'!$MAGIC$!\x00'
    block = b''.join(r + b'\x00' for r in (b'NAME:Servo Drive', b'SWV:0.2071', b'HWV:1.0',
                                           b'VID:1234', b'PID:-5', b'REV:99999999999',
                                           b'SRN:42'))
    write('firmware_identity_fuzz', 'image', bytes(range(64)) + marker + block + bytes(16))
    write('firmware_identity_fuzz', 'marker_at_end', b'abc' + marker)


def chart():
    write('chart_markup_fuzz', 'legend',
          b'\x0a\x00<*font,bgColor=FFFF00*>Time: <*/font*>12.5 s\n<*block,margin=4,edgeColor=000000,'
          b'halign=right*>Vel<*block*>x<*/*><*/*>')
    write('chart_markup_fuzz', 'fonts', b'\x20\x01<*font=arialbd.ttf,size=14,color=80FF0000*>bold<*font*>plain')


def sdo():
    node = 0x00  # selector: the node's SDO reply
    def frame(data, selector=node):
        return bytes([selector, len(data)]) + bytes(data) + bytes(8 - len(data))
    write('sdo_reply_fuzz', 'upload_u32', bytes([0, 3]) + frame([0x43, 0x41, 0x60, 0x00, 1, 2, 3, 4]))
    write('sdo_reply_fuzz', 'upload_other_node_first',
          bytes([0, 1]) + frame([0x4B, 0x41, 0x60, 0x00, 1, 2], 3) + frame([0x4B, 0x41, 0x60, 0x00, 9, 8]))
    write('sdo_reply_fuzz', 'upload_abort',
          bytes([0, 0]) + frame([0x80, 0x41, 0x60, 0x00, 0x00, 0x00, 0x02, 0x06]))
    text = b'Servo Driv'
    write('sdo_reply_fuzz', 'segmented',
          bytes([1, 32]) + frame([0x41, 0x08, 0x10, 0x00, len(text), 0, 0, 0])
          + frame([0x00] + list(text[:7])) + frame([0x19] + list(text[7:]) + [0] * 4))
    write('sdo_reply_fuzz', 'segmented_expedited', bytes([1, 8]) + frame([0x4B, 0x08, 0x10, 0x00, 0x41, 0x42]))
    write('sdo_reply_fuzz', 'download', bytes([2, 0]) + frame([0x60, 0x60, 0x60, 0x00, 0, 0, 0, 0]))
    write('sdo_reply_fuzz', 'guard', bytes([3, 0]) + frame([0x05], 1))


def tunnel():
    reply = drive_frame(0x585, [0x4B, 0x41, 0x60, 0x00, 0x37, 0x06])
    heartbeat = drive_frame(0x705, [0x05])
    write('tunnel_serial_fuzz', 'frames', bytes([19, 8]) + reply + heartbeat)
    write('tunnel_serial_fuzz', 'junk_split', bytes([3, 4]) + b'\x55\x02\x03' + reply + reply[:10])
    write('tunnel_tcp_fuzz', 'frames', bytes([0, 7]) + b'\x02\xf0' + reply + heartbeat)
    buffer_reply = bytes([0x02, 0xF0, 0x41, 0xFA]) + b''.join(struct.pack('<I', i * 3) for i in range(250))
    write('tunnel_tcp_fuzz', 'buffer', bytes([1, 63]) + heartbeat + buffer_reply)
    write('tunnel_tcp_fuzz', 'motion', bytes([2, 20]) + heartbeat + motion_message(0x33, 1))
    write('tunnel_tcp_fuzz', 'send_recv_motion', bytes([3, 41]) + motion_message(0x35, 0))


def stream():
    entries = b''.join(bytes([1 + i]) + struct.pack('<HB', 0x6041 + i, i) + struct.pack('<I', 0x1234 * i)
                       for i in range(3))
    write('stream_reply_fuzz', 'object_list', bytes([0, 5, 3]) + bytes([0x04, 3]) + entries)
    write('stream_reply_fuzz', 'object_list_after_frame',
          bytes([0, 64, 1]) + drive_frame(0x705, [0x05]) + bytes([0x04, 1, 1, 0x41, 0x60, 0, 9, 0, 0, 0]))
    values = b''.join(struct.pack('<I', i) for i in range(37))
    write('stream_reply_fuzz', 'object_buffer', bytes([1, 16, 1]) + bytes([0x06, 3, 0x00, 0x21, 37, 0]) + values)
    write('stream_reply_fuzz', 'command_list',
          bytes([2, 9, 2]) + bytes([0x50, 2]) + bytes([1, 0x37, 0x02, 2, 0x37, 0x06]))


for make in (scope, settings, motion_list, parameter_file, firmware, chart, sdo, tunnel, stream):
    make()
