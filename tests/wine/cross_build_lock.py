#!/usr/bin/env python3
"""Our POSIX and Windows builds deleting from one file at once, under Wine.

For each Windows build and in both orders, one jetsql deletes the first row
of a client database and holds the file (--hold) while the other build's
jetsql tries to delete from it: the second must be refused as "in use",
leaving every byte as it was; once the first lets go it finishes, and
jetcheck finds the file sound with every job gone.

usage: cross_build_lock.py --native NATIVE_BUILD_DIR WINDOWS_BUILD_DIR...
Environment: WINEPREFIX and WINEDEBUG as scripts/lib.sh sets them.
Ends with "cross-build-lock: N passed, N failed".
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

DELETE = "DELETE FROM trabajos"
TIMEOUT = 120


def windows_path(path):
    # Wine's drive Z: is the root of the Unix file system.
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Build:
    def __init__(self, name, jetsql, wine):
        self.name, self.jetsql, self.wine = name, jetsql, wine

    def command(self, db, *args):
        if self.wine:
            return ["wine", self.jetsql, windows_path(db), *args]
        return [self.jetsql, db, *args]


def job_count(native, db):
    p = subprocess.run([native.jetsql, db, "SELECT * FROM trabajos"], capture_output=True, text=True,
                       timeout=TIMEOUT)
    if p.returncode != 0:
        raise RuntimeError("jetsql SELECT failed: " + p.stderr)
    return len(json.loads(p.stdout)["rows"])


def scenario(holder, other, native, mkclientes, jetcheck, work):
    """Problems found with `holder` holding the file and `other` refused."""
    problems = []
    db = os.path.join(work, f"{holder.name}-then-{other.name}.mdb")
    subprocess.run([mkclientes, db, "--format", "jet4", "--clients", "20", "--jobs", "200"], check=True,
                   capture_output=True, timeout=TIMEOUT)
    jobs = job_count(native, db)
    first = subprocess.Popen(holder.command(db, DELETE, "--hold"), stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        said = first.stderr.readline().strip()
        if said != "holding":
            first.kill()
            return [f"{holder.name} did not start holding the file: {said!r} {first.stderr.read()}"]
        with open(db, "rb") as f:
            held = f.read()
        second = subprocess.run(other.command(db, DELETE), capture_output=True, text=True, timeout=TIMEOUT)
        if second.returncode != 1 or "in use" not in second.stderr:
            problems.append(f"{other.name} was not refused while {holder.name} held the file "
                            f"(exit {second.returncode}): {second.stdout.strip()} {second.stderr.strip()}")
        with open(db, "rb") as f:
            if f.read() != held:
                problems.append(f"the refused {other.name} changed the file")
        out, err = first.communicate("\n", timeout=TIMEOUT)
    except BaseException:
        first.kill()
        raise
    if first.returncode != 0 or json.loads(out or "{}").get("deleted") != jobs:
        problems.append(f"{holder.name} did not finish its deletion of {jobs} jobs "
                        f"(exit {first.returncode}): {out.strip()} {err.strip()}")
    check = subprocess.run([jetcheck, db], capture_output=True, text=True, timeout=TIMEOUT)
    if check.returncode != 0:
        problems.append(f"jetcheck finds the file damaged:\n{check.stdout}{check.stderr}")
    try:
        left = job_count(native, db)
        if left != 0:
            problems.append(f"{left} jobs left of {jobs}")
    except RuntimeError as e:
        problems.append(str(e))
    return problems


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--native", required=True)
    ap.add_argument("windows", nargs="+")
    args = ap.parse_args()
    tools = os.path.join(args.native, "tools")
    native = Build("native", os.path.join(tools, "jetsql"), False)
    passed = failed = 0
    with tempfile.TemporaryDirectory(prefix="marlovent-cross-lock-") as work:
        for w in args.windows:
            win = Build(os.path.basename(os.path.normpath(w)), os.path.join(w, "tools", "jetsql.exe"), True)
            for holder, other in ((native, win), (win, native)):
                label = f"{holder.name} holds, {other.name} refused"
                for attempt in (1, 2):
                    problems = scenario(holder, other, native, os.path.join(tools, "mkclientes"),
                                        os.path.join(tools, "jetcheck"), work)
                    # Wine now and then fails to create a process right after
                    # the previous one ended; the program never ran, so the
                    # scenario is tried once more on a new file.
                    if attempt == 1 and any("ShellExecuteEx failed" in p for p in problems):
                        time.sleep(2)
                        continue
                    break
                for p in problems:
                    print(f"FAIL {label}: {p}")
                if problems:
                    failed += 1
                else:
                    passed += 1
                    print(f"ok   {label}")
    print(f"cross-build-lock: {passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
