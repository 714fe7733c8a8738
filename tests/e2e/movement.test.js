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

test('a double-click or a second press during a save moves one section', async () => {
  const { page } = env;
  await page.getByRole('button', { name: 'Try a fictional example' }).click();
  await S.expectToast(page, 'Fictional sample loaded');
  const sections = await page.locator('.section-menu .section-btn').evaluateAll((bs) => bs.map((b) => b.dataset.section));
  assert.ok(sections.length >= 5, 'enough clinical sections to walk');
  assert.equal(await activeSection(page), sections[0]);
  const next = page.getByRole('button', { name: 'Save & next section →' });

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
  // Two separate presses while a slow save is held at the network (an unsaved answer makes the
  // movement save first).
  await page.evaluate(() => setField('M0016', 'B7'));
  await page.route('**/api/save_assessment', async (route) => { await S.sleep(700); await route.continue(); });
  await next.click();
  await next.click();
  await waitSection(page, sections[3]);
  await page.unroute('**/api/save_assessment');
  await S.sleep(600);
  assert.equal(await activeSection(page), sections[3], 'one section per user action');
  assert.deepEqual(env.session.pageErrors, []);
});

test('a reload and Back then Forward keep the page working; the token stays in this tab only', async () => {
  const { page, app } = env;
  const working = async (label) => {
    await S.nav(page, 'patients');
    await page.locator('#patient-results', { hasText: 'SYN-E2-0001' }).waitFor({ timeout: 8000 });
    assert.ok(!(await page.locator('#app').textContent()).includes('Unable to load'), label);
  };
  await page.reload({ waitUntil: 'domcontentloaded' });
  await page.waitForSelector('#main-content');
  await working('after a reload');
  await page.goto('about:blank');
  await page.goBack({ waitUntil: 'domcontentloaded' });
  await page.waitForSelector('#main-content');
  await working('after Back');
  await page.goForward();
  await page.goBack({ waitUntil: 'domcontentloaded' });
  await page.waitForSelector('#main-content');
  await working('after Forward and Back again');

  const kept = await page.evaluate(() => ({
    href: location.href, cookie: document.cookie, local: localStorage.length, tab: sessionStorage.getItem('halvane.session')
  }));
  assert.ok(!kept.href.includes(app.token) && !kept.href.includes('session'), 'no token in the address: ' + kept.href);
  assert.equal(kept.cookie, '');
  assert.equal(kept.local, 0, 'nothing in localStorage');
  assert.equal(kept.tab, app.token, 'the token is kept for this tab');

  // Another tab of the same browser does not inherit it.
  const other = await env.session.context.newPage();
  await other.goto(app.origin + '/?desktop=1&native=1', { waitUntil: 'domcontentloaded' });
  await other.waitForFunction(() => document.getElementById('app').textContent.includes('Unable to load desktop data'));
  await other.close();
  assert.deepEqual(env.session.pageErrors, []);
});
