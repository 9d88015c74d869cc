// The common shop laptop, 1366 × 768, in both languages: every view and
// the main dialogs keep their controls and money columns on screen, the
// board's five columns fit, a view opened from the side bar starts at its
// top, cards keep reference and phone on one line each in the order typed,
// and the new-repair form lines up its fields and shows its create button.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setup, seedRepair } from './fixture.mjs';

const SCREEN = { width: 1366, height: 768 };
const ARABIC_DIGITS_PHONE = '+٢١٣ ٦٦٦ ١٢ ٣٤ ٥٦';
const LONG_PHONE = '+213 661 22 33 44';

let env;
before(async () => {
  env = await setup({ storeName: 'Atelier Nour' });
  await env.api('/settings', 'POST', { technicians: ['Karim', 'Yacine'] });
  const repairs = [
    { deviceModel: 'Samsung Galaxy S23 Ultra Enterprise Edition', customerName: 'Amine Benali Abderrahmane Boumediene', customerPhone: LONG_PHONE, price: 125000, paid: 5000, technicianName: 'Karim', issue: 'Écran cassé et tactile mort', issue2: 'Batterie gonflée' },
    { deviceModel: 'iPhone 12', customerName: 'سارة حداد', customerPhone: ARABIC_DIGITS_PHONE, price: 8000, paid: 2000, technicianName: 'Yacine', issue: 'Batterie', status: 'IN_PROGRESS' },
    { deviceModel: 'Redmi Note 12', customerName: 'Karim Z', customerPhone: '0551 23 45 67', price: 4000, technicianName: 'Karim', issue: 'Connecteur', status: 'WAITING_PART' },
    { deviceModel: 'Pixel 6', customerName: 'Nadia', customerPhone: '0770 11 22 33', price: 6000, paid: 1000, technicianName: 'Karim', issue: 'Écran', status: 'COMPLETED' },
    { deviceModel: 'Oppo A54', customerName: 'Yasmine', customerPhone: '0661 00 00 00', price: 3000, paid: 1000, technicianName: 'Yacine', issue: 'Caméra', status: 'QUEUED' },
    { deviceModel: 'Nokia 3310', customerName: 'Omar', customerPhone: '0550 99 88 77', price: 1500, paid: 1500, technicianName: 'Yacine', issue: 'Clavier', status: 'PICKED_UP' },
  ];
  // Enough rows for every view to scroll.
  for (let i = 0; i < 14; i++) repairs.push({ deviceModel: 'Moto G' + i, customerName: 'Client ' + i, price: 1000 + i, technicianName: 'Karim', status: 'PICKED_UP', paid: 1000 + i });
  for (const r of repairs) await seedRepair(env, r);
});
after(() => env?.teardown());

const VIEWS = ['dashboard', 'repairs', 'waiting', 'history', 'clients', 'reports', 'settings'];

// The controls and money cells in `scope` that lie, even partly, left or
// right of the window (or hidden inside a box scrolled sideways), each named
// by its text.
function offScreen(page, scope) {
  return page.evaluate((sel) => {
    const box = document.querySelector(sel);
    if (!box) return ['no ' + sel];
    const items = box.querySelectorAll('button, a[href], input:not([type="hidden"]), select, textarea, td.end, th.end, .badge');
    return [...items].filter((el) => {
      const r = el.getBoundingClientRect();
      if (!r.width || !r.height || !el.checkVisibility()) return false;
      let outside = r.left < -0.5 || r.right > window.innerWidth + 0.5;
      // Inside a box that scrolls sideways, what its own edges cut off is
      // off screen as well.
      for (let p = el.parentElement; p && !outside; p = p.parentElement) {
        if (p.scrollWidth > p.clientWidth + 1 && getComputedStyle(p).overflowX !== 'visible') {
          const edge = p.getBoundingClientRect();
          outside = r.left < edge.left - 0.5 || r.right > edge.right + 0.5;
        }
      }
      return outside;
    }).map((el) => `${el.tagName} "${(el.textContent || el.placeholder || '').trim().slice(0, 30)}"`);
  }, scope);
}

// The number of lines a text node of `selector` spans, for each match.
const lineCounts = (page, selector) => page.locator(selector).evaluateAll((els) => els.map((el) => {
  const range = document.createRange();
  range.selectNodeContents(el);
  return new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top))).size;
}));

