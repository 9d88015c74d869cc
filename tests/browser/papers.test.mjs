// The printed papers against the real till: the ticket (80 mm roll and A4)
// and the label, printed to PDF by Chromium from the print-only page and
// read back with pdftotext and pdfinfo, in both languages; the passcode is
// never printed; the print buttons of the drawer and after recording.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { setup, seedRepair, artifactsDir } from './fixture.mjs';

let env;
let repair;
before(async () => {
  env = await setup({ storeName: 'Atelier Nour' });
  await env.api('/settings', 'POST', { technicians: ['Karim'], phone: '0550 11 22 33', address: '12 rue Didouche, Alger' });
  repair = await seedRepair(env, {
    technicianName: 'Karim', deviceModel: 'Galaxy A52', issue: 'Écran', issue2: 'Batterie',
    customerName: 'Amine Benali', customerPhone: '0551 23 45 67', price: 9000, paid: 2000,
    imei: '490154203237518', passcode: '258046', accessories: ['charger', 'case'], condition: 'Dos fissuré',
  });
});
after(() => env?.teardown());

// The PDF's text, its direction marks dropped and Arabic forms made letters
// again, one line per row, and its page size in millimetres.
function readBack(path) {
  const text = execFileSync('pdftotext', ['-layout', path, '-'], { encoding: 'utf8' })
    .normalize('NFKC').replace(/[\u200e\u200f\u202a-\u202e\u2066-\u2069]/g, '');
  const info = execFileSync('pdfinfo', [path], { encoding: 'utf8' });
  const [, w, h] = info.match(/Page size:\s+([\d.]+) x ([\d.]+) pts/);
  const mm = (pt) => Math.round((Number(pt) * 25.4) / 72);
  return { text: text.replace(/[\s\u202f\u00a0]+/g, ' '), width: mm(w), height: mm(h), pages: Number(info.match(/Pages:\s+(\d+)/)[1]) };
}

async function printed(kind, lang, name, id = repair.id) {
  const page = await env.open({ wait: null, lang: null });
  await page.goto(`${env.app.url}print.html?kind=${kind}&id=${id}&lang=${lang}`);
  await page.waitForSelector('body[data-ready="yes"]');
  mkdirSync(artifactsDir, { recursive: true });
  const path = join(artifactsDir, name + '.pdf');
  await page.pdf({ path, preferCSSPageSize: true, printBackground: true });
  execFileSync('pdftoppm', ['-png', '-r', '150', '-singlefile', path, join(artifactsDir, name)]);
  assert.deepEqual(page.errors, []);
  return { page, ...readBack(path) };
}

test('the 80 mm ticket holds the shop, the repair, its money and the conditions, never the passcode', async () => {
  const { text, width, pages, page } = await printed('ticket', 'fr', 'ticket-80mm-fr');
  assert.equal(width, 80);
  assert.equal(pages, 1, 'one roll-cut page');
  for (const expected of ['Atelier Nour', '0550 11 22 33', '12 rue Didouche, Alger', 'Bon de dépôt', repair.reference,
    'Amine Benali', '0551 23 45 67', 'Galaxy A52', 'Écran + Batterie', '490154203237518', 'Chargeur, Coque', 'Dos fissuré',
    '9 000 DA', '2 000 DA', '7 000 DA', 'Garantie : 90 jours', 'Présentez ce ticket']) {
    assert.ok(text.includes(expected), `${expected} in:\n${text}`);
  }
  assert.ok(!text.includes('258046'), 'the passcode is not printed');
  const codes = await page.evaluate(() => ({
    qr: document.querySelector('.ticket svg.qr path').getAttribute('d').length,
    bars: document.querySelectorAll('.ticket svg.barcode rect').length,
  }));
  assert.ok(codes.qr > 200, 'a QR code is drawn');
  assert.ok(codes.bars > 20, 'a Code 128 barcode is drawn');
});

test('the ticket on A4 and the label at the size the shop chose', async () => {
  const settings = await env.api('/settings');
  await env.api('/settings', 'POST', { ...settings, ticketFormat: 'A4', labelSize: '40x25' });
  try {
    const a4 = await printed('ticket', 'fr', 'ticket-a4-fr');
    assert.deepEqual([a4.width, a4.height], [210, 297]);
    assert.ok(a4.text.includes(repair.reference));
    const label = await printed('label', 'fr', 'label-fr');
    assert.deepEqual([label.width, label.height, label.pages], [40, 25, 1]);
    for (const expected of [repair.reference, 'Galaxy A52', 'Amine', '0551 23 45 67']) {
      assert.ok(label.text.includes(expected), `${expected} in:\n${label.text}`);
    }
    assert.ok(!label.text.includes('Benali'), 'only the first name');
  } finally {
    await env.api('/settings', 'POST', settings);
  }
  const label = await printed('label', 'fr', 'label-50x30-fr');
  assert.deepEqual([label.width, label.height], [50, 30]);
});

