// Every view drawn over 2,000 repairs created through the API: the figures
// stay those of the whole list, long tables fill in as they are scrolled,
// and the draw times are reported (measured, never asserted). Screenshots
// of each view in both languages go to test-artifacts/.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setup } from './fixture.mjs';
import { plain } from './records.mjs';

const COUNT = 2000;
const MODELS = ['iPhone 13', 'Samsung A52', 'Redmi Note 11', 'Oppo A54', 'iPhone 11', 'Galaxy S21', 'Huawei P30', 'Nokia G20', 'Pixel 7'];
const STEPS = ['QUEUED', 'IN_PROGRESS', 'WAITING_PART', 'COMPLETED', 'PICKED_UP', 'NOT_REPAIRED'];

let env;
let repairs;
before(async () => {
  env = await setup();
  await env.api('/settings', 'POST', { technicians: ['Karim', 'Sofiane', 'Yacine'], deviceModels: MODELS });
  // Four requests at a time: the store writes its file after each change.
  let next = 0;
  const one = async (i) => {
    let r = await env.api('/repairs', 'POST', {
      deviceModel: MODELS[(i * 7) % MODELS.length],
      issue: ['Écran', 'Flash', 'FRP', 'Batterie'][i % 4],
      customerName: i % 5 === 0 ? '' : 'Client ' + (i % 600),
      customerPhone: i % 3 === 0 ? '' : '0550 ' + String(i % 700).padStart(3, '0'),
      technicianName: ['Karim', 'Sofiane', 'Yacine'][i % 3],
      price: i % 6 === 0 ? null : 1000 + (i % 40) * 250,
    });
    if (i % 4 === 0) r = await env.api(`/repairs/${r.id}/payment`, 'POST', { amount: 500 + (i % 10) * 100 });
    if (i % 10 === 0) r = await env.api(`/repairs/${r.id}/cost`, 'POST', { label: 'pièce', amount: 300 + (i % 5) * 200 });
    if (i % 2 === 0) r = await env.api(`/repairs/${r.id}/status`, 'POST', { status: STEPS[(i / 2) % STEPS.length] });
  };
  await Promise.all([0, 1, 2, 3].map(async () => { while (next < COUNT) await one(next++); }));
  repairs = await env.api('/repairs');
}, { timeout: 180000 });
after(() => env?.teardown());

const done = (r) => r.status === 'COMPLETED' || r.status === 'PICKED_UP';
const costOf = (r) => (r.costs || []).reduce((s, c) => s + c.amount, 0);
const sum = (rs, f) => rs.reduce((s, r) => s + f(r), 0);
const amount = (n) => new Intl.NumberFormat('fr-DZ').format(n).replace(/[\u202f\u00a0]/g, ' ') + ' DA';

// Median over three drawings of the script's own time and the time until
// the next frame has been laid out and painted.
const drawTimes = (page, view) => page.evaluate(async (v) => {
  const { setCurrentView } = await import('/app/state.js');
  const { renderView } = await import('/app/shell.js');
  const runs = [];
  for (let i = 0; i < 3; i++) {
    setCurrentView(v);
    const start = performance.now();
    renderView();
    const script = performance.now() - start;
    await new Promise((res) => requestAnimationFrame(() => setTimeout(res, 0)));
    runs.push([script, performance.now() - start]);
  }
  const median = (k) => runs.map((r) => r[k]).sort((a, b) => a - b)[1];
  return { script: Math.round(median(0)), painted: Math.round(median(1)) };
}, view);

// Draws the given view, as the page does when it is chosen.
const showView = (page, view) => page.evaluate(async (v) => {
  (await import('/app/state.js')).setCurrentView(v);
  (await import('/app/shell.js')).renderView();
}, view);

// Scrolls to the end until the table has drawn every row.
async function scrollAll(page, want) {
  for (let i = 0; i < 100; i++) {
    const rows = await page.locator('#view tbody tr').count();
    if (rows >= want) return rows;
    await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
    await page.waitForTimeout(30);
  }
  return page.locator('#view tbody tr').count();
}

