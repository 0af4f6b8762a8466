#!/usr/bin/env python3
"""Checks that no file tests statusword bits itself, and that every controlword written outside
the axis safety unit is one listed here, by function, with its reason.

Whether an axis may hold torque, is off, or reached operation enabled is decided in one place,
the axis safety unit (app/session/axis_safety*); the status display decodes the state for what
it shows and gives the facts a page shows of its own reading (ShowsServoOn, ShowsFault, ...).
The statusword's bits and decoders live in drivemodel/cia402_state.h, which only those two
include (check_layering.py keeps that). This check is the net for what needs no header. In every
product folder (sim/ carries the states by design and is not checked) it reports:
- a bit name or helper of cia402_state.h named outside the unit and the status display;
- a state mask (0x6F, 0x4F in any base or sum) beside & or &=, or given to a name that is then
  used beside &; a mask spelt other than in decimal is reported wherever it is given to a name;
- outside the unit and the status display, a statusword tested with & or >> at all; inside
  them, one tested with a number;
- a statusword compared with a state value (0x21, 0x23, 0x27, 0x07, 0x0F, 0x08, 0x40 in any
  base, or a name given one), the way a word kept masked from an earlier poll would be tested;
- a controlword write (WriteControlWord called or handed on, or object 0x6040 by a number or a
  sum of numbers) outside the unit, beyond the writes WRITERS lists for the function it is in.
  Writes of 0x6040 by an index taken from a table (the object list, the parameter dialog) are
  the user's own and are not looked at.
A statusword is a name with the word status in it (m_statusWord, tick.status) or named sw, st or
stw, a name given a value of one, or a name read into by an accessor of one (ReadStatusWord(&w)).

Usage: check_state_decisions.py SOURCE_DIR   (prints each finding; exit status 1 when any)
"""
import fnmatch
import re
import sys

from check_drive_reads import sources, strip_comments_and_strings  # noqa: F401

CHECKED = ('app/', 'pages/', 'scope/', 'controls/', 'framework/', 'chart/', 'drivemodel/',
           'drivelink/', 'platform/')
# Where the states, their bits and their masks are defined.
DEFINITIONS = ('drivemodel/cia402_state.h',)
# The axis safety unit, where the state is decided and controlwords are written.
UNIT = 'app/session/axis_safety*'
# The unit and the status display, which shows the state.
DECIDERS = (UNIT, 'app/frame/status_display.cpp')
# The statusword's bits by name, as drivemodel/cia402_state.h defines them.
STATUS_BITS = ('kStatusReadyToSwitchOn', 'kStatusSwitchedOn', 'kStatusOperationEnabled',
               'kStatusFault', 'kStatusVoltageEnabled', 'kStatusQuickStop',
               'kStatusSwitchOnDisabled', 'kStatusWarning', 'kStatusRemote',
               'kStatusTargetReached', 'kStatusInternalLimit', 'kStatusSetPointAcknowledge',
               'kStatusHomingAttained', 'kStatusFollowingError', 'kStatusHomingError')
HELPERS = ('DriveState', 'StateEntry', 'kStates', 'kStateBitsMask', 'decodeState', 'stateName',
           'isServoOn', 'isOperationEnabled', 'isQuickStopActive', 'isFault', 'enableStepCommand',
           'isTargetReached', 'hasWarning', 'hasFaultBit', 'hasFollowingError') + STATUS_BITS
# Where the controlword's object number is defined: the drive objects' list, and the library's
# own CiA 402 sequences behind its C functions.
INDEX_OWNERS = ('drivemodel/drive_operations.h', 'drivelink/src/cia402/*')

# Every controlword write outside the unit: per file, per function, one reason per write.
WRITERS = {
    'app/session/drive_session.cpp': {
        'DriveSession::ResetFault': (
            'Error Reset: the fault reset word',
        ),
    },
    'pages/motion_dlg.cpp': {
        'CMotionDlg::HomingStartEdge': (
            'homing start: the start bit cleared first when the word read has it set',
            'homing start: the rising edge of the start bit',
            'homing start: the start bit cleared after the edge',
        ),
    },
}

