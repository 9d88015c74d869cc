// The settings view against the real till: the list editor's rules, the
// save and what the other screens make of it, a refused save, and the
// shop name that changes only after a question.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setup, exposeState, recordChanges, until } from './fixture.mjs';

let env;
before(async () => { env = await setup({ storeName: 'Atelier Nour' }); });
after(() => env?.teardown());

const editor = (page, n) => page.locator('#view .tags').nth(n);
const entries = (page, n) => editor(page, n).locator('.chip').evaluateAll((cs) => cs.map((c) => c.firstChild.textContent));
const toastShown = (page) => page.evaluate(() => !document.getElementById('toast').classList.contains('hidden'));

test('the list editor adds on Enter, a typed comma and leaving the input; trims; refuses repeats in any case and clears them', async () => {
  await env.api('/settings', 'POST', { deviceModels: ['iPhone 13'], technicians: [] });
  const page = await env.open({ hash: '#/settings' });
  const input = editor(page, 0).locator('input');
  assert.equal(await input.getAttribute('placeholder'), 'Tapez puis Entrée');
  // [what is typed, how it is committed, the list after, what the input keeps]
  const cases = [
    ['Redmi Note 11', 'Enter', ['iPhone 13', 'Redmi Note 11'], ''],
    ['  Oppo A54  ', 'Enter', ['iPhone 13', 'Redmi Note 11', 'Oppo A54'], ''],
    // A repeat leaves nothing behind for the next entry to be glued to.
    ['IPHONE 13', 'Enter', ['iPhone 13', 'Redmi Note 11', 'Oppo A54'], ''],
    ['   ', 'Enter', ['iPhone 13', 'Redmi Note 11', 'Oppo A54'], ''],
    ['Nokia', ',', ['iPhone 13', 'Redmi Note 11', 'Oppo A54', 'Nokia'], ''],
    ['Moto G', 'Tab', ['iPhone 13', 'Redmi Note 11', 'Oppo A54', 'Nokia', 'Moto G'], ''],
  ];
  for (const [typed, key, want, left] of cases) {
    await input.fill(typed);
    await input.focus();
    await page.keyboard.press(key);
    assert.deepEqual(await entries(page, 0), want, `${JSON.stringify(typed)} + ${key}`);
    assert.equal(await input.inputValue(), left, `${JSON.stringify(typed)} + ${key} leaves the input`);
  }
  // A pasted comma is part of one entry; only a typed comma separates.
  await input.fill('Galaxy S21, S22');
  await input.press('Enter');
  assert.deepEqual((await entries(page, 0)).slice(-1), ['Galaxy S21, S22']);
  await input.type('A,B');
  assert.deepEqual((await entries(page, 0)).slice(-2), ['Galaxy S21, S22', 'A']);
  assert.equal(await input.inputValue(), 'B');
  await input.fill('');

  // The cross removes its own entry.
  await editor(page, 0).locator('.chip', { hasText: 'Redmi Note 11' }).locator('.tag-x').click();
  assert.deepEqual(await entries(page, 0), ['iPhone 13', 'Oppo A54', 'Nokia', 'Moto G', 'Galaxy S21, S22', 'A']);

  // Nothing is stored before the save, and the page's settings stay as they were.
  assert.deepEqual((await env.api('/settings')).deviceModels, ['iPhone 13']);
  assert.deepEqual(await page.evaluate(async () => (await import('/app/state.js')).shopSettings().deviceModels), ['iPhone 13']);
});

