// The repair drawer and the dialogs it leads to, against the real till:
// what it shows for each money situation, and every action it offers.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setup, recordChanges, plain, seedRepair } from './fixture.mjs';

let env;
before(async () => {
  env = await setup({ storeName: 'Atelier Nour' });
  await env.api('/settings', 'POST', { technicians: ['Karim'] });
});
after(() => env?.teardown());


const seed = (fields) => seedRepair(env, { technicianName: 'Karim', deviceModel: 'iPhone 11', ...fields });


// Opens the board and the drawer of one repair through its card.
async function openDrawerOf(r, page) {
  if (page) {
    await page.evaluate(async () => {
      (await import('/app/dialog.js')).closeModal();
      await (await import('/app/api.js')).loadRepairs();
      (await import('/app/shell.js')).renderView();
    });
  } else {
    page = await env.open({ hash: '#/repairs' });
  }
  await page.locator('.rcard', { hasText: r.reference }).locator('.mdl').click();
  await page.waitForSelector('#modal select');
  return page;
}

const drawerFacts = (page) => page.evaluate(() => {
  const m = document.getElementById('modal');
  const figures = [...m.querySelectorAll('.card')[2].firstElementChild.children].map((b) => ({
    label: b.children[0].textContent, value: b.children[1].textContent, color: b.children[1].style.color,
  }));
  const paidBox = m.querySelector('.paid-box');
  const remaining = m.querySelector('.remaining-box');
  const cells = [...m.querySelectorAll('.card')[1].firstElementChild.children].filter((c) => !c.hidden).map((c) => [c.children[0].textContent, c.children[1].textContent]);
  return {
    title: m.querySelector('h2').textContent,
    sub: m.querySelector('.sub').textContent,
    badge: m.querySelector('.badge').textContent,
    selected: m.querySelector('select').value,
    options: [...m.querySelectorAll('option')].map((o) => o.textContent),
    cells,
    figures,
    paid: paidBox.querySelector('span').textContent,
    paidEdit: !!paidBox.querySelector('button'),
    remaining: remaining.querySelector('span').textContent,
    remainingLabel: remaining.querySelector('.remaining-label').textContent,
    tri: !!remaining.querySelector('.tri'),
    lock: [...m.querySelectorAll('div')].find((d) => d.textContent.startsWith('✓ '))?.textContent ?? null,
    call: m.querySelector('.call')?.getAttribute('href') ?? null,
  };
});

