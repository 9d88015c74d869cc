// Customers told apart by their phone's number however it was typed, the
// folded search of the history and the clients, a customer's own view, and
// the new-repair form's lookup of returning customers.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setup, recordChanges, plain, seedRepair } from './fixture.mjs';
import { record, hoursAgo, openWithList } from './records.mjs';

let env;
before(async () => {
  env = await setup({ storeName: 'Atelier Nour' });
  await env.api('/settings', 'POST', { technicians: ['Karim'] });
});
after(() => env?.teardown());

test('a phone typed any way gives one key for the shop country code; other numbers do not merge', async () => {
  const page = await env.open();
  const keys = (phones, code) => page.evaluate(async ([list, c]) => {
    const { phoneKey } = await import('/app/phone.js');
    return list.map((p) => phoneKey(p, c));
  }, [phones, code]);
  const same = [
    '0555123456', '0555 12 34 56', '٠٥٥٥ ١٢ ٣٤ ٥٦', '۰۵۵۵-۱۲-۳۴-۵۶', '+213 555 12 34 56', '+213 0555 12 34 56',
    '00213 555 12 34 56', '213555123456', '555 12 34 56', '(0555) 12.34.56',
  ];
  assert.deepEqual(await keys(same, '+213'), same.map(() => '213555123456'));
  const tunisian = ['98 123 456', '+216 98 123 456', '0021698123456', '21698123456'];
  assert.deepEqual(await keys(tunisian, '+216'), tunisian.map(() => '21698123456'));
  const apart = ['0555123456', '0555123457', '0655123456', '+33 555 12 34 56', '21355512345'];
  const got = await keys(apart, '+213');
  assert.equal(new Set(got).size, apart.length, 'different numbers keep different keys: ' + got.join(' '));
  assert.deepEqual(await keys(['', 'pas de numéro'], '+213'), ['', '']);
});

const clientRows = (page) => page.evaluate(() => [...document.querySelectorAll('#view tbody tr')].map((tr) =>
  [...tr.querySelectorAll('td')].map((td) => td.textContent)));

test('the clients view groups one customer per phone and per folded name, with the newest name', async () => {
  const list = [
    record({ customerName: 'أحمد بن يوسف', customerPhone: '٠٥٥٥ ١٢ ٣٤ ٥٦', createdAt: hoursAgo(1) }),
    record({ customerName: 'احمد بن يوسف', customerPhone: '0555123456', createdAt: hoursAgo(5) }),
    record({ customerName: 'Ahmed B.', customerPhone: '+213 555 12 34 56', createdAt: hoursAgo(9) }),
    record({ customerName: 'Ahmed B.', customerPhone: '0555123457', createdAt: hoursAgo(10) }),
    record({ customerName: 'Amel', createdAt: hoursAgo(20) }),
    record({ customerName: 'AMEL ', createdAt: hoursAgo(30) }),
    record({ customerName: 'أمَل', createdAt: hoursAgo(40) }),
    record({ customerName: 'آمـل', createdAt: hoursAgo(45) }),
  ];
  const page = await openWithList(env, list, { hash: '#/clients' });
  assert.deepEqual(await clientRows(page), [
    ['أحمد بن يوسف', '٠٥٥٥ ١٢ ٣٤ ٥٦', '3', '10/03/2026'],
    ['Ahmed B.', '0555123457', '1', '10/03/2026'],
    ['Amel', '—', '2', '09/03/2026'],
    ['أمَل', '—', '2', '08/03/2026'],
  ]);

  // The clients' search finds by name and phone, folded.
  const cases = [
    ['احمد', ['أحمد بن يوسف']],
    ['0555 12 34 56', ['أحمد بن يوسف']],
    ['+213555123457', ['Ahmed B.']],
    ['amel', ['Amel']],
    ['امل', ['أمَل']],
    ['0555 99', []],
  ];
  for (const [query, names] of cases) {
    await page.fill('#view .clients-search', query);
    const rows = await clientRows(page);
    assert.deepEqual(rows.filter((r) => r.length > 1).map((r) => r[0]), names, query);
  }
  assert.deepEqual(page.errors, []);
});