for (const lang of ['fr', 'ar']) {
  test(`at 1366 × 768 in ${lang}, every view keeps its controls and money columns on screen and opens at its top`, async () => {
    const page = await env.open({ lang, viewport: SCREEN });
    for (const view of VIEWS) {
      // Scrolled down in the view before, the next one still starts at its top.
      await page.mouse.wheel(0, 2000);
      await page.click(`.nav a[href="#/${view}"]`);
      await page.waitForFunction((v) => document.getElementById('view').dataset.view === v && !document.querySelector('#view .spin'), view);
      // The view shown already is drawn again once the click is handled.
      await page.waitForFunction(() => window.scrollY === 0, null, { timeout: 2000 }).catch(() => {});
      assert.equal(await page.evaluate(() => window.scrollY), 0, `${view} opens at its top`);
      assert.deepEqual(await offScreen(page, '#view'), [], `${lang} ${view}`);
      assert.deepEqual(await offScreen(page, '.topbar'), [], `${lang} ${view}: top bar`);
    }
    assert.deepEqual(page.errors, []);
  });

  test(`at 1366 × 768 in ${lang}, the board shows its five columns and its cards keep reference and phone on one line`, async () => {
    const page = await env.open({ lang, viewport: SCREEN, hash: '#/repairs' });
    await page.waitForSelector('.rcard');
    const columns = await page.locator('.kb .col').evaluateAll((cs) => cs.map((c) => {
      const r = c.getBoundingClientRect();
      return r.left >= 0 && r.right <= window.innerWidth;
    }));
    assert.deepEqual(columns, [true, true, true, true, true]);
    assert.equal(await page.evaluate(() => document.querySelector('.kb').scrollWidth <= document.querySelector('.kb').clientWidth), true);
    const refs = await lineCounts(page, '.rcard-ref');
    const phones = await lineCounts(page, '.rcard-phone > span');
    assert.ok(refs.length >= 5 && refs.every((n) => n === 1), `references on one line: ${refs}`);
    assert.ok(phones.length >= 5 && phones.every((n) => n === 1), `phones on one line: ${phones}`);
    // The ready message's buttons keep their words on one line.
    assert.ok((await lineCounts(page, '.ready-link')).every((n) => n === 1));
    // Digit groups stay in the order typed, left to right, whatever the
    // digits and the page's direction.
    for (const phone of [ARABIC_DIGITS_PHONE, LONG_PHONE]) {
      const xs = await page.locator('.rcard-phone > span', { hasText: phone }).evaluate((el) => {
        const node = el.firstChild;
        return [...node.data].map((_, i) => {
          const range = document.createRange();
          range.setStart(node, i);
          range.setEnd(node, i + 1);
          return range.getBoundingClientRect().left;
        });
      });
      assert.ok(xs.every((x, i) => i === 0 || x > xs[i - 1]), `${phone} drawn in the order typed: ${xs}`);
    }
    assert.deepEqual(page.errors, []);
  });

  test(`at 1366 × 768 in ${lang}, the new-repair form lines up its fields and shows its create button, and the drawer fits`, async () => {
    const page = await env.open({ lang, viewport: SCREEN, hash: '#/repairs' });
    await page.click('.board-head .btn-primary');
    const form = await page.evaluate(() => {
      const fields = [...document.querySelectorAll('#modal .form-grid > .field:not(.hidden)')];
      // Fields side by side in one row of the grid start their inputs at
      // the same height.
      const rows = new Map();
      for (const f of fields) {
        const top = Math.round(f.getBoundingClientRect().top);
        const control = f.querySelector('input, select, textarea, button');
        if (!rows.has(top)) rows.set(top, []);
        rows.get(top).push(Math.round(control.getBoundingClientRect().top));
      }
      const create = document.querySelector('#modal .actions-row .btn-primary').getBoundingClientRect();
      return {
        misaligned: [...rows.values()].filter((tops) => new Set(tops).size > 1),
        create: create.top >= 0 && create.bottom <= window.innerHeight,
      };
    });
    assert.deepEqual(form.misaligned, []);
    assert.equal(form.create, true, 'the create button shows without scrolling');
    // With the device details open too, it stays in view.
    await page.click('#modal .device-details summary');
    assert.equal(await page.locator('#modal .actions-row .btn-primary').evaluate((b) => b.getBoundingClientRect().bottom <= window.innerHeight), true);
    assert.deepEqual(await offScreen(page, '#modal'), [], lang + ' new repair');
    await page.evaluate(async () => (await import('/app/dialog.js')).closeModal());

    await page.locator('.rcard', { hasText: 'Samsung' }).click();
    await page.waitForSelector('#modal .modal');
    assert.deepEqual(await offScreen(page, '#modal'), [], lang + ' drawer');
    assert.deepEqual(page.errors, []);
  });
}
