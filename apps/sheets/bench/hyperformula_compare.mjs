// Hand-run comparison with HyperFormula's JavaScript package, not run by CI: builds the four sheet
// shapes of the evaluation benchmarks (bench_sheets.h: the same cells and the same typed texts) with
// buildFromSheets, then types one cell where refresh_bench types it (A1; B1, a table value, in the lookup
// sheet) with setCellContents, several times. Prints the build time, the first edit and the median of the
// edits after it, and one computed value as a check that the sheet was evaluated. One text differs: the
// lookups' last argument is written FALSE() for the package.
//
// The shape "rows" is structural_bench's sheet (numbers, texts, running sums, lookups into a 5,000-row
// table beside them; its size is given in rows): row and column changes near the top and the left
// (addRows, removeRows, addColumns, removeColumns at row or column 2), each several times in turn,
// with the median of each.
//
// Each case runs in a process of its own, given at most 15 minutes (then it is reported as not
// finished). Without arguments every case runs; or name one: shape (arith, runsum, text, vlookup),
// sheets, cells per sheet; or rows, 1, rows.
//
//   mkdir /tmp/hf && cd /tmp/hf && npm install hyperformula
//   NODE_PATH=/tmp/hf/node_modules node hyperformula_compare.mjs
//   NODE_PATH=/tmp/hf/node_modules node hyperformula_compare.mjs runsum 1 1000000
//   NODE_PATH=/tmp/hf/node_modules node hyperformula_compare.mjs rows 1 100000
import { spawnSync } from "node:child_process";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";

const require = createRequire(path.join(process.env.NODE_PATH ?? process.cwd(), "x.js"));

const shapes = ["arith", "runsum", "text", "vlookup"];
const sizes = [
  [64, 1000],
  [1, 100000],
  [1, 1000000],
];
const edits = 9;
const limitMs = 15 * 60 * 1000;

const ms = (start) => Number(process.hrtime.bigint() - start) / 1e6;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// A sheet as rows of typed texts, empty cells null; `set(col, row, text)` as bench_sheets.h writes them.
function sheetOf(shape, cells) {
  const rows = [];
  const set = (col, row, text) => {
    while (rows.length <= row) rows.push([]);
    const r = rows[row];
    while (r.length < col) r.push(null);
    r[col] = text;
  };
  const words = ["alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel"];
  if (shape === "arith") {
    for (let row = 0; row < Math.floor(cells / 3); ++row) {
      set(0, row, String(row + 1));
      set(1, row, String(2 * (row + 1)));
      set(2, row, `=A${row + 1}*2+B${row + 1}`);
    }
  } else if (shape === "runsum") {
    for (let row = 0; row < Math.floor(cells / 2); ++row) {
      set(0, row, String(row + 1));
      set(1, row, `=SUM(A$1:A${row + 1})`);
    }
  } else if (shape === "text") {
    for (let row = 0; row < Math.floor(cells / 5); ++row) {
      const n = String(row + 1);
      set(0, row, words[row % 8]);
      set(1, row, n);
      set(2, row, `=CONCATENATE(A${n},"-",B${n})`);
      set(3, row, `=LEFT(A${n},3)`);
      set(4, row, `=LEN(C${n})`);
    }
  } else {
    const table = 10000;
    for (let row = 0; row < table; ++row) {
      set(0, row, String(((row * 7919) % table) + 1));
      set(1, row, String(row * 3));
    }
    for (let row = 0; row < Math.floor((cells - 2 * table) / 2); ++row) {
      set(2, row, String(((row * 37) % table) + 1));
      // The package reads FALSE only as the function FALSE(), a bare FALSE is an unknown name to it.
      set(3, row, `=VLOOKUP(C${row + 1},$A$1:$B$10000,2,FALSE())`);
    }
  }
  return rows;
}

// structural_bench's sheet: rows of A = n, B = a number, C = a text, D = a running sum of B, E = a key,
// F = its lookup into the table in G:H.
function structuralSheet(rowCount) {
  const words = ["alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel"];
  const table = 5000;
  const rows = [];
  for (let row = 0; row < rowCount; ++row) {
    const n = String(row + 1);
    const r = [n, String((row * 7) % 1000), words[row % 8], `=SUM(B$1:B${n})`, String(((row * 37) % table) + 1),
      `=VLOOKUP(E${n},$G$1:$H$${table},2,FALSE())`];
    if (row < table) r.push(String(((row * 7919) % table) + 1), String(row * 3));
    rows.push(r);
  }
  return rows;
}