test('a client opens on all their repairs, newest first, with totals and a new repair for them', async () => {
  const list = [
    record({ reference: 'TR-3', customerName: 'Nadia', customerPhone: '0661 22 33 44', deviceModel: 'Redmi 9',
      status: 'IN_PROGRESS', price: 3000, amountPaid: 1000, createdAt: hoursAgo(2) }),
    record({ reference: 'TR-X', customerName: 'Autre', customerPhone: '0770 11 22 33', createdAt: hoursAgo(3) }),
    record({ reference: 'TR-2', customerName: 'Nadia', customerPhone: '+213 661 22 33 44', deviceModel: 'iPhone 8',
      status: 'PICKED_UP', price: 5000, amountPaid: 5000, createdAt: hoursAgo(50) }),
    record({ reference: 'TR-1', customerName: 'Nadia', customerPhone: '0661223344', deviceModel: 'A52',
      status: 'COMPLETED', price: 2000, amountPaid: 500, createdAt: hoursAgo(100) }),
  ];
  const page = await openWithList(env, list, { hash: '#/clients' });
  await page.locator('#view tr.client-row', { hasText: 'Nadia' }).click();
  await page.waitForSelector('#modal .customer-repairs');
  assert.equal(await page.locator('#modal h2').textContent(), 'Nadia');
  const rows = await page.locator('#modal .customer-repairs tbody tr').evaluateAll((trs) => trs.map((tr) =>
    [...tr.querySelectorAll('td')].map((td) => td.textContent.replace(/[\u202f\u00a0]/g, ' '))));
  assert.deepEqual(rows, [
    ['TR-3', '10/03/2026', 'Redmi 9', 'En cours', '3 000 DA', '1 000 DA', '2 000 DA'],
    ['TR-2', '08/03/2026', 'iPhone 8', 'Récupéré', '5 000 DA', '5 000 DA', '0 DA'],
    ['TR-1', '06/03/2026', 'A52', 'Terminé', '2 000 DA', '500 DA', '1 500 DA'],
  ]);
  assert.deepEqual((await page.locator('#modal .customer-totals .v').allTextContents()).map(plain),
    ['3', '10 000 DA', '6 500 DA', '3 500 DA']);
  await env.screenshot(page, 'customer-fr');

  await page.click('#modal .customer-new');
  await page.waitForSelector('#modal .form-grid');
  assert.equal(await page.locator('#modal .field', { hasText: 'Nom' }).locator('input').inputValue(), 'Nadia');
  assert.equal(await page.locator('#modal input[type="tel"]').inputValue(), '0661 22 33 44');

  const arabic = await openWithList(env, list, { hash: '#/clients', lang: 'ar' });
  await arabic.locator('#view tr.client-row', { hasText: 'Nadia' }).click();
  await arabic.waitForSelector('#modal .customer-repairs');
  await env.screenshot(arabic, 'customer-ar');
  assert.equal(await arabic.locator('#modal .customer-new').textContent(), 'ملف جديد لهذا الزبون');
  assert.deepEqual([...page.errors, ...arabic.errors], []);
});