test('the drawer shows the repair, its money and a lock when fully paid', async () => {
  const cases = [
    {
      name: 'fully paid',
      seed: { price: 8500, paid: 8500, customerName: 'Amine', customerPhone: '0551 23 45 67', issue: 'Écran', issue3: 'FRP', notes: 'Rayure au dos' },
      billed: '8 500 DA', cost: '0 DA', profit: ['8 500 DA', 'rgb(5, 150, 105)'], paid: '8 500 DA',
      paidEdit: false, remaining: '0 DA', tri: false, lock: '✓ Payé en totalité — verrouillé',
    },
    {
      name: 'partly paid with costs',
      seed: { price: 8500, paid: 3000, costs: [700, 500] },
      billed: '8 500 DA', cost: '1 200 DA', profit: ['7 300 DA', 'rgb(5, 150, 105)'], paid: '3 000 DA',
      paidEdit: true, remaining: '5 500 DA', tri: true, lock: null,
    },
    {
      name: 'no price, some money',
      seed: { paid: 500 },
      billed: '—', cost: '0 DA', profit: ['—', 'rgb(5, 150, 105)'], paid: '500 DA',
      paidEdit: true, remaining: '0 DA', tri: true, lock: null,
    },
    {
      name: 'not repaired, costs only',
      seed: { price: 5000, costs: [1200], status: 'NOT_REPAIRED' },
      billed: '5 000 DA', cost: '1 200 DA', profit: ['-1 200 DA', 'rgb(220, 38, 38)'], paid: '0 DA',
      paidEdit: true, remaining: '5 000 DA', tri: false, lock: null,
    },
    {
      // Paid beyond the price: what to give back instead of what remains,
      // and no lock, so that a mistyped sum can still be corrected.
      name: 'overpaid',
      seed: { price: 5000, paid: 5500 },
      billed: '5 000 DA', cost: '0 DA', profit: ['5 000 DA', 'rgb(5, 150, 105)'], paid: '5 500 DA',
      paidEdit: true, remaining: '500 DA', remainingLabel: 'À rendre', tri: false, lock: null,
    },
  ];
  for (const c of cases) {
    const r = await seed(c.seed);
    const page = await env.open({ hash: '#/history' });
    await page.evaluate(async (id) => (await import('/app/dialogs/drawer.js')).openDrawer(id), r.id);
    const f = await drawerFacts(page);
    assert.equal(f.title, 'iPhone 11', c.name);
    assert.equal(f.sub, r.reference);
    assert.equal(f.selected, c.seed.status || 'DEPOSITED');
    assert.equal(f.badge, c.seed.status === 'NOT_REPAIRED' ? 'Non réparé' : 'Déposé');
    assert.deepEqual(f.figures.map((x) => [x.label, plain(x.value)]),
      [['Prix facturé', c.billed], ['Coût pièces', c.cost], ['Bénéfice', c.profit[0]]], c.name);
    assert.equal(f.figures[2].color, c.profit[1], c.name);
    assert.equal(plain(f.paid), c.paid, c.name);
    assert.equal(f.paidEdit, c.paidEdit, c.name);
    assert.equal(plain(f.remaining), c.remaining, c.name);
    assert.equal(f.remainingLabel, c.remainingLabel || 'Reste', c.name);
    assert.equal(f.tri, c.tri, c.name);
    assert.equal(f.lock, c.lock, c.name);
    if (c.name === 'fully paid') {
      assert.deepEqual(f.cells.slice(0, 4), [
        ['Panne', 'Écran  +  FRP'], ['Client', 'Amine'], ['Téléphone', '0551 23 45 67'], ['Réparateur', 'Karim'],
      ]);
      assert.equal(f.cells[4][0], 'Déposé le');
      assert.match(plain(f.cells[4][1]), /^\d\d\/\d\d\/\d{4} /);
      assert.deepEqual(f.cells[5], ['Observations', 'Rayure au dos']);
      assert.equal(f.call, 'tel:0551234567');
      assert.deepEqual(f.options, ['Déposé', "En file d'attente", 'En cours', 'Attente pièce', 'Terminé', 'Récupéré', 'Non réparé']);
      await env.screenshot(page, 'drawer-fr');
    } else {
      assert.deepEqual(f.cells.slice(1, 3), [['Client', 'Client anonyme'], ['Téléphone', '—']]);
      assert.equal(f.cells.length, 5, 'no notes line without notes');
      assert.equal(f.call, null);
    }
    assert.deepEqual(page.errors, []);
  }
});

test('choosing a status in the drawer sends it, reopens the drawer and redraws the board behind', async () => {
  const r = await seed({ price: 4000 });
  const page = await openDrawerOf(r);
  const sent = recordChanges(page);
  await page.selectOption('#modal select', 'WAITING_PART');
  await page.waitForFunction(() => document.querySelector('#modal .badge')?.textContent === 'Attente pièce');
  assert.deepEqual(sent, [['POST', `/api/repairs/${r.id}/status`, { status: 'WAITING_PART' }]]);
  const column = await page.evaluate((ref) => [...document.querySelectorAll('.rcard')]
    .find((c) => c.textContent.includes(ref)).closest('.col').querySelector('h3').textContent, r.reference);
  assert.equal(column, 'Attente pièce');
  assert.equal((await env.api(`/repairs/${r.id}`)).status, 'WAITING_PART');

  // The status already shown sends nothing.
  await page.selectOption('#modal select', 'WAITING_PART');
  await page.waitForTimeout(300);
  assert.equal(sent.length, 1);
});

