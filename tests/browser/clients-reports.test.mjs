// The clients list and the reports, drawn from hand-made repair lists with
// the page's clock fixed: grouping of customers, the sliding periods, the
// period figures and the most repaired models.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setup } from './fixture.mjs';
import { record, hoursAgo, cost, openWithList, plain } from './records.mjs';

let env;
before(async () => { env = await setup(); });
after(() => env?.teardown());

const MINUTE = 1 / 60;
const clientRows = (page) => page.evaluate(() => [...document.querySelectorAll('#view tbody tr')].map((tr) =>
  [...tr.querySelectorAll('td')].map((td) => td.textContent).concat(tr.querySelector('.call') ? ['call'] : [])));

test('clients are grouped by the phone\'s number however typed, else by name, latest first', async () => {
  const P1 = '0551 23 45 67';
  const list = [
    record({ customerPhone: P1, customerName: '', createdAt: hoursAgo(1) }),
    record({ createdAt: hoursAgo(2) }),
    record({ customerPhone: P1, customerName: 'Amine', createdAt: hoursAgo(30) }),
    record({ customerPhone: P1, customerName: 'Amine B', createdAt: hoursAgo(35) }),
    record({ customerPhone: '0551234567', customerName: 'Amine', createdAt: hoursAgo(40) }),
    record({ customerName: 'Karima', createdAt: hoursAgo(50) }),
    record({ customerName: 'Karima', customerPhone: '0770 00 00 00', createdAt: hoursAgo(60) }),
    record({ createdAt: hoursAgo(70) }),
    // Equal dates keep the order in which the customers were met.
    record({ customerName: 'Xavier', createdAt: hoursAgo(80) }),
    record({ customerName: 'Walid', createdAt: hoursAgo(80) }),
  ];
  const page = await openWithList(env, list, { hash: '#/clients' });
  assert.deepEqual(await page.locator('#view th').allTextContents(), ['Nom', 'Téléphone', 'Réparations', 'Dernier dépôt']);
  assert.deepEqual(await page.locator('#view th.end').allTextContents(), ['Réparations']);
  assert.deepEqual(await clientRows(page), [
    ['Amine', P1, '4', '10/03/2026', 'call'],
    ['Client anonyme', '—', '2', '10/03/2026'],
    ['Karima', '—', '1', '08/03/2026'],
    ['Karima', '0770 00 00 00', '1', '07/03/2026', 'call'],
    ['Xavier', '—', '1', '07/03/2026'],
    ['Walid', '—', '1', '07/03/2026'],
  ]);

  // A customer whose newest repair is not the first met still shows its date.
  const late = await openWithList(env, [
    record({ customerName: 'Sami', createdAt: hoursAgo(100) }),
    record({ customerName: 'Lina', createdAt: hoursAgo(50) }),
    record({ customerName: 'Sami', createdAt: hoursAgo(10) }),
  ], { hash: '#/clients' });
  assert.deepEqual((await clientRows(late)).map((r) => [r[0], r[2], r[3]]), [['Sami', '2', '10/03/2026'], ['Lina', '1', '08/03/2026']]);
});

test('without repairs the clients table and the reports say there is no data', async () => {
  const page = await openWithList(env, [], { hash: '#/clients' });
  assert.deepEqual(await clientRows(page), [['Aucune donnée']]);
  assert.equal(await page.locator('#view tbody td').getAttribute('colspan'), '4');
  await page.click('.nav a[href="#/reports"]');
  assert.deepEqual((await page.locator('.stat .val').allTextContents()).map(plain), ['0', '0 DA', '0 DA', '0 DA']);
  assert.deepEqual(await page.locator('.ring circle').evaluateAll((cs) => cs.map((c) => c.getAttribute('stroke'))), ['#e2e8f0']);
  assert.equal(await page.locator('.area text').count(), 7);
  assert.equal(await page.locator('#view .top-models .empty').textContent(), 'Aucune donnée');
});

// A payment line received the given number of hours before NOW.
const paid = (amount, hours) => ({ id: 'r_p', amount, receivedAt: hoursAgo(hours) });

