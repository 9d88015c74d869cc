// What the shop chose survives a restart of the program: the till listens
// on a new port at every start, so the page's own storage is gone, and the
// language must come from the shop's settings.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setup, until } from './fixture.mjs';

const dataDir = mkdtempSync(join(tmpdir(), 'quorel-ui-restart-'));
after(() => rmSync(dataDir, { recursive: true, force: true }));

test('Arabic chosen in the page is still the language after the program restarts', async () => {
  const first = await setup({ storeName: 'Atelier Durable', dataDir });
  let origin;
  try {
    const page = await first.open();
    origin = new URL(first.app.url).origin;
    await page.click('.langtog button:has-text("ع")');
    await until(async () => (await first.api('/settings')).lang === 'ar', 'the language saved');
  } finally {
    await first.teardown();
  }

  const second = await setup({ storeName: '', dataDir });
  try {
    assert.notEqual(new URL(second.app.url).origin, origin, 'a new port, so a new local storage');
    // No language is set by the test this time: what the page shows comes
    // from the till alone.
    const page = await second.open({ lang: null });
    const facts = await page.evaluate(() => ({
      dir: document.documentElement.dir,
      nav: document.querySelector('.nav a').textContent,
      cached: localStorage.getItem('quo_lang'),
    }));
    assert.deepEqual(facts, { dir: 'rtl', nav: 'لوحة التحكم', cached: 'ar' });
    assert.equal(await page.locator('.topbar h1').textContent(), 'Atelier Durable');
  } finally {
    await second.teardown();
  }
});
