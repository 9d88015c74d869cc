// The waiting view, drawn from hand-made repair lists with the page's clock
// fixed: finished devices not collected, oldest first, the long waits
// marked; money still owed with its total; rows opening the drawer.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setup } from './fixture.mjs';
import { record, hoursAgo, openWithList, plain } from './records.mjs';

let env;
before(async () => { env = await setup(); });
after(() => env?.teardown());

const DAY = 24;
const sectionRows = (page, n) => page.evaluate((i) => {
  const section = document.querySelectorAll('#view .waiting')[i];
  return [...section.querySelectorAll('tbody tr')].map((tr) => ({
    // The days' cell without the flag beside them.
    cells: [...tr.querySelectorAll('td')].map((td) => (td.querySelector('.days') || td).textContent.replace(/[\u202f\u00a0]/g, ' ')),
    long: tr.classList.contains('long-wait') && !!tr.querySelector('.uncollected-flag'),
  }));
}, n);

test('devices to collect come oldest first with their days, money owed with its total', async () => {
  const list = [
    record({ reference: 'TR-IN', status: 'IN_PROGRESS', price: 4000, statusChangedAt: hoursAgo(100 * DAY) }),
    record({ reference: 'TR-NEW', status: 'COMPLETED', price: 3000, amountPaid: 3000, deviceModel: 'Redmi 9',
      customerName: 'Amine', customerPhone: '0551 23 45 67', statusChangedAt: hoursAgo(2) }),
    record({ reference: 'TR-NR', status: 'NOT_REPAIRED', price: 5000, statusChangedAt: hoursAgo(12 * DAY) }),
    record({ reference: 'TR-OLD', status: 'COMPLETED', price: 8000, amountPaid: 2000, deviceModel: 'iPhone X',
      statusChangedAt: hoursAgo(45 * DAY) }),
    record({ reference: 'TR-30', status: 'COMPLETED', price: 1000, statusChangedAt: hoursAgo(30 * DAY + 1) }),
    record({ reference: 'TR-GONE', status: 'PICKED_UP', price: 6000, amountPaid: 1500, statusChangedAt: hoursAgo(3 * DAY) }),
    record({ reference: 'TR-PAID', status: 'PICKED_UP', price: 6000, amountPaid: 6000, statusChangedAt: hoursAgo(DAY) }),
    record({ reference: 'TR-GIVEN', status: 'RETURNED', price: 6000, statusChangedAt: hoursAgo(DAY) }),
  ];
  const page = await openWithList(env, list, { hash: '#/waiting' });
  await page.waitForSelector('#view .waiting');
  assert.equal(await page.locator('.nav a.active').textContent(), 'À récupérer / À encaisser');

  const collect = await sectionRows(page, 0);
  assert.deepEqual(collect.map((r) => [r.cells[0], r.cells.at(-1), r.long]), [
    ['TR-OLD', '45 j', true],
    ['TR-30', '30 j', false],
    ['TR-NR', '12 j', false],
    ['TR-NEW', '0 j', false],
  ]);
  assert.match(collect[3].cells[2], /Amine/);

  const owing = await sectionRows(page, 1);
  assert.deepEqual(owing.map((r) => [r.cells[0], r.cells.at(-1)]), [
    ['TR-OLD', '6 000 DA'],
    ['TR-30', '1 000 DA'],
    ['TR-GONE', '4 500 DA'],
  ]);
  assert.equal(plain(await page.locator('#view .owed-total').textContent()), 'Total dû : 11 500 DA');
  await env.screenshot(page, 'waiting-fr');

  // A row opens the repair's drawer (the till does not know these hand-made
  // repairs: the drawer is given one the test serves).
  await page.route('**/api/repairs/' + list[3].id, (route) => route.fulfill({ json: list[3] }));
  await page.locator('#view .waiting').first().locator('tbody tr').first().click();
  await page.waitForSelector('#modal h2');
  assert.equal(await page.locator('#modal h2').textContent(), 'iPhone X');
  assert.deepEqual(page.errors, []);
});

test('the view in Arabic, and its empty lists', async () => {
  const list = [record({ reference: 'TR-A', status: 'COMPLETED', price: 2500, statusChangedAt: hoursAgo(40 * DAY) })];
  const page = await openWithList(env, list, { hash: '#/waiting', lang: 'ar' });
  await page.waitForSelector('#view .waiting');
  assert.deepEqual(await page.locator('#view .section-t').evaluateAll((hs) => hs.map((h) => h.firstChild.textContent)),
    ['للاستلام', 'للتحصيل']);
  assert.equal((await sectionRows(page, 0))[0].cells.at(-1), '40 يوماً');
  await env.screenshot(page, 'waiting-ar');

  const empty = await openWithList(env, [], { hash: '#/waiting' });
  await empty.waitForSelector('#view .waiting');
  assert.deepEqual((await sectionRows(empty, 0)).map((r) => r.cells), [['Aucune donnée']]);
  assert.equal(plain(await empty.locator('#view .owed-total').textContent()), 'Total dû : 0 DA');
  assert.deepEqual([...page.errors, ...empty.errors], []);
});
