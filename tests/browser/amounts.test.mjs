// Amounts typed at the counter, against the real till: one reading for every
// amount field, the amount echoed as it will be recorded, refusals that send
// nothing, and a question before a payment that passes the price.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setup, recordChanges, plain, seedRepair } from './fixture.mjs';

let env;
before(async () => {
  env = await setup({ storeName: 'Atelier Sous' });
  await env.api('/settings', 'POST', { technicians: ['Karim'] });
});
after(() => env?.teardown());

const seed = (fields) => seedRepair(env, { technicianName: 'Karim', deviceModel: 'Galaxy A12', ...fields });

// text typed, what is recorded: a number, null for an empty field, or the
// refusal's dictionary key.
const READINGS = [
  ['8500', 8500],
  ['8 500', 8500],
  ['8\u00a0500', 8500],
  ['8\u202f500', 8500],
  ['  1 000  ', 1000],
  ['12.500', 12500],
  ['1,500', 1500],
  ['1.250.000', 1250000],
  ['1 250 000 DA', 1250000],
  ['2000 DA', 2000],
  ['2000DA', 2000],
  ['2000 da', 2000],
  ['2000 دج', 2000],
  ['١٢٥٠٠', 12500],
  ['١٢٫٥', 'amountInvalid'],
  ['۱۲ ۵۰۰', 12500],
  ['9,5', 10],
  ['12.4', 12],
  ['12.5', 13],
  ['0,75', 1],
  ['1.250,5', 1251],
  ['0', 0],
  ['', null],
  ['   ', null],
  ['-300', 'amountNegative'],
  ['-1.500', 'amountNegative'],
  ['abc', 'amountInvalid'],
  ['12abc', 'amountInvalid'],
  ['0x10', 'amountInvalid'],
  ['1e3', 'amountInvalid'],
  ['12.5000', 'amountInvalid'],
  ['1.250.5', 'amountInvalid'],
  ['1,5,0', 'amountInvalid'],
  ['.5', 'amountInvalid'],
  ['DA', 'amountInvalid'],
  ['12,', 12],
  ['12500.', 12500],
  ['12.500,', 12500],
  ['12,,', 'amountInvalid'],
  ['.', 'amountInvalid'],
  ['2000 د.ج', 2000],
  ['2000د.ج', 2000],
  ['12٬500', 12500],
  ['١٢٬٥٠٠ د.ج', 12500],
  ['1٬250٬000', 1250000],
  ['1٬2', 'amountInvalid'],
  ['1٬250.500', 'amountInvalid'],
  ['99999999999999999999', 'amountInvalid'],
];

test('one reading of typed amounts: groupings, decimals, the currency, Arabic digits; anything else refused', async () => {
  const page = await env.open();
  const got = await page.evaluate(async (texts) => {
    const { readAmount } = await import('/app/format.js');
    return texts.map((text) => {
      const r = readAmount(text);
      return r.empty ? null : r.error ?? r.value;
    });
  }, READINGS.map(([text]) => text));
  READINGS.forEach(([text, want], i) => assert.equal(got[i], want, JSON.stringify(text)));
});

// The echo line under the amount input inside `scope`.
const echoOf = async (scope) => plain(await scope.locator('.amount-echo').textContent());

test('the new-repair form echoes both amounts and refuses an unreadable one without sending anything', async () => {
  const page = await env.open({ hash: '#/repairs' });
  const sent = recordChanges(page);
  await page.click('.btn-primary:has-text("Nouveau dossier")');
  await page.fill('#modal input[list="models"]', 'Nokia G21');
  const price = page.locator('#modal .field', { hasText: 'Prix' });
  const deposit = page.locator('#modal .field', { hasText: 'Versé' });
  await price.locator('input').fill('12.500');
  assert.equal(await echoOf(price), '= 12 500 DA');
  await deposit.locator('input').fill('-500');
  assert.equal(await echoOf(deposit), 'Un montant ne peut pas être négatif');
  await page.click('#modal button:has-text("Créer le dossier")');
  await page.waitForTimeout(300);
  assert.deepEqual(sent, [], 'a refused deposit sends nothing');
  assert.equal(await page.evaluate(() => document.activeElement === document.querySelectorAll('#modal .amount input')[1]), true);
  await deposit.locator('input').fill('abc');
  assert.equal(await echoOf(deposit), 'Montant illisible : tapez des chiffres, par exemple 12 500');
  await deposit.locator('input').fill('2 000');
  assert.equal(await echoOf(deposit), '= 2 000 DA');
  await page.click('#modal button:has-text("Créer le dossier")');
  await page.waitForFunction(() => document.getElementById('modal').classList.contains('hidden'));
  const created = (await env.api('/repairs')).find((r) => r.deviceModel === 'Nokia G21');
  assert.deepEqual([created.price, created.amountPaid], [12500, 2000]);
});

