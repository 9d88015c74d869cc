// The "ready" message against the real till: phones put in international
// form with the shop's country code, the shop's wording filled in, the
// WhatsApp and SMS links on finished repairs in the drawer, the board and
// the waiting view, the time it was sent, and its settings, in both
// languages.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setup, recordChanges, seedRepair, plain } from './fixture.mjs';

let env;
before(async () => {
  env = await setup({ storeName: 'Atelier Nour' });
  await env.api('/settings', 'POST', { technicians: ['Karim'] });
});
after(() => env?.teardown());

const seed = (fields) => seedRepair(env, { technicianName: 'Karim', deviceModel: 'Redmi Note 11', ...fields });

test('phones are put in international form with the shop country code', async () => {
  const page = await env.open();
  const cases = [
    ['national number', '0551 23 45 67', '+213', '213551234567'],
    ['already international', '+33 6 12 34 56 78', '+213', '33612345678'],
    ['international with 00', '00216 98 123 456', '+213', '21698123456'],
    ['Arabic-Indic digits', '٠٥٥١٢٣٤٥٦٧', '+213', '213551234567'],
    ['Persian digits and dashes', '۰۵۵۱-۲۳-۴۵-۶۷', '+213', '213551234567'],
    ['another country code', '0551234567', '+216', '216551234567'],
    ['no code set', '0551234567', '', '213551234567'],
    ['no digit', 'pas de numéro', '+213', ''],
    ['trunk 0 after the country code', '+213 0661 22 33 44', '+213', '213661223344'],
    ['country code typed without +', '213661223344', '+213', '213661223344'],
    ['00 and trunk 0', '00213 0661 22 33 44', '+213', '213661223344'],
    ['national without its trunk 0', '661 22 33 44', '+213', '213661223344'],
    ['short number that begins like the code', '213 45 67', '+213', '2132134567'],
    ['another shop country, its code without +', '21698123456', '+216', '21698123456'],
    ['another shop country, trunk 0 after +', '+216 098 123 456', '+216', '21698123456'],
    ['a foreign + number keeps its trunk digits', '+33 06 12 34 56 78', '+213', '330612345678'],
  ];
  for (const [name, phone, code, want] of cases) {
    assert.equal(await page.evaluate(async ([p, c]) => (await import('/app/phone.js')).internationalPhone(p, c), [phone, code]), want, name);
  }
});

test('the message fills the shop wording, its default in each language', async () => {
  const r = { customerName: 'Amine', deviceModel: 'iPhone 11', reference: 'TR-1042', price: 9000, amountPaid: 2000 };
  const page = await env.open();
  const text = (template) => page.evaluate(async ([rep, tpl]) => (await import('/app/dialogs/ready-message.js')).readyMessageText(rep, tpl ?? undefined), [r, template]);
  assert.equal(plain(await text(null)),
    'Bonjour Amine, votre iPhone 11 (réf. TR-1042) est prêt. Reste à payer : 7 000 DA. Atelier Nour');
  assert.equal(plain(await text('{name}: {model} {unknown} {shop}')), 'Amine: iPhone 11 {unknown} Atelier Nour');
  assert.equal(plain(await text('Salut {name} , {model}')), 'Salut Amine , iPhone 11', 'an empty field leaves no double space');
  const arabic = await env.open({ lang: 'ar' });
  assert.equal(plain(await arabic.evaluate(async (rep) => (await import('/app/dialogs/ready-message.js')).readyMessageText(rep), r)),
    'مرحباً Amine، جهازك iPhone 11 (المرجع TR-1042) جاهز. المبلغ المتبقي: 7 000 DA. Atelier Nour');
});

