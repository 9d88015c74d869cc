// The repairs board and the new-repair form against the real till: which
// cards show where, the technician filter, the form's lists, hidden fault
// fields, technician picker, amount reading and the body it sends.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setup, recordChanges, plain, seedRepair } from './fixture.mjs';

let env;
before(async () => { env = await setup(); });
after(() => env?.teardown());


const saveSettings = (settings) => env.api('/settings', 'POST', settings);

const seed = (fields) => seedRepair(env, fields);


// The references shown in each column, by column heading.
const boardColumns = (page) => page.evaluate(() => Object.fromEntries([...document.querySelectorAll('.kb .col')].map((col) => [
  col.querySelector('h3').textContent,
  [...col.querySelectorAll('.rcard .muted')].map((m) => m.textContent),
])));
// Sets the board's technician filter from inside the page and draws the view again.
const showTechnician = (page, name) => page.evaluate(async (n) => {
  (await import('/app/state.js')).setBoardTechnician(n);
  (await import('/app/shell.js')).renderView();
}, name);
const chips = (page) => page.evaluate(() => [...document.querySelectorAll('.chip')].map((c) => c.textContent + (c.classList.contains('br') ? '*' : '')));

test('the board shows the repairs in the shop by status, newest first, filtered by technician', async () => {
  await saveSettings({ technicians: ['Karim', 'Sofiane'] });
  const a = await seed({ deviceModel: 'A', technicianName: 'Karim' });
  const b = await seed({ deviceModel: 'B', technicianName: 'Sofiane', status: 'IN_PROGRESS' });
  const c = await seed({ deviceModel: 'C', technicianName: 'Karim', status: 'IN_PROGRESS' });
  await seed({ deviceModel: 'Gone', technicianName: 'Karim', status: 'PICKED_UP' });
  await seed({ deviceModel: 'Lost', technicianName: 'Karim', status: 'NOT_REPAIRED' });
  const d = await seed({ deviceModel: 'D', technicianName: 'Yacine', status: 'WAITING_PART' });

  const page = await env.open({ hash: '#/repairs' });
  // Cards keep the list's order (newest first; the server orders repairs
  // created within the same second among themselves).
  const listed = (await env.api('/repairs')).map((r) => r.reference);
  const inListOrder = (...refs) => refs.sort((x, y) => listed.indexOf(x) - listed.indexOf(y));
  const all = {
    'Déposé': [a.reference], "En file d'attente": [], 'En cours': inListOrder(c.reference, b.reference),
    'Attente pièce': [d.reference], 'Terminé': [],
  };
  assert.deepEqual(await boardColumns(page), all);
  assert.deepEqual(await chips(page), ['Tous les réparateurs*', 'Karim', 'Sofiane']);
  assert.equal(await page.locator('.col:has(h3:text-is("Terminé")) .empty').textContent(), '—');

  await page.click('.chip:text-is("Karim")');
  assert.deepEqual(await chips(page), ['Tous les réparateurs', 'Karim*', 'Sofiane']);
  assert.deepEqual(await boardColumns(page), { ...all, 'En cours': [c.reference], 'Attente pièce': [] });

  // The filter survives leaving the board and a language change.
  await page.click('.nav a[href="#/dashboard"]');
  await page.click('.nav a[href="#/repairs"]');
  await page.click('.langtog button:has-text("ع")');
  assert.equal(await page.evaluate(async () => (await import('/app/state.js')).boardTechnician()), 'Karim');
  assert.deepEqual(Object.values(await boardColumns(page)), [[a.reference], [], [c.reference], [], []]);
  await page.click('.langtog button:has-text("FR")');

  // A technician removed from the settings keeps filtering with no chip marked;
  // the first chip clears the filter.
  await showTechnician(page, 'Yacine');
  assert.deepEqual(await chips(page), ['Tous les réparateurs', 'Karim', 'Sofiane']);
  assert.deepEqual(Object.values(await boardColumns(page)), [[], [], [], [d.reference], []]);
  await page.click('.chip:text-is("Tous les réparateurs")');
  assert.deepEqual(await boardColumns(page), all);

  // Without technicians there is no chip row, but a filter still in force holds.
  await saveSettings({ technicians: [] });
  await page.evaluate(async () => (await import('/app/api.js')).refreshStatus());
  await showTechnician(page, 'Sofiane');
  assert.deepEqual(await chips(page), []);
  assert.deepEqual(Object.values(await boardColumns(page)), [[], [], [b.reference], [], []]);
  await showTechnician(page, '');
  assert.deepEqual(await boardColumns(page), all);
});

