#!/usr/bin/env node
'use strict';
/*
 * Page timings in Debian's Chromium (playwright-core) against halvane-headless:
 *   - page start: navigation to the first rendered Overview (median of 7 fresh loads);
 *   - editor redraw after changing a conditional parent on a fully answered start-of-care draft:
 *     50 changes in each of three sections (GG, CMS · A, CMS · M), p50/p95 of the time from the
 *     change event to the end of the forced style and layout that follow it (the work of one
 *     frame), and the same up to the next painted frame.
 *
 *   node bench/page/page_bench.js [--changes 50] [--trace FILE]
 * --trace writes a Chromium performance trace of the redraws (open it in chrome://tracing or the
 * DevTools performance panel) for profiling.
 */
const { fullSocValues } = require('../lib/answers.js');
const F = require('../lib/figures.js');
const { launchBrowser } = require('../../tests/e2e/support/browser.js');

function option(name, fallback) {
  const i = process.argv.indexOf('--' + name);
  return i !== -1 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}
const CHANGES = Number(option('changes', 50));
const TRACE = option('trace', null);
const SECTIONS = ['GG Functional Abilities', 'CMS v3.02 · A', 'CMS v3.02 · M'];

// A fully answered start-of-care draft with its start-of-care (M0030) and completion (M0090) dates.
function fullSocDraft() {
  return Object.assign(fullSocValues(), { M0090: '2026-03-02', M0030: '2026-03-01' });
}

async function pageStart(browser, app) {
  const times = [];
  for (let i = 0; i < 7; i++) {
    const context = await browser.newContext({ viewport: { width: 1340, height: 900 } });
    const page = await context.newPage();
    await page.goto(app.url, { waitUntil: 'commit' });
    // performance.now() counts from the navigation's start; the Overview is drawn once its
    // content area holds the page (after the first state load).
    const at = await page.waitForFunction(() => {
      const c = document.querySelector('#main-content .content');
      return c && c.children.length > 0 && document.querySelector('button.nav-btn.active[data-nav="dashboard"]') ? performance.now() : false;
    }, null, { polling: 'raf', timeout: 15000 });
    times.push(await at.jsonValue());
    await context.close();
  }
  const t = F.median(times);
  F.report('page start: navigation to first rendered Overview (median)', F.ms(t), '≤ 1 s', t <= 1000);
}

async function redraws(browser, app) {
  const p = await F.call(app, 'save_patient', { first: 'Redraw', last: 'Bench', patient_id: 'SYN-RD-0001', dob: '1950-01-01' });
  const a = await F.call(app, 'save_assessment', { patientId: p.json.id, values: fullSocDraft() });
  if (!a.json || !a.json.ok) throw new Error('arranging the draft failed: ' + a.body);
  const context = await browser.newContext({ viewport: { width: 1340, height: 900 } });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(app.url);
  await page.waitForSelector('#main-content');
  await page.waitForFunction(() => typeof openAssessment === 'function' && typeof state === 'object' && state.data);
  if (!(await page.evaluate((id) => openAssessment(id), a.json.id))) throw new Error('the draft did not open');
  if (TRACE) await browser.startTracing(page, { path: TRACE, screenshots: false });

  const all = [], allFrames = [];
  const lines = [];
  for (const section of SECTIONS) {
    const result = await page.evaluate(async ({ section, changes }) => {
      await switchSection(section);
      const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      await frame();
      const rows = () => [...document.querySelectorAll('[data-item]')].map((r) => r.getAttribute('data-item')).join(' ');
      // A conditional parent of this section: a dropdown whose change shows or hides other items.
      let parent = null;
      for (const row of document.querySelectorAll('[data-item]')) {
        const code = row.getAttribute('data-item');
        const el = row.querySelector('select');
        if (!el || !isConditionalParent(code)) continue;
        const options = [...el.options].map((o) => o.value).filter((v) => v !== '');
        const before = rows();
        const original = el.value;
        for (const v of options) {
          if (v === original) continue;
          setField(code, v);
          if (rows() !== before) { parent = { code, values: [original, v] }; break; }
        }
        const again = document.getElementById(el.id);
        if (!parent) { if (again) { again.value = original; setField(code, original); } continue; }
        break;
      }
      if (!parent) return { section, error: 'no conditional parent found' };
      const work = [], frames = [];
      let visible = 0;
      for (let i = 0; i < changes; i++) {
        const el = document.getElementById('f-' + parent.code);
        el.focus();
        el.value = parent.values[i % 2];
        const t0 = performance.now();
        el.dispatchEvent(new Event('change', { bubbles: true }));
        void document.body.offsetHeight;  // style and layout now, as the frame would
        work.push(performance.now() - t0);
        await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
        frames.push(performance.now() - t0);
        visible = Math.max(visible, document.querySelectorAll('[data-item]').length);
      }
      const html = document.getElementById('app').innerHTML.length;
      const elements = document.getElementById('app').getElementsByTagName('*').length;
      return { section, parent: parent.code, work, frames, html, elements, visible };
    }, { section, changes: CHANGES });
    if (result.error) { lines.push(`  ${section}: ${result.error}`); continue; }
    all.push(...result.work);
    allFrames.push(...result.frames);
    lines.push(`  ${section} (parent ${result.parent}; ${result.visible} items, ${result.elements} elements, ${Math.round(result.html / 1024)} KB of HTML): ` +
      `p50 ${F.ms(F.median(result.work))}, p95 ${F.ms(F.percentile(result.work, 95))}; to the next frame p50 ${F.ms(F.median(result.frames))}`);
  }
  if (TRACE) await browser.stopTracing();
  console.log(lines.join('\n'));
  if (errors.length) console.log('  page errors: ' + errors.join('; '));
  const p50 = F.median(all), p95 = F.percentile(all, 95);
  F.report(`editor redraw after a conditional parent change (${all.length} changes): p50 / p95`, `${F.ms(p50)} / ${F.ms(p95)}`, 'p95 ≤ 16.7 ms', all.length > 0 && p95 <= 16.7 && errors.length === 0);
  F.report('editor redraw up to the next painted frame: p50 / p95', `${F.ms(F.median(allFrames))} / ${F.ms(F.percentile(allFrames, 95))}`, '(for reference)', null);
  await context.close();
}

async function main() {
  const app = await F.startHalvane();
  const browser = await launchBrowser();
  try {
    console.log('page start');
    await pageStart(browser, app);
    console.log('editor redraw');
    await redraws(browser, app);
  } finally {
    await browser.close();
    await app.stop();
  }
}

main().catch((e) => { console.error(e); process.exit(2); });
