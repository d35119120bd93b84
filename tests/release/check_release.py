#!/usr/bin/env python3
"""Reads back the release zip as an office gets it, and checks what the user reads.

Usage: check_release.py ZIP WORKDIR
Extracts ZIP into WORKDIR and checks:
- LEAME.txt: Windows-1252 (no UTF-8 left in it), CRLF line ends and nothing else,
  the version filled in, the program's own messages written as the program shows
  them, and the sum commands (certutil, Get-FileHash) naming files that
  SHA256SUMS.txt lists;
- SHA256SUMS.txt: ASCII, CRLF line ends, one line per file of the zip but itself,
  each the 64 lower-case hexadecimal digits that certutil prints, two blanks and
  the path with "/"; every sum right;
- that sha256sum -c, run in the extracted folder, accepts the file as it stands.
Exits 0 when all holds, 1 saying what did not.
"""
import hashlib
import os
import re
import subprocess
import sys
import zipfile

failures = []


def fail(what):
    failures.append(what)
    print(f"FAIL: {what}", file=sys.stderr)


def lines_crlf(name, data):
    """The lines of `data`, failing when any line end is not CR LF."""
    if b"\r\n" not in data:
        fail(f"{name} has no CRLF line ends")
    bare = data.replace(b"\r\n", b"")
    if b"\n" in bare or b"\r" in bare:
        fail(f"{name} has a line end other than CRLF")
    if not data.endswith(b"\r\n"):
        fail(f"{name} does not end with CRLF")
    return data.split(b"\r\n")[:-1]


def check_leame(data, version, sums):
    try:
        text = data.decode("cp1252")
    except UnicodeDecodeError as e:
        fail(f"LEAME.txt is not Windows-1252: {e}")
        return
    # UTF-8's two-byte letters read in Windows-1252 as "Ã" and another sign.
    if re.search("[\u00c2\u00c3][\u0080-\u00bf\u2018-\u203a\u0152-\u017e]", text):
        fail("LEAME.txt holds UTF-8 read as Windows-1252")
    for accented in ("Qué", "Cómo", "botón", "está"):
        if accented not in text:
            fail(f"LEAME.txt lacks the accented word {accented!r}")
    lines_crlf("LEAME.txt", data)
    if "@VERSION@" in text or f"Marlovent {version}" not in text:
        fail("LEAME.txt does not name the version")
    text = text.replace("\r\n", "\n")
    # The program's own texts, exactly as it shows them (a line break in the
    # middle of one reads as a blank).
    flowing = re.sub(r"\s+", " ", text)
    for said in ('"No hay bbdd en este directorio"', '"No hay trabajos para borrar"',
                 '"12 trabajos borrados"', '"0 trabajos borrados"'):
        if said not in flowing:
            fail(f"LEAME.txt does not quote {said}")
    commands = re.findall(r"^ +certutil -hashfile (\S+) SHA256$", text, re.M)
    commands += re.findall(r"^ +Get-FileHash (\S+)$", text, re.M)
    if not any("certutil" in line for line in text.splitlines()) or len(commands) < 3:
        fail(f"LEAME.txt shows no certutil and Get-FileHash commands ({commands})")
    for path in commands:
        if path not in sums:
            fail(f"LEAME.txt's command names {path}, which SHA256SUMS.txt does not list")


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    zip_path, work = sys.argv[1:]
    with zipfile.ZipFile(zip_path) as z:
        names = [n for n in z.namelist() if not n.endswith("/")]
        z.extractall(work)
    tops = {n.split("/")[0] for n in names}
    if len(tops) != 1:
        fail(f"the zip has more than one top folder: {sorted(tops)}")
        return 1
    top = tops.pop()
    version = top.removeprefix("Marlovent-")
    folder = os.path.join(work, top)
    inside = sorted(n[len(top) + 1:] for n in names)

    data = open(os.path.join(folder, "SHA256SUMS.txt"), "rb").read()
    sums = {}
    for raw in lines_crlf("SHA256SUMS.txt", data):
        try:
            line = raw.decode("ascii")
        except UnicodeDecodeError:
            fail(f"SHA256SUMS.txt has a line that is not ASCII: {raw!r}")
            continue
        m = re.fullmatch(r"([0-9a-f]{64})  ([^\\ ]+)", line)
        if not m:
            fail(f"SHA256SUMS.txt line not in certutil's digits and sha256sum's form: {line!r}")
            continue
        sums[m.group(2)] = m.group(1)
    want = [n for n in inside if n != "SHA256SUMS.txt"]
    if sorted(sums) != want:
        fail(f"SHA256SUMS.txt lists {sorted(sums)}, the zip holds {want}")
    for path, digest in sums.items():
        full = os.path.join(folder, *path.split("/"))
        if os.path.isfile(full) and hashlib.sha256(open(full, "rb").read()).hexdigest() != digest:
            fail(f"the sum of {path} is wrong")

    check_leame(open(os.path.join(folder, "LEAME.txt"), "rb").read(), version, sums)

    run = subprocess.run(["sha256sum", "--strict", "-c", "SHA256SUMS.txt"], cwd=folder,
                         capture_output=True, text=True)
    if run.returncode != 0:
        fail(f"sha256sum -c refused SHA256SUMS.txt: {run.stdout}{run.stderr}")

    if not failures:
        print(f"check_release: {zip_path}: LEAME.txt and SHA256SUMS.txt read back ({len(sums)} sums)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
