// A redraw after an action leaves the page, the board and the history table
// where the user had scrolled them.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setup, seedRepair } from './fixture.mjs';

let env;
const repairs = [];
before(async () => {
  env = await setup();
  await env.api('/settings', 'POST', { technicians: ['Karim'] });
  for (let i = 0; i < 260; i++) {
    repairs.push(await seedRepair(env, { deviceModel: 'Série ' + i, technicianName: 'Karim', status: i < 40 ? 'DEPOSITED' : 'PICKED_UP' }));
  }
});
after(() => env?.teardown());

const scrolled = (page) => page.evaluate(() => ({
  page: Math.round(window.scrollY),
  board: Math.round(document.querySelector('.kb')?.scrollLeft ?? -1),
}));

test('the board keeps its page and sideways scroll after a next-step click', async () => {
  const page = await env.open({ hash: '#/repairs', viewport: { width: 1000, height: 700 } });
  await page.evaluate(() => {
    document.querySelector('.kb').scrollLeft = 150;
    window.scrollTo(0, 900);
  });
  // A card on screen, in the first column, which keeps enough cards below;
  // the click itself may scroll it into view, so the positions are taken
  // once it is there.
  const card = page.locator('.rcard').nth(8);
  const reference = await card.locator('.muted').textContent();
  await card.locator('button').scrollIntoViewIfNeeded();
  const before = await scrolled(page);
  assert.ok(before.page > 0 && before.board > 0, 'the board is scrolled both ways: ' + JSON.stringify(before));
  await card.locator('button').click();
  await page.waitForFunction((ref) => ![...document.querySelectorAll('.col')][0].textContent.includes(ref), reference);
  assert.deepEqual(await scrolled(page), before);
});

test('the history keeps its filter and a deep scroll after a change made from its drawer', async () => {
  const page = await env.open({ hash: '#/history', viewport: { width: 1366, height: 700 } });
  await page.click('#view .chip:text-is("Récupéré")');
  // Scroll down until rows past the first batch are drawn.
  for (let i = 0; i < 60; i++) {
    const rows = await page.locator('#view tbody tr').count();
    if (rows >= 200) break;
    await page.mouse.wheel(0, 2000);
    await page.waitForTimeout(100);
  }
  const row = page.locator('#view tbody tr').nth(180);
  await row.scrollIntoViewIfNeeded();
  const reference = await row.locator('td').first().textContent();
  const before = await scrolled(page);
  assert.ok(before.page > 5000, 'deep in the table: ' + before.page);

  await row.click();
  await page.waitForSelector('#modal select');
  await page.selectOption('#modal select', 'COMPLETED');
  await page.waitForFunction(() => document.querySelector('#modal .badge')?.textContent === 'Terminé');
  await page.keyboard.press('Escape');

  assert.equal((await scrolled(page)).page, before.page);
  assert.equal(await page.locator('#view .chip.on').textContent(), 'Récupéré', 'the filter is kept');
  assert.equal(await page.locator('#view tbody tr', { hasText: reference }).count(), 0, 'the changed repair left the filtered list');
  // Navigating to the view again starts it over, at the top.
  await page.click('.nav a[href="#/history"]');
  await page.waitForFunction(() => document.querySelector('#view .chip.on')?.textContent === 'Tous');
});
