// A repair's life beyond its statuses: the day promised to the customer and
// the repairs late against it (the page's clock fixed), devices not
// collected, opening a repair by scanning its reference, warranty returns
// and the reason a device was not repaired.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setup, recordChanges, seedRepair } from './fixture.mjs';
import { NOW, record, hoursAgo, openWithList } from './records.mjs';

let env;
before(async () => {
  env = await setup({ storeName: 'Atelier Nour' });
  await env.api('/settings', 'POST', { technicians: ['Karim'] });
});
after(() => env?.teardown());

const seed = (fields) => seedRepair(env, { technicianName: 'Karim', deviceModel: 'Redmi 9', ...fields });
const waitModalClosed = (page) => page.waitForFunction(() => document.getElementById('modal').classList.contains('hidden'));

// NOW is 10 March 2026 at 10:00 in Algiers.
test('a repair past its promised day and not finished is late on the board, the dashboard and the history', async () => {
  const list = [
    record({ reference: 'TR-LATE', status: 'IN_PROGRESS', dueAt: '2026-03-09' }),
    record({ reference: 'TR-TODAY', status: 'IN_PROGRESS', dueAt: '2026-03-10' }),
    record({ reference: 'TR-NEXT', status: 'DEPOSITED', dueAt: '2026-03-11' }),
    record({ reference: 'TR-DONE', status: 'COMPLETED', dueAt: '2026-03-01' }),
    record({ reference: 'TR-GONE', status: 'PICKED_UP', dueAt: '2026-03-01' }),
    record({ reference: 'TR-NR', status: 'NOT_REPAIRED', dueAt: '2026-03-01' }),
    record({ reference: 'TR-OLD', status: 'WAITING_PART', dueAt: '2025-12-31' }),
    record({ reference: 'TR-BAD', status: 'IN_PROGRESS', dueAt: 'demain' }),
    record({ reference: 'TR-NONE', status: 'IN_PROGRESS' }),
  ];
  const page = await openWithList(env, list, { hash: '#/repairs' });
  await page.waitForSelector('.rcard');
  const chips = await page.locator('.rcard').evaluateAll((cards) => cards.map((c) => {
    const chip = c.querySelector('.due-chip');
    return [c.querySelector('.rcard-ref').textContent, chip ? chip.textContent : null, !!chip && chip.classList.contains('late')];
  }));
  const byRef = Object.fromEntries(chips.map(([ref, text, late]) => [ref, [text, late]]));
  assert.deepEqual(byRef['TR-LATE'], ['En retard · 09/03/2026', true]);
  assert.deepEqual(byRef['TR-TODAY'], ['10/03/2026', false]);
  assert.deepEqual(byRef['TR-NEXT'], ['11/03/2026', false]);
  assert.deepEqual(byRef['TR-DONE'], ['01/03/2026', false]);
  assert.deepEqual(byRef['TR-OLD'], ['En retard · 31/12/2025', true]);
  assert.deepEqual(byRef['TR-NONE'], [null, false]);
  await env.screenshot(page, 'board-late-fr');

  await page.click('.nav a[href="#/dashboard"]');
  const late = page.locator('.stat', { hasText: 'En retard' });
  assert.equal(await late.locator('.val').textContent(), '2');

  await page.click('.nav a[href="#/history"]');
  await page.click('#view .chip-btn:has-text("En retard")');
  assert.deepEqual(await page.locator('#view tbody .history-ref').allTextContents(), ['TR-LATE', 'TR-OLD']);
  assert.equal(await page.locator('#view tbody tr', { hasText: 'TR-LATE' }).locator('.due-line.late').textContent(),
    'En retard, promis le 09/03/2026');

  const arabic = await openWithList(env, list, { hash: '#/repairs', lang: 'ar' });
  await arabic.waitForSelector('.rcard .due-chip.late');
  await env.screenshot(arabic, 'board-late-ar');
  assert.equal(await arabic.locator('.stat', { hasText: 'متأخر' }).count(), 0, 'the board has no stat cards');
  assert.deepEqual([...page.errors, ...arabic.errors], []);
});