MASKS = {0x6F, 0x4F}
STATE_VALUES = {0x21, 0x23, 0x27, 0x07, 0x0F, 0x08, 0x40}
CONTROLWORD_INDEX = 0x6040
# A word of a name that says statusword, and short names of one.
STATUS_PARTS = {'status', 'statusword'}
STATUS_NAMES = {'sw', 'st', 'stw', 'sword'}
# Calls that take the value out of a holder: the holder's name tells what the value is.
VALUE_CALLS = {'value', 'valueOr', 'valueFor', 'orLast', 'get', 'load'}
KEYWORDS = {'if', 'else', 'for', 'while', 'do', 'switch', 'case', 'return', 'const', 'constexpr',
            'static', 'inline', 'auto', 'try', 'catch', 'namespace', 'class', 'struct', 'enum',
            'union', 'override', 'final', 'noexcept', 'mutable', 'sizeof', 'new', 'delete',
            'operator', 'template', 'typename', 'using', 'unsigned', 'signed', 'int', 'bool',
            'char', 'short', 'long', 'void', 'double', 'float', 'volatile', 'extern'}
ACCESS = {'public', 'private', 'protected', 'signals', 'slots'}

TOKEN = re.compile(r"\s+|(?P<id>[A-Za-z_]\w*)|(?P<num>\.?\d(?:[\w']|[eEpP][+-]|\.)*)"
                   r'|(?P<op>::|->|&&|\|\||==|!=|<=|>=|<<=|>>=|<<|>>|[-+*/%&|^]=|\+\+|--|.)')
_INT = re.compile(r'(0[xX][0-9a-fA-F]+|0[bB][01]+|0[0-7]*|[1-9]\d*)'
                  r'(?:[uU][lL]{0,2}|[lL]{1,2}[uU]?)?$')


class Tok:
    __slots__ = ('kind', 'text', 'line', 'value', 'spaced')

    def __init__(self, kind, text, line, spaced):
        self.kind, self.text, self.line, self.spaced = kind, text, line, spaced
        self.value = _int_value(text) if kind == 'num' else None

    def __repr__(self):
        return f'{self.text}@{self.line}'


def _int_value(text):
    m = _INT.match(text.replace("'", ''))
    if not m:
        return None
    s = m.group(1)
    if s[:2] in ('0x', '0X'):
        return int(s, 16)
    if s[:2] in ('0b', '0B'):
        return int(s[2:], 2)
    if s.startswith('0') and len(s) > 1:
        return int(s, 8)
    return int(s)


def tokens(clean):
    """The tokens of a source text without comments and strings; preprocessor lines left out."""
    out = []
    for number, line in enumerate(clean.split('\n'), 1):
        if line.lstrip().startswith('#'):
            continue
        spaced = True
        for m in TOKEN.finditer(line):
            if m.lastgroup:
                out.append(Tok(m.lastgroup, m.group(), number, spaced))
            spaced = not m.lastgroup
    return out


def _name_parts(name):
    name = re.sub(r'^[mgs]_', '', name)
    parts = re.findall(r'[A-Z]+(?![a-z])|[A-Z]?[a-z]+|\d+', name)
    return {p.lower() for p in parts} | {name.lower()}


def _status_named(name):
    short = re.sub(r'^[mgs]_|\d+$', '', name).lower()
    return short in STATUS_NAMES or bool(_name_parts(name) & STATUS_PARTS)


# ---- numbers --------------------------------------------------------------------------------

_RUN_OPS = {'+', '-', '*', '|', '<<', '(', ')'}


def _run_value(toks, i, step):
    """The value of the run of numbers and arithmetic that starts at toks[i] and goes in the
    direction of step (1 or -1): (value, index past the run), value None when it is no number."""
    j, depth, parts = i, 0, []
    while 0 <= j < len(toks):
        t = toks[j]
        if t.kind == 'num' and t.value is not None:
            parts.append(str(t.value))
        elif t.kind == 'op' and t.text in _RUN_OPS:
            opener, closer = ('(', ')') if step > 0 else (')', '(')
            if t.text == opener:
                depth += 1
            elif t.text == closer:
                if depth == 0:
                    break
                depth -= 1
            parts.append(t.text)
        else:
            break
        j += step
    if step < 0:
        parts.reverse()
    # Drop operators and unbalanced parentheses at the ends, then evaluate what is left.
    while parts and not parts[0].isdigit() and parts[0] != '(':
        parts.pop(0)
    while parts and not parts[-1].isdigit() and parts[-1] != ')':
        parts.pop()
    text = ' '.join(parts)
    if not text or text.count('(') != text.count(')'):
        return None, j
    try:
        value = eval(text, {'__builtins__': {}})  # only digits and + - * | << ( )
    except Exception:  # noqa: BLE001
        return None, j
    return (value if isinstance(value, int) else None), j


def _all_run_values(toks):
    """(index of the first token, value) of every run of numbers and arithmetic."""
    out, i = [], 0
    while i < len(toks):
        t = toks[i]
        if t.kind == 'num' or (t.kind == 'op' and t.text == '(' and i + 1 < len(toks)
                               and toks[i + 1].kind == 'num'):
            value, j = _run_value(toks, i, 1)
            if value is not None:
                out.append((next(k for k in range(i, j) if toks[k].kind == 'num'), value))
            i = max(j, i + 1)
        else:
            i += 1
    return out


