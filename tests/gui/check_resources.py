#!/usr/bin/env python3
"""Reads the icon and the version resource back from a built Marlovent.exe.

Usage: check_resources.py Marlovent.exe...   (needs Debian's python3-pefile)
Prints one line per check and exits 1 when any failed.
"""
import struct
import sys

import pefile

import check_runner

RT_ICON, RT_GROUP_ICON, RT_VERSION = 3, 14, 16
EXPECTED_STRINGS = {
    "FileVersion": "1.00",
    "ProductVersion": "1.00",
    "ProductName": "Marlovent",
    "InternalName": "Marlovent",
    "OriginalFilename": "Marlovent.exe",
}


def resources(pe, kind):
    for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if entry.id == kind:
            for name in entry.directory.entries:
                for lang in name.directory.entries:
                    data = pe.get_data(lang.data.struct.OffsetToData, lang.data.struct.Size)
                    yield name.id, lang.id, data


def check(path):
    problems = []
    pe = pefile.PE(path)
    # Version resource: numbers, strings, language and code page.
    fixed = pe.VS_FIXEDFILEINFO[0]
    if (fixed.FileVersionMS, fixed.FileVersionLS, fixed.ProductVersionMS, fixed.ProductVersionLS) != (
            0x00010000, 0, 0x00010000, 0):
        problems.append("fixed versions are not 1.0.0.0")
    if fixed.FileOS != 0x00000004:  # VOS__WINDOWS32
        problems.append(f"FileOS {fixed.FileOS:#x}, not 32-bit Windows")
    if fixed.FileType != 1:  # VFT_APP
        problems.append(f"FileType {fixed.FileType}, not an application")
    tables = []
    translations = []
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            tables += info.StringTable
        if info.Key == b"VarFileInfo":
            for var in info.Var:
                translations.append(var.entry.get(b"Translation"))
    if len(tables) != 1 or tables[0].LangID.lower() != b"040a04b0":
        problems.append(f"string tables {[t.LangID for t in tables]}, want one 040A04B0")
    else:
        strings = {k.decode(): v.decode() for k, v in tables[0].entries.items()}
        for key, want in EXPECTED_STRINGS.items():
            if strings.get(key) != want:
                problems.append(f"{key} is {strings.get(key)!r}, want {want!r}")
        extra = set(strings) - set(EXPECTED_STRINGS)
        if extra:
            problems.append(f"unexpected version strings {sorted(extra)}")
    if [t.decode() if isinstance(t, bytes) else t for t in translations] != ["0x040a 0x04b0"]:
        problems.append(f"translation {translations}, want Spanish (1034) with code page 1200")
    langs = [lang for _, lang, _ in resources(pe, RT_VERSION)]
    if langs != [0x040A]:
        problems.append(f"version resource language {langs}, want 1034")
    # Icon: one group of a 32 x 32 and a 16 x 16 image, 16 colours each.
    groups = list(resources(pe, RT_GROUP_ICON))
    if len(groups) != 1:
        problems.append(f"{len(groups)} icon groups, want 1")
    else:
        data = groups[0][2]
        _, kind, count = struct.unpack_from("<HHH", data, 0)
        images = []
        for i in range(count):
            w, h, colours, _, planes, bits, _, ident = struct.unpack_from("<BBBBHHIH", data, 6 + 14 * i)
            images.append((w or 256, h or 256, colours, bits, ident))
        sizes = sorted((w, h) for w, h, _, _, _ in images)
        if kind != 1 or sizes != [(16, 16), (32, 32)]:
            problems.append(f"icon images {sizes}, want 32x32 and 16x16")
        icons = {ident: blob for ident, _, blob in resources(pe, RT_ICON)}
        for w, h, colours, bits, ident in images:
            blob = icons.get(ident, b"")
            header_bits = struct.unpack_from("<H", blob, 14)[0] if len(blob) >= 40 else 0
            if colours != 16 or header_bits != 4:
                problems.append(f"icon {w}x{h}: {colours} colours, {header_bits} bits, want 16 colours")
            # Transparent background: the corners are masked out.
            if len(blob) >= 40:
                stride = ((w * 4 + 31) // 32) * 4
                mask_stride = ((w + 31) // 32) * 4
                mask = blob[40 + 64 + stride * h:]
                if len(mask) < mask_stride * h or not (mask[0] & 0x80 and mask[(h - 1) * mask_stride] & 0x80):
                    problems.append(f"icon {w}x{h}: corners not transparent")
    return problems


def main():
    return check_runner.run(check, "icon and version resource", "resources")


if __name__ == "__main__":
    sys.exit(main())
