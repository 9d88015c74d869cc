// Text that users type goes through the form, the board, the drawer, the
// pick-up dialog, the payments, the day's closing and the toast as text,
// never as markup.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setup } from './fixture.mjs';

const MARKUP = (what) => `<img src=x onerror="window.__hit=(window.__hit||0)+1" alt="${what}">`;

let env;
before(async () => {
  env = await setup({ storeName: MARKUP('shop') });
  await env.api('/settings', 'POST', {
    refPrefix: '<b>R</b>',
    technicians: [MARKUP('tech')],
    deviceModels: [MARKUP('model')],
    issuePresets: [MARKUP('preset')],
  });
});
after(() => env?.teardown());

const injected = (page) => page.evaluate(() => ({
  hits: window.__hit || 0,
  images: [...document.querySelectorAll('img')].filter((i) => !i.src.endsWith('/logo-dark.svg')).length,
  bold: document.querySelectorAll('#view b:not(.ltr), .topbar b, #modal b, #toast b').length,
}));

test('typed markup shows as plain text in the form, the board, the drawer, the pick-up dialog and the toast', async () => {
  const page = await env.open({ hash: '#/repairs' });
  let alerts = 0;
  page.on('dialog', (d) => { alerts++; return d.dismiss(); });
  await page.click('.btn-primary:has-text("Nouveau dossier")');
  const typed = {
    model: MARKUP('m'), issue: MARKUP('i1'), issue2: MARKUP('i2'), issue3: MARKUP('i3'),
    name: MARKUP('n'), phone: '<script>0551</script>', notes: MARKUP('notes'),
  };
  const issues = page.locator('#modal input[list="issues"]');
  await page.fill('#modal input[list="models"]', typed.model);
  await issues.nth(0).fill(typed.issue);
  await issues.nth(1).fill(typed.issue2);
  await issues.nth(2).fill(typed.issue3);
  await page.locator('#modal .field', { hasText: 'Nom' }).locator('input').fill(typed.name);
  await page.fill('#modal input[type="tel"]', typed.phone);
  await page.locator('#modal .field', { hasText: 'Prix' }).locator('input').fill('5000');
  await page.locator('#modal .field', { hasText: 'Versé' }).locator('input').fill('1000');
  await page.fill('#modal textarea', typed.notes);
  assert.equal(await page.locator('#modal .form-grid:not(.device-grid) > .field.full button').textContent(), MARKUP('tech'), 'technician button');
  assert.equal(await page.getAttribute('#modal input[list="models"]', 'placeholder'), MARKUP('model'));
  assert.equal(await page.locator('#models option').getAttribute('value'), MARKUP('model'));
  await page.click('#modal button:has-text("Créer le dossier")');
  await page.waitForFunction(() => document.getElementById('modal').classList.contains('hidden'));
  assert.equal(await page.locator('#toast').textContent(), '<b>R</b>-1001');
  assert.equal(await page.locator('.topbar h1').textContent(), MARKUP('shop'));

  const card = page.locator('.rcard').first();
  assert.equal(await card.locator('.mdl').textContent(), typed.model);
  assert.equal(await card.locator('.iss').textContent(), [typed.issue, typed.issue2, typed.issue3].join('  +  '));
  assert.equal(await card.locator('.meta .ltr').first().textContent(), typed.phone);
  assert.equal(await card.locator('.call').getAttribute('href'), 'tel:0551');

  await card.locator('.mdl').click();
  await page.waitForSelector('#modal select');
  assert.equal(await page.locator('#modal h2').textContent(), typed.model);
  const drawerText = await page.locator('#modal').textContent();
  for (const value of [typed.name, typed.notes, MARKUP('tech'), typed.phone]) {
    assert.ok(drawerText.includes(value), 'drawer shows ' + value);
  }
  await page.click('#modal .card button:has-text("Modifier")');
  await page.waitForSelector('#modal h2:has-text("Modifier")');
  assert.equal(await page.locator('#modal textarea').inputValue(), typed.notes);
  await page.click('#modal button:has-text("Annuler")');
  await page.waitForSelector('#modal select');
  await page.selectOption('#modal select', 'PICKED_UP');
  await page.waitForSelector('#modal h2:has-text("Remise au client")');
  assert.equal(await page.locator('#modal .sub').textContent(), '<b>R</b>-1001 · ' + typed.model);

  // A payment's note: in the drawer's list and in the day's closing.
  await page.evaluate(async () => (await import('/app/dialog.js')).closeModal());
  await card.locator('.mdl').click();
  await page.click('#modal button:has-text("Ajouter un paiement")');
  await page.fill('#modal input.payment-note-input', MARKUP('note'));
  await page.click('#modal .payment-form button:has-text("Enregistrer")');
  await page.waitForFunction(() => document.querySelectorAll('#modal .payment-line').length === 2);
  assert.equal(await page.locator('#modal .payment-note').textContent(), MARKUP('note'));
  assert.deepEqual(await injected(page), { hits: 0, images: 0, bold: 0 });
  await page.evaluate(async () => (await import('/app/dialog.js')).closeModal());
  await page.click('.nav a[href="#/reports"]');
  const closingText = await page.locator('.closing-lines').textContent();
  for (const value of [MARKUP('note'), typed.name, '<b>R</b>-1001']) assert.ok(closingText.includes(value), 'closing shows ' + value);

  assert.deepEqual(await injected(page), { hits: 0, images: 0, bold: 0 });
  assert.equal(alerts, 0);
  assert.deepEqual(page.errors, []);
});
