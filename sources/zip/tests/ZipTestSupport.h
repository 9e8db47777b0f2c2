// Archives made for the tests with Python's zipfile, some of them damaged on purpose afterwards.
#pragma once

#include "testsupport/Kiv.Test.Run.h"

#include <string>

namespace kiv::zip_test {

// Kinds: "tree" (implied folders, a stored folder that names imply too, a comment, a deflated
// entry), "unsafe" (names with "..", absolute and drive names beside one sound entry), "many"
// (3 x 4 folders of files), "tools" (a script, a launcher, a program with its exec bit, a text),
// and "tree" damaged: "badsig", "cdout", "entryout", "sizeout", "count", "truncated".
inline constexpr const char* cMaker = R"PY(
import struct, sys, zipfile
path, kind = sys.argv[1], sys.argv[2]

def info(name, mode=None):
    i = zipfile.ZipInfo(name, (2024, 5, 17, 10, 30, 0))
    if mode is not None:
        i.create_system = 3
        i.external_attr = mode << 16
    return i

def tree(p):
    with zipfile.ZipFile(p, 'w') as z:
        z.writestr(info('a/b/c.txt'), 'hello')
        t = info('top.txt')
        t.compress_type = zipfile.ZIP_DEFLATED
        t.comment = b'the top file'
        z.writestr(t, 'x' * 1000)
        z.writestr(info('docs/'), '')
        z.writestr(info('docs/x.txt'), 'xx')
        z.writestr(info('Mixed/Case/f.txt'), 'f')

def central(d, n):
    i = d.find(b'PK\x01\x02')
    for _ in range(n):
        i = d.find(b'PK\x01\x02', i + 4)
    return i

if kind == 'unsafe':
    with zipfile.ZipFile(path, 'w') as z:
        for name in ['../evil.txt', '/abs.txt', 'ok/fine.txt', 'ok/../../up.txt', 'C:/drive.txt']:
            i = info(name)
            i.filename = name
            z.writestr(i, 'data')
elif kind == 'many':
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
        for n in range(600):
            z.writestr(info('t%d/s%d/f%03d.txt' % (n % 3, n % 4, n)), 'y' * (n % 97))
elif kind == 'tools':
    with zipfile.ZipFile(path, 'w') as z:
        z.writestr(info('bin/run.sh', 0o100755), '#!/bin/sh\necho hi\n')
        z.writestr(info('bin/start.desktop', 0o100644), '[Desktop Entry]\nExec=sh -c true\n')
        z.writestr(info('bin/tool', 0o100755), 'ELF')
        z.writestr(info('readme.txt', 0o100644), 'read me')
else:
    tree(path)
    d = bytearray(open(path, 'rb').read())
    end = d.rfind(b'PK\x05\x06')
    if kind == 'badsig':
        d[central(d, 1) + 2] = 0x09
    elif kind == 'cdout':
        struct.pack_into('<I', d, end + 16, len(d) + 4096)
    elif kind == 'entryout':
        struct.pack_into('<I', d, central(d, 2) + 42, 0x7fff0000)
    elif kind == 'sizeout':
        struct.pack_into('<I', d, central(d, 2) + 20, 0x7fff0000)
    elif kind == 'count':
        struct.pack_into('<H', d, end + 8, 9)
        struct.pack_into('<H', d, end + 10, 9)
    elif kind == 'truncated':
        d = d[:len(d) // 2]
    elif kind != 'tree':
        sys.exit(2)
    open(path, 'wb').write(bytes(d))
)PY";

inline bool HasPython() { return test::RunProgram({"python3", "-c", "import zipfile"}); }

inline bool MakeZip(const std::string& pPath, const std::string& pKind) {
  return test::RunProgram({"python3", "-c", cMaker, pPath, pKind});
}

inline int64_t CompressedSize(const std::string& pZip, const std::string& pEntry) {
  const std::string out = test::ProgramOutput(
      {"python3", "-c", "import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).getinfo(sys.argv[2]).compress_size)",
       pZip, pEntry});
  return out.empty() ? -1 : std::stoll(out);
}

} // namespace kiv::zip_test
