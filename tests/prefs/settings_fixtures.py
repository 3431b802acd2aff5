"""Settings files that Python's plistlib reads (and a few it does not), written into a folder.

    python3 settings_fixtures.py FOLDER

writes one file per case and FOLDER/manifest: a line per case, "name<TAB>outcome<TAB>code", where
the outcome is what the settings writer must do with the file when it sets "defaultCopyIsShell":

    carried   read as plistlib reads it: the key reads as true before, and every other key is
              carried over
    refused   a property list that cannot be taken in whole: the write fails with the Cocoa
              error `code`, the file stays byte for byte, and the key reads as false
    replaced  no property list (plistlib cannot read it either): replaced by a file with the key
    any       random and mutated files: either carried or refused with the file unchanged

FOLDER/expected.pickle maps a name to the dictionary that a carried file holds, where plistlib
cannot read it itself (an encoding only this reader knows).
"""
import datetime
import os
import pickle
import plistlib
import random
import sys

TOO_LARGE, ENCODING, UNSUPPORTED, WRITE_INVALID = 263, 264, 3328, 3851
KEY = 'defaultCopyIsShell'

out = sys.argv[1]
manifest = []
expected = {}


def put(name, data, outcome, code=0):
    with open(os.path.join(out, name), 'wb') as f:
        f.write(data)
    manifest.append('%s\t%s\t%d' % (name, outcome, code))


HEAD = b'<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0">'


def xml(body, head=HEAD):
    """An XML property list whose root dictionary holds the key set to true and then `body`."""
    return head + b'<dict><key>' + KEY.encode() + b'</key><true/>' + body + b'</dict></plist>\n'


# Encodings: expat knows UTF-8, UTF-16, ISO-8859-1 and US-ASCII; plistlib hands the others to
# Python's codecs, single-byte ones only. Ours converts with ICU.
text = 'caf\u00e9 \u20ac \u2018quoted\u2019'
for name, encoding, outcome, code in (('cp1252', 'windows-1252', 'carried', 0),
                                      ('latin1-alias', 'latin1', 'carried', 0),
                                      ('koi8r', 'KOI8-R', 'carried', 0),
                                      ('unknown', 'x-no-such-encoding', 'refused', ENCODING)):
    codec = {'x-no-such-encoding': 'ascii', 'KOI8-R': 'koi8-r'}.get(encoding, encoding)
    value = {'windows-1252': text, 'latin1': 'caf\u00e9 \u00bd', 'ascii': 'plain'}.get(
        codec, '\u043f\u0440\u0438\u0432\u0435\u0442')
    head = ('<?xml version="1.0" encoding="%s"?>\n<plist version="1.0">' % encoding).encode()
    put('enc-' + name + '.xml', xml(('<key>text</key><string>%s</string>' % value).encode(codec),
                                    head), outcome, code)
# Multi-byte: plistlib refuses it, ICU reads it.
head = b'<?xml version="1.0" encoding="Shift_JIS"?>\n<plist version="1.0">'
put('enc-shiftjis.xml', xml('<key>text</key><string>\u65e5\u672c\u8a9e</string>'.encode(
    'shift_jis'), head), 'carried')
expected['enc-shiftjis.xml'] = {KEY: True, 'text': '\u65e5\u672c\u8a9e'}

# Numbers as Python's int() and float() spell them.
for name, body, outcome, code in (
        ('int-above-u64', b'<integer>18446744073709551616</integer>', 'refused', UNSUPPORTED),
        ('int-below-i64', b'<integer>-9223372036854775809</integer>', 'refused', UNSUPPORTED),
        ('int-huge', b'<integer>' + b'9' * 400 + b'</integer>', 'refused', UNSUPPORTED),
        ('int-underscores', b'<integer>1_000_000</integer>', 'carried', 0),
        ('int-nbsp', '<integer>\u00a042\u3000</integer>'.encode(), 'carried', 0),
        ('int-arabic-digits', '<integer>-\u0661\u0662</integer>'.encode(), 'carried', 0),
        ('int-hex-underscore', b'<integer>0x_ff_FF</integer>', 'carried', 0),
        ('int-u64max-zeros', b'<integer>00018446744073709551615</integer>', 'carried', 0),
        ('int-double-underscore', b'<integer>1__0</integer>', 'replaced', 0),
        ('real-overflow', b'<real>1e400</real><key>n</key><real>-1e400</real>', 'carried', 0),
        ('real-underflow', b'<real>1e-400</real><key>d</key><real>2.4703282292062328e-324</real>'
         b'<key>n</key><real>-1e-999</real>', 'carried', 0),
        ('real-underscores', '<real>\u00a01_0.2_5e1_0 </real>'.encode(), 'carried', 0),
        ('real-infinity', b'<real>-Infinity</real><key>n</key><real>NaN</real>', 'carried', 0),
        ('real-bad-underscore', b'<real>1_.5</real>', 'replaced', 0),
):
    put(name + '.xml', xml(b'<key>v</key>' + body), outcome, code)