test('the promised day is chosen in the new-repair form, shown in the drawer and changed in the edit dialog', async () => {
  const page = await env.open({ hash: '#/repairs', before: (p) => p.clock.setFixedTime(NOW) });
  const sent = recordChanges(page);
  await page.click('.btn-primary:has-text("Nouveau dossier")');
  await page.waitForSelector('#modal .promised-day');
  assert.deepEqual(await page.locator('#modal .promised-quick').allTextContents(), ["Aujourd'hui", 'Demain', 'Dans 3 jours']);
  const cases = [['Demain', '2026-03-11'], ['Dans 3 jours', '2026-03-13'], ["Aujourd'hui", '2026-03-10']];
  for (const [label, day] of cases) {
    await page.click(`#modal .promised-quick:has-text("${label}")`);
    assert.equal(await page.locator('#modal .promised-date').inputValue(), day, label);
    assert.deepEqual(await page.locator('#modal .promised-quick.br').allTextContents(), [label]);
  }
  await page.click('#modal .promised-quick:has-text("Demain")');
  await page.fill('#modal input[list="models"]', 'Nokia 3310');
  await page.click('#modal button:has-text("Créer le dossier")');
  await waitModalClosed(page);
  assert.equal(sent[0][2].dueAt, '2026-03-11');
  const created = (await env.api('/repairs')).find((r) => r.deviceModel === 'Nokia 3310');
  assert.equal(created.dueAt, '2026-03-11');

  await page.locator('.rcard', { hasText: created.reference }).locator('.mdl').click();
  await page.waitForSelector('#modal .promised');
  assert.equal(await page.locator('#modal .promised').textContent(), '11/03/2026');
  await page.click('#modal .drawer-edit');
  await page.waitForSelector('#modal .promised-date');
  assert.equal(await page.locator('#modal .promised-date').inputValue(), '2026-03-11');
  await page.fill('#modal .promised-date', '');
  await page.click('#modal .btn-primary:has-text("Enregistrer")');
  await page.waitForSelector('#modal .drawer-status');
  assert.equal(await page.locator('#modal .promised').count(), 0);
  assert.equal('dueAt' in await env.api('/repairs/' + created.id), false, 'an emptied day leaves the key out');
  assert.deepEqual(page.errors, []);
});

test('finished devices not collected are flagged after the shop\'s number of days', async () => {
  const DAY = 24;
  const list = [
    record({ reference: 'TR-40', status: 'COMPLETED', statusChangedAt: hoursAgo(40 * DAY) }),
    record({ reference: 'TR-20', status: 'COMPLETED', statusChangedAt: hoursAgo(20 * DAY) }),
    record({ reference: 'TR-5', status: 'COMPLETED', statusChangedAt: hoursAgo(5 * DAY) }),
    record({ reference: 'TR-NR', status: 'NOT_REPAIRED', statusChangedAt: hoursAgo(50 * DAY) }),
  ];
  const flagged = async (days) => {
    const settings = await env.api('/settings');
    const next = { ...settings };
    if (days == null) delete next.uncollectedDays;
    else next.uncollectedDays = days;
    await env.api('/settings', 'POST', next);
    const page = await openWithList(env, list, { hash: '#/waiting' });
    await page.waitForSelector('#view .waiting');
    return page.locator('#view .waiting').first().locator('tbody tr').evaluateAll((trs) => trs
      .filter((tr) => tr.querySelector('.uncollected-flag') && tr.classList.contains('long-wait'))
      .map((tr) => tr.querySelector('td').textContent));
  };
  assert.deepEqual(await flagged(null), ['TR-40'], 'thirty days by default');
  assert.deepEqual(await flagged(10), ['TR-40', 'TR-20']);
  assert.deepEqual(await flagged(60), []);

  const page = await env.open({ hash: '#/settings' });
  const input = page.locator('#view .uncollected-days');
  assert.equal(await input.inputValue(), '60');
  await env.api('/settings', 'POST', { ...(await env.api('/settings')), uncollectedDays: null });
});

// What a barcode scanner sends: the reference's keys and Enter a few
// milliseconds apart, to where the focus is. Sent from inside the page, so
// that a busy machine does not slow them down to a person's pace.
const scan = (page, text) => page.evaluate(async (keys) => {
  for (const key of [...keys, 'Enter']) {
    (document.activeElement || document.body).dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
    await new Promise((resolve) => setTimeout(resolve, 4));
  }
}, text);

