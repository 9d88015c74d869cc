// Requests that fail part-way, time out or find the till stopped: the action
// stops at the failing step, nothing after it happens, the user is told why,
// the button comes back and the dialog keeps what the user typed.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setup, seedRepair, until } from './fixture.mjs';

let env;
before(async () => {
  env = await setup();
  await env.api('/settings', 'POST', { technicians: ['Karim'] });
});
after(() => env?.teardown());

const seed = (fields) => seedRepair(env, { technicianName: 'Karim', ...fields });

// Makes the page's requests matching method and path fail with a 500,
// counting how many were refused.
async function failRequests(page, method, pathPattern) {
  const matches = (url) => pathPattern.test(url.pathname);
  const handler = (route) => {
    if (route.request().method() !== method) return route.continue();
    refused.count++;
    return route.fulfill({ status: 500, contentType: 'application/json', body: '{}' });
  };
  const refused = { count: 0, stop: () => page.unroute(matches, handler) };
  await page.route(matches, handler);
  return refused;
}


// Gives a stopped action the time to show that nothing follows.
const settle = () => new Promise((res) => setTimeout(res, 300));

const modalOpen = (page) => page.evaluate(() => !document.getElementById('modal').classList.contains('hidden'));
// The error toast's text, or null when none is shown.
const errorToast = (page) => page.evaluate(() => {
  const el = document.getElementById('toast');
  return !el.classList.contains('hidden') && el.classList.contains('err') ? el.textContent : null;
});

test('a refused creation leaves the form open with its contents, and it can be sent again', async () => {
  const page = await env.open({ hash: '#/repairs' });
  const refused = await failRequests(page, 'POST', /^\/api\/repairs$/);
  await page.click('.btn-primary:has-text("Nouveau dossier")');
  await page.fill('#modal input[list="models"]', 'Huawei P30');
  await page.click('#modal button:has-text("Créer le dossier")');
  await until(async () => (await errorToast(page)) !== null, 'the error toast');
  assert.equal(refused.count, 1);
  assert.equal(await modalOpen(page), true);
  assert.equal(await page.inputValue('#modal input[list="models"]'), 'Huawei P30');
  assert.equal(await errorToast(page), 'La demande a échoué (HTTP 500).');

  await refused.stop();
  await page.click('#modal button:has-text("Créer le dossier")');
  await page.waitForFunction(() => document.getElementById('modal').classList.contains('hidden'));
  assert.equal((await env.api('/repairs')).filter((r) => r.deviceModel === 'Huawei P30').length, 1);
});

test('a refused deposit leaves the repair recorded without it, and the board as it was', async () => {
  const page = await env.open({ hash: '#/repairs' });
  const refused = await failRequests(page, 'POST', /\/payment$/);
  await page.click('.btn-primary:has-text("Nouveau dossier")');
  await page.fill('#modal input[list="models"]', 'Honor 90');
  await page.locator('#modal .field', { hasText: 'Versé' }).locator('input').fill('500');
  await page.click('#modal button:has-text("Créer le dossier")');
  await until(async () => (await errorToast(page)) !== null, 'the error toast');
  const stored = (await env.api('/repairs')).find((r) => r.deviceModel === 'Honor 90');
  assert.ok(stored, 'the repair exists');
  assert.deepEqual(stored.payments, []);
  assert.equal(await modalOpen(page), true);
  assert.equal(await page.locator('.rcard', { hasText: 'Honor 90' }).count(), 0, 'the list was not reloaded');
  assert.equal(await errorToast(page), 'La demande a échoué (HTTP 500).');

  // Sent again, only the deposit goes: the device is not recorded twice.
  await refused.stop();
  await page.click('#modal button:has-text("Créer le dossier")');
  await page.waitForFunction(() => document.getElementById('modal').classList.contains('hidden'));
  const all = (await env.api('/repairs')).filter((r) => r.deviceModel === 'Honor 90');
  assert.deepEqual(all.map((r) => r.amountPaid), [500]);
});

test('a hand-back whose payment is refused changes no status; one whose status is refused keeps the payment', async () => {
  const cases = [
    // failing request, amount paid afterwards, status afterwards
    [/\/payment$/, 1000, 'COMPLETED'],
    [/\/status$/, 6000, 'COMPLETED'],
  ];
  for (const [failing, paid, status] of cases) {
    const r = await seed({ deviceModel: 'Vivo Y20', price: 6000, paid: 1000, status: 'COMPLETED' });
    const page = await env.open({ hash: '#/repairs' });
    const refused = await failRequests(page, 'POST', failing);
    await page.locator('.rcard', { hasText: r.reference }).locator('button').click();
    await page.click('#modal button:has-text("Confirmer la remise")');
    await until(() => refused.count === 1, 'the refused request');
    await settle();
    const after = await env.api(`/repairs/${r.id}`);
    assert.deepEqual([after.amountPaid, after.status], [paid, status], String(failing));
    assert.equal(await modalOpen(page), true, 'the pick-up dialog stays');
    assert.equal(await errorToast(page), 'La demande a échoué (HTTP 500).');
    const confirm = page.locator('#modal button:has-text("Confirmer la remise")');
    assert.equal(await confirm.isEnabled(), true);
    // Pressed again once the till takes it: the money is recorded once, whichever step failed.
    await refused.stop();
    await confirm.click();
    await page.waitForSelector('#modal .pickup-done');
    const settled = await env.api(`/repairs/${r.id}`);
    assert.deepEqual([settled.status, settled.payments.map((p) => p.amount)], ['PICKED_UP', [1000, 5000]], String(failing));
  }
});

