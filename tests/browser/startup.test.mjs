// Start-up against the real till with the API made to fail on purpose:
// the spinner, the recovery by the 30-second settings refresh, and what a
// background refresh may and may not change.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setup } from './fixture.mjs';

let env;
before(async () => { env = await setup(); });
after(() => env?.teardown());

const FAILURES = {
  'an error status': (route) => route.fulfill({ status: 500, body: 'down' }),
  'no answer': (route) => route.abort('connectionrefused'),
};

const spinnerShown = (page) => page.evaluate(() =>
  !!document.querySelector('#root > .center > .spin') && !document.querySelector('.app'));

for (const [how, fail] of Object.entries(FAILURES)) {
  test(`a status request that gets ${how} leaves the spinner until a refresh gets through`, async () => {
    let failing = true;
    const page = await env.open({
      wait: '.spin',
      before: async (p) => {
        await p.clock.install();
        await p.route('**/api/status', (route) => (failing ? fail(route) : route.continue()));
      },
    });
    assert.equal(await spinnerShown(page), true);
    await page.clock.runFor(30000);
    assert.equal(await spinnerShown(page), true, 'a refresh that fails changes nothing');
    failing = false;
    await page.clock.runFor(30000);
    await page.waitForSelector('.app');
    assert.equal(await page.locator('.nav a').count(), 7);
    assert.deepEqual(page.errors, []);
  });
}

test('a repair list that fails at start leaves the spinner; a later refresh draws the page', async () => {
  let failing = true;
  const page = await env.open({
    wait: '.spin',
    before: async (p) => {
      await p.clock.install();
      await p.route('**/api/repairs', (route) => (failing ? route.fulfill({ status: 503 }) : route.continue()));
    },
  });
  assert.equal(await spinnerShown(page), true);
  await page.clock.runFor(30000);
  assert.equal(await spinnerShown(page), true);
  failing = false;
  await page.clock.runFor(30000);
  await page.waitForSelector('.app');
  assert.equal(await page.evaluate(() => Array.isArray(STATE.repairs)), true);
});

test('a background refresh replaces the settings without redrawing, and its failures are ignored', async () => {
  let answer = null;
  const page = await env.open({
    before: async (p) => {
      await p.clock.install();
      await p.route('**/api/status', (route) => (answer ? answer(route) : route.continue()));
    },
  });
  const heading = () => page.locator('.topbar h1').textContent();
  assert.equal(await heading(), 'Atelier Test');
  const before = await page.evaluate(() => STATE.settings);

  answer = (route) => route.fulfill({ status: 500 });
  await page.clock.runFor(30000);
  assert.deepEqual(await page.evaluate(() => STATE.settings), before, 'a failed refresh keeps the settings');

  answer = (route) => route.fulfill({ contentType: 'application/json', body: JSON.stringify({ settings: { storeName: 'Atelier Nour' } }) });
  await page.clock.runFor(30000);
  await page.waitForFunction(() => STATE.settings.storeName === 'Atelier Nour');
  assert.equal(await heading(), 'Atelier Test', 'nothing is redrawn by the refresh');
  await page.click('.langtog button:has-text("FR")');
  assert.equal(await heading(), 'Atelier Nour', 'the next full drawing shows the new name');
  assert.deepEqual(page.errors, []);
});
