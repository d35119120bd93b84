#!/usr/bin/env python3
"""Independent readers read back what the builder writes.

Builds databases of every kind (make_reader_samples, and mkclientes with and
without --edge-cases / --query-as-table / --encoded), Jet 3 and Jet 4, plain
and encoded as Access's "Encrypt Database" leaves a file, and checks that
jetdump, mdbtools (mdb-tables, mdb-export, mdb-schema, mdb-queries) and the
npm package mdb-reader read the same tables and rows, that the indexes,
relationships and queries the files should hold are seen by mdbtools, that
jetcheck finds no problem, and that the edge-case client databases give the
TrabaCLI3 counts the fixtures README explains.

Exits 77 (skipped) when mdb-export, node or mdb-reader is missing.

usage: compare_readers.py --jetdump J --samples S --mkclientes M
                          --mdb-reader DIR [--jetcheck C]
       compare_readers.py --clientes-only --jetdump J --mkclientes M [--jetcheck C]
         (the client databases' counts and jetcheck through our own tools
         alone; needs no other reader)
"""
import argparse
import collections
import csv
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
NULL = "\x01NULL\x01"
DATE_FORMAT = "%Y-%m-%dT%H:%M:%S"

failures = []


def fail(msg):
    failures.append(msg)
    print("FAIL " + msg)


def run(cmd, **kw):
    p = subprocess.run(cmd, capture_output=True, **kw)
    if p.returncode != 0:
        raise RuntimeError(f"{' '.join(cmd)} exited {p.returncode}: {p.stderr.decode(errors='replace')}")
    return p.stdout.decode("utf-8")


# ---------------------------------------------------------------- readers --

def rc4(key, data):
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) & 0xFF
        s[i], s[j] = s[j], s[i]
    out, a, b = bytearray(), 0, 0
    for byte in data:
        a = (a + 1) & 0xFF
        b = (b + s[a]) & 0xFF
        s[a], s[b] = s[b], s[a]
        out.append(byte ^ s[(s[a] + s[b]) & 0xFF])
    return bytes(out)


def header_key(path):
    """The key of an encoded database (0 for a plain one), read from the
    masked header of page 0."""
    with open(path, "rb") as f:
        head = f.read(0x18 + 128)
    plain = rc4(bytes([0xC7, 0xDA, 0x39, 0x6B]), head[0x18:])
    return int.from_bytes(plain[0x3E - 0x18:0x42 - 0x18], "little")


def read_jetdump(jetdump, db):
    return json.loads(run([jetdump, db]))


def read_mdb_reader(reader_dir, db):
    return json.loads(run(["node", os.path.join(HERE, "mdb_reader_dump.mjs"), reader_dir, db]))


def unescape(s):
    """Undoes mdb-export -e: \\r \\n \\t \\\\ back to characters."""
    out, i = [], 0
    while i < len(s):
        c = s[i]
        if c == "\\" and i + 1 < len(s):
            n = s[i + 1]
            out.append({"r": "\r", "n": "\n", "t": "\t", "\\": "\\"}.get(n, "\\" + n))
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def mdb_export_value(kind, text):
    if text == NULL:
        return None
    if kind == "BOOLEAN":
        return text == "1"
    if kind in ("BYTE", "INT", "LONG"):
        return int(text)
    if kind in ("FLOAT", "DOUBLE"):
        return float(text)
    if kind in ("BINARY", "OLE"):
        return "0x" + text.lower()
    if kind in ("TEXT", "MEMO"):
        return unescape(text)
    return text


def read_mdb_export(db, table, columns):
    out = run(["mdb-export", "-e", "-0", NULL, "-D", DATE_FORMAT, "-T", DATE_FORMAT, "-b", "hex", db, table])
    records = csv.reader(io.StringIO(out, newline=""))
    header = next(records)
    rows = []
    for rec in records:
        if len(rec) != len(columns):
            raise RuntimeError(f"mdb-export {table}: a row of {len(rec)} fields for {len(columns)} columns")
        rows.append([mdb_export_value(c["type"], v) for c, v in zip(columns, rec)])
    return header, rows


# ------------------------------------------------------------ comparisons --

