// The history against the real till: its three selections and totals, the
// table's cells, and both exports read back by other readers than the
// libraries that wrote them (openpyxl for the workbook, poppler for the PDF).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setup } from './fixture.mjs';
import { plain } from './records.mjs';

let env;
let downloads;
const R = {};
before(async () => {
  env = await setup();
  downloads = mkdtempSync(join(tmpdir(), 'quorel-exports-'));
  await env.api('/settings', 'POST', { technicians: ['Karim', 'Sofiane'] });
  const seed = async ({ paid, status, costs = [], ...fields }) => {
    let r = await env.api('/repairs', 'POST', fields);
    if (paid) r = await env.api(`/repairs/${r.id}/payment`, 'POST', { amount: paid });
    for (const amount of costs) r = await env.api(`/repairs/${r.id}/cost`, 'POST', { label: 'pièce', amount });
    if (status) r = await env.api(`/repairs/${r.id}/status`, 'POST', { status });
    return r;
  };
  R.partial = await seed({ deviceModel: 'iPhone 13', issue: 'Écran', customerName: 'Amine', customerPhone: '0551 23 45 67', technicianName: 'Karim', price: 8500, paid: 3000, status: 'IN_PROGRESS' });
  R.picked = await seed({ deviceModel: 'Redmi Note 11', issue: 'Flash', issue2: 'FRP', customerPhone: '0661 11 22 33', technicianName: 'Sofiane', price: 2500, paid: 2500, costs: [800], status: 'PICKED_UP' });
  R.unpriced = await seed({ deviceModel: 'Oppo A54', customerName: 'Yacine Ould', technicianName: 'Yacine' });
  R.lost = await seed({ deviceModel: 'Samsung A52', issue: 'FRP', customerName: '<b>Nadia</b>', technicianName: 'Karim', price: 5000, costs: [1200], status: 'NOT_REPAIRED' });
  R.done = await seed({ deviceModel: 'Nokia 3310', issue: 'Batterie', technicianName: 'Karim', price: 3000, status: 'COMPLETED' });
});
after(async () => {
  await env?.teardown();
  rmSync(downloads, { recursive: true, force: true });
});

const refs = (page) => page.locator('#view tbody tr td:first-child').allTextContents();
const totals = async (page) => (await page.locator('.sumrow .v').allTextContents()).map(plain);
const rowOf = (page, r) => page.locator('#view tbody tr', { hasText: r.reference });
const cells = async (page, r) => (await rowOf(page, r).locator('td').allTextContents()).map(plain);
const newestFirst = () => [R.done, R.lost, R.unpriced, R.picked, R.partial].map((r) => r.reference);

async function search(page, text) {
  await page.fill('#view input', text);
}

test('the table lists every repair with its cells, and the totals follow the selection', async () => {
  const page = await env.open({ hash: '#/history' });
  assert.deepEqual(await page.locator('#view thead th').allTextContents(),
    ['Réf.', 'Date', 'Téléphone', 'Client', 'Modèle', 'Panne', 'Versé', 'Reste', 'Prix', 'Statut']);
  assert.deepEqual(await page.locator('#view thead th.end').allTextContents(), ['Versé', 'Reste', 'Prix']);
  assert.deepEqual(await refs(page), newestFirst());
  assert.deepEqual(await totals(page), ['5', '5 500 DA', '5 500 DA', '4 700 DA']);

  const day = (r) => new Date(r.createdAt).toLocaleDateString('fr-FR', { timeZone: 'Africa/Algiers' });
  assert.deepEqual(await cells(page, R.partial), [R.partial.reference, day(R.partial), '0551 23 45 67', 'Amine', 'iPhone 13', 'Écran', '3 000 DA', '▲ 5 500 DA', '8 500 DA', 'En cours']);
  assert.deepEqual(await cells(page, R.picked), [R.picked.reference, day(R.picked), '0661 11 22 33', '—', 'Redmi Note 11', 'Flash  +  FRP', '2 500 DA', '—', '2 500 DA', 'Récupéré']);
  assert.deepEqual((await cells(page, R.unpriced)).slice(2), ['—', 'Yacine Ould', 'Oppo A54', '', '—', '—', '—', 'Déposé']);
  assert.deepEqual((await cells(page, R.done)).slice(6), ['—', '3 000 DA', '3 000 DA', 'Terminé']);
  assert.equal(await rowOf(page, R.lost).locator('td b').count(), 0, 'a typed name stays text');

  await rowOf(page, R.picked).click();
  await page.waitForSelector('#modal select');
  assert.equal(await page.locator('#modal h2').textContent(), 'Redmi Note 11');
});