# ---- operands -------------------------------------------------------------------------------

def _operand_end_before(toks, i):
    """The index where the operand that ends at toks[i-1] begins (i when there is none)."""
    j = i - 1
    while j >= 0:
        t = toks[j]
        if t.text in (')', ']'):
            depth = 0
            while j >= 0:
                depth += toks[j].text in (')', ']')
                depth -= toks[j].text in ('(', '[')
                j -= 1
                if depth == 0:
                    break
            continue  # a call's or an index's name may stand before the group
        if t.kind in ('id', 'num') and t.text not in KEYWORDS:
            j -= 1
            if j >= 0 and toks[j].text in ('.', '->', '::'):
                j -= 1
                continue
            break
        if t.text in ('.', '->', '::') and j + 1 < i and toks[j + 1].kind == 'id':
            j -= 1
            continue
        break
    j += 1
    while j > 0 and toks[j - 1].text in ('*', '!') \
            and (j < 2 or toks[j - 2].kind == 'op' and toks[j - 2].text not in (')', ']')):
        j -= 1
    return j


def _operand_end_after(toks, i):
    """The index past the operand that begins at toks[i]."""
    j = i
    while j < len(toks) and toks[j].kind == 'op' and toks[j].text in ('*', '!', '~', '-'):
        j += 1
    while j < len(toks):
        t = toks[j]
        if t.kind == 'op' and t.text in ('(', '['):
            depth = 0
            while j < len(toks):
                depth += toks[j].text in ('(', '[')
                depth -= toks[j].text in (')', ']')
                j += 1
                if depth == 0:
                    break
        elif t.kind in ('id', 'num'):
            j += 1
            if j < len(toks) and toks[j].text == '<' and t.text.endswith('cast'):
                while j < len(toks) and toks[j].text != '>':
                    j += 1
                j += 1
        else:
            break
        if j < len(toks) and toks[j].kind == 'op' and toks[j].text in ('.', '->', '::'):
            j += 1
            continue
        if j < len(toks) and toks[j].kind == 'op' and toks[j].text in ('(', '['):
            continue
        break
    return j


def _is_status(op, statusish):
    """Whether an operand (a list of tokens) is a statusword: a chain whose value names one, or a
    parenthesized expression or cast of one."""
    ids = [k for k, t in enumerate(op) if t.kind == 'id']
    if not ids:
        return False
    if op[0].text == '(' or (op[0].kind == 'id' and op[0].text.endswith('cast')):
        return any(op[k].text in statusish for k in ids)
    # The chain's last name, past the calls that only take a held value out.
    chain = [k for k in ids if k == ids[0] or op[k - 1].text in ('.', '->', '::')]
    for k in reversed(chain):
        called = k + 1 < len(op) and op[k + 1].text == '('
        if op[k].text in statusish:
            return True
        if not (called and op[k].text in VALUE_CALLS):
            return False
    return False


def _binary_and(toks, i):
    """Whether toks[i], an & or &=, is the bitwise operator (not an address or a reference)."""
    if toks[i].text == '&=':
        return True
    if i == 0 or i + 1 >= len(toks):
        return False
    before, after = toks[i - 1], toks[i + 1]
    if after.kind == 'op' and after.text in (')', ',', '>', ';', '=', '{', '&', '['):
        return False
    if before.kind == 'num' or (before.kind == 'op' and before.text in (')', ']')):
        return True
    if before.kind != 'id' or before.text in KEYWORDS:
        return False
    # A reference is written T& x; a type before one is a capitalised name or a _t type.
    if not toks[i].spaced and after.spaced:
        return False
    return not (before.text[0].isupper() or before.text.endswith('_t'))


# ---- names ----------------------------------------------------------------------------------

def _given(toks):
    """(name, index of the value's first token) for every name given a value: X = v, X{v}, X(v)
    in a declaration."""
    out = []
    for i, t in enumerate(toks[:-1]):
        if t.kind != 'id' or t.text in KEYWORDS:
            continue
        nxt = toks[i + 1].text
        if nxt == '=' or (nxt in ('{', '(') and i > 0 and toks[i - 1].kind == 'id'
                          and toks[i - 1].text not in ('return', 'case', 'else', 'new')):
            out.append((t.text, _past_casts(toks, i + 2)))
    return out