test('a reference scanned outside a text field opens its repair; typing is never taken for a scan', async () => {
  const known = await seed({ deviceModel: 'Scan Me' });
  const other = await seed({ deviceModel: 'Scan Next' });
  const page = await env.open({ hash: '#/dashboard' });
  await page.waitForSelector('#view .stat');
  const drawerTitle = () => page.locator('#modal h2').textContent();

  // At a scanner's pace, anywhere outside a field.
  await scan(page, known.reference);
  await page.waitForSelector('#modal .drawer-status');
  assert.equal(await drawerTitle(), 'Scan Me');

  // From one drawer to another by scanning; never over another dialog.
  await page.locator('#modal h2').click();
  await scan(page, other.reference);
  await page.waitForFunction(() => document.querySelector('#modal h2')?.textContent === 'Scan Next');
  await page.keyboard.press('Escape');
  await waitModalClosed(page);

  // An unknown reference says so and opens nothing.
  await scan(page, 'TR-9999');
  await page.waitForFunction(() => document.getElementById('toast').textContent.includes('TR-9999'));
  assert.equal(await page.locator('#toast').textContent(), 'Référence inconnue : TR-9999');
  assert.equal(await page.locator('#modal').evaluate((m) => m.classList.contains('hidden')), true);

  // At a person's pace: nothing happens.
  await page.keyboard.type(known.reference, { delay: 120 });
  await page.keyboard.press('Enter');
  await page.waitForTimeout(200);
  assert.equal(await page.locator('#modal').evaluate((m) => m.classList.contains('hidden')), true);

  // Over the new-repair form a scan does nothing.
  await page.click('.nav a[href="#/repairs"]');
  await page.click('.board-head .btn-primary');
  await page.waitForSelector('#modal .form-grid');
  await page.locator('#modal h2').click();
  await scan(page, known.reference);
  await page.waitForTimeout(200);
  assert.equal(await drawerTitle(), 'Nouveau dossier', 'the form stays');
  page.once('dialog', (d) => d.accept());
  await page.click('#modal .x');
  await waitModalClosed(page);

  // Typed quickly into a field, the text stays in the field.
  await page.click('.nav a[href="#/clients"]');
  await page.click('#view .clients-search');
  await page.keyboard.type(known.reference, { delay: 5 });
  await page.keyboard.press('Enter');
  await page.waitForTimeout(200);
  assert.equal(await page.locator('#view .clients-search').inputValue(), known.reference);
  assert.equal(await page.locator('#modal').evaluate((m) => m.classList.contains('hidden')), true);

  // In the history search, Enter on an exact reference opens it; an unknown
  // one says so.
  await page.click('.nav a[href="#/history"]');
  await page.fill('#view .history-search', known.reference.toLowerCase());
  await page.press('#view .history-search', 'Enter');
  await page.waitForSelector('#modal .drawer-status');
  assert.equal(await drawerTitle(), 'Scan Me');
  await page.keyboard.press('Escape');
  await waitModalClosed(page);
  await page.fill('#view .history-search', 'TR-8888');
  await page.press('#view .history-search', 'Enter');
  await page.waitForFunction(() => document.getElementById('toast').textContent.includes('TR-8888'));
  assert.deepEqual(page.errors, []);
});