test('picked up from the drawer: straight away when nothing is owed, through the pick-up dialog otherwise', async () => {
  const owing = await seed({ price: 8500, paid: 3000, status: 'COMPLETED' });
  const page = await openDrawerOf(owing);
  const sent = recordChanges(page);
  await page.selectOption('#modal select', 'PICKED_UP');
  await page.waitForSelector('#modal h2:has-text("Remise au client")');
  assert.equal(await page.inputValue('#modal .amount input'), '5500', 'the balance to start with');
  assert.deepEqual(sent, [], 'nothing is sent before the pick-up is confirmed');
  await page.click('#modal button:has-text("Confirmer la remise")');
  await page.waitForSelector('#modal .pickup-done');
  const after = await env.api(`/repairs/${owing.id}`);
  assert.deepEqual([after.status, after.amountPaid, after.payments.map((p) => p.amount)], ['PICKED_UP', 8500, [3000, 5500]]);

  for (const fields of [{}, { price: 2000, paid: 2000 }]) {
    const r = await seed({ ...fields, status: 'COMPLETED' });
    await openDrawerOf(r, page);
    await page.selectOption('#modal select', 'PICKED_UP');
    await page.waitForFunction(() => document.querySelector('#modal .badge')?.textContent === 'Récupéré');
    assert.equal((await env.api(`/repairs/${r.id}`)).status, 'PICKED_UP');
  }
});

test('correcting the amount paid reads the typed amount as a whole new total', async () => {
  const cases = [
    ['1 500', 1500],
    ['2500.5', 2501],
    ['', 0],
    ['9,5', 10],
  ];
  const r = await seed({ price: 9000, paid: 700 });
  const page = await openDrawerOf(r);
  const sent = recordChanges(page);
  const box = page.locator('#modal .paid-box');

  await box.locator('button:has-text("Corriger")').click();
  assert.equal(await box.locator('input').inputValue(), '700');
  await box.locator('button:has-text("Annuler")').click();
  assert.deepEqual(sent, [], 'a cancelled correction sends nothing');
  assert.equal(plain(await box.locator('span').first().textContent()), '700 DA');

  for (const [typed, total] of cases) {
    await box.locator('button:has-text("Corriger")').click();
    await box.locator('input').fill(typed);
    await box.locator('button:has-text("Enregistrer")').click();
    await page.waitForFunction((n) => !document.querySelector('#modal .paid-box input') &&
      document.querySelector('#modal .paid-box span')?.textContent.replace(/[\u202f\u00a0]/g, ' ') === n,
    total.toLocaleString('fr-FR').replace(/[\u202f\u00a0]/g, ' ') + ' DA');
    assert.deepEqual(sent.at(-1), ['POST', `/api/repairs/${r.id}/payment`, { paid: total }], typed);
    assert.equal((await env.api(`/repairs/${r.id}`)).amountPaid, total, typed);
  }
  // Each correction is one line of the difference, marked as such and
  // naming no method, since no money changed hands.
  const stored = await env.api(`/repairs/${r.id}`);
  assert.deepEqual(stored.payments.map((p) => [p.amount, p.kind ?? '']),
    [[700, ''], [800, 'correction'], [1001, 'correction'], [-2501, 'correction'], [10, 'correction']]);
  assert.deepEqual((await paymentRows(page)).slice(1), [
    { what: 'Correction', amount: '800 DA', refund: false },
    { what: 'Correction', amount: '1 001 DA', refund: false },
    { what: 'Correction', amount: '-2 501 DA', refund: false },
    { what: 'Correction', amount: '10 DA', refund: false },
  ]);
});

// The drawer's list of payment lines: what each says, its amount, whether
// it is drawn as a refund.
const paymentRows = (page) => page.locator('#modal .payment-line').evaluateAll((lines) => lines.map((l) => ({
  what: l.querySelector('.payment-what').textContent.replace(/[\u202f\u00a0]/g, ' '),
  amount: l.querySelector('.payment-amount').textContent.replace(/[\u202f\u00a0]/g, ' '),
  refund: l.classList.contains('refund'),
})));