test('the ticket and the label in Arabic read right to left with the same facts', async () => {
  const { text, page } = await printed('ticket', 'ar', 'ticket-80mm-ar');
  assert.equal(await page.evaluate(() => document.documentElement.dir), 'rtl');
  for (const expected of ['وصل إيداع', 'الزبون', 'الطراز', repair.reference, 'Amine Benali', 'Galaxy A52']) {
    assert.ok(text.includes(expected), `${expected} in:\n${text}`);
  }
  assert.ok(!text.includes('258046'));
  const label = await printed('label', 'ar', 'label-50x30-ar');
  assert.deepEqual([label.width, label.height], [50, 30]);
  for (const expected of [repair.reference, 'Galaxy A52', 'Amine', '0551 23 45 67']) {
    assert.ok(label.text.includes(expected), `${expected} in:\n${label.text}`);
  }
});

test('on Arabic papers, phones typed in Arabic-Indic digits keep their groups in the order typed', async () => {
  const phone = '+٢١٣ ٦٦٦ ١٢ ٣٤ ٥٦';
  const r = await seedRepair(env, { technicianName: 'Karim', deviceModel: 'Galaxy A52', customerName: 'سارة', customerPhone: phone, price: 1000 });
  for (const kind of ['ticket', 'label']) {
    const page = await env.open({ wait: null, lang: null });
    await page.goto(`${env.app.url}print.html?kind=${kind}&id=${r.id}&lang=ar`);
    await page.waitForSelector('body[data-ready="yes"]');
    const xs = await page.locator('.paper .ltr', { hasText: phone }).evaluate((el) => [...el.firstChild.data].map((_, i) => {
      const range = document.createRange();
      range.setStart(el.firstChild, i);
      range.setEnd(el.firstChild, i + 1);
      return range.getBoundingClientRect().left;
    }));
    assert.ok(xs.every((x, i) => i === 0 || x > xs[i - 1]), `${kind}: drawn left to right as typed: ${xs}`);
  }
  await env.api(`/repairs/${r.id}`, 'DELETE');
});