# Structure that plistlib reads by dropping part of the file.
for name, body, outcome, code in (
        ('unknown-element', b'<key>a</key><integer>1</integer><comment>x</comment>', 'refused',
         UNSUPPORTED),
        ('text-in-boolean', b'<key>b</key><false>no</false>', 'refused', UNSUPPORTED),
        ('empty-key-dropped', b'<key></key><key>a</key><integer>1</integer>', 'refused',
         UNSUPPORTED),
        ('date-then-text', b'<key>d</key><date>2020-01-02T03:04:05Zjunk</date>', 'refused',
         UNSUPPORTED),
        ('text-between', b'junk<key>a</key><integer>1</integer>', 'refused', UNSUPPORTED),
        ('key-without-value', b'<key>a</key>', 'replaced', 0),
        ('value-without-key', b'<integer>1</integer>', 'replaced', 0),
):
    put(name + '.xml', xml(body), outcome, code)
# plistlib needs a day at least; this reader takes the month alone.
put('date-partial.xml', xml(b'<key>d</key><date>2020-03Z</date>'), 'carried')
expected['date-partial.xml'] = {KEY: True, 'd': datetime.datetime(2020, 3, 1)}
put('two-values.xml', HEAD + b'<dict><key>' + KEY.encode() + b'</key><true/></dict><dict/>'
    b'</plist>\n', 'refused', UNSUPPORTED)
put('truncated.xml', xml(b'<key>a</key><string>x</string>')[:-30], 'replaced')
put('random-bytes', bytes(random.Random(7).randrange(256) for _ in range(300)), 'replaced')
put('root-array.xml', plistlib.dumps([1, 2, {KEY: True}]), 'replaced')


def nested(levels):
    return b'<key>deep</key>' + b'<array>' * levels + b'</array>' * levels


# The root dictionary is the first container: 256 in all are read and written, 257 are not.
put('depth-256.xml', xml(nested(255)), 'carried')
put('depth-257.xml', xml(nested(256)), 'refused', TOO_LARGE)


def binary(objects, top=0, offset_size=4, ref_size=4, length_marker=None):
    """A binary property list. Each object is a list of bytes and ('ref', index) parts."""
    body, offsets = b'bplist00', []
    for parts in objects:
        offsets.append(len(body))
        for part in parts:
            body += part[1].to_bytes(ref_size, 'big') if isinstance(part, tuple) else part
    table = len(body)
    body += b''.join(x.to_bytes(offset_size, 'big') for x in offsets)
    return body + bytes(6) + bytes([offset_size, ref_size]) + len(objects).to_bytes(8, 'big') + \
        top.to_bytes(8, 'big') + table.to_bytes(8, 'big')


def ascii_string(s):
    s = s.encode()
    return [bytes([0x50 | len(s)]) + s] if len(s) < 15 else [b'\x5f\x10' + bytes([len(s)]) + s]


def settings(pairs, **layout):
    """A root dictionary: the key set to true, then `pairs` of (key object, value object)."""
    keys = [ascii_string(KEY)] + [k for k, _ in pairs]
    values = [[b'\x09']] + [v for _, v in pairs]
    n = len(keys)
    root = [bytes([0xD0 | n])] + [('ref', 1 + i) for i in range(n)] + \
        [('ref', 1 + n + i) for i in range(n)]
    return binary([root] + keys + values, **layout)


put('bin-null.bplist', settings([(ascii_string('n'), [b'\x00'])]), 'refused', UNSUPPORTED)
put('bin-fill.bplist', settings([(ascii_string('f'), [b'\x0f'])]), 'carried')
put('bin-int-key.bplist', settings([([b'\x10\x07'], [b'\x10\x01'])]), 'refused', UNSUPPORTED)
put('bin-data-key.bplist', settings([([b'\x42ab'], [b'\x10\x01'])]), 'refused', UNSUPPORTED)
put('bin-offsets-9.bplist', settings([(ascii_string('a'), [b'\x10\x05'])], offset_size=9,
                                     ref_size=9), 'carried')
put('bin-offsets-3.bplist', settings([(ascii_string('a'), [b'\x10\x05'])], offset_size=3,
                                     ref_size=3), 'carried')
put('bin-int-2e64.bplist', settings([(ascii_string('i'), [b'\x14' + (2**64).to_bytes(16, 'big')])]),
    'refused', UNSUPPORTED)
put('bin-int-32-bytes.bplist', settings([(ascii_string('i'), [b'\x15' + (-5).to_bytes(
    32, 'big', signed=True)])]), 'carried')
put('bin-length-marker.bplist', settings([(ascii_string('s'), [b'\x5f\x00\x11' + b'x' * 17])]),
    'carried')
put('bin-date-whole.bplist', plistlib.dumps({KEY: True, 'd': datetime.datetime(2024, 2, 29, 1, 2, 3)},
                                            fmt=plistlib.FMT_BINARY), 'carried')
