// The repair vocabulary comes from the till's status answer: the page lists
// the statuses, lays out the board and takes each next step as the till
// names them, offers its default faults and asks for its password length.
// A status the page does not know, stored by the till or named by it, is
// shown as its own text in a neutral colour and breaks no view, dialog or
// paper.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setup, seedRepair } from './fixture.mjs';

let env;
before(async () => { env = await setup(); });
after(() => env?.teardown());

const NEUTRAL = 'rgb(100, 116, 139)';
// Stored as it was sent; markup in it must stay text.
const STORED = '<b>EN_ATTENTE_CLIENT</b>';

// Opens the page with the till's status answer changed by `change`.
const openWithStatus = (change, options = {}) => env.open({
  ...options,
  before: (p) => p.route('**/api/status', async (route) => {
    const response = await route.fetch();
    route.fulfill({ response, json: change(await response.json()) });
  }),
});

// The text and colours of every status badge in `scope`.
const badges = (page, scope) => page.locator(scope + ' .badge').evaluateAll((bs) => bs.map((b) => ({
  text: b.textContent, color: getComputedStyle(b).color, dot: getComputedStyle(b.querySelector('.dot')).backgroundColor,
})));

test('a status stored by the till that the page does not know shows as its own text, in a neutral colour, everywhere', async () => {
  const odd = await seedRepair(env, { deviceModel: 'Pixel 6', customerName: 'Lina', customerPhone: '0551 00 00 01', price: 5000 });
  await env.api(`/repairs/${odd.id}/status`, 'POST', { status: STORED });
  const known = await seedRepair(env, { deviceModel: 'Moto G', status: 'COMPLETED', price: 2000, paid: 500 });

  const page = await env.open();
  assert.deepEqual(await badges(page, '.latest'), [
    { text: 'Terminé', color: 'rgb(16, 185, 129)', dot: 'rgb(16, 185, 129)' },
    { text: STORED, color: NEUTRAL, dot: NEUTRAL },
  ]);
  assert.equal(await page.locator('.latest b').count(), 0, 'the stored text is not read as markup');
  // The ring and its legend count the statuses the till lists.
  assert.equal(await page.locator('.ring text').first().textContent(), '1');

  await page.click('.nav a[href="#/repairs"]');
  await page.waitForSelector('.kb .col');
  assert.equal(await page.locator('.kb .col').count(), 5);
  assert.equal(await page.locator('.rcard', { hasText: known.reference }).count(), 1);
  assert.equal(await page.locator('.rcard', { hasText: odd.reference }).count(), 0, 'a status off the board has no column');

  await page.click('.nav a[href="#/history"]');
  await page.waitForSelector('#view tbody tr');
  const row = page.locator('#view tbody tr', { hasText: odd.reference });
  assert.deepEqual(await badges(page, `#view tbody tr:has-text("${odd.reference}")`), [{ text: STORED, color: NEUTRAL, dot: NEUTRAL }]);

  // Its drawer opens with the stored status chosen in the list.
  await row.click();
  await page.waitForSelector('#modal select');
  assert.deepEqual(await badges(page, '#modal .drawer-head'), [{ text: STORED, color: NEUTRAL, dot: NEUTRAL }]);
  assert.equal(await page.locator('#modal select').inputValue(), STORED);
  assert.equal(await page.locator('#modal select option:checked').textContent(), STORED);
  assert.equal(await page.locator('#modal select option').count(), 8);

  for (const kind of ['ticket', 'label']) {
    const paper = await env.open({ wait: null, lang: null });
    await paper.goto(`${env.app.url}print.html?kind=${kind}&id=${odd.id}`);
    await paper.waitForSelector('body[data-ready]');
    assert.equal(await paper.evaluate(() => document.body.dataset.ready), 'yes', kind);
    assert.deepEqual(paper.errors, [], kind);
  }
  assert.deepEqual(page.errors, []);
  await env.api(`/repairs/${odd.id}`, 'DELETE');
  await env.api(`/repairs/${known.id}`, 'DELETE');
});

