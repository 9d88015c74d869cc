// The repair workflow against the real till: recording a device, the
// board and its next-step button, the pick-up dialog, the drawer with its
// status, payment, edit and delete actions.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setup, recordChanges, plain, seedRepair } from './fixture.mjs';

let env;
before(async () => {
  env = await setup({ storeName: 'Atelier Nour' });
  await env.api('/settings', 'POST', { technicians: ['Karim', 'Sofiane'] });
});
after(() => env?.teardown());


// Records a repair through the API, with an optional payment and status.
const seed = (fields) => seedRepair(env, { technicianName: 'Karim', ...fields });


const card = (page, ref) => page.locator('.rcard', { hasText: ref });
const columnOf = (page, ref) => page.evaluate((reference) => {
  const c = [...document.querySelectorAll('.rcard')].find((el) => el.textContent.includes(reference));
  return c ? c.closest('.col').querySelector('h3').textContent : null;
}, ref);
const modalShown = (page) => page.evaluate(() => !document.getElementById('modal').classList.contains('hidden'));
const waitModalClosed = (page) => page.waitForFunction(() => document.getElementById('modal').classList.contains('hidden'));

test('a device is recorded with a deposit, crosses the board and is handed back paid in full', async () => {
  const page = await env.open({ hash: '#/repairs' });
  const sent = recordChanges(page);
  await page.click('.btn-primary:has-text("Nouveau dossier")');
  await page.waitForSelector('#modal .form-grid');
  assert.equal(await page.locator('#modal h2').textContent(), 'Nouveau dossier');
  await page.fill('#modal input[list="models"]', 'Galaxy S21');
  await page.fill('#modal input[list="issues"] >> nth=0', 'Écran');
  await page.fill('#modal input[list="issues"] >> nth=1', 'Batterie');
  await page.locator('#modal .field', { hasText: 'Nom' }).locator('input').fill('Amine');
  await page.fill('#modal input[type="tel"]', '0551 23 45 67');
  await page.locator('#modal .field', { hasText: 'Prix' }).locator('input').fill('8 500');
  await page.locator('#modal .field', { hasText: 'Versé' }).locator('input').fill('1 000');
  await page.click('#modal button:has-text("Karim")');
  await page.click('#modal button:has-text("Créer le dossier")');
  await waitModalClosed(page);
  assert.equal(await page.locator('#toast').textContent(), 'TR-1001');

  assert.equal(sent.length, 2);
  const [[, createPath, body], [, payPath, payBody]] = sent;
  assert.equal(createPath, '/api/repairs');
  assert.deepEqual(body, {
    deviceModel: 'Galaxy S21', issue: 'Écran', issue2: 'Batterie', customerName: 'Amine',
    customerPhone: '0551 23 45 67', technicianName: 'Karim', price: 8500, warrantyDays: 90,
  });
  const [stored] = await env.api('/repairs');
  assert.equal(payPath, `/api/repairs/${stored.id}/payment`);
  assert.deepEqual(payBody, { amount: 1000, method: 'cash' });
  assert.deepEqual(stored.payments.map((p) => p.amount), [1000]);

  // The card: deposited column, faults, phone, price and the partial marker.
  assert.equal(await columnOf(page, 'TR-1001'), 'Déposé');
  const c = card(page, 'TR-1001');
  assert.equal(await c.locator('.mdl').textContent(), 'Galaxy S21');
  assert.equal(await c.locator('.iss').textContent(), 'Écran  +  Batterie');
  assert.equal(await c.locator('.call').getAttribute('href'), 'tel:0551234567');
  assert.equal(plain(await c.locator('.meta b').textContent()), '8 500 DA');
  assert.equal(await c.locator('.tri').getAttribute('title'), 'Paiement partiel');
  await env.screenshot(page, 'board-fr');

  for (const [label, column] of [['En cours', 'En cours'], ['Terminé', 'Terminé']]) {
    await c.locator('button', { hasText: label }).click();
    await page.waitForFunction(([ref, col]) => [...document.querySelectorAll('.rcard')]
      .some((el) => el.textContent.includes(ref) && el.closest('.col').querySelector('h3').textContent === col), ['TR-1001', column]);
    assert.equal(await modalShown(page), false, 'the next-step button does not open the drawer');
  }
  await c.locator('button', { hasText: 'Récupéré' }).click();
  await page.waitForSelector('#modal .modal');
  assert.equal(await page.locator('#modal h2').textContent(), 'Remise au client');
  assert.equal(await page.locator('#modal .sub').textContent(), 'TR-1001 · Galaxy S21');
  assert.deepEqual((await page.locator('#modal .pickup-figure').allTextContents()).map(plain),
    ['Prix facturé8 500 DA', 'Déjà versé1 000 DA', 'Reste7 500 DA']);
  assert.equal(await page.inputValue('#modal .amount input'), '7500');
  assert.equal(plain(await page.locator('#modal .pickup-after').textContent()), 'Reste après : 0 DA');
  await env.screenshot(page, 'pickup-fr');
  await page.click('#modal button:has-text("Confirmer la remise")');
  await page.waitForSelector('#modal .pickup-done');
  await page.waitForFunction(() => !document.querySelector('.rcard'));
  await page.click('#modal button:has-text("Fermer")');
  await waitModalClosed(page);

  const done = await env.api(`/repairs/${stored.id}`);
  assert.equal(done.status, 'PICKED_UP');
  assert.equal(done.amountPaid, 8500);
  assert.deepEqual(done.payments.map((p) => p.amount), [1000, 7500]);
  assert.deepEqual(sent.slice(-4).map(([m, p, b]) => [m, p.replace(stored.id, 'ID'), b]), [
    ['POST', '/api/repairs/ID/status', { status: 'IN_PROGRESS' }],
    ['POST', '/api/repairs/ID/status', { status: 'COMPLETED' }],
    ['POST', '/api/repairs/ID/payment', { amount: 7500, method: 'cash' }],
    ['POST', '/api/repairs/ID/status', { status: 'PICKED_UP' }],
  ]);
  assert.deepEqual(page.errors, []);
});