test('a payment is added from the drawer: received now, with its method and note; a minus, nothing or a refused question sends nothing', async () => {
  const r = await seed({ price: 10000, paid: 7000 });
  const page = await openDrawerOf(r);
  const sent = recordChanges(page);
  const questions = [];
  page.on('dialog', (d) => { questions.push(plain(d.message())); return d.dismiss(); });
  assert.deepEqual(await paymentRows(page), [{ what: 'Non précisé', amount: '7 000 DA', refund: false }]);
  await page.click('#modal button:has-text("Ajouter un paiement")');
  const form = page.locator('#modal .payment-form');
  assert.equal(await form.locator('.amount input').inputValue(), '3000', 'the balance to start with');
  assert.equal(await form.locator('.method-picker').inputValue(), 'cash');
  for (const [typed, why] of [['-100', 'a minus'], ['0', 'nothing'], ['', 'nothing'], ['3 001', 'past the price, declined']]) {
    await form.locator('.amount input').fill(typed);
    await form.locator('button:has-text("Enregistrer")').click();
    await page.waitForTimeout(200);
    assert.deepEqual(sent, [], why);
  }
  assert.deepEqual(questions, ['Le versé (10 001 DA) dépassera le prix (10 000 DA). Continuer ?']);
  await form.locator('.amount input').fill('1 500');
  await form.locator('.method-picker').selectOption('baridimob');
  await form.locator('input.payment-note-input').fill('reçu n° 12');
  await form.locator('button:has-text("Enregistrer")').click();
  await page.waitForFunction(() => document.querySelectorAll('#modal .payment-line').length === 2);
  assert.deepEqual(sent, [['POST', `/api/repairs/${r.id}/payment`, { amount: 1500, method: 'baridimob', note: 'reçu n° 12' }]]);
  assert.deepEqual((await paymentRows(page))[1], { what: 'BaridiMobreçu n° 12', amount: '1 500 DA', refund: false });
  assert.equal(plain(await page.locator('#modal .remaining-amount').textContent()), '1 500 DA');
  const stored = await env.api(`/repairs/${r.id}`);
  assert.deepEqual([stored.amountPaid, stored.payments.at(-1).method, stored.payments.at(-1).note], [8500, 'baridimob', 'reçu n° 12']);
  assert.deepEqual(page.errors, []);
});

test('what is owed back shows on the board and in the waiting view; the refund records a negative line, never more than was paid', async () => {
  const r = await seed({ price: 5000, paid: 5500, status: 'COMPLETED', customerName: 'Yacine' });
  const page = await env.open({ hash: '#/repairs' });
  const sent = recordChanges(page);
  const card = page.locator('.rcard', { hasText: r.reference });
  assert.equal(plain(await card.locator('.refund-due-line').textContent()), 'À rendre : 500 DA');
  await page.click('.nav a[href="#/waiting"]');
  const owedBack = page.locator('#view .waiting', { hasText: 'Total à rendre' });
  // Other repairs of this file may owe money back too: the total is the sum of the rows.
  const rows = (await owedBack.locator('tbody tr').allTextContents()).map(plain);
  assert.ok(rows.includes(`${r.reference}iPhone 11YacineTerminé500 DA`), rows.join('\n'));
  const sum = rows.reduce((s, row) => s + Number(row.match(/([\d ]+) DA$/)[1].replace(/ /g, '')), 0);
  assert.equal(plain(await owedBack.locator('.refund-total').textContent()), `Total à rendre : ${sum.toLocaleString('fr-FR').replace(/[\u202f\u00a0]/g, ' ')} DA`);

  await owedBack.locator('tbody tr', { hasText: r.reference }).click();
  await page.waitForSelector('#modal .payments-card');
  assert.equal(await page.locator('#modal button:has-text("Ajouter un paiement")').count(), 0, 'no payment beyond the price');
  await page.click('#modal button:has-text("Rembourser")');
  const form = page.locator('#modal .payment-form');
  assert.equal(await form.locator('.amount input').inputValue(), '500');
  for (const [typed, refusal] of [['5 501', 'On ne peut pas rendre plus que le total versé (5 500 DA).'], ['-500', '']]) {
    await form.locator('.amount input').fill(typed);
    await form.locator('button:has-text("Enregistrer le remboursement")').click();
    await page.waitForTimeout(200);
    assert.equal(plain(await form.locator('.form-note').textContent()), refusal, typed);
  }
  assert.deepEqual(sent, []);
  await form.locator('.amount input').fill('500');
  await form.locator('.method-picker').selectOption('ccp');
  await form.locator('button:has-text("Enregistrer le remboursement")').click();
  await page.waitForSelector('#modal .payment-line.refund');
  assert.deepEqual(sent, [['POST', `/api/repairs/${r.id}/payment`, { amount: -500, method: 'ccp' }]]);
  const line = page.locator('#modal .payment-line.refund');
  assert.equal(plain(await line.locator('.payment-what').textContent()), 'CCPRemboursement');
  assert.equal(plain(await line.locator('.payment-amount').textContent()), '-500 DA');
  assert.equal(await line.locator('.payment-amount').evaluate((el) => getComputedStyle(el).color), 'rgb(220, 38, 38)');
  assert.equal(await page.locator('#modal .remaining-label').textContent(), 'Reste');
  assert.equal(await page.locator('#modal button:has-text("Rembourser")').count(), 0);
  assert.equal((await env.api(`/repairs/${r.id}`)).amountPaid, 5000);
  await page.evaluate(async () => (await import('/app/dialog.js')).closeModal());
  // Redrawn behind the drawer, the waiting view owes this customer nothing back.
  await page.waitForFunction((ref) => {
    const owing = [...document.querySelectorAll('#view .waiting')].find((w) => w.querySelector('.refund-total'));
    return !owing || ![...owing.querySelectorAll('tbody tr')].some((tr) => tr.textContent.includes(ref));
  }, r.reference);
  assert.equal(await page.locator('.waiting', { hasText: 'Total à rendre' }).locator('tbody tr', { hasText: r.reference }).count(), 0);
  assert.deepEqual(page.errors, []);
});