test('status chips, technician chips and the search narrow the list together', async () => {
  const page = await env.open({ hash: '#/history' });
  assert.deepEqual(await page.locator('#view .chip').allTextContents(), ['Tous', 'En retard', 'Déposé', "En file d'attente", 'En cours', 'Attente pièce',
    'Terminé', 'Récupéré', 'Non réparé', 'Tous les réparateurs', 'Karim', 'Sofiane']);
  assert.deepEqual(await page.locator('#view .chip.on').allTextContents(), ['Tous']);
  assert.deepEqual(await page.locator('#view .chip.br').allTextContents(), ['Tous les réparateurs']);

  await page.click('#view .chip:text-is("Récupéré")');
  assert.deepEqual(await page.locator('#view .chip.on').allTextContents(), ['Récupéré']);
  assert.deepEqual(await refs(page), [R.picked.reference]);
  assert.deepEqual(await totals(page), ['1', '2 500 DA', '2 500 DA', '1 700 DA']);

  await page.click('#view .chip:text-is("Tous")');
  await page.click('#view .chip:text-is("Karim")');
  assert.deepEqual(await page.locator('#view .chip.br').allTextContents(), ['Karim']);
  assert.deepEqual(await refs(page), [R.done, R.lost, R.partial].map((r) => r.reference));
  // Not repaired counts no revenue and no profit.
  assert.deepEqual(await totals(page), ['3', '3 000 DA', '3 000 DA', '3 000 DA']);

  // Status and technician together; then nothing matches.
  await page.click('#view .chip:text-is("Non réparé")');
  assert.deepEqual(await refs(page), [R.lost.reference]);
  await page.click('#view .chip:text-is("Récupéré")');
  assert.deepEqual(await page.locator('#view tbody td').allTextContents(), ['Aucune donnée']);
  assert.equal(await page.locator('#view tbody td').getAttribute('colspan'), '10');
  assert.deepEqual(await totals(page), ['0', '0 DA', '0 DA', '0 DA']);

  // The technician no longer listed is found through the first chip or the search.
  await page.click('#view .chip:text-is("Tous")');
  await page.click('#view .chip:text-is("Tous les réparateurs")');
  const cases = [
    ['picked', [R.picked]],
    ['PICKED', [R.picked]],
    ['price', [R.done, R.lost, R.unpriced, R.picked, R.partial]],
    ['yacine', [R.unpriced]],
    ['0661 11', [R.picked]],
    [' frp', []],
    ['frp', [R.lost, R.picked]],
    ['<b>', [R.lost]],
    ['', [R.done, R.lost, R.unpriced, R.picked, R.partial]],
  ];
  for (const [text, want] of cases) {
    await search(page, text);
    const got = await refs(page);
    assert.deepEqual(want.length ? got : await page.locator('#view tbody td').allTextContents(),
      want.length ? want.map((r) => r.reference) : ['Aucune donnée'], JSON.stringify(text));
  }

  // Drawing the view again starts the selections over.
  await page.click('#view .chip:text-is("Terminé")');
  await page.click('.nav a[href="#/history"]');
  await page.waitForFunction(() => document.querySelector('#view .chip.on')?.textContent === 'Tous');
  assert.deepEqual(await refs(page), newestFirst());
  assert.equal(await page.inputValue('#view input'), '');
  assert.deepEqual(page.errors, []);
});

// Starts an export by its button and gives the saved file's path.
async function exported(page, button, name) {
  const [download] = await Promise.all([page.waitForEvent('download'), page.click(`#view button:has-text("${button}")`)]);
  assert.equal(download.suggestedFilename(), name);
  const path = join(downloads, `${Date.now()}-${name}`);
  await download.saveAs(path);
  return path;
}

const READ_WORKBOOK = `
import json, sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1])
print(json.dumps({
  "sheets": book.sheetnames,
  "rows": [[[c.value, c.data_type] for c in row] for row in book.worksheets[0].iter_rows() if any(c.value is not None for c in row)],
}))`;
const readWorkbook = (path) => JSON.parse(execFileSync('/usr/bin/python3', ['-c', READ_WORKBOOK, path], { encoding: 'utf8' }));
const pdfText = (path) => execFileSync('pdftotext', ['-layout', path, '-'], { encoding: 'utf8' });