test('a refused next step leaves the card where it was', async () => {
  const r = await seed({ deviceModel: 'Xiaomi 12' });
  const page = await env.open({ hash: '#/repairs' });
  const refused = await failRequests(page, 'POST', /\/status$/);
  await page.evaluate(() => { document.querySelector('.kb').dataset.mark = 'drawn'; });
  await page.locator('.rcard', { hasText: r.reference }).locator('button').click();
  await until(() => refused.count === 1, 'the refused request');
  await settle();
  assert.equal(await page.locator('.kb[data-mark="drawn"]').count(), 1, 'the board was not redrawn');
  assert.equal((await env.api(`/repairs/${r.id}`)).status, 'DEPOSITED');
  assert.equal(await errorToast(page), 'La demande a échoué (HTTP 500).');
  assert.equal(await page.locator('.rcard', { hasText: r.reference }).locator('button').isEnabled(), true);
});

test('a change the till cannot write to disk is reported as not saved, in the page language', async () => {
  const r = await seed({ deviceModel: 'Realme 9' });
  const page = await env.open({ hash: '#/repairs', lang: 'ar' });
  await page.route((url) => url.pathname.endsWith('/status'), (route) => route.fulfill({
    status: 503, contentType: 'application/json; charset=utf-8', body: '{"error":"NOT_SAVED"}\n',
  }));
  await page.locator('.rcard', { hasText: r.reference }).locator('button').click();
  await until(async () => (await errorToast(page)) !== null, 'the error toast');
  assert.equal(await errorToast(page), 'تعذّر الحفظ على القرص: لم يتغيّر شيء.');
});

test('a frozen answer times out: the toast says so, the button comes back, the dialog keeps its text', async () => {
  const page = await env.open({ hash: '#/repairs' });
  // The request is held and never answered.
  await page.route((url) => url.pathname === '/api/repairs', (route) => (route.request().method() === 'POST' ? undefined : route.continue()));
  await page.click('.btn-primary:has-text("Nouveau dossier")');
  await page.fill('#modal input[list="models"]', 'Moto G54');
  await page.locator('#modal .field', { hasText: 'Prix' }).locator('input').fill('7 000');
  const create = page.locator('#modal button:has-text("Créer le dossier")');
  await create.click();
  assert.equal(await create.isDisabled(), true, 'greyed while the request runs');
  await page.waitForFunction(() => [...document.querySelectorAll('#modal button')]
    .some((b) => b.textContent === 'Créer le dossier' && !b.disabled), null, { timeout: 20000 });
  assert.equal(await errorToast(page), "La caisse n'a pas répondu en 15 secondes. Vérifiez puis réessayez.");
  assert.equal(await page.inputValue('#modal input[list="models"]'), 'Moto G54');
  assert.equal(await page.locator('#modal .field', { hasText: 'Prix' }).locator('input').inputValue(), '7 000');
});

// Last in this file: it stops the till itself.
test('with the till stopped, the board button and the form say so and keep everything', async () => {
  const r = await seed({ deviceModel: 'Tecno Spark' });
  const page = await env.open({ hash: '#/repairs' });
  await page.click('.btn-primary:has-text("Nouveau dossier")');
  await page.fill('#modal input[list="models"]', 'Itel A70');
  await page.fill('#modal textarea', 'écran fissuré');
  await env.app.stop();

  await page.click('#modal button:has-text("Créer le dossier")');
  await until(async () => (await errorToast(page)) !== null, 'the error toast');
  assert.equal(await errorToast(page), "La caisse ne répond pas : rien n'a été enregistré. Réessayez.");
  assert.equal(await page.locator('#modal button:has-text("Créer le dossier")').isEnabled(), true);
  assert.equal(await page.inputValue('#modal input[list="models"]'), 'Itel A70');
  assert.equal(await page.inputValue('#modal textarea'), 'écran fissuré');

  await page.click('#modal button:has-text("Annuler")');
  await page.evaluate(() => { document.getElementById('toast').classList.add('hidden'); });
  const next = page.locator('.rcard', { hasText: r.reference }).locator('button');
  await next.click();
  await until(async () => (await errorToast(page)) !== null, 'the error toast');
  assert.equal(await next.isEnabled(), true);
  assert.deepEqual(page.errors, []);
});
