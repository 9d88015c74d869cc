// The device's details taken at the counter, against the real till: the
// IMEI check, the passcode typed or drawn, kept hidden in the drawer and
// out of the search, the accessories, the condition and the warranty, in
// the new-repair form, the drawer and the edit dialog, in both languages.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setup, recordChanges, seedRepair } from './fixture.mjs';

let env;
before(async () => {
  env = await setup({ storeName: 'Atelier Nour' });
  await env.api('/settings', 'POST', { technicians: ['Karim'], warrantyDays: 60 });
});
after(() => env?.teardown());

const waitModalClosed = (page) => page.waitForFunction(() => document.getElementById('modal').classList.contains('hidden'));

test('a 15-digit IMEI is checked with its Luhn digit, anything else is left alone', async () => {
  const page = await env.open();
  const cases = [
    ['valid', '490154203237518', true],
    ['valid, with spaces', '4901 5420 3237 518', true],
    ['valid, another', '356938035643809', true],
    ['wrong check digit', '490154203237519', false],
    ['two digits swapped', '490154203273518', false],
    ['14 digits: a serial', '49015420323751', null],
    ['letters: a serial', 'F2LXK0ABHG7F', null],
    ['empty', '', null],
  ];
  for (const [name, text, want] of cases) {
    assert.equal(await page.evaluate(async (x) => (await import('/app/device.js')).imeiCheck(x), text), want, name);
  }
});

test('the new-repair form records the details, the drawer hides the passcode until asked', async () => {
  const page = await env.open({ hash: '#/repairs' });
  const sent = recordChanges(page);
  await page.click('.btn-primary:has-text("Nouveau dossier")');
  await page.fill('#modal input[list="models"]', 'Galaxy A52');
  await page.click('#modal summary:has-text("Détails de l\'appareil")');
  const details = page.locator('#modal .device-details');
  assert.equal(await details.locator('.field', { hasText: 'Garantie' }).locator('input').inputValue(), '60',
    "the shop's warranty is the default");

  const imei = details.locator('.field', { hasText: 'IMEI' }).locator('input');
  await imei.fill('490154203237519');
  assert.equal(await details.locator('.imei-note').first().textContent(), 'IMEI invalide : chiffre de contrôle incorrect');
  await imei.fill('490154203237518');
  assert.equal(await details.locator('.imei-note').first().textContent(), '');
  await imei.fill('490154203237519');

  await details.locator('button:has-text("Schéma")').click();
  for (const dot of [1, 2, 3, 6, 9, 3]) await details.locator(`circle[data-dot="${dot}"]`).click();
  assert.equal(await details.locator('.pattern-seq').textContent(), '1 → 2 → 3 → 6 → 9', 'a dot is used once');
  await details.locator('label.acc:has-text("Chargeur") input').check();
  await details.locator('label.acc:has-text("Carte SIM") input').check();
  await details.locator('.field', { hasText: 'État' }).locator('input').fill('Dos fissuré');
  await env.screenshot(page, 'new-repair-details-fr');
  await page.click('#modal button:has-text("Karim")');
  await page.click('#modal button:has-text("Créer le dossier")');
  await waitModalClosed(page);

  assert.deepEqual(sent.at(-1)[2], {
    deviceModel: 'Galaxy A52', issue: '', technicianName: 'Karim', price: null,
    imei: '490154203237519', passcode: 'pattern:1-2-3-6-9', accessories: ['charger', 'sim'],
    condition: 'Dos fissuré', warrantyDays: 60,
  });
  const [stored] = await env.api('/repairs');
  assert.equal(stored.passcode, undefined, 'the list never holds the passcode');
  assert.deepEqual(await env.api(`/repairs/${stored.id}/passcode`), { passcode: 'pattern:1-2-3-6-9' });

  // The drawer: the IMEI flagged, the passcode hidden, then drawn on request.
  await page.locator('.rcard', { hasText: stored.reference }).locator('.mdl').click();
  const modal = page.locator('#modal');
  await modal.locator('.passcode').waitFor();
  assert.equal(await modal.locator('.passcode').textContent(), '••••Afficher');
  assert.match(await modal.textContent(), /IMEI invalide/);
  assert.match(await modal.textContent(), /Chargeur, Carte SIM/);
  assert.match(await modal.textContent(), /60 jours/);
  await modal.locator('.passcode button').click();
  assert.equal(await modal.locator('.pattern-shown').textContent(), '1 → 2 → 3 → 6 → 9');
  assert.equal(await modal.locator('.pattern-shown circle.on').count(), 5);
  await env.screenshot(page, 'drawer-details-fr');

  // The edit dialog: a typed code replaces the pattern, accessories cleared.
  await modal.locator('button:has-text("Modifier")').first().click();
  // The editor starts from the kept pattern, read on its own.
  await page.locator('#modal h2:has-text("Modifier")').waitFor();
  assert.equal(await page.locator('#modal circle.on').count(), 5);
  await page.locator('#modal button:has-text("Code / mot de passe")').click();
  await page.locator('#modal .pass-kinds + input').fill('778899');
  const checked = page.locator('#modal label.acc input:checked');
  while (await checked.count()) await checked.first().uncheck();
  await page.click('#modal button:has-text("Enregistrer")');
  await page.locator('#modal .passcode').waitFor();
  const patch = sent.at(-1);
  assert.equal(patch[0], 'PATCH');
  const { passcode, accessories, imei: sentImei, warrantyDays } = patch[2];
  assert.deepEqual({ passcode, accessories, imei: sentImei, warrantyDays },
    { passcode: '778899', accessories: [], imei: '490154203237519', warrantyDays: 60 });
  const edited = await env.api(`/repairs/${stored.id}`);
  assert.equal(edited.passcode, undefined);
  assert.deepEqual(await env.api(`/repairs/${stored.id}/passcode`), { passcode: '778899' });
  assert.equal(edited.accessories, undefined, 'no accessories: the key is left out');
  assert.deepEqual([...page.errors], []);
});