test('a hand-back takes the amount received now: partial, exact, over with change to give, or nothing', async () => {
  const cases = [
    // typed ('' keeps the balance it starts with), method, answer to the question,
    // shown as typed, lines recorded, shown once handed back
    { typed: '2 000', method: 'ccp', shown: 'Reste après : 3 000 DA', lines: [[3000, ''], [2000, 'ccp']],
      done: ['Reçu : 2 000 DA · CCP', 'Reste dû : 3 000 DA'] },
    { typed: null, method: 'cash', shown: 'Reste après : 0 DA', lines: [[3000, ''], [5000, 'cash']], done: ['Reçu : 5 000 DA · Espèces'] },
    { typed: '6 000', method: 'card', accept: true, shown: 'Monnaie à rendre : 1 000 DA', lines: [[3000, ''], [5000, 'card']],
      question: 'Le montant reçu (6 000 DA) dépasse le reste à payer (5 000 DA). Rendre 1 000 DA de monnaie au client ?',
      done: ['Reçu : 5 000 DA · Carte bancaire', 'Monnaie à rendre : 1 000 DA'] },
    { typed: '', method: 'cash', shown: 'Reste après : 5 000 DA', lines: [[3000, '']], done: ['Reste dû : 5 000 DA'] },
  ];
  const page = await env.open({ hash: '#/repairs' });
  const questions = [];
  let accept = false;
  page.on('dialog', (d) => { questions.push(plain(d.message())); return accept ? d.accept() : d.dismiss(); });
  for (const c of cases) {
    const label = JSON.stringify(c.typed);
    const r = await seed({ deviceModel: 'Oppo A54', price: 8000, paid: 3000, status: 'COMPLETED' });
    await page.evaluate(async () => {
      (await import('/app/dialog.js')).closeModal();
      await (await import('/app/api.js')).loadRepairs();
      (await import('/app/shell.js')).renderView();
    });
    await card(page, r.reference).locator('button', { hasText: 'Récupéré' }).click();
    await page.waitForSelector('#modal .pickup-figures');
    assert.equal(await page.inputValue('#modal .amount input'), '5000', label);
    if (c.typed !== null) await page.fill('#modal .amount input', c.typed);
    await page.selectOption('#modal .method-picker', c.method);
    assert.equal(plain(await page.locator('#modal .pickup-after').textContent()), c.shown, label);
    questions.length = 0;
    if (c.question) {
      // Declined, nothing is recorded and the dialog stays as it was.
      accept = false;
      await page.click('#modal button:has-text("Confirmer la remise")');
      await page.waitForTimeout(300);
      assert.deepEqual(questions, [c.question]);
      assert.deepEqual((await env.api(`/repairs/${r.id}`)).payments.length, 1, label);
      accept = c.accept;
    }
    await page.click('#modal button:has-text("Confirmer la remise")');
    await page.waitForSelector('#modal .pickup-done');
    assert.equal(questions.length, c.question ? 2 : 0, label);
    const done = await page.locator('#modal .pickup-done > div:not(.pickup-done-title):not(.actions-row)').allTextContents();
    assert.deepEqual(done.map(plain), c.done, label);
    const after = await env.api(`/repairs/${r.id}`);
    assert.equal(after.status, 'PICKED_UP', label);
    assert.deepEqual(after.payments.map((p) => [p.amount, p.method ?? '']), c.lines, label);
  }
  assert.deepEqual(page.errors, []);
});