test('a warranty return starts from the drawer, free inside the warranty, and both repairs link to each other', async () => {
  const cases = [
    { name: 'inside the warranty', warrantyDays: 90, price: '0', covered: true },
    { name: 'no warranty', warrantyDays: 0, price: '', covered: false },
  ];
  for (const c of cases) {
    const first = await seed({
      deviceModel: 'Galaxy ' + c.name, customerName: 'Samir', customerPhone: '0550 44 55 66', imei: '356938035643809',
      price: 4000, paid: 4000, warrantyDays: c.warrantyDays, status: 'PICKED_UP',
    });
    const page = await env.open({ hash: '#/history' });
    const sent = recordChanges(page);
    await page.locator('#view tbody tr', { hasText: first.reference }).click();
    await page.click('#modal .warranty-return');
    await page.waitForSelector('#modal .warranty-return-note');
    assert.equal(await page.locator('#modal .warranty-return-note').textContent(), 'Retour sous garantie de ' + first.reference, c.name);
    assert.equal(await page.locator('#modal input[list="models"]').inputValue(), 'Galaxy ' + c.name);
    assert.equal(await page.locator('#modal .field', { hasText: 'Nom' }).locator('input').inputValue(), 'Samir');
    assert.equal(await page.locator('#modal input[type="tel"]').inputValue(), '0550 44 55 66');
    assert.equal(await page.locator('#modal .device-details input[inputmode="numeric"]').first().inputValue(), '356938035643809');
    assert.equal(await page.locator('#modal .field', { hasText: 'Prix' }).locator('input').inputValue(), c.price, c.name);
    await page.click('#modal button:has-text("Créer le dossier")');
    await waitModalClosed(page);
    const [, , body] = sent[0];
    assert.equal(body.warrantyOf, first.id, c.name);
    assert.equal(body.price, c.price === '0' ? 0 : null, c.name);
    const back = (await env.api('/repairs')).find((r) => r.warrantyOf === first.id);
    assert.ok(back, c.name);

    // The return's card says "Garantie" only inside the warranty.
    await page.click('.nav a[href="#/repairs"]');
    const card = page.locator('.rcard', { hasText: back.reference });
    assert.equal(await card.locator('.warranty-chip').count(), c.covered ? 1 : 0, c.name);

    // Each drawer links to the other.
    await card.locator('.mdl').click();
    const link = page.locator('#modal .warranty-link');
    assert.equal(await link.textContent(), first.reference);
    await link.click();
    await page.waitForFunction((ref) => document.querySelector('#modal .sub')?.textContent === ref, first.reference);
    assert.equal(await page.locator('#modal .warranty-link').textContent(), back.reference);
    if (c.covered) await env.screenshot(page, 'warranty-link-fr');
    assert.deepEqual(page.errors, []);
  }
});

test('"Non réparé" asks for an optional reason, sends it with the status and shows it in the drawer', async () => {
  const cases = [
    { name: 'a reason', typed: 'Pièce introuvable', lang: 'fr' },
    { name: 'no reason', typed: '', lang: 'fr' },
    { name: 'a reason in Arabic', typed: 'القطعة غير متوفرة', lang: 'ar' },
  ];
  for (const c of cases) {
    const r = await seed({ deviceModel: 'NR ' + c.name, status: 'IN_PROGRESS' });
    const page = await env.open({ hash: '#/history', lang: c.lang });
    const sent = recordChanges(page);
    await page.locator('#view tbody tr', { hasText: r.reference }).click();
    await page.selectOption('#modal .drawer-status', 'NOT_REPAIRED');
    await page.waitForSelector('#modal .reason-input');
    assert.equal(sent.length, 0, 'nothing is sent before the reason is confirmed');
    await page.fill('#modal .reason-input', c.typed);
    await page.click('#modal .reason-save');
    await page.waitForFunction(() => !document.querySelector('#modal .reason-input'));
    assert.deepEqual(sent, [['POST', `/api/repairs/${r.id}/status`, { status: 'NOT_REPAIRED', reason: c.typed }]], c.name);
    const stored = await env.api('/repairs/' + r.id);
    assert.equal(stored.status, 'NOT_REPAIRED');
    assert.equal(stored.notRepairedReason ?? '', c.typed);
    assert.equal(await page.locator('#modal .drawer-reason').count(), c.typed ? 1 : 0, c.name);
    if (c.typed) assert.equal(await page.locator('#modal .drawer-reason').textContent(), c.typed);
    if (c.lang === 'ar') await env.screenshot(page, 'not-repaired-reason-ar');
    assert.deepEqual(page.errors, []);
  }

  // Cancelling puts the status back and sends nothing.
  const r = await seed({ deviceModel: 'NR cancelled', status: 'IN_PROGRESS' });
  const page = await env.open({ hash: '#/history' });
  const sent = recordChanges(page);
  await page.locator('#view tbody tr', { hasText: r.reference }).click();
  await page.selectOption('#modal .drawer-status', 'NOT_REPAIRED');
  await page.click('#modal .reason-box .btn-ghost');
  assert.equal(await page.locator('#modal .drawer-status').inputValue(), 'IN_PROGRESS');
  assert.deepEqual(sent, []);
});