test('parts bought are added from the drawer and count in its figures', async () => {
  const r = await seed({ price: 9000, paid: 2000 });
  const page = await openDrawerOf(r);
  const sent = recordChanges(page);
  const form = page.locator('#modal .cost-form');
  assert.equal(await page.locator('#modal .cost-none').textContent(), 'Aucune pièce enregistrée');

  // Nothing leaves without what was bought and a readable amount.
  const refusals = [['', '1500'], ['Écran', ''], ['Écran', '12abc']];
  for (const [label, amount] of refusals) {
    await form.locator('input').nth(0).fill(label);
    await form.locator('input').nth(1).fill(amount);
    await form.locator('button').click();
  }
  assert.deepEqual(sent, [], 'refused lines send nothing');

  const lines = [['Écran OLED', '4.500', 4500], ['Nappe', '800 DA', 800]];
  for (const [i, [label, typed, amount]] of lines.entries()) {
    await page.locator('#modal .cost-form input').nth(0).fill(label);
    await page.locator('#modal .cost-form input').nth(1).fill(typed);
    await page.locator('#modal .cost-form input').nth(1).press('Enter');
    await page.waitForFunction((n) => document.querySelectorAll('#modal .cost-line').length === n, i + 1);
    assert.deepEqual(sent.at(-1), ['POST', `/api/repairs/${r.id}/cost`, { label, amount }]);
  }
  const shown = await page.locator('#modal .cost-line').evaluateAll((rows) => rows.map((row) => row.textContent));
  assert.deepEqual(shown.map(plain), ['Écran OLED4 500 DA', 'Nappe800 DA']);
  const figures = await page.locator('#modal .card').nth(2).locator('.ltr').evaluateAll((cells) => cells.slice(0, 3).map((c) => c.textContent));
  assert.deepEqual(figures.map(plain), ['9 000 DA', '5 300 DA', '3 700 DA'], 'billed, cost and profit');
  const stored = await env.api(`/repairs/${r.id}`);
  assert.deepEqual(stored.costs.map((c) => [c.label, c.amount]), [['Écran OLED', 4500], ['Nappe', 800]]);
  assert.equal(stored.amountPaid, 2000, 'a part bought is not a payment');

  // The section in Arabic, with the lines kept as typed.
  const arabic = await openDrawerOf(stored, await env.open({ hash: '#/repairs', lang: 'ar' }));
  assert.equal(await arabic.locator('#modal .cost-lines .card-t').textContent(), 'القطع والمصاريف');
  assert.equal(await arabic.locator('#modal .cost-form button').textContent(), 'إضافة');
  assert.equal(await arabic.locator('#modal .cost-line').count(), 2);
  await env.screenshot(arabic, 'drawer-costs-ar');
  assert.deepEqual([...page.errors, ...arabic.errors], []);
});