def _past_casts(toks, k):
    """The index of a value past any casts in front of it: static_cast<T>( and (T)."""
    while k < len(toks):
        if toks[k].kind == 'id' and toks[k].text.endswith('_cast') and k + 1 < len(toks) \
                and toks[k + 1].text == '<':
            while k < len(toks) and toks[k].text != '>':
                k += 1
            k += 1
        elif k + 3 < len(toks) and toks[k].text == '(' and toks[k + 1].kind == 'id' \
                and toks[k + 2].text == ')' \
                and (toks[k + 3].kind != 'op' or toks[k + 3].text == '('):
            k += 3
        else:
            return k
    return k


def _statusish_names(toks):
    """Every name in the file that holds a statusword: one named so, or one given a value taken
    from one (or read by an accessor of one)."""
    names = {t.text for t in toks if t.kind == 'id' and _status_named(t.text)}
    # A name a statusword's accessor reads into: ReadStatusWord(&w, 0).
    for i, t in enumerate(toks[:-1]):
        if t.text == '&' and toks[i + 1].kind == 'id' and i > 0 and toks[i - 1].text in '(,':
            k, depth = i - 1, 0
            while k >= 0 and not (toks[k].text == '(' and depth == 0):
                depth += toks[k].text == ')'
                depth -= toks[k].text == '(' and depth > 0
                k -= 1
            if k > 0 and toks[k - 1].kind == 'id' and _status_named(toks[k - 1].text):
                names.add(toks[i + 1].text)
    given = _given(toks)
    while True:
        added = False
        for name, start in given:
            if name in names:
                continue
            end = _operand_end_after(toks, start)
            if toks[start - 1].text in ('{', '('):
                end = _operand_end_after(toks, start - 1) - 1
            value = toks[start:end]
            if value and _is_status(value, names):
                names.add(name)
                added = True
        if not added:
            return names


# ---- functions ------------------------------------------------------------------------------

def functions(toks):
    """The name of the function each token is in (None outside every function)."""
    out = [None] * len(toks)
    stack = []  # (kind, name): ns, class, func, init, block
    header = []
    current = None
    for i, t in enumerate(toks):
        out[i] = current
        if t.kind != 'op' or t.text not in ('{', '}', ';', ':'):
            header.append(t)
            continue
        if t.text == ':':
            if header and header[-1].text in ACCESS:
                header = []
            else:
                header.append(t)
            continue
        if t.text == ';':
            if current is None:
                header = []
            continue
        if t.text == '}':
            kind, _ = stack.pop() if stack else ('block', None)
            current = next((n for k, n in reversed(stack) if k == 'func'), None)
            if kind == 'init':
                header.append(t)
            elif current is None:
                header = []
            continue
        # An opening brace.
        if current is not None:
            stack.append(('block', None))
            continue
        kind, name = _classify(header)
        stack.append((kind, name))
        if kind == 'func':
            current = name
            out[i] = name
        if kind == 'init':
            header.append(t)
        else:
            header = []
    return out


def _classify(header):
    texts = [t.text for t in header]
    if 'namespace' in texts or (texts and texts[0] == 'extern'):
        return 'ns', None
    depth, first_paren, close, colon_after, equals = 0, None, None, False, None
    for k, t in enumerate(texts):
        if t == '(':
            # The function's own parameters: the last group after a name before any initializer
            # list (a macro in front of the function has a group too).
            if depth == 0 and not colon_after and k > 0 and header[k - 1].kind == 'id' \
                    and texts[k - 1] not in KEYWORDS:
                first_paren = k
            depth += 1
        elif t == ')':
            depth -= 1
            if depth == 0 and close is None:
                close = k
        elif depth == 0 and t == ':' and first_paren is not None:
            colon_after = True
        elif depth == 0 and t == '=' and equals is None:
            equals = k
    if equals is not None:
        name = next((texts[k] for k in range(equals - 1, -1, -1) if header[k].kind == 'id'), None)
        return 'func', name
    if first_paren is None:
        if any(w in texts for w in ('class', 'struct', 'union', 'enum')):
            return 'class', None
        return ('init' if texts and header[-1].kind == 'id' else 'block'), None
    last = header[-1]
    if colon_after and (last.kind == 'id' and last.text not in KEYWORDS or last.text == '>'):
        return 'init', None
    k = first_paren - 1
    name = [texts[k]]
    while k >= 2 and texts[k - 1] == '::' and header[k - 2].kind == 'id':
        name[:0] = [texts[k - 2], '::']
        k -= 2
    if k >= 1 and texts[k - 1] == '~':
        name.insert(0, '~')
    return 'func', ''.join(name)


# ---- findings -------------------------------------------------------------------------------

def _matches(rel, patterns):
    return any(fnmatch.fnmatch(rel, p) for p in patterns)