test('saving posts the whole copy, a model typed without Enter included, and the other screens use the new lists', async () => {
  await env.api('/settings', 'POST', { phone: '021 00 00 00', refPrefix: 'AN', deviceModels: ['iPhone 13'], issuePresets: null, technicians: ['Karim'] });
  const page = await env.open({ hash: '#/settings' });
  const sent = [];
  page.on('request', (req) => { if (req.method() === 'POST' && req.url().endsWith('/api/settings')) sent.push(JSON.parse(req.postData())); });

  assert.equal(await page.locator('#view .field', { hasText: 'Nom du magasin' }).locator('input').inputValue(), 'Atelier Nour');
  assert.deepEqual(await page.locator('#view .settings-card .label').allTextContents(), ['Nom du magasin', 'Téléphone', 'Adresse',
    'Modèles de téléphones — Tapez puis Entrée', 'Pannes proposées — Tapez puis Entrée', 'Réparateurs',
    'Préfixe des références — nouveaux dossiers', 'Indicatif du pays', 'Garantie par défaut (jours)', 'Non récupéré après (jours)', 'Format du ticket', "Taille de l'étiquette",
    'Mode de paiement par défaut', 'Conditions imprimées sur le ticket', 'Message « prêt » (FR) — champs : {name} {model} {reference} {balance} {shop}',
    'Message « prêt » (AR) — champs : {name} {model} {reference} {balance} {shop}']);
  await page.locator('#view .field').nth(2).locator('input').fill('12 rue Didouche, Alger');
  await editor(page, 1).locator('input').fill('Écran');
  await editor(page, 1).locator('input').press('Enter');
  await editor(page, 2).locator('.tag-x').click();
  await editor(page, 0).locator('input').fill('Pixel 7');
  await exposeState(page);
  await page.click('#view button:has-text("Enregistrer")');
  await page.waitForFunction(() => appState.shopSettings().address === '12 rue Didouche, Alger');

  assert.equal(sent.length, 1);
  assert.deepEqual(sent[0], {
    storeName: 'Atelier Nour', phone: '021 00 00 00', address: '12 rue Didouche, Alger', refPrefix: 'AN', lang: sent[0].lang,
    deviceModels: ['iPhone 13', 'Pixel 7'], issuePresets: ['Écran'], technicians: [],
  });
  assert.equal(await page.locator('#toast').textContent(), 'Enregistré');
  assert.equal(await toastShown(page), true);
  assert.equal(await page.locator('.topbar h1').textContent(), 'Atelier Nour');
  assert.equal(await editor(page, 0).locator('input').inputValue(), '', 'the view keeps the copy it saved');

  // Without technicians: a free-text input in the form, no chips on the board or in the history.
  await page.click('.nav a[href="#/repairs"]');
  assert.equal(await page.locator('#view .chip').count(), 0);
  await page.click('#view .btn-primary');
  assert.equal(await page.locator('#modal input[placeholder="Réparateur"]').count(), 1);
  await page.evaluate(async () => (await import('/app/dialog.js')).closeModal());
  await page.click('.nav a[href="#/history"]');
  assert.equal(await page.locator('#view .chip.br').count(), 0);
  assert.deepEqual(page.errors, []);
});

test('a refused save keeps the edits on screen, fetches nothing and says so; pressing again sends them', async () => {
  await env.api('/settings', 'POST', { technicians: ['Karim'] });
  const page = await env.open({ hash: '#/settings' });
  let refuse = true;
  let statusAsked = 0;
  await page.route('**/api/settings', (route) => (refuse ? route.fulfill({ status: 500, body: '{}' }) : route.continue()));
  await page.route('**/api/status', (route) => { statusAsked++; return route.continue(); });
  await editor(page, 2).locator('input').fill('Sofiane');
  await editor(page, 2).locator('input').press('Enter');
  await page.click('#view button:has-text("Enregistrer")');
  await page.waitForTimeout(300);
  assert.equal(statusAsked, 0);
  assert.equal(await toastShown(page), true);
  assert.equal(await page.locator('#toast.err').textContent(), 'La demande a échoué (HTTP 500).');
  assert.equal(await page.locator('#view button:has-text("Enregistrer")').isEnabled(), true);
  assert.deepEqual(await entries(page, 2), ['Karim', 'Sofiane']);
  assert.deepEqual((await env.api('/settings')).technicians, ['Karim']);

  refuse = false;
  await exposeState(page);
  await page.click('#view button:has-text("Enregistrer")');
  await page.waitForFunction(() => appState.shopSettings().technicians.length === 2);
  assert.deepEqual((await env.api('/settings')).technicians, ['Karim', 'Sofiane']);
});

test('unsaved edits outlive leaving the view, a redraw and a language switch, until they are saved', async () => {
  await env.api('/settings', 'POST', { technicians: ['Karim'], refPrefix: 'TR' });
  const page = await env.open({ hash: '#/settings' });
  await editor(page, 2).locator('input').fill('Sofiane');
  await editor(page, 2).locator('input').press('Enter');
  const prefix = page.locator('#view .field', { hasText: 'Préfixe des références' });
  // A prefix a barcode cannot carry is refused under its field and not taken.
  await prefix.locator('input').fill('T R');
  assert.equal(await prefix.locator('.field-error').textContent(), 'De 1 à 10 lettres ou chiffres');
  await prefix.locator('input').fill('AN');
  assert.equal(await prefix.locator('.field-error').isVisible(), false);
  assert.equal(await page.locator('#view .settings-unsaved').count(), 0);
  await page.click('.nav a[href="#/repairs"]');
  await page.click('.nav a[href="#/settings"]');
  await page.click('.langtog button:has-text("ع")');
  assert.deepEqual(await entries(page, 2), ['Karim', 'Sofiane']);
  assert.equal(await editor(page, 2).locator('input').getAttribute('placeholder'), 'اكتب ثم اضغط زر الإدخال');
  assert.equal(await page.locator('#view .settings-unsaved').textContent(), 'تعديلات لم تُحفظ بعد');
  assert.deepEqual((await env.api('/settings')).technicians, ['Karim'], 'nothing saved yet');
  await exposeState(page);
  await page.click('#view .settings-save');
  await page.waitForFunction(() => appState.shopSettings().technicians.length === 2);
  const saved = await env.api('/settings');
  assert.deepEqual([saved.technicians, saved.refPrefix], [['Karim', 'Sofiane'], 'AN']);
  // Once saved, the view is drawn from the stored settings again.
  await env.api('/settings', 'POST', { ...saved, technicians: ['Karim'] });
  await page.click('.nav a[href="#/repairs"]');
  await page.evaluate(async () => (await import('/app/api.js')).refreshStatus());
  await page.click('.nav a[href="#/settings"]');
  assert.deepEqual(await entries(page, 2), ['Karim']);
  assert.equal(await page.locator('#view .settings-unsaved').count(), 0);
  // The next repair takes the new prefix.
  assert.match((await env.api('/repairs', 'POST', { deviceModel: 'Moto G' })).reference, /^AN-\d+$/);
  await env.api('/settings', 'POST', { ...saved, refPrefix: 'TR' });
});