test('report periods: today by calendar day, week and month as spans sliding back from now; cash by the day it was received', async () => {
  const list = [
    record({ status: 'COMPLETED', createdAt: hoursAgo(1), statusChangedAt: hoursAgo(1), price: 1000, amountPaid: 1000, costs: [cost(200)],
      payments: [paid(1000, 1)] }),
    // Created today, with a payment dated three days back: today's cash leaves it out.
    record({ status: 'DEPOSITED', createdAt: hoursAgo(2), amountPaid: 700, payments: [paid(700, 3 * 24)] }),
    // Yesterday at 23:59; its balance paid today counts in today's cash, its deposit does not.
    record({ status: 'PICKED_UP', createdAt: hoursAgo(10 + MINUTE), statusChangedAt: hoursAgo(2), price: 2000, amountPaid: 2000,
      payments: [paid(500, 10 + MINUTE), paid(1500, 2)] }),
    record({ status: 'DEPOSITED', createdAt: hoursAgo(7 * 24 - MINUTE), amountPaid: 500, payments: [paid(500, 7 * 24 - MINUTE)] }),
    record({ status: 'COMPLETED', createdAt: hoursAgo(7 * 24 + MINUTE), statusChangedAt: hoursAgo(24), price: 4000 }),
    record({ status: 'DEPOSITED', createdAt: hoursAgo(31 * 24 - MINUTE), amountPaid: 250, payments: [paid(250, 20 * 24)] }),
    // Left more than a month ago, its balance paid five days ago counts in the week's cash.
    record({ status: 'PICKED_UP', createdAt: hoursAgo(31 * 24 + MINUTE), statusChangedAt: hoursAgo(5 * 24), price: 8000, amountPaid: 8000,
      payments: [paid(3000, 31 * 24 + MINUTE), paid(5000, 5 * 24)] }),
  ];
  const page = await openWithList(env, list, { hash: '#/reports' });
  assert.deepEqual(await page.locator('#view .chip').allTextContents(), ["Aujourd'hui", 'Semaine', 'Mois', 'Tous']);
  const chips = await page.locator('#view .chip').elementHandles();
  const facts = () => page.evaluate(() => ({
    marked: [...document.querySelectorAll('#view .chip.br')].map((c) => c.textContent),
    cards: [...document.querySelectorAll('.stat')].map((s) => s.querySelector('.lab').textContent + ' ' + s.querySelector('.val').textContent),
    ring: document.querySelector('.ring text').textContent,
    curve: [...document.querySelectorAll('.area path')][1].getAttribute('d'),
  }));
  // Phones, revenue and profit count the repairs created in the period;
  // the cash collected, the payment lines received in it.
  const want = {
    Mois: ['6', '7 000 DA', '9 450 DA', '6 800 DA'],
    "Aujourd'hui": ['2', '1 000 DA', '2 500 DA', '800 DA'],
    Semaine: ['4', '3 000 DA', '9 200 DA', '2 800 DA'],
    Tous: ['7', '15 000 DA', '12 450 DA', '14 800 DA'],
  };
  for (const period of Object.keys(want)) {
    if (period !== 'Mois') await page.click(`#view .chip:text-is("${period}")`);
    const f = await facts();
    assert.deepEqual(f.marked, [period]);
    assert.deepEqual(f.cards.map(plain), ['Téléphones', 'Revenus', 'Encaissé', 'Bénéfice'].map((lab, i) => lab + ' ' + want[period][i]), period);
    assert.equal(f.ring, want[period][0], period);
    // Only the period's own repairs reach the curve: in the week, today's 2 800 is its top.
    if (period === 'Semaine') assert.match(f.curve, /L536,24$/);
  }
  // A change of period leaves the chips in place and redraws what is below.
  assert.equal(await chips[0].evaluate((c) => c.isConnected), true);
  // Drawing the view again starts over on the month.
  await page.click('.nav a[href="#/reports"]');
  await page.waitForFunction(() => document.querySelector('#view .chip.br')?.textContent === 'Mois');
});

test('the top models: six at most, most repaired first, ties in the order met, bars against the largest', async () => {
  const models = ['A', 'B', 'A', 'C', 'A', 'B', 'A', 'D', '', 'A', 'B', 'F', 'A', 'G', 'A'];
  const page = await openWithList(env, models.map((deviceModel) => record({ deviceModel })), { hash: '#/reports' });
  const lines = await page.locator('.model-line').evaluateAll((ls) => ls.map((l) => ({
    text: [...l.querySelectorAll('span, b')].map((x) => x.textContent),
    share: l.querySelector('.bar-fill').getBoundingClientRect().width / l.querySelector('.bar').getBoundingClientRect().width,
  })));
  assert.deepEqual(lines.map((l) => l.text), [['A', '7'], ['B', '3'], ['C', '1'], ['D', '1'], ['', '1'], ['F', '1']]);
  const shares = [1, 3 / 7, 1 / 7, 1 / 7, 1 / 7, 1 / 7];
  lines.forEach((l, i) => assert.ok(Math.abs(l.share - shares[i]) < 0.005, `bar ${i}: ${l.share}`));
});