test('the edit form sends every field, with its own reading of the price', async () => {
  const cases = [
    ['9 000', 9000],
    ['12.5', 13],
    ['9,5', 10],
    ['12.500', 12500],
    ['', null],
    ['  ', null],
  ];
  const r = await seed({ price: 8500, issue: 'Flash', customerName: 'Amine', customerPhone: '0551', notes: 'x' });
  const page = await openDrawerOf(r);
  const sent = recordChanges(page);
  for (const [typed, price] of cases) {
    await page.click('#modal .card button:has-text("Modifier")');
    await page.waitForSelector('#modal h2:has-text("Modifier")');
    const field = (label) => page.locator('#modal .field', { has: page.locator(`.label:text-is("${label}")`) }).locator('input, textarea');
    assert.equal(await field('Modèle').inputValue(), 'iPhone 11');
    await field('Prix facturé').fill(typed);
    await field('Téléphone (facultatif)').fill('');
    await page.click('#modal button:has-text("Enregistrer")');
    await page.waitForSelector('#modal select');
    const [method, path, body] = sent.at(-1);
    assert.equal(method, 'PATCH');
    assert.equal(path, `/api/repairs/${r.id}`);
    assert.deepEqual(body, {
      deviceModel: 'iPhone 11', issue: 'Flash', issue2: '', issue3: '', customerName: 'Amine',
      customerPhone: '', notes: 'x', imei: '', passcode: '', accessories: [], condition: '', warrantyDays: null, dueAt: '', price,
    }, typed);
    const stored = await env.api(`/repairs/${r.id}`);
    assert.equal(stored.price, price, typed);
    assert.equal(stored.customerPhone, undefined, 'the emptied phone is cleared');
  }

  // Cancelling goes back to the drawer and sends nothing.
  const before = sent.length;
  await page.click('#modal .card button:has-text("Modifier")');
  await page.waitForSelector('#modal h2:has-text("Modifier")');
  await page.click('#modal button:has-text("Annuler")');
  await page.waitForSelector('#modal select');
  assert.equal(sent.length, before);
});

test('deleting asks first: a refusal keeps the repair, a confirmation removes it', async () => {
  const r = await seed({ deviceModel: 'Pixel 7' });
  const page = await openDrawerOf(r);
  const sent = recordChanges(page);
  const questions = [];
  let accept = false;
  page.on('dialog', (d) => { questions.push([d.type(), d.message()]); return accept ? d.accept() : d.dismiss(); });

  await page.click('#modal .btn-danger');
  await page.waitForTimeout(300);
  assert.deepEqual(questions, [['confirm', 'Supprimer définitivement ce dossier ?']]);
  assert.deepEqual(sent, []);
  assert.equal(await page.locator('#modal select').count(), 1, 'the drawer stays open');

  accept = true;
  await page.click('#modal .btn-danger');
  await page.waitForFunction(() => document.getElementById('modal').classList.contains('hidden'));
  assert.deepEqual(sent, [['DELETE', `/api/repairs/${r.id}`, null]]);
  assert.equal(await page.locator('#toast').textContent(), 'Supprimer');
  assert.equal(await page.locator('.rcard', { hasText: r.reference }).count(), 0);
  assert.equal((await env.api(`/repairs/${r.id}`)).deleted, true);
});

test('a repair that cannot be fetched opens no drawer and says why', async () => {
  const page = await env.open();
  const finished = await page.evaluate(async () => (await import('/app/dialogs/drawer.js')).openDrawer('r_000000000000000000000000'));
  assert.equal(finished, false);
  assert.equal(await page.evaluate(() => document.getElementById('modal').classList.contains('hidden')), true);
  assert.equal(await page.locator('#toast.err').textContent(), 'La demande a échoué (HTTP 404).');
});