test('the history search folds case, accents, Arabic forms and digits, and reads a phone as a phone', async () => {
  const list = [
    record({ reference: 'TR-1', customerPhone: '0551 23 45 67', issue: 'Écran cassé' }),
    record({ reference: 'TR-2', customerPhone: '٠٥٥٥ ١٢ ٣٤ ٥٦', customerName: 'أحمد', issue: 'Batterie' }),
    record({ reference: 'TR-3', customerPhone: '+213 661 22 33 44', customerName: 'مُصْطَفى', issue: 'Micro' }),
    record({ reference: 'TR-4', customerName: 'Fatima Zahra', issue: 'Ecran', notes: 'صيانة' }),
    record({ reference: 'TR-5', customerName: 'إيمان', customerPhone: '0770 00 00 00' }),
  ];
  const page = await openWithList(env, list, { hash: '#/history' });
  const cases = [
    ['0551234567', ['TR-1']],
    ['0551 23 45 67', ['TR-1']],
    ['0555123456', ['TR-2']],
    ['٠٥٥٥١٢٣٤٥٦', ['TR-2']],
    ['0661223344', ['TR-3']],
    ['+213661223344', ['TR-3']],
    ['ecran', ['TR-1', 'TR-4']],
    ['ÉCRAN', ['TR-1', 'TR-4']],
    ['احمد', ['TR-2']],
    ['مصطفي', ['TR-3']],
    ['صيانه', ['TR-4']],
    ['ايمان', ['TR-5']],
    ['tr-3', ['TR-3']],
    // Negatives: another number, a letter more, a name not there.
    ['0661223345', []],
    ['0551234568', []],
    ['ecrans', []],
    ['محمد', []],
  ];
  for (const [query, refs] of cases) {
    await page.fill('#view .history-search', query);
    const shown = await page.locator('#view tbody .history-ref').allTextContents();
    assert.deepEqual(shown, refs, query);
  }
  // Typing a query one key at a time narrows and widens it the same way.
  await page.fill('#view .history-search', '');
  await page.locator('#view .history-search').pressSequentially('0661 22');
  assert.deepEqual(await page.locator('#view tbody .history-ref').allTextContents(), ['TR-3']);
  await page.locator('#view .history-search').press('Backspace');
  assert.deepEqual(await page.locator('#view tbody .history-ref').allTextContents(), ['TR-3']);
  assert.deepEqual(page.errors, []);
});

test('the new-repair form offers returning customers and fills name and phone', async () => {
  await seedRepair(env, { customerName: 'Yacine', customerPhone: '0550 10 20 30', deviceModel: 'Galaxy A12', technicianName: 'Karim' });
  await seedRepair(env, { customerName: 'Yacine', customerPhone: '+213 550 10 20 30', deviceModel: 'Galaxy A32', technicianName: 'Karim' });
  await seedRepair(env, { customerName: 'Yasmine', customerPhone: '0661 00 11 22', deviceModel: 'iPhone 7', technicianName: 'Karim' });
  const page = await env.open({ hash: '#/repairs' });
  const sent = recordChanges(page);
  await page.click('.btn-primary:has-text("Nouveau dossier")');
  await page.waitForSelector('#modal .form-grid');
  const offered = () => page.locator('#modal .customer-match').evaluateAll((bs) => bs.map((b) =>
    [...b.children].map((c) => c.textContent)));

  await page.fill('#modal input[type="tel"]', '0550');
  assert.deepEqual(await offered(), [['Yacine', '+213 550 10 20 30', 'Galaxy A32', 'Dossiers : 2']]);
  await env.screenshot(page, 'new-repair-lookup-fr');
  const name = page.locator('#modal .field', { hasText: 'Nom' }).locator('input');
  await page.fill('#modal input[type="tel"]', '');
  await name.fill('ya');
  assert.deepEqual((await offered()).map((o) => o[0]), ['Yasmine', 'Yacine']);
  await name.fill('y');
  assert.deepEqual(await offered(), [], 'one letter offers nothing yet');
  await name.fill('yac');
  await page.click('#modal .customer-match');
  assert.equal(await name.inputValue(), 'Yacine');
  assert.equal(await page.locator('#modal input[type="tel"]').inputValue(), '+213 550 10 20 30');
  assert.equal(await page.locator('#modal .customer-match').count(), 0);

  await page.fill('#modal input[list="models"]', 'Galaxy A52');
  await page.click('#modal button:has-text("Créer le dossier")');
  await page.waitForFunction(() => document.getElementById('modal').classList.contains('hidden'));
  const [, , body] = sent[0];
  assert.equal(body.customerName, 'Yacine');
  assert.equal(body.customerPhone, '+213 550 10 20 30');
  assert.equal('dueAt' in body, false, 'no promised day, no key');

  const arabic = await env.open({ hash: '#/repairs', lang: 'ar' });
  await arabic.click('.board-head .btn-primary');
  await arabic.waitForSelector('#modal .form-grid');
  await arabic.fill('#modal input[type="tel"]', '٠٥٥٠');
  assert.deepEqual((await arabic.locator('#modal .customer-match').evaluateAll((bs) => bs.map((b) => b.lastChild.textContent))),
    ['الملفات: 3']);
  await env.screenshot(arabic, 'new-repair-lookup-ar');
  assert.deepEqual([...page.errors, ...arabic.errors], []);
});
