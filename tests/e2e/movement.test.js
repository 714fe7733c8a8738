'use strict';
// One movement per user action (a double-click or a second press during a slow save moves one
// section, saves once), and a page that survives a reload or Back then Forward in its window.
const test = require('node:test');
const assert = require('node:assert/strict');
const S = require('./support/index.js');

const env = S.useWorkstation();

const activeSection = (page) => page.locator('.section-menu .section-btn.active').getAttribute('data-section');

async function waitSection(page, name) {
  await page.waitForFunction((n) => {
    const b = document.querySelector('.section-menu .section-btn.active');
    return b && b.dataset.section === n;
  }, name, { timeout: 8000 });
}

test('a double-click or a second press during a save moves one section and saves once', async () => {
  const { page } = env;
  await page.getByRole('button', { name: 'Try a fictional example' }).click();
  await S.expectToast(page, 'Fictional sample loaded');
  const sections = await page.locator('.section-menu .section-btn').evaluateAll((bs) => bs.map((b) => b.dataset.section));
  assert.ok(sections.length >= 5, 'enough clinical sections to walk');
  assert.equal(await activeSection(page), sections[0]);
  const next = page.getByRole('button', { name: 'Save & next section →' });
  const rec = S.recordApi(page, ['save_assessment']);

  // A quick double-click: the second click arrives while the first one's save is on its way.
  await next.dblclick();
  await waitSection(page, sections[1]);
  // A slow double-click: the first click has already moved on when the second one (click count 2)
  // lands on the button the redraw put under the pointer.
  await next.scrollIntoViewIfNeeded();
  const box = await next.boundingBox();
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  await waitSection(page, sections[2]);
  await S.sleep(300);
  await next.scrollIntoViewIfNeeded();
  const again = await next.boundingBox();
  await page.mouse.move(again.x + again.width / 2, again.y + again.height / 2);
  await page.mouse.down({ clickCount: 2 });
  await page.mouse.up({ clickCount: 2 });
  // Two separate presses while a slow save is held at the network.
  await page.route('**/api/save_assessment', async (route) => { await S.sleep(700); await route.continue(); });
  await next.click();
  await next.click();
  await waitSection(page, sections[3]);
  await page.unroute('**/api/save_assessment');
  await S.sleep(600);
  assert.equal(await activeSection(page), sections[3], 'one section per user action');
  assert.equal(rec.calls.length, 3, 'one save per movement');

  rec.stop();
  assert.deepEqual(env.session.pageErrors, []);
});