test('the workbook holds one "Historique" sheet with the eleven headings, numbers as numbers and statuses in the page language', async () => {
  const page = await env.open({ hash: '#/history' });
  let book = readWorkbook(await exported(page, 'Export Excel', 'quorel-repair-historique.xlsx'));
  assert.deepEqual(book.sheets, ['Historique']);
  assert.deepEqual(book.rows[0].map(([v]) => v), ['Ref', 'Date', 'Tel', 'Client', 'Modele', 'Panne', 'Verse', 'Reste', 'Prix', 'Benefice', 'Statut']);
  assert.deepEqual(book.rows.slice(1).map((row) => row[0][0]), newestFirst());
  const row = (r) => book.rows.find((cellsOfRow) => cellsOfRow[0][0] === r.reference);
  const day = (r) => new Date(r.createdAt).toLocaleDateString('fr-FR', { timeZone: 'Africa/Algiers' });
  assert.deepEqual(row(R.partial), [[R.partial.reference, 's'], [day(R.partial), 's'], ['0551 23 45 67', 's'], ['Amine', 's'],
    ['iPhone 13', 's'], ['Écran', 's'], [3000, 'n'], [5500, 'n'], [8500, 'n'], [8500, 'n'], ['En cours', 's']]);
  // No price exports 0; no margin leaves the cell empty; not repaired loses its costs.
  assert.deepEqual(row(R.unpriced).slice(6).map(([v]) => v), [0, 0, 0, null, 'Déposé']);
  assert.deepEqual(row(R.lost).slice(6).map(([v]) => v), [0, 5000, 5000, -1200, 'Non réparé']);
  assert.deepEqual(row(R.picked).slice(5).map(([v]) => v), ['Flash  +  FRP', 2500, 0, 2500, 1700, 'Récupéré']);

  // The export takes the selection of the moment, with Arabic status names.
  await page.click('.langtog button:has-text("ع")');
  await page.click('#view .chip:has-text("مستلم")');
  book = readWorkbook(await exported(page, 'تصدير Excel', 'quorel-repair-historique.xlsx'));
  assert.deepEqual(book.rows.slice(1).map((r) => [r[0][0], r[10][0]]), [[R.picked.reference, 'مستلم']]);
  assert.equal(book.rows[0][10][0], 'Statut', 'headings stay the same in Arabic');

  // An empty selection gives a sheet without any cell.
  await search(page, 'nothing matches this');
  book = readWorkbook(await exported(page, 'تصدير Excel', 'quorel-repair-historique.xlsx'));
  assert.deepEqual(book, { sheets: ['Historique'], rows: [] });
  assert.deepEqual(page.errors, []);
});

test('the PDF is landscape A4 with the shop name in its title, the header row and the listed rows', async () => {
  const page = await env.open({ hash: '#/history' });
  const path = await exported(page, 'Export PDF', 'quorel-repair-historique.pdf');
  assert.match(execFileSync('pdfinfo', [path], { encoding: 'utf8' }), /Page size:\s+841\.89 x 595\.28 pts \(A4\)/);
  const text = pdfText(path);
  const lines = text.split('\n').map((l) => l.trim().replace(/\s+/g, ' ')).filter(Boolean);
  assert.equal(lines[0], 'Atelier Test — Historique');
  assert.equal(lines[1], 'Réf Date Tél Client Modèle Panne Versé Reste Prix Bénéf. Statut');
  const body = lines.slice(2).map((l) => l.split(' ')[0]);
  assert.deepEqual(body, newestFirst());
  assert.match(lines.find((l) => l.startsWith(R.partial.reference)), /0551 23 45 67 Amine iPhone 13 Écran 3000 5500 8500 8500 En cours$/);
  assert.match(lines.find((l) => l.startsWith(R.lost.reference)), /5000 5000 -1200 Non réparé$/);

  await page.click('#view .chip:text-is("En file d\'attente")');
  const empty = pdfText(await exported(page, 'Export PDF', 'quorel-repair-historique.pdf'));
  assert.deepEqual(empty.split('\n').map((l) => l.trim().replace(/\s+/g, ' ')).filter(Boolean),
    ['Atelier Test — Historique', 'Réf Date Tél Client Modèle Panne Versé Reste Prix Bénéf. Statut']);
});
