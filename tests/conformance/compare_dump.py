#!/usr/bin/env python3
"""Compares jetdump's canonical JSON with an expected dump.

Tables and columns must be equal; rows are compared as multisets, floating
point values within a tight relative tolerance. Queries are compared up to
case, blanks, brackets and the final ';' when both sides have them.
usage: compare_dump.py EXPECTED.json ACTUAL.json [--no-queries]
"""
import json
import re
import sys
from collections import Counter

REL_TOL = 1e-12


def norm_value(v):
    if isinstance(v, float):
        # Round to a relative precision so that tiny formatting differences
        # do not split equal values into different multiset keys.
        return ("f", float(f"{v:.12g}"))
    if isinstance(v, bool):
        return ("b", v)
    if isinstance(v, int):
        return ("f", float(f"{float(v):.12g}")) if abs(v) >= 2**53 else ("i", v)
    return ("x", json.dumps(v, ensure_ascii=False))


def norm_row(row):
    return tuple(norm_value(v) for v in row)


def norm_sql(sql):
    s = sql.lower().replace("[", "").replace("]", "")
    s = re.sub(r"\s+", "", s)
    return s.rstrip(";")


def compare(expected, actual, check_queries=True):
    problems = []
    fmt_e, fmt_a = expected.get("format"), actual.get("format")
    if fmt_a != fmt_e and not (fmt_a == "JET4" and fmt_e in ("V2000", "V2003", "GENERIC_JET4")):
        problems.append(f"format: expected {fmt_e}, got {fmt_a}")
    te, ta = expected["tables"], actual["tables"]
    if sorted(te) != sorted(ta):
        problems.append(f"tables differ: missing {sorted(set(te) - set(ta))}, extra {sorted(set(ta) - set(te))}")
    for name in sorted(set(te) & set(ta)):
        e, a = te[name], ta[name]
        if e["columns"] != a["columns"]:
            problems.append(f"{name}: columns differ:\n  expected {e['columns']}\n  got      {a['columns']}")
            continue
        if e.get("skipped", []) != a.get("skipped", []):
            problems.append(f"{name}: skipped columns differ")
        ce, ca = Counter(map(norm_row, e["rows"])), Counter(map(norm_row, a["rows"]))
        if ce != ca:
            missing = list((ce - ca).elements())[:5]
            extra = list((ca - ce).elements())[:5]
            problems.append(f"{name}: rows differ ({len(e['rows'])} expected, {len(a['rows'])} got)\n"
                            f"  missing e.g. {missing}\n  extra e.g. {extra}")
    if check_queries:
        qe, qa = expected.get("queries", {}), actual.get("queries", {})
        if sorted(qe) != sorted(qa):
            problems.append(f"queries differ: expected {sorted(qe)}, got {sorted(qa)}")
        for q in sorted(set(qe) & set(qa)):
            if norm_sql(qe[q]) != norm_sql(qa[q]):
                problems.append(f"query {q}:\n  expected {qe[q]!r}\n  got      {qa[q]!r}")
    return problems


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    check_queries = "--no-queries" not in sys.argv
    with open(args[0], encoding="utf-8") as f:
        expected = json.load(f)
    with open(args[1], encoding="utf-8") as f:
        actual = json.load(f)
    problems = compare(expected, actual, check_queries)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
