'use strict';
// Runs the page's scripts in a context of their own, in the order index.html loads them, so a test
// sees the shell as the page does: every module found on the global object, no module loader.
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const WEB = path.join(__dirname, '..', '..', '..', 'web');
const SCRIPTS = [...fs.readFileSync(path.join(WEB, 'index.html'), 'utf8').matchAll(/<script src="([^"]+)"><\/script>/g)].map((m) => m[1]);

const compiled = new Map();
function script(file) {
  if (!compiled.has(file)) compiled.set(file, new vm.Script(fs.readFileSync(path.join(WEB, file), 'utf8'), { filename: file }));
  return compiled.get(file);
}

// globals: what the context starts with (fetch, timers, console ...). replace: modules put in place
// of the loaded ones before the shell runs, to give one engine a stand-in.
function pageContext(globals = {}, replace = {}) {
  const ctx = vm.createContext(Object.assign({ console, setTimeout, clearTimeout, setInterval, clearInterval }, globals));
  ctx.window = ctx;
  for (const file of SCRIPTS) {
    if (file === 'app.js') Object.assign(ctx, replace);
    script(file).runInContext(ctx);
  }
  return ctx;
}

// The same module with some of its functions replaced (the loaded modules are frozen).
function withFunctions(ctx, name, functions) {
  return Object.assign(Object.create(null), ctx[name], functions);
}

// Values made in the other context have that context's prototypes; compare them as plain data.
const plain = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));

module.exports = { WEB, SCRIPTS, pageContext, withFunctions, plain };