test('the board lays out the columns the till names and each card moves on to the next step it names, known or not', async () => {
  const waiting = await seedRepair(env, { deviceModel: 'Galaxy S9' });
  const done = await seedRepair(env, { deviceModel: 'iPhone 8', status: 'COMPLETED' });
  const page = await openWithStatus((status) => ({
    ...status,
    statuses: [...status.statuses, 'ON_HOLD'],
    boardStatuses: ['ON_HOLD', 'DEPOSITED', 'COMPLETED'],
    nextStatus: { DEPOSITED: 'ON_HOLD' },
  }), { hash: '#/repairs' });

  const heads = await page.locator('.kb .col h3').evaluateAll((hs) => hs.map((h) => [h.textContent, getComputedStyle(h.querySelector('.dot')).backgroundColor]));
  assert.deepEqual(heads, [['ON_HOLD', NEUTRAL], ['Déposé', 'rgb(148, 163, 184)'], ['Terminé', 'rgb(16, 185, 129)']]);
  // A status without a next step offers no step button.
  assert.equal(await page.locator('.rcard', { hasText: done.reference }).locator('.rcard-next').count(), 0);

  await page.locator('.rcard', { hasText: waiting.reference }).locator('.rcard-next', { hasText: 'ON_HOLD' }).click();
  await page.waitForFunction((ref) => document.querySelector('.kb .col').textContent.includes(ref), waiting.reference);
  assert.equal((await env.api(`/repairs/${waiting.id}`)).status, 'ON_HOLD');

  // The history offers it among its status chips, the reports' ring among its legend.
  await page.click('.nav a[href="#/history"]');
  await page.waitForSelector('#view .chip');
  assert.deepEqual((await page.locator('#view .history-chips .chip').allTextContents()).slice(-2), ['Non réparé', 'ON_HOLD']);
  await page.click('#view .chip:text-is("ON_HOLD")');
  assert.deepEqual(await page.locator('#view tbody .history-ref').allTextContents(), [waiting.reference]);
  await page.click('.nav a[href="#/reports"]');
  await page.click('#view .chip:text-is("Tous")');
  assert.equal(await page.locator('.legend-line', { hasText: 'ON_HOLD' }).locator('b').textContent(), '1 (50%)');
  assert.deepEqual(page.errors, []);
  await env.api(`/repairs/${waiting.id}`, 'DELETE');
  await env.api(`/repairs/${done.id}`, 'DELETE');
});

test('the new-repair form suggests the default faults the till names when the shop has none of its own', async () => {
  await env.api('/settings', 'POST', { ...(await env.api('/settings')), issuePresets: [] });
  const page = await openWithStatus((status) => ({
    ...status, defaultSettings: { ...status.defaultSettings, issuePresets: ['Écran', 'Batterie'] },
  }), { hash: '#/repairs' });
  await page.click('#view .btn-primary');
  assert.deepEqual(await page.locator('#modal datalist#issues option').evaluateAll((os) => os.map((o) => o.value)), ['Écran', 'Batterie']);
});

test('the backup password asks for as many characters as the till names, in the hint and before sending', async () => {
  const page = await openWithStatus((status) => ({ ...status, backupPasswordMinLength: 12 }), { hash: '#/settings' });
  const sent = [];
  page.on('request', (req) => { if (req.url().endsWith('/api/backup/password')) sent.push(req); });
  const backups = page.locator('#view .settings-section', { hasText: 'Sauvegardes' });
  assert.match(await backups.locator('.hint').first().textContent(), /^12 caractères au moins ;/);
  for (const input of await backups.locator('input[type=password]').all()) await input.fill('onze-lettre');
  await backups.locator('button:has-text("Définir le mot de passe")').click();
  assert.equal(await backups.locator('.form-note.bad').first().textContent(), 'Mot de passe trop court : 12 caractères au moins.');
  assert.equal(sent.length, 0);
});