test('the payment receipt, on the roll and on A4, in both languages: each line with its method, the totals, the warranty once handed back', async () => {
  const settings = await env.api('/settings');
  // Handed back after a deposit, an overpayment by BaridiMob and its refund.
  let collected = await seedRepair(env, { technicianName: 'Karim', deviceModel: 'Redmi Note 12', customerName: 'Sara Haddad', price: 6000 });
  for (const body of [{ amount: 2000, method: 'cash' }, { amount: 4500, method: 'baridimob', note: 'réf 7781' }, { amount: -500, method: 'cash' }]) {
    collected = await env.api(`/repairs/${collected.id}/payment`, 'POST', body);
  }
  collected = await env.api(`/repairs/${collected.id}/status`, 'POST', { status: 'PICKED_UP' });
  // Still in the shop, paid beyond its price.
  let overpaid = await seedRepair(env, { technicianName: 'Karim', deviceModel: 'iPhone 8', price: 3000, paid: 3000 });
  overpaid = await env.api(`/repairs/${overpaid.id}/payment`, 'POST', { amount: 500, method: 'ccp' });
  const warrantyEnd = new Intl.DateTimeFormat('fr-DZ', { timeZone: 'Africa/Algiers' })
    .format(new Date(Date.parse(collected.statusChangedAt) + 90 * 86400000));
  // The lam-alef ligature comes back from the PDF in pieces: "للإرجاع" (to
  // give back) is looked for by its end, which no other text of that receipt has.
  const N = (s) => s.normalize('NFKC');
  const cases = [
    // repair, language, paper, what the receipt says, what it must not say
    [collected, 'fr', '80mm', ['Atelier Nour', 'Reçu de paiement', collected.reference, 'Sara Haddad', 'Redmi Note 12',
      'Espèces 2 000 DA', 'BaridiMob 4 500 DA réf 7781', 'Remboursement', '-500 DA',
      'Prix facturé 6 000 DA', 'Total versé 6 000 DA', 'Reste 0 DA', `Garantie jusqu’au : ${warrantyEnd}`], ['À rendre']],
    [collected, 'ar', 'A4', ['وصل دفع', collected.reference, 'Sara Haddad', 'Redmi Note 12', 'نقد', 'بريدي موب', 'إرجاع',
      '2 000 DA', '4 500 DA', '-500 DA', 'مجموع المدفوع', '6 000 DA', 'الباقي', 'الضمان حتى', warrantyEnd], ['Reçu']],
    [overpaid, 'fr', 'A4', ['Reçu de paiement', overpaid.reference, 'Client anonyme', 'Non précisé 3 000 DA', 'CCP 500 DA',
      'Total versé 3 500 DA', 'À rendre 500 DA'], ['Garantie', 'Reste']],
    [overpaid, 'ar', '80mm', ['وصل دفع', overpaid.reference, 'غير محددة', 'CCP', '3 500 DA', 'رجاع', '500 DA'], ['الضمان']],
  ];
  try {
    for (const [r, lang, format, holds, lacks] of cases) {
      await env.api('/settings', 'POST', { ...settings, ticketFormat: format === 'A4' ? 'A4' : '80mm' });
      const label = `${r.reference} ${lang} ${format}`;
      const { text, width, pages, page } = await printed('receipt', lang, `receipt-${format}-${lang}-${r.reference}`, r.id);
      assert.equal(width, format === 'A4' ? 210 : 80, label);
      assert.equal(pages, 1, label);
      assert.equal(await page.evaluate(() => document.documentElement.dir), lang === 'ar' ? 'rtl' : 'ltr');
      for (const expected of holds) assert.ok(text.includes(N(expected)), `${label}: "${expected}" in:\n${text}`);
      for (const absent of lacks) assert.ok(!text.includes(N(absent)), `${label}: no "${absent}" in:\n${text}`);
    }
  } finally {
    await env.api('/settings', 'POST', settings);
  }
});

test('an unknown repair prints nothing but says so', async () => {
  const page = await env.open({ wait: null, lang: null });
  await page.goto(`${env.app.url}print.html?kind=ticket&id=r_000000000000000000000000`);
  await page.waitForSelector('body[data-ready="no"]');
  assert.equal(await page.locator('#paper').textContent(), 'Aucune donnée');
});

// Prints what the page holds to PDF, at the page size its own rule sets.
async function printedPage(page, name) {
  mkdirSync(artifactsDir, { recursive: true });
  const path = join(artifactsDir, name + '.pdf');
  await page.pdf({ path, preferCSSPageSize: true, printBackground: true });
  execFileSync('pdftoppm', ['-png', '-r', '150', '-singlefile', path, join(artifactsDir, name)]);
  return readBack(path);
}

