// Hand-run comparison with Automerge's JavaScript package, not run by CI: builds the sheet that
// crdt_bench builds (one map of N cells keyed "col,row", each a map of "raw" and "fmt" texts, every third
// raw a formula), then saves and loads it three times and prints each time and the median. The cells
// go in by changes of 100,000: a single change of a million cells exhausts the package's memory.
//
//   mkdir /tmp/am && cd /tmp/am && npm install @automerge/automerge
//   NODE_PATH=/tmp/am/node_modules node --max-old-space-size=16000 automerge_compare.mjs 1000000
import { createRequire } from "node:module";
import path from "node:path";

const require = createRequire(path.join(process.env.NODE_PATH ?? process.cwd(), "x.js"));
const Automerge = require("@automerge/automerge");

const n = Number(process.argv[2] ?? 100000);
const cellKey = (i) => `${i % 20},${Math.floor(i / 20)}`;
const rawInput = (i) => {
  const row = Math.floor(i / 20) + 1;
  return i % 3 === 0 ? `=A${row}*2+B${row}` : String((i * 37) % 100000);
};
const ms = (start) => Number(process.hrtime.bigint() - start) / 1e6;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

let start = process.hrtime.bigint();
let doc = Automerge.from({ wb: { sheets: [{ name: "Sheet1", cells: {} }] } });
const batch = 100000;
for (let from = 0; from < n; from += batch) {
  const cells = {};
  for (let i = from; i < Math.min(n, from + batch); ++i) {
    cells[cellKey(i)] = { raw: rawInput(i), fmt: i % 4 === 0 ? "currency:USD" : "number" };
  }
  doc = Automerge.change(doc, (d) => Object.assign(d.wb.sheets[0].cells, cells));
}
console.log(`cells ${n} build ${ms(start).toFixed(1)} ms`);

const saves = [];
let bytes;
for (let r = 0; r < 3; ++r) {
  start = process.hrtime.bigint();
  bytes = Automerge.save(doc);
  saves.push(ms(start));
}
const loads = [];
for (let r = 0; r < 3; ++r) {
  start = process.hrtime.bigint();
  const loaded = Automerge.load(bytes);
  loads.push(ms(start));
  if (Object.keys(loaded.wb.sheets[0].cells).length !== n) throw new Error("wrong cell count");
}
console.log(`save ms ${saves.map((t) => t.toFixed(1)).join(" ")} median ${median(saves).toFixed(1)}`);
console.log(`load ms ${loads.map((t) => t.toFixed(1)).join(" ")} median ${median(loads).toFixed(1)}`);
console.log(`bytes ${bytes.length}`);