def money_units(v):
    """Currency text ("-12.3400", "5") as exact units of 1/10000."""
    neg = v.startswith("-")
    whole, _, frac = v.lstrip("-").partition(".")
    units = int(whole or "0") * 10000 + int((frac + "0000")[:4])
    return -units if neg else units


def date_seconds(v):
    import datetime
    t = datetime.datetime.strptime(v, DATE_FORMAT)
    return int((t - datetime.datetime(1899, 12, 30)).total_seconds())


def normalise(kind, v, reader):
    """A value in a form two readers must agree on exactly, with each
    reader's known limits taken into account."""
    if v is None:
        return None
    if kind == "DOUBLE":
        x = float(v) + 0.0  # -0 is 0
        # mdbtools prints 15 significant digits.
        return float(f"{x:.14e}") if reader == "mdbtools" else x
    if kind == "FLOAT":
        return float(f"{float(v):.6e}") + 0.0
    if kind == "MONEY":
        return money_units(v)
    if kind == "SHORT_DATE_TIME":
        return v if v == MDBTOOLS_BAD_DATE else date_seconds(v)
    return v


def compare_rows(name, table, kinds, expected, actual, reader):
    def key(row):
        return json.dumps([normalise(k, v, reader) for k, v in zip(kinds, row)], ensure_ascii=False)

    e = collections.Counter(key(r) for r in expected)
    a = collections.Counter(key(r) for r in actual)
    if e == a:
        return
    missing = list((e - a).elements())
    extra = list((a - e).elements())
    if reader == "mdb-reader" and truncated_long_values(kinds, missing, extra):
        return
    fail(f"{name}: table {table}: {reader} differs from jetdump: {len(missing)} rows only in jetdump, "
         f"{len(extra)} only in {reader}; e.g.\n    jetdump: {missing[:2]}\n    {reader}: {extra[:2]}")


# mdb-reader takes a row's end from the previous slot's offset without
# clearing its flag bits: a row directly after a deleted slot (other than
# slot 0) then seems to run to the end of its page, and when that row is the
# last of a long value's chain, mdb-reader stops the value before it. Access
# leaves deleted long-value slots in the same form (flags 0xC000, zero
# length), so files Access deleted from read the same through it. Set by
# check_tables for a file holding such a row.
TRUNCATING_LAYOUT = False


def truncated_long_values(kinds, missing, extra):
    """True when the rows mdb-reader reads otherwise than jetdump differ
    only in memo and OLE values it reads short, as described above."""
    if not TRUNCATING_LAYOUT or len(missing) != len(extra):
        return False
    long_cols = {i for i, k in enumerate(kinds) if k in ("MEMO", "OLE")}

    def explains(ours, theirs):
        for i, (x, y) in enumerate(zip(ours, theirs)):
            if x == y:
                continue
            if i not in long_cols or not isinstance(x, str) or not isinstance(y, str):
                return False
            if not (len(y) < len(x) and x.startswith(y)):
                return False
        return True

    left = [json.loads(m) for m in missing]
    for t in (json.loads(x) for x in extra):
        match = next((i for i, m in enumerate(left) if explains(m, t)), None)
        if match is None:
            return False
        left.pop(match)
    return True


