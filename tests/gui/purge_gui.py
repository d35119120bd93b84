#!/usr/bin/env python3
"""The purge through the real Marlovent.exe under Wine.

For each database (every client database of the shared fixtures, and
mkclientes-made ones: Jet 3 and Jet 4, TrabaCLI3 a saved query and a table),
and each build: the program starts beside a copy of it; Enter on "Borrar"
must show the number of jobs the purge deletes followed by " trabajos
borrados"; after OK, Enter again must show what a second purge finds ("No hay
trabajos para borrar" when the selection is empty by then); Alt+S must end
the program. The file afterwards must dump to the expected rows (the
fixture's NAME.after.json, or the rows the purge must leave of a made
database), pass jetcheck, and read the same through mdbtools and mdb-reader;
its header page must be as it was (an encoded file stays encoded, same key).
One more case per build, on a larger made database: while the click runs,
another program is refused when it opens the file for writing, and it can
open it as soon as the click has ended.

Run by tests/gui/run_purge_gui_tests.sh, which provides the X screen and the
Wine prefix. GUI_CASES, a regular expression, limits the run to the cases
whose name matches. Ends with "N passed, N failed".
"""
import argparse
import copy
import json
import os
import re
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "readers"))
sys.path.insert(0, os.path.join(HERE, "..", "conformance"))
import compare_dump  # noqa: E402
import compare_readers  # noqa: E402

EMPTY = "No hay trabajos para borrar"
SUFFIX = " trabajos borrados"


def run(cmd, **kw):
    p = subprocess.run(cmd, capture_output=True, **kw)
    if p.returncode != 0:
        raise RuntimeError(f"{' '.join(cmd)} exited {p.returncode}: {p.stderr.decode(errors='replace')}")
    return p.stdout.decode("utf-8")


def winpath(path):
    return "Z:" + os.path.realpath(path).replace("/", "\\")


# ------------------------------------------------------------- the model --

def same_text(a, b):
    return a.lower() == b.lower()


def purge_model(dump):
    """The purge as Jet selects: the TrabaCLI3 rows with planing 0 and a
    status other than "A" (case ignored, NULL never matches) are walked; each
    one with a client code deletes the first pending job left with that
    client code and job code (case ignored; a NULL job code shows as the
    empty text). Returns (walked rows, deleted job rows, the dump after)."""
    as_table = "TrabaCLI3" in dump["tables"]
    rows = compare_readers.trabacli3_rows(dump, as_table)
    walked = [r for r in rows if r[3] == 0 and r[1] is not None and not same_text(r[1], "A")]
    trabajos = dump["tables"]["trabajos"]
    names = [c["name"] for c in trabajos["columns"]]
    codcli, codtra, planing = names.index("codcli"), names.index("codtra"), names.index("planing")
    left = list(trabajos["rows"])
    deleted = []
    for r in walked:
        if r[0] is None:
            continue
        code = r[2] if r[2] is not None else ""
        for i, j in enumerate(left):
            if j[planing] == 0 and j[codcli] == r[0] and j[codtra] is not None and same_text(j[codtra], code):
                deleted.append(left.pop(i))
                break
    after = copy.deepcopy(dump)
    after["tables"]["trabajos"]["rows"] = left
    return walked, deleted, after


def report(walked, deleted):
    return EMPTY if not walked else f"{len(deleted)}{SUFFIX}"


# --------------------------------------------------------------- a case --