test('the next-step button moves each board status one step, straight to picked up when nothing is owed', async () => {
  const cases = [
    [{ status: 'DEPOSITED' }, 'En cours', 'IN_PROGRESS'],
    [{ status: 'QUEUED' }, 'En cours', 'IN_PROGRESS'],
    [{ status: 'WAITING_PART' }, 'En cours', 'IN_PROGRESS'],
    [{ status: 'IN_PROGRESS' }, 'Terminé', 'COMPLETED'],
    [{ status: 'COMPLETED' }, 'Récupéré', 'PICKED_UP'],
    [{ status: 'COMPLETED', price: 3000, paid: 3000 }, 'Récupéré', 'PICKED_UP'],
    [{ status: 'COMPLETED', price: 3000, paid: 3500 }, 'Récupéré', 'PICKED_UP'],
  ];
  const page = await env.open({ hash: '#/repairs' });
  const sent = recordChanges(page);
  for (const [fields, label, next] of cases) {
    const r = await seed({ deviceModel: 'Step ' + fields.status, ...fields });
    await page.evaluate(async () => {
      await (await import('/app/api.js')).loadRepairs();
      (await import('/app/shell.js')).renderView();
    });
    await card(page, r.reference).locator('button', { hasText: label }).click();
    // The board is redrawn once the move is done: the card stands in the
    // column of its new status (whose heading is the button's label), or is
    // gone once picked up.
    await page.waitForFunction(([ref, column]) => {
      const c = [...document.querySelectorAll('.rcard')].find((el) => el.textContent.includes(ref));
      return column === 'Récupéré' ? !c : c?.closest('.col').querySelector('h3').textContent === column;
    }, [r.reference, label]);
    await expectStatus(r.id, next);
    assert.equal(await modalShown(page), false, JSON.stringify(fields));
    assert.deepEqual(sent.at(-1), ['POST', `/api/repairs/${r.id}/status`, { status: next }]);
  }
});

test('the workflow screens in Arabic', async () => {
  const r = await seed({
    deviceModel: 'Galaxy A52', issue: 'Écran', customerName: 'Amine', customerPhone: '0551 23 45 67',
    price: 12500, paid: 2000, status: 'QUEUED',
  });
  const page = await env.open({ hash: '#/repairs' });
  await page.click('.langtog button:has-text("ع")');
  const card = page.locator('.rcard', { hasText: r.reference });
  // Phone and price read left to right: their first characters stand left of their last.
  const order = (el) => {
    const text = el.firstChild;
    const range = document.createRange();
    const x = (from, to) => { range.setStart(text, from); range.setEnd(text, to); return range.getBoundingClientRect().x; };
    return x(0, 1) < x(text.length - 1, text.length);
  };
  assert.equal(await card.locator('.meta .ltr').first().evaluate(order), true, 'phone');
  assert.equal(await card.locator('.meta b').evaluate(order), true, 'price');
  assert.equal(await card.locator('.mdl').evaluate((el) => getComputedStyle(el).direction), 'rtl');
  assert.equal(await page.locator('.btn-primary').first().textContent(), 'ملف جديد');
  await env.screenshot(page, 'board-ar');
  await page.click('.btn-primary:has-text("ملف جديد")');
  assert.equal(await page.locator('#modal h2').textContent(), 'ملف جديد');
  await env.screenshot(page, 'new-repair-ar');
  await page.click('#modal .x');
  await card.locator('.mdl').click();
  await page.waitForSelector('#modal select');
  assert.equal(await page.locator('#modal .muted').first().textContent(), 'الحالة');
  const created = page.locator('#modal .drawer-facts span.ltr', { hasText: '/' });
  assert.equal(await created.evaluate(order), true, 'the drop-off time reads left to right');
  await env.screenshot(page, 'drawer-ar');
  await page.selectOption('#modal select', 'PICKED_UP');
  await page.waitForSelector('#modal h2:has-text("تسليم للزبون")');
  await page.fill('#modal .amount input', '5000');
  assert.equal(plain(await page.locator('#modal .pickup-after').textContent()), 'الباقي بعد الدفع: 5 500 DA');
  assert.equal(await page.locator('#modal .pickup-after .ltr').evaluate(order), true, 'the amount left reads left to right');
  assert.equal(await page.locator('#modal .pickup-figure-value').first().evaluate(order), true, 'the price reads left to right');
  await env.screenshot(page, 'pickup-ar');
  assert.deepEqual(page.errors, []);
});

async function expectStatus(id, status) {
  for (let i = 0; i < 50; i++) {
    if ((await env.api(`/repairs/${id}`)).status === status) return;
    await new Promise((res) => setTimeout(res, 100));
  }
  assert.fail(`repair ${id} never reached ${status}`);
}
