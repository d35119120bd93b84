// Dumps every user table of an Access database through the npm package
// mdb-reader, with values written the way the canonical dump writes them, so
// that its rows can be compared with jetdump's.
// usage: node mdb_reader_dump.mjs MDB_READER_DIR DB
import { readFileSync } from "fs";
import { pathToFileURL } from "url";
import path from "path";

const [, , readerDir, dbPath] = process.argv;
const entry = path.join(readerDir, "lib", "node", "index.js");
const { default: MDBReader } = await import(pathToFileURL(entry).href);

const TYPES = {
  boolean: "BOOLEAN", byte: "BYTE", integer: "INT", long: "LONG", currency: "MONEY", float: "FLOAT",
  double: "DOUBLE", datetime: "SHORT_DATE_TIME", binary: "BINARY", text: "TEXT", ole: "OLE", memo: "MEMO",
  repid: "GUID", numeric: "NUMERIC",
};

function two(n) { return String(n).padStart(2, "0"); }

// mdb-reader turns a Jet date into a Date read as UTC; the canonical form
// rounds it to the second.
function dateText(d) {
  const t = new Date(Math.floor((d.getTime() + 500) / 1000) * 1000);
  return `${String(t.getUTCFullYear()).padStart(4, "0")}-${two(t.getUTCMonth() + 1)}-${two(t.getUTCDate())}` +
    `T${two(t.getUTCHours())}:${two(t.getUTCMinutes())}:${two(t.getUTCSeconds())}`;
}

function value(type, v) {
  if (v === null || v === undefined) return null;
  switch (type) {
    case "BOOLEAN": return Boolean(v);
    case "SHORT_DATE_TIME": return dateText(v);
    case "BINARY": case "OLE": return "0x" + Buffer.from(v).toString("hex");
    case "MONEY": case "NUMERIC": case "GUID": return String(v);
    default: return v;
  }
}

const reader = new MDBReader(readFileSync(dbPath));
const out = { tables: {} };
for (const name of reader.getTableNames().sort()) {
  const table = reader.getTable(name);
  const columns = table.getColumns().map((c) => ({ name: c.name, type: TYPES[c.type] || c.type }));
  const rows = table.getData().map((r) => columns.map((c) => value(c.type, r[c.name])));
  out.tables[name] = { columns, rows };
}
process.stdout.write(JSON.stringify(out) + "\n");
