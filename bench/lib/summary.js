'use strict';
// Prints the rows the benchmarks wrote (one JSON object a line) as one table.
const fs = require('node:fs');
const rows = fs.readFileSync(process.argv[2], 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
const head = ['', 'what', 'figure', 'target'];
const cells = rows.map((r) => [r.met === null ? 'n/a' : r.met ? 'ok' : 'MISS', r.what, r.figure, r.target]);
const width = head.map((h, i) => Math.max(h.length, ...cells.map((c) => String(c[i]).length)));
const line = (c) => c.map((v, i) => String(v).padEnd(width[i])).join(' | ');
console.log('Summary: figures against targets');
console.log(line(head));
console.log(width.map((w) => '-'.repeat(w)).join('-|-'));
for (const c of cells) console.log(line(c));