class Runner:
    def __init__(self, args):
        self.args = args
        self.passed = 0
        self.failed = 0
        self.readers = all(shutil.which(t) for t in ("mdb-export", "mdb-tables", "node")) and os.path.exists(
            os.path.join(args.mdb_reader, "package.json"))
        if not self.readers:
            print("note: mdbtools, node or mdb-reader missing: the files are not read back by them")

    def jetdump(self, db):
        return json.loads(run([self.args.jetdump, db]))

    def place(self, name, build, source):
        """The program and a copy of `source` as its database in a fresh
        folder; returns (arch, folder, cwd, database)."""
        arch = os.path.basename(os.path.normpath(build))
        folder = os.path.join(self.args.work, arch, name, "program")
        cwd = os.path.join(self.args.work, arch, name, "cwd")
        os.makedirs(folder, exist_ok=True)
        os.makedirs(cwd, exist_ok=True)
        shutil.copy(os.path.join(build, "shell", "win32", "Marlovent.exe"), folder)
        db = os.path.join(folder, "clientes.mdb")
        shutil.copy(source, db)
        os.chmod(db, 0o644)  # the shared databases come read-only
        return arch, folder, cwd, db

    def drive(self, arch, name, folder, cwd, steps):
        """Runs the driver with `steps`; returns what went wrong, if anything."""
        problems = []
        # The driver's output goes to a file, not a pipe: the first Wine
        # program of a session leaves Wine's own processes running, and they
        # would hold a pipe open long after the driver ended.
        log = os.path.join(self.args.work, arch, name + ".log")
        for attempt in (1, 2):
            with open(log, "wb") as out:
                try:
                    rc = subprocess.run(["wine", self.args.driver, winpath(os.path.join(folder, "Marlovent.exe")),
                                         winpath(cwd)] + steps, stdin=subprocess.DEVNULL, stdout=out,
                                        stderr=subprocess.STDOUT, timeout=300).returncode
                except subprocess.TimeoutExpired:
                    rc = None
            # Wine now and then fails to create a process right after the
            # previous one ended; the program never ran, so it is tried once
            # more.
            with open(log, encoding="utf-8", errors="replace") as f:
                said = f.read()
                if attempt == 1 and rc != 0 and ("FAIL: cannot start" in said or "ShellExecuteEx failed" in said):
                    time.sleep(2)
                    continue
            break
        if rc != 0:
            with open(log, encoding="utf-8", errors="replace") as f:
                said = f.read()
            problems.append(("the driver did not finish within 300 s" if rc is None else "the driver says:") +
                            "\n" + said)
        return problems

    def verdict(self, arch, what, problems, passed):
        if problems:
            self.failed += 1
            print(f"FAIL {arch} {what}")
            for line in "\n".join(problems).splitlines():
                print("    " + line)
        else:
            self.passed += 1
            print(f"PASS {arch} {what}: {passed}")

    def case(self, name, build, source, first, second, expected_after):
        arch, folder, cwd, db = self.place(name, build, source)
        steps = ["window", "focus=Command1", "key=ENTER", f"message={first}", "focus=Command1", "key=ENTER",
                 f"message={second}", "key=ALT+S", "exits"]
        with open(db, "rb") as f:
            page0 = f.read(2048)
        problems = self.drive(arch, name, folder, cwd, steps)
        if not problems:
            with open(db, "rb") as f:
                if f.read(2048) != page0:
                    problems.append("the purge changed the header page")
            key_before, key_after = compare_readers.header_key(source), compare_readers.header_key(db)
            if key_after != key_before:
                problems.append(f"the file's key went from {key_before:#x} to {key_after:#x}")
            got = self.jetdump(db)
            problems += compare_dump.compare(expected_after, got)
            c = subprocess.run([self.args.jetcheck, db], capture_output=True)
            if c.returncode != 0:
                problems.append("jetcheck:\n" + c.stdout.decode(errors="replace") + c.stderr.decode(errors="replace"))
            if self.readers:
                before = len(compare_readers.failures)
                compare_readers.check_tables(name, db, got, self.args.mdb_reader)
                problems += compare_readers.failures[before:]
        self.verdict(arch, f"purge {name}", problems, f"\"{first}\", then \"{second}\"")

    def busy_case(self, name, build, source, summary):
        """While a click runs, another program cannot open the file for
        writing; once the click has ended, it can. The database is large
        enough for the click to take a while."""
        arch, folder, cwd, db = self.place(name, build, source)
        first = f"{summary['pending_inactive_jet_ci']}{SUFFIX}"
        steps = ["window", "watch=" + winpath(db), "focus=Command1", "key=ENTER", "refused-while-busy",
                 f"message={first}", "writable", "key=ALT+S", "exits"]
        problems = self.drive(arch, name, folder, cwd, steps)
        if not problems:
            left = len(self.jetdump(db)["tables"]["trabajos"]["rows"])
            if left != summary["jobs"] - summary["expected_deleted"]:
                problems.append(f"{left} jobs left, {summary['jobs'] - summary['expected_deleted']} expected")
            c = subprocess.run([self.args.jetcheck, db], capture_output=True)
            if c.returncode != 0:
                problems.append("jetcheck:\n" + c.stdout.decode(errors="replace") + c.stderr.decode(errors="replace"))
        self.verdict(arch, f"purge {name}", problems, "refused while the click ran, writable once it ended")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--driver", required=True, help="gui_driver.exe")
    ap.add_argument("--jetdump", required=True)
    ap.add_argument("--jetcheck", required=True)
    ap.add_argument("--mkclientes", required=True)
    ap.add_argument("--mdb-reader", required=True)
    ap.add_argument("--fixtures", default="")
    ap.add_argument("--work", required=True)
    ap.add_argument("builds", nargs="+")
    args = ap.parse_args()
    r = Runner(args)
    os.makedirs(args.work, exist_ok=True)

    # (name, file, first message, second message, dump after)
    cases = []
    clientes = os.path.join(args.fixtures, "clientes") if args.fixtures else ""
    if clientes and os.path.isdir(clientes):
        for f in sorted(os.listdir(clientes)):
            if not f.endswith(".mdb"):
                continue
            base = os.path.join(clientes, f[:-4])
            with open(base + ".purge.json", encoding="utf-8") as fh:
                purge = json.load(fh)
            with open(base + ".after.json", encoding="utf-8") as fh:
                after = json.load(fh)
            walked, deleted, _ = purge_model(after)
            cases.append((f[:-4], base + ".mdb", f"{purge['deleted']}{SUFFIX}", report(walked, deleted), after))
    else:
        print("note: no shared fixtures: only made databases")
    # An encoded database (as Access's "Encrypt Database" leaves it) purges
    # as its plain twin does and stays encoded under the same key.
    for fmt in ("jet3", "jet4"):
        # TrabaCLI3 as the query designer writes it purges as the plain join.
        for flags in ([], ["--query-as-table"], ["--encoded"], ["--designer-query"]):
            kind = {"--encoded": "encoded", "--query-as-table": "table", "--designer-query": "designer"}
            name = f"made-{fmt}-{kind[flags[0]] if flags else 'query'}"
            db = os.path.join(args.work, name + ".mdb")
            summary = json.loads(run([args.mkclientes, db, "--format", fmt, "--clients", "40", "--jobs", "300",
                                      "--seed", "11", "--edge-cases"] + flags))
            if "--encoded" in flags and compare_readers.header_key(db) == 0:
                print(f"FAIL {name}: mkclientes --encoded made a plain file")
                r.failed += 1
                continue
            walked, deleted, after = purge_model(r.jetdump(db))
            if len(deleted) != summary["expected_deleted"] or len(walked) != summary["pending_inactive_jet_ci"]:
                print(f"FAIL {name}: the model walks {len(walked)} and deletes {len(deleted)}, mkclientes says "
                      f"{summary['pending_inactive_jet_ci']} and {summary['expected_deleted']}")
                r.failed += 1
                continue
            walked2, deleted2, _ = purge_model(after)
            cases.append((name, db, report(walked, deleted), report(walked2, deleted2), after))

    busy_name = "busy-refuses-others"
    busy_db = os.path.join(args.work, busy_name + ".mdb")
    busy = json.loads(run([args.mkclientes, busy_db, "--format", "jet4", "--clients", "5000", "--jobs", "100000",
                           "--seed", "21"]))

    only = os.environ.get("GUI_CASES")  # a regular expression: only the cases whose name matches
    for build in args.builds:
        for name, db, first, second, after in cases:
            if only and not re.search(only, name):
                continue
            r.case(name, build, db, first, second, after)
        if not only or re.search(only, busy_name):
            r.busy_case(busy_name, build, busy_db, busy)
    print(f"purge-gui: {r.passed} passed, {r.failed} failed")
    return 1 if r.failed else 0


if __name__ == "__main__":
    sys.exit(main())