test('the passcode is never found by the search nor shown in the lists', async () => {
  await seedRepair(env, { technicianName: 'Karim', deviceModel: 'Nokia 3310', passcode: '246813' });
  const page = await env.open({ hash: '#/history' });
  const search = page.locator('#view input[type="text"]').first();
  const rows = () => page.locator('#view tbody tr:not(.none)').count();
  await search.fill('Nokia 3310');
  await page.waitForFunction(() => document.querySelectorAll('#view tbody tr:not(.none)').length === 1);
  await search.fill('246813');
  await page.waitForFunction(() => document.querySelectorAll('#view tbody tr:not(.none)').length === 0);
  assert.equal(await rows(), 0);
  for (const hash of ['#/history', '#/repairs', '#/dashboard', '#/waiting']) {
    const view = await env.open({ hash });
    assert.doesNotMatch(await view.locator('#view').textContent(), /246813/, hash);
  }
});

test('the details in Arabic', async () => {
  const page = await env.open({ hash: '#/repairs', lang: 'ar' });
  await page.click('.btn-primary:has-text("ملف جديد")');
  await page.click('#modal summary');
  await page.locator('#modal .device-details button:has-text("نمط")').click();
  for (const dot of [7, 5, 3]) await page.locator(`#modal circle[data-dot="${dot}"]`).click();
  assert.equal(await page.locator('#modal summary').textContent(), 'تفاصيل الجهاز');
  assert.deepEqual(await page.locator('#modal label.acc').allTextContents(),
    ['شاحن', 'غلاف', 'شريحة SIM', 'بطاقة ذاكرة', 'علبة', 'أخرى']);
  await env.screenshot(page, 'new-repair-details-ar');
  assert.deepEqual(page.errors, []);
});
