// The dashboard with the page's clock fixed: the counts of the day, the
// money figures, the seven-day profit curve, the ring chart and the latest
// repairs.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setup, seedRepair, exposeState } from './fixture.mjs';
import { record, hoursAgo, cost, openWithList, plain } from './records.mjs';

let env;
before(async () => { env = await setup(); });
after(() => env?.teardown());

const DAY = 24;

// Cards, curve points and legend as the page shows them.
const dashboardFacts = (page) => page.evaluate(() => {
  const svg = document.querySelector('.area svg');
  const paths = [...svg.querySelectorAll('path')].map((p) => p.getAttribute('d'));
  const points = (d) => [...d.matchAll(/(-?[\d.]+),(-?[\d.]+)/g)].map((m) => [Number(m[1]), Number(m[2])]);
  return {
    cards: [...document.querySelectorAll('.stat')].map((s) => [s.querySelector('.lab').textContent, s.querySelector('.val').textContent]),
    area: paths.length ? points(paths[0]) : [],
    line: paths.length ? points(paths[1]) : [],
    labels: [...svg.querySelectorAll('text')].map((x) => [Number(x.getAttribute('x')), x.getAttribute('y'), x.textContent]),
    arcs: [...document.querySelectorAll('.ring circle')].map((c) => ({
      stroke: c.getAttribute('stroke'), dash: c.getAttribute('stroke-dasharray'), offset: Number(c.getAttribute('stroke-dashoffset') || 0),
    })),
    centre: [...document.querySelectorAll('.ring text')].map((x) => x.textContent),
    legend: [...document.querySelectorAll('.legend-line')].map((l) => l.textContent),
    latest: [...document.querySelectorAll('.latest')].map((l) => l.querySelector('.muted').textContent),
    empty: document.querySelector('#view .card.p .empty')?.textContent ?? null,
  };
});

test('counts of the day go by creation, money covers all time, and the curve floors each day at 0', async () => {
  const list = [
    record({ status: 'DEPOSITED', createdAt: hoursAgo(1), price: 4000, amountPaid: 1000 }),
    record({ status: 'PICKED_UP', createdAt: hoursAgo(20), statusChangedAt: hoursAgo(1), price: 3000, amountPaid: 3000, costs: [cost(500)] }),
    record({ status: 'PICKED_UP', createdAt: hoursAgo(3), statusChangedAt: hoursAgo(2), price: 2000, amountPaid: 2000 }),
    record({ status: 'QUEUED', createdAt: hoursAgo(2) }),
    record({ status: 'DEPOSITED', createdAt: hoursAgo(22) }),
    record({ status: 'NOT_REPAIRED', createdAt: hoursAgo(5), price: 5000, costs: [cost(1200)] }),
    // Completed days ago, its status changed this morning: today's point.
    record({ status: 'COMPLETED', createdAt: hoursAgo(4 * DAY), statusChangedAt: hoursAgo(3), price: 5000, costs: [cost(1000)] }),
    // The 8th of March loses 300 in all: the curve shows 0 there.
    record({ status: 'COMPLETED', createdAt: hoursAgo(3 * DAY), statusChangedAt: hoursAgo(2 * DAY), price: 1000, costs: [cost(1500)] }),
    record({ status: 'COMPLETED', createdAt: hoursAgo(3 * DAY), statusChangedAt: hoursAgo(2 * DAY), price: 200 }),
    // No status time: the creation day counts.
    record({ status: 'COMPLETED', createdAt: hoursAgo(5 * DAY), statusChangedAt: '', price: 700 }),
    record({ status: 'WAITING_PART', createdAt: hoursAgo(20 * DAY) }),
    record({ status: 'PICKED_UP', createdAt: hoursAgo(9 * DAY), statusChangedAt: hoursAgo(8 * DAY), price: 999 }),
  ];
  const page = await openWithList(env, list);
  const f = await dashboardFacts(page);

  assert.deepEqual(f.cards.map(([lab, val]) => [lab, plain(val)]), [
    ['Déposés', '1'], ['En atelier', '2'], ['Terminées', '4'], ['Récupérés', '1'], ['En retard', '0'],
    ['Revenus', '12 899 DA'], ['Coût pièces', '4 200 DA'], ['Encaissé', '6 000 DA'], ['Bénéfice', '9 899 DA'],
  ]);

  // Seven days ending today, 512 units apart over six steps; 8 500 is the top.
  const values = [0, 700, 0, 0, 0, 0, 8500];
  const want = values.map((v, i) => [24 + i * (512 / 6), 146 - (v / 8500) * 122]);
  assert.equal(f.line.length, 7);
  f.line.forEach(([x, y], i) => {
    assert.ok(Math.abs(x - want[i][0]) < 1e-6 && Math.abs(y - want[i][1]) < 1e-6, `point ${i}: ${x},${y}`);
  });
  assert.deepEqual(f.area, [[24, 146], ...f.line, [536, 146]], 'the area closes on the base line');
  assert.deepEqual(f.labels.map(([, y, text]) => [y, text]),
    ['04/03', '05/03', '06/03', '07/03', '08/03', '09/03', '10/03'].map((d) => ['164', d]));

  // Twelve repairs: 2 deposited, 1 queued, 1 waiting, 4 completed, 3 picked up, 1 not repaired.
  assert.deepEqual(f.centre, ['12', 'Total']);
  assert.deepEqual(f.legend, ['Déposé2 (17%)', "En file d'attente1 (8%)", 'En cours0 (0%)', 'Attente pièce1 (8%)',
    'Terminé4 (33%)', 'Récupéré3 (25%)', 'Non réparé1 (8%)']);
  const round = 2 * Math.PI * 56;
  assert.deepEqual(f.arcs.map((a) => a.stroke), ['#94a3b8', '#f59e0b', '#f59e0b', '#10b981', '#14b8a6', '#ef4444']);
  let start = 0;
  for (const [i, share] of [2, 1, 1, 4, 3, 1].entries()) {
    const [on, off] = f.arcs[i].dash.split(' ').map(Number);
    assert.ok(Math.abs(on - (share / 12) * round) < 1e-6 && Math.abs(on + off - round) < 1e-6, `arc ${i}`);
    assert.ok(Math.abs(f.arcs[i].offset + start) < 1e-6, `arc ${i} starts where the previous one ended`);
    start += on;
  }

  // The eight newest, in list order.
  assert.deepEqual(f.latest.map((m) => m.split(' · ')[0]), list.slice(0, 8).map((r) => r.reference));
  assert.deepEqual(page.errors, []);
});