test('the drawer and a new repair offer both papers, printed through the window', async () => {
  const page = await env.open({
    hash: '#/repairs',
    before: (p) => p.addInitScript(() => { window.print = () => { window.__printed = document.getElementById('print-area').textContent; }; }),
  });
  await page.locator('.rcard', { hasText: repair.reference }).locator('.mdl').click();
  await page.click('#modal button[data-paper="ticket"]');
  await page.waitForFunction(() => window.__printed);
  const ticket = await page.evaluate(() => ({
    text: window.__printed, rule: document.getElementById('paper-page').textContent, printing: document.body.classList.contains('printing'),
  }));
  assert.ok(ticket.text.includes(repair.reference) && ticket.text.includes('Amine Benali'));
  // The roll is cut after the ticket: one page 80 mm wide, as long as the
  // ticket drawn (which is well over 100 mm with its codes and facts).
  const ticketPrint = await printedPage(page, 'drawer-ticket-80mm-fr');
  assert.equal(ticketPrint.width, 80);
  assert.equal(ticketPrint.pages, 1, 'one roll-cut page');
  assert.ok(ticketPrint.height > 100, `the page is the ticket's length, not ${ticketPrint.height} mm`);
  assert.equal(ticketPrint.height, Number(ticket.rule.match(/size: 80mm (\d+)mm/)[1]));
  assert.ok(ticketPrint.text.includes(repair.reference) && ticketPrint.text.includes('Présentez ce ticket'), ticketPrint.text);
  assert.match(ticket.rule, /size: 80mm \d+mm/);
  assert.ok(ticket.printing);
  await page.evaluate(() => { window.__printed = null; });
  await page.click('#modal button[data-paper="label"]');
  await page.waitForFunction(() => window.__printed);
  assert.match(await page.evaluate(() => document.getElementById('paper-page').textContent), /size: 50mm 30mm/);
  const labelPrint = await printedPage(page, 'drawer-label-fr');
  assert.deepEqual([labelPrint.width, labelPrint.height, labelPrint.pages], [50, 30, 1]);
  assert.ok(labelPrint.text.includes(repair.reference), labelPrint.text);

  await page.evaluate(async () => (await import('/app/dialog.js')).closeModal());
  await page.click('.btn-primary:has-text("Nouveau dossier")');
  await page.fill('#modal input[list="models"]', 'Nokia 3310');
  await page.click('#modal button:has-text("Karim")');
  await page.click('#modal button:has-text("Créer le dossier")');
  const offer = page.locator('#print-offer');
  await offer.waitFor();
  assert.deepEqual(await offer.locator('button[data-paper]').allTextContents(), ['Imprimer le ticket', "Imprimer l'étiquette"]);
  await env.screenshot(page, 'print-offer-fr');
  // The offer sits in the page's flow: nothing of the view lies under it.
  const covered = await page.evaluate(() => {
    const bar = document.getElementById('print-offer').getBoundingClientRect();
    return [...document.querySelectorAll('#view *')].filter((el) => {
      const r = el.getBoundingClientRect();
      return r.width && r.height && r.left < bar.right && r.right > bar.left && r.top < bar.bottom && r.bottom > bar.top;
    }).map((el) => el.className || el.tagName);
  });
  assert.deepEqual(covered, []);

  // Once handed back, the receipt holds the payment just made.
  const owing = await seedRepair(env, { technicianName: 'Karim', deviceModel: 'Pixel 6', price: 4000, paid: 1000, status: 'COMPLETED' });
  await page.evaluate(async () => {
    (await import('/app/dialog.js')).closeModal();
    await (await import('/app/api.js')).loadRepairs();
    (await import('/app/shell.js')).renderView();
  });
  await page.locator('.rcard', { hasText: owing.reference }).locator('button:has-text("Récupéré")').click();
  await page.selectOption('#modal .method-picker', 'card');
  await page.click('#modal button:has-text("Confirmer la remise")');
  await page.evaluate(() => { window.__printed = null; });
  await page.click('#modal .pickup-done button[data-paper="receipt"]');
  await page.waitForFunction(() => window.__printed);
  // Cells run together in the text of the drawing: compared without spaces.
  const bare = (s) => s.replace(/[\s\u202f\u00a0]+/g, '');
  const receipt = bare(await page.evaluate(() => window.__printed));
  for (const expected of ['Reçu de paiement', owing.reference, 'Carte bancaire 3 000 DA', 'Total versé 4 000 DA', 'Garantie jusqu’au']) {
    assert.ok(receipt.includes(bare(expected)), `${expected} in:\n${receipt}`);
  }
  const receiptPrint = await printedPage(page, 'pickup-receipt-80mm-fr');
  assert.equal(receiptPrint.width, 80);
  assert.equal(receiptPrint.pages, 1);
  assert.ok(receiptPrint.height > 60, `the page is the receipt's length, not ${receiptPrint.height} mm`);
  // Printed again, since the end of that printing took the page back.
  await page.evaluate(() => { window.__printed = null; });
  await page.click('#modal .pickup-done button[data-paper="receipt"]');
  await page.waitForFunction(() => window.__printed);
  // Drawn inside the page, the paper keeps its own look, not the page's
  // tables; only the paper shows in print.
  await page.emulateMedia({ media: 'print' });
  const look = await page.evaluate(() => {
    const paper = document.querySelector('#print-area .ticket');
    const th = paper.querySelector('.facts th');
    return { paper: paper.getBoundingClientRect().width, table: paper.querySelector('.facts').getBoundingClientRect().width,
      transform: getComputedStyle(th).textTransform, color: getComputedStyle(th).color,
      app: document.querySelector('.app').getBoundingClientRect().width };
  });
  await page.emulateMedia({ media: 'screen' });
  assert.ok(look.paper > 200 && look.app === 0, 'the paper alone is printed');
  assert.ok(look.table <= look.paper + 0.5, `the table (${look.table}px) fits the paper (${look.paper}px)`);
  assert.deepEqual([look.transform, look.color], ['none', 'rgb(0, 0, 0)']);
  assert.deepEqual(page.errors, []);
});