test('the echo speaks Arabic, and amount and phone inputs read left to right in the Arabic page', async () => {
  const page = await env.open({ hash: '#/repairs', lang: 'ar' });
  await page.click('.btn-primary:has-text("ملف جديد")');
  const inputs = page.locator('#modal .amount input');
  await inputs.nth(0).fill('12 500');
  await inputs.nth(1).fill('x');
  const facts = await page.evaluate(() => ({
    echoes: [...document.querySelectorAll('#modal .amount-echo')].map((e) => e.textContent.replace(/[\u202f\u00a0]/g, ' ')),
    directions: [...document.querySelectorAll('#modal .amount input, #modal input[type="tel"]')].map((e) => getComputedStyle(e).direction),
    page: document.documentElement.dir,
  }));
  assert.deepEqual(facts, {
    echoes: ['= 12 500 DA', 'مبلغ غير مقروء: اكتب أرقاماً، مثلاً 12 500'],
    directions: ['ltr', 'ltr', 'ltr'],
    page: 'rtl',
  });
  await page.fill('#modal input[type="tel"]', '0551 23 45 67');
  await env.screenshot(page, 'amounts-new-repair-ar');
  assert.deepEqual(page.errors, []);
});

// Opens the board and the drawer of one repair.
async function openDrawerOf(r) {
  const page = await env.open({ hash: '#/repairs' });
  await page.locator('.rcard', { hasText: r.reference }).locator('.mdl').click();
  await page.waitForSelector('#modal select');
  return page;
}

test('the paid correction reads the same way, echoes, refuses without sending, and asks past the price', async () => {
  const r = await seed({ price: 5000, paid: 1000 });
  const page = await openDrawerOf(r);
  const sent = recordChanges(page);
  const questions = [];
  let accept = false;
  page.on('dialog', (d) => { questions.push(plain(d.message())); return accept ? d.accept() : d.dismiss(); });
  const box = page.locator('#modal .paid-box');

  await box.locator('button:has-text("Corriger")').click();
  assert.equal(await box.locator('input').inputValue(), '1000');
  assert.equal(await echoOf(box), '= 1 000 DA');
  // "1500 DA" once set the amount paid to 0, wiping the deposit.
  for (const typed of ['1500 DA x', '-1500']) {
    await box.locator('input').fill(typed);
    await box.locator('button:has-text("Enregistrer")').click();
  }
  await page.waitForTimeout(300);
  assert.deepEqual(sent, []);
  assert.equal((await env.api(`/repairs/${r.id}`)).amountPaid, 1000);

  await box.locator('input').fill('6 000');
  await box.locator('button:has-text("Enregistrer")').click();
  await page.waitForTimeout(300);
  assert.deepEqual(questions, ['Le versé (6 000 DA) dépassera le prix (5 000 DA). Continuer ?']);
  assert.deepEqual(sent, [], 'a declined question sends nothing');

  await box.locator('input').fill('1500 DA');
  await box.locator('button:has-text("Enregistrer")').click();
  await page.waitForFunction(() => !document.querySelector('#modal .paid-box input'));
  assert.deepEqual(sent, [['POST', `/api/repairs/${r.id}/payment`, { paid: 1500 }]]);
  assert.equal((await env.api(`/repairs/${r.id}`)).amountPaid, 1500);
  assert.equal(questions.length, 1, 'no question below the price');

  accept = true;
  await box.locator('button:has-text("Corriger")').click();
  await box.locator('input').fill('5.500');
  await box.locator('button:has-text("Enregistrer")').click();
  await page.waitForFunction(() => !document.querySelector('#modal .paid-box input'));
  assert.equal((await env.api(`/repairs/${r.id}`)).amountPaid, 5500);
});

test('the edit dialog keeps the price on a refused amount, and the pick-up asks before taking more than the balance', async () => {
  const r = await seed({ price: 8000, paid: 500, status: 'COMPLETED' });
  const page = await openDrawerOf(r);
  const sent = recordChanges(page);
  const questions = [];
  page.on('dialog', (d) => { questions.push(plain(d.message())); return d.dismiss(); });

  await page.click('#modal .card button:has-text("Modifier")');
  const price = page.locator('#modal .field', { hasText: 'Prix facturé' });
  await price.locator('input').fill('9 000 DAA');
  await page.click('#modal button:has-text("Enregistrer")');
  await page.waitForTimeout(300);
  assert.deepEqual(sent, []);
  assert.equal(await echoOf(price), 'Montant illisible : tapez des chiffres, par exemple 12 500');
  await price.locator('input').fill('9.000');
  assert.equal(await echoOf(price), '= 9 000 DA');
  await page.click('#modal button:has-text("Enregistrer")');
  await page.waitForSelector('#modal select');
  assert.equal((await env.api(`/repairs/${r.id}`)).price, 9000);

  await page.selectOption('#modal select', 'PICKED_UP');
  await page.waitForSelector('#modal h2:has-text("Remise au client")');
  const partial = page.locator('#modal .amount');
  await partial.locator('input').fill('9 500');
  assert.equal(await echoOf(partial), '= 9 500 DA');
  await page.click('#modal button:has-text("Confirmer la remise")');
  await page.waitForTimeout(300);
  assert.deepEqual(questions, ['Le montant reçu (9 500 DA) dépasse le reste à payer (8 500 DA). Rendre 1 000 DA de monnaie au client ?']);
  assert.equal(sent.filter(([, path]) => path.endsWith('/payment')).length, 0, 'declined: nothing paid');
  assert.equal((await env.api(`/repairs/${r.id}`)).status, 'COMPLETED');
});