test('a profit card may go below zero while the curve stays on its base line', async () => {
  const page = await openWithList(env, [
    record({ status: 'COMPLETED', statusChangedAt: hoursAgo(1), price: 1000, costs: [cost(2500)] }),
  ]);
  const f = await dashboardFacts(page);
  assert.equal(plain(f.cards[8][1]), '-1 500 DA');
  assert.deepEqual(f.line.map(([, y]) => y), Array(7).fill(146));
});

test('shares round half up: three statuses give 33% each, a single one fills the ring', async () => {
  const cases = [
    [['DEPOSITED', 'QUEUED', 'COMPLETED'], ['1 (33%)', '1 (33%)', '0 (0%)', '0 (0%)', '1 (33%)', '0 (0%)', '0 (0%)'], ['#94a3b8', '#f59e0b', '#10b981']],
    [['IN_PROGRESS', 'IN_PROGRESS'], ['0 (0%)', '0 (0%)', '2 (100%)', '0 (0%)', '0 (0%)', '0 (0%)', '0 (0%)'], ['#3b82f6']],
    // 1 of 8 is 12.5%: a half goes up.
    [['DEPOSITED', ...Array(7).fill('COMPLETED')], ['1 (13%)', '0 (0%)', '0 (0%)', '0 (0%)', '7 (88%)', '0 (0%)', '0 (0%)'], ['#94a3b8', '#10b981']],
  ];
  for (const [statuses, legend, strokes] of cases) {
    const page = await openWithList(env, statuses.map((status) => record({ status })));
    const f = await page.evaluate(() => ({
      ends: [...document.querySelectorAll('.legend-line b')].map((b) => b.textContent),
      strokes: [...document.querySelectorAll('.ring circle')].map((c) => c.getAttribute('stroke')),
    }));
    assert.deepEqual(f.ends, legend, statuses.join());
    assert.deepEqual(f.strokes, strokes, statuses.join());
  }
});

test('with no repairs every figure is zero, the curve lies flat, the ring is grey and the list says so', async () => {
  const page = await openWithList(env, []);
  const f = await dashboardFacts(page);
  assert.deepEqual(f.cards.map(([, v]) => plain(v)), ['0', '0', '0', '0', '0', '0 DA', '0 DA', '0 DA', '0 DA']);
  assert.deepEqual(f.line.map(([, y]) => y), Array(7).fill(146));
  assert.equal(f.labels.length, 7);
  assert.deepEqual(f.arcs, [{ stroke: '#e2e8f0', dash: null, offset: 0 }]);
  assert.deepEqual(f.centre, ['0', 'Total']);
  assert.ok(f.legend.every((l) => l.endsWith('0 (0%)')), f.legend.join());
  assert.equal(f.empty, 'Aucune donnée');
});