test('a card shows a dash for a missing phone and price, the partial marker, and its call button dials without opening the drawer', async () => {
  const bare = await seed({ deviceModel: 'Nokia 3310', paid: 200 });
  const called = await seed({ deviceModel: 'Moto G', customerPhone: '+213 551 00 11 22', price: 3000 });
  const page = await env.open({ hash: '#/repairs' });
  const card = (r) => page.locator('.rcard', { hasText: r.reference });

  assert.equal(await card(bare).locator('.iss').textContent(), '—');
  assert.equal(await card(bare).locator('.call').count(), 0);
  assert.equal(await card(bare).locator('.meta .ltr').first().textContent(), '—');
  assert.equal(await card(bare).locator('.meta b').textContent(), '—');
  assert.equal(await card(bare).locator('.tri').textContent(), '▲');
  assert.equal(await card(bare).locator('button').textContent(), 'En cours');
  assert.equal(plain(await card(called).locator('.meta b').textContent()), '3 000 DA');
  assert.equal(await card(called).locator('.tri').count(), 0, 'nothing paid is not partial');

  // The tel: link is the system's business; here it is only kept from leaving the page.
  await page.evaluate(() => document.addEventListener('click', (e) => { if (e.target.closest('.call')) e.preventDefault(); }, true));
  await card(called).locator('.call').click();
  assert.equal(await card(called).locator('.call').getAttribute('href'), 'tel:+213551001122');
  await page.waitForTimeout(300);
  assert.equal(await page.evaluate(() => document.getElementById('modal').classList.contains('hidden')), true);

  await card(called).locator('.iss').click();
  await page.waitForSelector('#modal select');
  assert.equal(await page.locator('#modal h2').textContent(), 'Moto G');
});

test('the form offers the built-in lists until the settings have their own', async () => {
  await saveSettings({ technicians: ['Karim'], deviceModels: null, issuePresets: null });
  let page = await env.open({ hash: '#/repairs' });
  await page.click('.btn-primary:has-text("Nouveau dossier")');
  const lists = () => page.evaluate(() => ({
    models: [...document.querySelectorAll('#models option')].map((o) => o.value),
    issues: [...document.querySelectorAll('#issues option')].map((o) => o.value),
    placeholder: document.querySelector('#modal input[list="models"]').placeholder,
    focused: document.activeElement.getAttribute('list'),
  }));
  assert.deepEqual(await lists(), {
    models: ['iPhone 13', 'Samsung A52', 'Redmi Note 11', 'Oppo A54'],
    issues: ['Flash', 'FRP', 'Flash + FRP'],
    placeholder: 'iPhone 13',
    focused: 'models',
  });
  await env.screenshot(page, 'new-repair-fr');

  await saveSettings({ technicians: ['Karim'], deviceModels: ['Pixel 8', 'iPhone 15'], issuePresets: ['Écran'] });
  page = await env.open({ hash: '#/repairs' });
  await page.click('.btn-primary:has-text("Nouveau dossier")');
  assert.deepEqual(await lists(), { models: ['Pixel 8', 'iPhone 15'], issues: ['Écran'], placeholder: 'Pixel 8', focused: 'models' });
});

test('the further fault fields appear as the previous one is filled, and hiding keeps their text', async () => {
  await saveSettings({ technicians: ['Karim'] });
  const page = await env.open({ hash: '#/repairs' });
  const sent = recordChanges(page);
  await page.click('.btn-primary:has-text("Nouveau dossier")');
  const issueInputs = page.locator('#modal input[list="issues"]');
  const hidden = () => page.evaluate(() => [...document.querySelectorAll('#modal input[list="issues"]')]
    .map((i) => i.closest('.field').classList.contains('hidden')));
  assert.deepEqual(await hidden(), [false, true, true]);
  assert.equal(await page.locator('#modal .field:not(.hidden) .label', { hasText: 'Panne 2' }).count(), 0);
  await issueInputs.nth(0).fill('   ');
  assert.deepEqual(await hidden(), [false, true, true], 'white space alone does not count');
  await issueInputs.nth(0).fill('Écran');
  assert.deepEqual(await hidden(), [false, false, true]);
  assert.equal(await page.locator('#modal .label', { hasText: 'Panne 2' }).textContent(), 'Panne 2 facultatif');
  await issueInputs.nth(1).fill('Batterie');
  assert.deepEqual(await hidden(), [false, false, false]);
  await issueInputs.nth(0).fill('');
  assert.deepEqual(await hidden(), [false, true, false]);
  await page.click('#modal button:has-text("Créer le dossier")');
  await page.waitForFunction(() => document.getElementById('modal').classList.contains('hidden'));
  assert.deepEqual(sent[0][2], { deviceModel: '', issue: '', issue2: 'Batterie', technicianName: 'Karim', price: null, warrantyDays: 90 },
    "one technician is chosen already; empty optional texts are left out, the first fault is not; the shop's warranty is given");
});

