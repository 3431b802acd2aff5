#!/usr/bin/env bash
# A settings query (`trovik-host settings get`, a whole process) of hostile and of large plain
# settings files, each paired A B A B with the same query of an ordinary file (PAIRS pairs, default
# 7): each side's median time and page faults as /usr/bin/time reads them, and the median of the
# per-pair differences, what the file costs beyond an ordinary one.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target trovik-host >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
python3 tests/prefs/settings_fixtures.py "$work" >/dev/null
python3 - "$work" "$PWD/build-release/trovik-host" <<'PY'
import os, plistlib, platform, re, shutil, statistics, subprocess, sys, time
work, host = sys.argv[1], sys.argv[2]
KEY = b'defaultCopyIsShell'
BOUND = 4 << 20  # what a query reads at most


def binary(objects, width, ref_width=None):
    # A binary property list with offsets of `width` bytes and references of `ref_width` (the
    # same by default), the root object 0.
    body, offsets = b'bplist00', []
    for o in objects:
        offsets.append(len(body))
        body += o
    table = len(body)
    body += b''.join(x.to_bytes(width, 'big') for x in offsets)
    return body + bytes(6) + bytes([width, ref_width or width]) + len(objects).to_bytes(8, 'big') + \
        bytes(8) + table.to_bytes(8, 'big')


def root(width, value):
    # {defaultCopyIsShell: true, "a": object 4}
    refs = b''.join(i.to_bytes(width, 'big') for i in (1, 3, 2, 4))
    return [b'\xd2' + refs, b'\x5f\x10\x12' + KEY, b'\x09', b'\x51a', value]


def array(count, refs):
    return b'\xaf\x12' + count.to_bytes(4, 'big') + refs


def shared(count):
    # One array of `count` 1-byte references to one string, padded with an object nothing refers
    # to so that the file is just under the read bound.
    objects = root(1, array(count, b'\x05' * count)) + [b'\x51x', b'']
    pad = BOUND - 64 - 6 - len(binary(objects, 4, 1))
    objects[-1] = b'\x4f\x12' + pad.to_bytes(4, 'big') + bytes(pad)
    return binary(objects, 4, 1)


# The most values the reader builds from a file of this size (64 units a value and a byte of each
# string; 16 units a byte of the file and 64 KiB besides), less the few outside the array.
under = (16 * (BOUND - 64) + (64 << 10) - 600) // 65
n = BOUND // 7 - 40  # values of a plain file of 4 MiB: one object, offset and reference each
files = {
    'ordinary': plistlib.dumps({'defaultCopyIsShell': True}),
    'billion laughs, arrays': open(os.path.join(work, 'bin-laughs-array.bplist'), 'rb').read(),
    'billion laughs, dictionaries': open(os.path.join(work, 'bin-laughs-dict.bplist'),
                                         'rb').read(),
    '4 MiB, shared refs past the bound': shared(BOUND - 400),
    '4 MiB, shared refs up to the bound': shared(under),
    '4 MiB, plain binary, 600k values': binary(
        root(3, array(n, b''.join((5 + i).to_bytes(3, 'big') for i in range(n)))) +
        [b'\x09'] * n, 3),
    '4 MiB, plain XML, 600k values': b'<?xml version="1.0" encoding="UTF-8"?>\n<plist '
    b'version="1.0"><dict><key>defaultCopyIsShell</key><true/><key>a</key><array>' +
    b'<true/>' * n + b'</array></dict></plist>\n',
    '4 MiB, plain binary, one data': plistlib.dumps(
        {'defaultCopyIsShell': True, 'a': bytes(BOUND - 300)}, fmt=plistlib.FMT_BINARY),
}
homes = {}
for i, (name, data) in enumerate(files.items()):
    assert len(data) <= BOUND, name
    homes[name] = os.path.join(work, 'home-%d' % i)
    folder = os.path.join(homes[name], 'Library/Application Support/Trovik')
    os.makedirs(folder)
    with open(os.path.join(folder, 'settings.plist'), 'wb') as f:
        f.write(data)
usage = os.path.join(work, 'usage')


def timed(name):
    start = time.perf_counter()
    out = subprocess.run(['/usr/bin/time', '-f', '%F %R', '-o', usage, host, '--user-home',
                          homes[name], 'settings', 'get'], check=True, capture_output=True).stdout
    elapsed = time.perf_counter() - start
    major, minor = map(int, open(usage).read().split()[-2:])
    return elapsed, major + minor, b'= true' in out


pairs = int(os.environ.get('PAIRS', '7'))
cpu = next((re.sub(r'\s+', ' ', line.split(':', 1)[1]).strip()
            for line in open('/proc/cpuinfo') if line.startswith('model name')), 'unknown')
print(f'# {time.strftime("%Y-%m-%d")}, {cpu}, {os.cpu_count()} CPUs, Linux {platform.release()}, '
      f'load {os.getloadavg()[0]:.1f}; {pairs} pairs, A B A B, medians')
for name, data in files.items():
    if name == 'ordinary':
        continue
    a, b = [], []
    for _ in range(pairs):  # the ordinary file first, then this one: both see the same machine
        a.append(timed('ordinary'))
        b.append(timed(name))
    ms = lambda runs: statistics.median(r[0] for r in runs) * 1000
    faults = lambda runs: statistics.median(r[1] for r in runs)
    beyond = statistics.median(y[0] - x[0] for x, y in zip(a, b)) * 1000
    print(f'{name:36s} {len(data):9,d} B  reads {"true " if b[0][2] else "false"} '
          f'{ms(b):8.1f} ms {faults(b):7,.0f} faults | ordinary {ms(a):6.1f} ms '
          f'{faults(a):5,.0f} faults | beyond {beyond:7.1f} ms')
PY