test('the area chart draws one point at the left margin and nothing without points', async () => {
  const page = await env.open();
  const shapes = await page.evaluate(async () => {
    const { svgArea } = await import('/app/charts.js');
    return [[{ l: 'a', v: 5 }], []].map((pts) => {
      const svg = svgArea(pts).querySelector('svg');
      return { paths: [...svg.querySelectorAll('path')].map((p) => p.getAttribute('d')), texts: svg.querySelectorAll('text').length };
    });
  });
  assert.deepEqual(shapes[0], { paths: ['M24,146 L24,24 L24,146 Z', 'M24,24'], texts: 1 });
  assert.deepEqual(shapes[1], { paths: [], texts: 0 });
});

test('the latest repairs open their drawer, and show the phone or the anonymous text', async () => {
  const called = await env.api('/repairs', 'POST', { deviceModel: 'Moto G', customerPhone: '0551 23 45 67' });
  const bare = await env.api('/repairs', 'POST', { deviceModel: 'Nokia 3310' });
  const page = await env.open();
  assert.deepEqual(await page.locator('.latest .muted').allTextContents(),
    [bare.reference + ' · Client anonyme', called.reference + ' · 0551 23 45 67']);
  assert.equal(await page.locator('.latest').nth(0).locator('.call').count(), 0);
  assert.equal(await page.locator('.latest').nth(1).locator('.call').count(), 1);
  await page.locator('.latest').nth(1).click();
  await page.waitForSelector('#modal select');
  assert.equal(await page.locator('#modal h2').textContent(), 'Moto G');
  await page.evaluate(async () => (await import('/app/dialog.js')).closeModal());
  await page.click('#view .btn-primary:has-text("Nouveau dossier")');
  assert.equal(await page.locator('#modal h2').textContent(), 'Nouveau dossier');
});

// Opens the page on the till's own repairs with the whole list held back
// until `release` is called: the dashboard is drawn from the overview.
async function openWithListHeld() {
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  const page = await env.open({
    wait: '#view .stat',
    before: async (p) => {
      await p.route('**/api/repairs', async (route) => {
        if (route.request().method() === 'GET') await held;
        await route.continue();
      });
    },
  });
  return { page, release };
}

test('the first drawing comes from the overview and is the one the whole list gives; other views wait for the list', async () => {
  await seedRepair(env, { deviceModel: 'Galaxy A52', price: 4500, paid: 1000, costs: [1200, 300], status: 'COMPLETED' });
  await seedRepair(env, { deviceModel: 'Redmi 9', price: 3000, paid: 3000, costs: [500], status: 'PICKED_UP' });
  await seedRepair(env, { deviceModel: 'iPhone X', price: 8000, costs: [2500], status: 'NOT_REPAIRED' });
  await seedRepair(env, { deviceModel: 'Nokia 3310', paid: 200, status: 'IN_PROGRESS' });
  await seedRepair(env, { deviceModel: 'Oppo A15', notes: '"status":"PICKED_UP","price":99 \\', price: 1500 });
  for (let i = 0; i < 9; i++) await seedRepair(env, { deviceModel: 'Série ' + i, price: 100 * i, status: i % 2 ? 'QUEUED' : 'WAITING_PART' });

  const { page, release } = await openWithListHeld();
  assert.equal(await page.evaluate(async () => (await import('/app/state.js')).isListed()), false);
  const first = await dashboardFacts(page);
  assert.equal(first.latest.length, 8);

  await page.click('.nav a[href="#/history"]');
  await page.waitForSelector('#view .spin');
  release();
  await page.waitForSelector('#view tbody tr');
  assert.equal(await page.locator('#view tbody tr', { hasText: 'Galaxy A52' }).count(), 1);

  await page.click('.nav a[href="#/dashboard"]');
  await page.waitForSelector('#view .stat');
  assert.deepEqual(await dashboardFacts(page), first);
  assert.deepEqual(page.errors, []);
});

test('a change made before the whole list is in shows on the dashboard drawn from the overview', async () => {
  const { page, release } = await openWithListHeld();
  const created = await env.api('/repairs', 'POST', { deviceModel: 'Reçu pendant le chargement' });
  await page.evaluate(async (repair) => (await import('/app/api.js')).afterChange(repair), created);
  await page.waitForFunction((reference) => document.querySelector('.latest .muted')?.textContent.includes(reference),
    created.reference);
  assert.equal(await page.evaluate(async () => (await import('/app/state.js')).isListed()), false);
  const before = await dashboardFacts(page);
  await exposeState(page);
  release();
  await page.waitForFunction(() => appState.isListed());
  await page.click('.nav a[href="#/dashboard"]');
  await page.waitForSelector('#view .stat');
  assert.deepEqual(await dashboardFacts(page), before);
  assert.deepEqual(page.errors, []);
});
