// Start-up against the real till with the API made to fail on purpose:
// the spinner, the recovery by the 30-second settings refresh, and what a
// background refresh may and may not change.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setup, until, exposeState } from './fixture.mjs';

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

test('an overview that fails at start leaves the spinner; a later refresh draws the page', async () => {
  let failing = true;
  const page = await env.open({
    wait: '.spin',
    before: async (p) => {
      await p.clock.install();
      await p.route('**/api/overview', (route) => (failing ? route.fulfill({ status: 503 }) : route.continue()));
    },
  });
  assert.equal(await spinnerShown(page), true);
  await page.clock.runFor(30000);
  assert.equal(await spinnerShown(page), true);
  failing = false;
  await page.clock.runFor(30000);
  await page.waitForSelector('.app #view .stat');
  await exposeState(page);
  await page.waitForFunction(() => appState.isListed());
  assert.deepEqual(page.errors, []);
});

for (const [how, fail] of Object.entries(FAILURES)) {
  test(`a repair list that gets ${how} at start leaves the page drawn, the list's views waiting until a refresh brings it`, async () => {
    const model = 'Pixel, ' + how;
    await env.api('/repairs', 'POST', { deviceModel: model });
    let failing = true;
    let asked = 0;
    const page = await env.open({
      wait: '#view .stat',
      before: async (p) => {
        await p.clock.install();
        await p.route('**/api/repairs', (route) => {
          if (route.request().method() !== 'GET') return route.continue();
          asked++;
          return failing ? fail(route) : route.continue();
        });
      },
    });
    await until(async () => asked === 1, 'the list asked for');
    await page.click('.nav a[href="#/history"]');
    await page.waitForSelector('#view .spin');
    await page.clock.runFor(30000);
    await until(async () => asked === 2, 'the list asked for again');
    assert.equal(await page.locator('.app #view .spin').count(), 1, 'the page stays drawn, its view waiting');
    assert.equal(await page.evaluate(async () => (await import('/app/state.js')).isListed()), false);

    failing = false;
    await page.clock.runFor(30000);
    await page.waitForSelector('#view tbody tr');
    assert.equal(await page.locator('#view tbody tr', { hasText: model }).count(), 1);
    assert.deepEqual(page.errors, []);
  });
}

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
  await exposeState(page);
  const before = await page.evaluate(() => appState.shopSettings());

  answer = (route) => route.fulfill({ status: 500 });
  await page.clock.runFor(30000);
  assert.deepEqual(await page.evaluate(() => appState.shopSettings()), before, 'a failed refresh keeps the settings');

  answer = (route) => route.fulfill({ contentType: 'application/json', body: JSON.stringify({ settings: { storeName: 'Atelier Nour' } }) });
  await page.clock.runFor(30000);
  await page.waitForFunction(() => appState.shopSettings().storeName === 'Atelier Nour');
  assert.equal(await heading(), 'Atelier Test', 'nothing is redrawn by the refresh');
  await page.click('.langtog button:has-text("FR")');
  assert.equal(await heading(), 'Atelier Nour', 'the next full drawing shows the new name');
  assert.deepEqual(page.errors, []);
});

test('a list answer that comes after a later one was taken is dropped', async () => {
  const stale = await env.api('/repairs');
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  let asked = 0;
  let staleSent = false;
  const page = await env.open({
    wait: '#view .stat',
    before: async (p) => {
      await p.route('**/api/repairs', async (route) => {
        if (route.request().method() !== 'GET' || ++asked > 1) return route.continue();
        await held;
        await route.fulfill({ json: stale });
        staleSent = true;
      });
    },
  });
  await until(async () => asked === 1, 'the first list asked for');
  const created = await env.api('/repairs', 'POST', { deviceModel: 'Made meanwhile' });
  await exposeState(page);
  await page.evaluate(async () => (await import('/app/api.js')).revalidateRepairs());
  await page.waitForFunction((id) => appState.isListed() && appState.repairList().some((r) => r.id === id), created.id);
  release();
  await until(async () => staleSent, 'the older answer sent');
  await page.evaluate(() => new Promise((r) => setTimeout(r, 300)));
  assert.equal(await page.evaluate((id) => appState.repairList().some((r) => r.id === id), created.id), true,
    'the older answer does not take the new repair away');
  assert.deepEqual(page.errors, []);
});
