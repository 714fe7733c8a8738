'use strict';
// One program + one browser per test file: fresh data, shared by the file's tests in order.
const { before, after } = require('node:test');
const { startHalvane, apiCall, REPO } = require('./halvane.js');
const browser = require('./browser.js');
const pageHelpers = require('./page.js');

/**
 * Registers before/after hooks and returns an object whose `app`, `browser`, `session` and `page`
 * are filled in once the program and the page are up. `options.viewport` picks the window size.
 */
function useWorkstation(options = {}) {
  const env = { app: null, browser: null, session: null, page: null };
  before(async () => {
    env.app = await startHalvane(options.halvane);
    env.browser = await browser.launchBrowser();
    env.session = await browser.openApp(env.browser, env.app, options);
    env.page = env.session.page;
  });
  after(async () => {
    if (env.browser) await env.browser.close().catch(() => {});
    if (env.app) {
      const result = await env.app.stop();
      // A clean exit matters: the program must release its lock and finish writes when asked to stop.
      if (result && result.code !== 0) {
        throw new Error(`halvane-headless did not stop cleanly: ${JSON.stringify(result)}\n${env.app.stderr()}`);
      }
    }
  });
  env.api = (action, payload) => apiCall(env.app, action, payload);
  env.state = async () => {
    const r = await apiCall(env.app, 'get_state');
    if (!r.ok) throw new Error('get_state failed: ' + r.error);
    return r.data;
  };
  /** Reopens the page (a fresh load of the window address) in the same browser context. */
  env.reload = async () => {
    // The page drops the token fragment from its address, so going to the window address again
    // would only be a same-document fragment change; leave the page first to force a real load.
    await env.page.goto('about:blank');
    await env.page.goto(env.app.url, { waitUntil: 'domcontentloaded' });
    await env.page.waitForSelector('#main-content');
  };
  return env;
}

function sleep(ms) {
  return new Promise((r) => setTimeout(r, ms));
}

module.exports = { useWorkstation, sleep, ...browser, ...pageHelpers, startHalvane, apiCall, REPO };
