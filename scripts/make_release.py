#!/usr/bin/env python3
"""Packs the two built Marlovent.exe files into the release zip.

Usage: make_release.py EXE32 EXE64 LEAME OUTDIR   (needs Debian's python3-pefile)
The version and the program's file name come from the exes' version resource.
Writes OUTDIR/Marlovent-<version>.zip holding Marlovent-<version>/32bits/<file>,
Marlovent-<version>/64bits/<file>, LEAME.txt (Windows-1252, CRLF) and
SHA256SUMS.txt (CRLF), and prints the zip's path. The same inputs give the same bytes:
fixed entry order, times, attributes and compression.
"""
import hashlib
import io
import os
import sys
import time
import zipfile

import pefile

MACHINES = {"32bits": 0x014C, "64bits": 0x8664}


def version_strings(path):
    pe = pefile.PE(path, fast_load=True)
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    strings = {}
    for info in getattr(pe, "FileInfo", [[]])[0]:
        if info.Key == b"StringFileInfo":
            for table in info.StringTable:
                strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    return pe.FILE_HEADER.Machine, strings


def fixed_time():
    """The entries' time: SOURCE_DATE_EPOCH when set, else 1 January 1980 (zip's first day)."""
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    if not epoch:
        return (1980, 1, 1, 0, 0, 0)
    t = time.gmtime(max(int(epoch), 315532800))
    return (t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec - t.tm_sec % 2)


def entry(name, when, is_dir=False):
    info = zipfile.ZipInfo(name, date_time=when)
    info.create_system = 0  # MS-DOS attributes: what Windows' own extractor reads
    if is_dir:
        info.external_attr = 0x10  # directory
        info.compress_type = zipfile.ZIP_STORED
    else:
        info.external_attr = 0x20  # archive
        info.compress_type = zipfile.ZIP_DEFLATED
    return info


def main():
    if len(sys.argv) != 5:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    exe32, exe64, leame, outdir = sys.argv[1:]
    exes = {"32bits": exe32, "64bits": exe64}
    version = file_name = None
    for folder, path in exes.items():
        machine, strings = version_strings(path)
        if machine != MACHINES[folder]:
            print(f"make_release: {path} is not the {folder} program (machine {machine:#x})", file=sys.stderr)
            return 1
        v, f = strings.get("ProductVersion"), strings.get("OriginalFilename")
        if not v or not f:
            print(f"make_release: {path} has no ProductVersion or OriginalFilename", file=sys.stderr)
            return 1
        if version not in (None, v) or file_name not in (None, f):
            print(f"make_release: the two programs differ in version or name ({version} {file_name}, {v} {f})",
                  file=sys.stderr)
            return 1
        version, file_name = v, f

    top = f"Marlovent-{version}"
    with open(leame, encoding="utf-8") as f:
        text = f.read().replace("@VERSION@", version)
    files = {
        f"32bits/{file_name}": open(exe32, "rb").read(),
        f"64bits/{file_name}": open(exe64, "rb").read(),
        "LEAME.txt": text.replace("\r\n", "\n").replace("\n", "\r\n").encode("cp1252"),
    }
    # sha256sum's own format, so that "sha256sum -c" checks it as it stands:
    # lower-case digits as certutil prints them, CRLF line ends for Notepad
    # (sha256sum takes them), and paths with "/", the one separator that
    # both sha256sum and Windows (certutil, Get-FileHash) read, written as
    # LEAME.txt writes them.
    sums = "".join(f"{hashlib.sha256(data).hexdigest()}  {name}\r\n" for name, data in sorted(files.items()))
    files["SHA256SUMS.txt"] = sums.encode("ascii")

    when = fixed_time()
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as z:
        z.writestr(entry(f"{top}/", when, is_dir=True), b"")
        for folder in ("32bits", "64bits"):
            z.writestr(entry(f"{top}/{folder}/", when, is_dir=True), b"")
        for name in sorted(files):
            z.writestr(entry(f"{top}/{name}", when), files[name], compresslevel=9)
    os.makedirs(outdir, exist_ok=True)
    out = os.path.join(outdir, f"{top}.zip")
    with open(out + ".part", "wb") as f:
        f.write(buffer.getvalue())
    os.replace(out + ".part", out)
    print(out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