function runStructural(rowCount) {
  const { HyperFormula } = require("hyperformula");
  const rows = structuralSheet(rowCount);
  let start = process.hrtime.bigint();
  const hf = HyperFormula.buildFromSheets({ Sheet1: rows }, { licenseKey: "gpl-v3", maxRows: 1048576 });
  const buildMs = ms(start);
  const sheet = hf.getSheetId("Sheet1");
  const changes = {
    addRows: () => hf.addRows(sheet, [1, 1]),
    removeRows: () => hf.removeRows(sheet, [1, 1]),
    addColumns: () => hf.addColumns(sheet, [1, 1]),
    removeColumns: () => hf.removeColumns(sheet, [1, 1]),
  };
  const times = Object.fromEntries(Object.keys(changes).map((name) => [name, []]));
  for (let round = 0; round < 5; ++round) {
    for (const [name, change] of Object.entries(changes)) {
      start = process.hrtime.bigint();
      change();
      times[name].push(ms(start));
    }
  }
  const check = hf.getCellValue({ sheet, col: 5, row: rowCount - 1 });
  console.log(
    `rows ${rowCount} (${rowCount * 6 + 10000} cells) build ${buildMs.toFixed(1)} ms ` +
      Object.entries(times)
        .map(([name, t]) => `${name} median ${median(t).toFixed(1)} ms (${t.map((x) => x.toFixed(1)).join(" ")})`)
        .join(", ") +
      ` last lookup ${check}`,
  );
}

// What refresh_bench types for its n-th edit.
const typed = (shape, n) => (shape === "text" ? (n % 2 ? "kilo" : "lima") : String((n % 1000) + 1));

function runCase(shape, sheetCount, cells) {
  const { HyperFormula } = require("hyperformula");
  const sheets = {};
  for (let s = 0; s < sheetCount; ++s) sheets[`Sheet${s + 1}`] = sheetOf(shape, cells);

  let start = process.hrtime.bigint();
  // Its default sheet is 40,000 rows; ours, like the sheets here, may be as tall as 1,048,576.
  const hf = HyperFormula.buildFromSheets(sheets, { licenseKey: "gpl-v3", maxRows: 1048576 });
  const buildMs = ms(start);

  const sheet = hf.getSheetId("Sheet1");
  const rows = sheets.Sheet1;
  const last = rows.length - 1;
  const lastCol = rows[last].length - 1;
  const check = hf.getCellValue({ sheet, col: lastCol, row: last });

  const times = [];
  for (let n = 1; n <= edits; ++n) {
    start = process.hrtime.bigint();
    hf.setCellContents({ sheet, col: shape === "vlookup" ? 1 : 0, row: 0 }, [[typed(shape, n)]]);
    times.push(ms(start));
  }
  const [first, ...next] = times;
  console.log(
    `${shape} ${sheetCount}x${cells} build ${buildMs.toFixed(1)} ms setCellContents first ${first.toFixed(2)} ms` +
      ` median ${median(next).toFixed(2)} ms (${next.map((t) => t.toFixed(2)).join(" ")}) last value ${check}`,
  );
}

if (process.argv.length > 2) {
  if (process.argv[2] === "rows") runStructural(Number(process.argv[4]));
  else runCase(process.argv[2], Number(process.argv[3]), Number(process.argv[4]));
} else {
  const self = fileURLToPath(import.meta.url);
  for (const [sheetCount, cells] of sizes) {
    for (const shape of shapes) {
      if (shape === "vlookup" && cells < 100000) continue; // its table alone is 20,000 cells
      const child = spawnSync(process.execPath, [...process.execArgv, self, shape, String(sheetCount), String(cells)], {
        stdio: ["ignore", "inherit", "inherit"],
        timeout: limitMs,
      });
      if (child.error?.code === "ETIMEDOUT" || child.signal) {
        console.log(`${shape} ${sheetCount}x${cells} build not finished within 15 minutes`);
      }
    }
  }
  for (const rowCount of [100000, 166667]) {
    const child = spawnSync(process.execPath, [...process.execArgv, self, "rows", "1", String(rowCount)], {
      stdio: ["ignore", "inherit", "inherit"],
      timeout: limitMs,
    });
    if (child.error?.code === "ETIMEDOUT" || child.signal) console.log(`rows ${rowCount} not finished within 15 minutes`);
  }
}