test('the technician must be named: buttons for a team, a text input without one', async () => {
  await saveSettings({ technicians: ['Karim', 'Sofiane'] });
  let page = await env.open({ hash: '#/repairs' });
  let sent = recordChanges(page);
  await page.click('.btn-primary:has-text("Nouveau dossier")');
  const picker = () => page.evaluate(() => [...document.querySelectorAll('#modal .form-grid:not(.device-grid) > .field.full button')]
    .map((b) => b.textContent + (b.classList.contains('btn-primary') ? '*' : '')));
  assert.deepEqual(await picker(), ['Karim', 'Sofiane']);
  await page.click('#modal button:has-text("Créer le dossier")');
  // The refusal says what to do, under the technician's own field, which
  // takes the focus.
  const refusal = page.locator('#modal .field.full .field-error');
  assert.equal(await refusal.textContent(), 'Choisissez un réparateur');
  assert.equal(await refusal.isVisible(), true);
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Karim');
  assert.deepEqual(sent, []);
  await page.click('#modal button:has-text("Sofiane")');
  assert.equal(await refusal.isVisible(), false, 'a pick takes the refusal away');
  assert.deepEqual(await picker(), ['Karim', 'Sofiane*']);
  await page.click('#modal button:has-text("Karim")');
  assert.deepEqual(await picker(), ['Karim*', 'Sofiane']);
  await page.click('#modal button:has-text("Créer le dossier")');
  await page.waitForFunction(() => document.getElementById('modal').classList.contains('hidden'));
  assert.equal(sent[0][2].technicianName, 'Karim');

  await saveSettings({ technicians: null });
  page = await env.open({ hash: '#/repairs' });
  sent = recordChanges(page);
  await page.click('.btn-primary:has-text("Nouveau dossier")');
  const name = page.locator('#modal .form-grid:not(.device-grid) > .field.full input');
  assert.equal(await name.getAttribute('placeholder'), 'Réparateur');
  await name.fill('   ');
  await page.click('#modal button:has-text("Créer le dossier")');
  assert.equal(await page.locator('#modal .field.full .field-error').isVisible(), true);
  assert.equal(await page.evaluate(() => document.activeElement.placeholder), 'Réparateur');
  assert.deepEqual(sent, []);
  await name.fill('  Yacine  ');
  await page.click('#modal button:has-text("Créer le dossier")');
  await page.waitForFunction(() => document.getElementById('modal').classList.contains('hidden'));
  assert.equal(sent[0][2].technicianName, 'Yacine');
});

test('price and deposit are read as whole dinars; only a deposit above 0 is paid', async () => {
  await saveSettings({ technicians: ['Karim'] });
  const cases = [
    // price typed, deposit typed, price sent, deposit paid
    ['8 500', '1 000', 8500, 1000],
    ['12,5', '0', 13, null],
    ['12.4', '', 12, null],
    ['12.500', '2000 DA', 12500, 2000],
    ['', '', null, null],
    ['١٢ ٥٠٠ دج', '۵۰۰', 12500, 500],
  ];
  const page = await env.open({ hash: '#/repairs' });
  const sent = recordChanges(page);
  for (const [price, deposit, priceSent, depositPaid] of cases) {
    sent.length = 0;
    await page.click('.btn-primary:has-text("Nouveau dossier")');
    await page.locator('#modal .field', { hasText: 'Prix' }).locator('input').fill(price);
    await page.locator('#modal .field', { hasText: 'Versé' }).locator('input').fill(deposit);
    await page.click('#modal button:has-text("Créer le dossier")');
    await page.waitForFunction(() => document.getElementById('modal').classList.contains('hidden'));
    const label = `${price} / ${deposit}`;
    assert.equal(sent[0][2].price, priceSent, label);
    const reference = await page.locator('#toast').textContent();
    const created = (await env.api('/repairs')).find((r) => r.reference === reference);
    assert.ok(created, 'the toast names the new repair: ' + reference);
    assert.equal(created.price ?? null, priceSent, label);
    if (depositPaid === null) {
      assert.equal(sent.length, 1, label + ': no deposit request');
      assert.deepEqual(created.payments, []);
    } else {
      assert.deepEqual(sent[1], ['POST', `/api/repairs/${created.id}/payment`, { amount: depositPaid, method: 'cash' }], label);
      assert.equal(created.amountPaid, depositPaid);
    }
  }
});

