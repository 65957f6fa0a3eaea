// Prints what mdb-reader reads from an Access file, as one JSON document on standard output:
// {"tables":[{"name","columns":[{"name","type","size","precision","scale"}],"rows":[[…]]}]}.
// Values: dates as ISO text (UTC, as stored), binary as hex, 64-bit integers and decimals as text,
// attachments as [{"name","type","data":hex}], everything else as mdb-reader gives it.
// Usage: node dump.mjs FILE [PASSWORD]
import { readFileSync } from "node:fs";
import MDBReader from "mdb-reader";

const [file, password] = process.argv.slice(2);
const reader = new MDBReader(readFileSync(file), password === undefined ? {} : { password });

function plain(value) {
  if (value === null || value === undefined) return null;
  if (value instanceof Date) return value.toISOString();
  if (Buffer.isBuffer(value)) return value.toString("hex");
  if (typeof value === "bigint") return value.toString();
  if (Array.isArray(value)) return value.map(plain);
  if (typeof value === "object") {
    const out = {};
    for (const [k, v] of Object.entries(value)) out[k] = plain(v);
    return out;
  }
  return value;
}

const tables = reader.getTableNames().map((name) => {
  const table = reader.getTable(name);
  const columns = table.getColumns().map((c) => ({
    name: c.name, type: c.type, size: c.size, precision: c.precision ?? null, scale: c.scale ?? null,
  }));
  const rows = table.getData().map((row) => columns.map((c) => plain(row[c.name])));
  return { name, columns, rows };
});
process.stdout.write(JSON.stringify({ tables }));
