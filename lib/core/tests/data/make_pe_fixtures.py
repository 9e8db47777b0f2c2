#!/usr/bin/env python3
"""Writes the small PE files with version resources that the version tests read.

Each file is a PE32+ image with one ".rsrc" section holding a resource tree
RT_VERSION -> id 1 -> language -> VS_VERSIONINFO. Run from this folder:
    python3 make_pe_fixtures.py
"""
import struct


def utf16z(text):
    return text.encode("utf-16-le") + b"\0\0"


def pad4(data):
    return data + b"\0" * (-len(data) % 4)


def block(key, value=b"", value_length=0, is_text=False, children=()):
    head = struct.pack("<HHH", 0, value_length, 1 if is_text else 0)
    body = pad4(head + utf16z(key)) + value
    body = pad4(body)
    for child in children:
        body = pad4(body) + child
    return struct.pack("<H", len(body)) + body[2:]


def string_entry(key, value):
    data = utf16z(value)
    return block(key, data, len(data) // 2, True)


def version_info(strings, lang, codepage, file_type, subtype, flags_mask, flags, fixed_version):
    ms = (fixed_version[0] << 16) | fixed_version[1]
    ls = (fixed_version[2] << 16) | fixed_version[3]
    fixed = struct.pack("<13I", 0xFEEF04BD, 0x00010000, ms, ls, ms, ls, flags_mask, flags,
                        0x00040004, file_type, subtype, 0, 0)
    table = block("%04X%04X" % (lang, codepage), is_text=True,
                  children=[string_entry(k, v) for k, v in strings])
    string_file_info = block("StringFileInfo", is_text=True, children=[table])
    translation = block("Translation", struct.pack("<HH", lang, codepage), 4)
    var_file_info = block("VarFileInfo", is_text=True, children=[translation])
    return block("VS_VERSION_INFO", fixed, len(fixed), False, [string_file_info, var_file_info])


def resource_section(version, rva):
    def directory(entries):
        return struct.pack("<IIHHHH", 0, 0, 0, 0, 0, len(entries)) + b"".join(
            struct.pack("<II", ident, offset) for ident, offset in entries)

    # Layout: root dir, type dir, name dir, data entry, data.
    root_size = 16 + 8
    type_offset = root_size
    name_offset = type_offset + 24
    entry_offset = name_offset + 24
    data_offset = entry_offset + 16
    tree = directory([(16, 0x80000000 | type_offset)])
    tree += directory([(1, 0x80000000 | name_offset)])
    tree += directory([(0x0409, entry_offset)])
    tree += struct.pack("<IIII", rva + data_offset, len(version), 0, 0)
    return tree + version


def pe_file(version):
    section_rva = 0x1000
    file_align = 0x200
    rsrc = resource_section(version, section_rva)
    raw_size = (len(rsrc) + file_align - 1) // file_align * file_align

    dos = bytearray(64)
    dos[0:2] = b"MZ"
    struct.pack_into("<I", dos, 0x3C, 64)
    coff = struct.pack("<HHIIIHH", 0x8664, 1, 0, 0, 0, 240, 0x0022)
    opt = bytearray(240)
    struct.pack_into("<H", opt, 0, 0x20B)
    struct.pack_into("<I", opt, 32, 0x1000)          # section alignment
    struct.pack_into("<I", opt, 36, file_align)      # file alignment
    struct.pack_into("<I", opt, 56, section_rva + 0x1000)  # size of image
    struct.pack_into("<I", opt, 60, 0x200)           # size of headers
    struct.pack_into("<H", opt, 68, 2)               # subsystem: GUI
    struct.pack_into("<I", opt, 108, 16)             # number of data directories
    struct.pack_into("<II", opt, 112 + 2 * 8, section_rva, len(rsrc))
    section = struct.pack("<8sIIIIIIHHI", b".rsrc", len(rsrc), section_rva, raw_size, 0x200,
                          0, 0, 0, 0, 0x40000040)
    headers = bytes(dos) + b"PE\0\0" + coff + bytes(opt) + section
    headers += b"\0" * (0x200 - len(headers))
    return headers + rsrc + b"\0" * (raw_size - len(rsrc))


APP_STRINGS = [
    ("CompanyName", "Kiv Test Company"),
    ("FileDescription", "Fixture application"),
    ("FileVersion", "4, 2, 1, 7"),
    ("InternalName", "fixture"),
    ("LegalCopyright", "(c) test"),
    ("OriginalFilename", "fixture.exe"),
    ("ProductName", "Fixture Product"),
    ("ProductVersion", " 4.2 beta "),
    ("Comments", "Ünïcode comment"),
]

DRIVER_STRINGS = [
    ("FileVersion", "10.12.1.0"),
    ("ProductVersion", "10.12"),
    ("SpecialBuild", "special"),
    ("PrivateBuild", "private"),
]

if __name__ == "__main__":
    with open("version-app.exe", "wb") as f:
        f.write(pe_file(version_info(APP_STRINGS, 0x0409, 0x04B0, 1, 0, 0x3F, 0x00, (4, 2, 1, 7))))
    # Network driver with debug, pre-release, special and private build set, patched masked off.
    with open("version-driver.sys", "wb") as f:
        f.write(pe_file(version_info(DRIVER_STRINGS, 0x0407, 0x04E4, 3, 6, 0x3B, 0x2F, (10, 12, 1, 0))))
