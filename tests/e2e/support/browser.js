'use strict';
// Debian's chromium driven by playwright-core; never a downloaded browser build.
const fs = require('node:fs');
const path = require('node:path');
const { chromium } = require('playwright-core');
const { REPO } = require('./halvane.js');

const CHROMIUM = process.env.HALVANE_CHROMIUM || '/usr/bin/chromium';
const WIDE = { width: 1340, height: 900 };
const NARROW = { width: 760, height: 900 };

async function launchBrowser() {
  const args = ['--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'];
  // Chromium refuses to start its sandbox as root; only then is it switched off.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return chromium.launch({ executablePath: CHROMIUM, args, headless: true });
}

/**
 * Opens the program's window address (the fragment carries the session token) in a fresh context.
 * Every confirm() is answered by `confirmAnswer` (true unless set) and recorded in `dialogs`.
 * Uncaught page errors are collected in `pageErrors` so a test can insist there were none.
 */
async function openApp(browser, app, options = {}) {
  const context = await browser.newContext({ viewport: options.viewport || WIDE, acceptDownloads: true, locale: 'en-US' });
  const page = await context.newPage();
  const session = { context, page, dialogs: [], pageErrors: [], consoleErrors: [], confirmAnswer: true };
  page.on('dialog', async (d) => {
    session.dialogs.push({ type: d.type(), message: d.message() });
    if (session.confirmAnswer) await d.accept(); else await d.dismiss();
  });
  page.on('pageerror', (err) => session.pageErrors.push(String(err && err.stack || err)));
  page.on('console', (msg) => { if (msg.type() === 'error') session.consoleErrors.push(msg.text()); });
  await page.goto(app.url, { waitUntil: 'domcontentloaded' });
  // The shell draws its first page after the first state load.
  await page.waitForSelector('#main-content', { timeout: 15000 });
  return session;
}

let axeSource = null;
function axeScript() {
  if (axeSource === null) axeSource = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
  return axeSource;
}

/**
 * Runs axe-core on the page as it stands and returns the serious and critical violations as
 * readable lines (empty when there are none). The page's policy allows inline scripts, so the
 * engine is added as a script element; if a stricter policy ever refuses that, it is evaluated
 * through the devtools protocol instead, which page policies do not govern.
 */
async function axeViolations(page, options = {}) {
  const loaded = await page.evaluate(() => typeof window.axe === 'object');
  if (!loaded) {
    try {
      await page.addScriptTag({ content: axeScript() });
    } catch (_) { /* fall through to evaluate */ }
    if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(axeScript());
  }
  const result = await page.evaluate(async (opts) => {
    const r = await window.axe.run(opts.include ? { include: [opts.include] } : document, {
      resultTypes: ['violations'],
      runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'best-practice'] }
    });
    return r.violations.map((v) => ({ id: v.id, impact: v.impact, help: v.help, nodes: v.nodes.map((n) => n.target.join(' ') + ' :: ' + (n.failureSummary || '').replace(/\s+/g, ' ')) }));
  }, { include: options.include || null });
  return result
    .filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => `${v.impact} ${v.id}: ${v.help}\n    ${v.nodes.slice(0, 5).join('\n    ')}`);
}

/** Fails with the list of serious/critical violations, labelled with where they were found. */
async function assertAccessible(page, label, options) {
  const found = await axeViolations(page, options);
  if (found.length) throw new Error(`accessibility (${label}):\n  ${found.join('\n  ')}`);
}

function artifactsDir() {
  const dir = process.env.HALVANE_ARTIFACTS ? path.resolve(process.env.HALVANE_ARTIFACTS) : path.join(REPO, 'test-artifacts', 'e2e');
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

/**
 * Saves `<name>-1340x900.png` and `<name>-760x900.png` of the top of the page (unless
 * `keepScroll`), then restores the viewport.
 */
async function screenshots(page, name, options = {}) {
  const dir = artifactsDir();
  const before = page.viewportSize() || WIDE;
  const files = [];
  for (const size of [WIDE, NARROW]) {
    await page.setViewportSize(size);
    if (!options.keepScroll) await page.evaluate(() => window.scrollTo(0, 0));
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const file = path.join(dir, `${name}-${size.width}x${size.height}.png`);
    await page.screenshot({ path: file, animations: 'disabled', caret: 'hide' });
    files.push(file);
  }
  await page.setViewportSize(before);
  return files;
}

module.exports = { launchBrowser, openApp, axeViolations, assertAccessible, screenshots, artifactsDir, WIDE, NARROW };