test('the shop is renamed after a question; declined, nothing is saved; an empty name is refused at its field', async () => {
  const page = await env.open({ hash: '#/settings' });
  const questions = [];
  let answer = false;
  page.on('dialog', (d) => { questions.push(d.message()); return answer ? d.accept() : d.dismiss(); });
  const sent = recordChanges(page);
  const name = page.locator('#view .field', { hasText: 'Nom du magasin' }).locator('input');
  await name.fill('   ');
  await page.click('#view .settings-save');
  const refusal = page.locator('#view .field', { hasText: 'Nom du magasin' }).locator('.field-error');
  assert.equal(await refusal.textContent(), 'Le nom du magasin est obligatoire');
  assert.equal(await name.evaluate((el) => el === document.activeElement), true);
  assert.deepEqual([questions, sent], [[], []]);

  await name.fill('  Atelier Nour Bis ');
  await page.click('#view .settings-save');
  await until(() => questions.length === 1, 'the question');
  assert.equal(questions[0], 'Le nom du magasin est imprimé sur chaque ticket et envoyé dans chaque message. Le changer en « Atelier Nour Bis » ?');
  assert.deepEqual(sent, [], 'declined: nothing sent');
  assert.equal((await env.api('/settings')).storeName, 'Atelier Nour');

  answer = true;
  await page.click('#view .settings-save');
  await page.waitForFunction(() => document.querySelector('.topbar h1').textContent === 'Atelier Nour Bis');
  assert.deepEqual(sent.map(([method, path]) => method + ' ' + path), ['POST /api/settings/store-name', 'POST /api/settings']);
  assert.equal((await env.api('/settings')).storeName, 'Atelier Nour Bis');
  // A save that keeps the name asks nothing.
  await page.click('#view .settings-save');
  await until(() => sent.length === 3, 'the second save');
  assert.equal(questions.length, 2);
  await env.api('/settings/store-name', 'POST', { storeName: 'Atelier Nour' });
  assert.deepEqual(page.errors, []);
});

test('the default payment method is saved, and a deposit and a pick-up start with it', async () => {
  await env.api('/settings', 'POST', { technicians: ['Karim'] });
  const page = await env.open({ hash: '#/settings' });
  const choice = page.locator('#view .field', { hasText: 'Mode de paiement par défaut' }).locator('select');
  assert.equal(await choice.inputValue(), 'cash', 'cash until the shop chooses');
  assert.deepEqual(await choice.locator('option').allTextContents(), ['Espèces', 'CCP', 'BaridiMob', 'Carte bancaire', 'Virement']);
  await choice.selectOption('baridimob');
  await exposeState(page);
  await page.click('#view button:has-text("Enregistrer")');
  await page.waitForFunction(() => appState.shopSettings().paymentMethod === 'baridimob');
  try {
    assert.equal((await env.api('/settings')).paymentMethod, 'baridimob');
    await page.click('.nav a[href="#/repairs"]');
    await page.click('#view .btn-primary');
    assert.equal(await page.locator('#modal .method-picker').inputValue(), 'baridimob');
    await page.evaluate(async () => (await import('/app/dialog.js')).closeModal());
    const r = await env.api('/repairs', 'POST', { deviceModel: 'Vivo Y21', technicianName: 'Karim', price: 3000 });
    await env.api(`/repairs/${r.id}/status`, 'POST', { status: 'COMPLETED' });
    await page.evaluate(async () => {
      await (await import('/app/api.js')).loadRepairs();
      (await import('/app/shell.js')).renderView();
    });
    await page.locator('.rcard', { hasText: r.reference }).locator('button:has-text("Récupéré")').click();
    assert.equal(await page.locator('#modal .method-picker').inputValue(), 'baridimob');
  } finally {
    await env.api('/settings', 'POST', { ...(await env.api('/settings')), paymentMethod: '' });
  }
  assert.deepEqual(page.errors, []);
});