test('all views stay correct over 2,000 repairs, with their draw times reported', async (t) => {
  assert.equal(repairs.length, COUNT);
  const page = await env.open({ viewport: { width: 1366, height: 820 } });
  const times = {};
  for (const v of ['dashboard', 'repairs', 'history', 'clients', 'reports', 'settings']) times[v] = await drawTimes(page, v);

  // Dashboard.
  await showView(page, 'dashboard');
  const cards = (await page.locator('.stat .val').allTextContents()).map(plain);
  assert.deepEqual(cards.slice(1, 3), [
    String(repairs.filter((r) => ['IN_PROGRESS', 'WAITING_PART', 'QUEUED'].includes(r.status)).length),
    String(repairs.filter((r) => r.status === 'COMPLETED').length),
  ]);
  assert.deepEqual(cards.slice(5), [
    amount(sum(repairs.filter(done), (r) => r.price || 0)),
    amount(sum(repairs, costOf)),
    amount(sum(repairs, (r) => r.amountPaid || 0)),
    amount(sum(repairs.filter(done), (r) => (r.price || 0) - costOf(r))),
  ]);
  assert.equal(await page.locator('.ring text').first().textContent(), String(COUNT));
  assert.deepEqual((await page.locator('.latest .muted').allTextContents()).map((m) => m.split(' · ')[0]),
    repairs.slice(0, 8).map((r) => r.reference));

  // History: the totals cover the whole list, rows come in batches as the table scrolls.
  await showView(page, 'history');
  assert.deepEqual((await page.locator('.sumrow .v').allTextContents()).map(plain).slice(0, 2),
    [String(COUNT), amount(sum(repairs.filter(done), (r) => r.price || 0))]);
  const firstRows = await page.locator('#view tbody tr').count();
  assert.ok(firstRows < COUNT, `only the first rows are drawn at once (${firstRows})`);
  assert.equal(await scrollAll(page, COUNT), COUNT);
  assert.deepEqual(await page.locator('#view tbody tr td:first-child').allTextContents(), repairs.map((r) => r.reference));
  const keystroke = await page.evaluate(() => {
    const input = document.querySelector('#view input');
    input.value = 'picked';
    const start = performance.now();
    input.dispatchEvent(new Event('input'));
    return Math.round(performance.now() - start);
  });
  assert.equal(await page.locator('.sumrow .v').first().textContent(), String(repairs.filter((r) => r.status === 'PICKED_UP').length));

  // Clients: one line per phone, else per name.
  await page.evaluate(() => window.scrollTo(0, 0));
  await showView(page, 'clients');
  const keys = new Set(repairs.map((r) => r.customerPhone || r.customerName || '—'));
  assert.equal(await scrollAll(page, keys.size), keys.size);
  const counts = await page.locator('#view tbody td.end').allTextContents();
  assert.equal(counts.reduce((s, c) => s + Number(c), 0), COUNT);

  // Reports over all time.
  await page.evaluate(() => window.scrollTo(0, 0));
  await showView(page, 'reports');
  await page.click('#view .chip:text-is("Tous")');
  assert.equal(await page.locator('.stat .val').first().textContent(), String(COUNT));
  const byModel = new Map();
  for (const r of repairs) byModel.set(r.deviceModel, (byModel.get(r.deviceModel) || 0) + 1);
  const top = [...byModel.values()].sort((a, b) => b - a).slice(0, 6);
  assert.deepEqual((await page.locator('.model-line b').allTextContents()).map(Number), top);
  assert.deepEqual(page.errors, []);

  t.diagnostic('draw times over ' + COUNT + ' repairs (ms, median of 3; script / until painted): ' +
    Object.entries(times).map(([v, x]) => `${v} ${x.script}/${x.painted}`).join(', ') + `; history search keystroke ${keystroke}`);
});

test('screenshots of every view in French and in Arabic', async () => {
  const page = await env.open({ viewport: { width: 1366, height: 820 } });
  for (const lang of ['fr', 'ar']) {
    if (lang === 'ar') await page.click('.langtog button:has-text("ع")');
    for (const v of ['dashboard', 'history', 'clients', 'reports', 'settings']) {
      await page.click(`.nav a[href="#/${v}"]`);
      await page.waitForSelector(`.nav a.active[href="#/${v}"]`);
      // The side bar's highlight fades over 150 ms.
      await page.waitForTimeout(250);
      await env.screenshot(page, `view-${v}-${lang}`);
    }
  }
  assert.deepEqual(page.errors, []);
});