test('a finished repair sends the message from the drawer, which then shows when', async () => {
  const r = await seed({ customerName: 'Amine', customerPhone: '0551 23 45 67', price: 5000, paid: 1000, status: 'COMPLETED' });
  const page = await env.open({ hash: '#/repairs' });
  await page.context().route('https://wa.me/**', (route) => route.fulfill({ body: 'ok' }));
  const sent = recordChanges(page);
  const card = page.locator('.rcard', { hasText: r.reference });
  assert.equal(await card.locator('.ready-link').count(), 2, 'the board card offers it');
  await card.locator('.mdl').click();
  const links = page.locator('#modal .ready-link');
  await links.first().waitFor();
  const hrefs = await links.evaluateAll((as) => as.map((a) => a.getAttribute('href')));
  const text = encodeURIComponent('Bonjour Amine, votre Redmi Note 11 (réf. ' + r.reference + ') est prêt. Reste à payer : ');
  assert.ok(hrefs[0].startsWith('https://wa.me/213551234567?text=' + text), hrefs[0]);
  assert.ok(hrefs[1].startsWith('sms:+213551234567?body=' + text), hrefs[1]);
  const [popup] = await Promise.all([page.waitForEvent('popup'), links.first().click()]);
  assert.ok(popup.url().startsWith('https://wa.me/213551234567'), 'the link leaves the page: ' + popup.url());
  await page.waitForFunction(() => document.getElementById('modal').textContent.includes('Message « prêt » envoyé'));
  assert.deepEqual(sent.at(-1), ['POST', `/api/repairs/${r.id}/ready-message`, null]);
  assert.ok((await env.api(`/repairs/${r.id}`)).readyMessageAt, 'the till keeps the time');
  await env.screenshot(page, 'drawer-ready-fr');
  assert.deepEqual(page.errors, []);
});

test('only finished repairs with a phone offer it, on the board and in the waiting view', async () => {
  const noPhone = await seed({ status: 'COMPLETED' });
  const inShop = await seed({ customerPhone: '0770 11 22 33', status: 'IN_PROGRESS' });
  const done = await seed({ customerPhone: '0770 11 22 33', status: 'COMPLETED' });
  const page = await env.open({ hash: '#/repairs' });
  const links = (ref) => page.locator('.rcard', { hasText: ref }).locator('.ready-link').count();
  assert.equal(await links(noPhone.reference), 0);
  assert.equal(await links(inShop.reference), 0);
  assert.equal(await links(done.reference), 2);
  const waiting = await env.open({ hash: '#/waiting', lang: 'ar' });
  const row = waiting.locator('#view .waiting').first().locator('tr', { hasText: done.reference });
  assert.deepEqual(await row.locator('.ready-link').allTextContents(), ['جاهز: واتساب', 'جاهز: رسالة SMS']);
  await env.screenshot(waiting, 'waiting-ready-ar');
});

test('the settings keep the country code, the wording and the papers', async () => {
  const page = await env.open({ hash: '#/settings' });
  const section = page.locator('#view .settings-section');
  await section.locator('.field', { hasText: 'Indicatif' }).locator('input').fill('+216');
  await section.locator('.field', { hasText: 'Garantie' }).locator('input').fill('30');
  await section.locator('.field', { hasText: 'Format du ticket' }).locator('select').selectOption('A4');
  await section.locator('.field', { hasText: "Taille de l'étiquette" }).locator('select').selectOption('40x25');
  await section.locator('.field', { hasText: '(FR)' }).locator('textarea').fill('Votre {model} est prêt, {name}.');
  await env.screenshot(page, 'settings-counter-fr');
  await page.click('#view button:has-text("Enregistrer")');
  await page.waitForSelector('#toast:not(.hidden)');
  const saved = await env.api('/settings');
  assert.deepEqual(
    [saved.countryCode, saved.warrantyDays, saved.ticketFormat, saved.labelSize, saved.readyMessageFr, saved.readyMessageAr],
    ['+216', 30, 'A4', '40x25', 'Votre {model} est prêt, {name}.', undefined]);
  assert.equal(saved.technicians[0], 'Karim', 'the other settings are kept');
  await env.api('/settings', 'POST', { ...saved, countryCode: '', readyMessageFr: '', warrantyDays: null });
  assert.deepEqual(page.errors, []);
});
