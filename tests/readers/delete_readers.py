#!/usr/bin/env python3
"""Deletions read back alike through every reader.

On copies (in a temporary folder) of every shared fixture database, of the
Access-made encoded ones beside them, and of builder-made Jet 3 and Jet 4
databases (plain and encoded), deletes in every table the first and last row
of each page, every other row with a long value outside the row (the values
left must read whole beside the freed ones), the rest of those rows, every
third row, then all rows (delete_rows checks with our reader that exactly
those rows went). After each step jetcheck must find nothing wrong, and
mdbtools and mdb-reader must read the same tables and rows as jetdump, and
the header page (an encoded file's key with it) must be as it was.

Exits 77 (skipped) when mdb-export, node or mdb-reader is missing.

usage: delete_readers.py --jetdump J --jetcheck C --delete-rows D --samples S
                         --mkclientes M --mdb-reader DIR [--fixtures F]
"""
import argparse
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compare_readers as cr  # noqa: E402

STEPS = ["page-edges", "alternate-long-values", "long-values", "third", "all"]


def databases(args, work):
    """(name, path) of every database to try, copied into `work`."""
    out = []
    fixtures = os.environ.get("MARLOVENT_FIXTURES") or args.fixtures
    folders = []
    if fixtures and os.path.isdir(fixtures):
        # The Access-made encoded databases sit beside the fixtures.
        encoded = os.environ.get("MARLOVENT_ENCODED") or os.path.join(os.path.dirname(os.path.abspath(fixtures)),
                                                                       "encoded")
        folders = [fixtures] + ([encoded] if os.path.isdir(encoded) else [])
    for folder in folders:
        for root, _, files in sorted(os.walk(folder)):
            for f in sorted(files):
                if f.endswith(".mdb") and os.path.getsize(os.path.join(root, f)) <= 4 << 20:
                    out.append((f, os.path.join(root, f)))
    built = os.path.join(work, "built")
    os.makedirs(built)
    cr.run([args.samples, built])
    for f in sorted(os.listdir(built)):
        if f.endswith(".mdb"):
            out.append(("built/" + f, os.path.join(built, f)))
    for fmt in ("jet3", "jet4"):
        for extra, tag in (([], ""), (["--query-as-table"], "-table"), (["--encoded"], "-encoded")):
            name = f"mkclientes-{fmt}{tag}.mdb"
            path = os.path.join(built, name)
            cr.run([args.mkclientes, path, "--format", fmt, "--clients", "60", "--jobs", "700", "--edge-cases"] + extra)
            out.append(("built/" + name, path))
    return out


def reader_disagreements(label, db, args):
    """[((table, reader), message)] for every table on which mdbtools or
    mdb-reader reads something else than jetdump."""
    found = []
    report = cr.fail
    cr.fail = found.append  # collect quietly; the caller decides what counts
    try:
        cr.check_tables(label, db, cr.read_jetdump(args.jetdump, db), args.mdb_reader)
    except RuntimeError as e:
        found.append(f"{label}: {e}")
    finally:
        cr.fail = report
    out = []
    for msg in found:
        table = msg.split("table ", 1)[1].split(":", 1)[0] if "table " in msg else ""
        reader = "mdb-reader" if "mdb-reader" in msg else "mdbtools"
        out.append(((table, reader), msg))
    return out


def baseline(name, db, args):
    found = reader_disagreements(name, db, args)
    for _, msg in found:
        print("note (before any deletion): " + msg.splitlines()[0])
    return {pair for pair, _ in found}


def compare(label, db, args, known):
    for pair, msg in reader_disagreements(label, db, args):
        if pair not in known:
            cr.fail(msg)


def main():
    ap = argparse.ArgumentParser()
    for a in ("--jetdump", "--jetcheck", "--delete-rows", "--samples", "--mkclientes", "--mdb-reader"):
        ap.add_argument(a, required=True)
    ap.add_argument("--fixtures")
    args = ap.parse_args()
    if not shutil.which("mdb-export") or not shutil.which("node") or not os.path.isdir(args.mdb_reader):
        print("skipped: mdb-export, node or mdb-reader is missing")
        return 77
    with tempfile.TemporaryDirectory(prefix="marlovent-delete-readers-") as work:
        for name, src in databases(args, work):
            started = time.monotonic()
            db = os.path.join(work, "copy.mdb")
            shutil.copyfile(src, db)
            os.chmod(db, stat.S_IRUSR | stat.S_IWUSR)
            # Where another reader already disagrees with us on the untouched
            # file (its own limits: undefined code-page bytes, dates far out),
            # that table and reader are not compared after the deletions.
            known = baseline(name, db, args)
            with open(db, "rb") as f:
                page0 = f.read(2048)
            for step in STEPS:
                label = f"{name} after {step}"
                p = subprocess.run([args.delete_rows, db, step], capture_output=True)
                if p.returncode != 0:
                    cr.fail(f"{label}: delete_rows exited {p.returncode}: {p.stderr.decode(errors='replace')}")
                    break
                cr.check_jetcheck(label, args.jetcheck, db)
                compare(label, db, args, known)
                # Page 0 (and with it an encoded file's key) is never written.
                with open(db, "rb") as f:
                    if f.read(2048) != page0:
                        cr.fail(f"{label}: the header page changed")
            verdict = "FAIL" if any(f.startswith(name + " ") for f in cr.failures) else "ok  "
            print(f"{verdict} {name} ({time.monotonic() - started:.1f} s)")
    if cr.failures:
        print(f"{len(cr.failures)} problem(s)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