def findings(rel, clean):
    """(line number, what, function) for every finding in a source text without comments and
    strings; what is a helper's name, 'mask', 'status bit', 'state value' or 'controlword
    write'; function is the one the finding is in (None outside every function)."""
    decider = _matches(rel, DECIDERS)
    toks = tokens(clean)
    funcs = functions(toks)
    statusish = _statusish_names(toks)
    found = set()

    def add(i, what):
        found.add((toks[i].line, what, funcs[i], i))

    # Names given a number: a mask or a state value by name.
    mask_names, state_names = {}, set()
    for name, start in _given(toks):
        value, _ = _run_value(toks, start, 1)
        if value in MASKS:
            # A decimal number given to a name may be a count: it is a mask where used as one,
            # or where the name says so.
            first = toks[start].text if start < len(toks) else ''
            decimal = first[:1] in '123456789' and (start + 1 >= len(toks)
                                                   or toks[start + 1].text not in _RUN_OPS
                                                   or toks[start + 1].text == ')')
            at = next(k for k in range(start - 1, -1, -1) if toks[k].text == name)
            mask_names[name] = (at, decimal and not _name_parts(name) & {'mask', 'bits'})
        if value in STATE_VALUES:
            state_names.add(name)

    for i, t in enumerate(toks):
        if t.kind == 'id' and not decider and t.text in HELPERS:
            add(i, t.text)
        if t.kind == 'id' and t.text == 'WriteControlWord':
            add(i, 'controlword write')  # a call, or the accessor handed on to one
        if t.kind == 'op' and t.text in ('&', '&=') and _binary_and(toks, i):
            left = toks[_operand_end_before(toks, i):i]
            right_end = _operand_end_after(toks, i + 1)
            right = toks[i + 1:right_end]
            left_value, _ = _run_value(toks, i - 1, -1)
            right_value, _ = _run_value(toks, i + 1, 1)
            if left_value in MASKS or right_value in MASKS:
                add(i, 'mask')
            for side in (left, right):
                if len(side) == 1 and side[0].text in mask_names:
                    add(i, 'mask')
                    at, hidden = mask_names[side[0].text]
                    if hidden:
                        add(at, 'mask')
            status = _is_status(left, statusish) or _is_status(right, statusish)
            if status and (not decider or left_value is not None or right_value is not None):
                add(i, 'status bit')
        if t.kind == 'op' and t.text == '>>' and not decider \
                and _is_status(toks[_operand_end_before(toks, i):i], statusish):
            add(i, 'status bit')
        if t.kind == 'op' and t.text in ('==', '!='):
            left = toks[_operand_end_before(toks, i):i]
            right = toks[i + 1:_operand_end_after(toks, i + 1)]
            left_value, _ = _run_value(toks, i - 1, -1)
            right_value, _ = _run_value(toks, i + 1, 1)

            def state_value(value, side):
                return value in STATE_VALUES or (len(side) == 1 and side[0].text in state_names)

            if (state_value(right_value, right) and _is_status(left, statusish)) \
                    or (state_value(left_value, left) and _is_status(right, statusish)):
                add(i, 'state value')
    for name, (at, hidden) in mask_names.items():
        if not hidden:
            add(at, 'mask')
    if not _matches(rel, INDEX_OWNERS):
        for i, value in _all_run_values(toks):
            if value == CONTROLWORD_INDEX:
                add(i, 'controlword write')
        for i, t in enumerate(toks):
            if t.value == CONTROLWORD_INDEX:
                add(i, 'controlword write')
    return [(line, what, func) for line, what, func, _ in sorted(found, key=lambda f: (f[3], f[1]))]


def uses_in(rel, clean):
    """(line number, what) for every finding in a source text without comments and strings."""
    return [(line, what) for line, what, _ in findings(rel, clean)]


def reported(top, writers=None):
    """(file, line number, what) for every finding beyond the writes `writers` lists."""
    writers = WRITERS if writers is None else writers
    out = []
    for rel, text in sources(top, CHECKED):
        if rel in DEFINITIONS:
            continue
        writes = {}
        for number, what, func in findings(rel, text):
            if what == 'controlword write':
                if fnmatch.fnmatch(rel, UNIT):
                    continue
                writes[func] = writes.get(func, 0) + 1
                if writes[func] <= len(writers.get(rel, {}).get(func, ())):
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
               'function and reason in WRITERS' if what == 'controlword write' else
               'the drive state is decided in app/session/axis_safety, and the status display '
               'gives the facts a page shows of its own statusword')
        print(f'{rel}:{number}: {what}: {why}')
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