def has_row_after_deleted_slot(db):
    """Whether a live row of some long-value page directly follows a deleted
    slot that does not end at the page's end."""
    with open(db, "rb") as f:
        data = f.read()
    jet3 = data[0x14] == 0
    ps, rc = (2048, 8) if jet3 else (4096, 12)
    key = header_key(db)
    for p in range(1, len(data) // ps):
        pg = data[p * ps:(p + 1) * ps]
        if key:  # an encoded file: each page under its own key
            pg = rc4((key ^ p).to_bytes(4, "little"), pg)
        if pg[0] != 1 or pg[4:8] != b"LVAL":
            continue
        n = int.from_bytes(pg[rc:rc + 2], "little")
        if rc + 2 + 2 * n > ps:
            continue
        slots = [int.from_bytes(pg[rc + 2 + 2 * i:rc + 4 + 2 * i], "little") for i in range(n)]
        for prev, cur in zip(slots, slots[1:]):
            if prev & 0x8000 and (prev & 0x1FFF) < ps and not cur & 0x8000:
                return True
    return False


# mdbtools prints a date before 1899-12-30 or in year 9999 as a zeroed
# calendar date.
MDBTOOLS_BAD_DATE = "1900-01-00T00:00:00"


def mdbtools_limits(kinds, rows):
    """What mdbtools shows for values it cannot read: a zero-length text,
    binary, memo or OLE value as NULL (Access-made files show the same), a
    binary value only up to its first zero byte, dates outside its calendar
    as MDBTOOLS_BAD_DATE."""
    def limit(k, v):
        if k == "BINARY" and v is not None:
            v = "0x" + bytes.fromhex(v[2:]).split(b"\0", 1)[0].hex()
        if k in ("TEXT", "MEMO", "BINARY", "OLE") and v in ("", "0x"):
            return None
        if k == "SHORT_DATE_TIME" and v is not None and (v < "1899-12-30" or v >= "9999"):
            return MDBTOOLS_BAD_DATE
        return v
    return [[limit(k, v) for k, v in zip(kinds, r)] for r in rows]


def check_tables(name, db, jet, reader_dir):
    global TRUNCATING_LAYOUT
    TRUNCATING_LAYOUT = has_row_after_deleted_slot(db)
    tables = jet["tables"]
    listed = sorted(t for t in run(["mdb-tables", "-1", db]).split("\n") if t)
    if listed != sorted(tables):
        fail(f"{name}: mdb-tables lists {listed}, jetdump {sorted(tables)}")
    mr = read_mdb_reader(reader_dir, db)
    if sorted(mr["tables"]) != sorted(tables):
        fail(f"{name}: mdb-reader lists {sorted(mr['tables'])}, jetdump {sorted(tables)}")
    for table, t in tables.items():
        cols = t["columns"]
        kinds = [c["type"] for c in cols]
        if table in mr["tables"]:
            m = mr["tables"][table]
            if m["columns"] != cols:
                fail(f"{name}: table {table}: mdb-reader columns {m['columns']} != jetdump {cols}")
            else:
                compare_rows(name, table, kinds, t["rows"], m["rows"], "mdb-reader")
        header, rows = read_mdb_export(db, table, cols)
        if header != [c["name"] for c in cols]:
            fail(f"{name}: table {table}: mdb-export columns {header} != jetdump {[c['name'] for c in cols]}")
        compare_rows(name, table, kinds, mdbtools_limits(kinds, t["rows"]), rows, "mdbtools")


def schema_lines(db):
    return run(["mdb-schema", "--indexes", "--relations", db, "postgres"]).split("\n")


def check_indexes(name, db, expected):
    """Every index the file should hold, as mdb-schema prints it."""
    text = "\n".join(schema_lines(db)).lower()
    for table, indexes in expected.items():
        for ix in indexes:
            cols = ", ".join(f'"{c.lower()}"' + ("" if asc else " desc") for c, asc in ix["columns"])
            if ix["primary"]:
                want = f'alter table "{table.lower()}" add constraint "{table.lower()}_pkey" primary key ({cols});'
            else:
                unique = "unique " if ix["unique"] else ""
                want = f'create {unique}index "{table.lower()}_{ix["name"].lower()}_idx" on "{table.lower()}" ({cols});'
            if want not in text:
                fail(f"{name}: mdb-schema does not show index {table}.{ix['name']} ({want})")


def check_relationships(name, db, jet_tables, expected):
    """MSysRelationships as mdbtools reads it, and the enforced ones in mdb-schema."""
    cols = ["szRelationship", "grbit", "ccolumn", "icolumn", "szObject", "szColumn", "szReferencedObject",
            "szReferencedColumn"]
    out = run(["mdb-export", "-H", "-0", NULL, db, "MSysRelationships"])
    got = sorted(tuple(r) for r in csv.reader(io.StringIO(out, newline="")))
    want = []
    for r in expected:
        for i, (c, rc) in enumerate(zip(r["columns"], r["referenced_columns"])):
            want.append((r["name"], str(r["grbit"]), str(len(r["columns"])), str(i), r["table"], c,
                         r["referenced_table"], rc))
    if got != sorted(want):
        fail(f"{name}: MSysRelationships through mdb-export:\n    got  {got}\n    want {sorted(want)}")
    text = "\n".join(schema_lines(db)).lower()
    for r in expected:
        if r["grbit"] & 2:
            continue
        fk = f'foreign key ("{r["columns"][0].lower()}") references "{r["referenced_table"].lower()}"("{r["referenced_columns"][0].lower()}")'
        if fk not in text:
            fail(f"{name}: mdb-schema does not show relationship {r['name']} ({fk})")


def check_queries(name, db, jet, expected):
    listed = sorted(q for q in run(["mdb-queries", "-L", "-1", db]).split("\n") if q.strip())
    if listed != sorted(expected):
        fail(f"{name}: mdb-queries lists {listed}, expected {sorted(expected)}")
    for q, want in expected.items():
        sql = run(["mdb-queries", db, q])
        for part in want["parts"]:
            if part not in sql:
                fail(f"{name}: query {q}: mdb-queries shows {sql.strip()!r}, without {part!r}")
    # jetdump renders saved queries once the engine reads them; then its
    # text must be Access' own, up to case, blanks, brackets and the ';'.
    rendered = jet.get("queries") or {}
    if rendered:
        def norm(s):
            return " ".join(s.replace("[", "").replace("]", "").rstrip(";").lower().split())
        for q, want in expected.items():
            if norm(rendered.get(q, "")) != norm(want["sql"]):
                fail(f"{name}: jetdump renders query {q} as {rendered.get(q)!r}, expected {want['sql']!r}")


def check_jetcheck(name, jetcheck, db):
    if not jetcheck:
        return
    p = subprocess.run([jetcheck, db], capture_output=True)
    if p.returncode != 0:
        fail(f"{name}: jetcheck exited {p.returncode}:\n{p.stdout.decode(errors='replace')}{p.stderr.decode(errors='replace')}")


# ------------------------------------------------------------- mkclientes --

def is_active(clies):
    return clies is not None and clies.lower() == "a"


def trabacli3_rows(jet, as_table):
    """(CLICOD, clies, codtra, planing) of TrabaCLI3: the table when it is
    one, else the inner join of clientes and trabajos on CLICOD = codcli."""
    if as_table:
        return [tuple(r) for r in jet["tables"]["TrabaCLI3"]["rows"]]
    clientes = {r[0]: r for r in jet["tables"]["clientes"]["rows"]}
    out = []
    for j in jet["tables"]["trabajos"]["rows"]:
        c = clientes.get(j[1]) if j[1] is not None else None
        if c is not None:
            out.append((c[0], c[2], j[2], j[3]))
    return out


# Edge clients of the README table: rows each one adds to the walk.
EDGE_WALKED = {900001: 0, 900002: 1, 900003: 0, 900004: 1, 900005: 1, 900006: 2, 900007: 1, 900008: 2, 900009: 0,
               2147483647: 1, -5: 1, 900011: 2, 900012: 0, 900013: 1}


def check_clientes(name, jet, summary, as_table, edge):
    rows = trabacli3_rows(jet, as_table)
    walked = [r for r in rows if r[3] == 0 and r[1] is not None and not is_active(r[1])]
    exact = [r for r in rows if r[3] == 0 and r[1] is not None and r[1] != "A"]
    deleted = [r for r in walked if r[2] is not None]
    counts = {"clients": len(jet["tables"]["clientes"]["rows"]), "jobs": len(jet["tables"]["trabajos"]["rows"]),
              "TrabaCLI3_rows": len(rows), "pending_inactive": len(exact), "pending_inactive_jet_ci": len(walked),
              "expected_deleted": len(deleted)}
    for k, v in counts.items():
        if summary.get(k) != v:
            fail(f"{name}: mkclientes says {k} = {summary.get(k)}, the dump gives {v}")
    if not edge:
        return
    per_client = collections.Counter(r[0] for r in walked)
    for client, n in EDGE_WALKED.items():
        if per_client.get(client, 0) != n:
            fail(f"{name}: edge client {client} gives {per_client.get(client, 0)} walked rows, the README says {n}")
    # Only the client whose clies is "a" tells exact from Jet comparison.
    if len(exact) - len(walked) != 1:
        fail(f"{name}: exact comparison walks {len(exact)} rows, Jet's {len(walked)}: expected one more")
    # The jobs of no client (codcli 999999 and NULL) are not in the join.
    codes = {r[0] for r in rows}
    if 999999 in codes or None in codes:
        fail(f"{name}: TrabaCLI3 holds jobs of clients that do not exist")


# ------------------------------------------------------------------- main --

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--jetdump", required=True)
    ap.add_argument("--samples")
    ap.add_argument("--mkclientes", required=True)
    ap.add_argument("--mdb-reader")
    ap.add_argument("--jetcheck")
    ap.add_argument("--clientes-only", action="store_true")
    args = ap.parse_args()
    readers = not args.clientes_only
    reader_dir = os.environ.get("MARLOVENT_MDB_READER") or args.mdb_reader or ""
    if readers:
        if not args.samples:
            ap.error("--samples is required unless --clientes-only")
        for tool in ("mdb-export", "mdb-tables", "mdb-schema", "mdb-queries", "node"):
            if not shutil.which(tool):
                print(f"skipped: {tool} is not installed")
                return 77
        if not os.path.exists(os.path.join(reader_dir, "package.json")):
            print(f"skipped: no mdb-reader at {reader_dir} (scripts/test installs it)")
            return 77

    work = tempfile.mkdtemp(prefix="readers-")
    try:
        count = 0
        manifest = []
        if readers:
            samples = os.path.join(work, "samples")
            run([args.samples, samples])
            with open(os.path.join(samples, "manifest.json"), encoding="utf-8") as f:
                manifest = json.load(f)
        for m in manifest:
            db = os.path.join(samples, m["file"])
            if "-encoded" in m["file"] and header_key(db) == 0:
                fail(f"{m['file']}: the builder wrote a plain file")
            jet = read_jetdump(args.jetdump, db)
            check_tables(m["file"], db, jet, reader_dir)
            check_indexes(m["file"], db, m["indexes"])
            check_relationships(m["file"], db, jet["tables"], m["relationships"])
            check_queries(m["file"], db, jet, m["queries"])
            check_jetcheck(m["file"], args.jetcheck, db)
            count += 1

        clientes_indexes = {
            "clientes": [{"name": "PrimaryKey", "columns": [["CLICOD", True]], "primary": True, "unique": True}],
            "trabajos": [{"name": "PrimaryKey", "columns": [["id", True]], "primary": True, "unique": True},
                         {"name": "codcli", "columns": [["codcli", True]], "primary": False, "unique": False},
                         {"name": "codtra", "columns": [["codtra", True]], "primary": False, "unique": False},
                         {"name": "codclicodtra", "columns": [["codcli", True], ["codtra", True]], "primary": False,
                          "unique": False}]}
        trabacli3 = {"TrabaCLI3": {
            "sql": "SELECT clientes.CLICOD, clientes.clies, trabajos.codtra, trabajos.planing\n"
                   "FROM clientes INNER JOIN trabajos ON clientes.CLICOD = trabajos.codcli;",
            "parts": ["clientes.CLICOD", "clientes.clies", "trabajos.codtra", "trabajos.planing", "clientes", "trabajos"]}}
        for fmt in ("jet3", "jet4"):
            for kind, flags in enumerate(([], ["--edge-cases"], ["--edge-cases", "--query-as-table"],
                                          ["--edge-cases", "--encoded"])):
                name = f"mkclientes {fmt} {' '.join(flags)}".strip()
                db = os.path.join(work, f"clientes-{fmt}-{kind}.mdb")
                summary = json.loads(run([args.mkclientes, db, "--format", fmt, "--clients", "40", "--jobs", "300",
                                          "--seed", "7"] + flags))
                if ("--encoded" in flags) != (header_key(db) != 0):
                    fail(f"{name}: the file's key is {header_key(db):#x}")
                jet = read_jetdump(args.jetdump, db)
                if readers:
                    check_tables(name, db, jet, reader_dir)
                    check_indexes(name, db, clientes_indexes)
                    check_queries(name, db, jet, {} if "--query-as-table" in flags else trabacli3)
                check_jetcheck(name, args.jetcheck, db)
                check_clientes(name, jet, summary, "--query-as-table" in flags, "--edge-cases" in flags)
                count += 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    what = "read back alike" if readers else "hold what mkclientes says"
    print(f"{count - len({f.split(':')[0] for f in failures})}/{count} databases {what}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