put('bin-date-fraction.bplist', plistlib.dumps(
    {KEY: True, 'd': datetime.datetime(2024, 2, 29, 1, 2, 3, 250000)}, fmt=plistlib.FMT_BINARY),
    'refused', WRITE_INVALID)
put('bin-cycle.bplist', settings([(ascii_string('c'), [b'\xa1', ('ref', 4)])]), 'refused',
    UNSUPPORTED)
put('bin-bad-marker.bplist', settings([(ascii_string('x'), [b'\x07'])]), 'replaced')


def laughs(container, levels=24, fan=14):
    """"Billion laughs": each level refers `fan` times to the one below it, fan**levels values
    from a file of a few hundred bytes. `container` is 'array' or 'dict'."""
    objects = [None, ascii_string(KEY), [b'\x09'], ascii_string('laughs'), [b'\x10\x01']]
    keys = len(objects)
    objects += [ascii_string('k%d' % i) for i in range(fan)]
    first = len(objects)
    for level in range(levels):
        below = first + level + 1 if level + 1 < levels else 4
        if container == 'array':
            objects.append([bytes([0xA0 | fan])] + [('ref', below)] * fan)
        else:
            objects.append([bytes([0xD0 | fan])] + [('ref', keys + i) for i in range(fan)] +
                           [('ref', below)] * fan)
    objects[0] = [b'\xd2', ('ref', 1), ('ref', 3), ('ref', 2), ('ref', first)]
    return binary(objects, ref_size=1, offset_size=2)


put('bin-laughs-array.bplist', laughs('array'), 'refused', TOO_LARGE)
put('bin-laughs-dict.bplist', laughs('dict'), 'refused', TOO_LARGE)

# Without shared objects a binary file holds a value for every five bytes at most once it has more
# than 256 objects (a marker byte, an offset and a reference of two bytes each): read whole.
# Referring to one object over and over, as plistlib writes a long list of one value, a file may
# describe far more values than its size: refused, and kept.
n = 13000
put('bin-plain-dense.bplist', binary([[b'\xd2', ('ref', 1), ('ref', 3), ('ref', 2), ('ref', 4)],
                                      ascii_string(KEY), [b'\x09'], ascii_string('a'),
                                      [b'\xaf\x11' + n.to_bytes(2, 'big')] +
                                      [('ref', 5 + i) for i in range(n)]] + [[b'\x09']] * n,
                                     offset_size=2, ref_size=2), 'carried')
put('bin-one-value-repeated.bplist', plistlib.dumps({KEY: True, 'a': [True] * 200000},
                                                    fmt=plistlib.FMT_BINARY), 'refused', TOO_LARGE)

# Random property lists, in both encodings, and mutations of a few files: what the writer does
# with them is not fixed, only that it never loses what plistlib read.
rng = random.Random(2026)


def random_value(depth):
    kind = rng.randrange(10 if depth < 4 else 7)
    if kind == 0:
        return rng.choice([True, False])
    if kind == 1:
        return rng.choice([0, 1, -1, 2**63 - 1, -2**63, 2**64 - 1, rng.randrange(-2**40, 2**40)])
    if kind == 2:
        return rng.choice([0.0, -0.0, float('inf'), -float('inf'), 5e-324, 1e308, rng.uniform(-1e6, 1e6)])
    if kind == 3:
        return ''.join(rng.choice('ab\u00e9\u20ac\U0001F600 <&>]') for _ in range(rng.randrange(8)))
    if kind == 4:
        return bytes(rng.randrange(256) for _ in range(rng.randrange(20)))
    if kind == 5:
        return datetime.datetime(rng.randrange(1, 10000), rng.randrange(1, 13), rng.randrange(1, 29),
                                 rng.randrange(24), rng.randrange(60), rng.randrange(60),
                                 rng.choice([0, 0, 0, 500000, 1]))
    if kind == 6:
        return rng.choice(['', 'x', KEY])
    if kind == 7:
        return [random_value(depth + 1) for _ in range(rng.randrange(4))]
    return {'k%d' % i: random_value(depth + 1) for i in range(rng.randrange(4))}


samples = []
for i in range(40):
    value = {'k%d' % j: random_value(1) for j in range(rng.randrange(1, 6))}
    value[KEY] = True
    fmt = plistlib.FMT_BINARY if i % 2 else plistlib.FMT_XML
    try:
        data = plistlib.dumps(value, fmt=fmt)
    except (ValueError, OverflowError):
        continue
    samples.append(data)
    put('random-%02d.%s' % (i, 'bplist' if i % 2 else 'xml'), data, 'any')
for i in range(60):
    data = bytearray(rng.choice(samples))
    for _ in range(rng.randrange(1, 4)):
        data[rng.randrange(len(data))] = rng.randrange(256)
    put('mutated-%02d' % i, bytes(data), 'any')

with open(os.path.join(out, 'manifest'), 'w') as f:
    f.write('\n'.join(manifest) + '\n')
with open(os.path.join(out, 'expected.pickle'), 'wb') as f:
    pickle.dump(expected, f)