test('cancelling, the close button and the backdrop all leave the form without recording anything, asking first', async () => {
  await saveSettings({ technicians: ['Karim'] });
  const page = await env.open({ hash: '#/repairs' });
  const sent = recordChanges(page);
  // The cross, the backdrop and Escape ask first when something was typed.
  const questions = [];
  let answer = true;
  page.on('dialog', (d) => { questions.push(d.message()); return answer ? d.accept() : d.dismiss(); });
  for (const [close, asks] of [
    [() => page.click('#modal button:has-text("Annuler")'), false],
    [() => page.click('#modal .x'), true],
    [() => page.mouse.click(5, 5), true],
    [() => page.keyboard.press('Escape'), true],
  ]) {
    questions.length = 0;
    await page.click('.btn-primary:has-text("Nouveau dossier")');
    await page.fill('#modal input[list="models"]', 'Abandon');
    await close();
    assert.equal(await page.evaluate(() => document.getElementById('modal').classList.contains('hidden')), true);
    assert.deepEqual(questions, asks ? ['Abandonner ce qui a été saisi ?'] : []);
  }
  // Answered no, the cross keeps the form and what was typed.
  answer = false;
  await page.click('.btn-primary:has-text("Nouveau dossier")');
  await page.fill('#modal input[list="models"]', 'Gardé');
  await page.click('#modal .x');
  assert.equal(await page.inputValue('#modal input[list="models"]'), 'Gardé');
  await page.click('#modal button:has-text("Annuler")');
  await page.click('.btn-primary:has-text("Nouveau dossier")');
  assert.equal(await page.inputValue('#modal input[list="models"]'), '', 'every opening starts empty');
  assert.deepEqual(sent, []);
});

test('a long column draws its first cards, the rest as it scrolls, and always the card just moved into it', async () => {
  await saveSettings({ technicians: ['Karim'] });
  // The newest deposited repair, older than the fourteen in progress: once
  // moved on, it comes after them in its new column.
  const moving = await seed({ deviceModel: 'Moved', technicianName: 'Karim' });
  for (let i = 0; i < 14; i++) await seed({ deviceModel: 'Busy ' + i, technicianName: 'Karim', status: 'IN_PROGRESS' });
  const page = await env.open({ hash: '#/repairs', viewport: { width: 1366, height: 700 } });
  const inProgress = async () => (await env.api('/repairs')).filter((r) => r.status === 'IN_PROGRESS').map((r) => r.reference);
  const shown = async () => (await boardColumns(page))['En cours'];

  const before = await inProgress();
  const first = await shown();
  assert.ok(first.length < before.length, `only the first cards are drawn at once (${first.length} of ${before.length})`);
  assert.deepEqual(first, before.slice(0, first.length));
  assert.ok(!first.includes(moving.reference));

  await page.locator('.rcard', { hasText: moving.reference }).locator('button').click();
  await page.waitForFunction((ref) => [...document.querySelectorAll('.col')][2].textContent.includes(ref), moving.reference);
  const after = await inProgress();
  assert.ok(after.indexOf(moving.reference) >= first.length, 'it lands past the first cards');
  assert.deepEqual(await shown(), after.slice(0, after.indexOf(moving.reference) + 1));

  for (let i = 0; i < 50 && (await shown()).length < after.length; i++) {
    await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
    await page.waitForTimeout(50);
  }
  assert.deepEqual(await shown(), after, 'scrolling draws the whole column, in list order');
  assert.deepEqual(page.errors, []);
});
