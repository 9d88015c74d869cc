// The closing of a day in the reports, drawn from a hand-made repair list
// with the page's clock fixed (NOW is 10:00 in Algiers): the money of the
// chosen local day by method, refunds, corrections and the net; devices
// received and handed back; cost lines added; the lines behind the figures;
// its CSV read back with Python's csv module and its printed paper read
// back from the PDF, in French and Arabic.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setup, artifactsDir } from './fixture.mjs';
import { record, hoursAgo, openWithList, plain } from './records.mjs';

let env;
let downloads;
before(async () => {
  env = await setup({ storeName: 'Atelier Nour' });
  downloads = mkdtempSync(join(tmpdir(), 'quorel-closing-'));
});
after(async () => {
  await env?.teardown();
  rmSync(downloads, { recursive: true, force: true });
});

const pay = (amount, hours, method, extra = {}) => ({ id: 'r_p' + hours, amount, receivedAt: hoursAgo(hours), ...(method ? { method } : {}), ...extra });
const costAt = (amount, hours) => ({ id: 'r_c' + hours, label: 'pièce', amount, addedAt: hoursAgo(hours) });

// Today is 2026-03-10, from 00:00 (10 hours before NOW); yesterday 2026-03-09.
const LIST = [
  record({ reference: 'TR-B', customerName: 'Bilal', createdAt: hoursAgo(1), amountPaid: 1000,
    payments: [pay(1000, 1, 'cash')], costs: [costAt(700, 0.5)] }),
  record({ reference: 'TR-D', customerName: 'Dounia', status: 'COMPLETED', createdAt: hoursAgo(5), price: 4000, amountPaid: 1300,
    payments: [pay(1500, 5, 'card', { note: 'TPE 2' }), pay(-200, 4, '', { kind: 'correction' })] }),
  record({ reference: 'TR-E', customerName: 'عمر', createdAt: hoursAgo(12), amountPaid: 800, payments: [pay(800, 11, 'transfer')] }),
  record({ reference: 'TR-C', customerName: 'Chafia', status: 'PICKED_UP', createdAt: hoursAgo(26), statusChangedAt: hoursAgo(3),
    price: 2000, amountPaid: 2000, payments: [pay(2500, 26, 'baridimob'), pay(-500, 3, 'cash')] }),
  record({ reference: 'TR-A', customerName: 'Amine', status: 'PICKED_UP', createdAt: hoursAgo(72), statusChangedAt: hoursAgo(2),
    price: 5000, amountPaid: 5000, payments: [pay(2000, 72, 'cash'), pay(3000, 2, 'ccp')], costs: [costAt(1200, 72)] }),
];

// Worked out by hand from LIST for each day.
const DAYS = {
  '2026-03-10': {
    figures: ['Encaissé 5 500 DA', 'Remboursements -500 DA', 'Net de la journée 4 800 DA',
      'Appareils déposés 2', 'Appareils rendus 2', 'Pièces et frais du jour 700 DA'],
    methods: [['Espèces', '1 000 DA', '-500 DA', '500 DA'], ['CCP', '3 000 DA', '0 DA', '3 000 DA'],
      ['Carte bancaire', '1 500 DA', '0 DA', '1 500 DA'], ['Corrections', '', '', '-200 DA'], ['Total', '5 500 DA', '-500 DA', '4 800 DA']],
    lines: [['05:00', 'TR-D', 'Dounia', 'Carte bancaire', 'TPE 2', '1 500 DA'], ['06:00', 'TR-D', 'Dounia', 'Correction', '', '-200 DA'],
      ['07:00', 'TR-C', 'Chafia', 'EspècesRemboursement', '', '-500 DA'], ['08:00', 'TR-A', 'Amine', 'CCP', '', '3 000 DA'],
      ['09:00', 'TR-B', 'Bilal', 'Espèces', '', '1 000 DA']],
    costs: ['TR-B · pièce700 DA'],
  },
  '2026-03-09': {
    figures: ['Encaissé 3 300 DA', 'Remboursements 0 DA', 'Net de la journée 3 300 DA',
      'Appareils déposés 2', 'Appareils rendus 0', 'Pièces et frais du jour 0 DA'],
    methods: [['BaridiMob', '2 500 DA', '0 DA', '2 500 DA'], ['Virement', '800 DA', '0 DA', '800 DA'], ['Total', '3 300 DA', '0 DA', '3 300 DA']],
    lines: [['08:00', 'TR-C', 'Chafia', 'BaridiMob', '', '2 500 DA'], ['23:00', 'TR-E', 'عمر', 'Virement', '', '800 DA']],
    costs: [],
  },
  '2026-03-08': {
    figures: ['Encaissé 0 DA', 'Remboursements 0 DA', 'Net de la journée 0 DA',
      'Appareils déposés 0', 'Appareils rendus 0', 'Pièces et frais du jour 0 DA'],
    methods: [['Aucune donnée'], ['Total', '0 DA', '0 DA', '0 DA']],
    lines: [['Aucune donnée']],
    costs: [],
  },
};

const closingFacts = (page) => page.evaluate(() => {
  const text = (el) => el.textContent.replace(/[\u202f\u00a0]/g, ' ');
  const card = document.querySelector('.closing-card');
  const rows = (sel) => [...card.querySelectorAll(sel + ' tbody tr')].map((tr) => [...tr.querySelectorAll('td')].map(text));
  return {
    figures: [...card.querySelectorAll('.closing-figure')].map((f) => text(f.children[0]) + ' ' + text(f.children[1])),
    methods: rows('.closing-methods'),
    lines: rows('.closing-lines'),
    costs: [...card.querySelectorAll('.closing-costs li')].map(text),
  };
});

// Times in the page are drawn as fr-DZ hours and minutes; compare on 24-hour HH:MM.
const clock = (s) => {
  const m = /^(\d\d):(\d\d)(?: ([AP])M)?$/.exec(s);
  if (!m) return s;
  const h = Number(m[1]) % 12 + (m[3] === 'P' ? 12 : 0);
  return String(m[3] ? h : Number(m[1])).padStart(2, '0') + ':' + m[2];
};

test('the closing of a day: money by method, refunds, corrections and net, devices, costs and the lines behind them, for any day chosen', async () => {
  const page = await openWithList(env, LIST, { hash: '#/reports' });
  await page.waitForSelector('.closing-card');
  assert.equal(await page.inputValue('.closing-day'), '2026-03-10', 'today to start with');
  for (const [day, want] of Object.entries(DAYS)) {
    if (day !== '2026-03-10') await page.fill('.closing-day', day);
    await page.waitForFunction((d) => document.querySelector('.closing-sub .muted')?.textContent === d.split('-').reverse().join('/'), day);
    const got = await closingFacts(page);
    got.lines = got.lines.map(([time, ...rest]) => [clock(time), ...rest]);
    assert.deepEqual(got, want, day);
  }
  // Today's cash in the period figures is the net of today's closing.
  await page.click('#view .chip:text-is("Aujourd\'hui")');
  assert.equal(plain(await page.locator('.stat', { hasText: 'Encaissé' }).locator('.val').textContent()), '4 800 DA');
  // A line opens its repair's drawer, which asks the till for it.
  await page.fill('.closing-day', '2026-03-10');
  const repairA = LIST.find((r) => r.reference === 'TR-A');
  await Promise.all([
    page.waitForRequest((req) => new URL(req.url()).pathname === `/api/repairs/${repairA.id}`),
    page.locator('.closing-lines tbody tr', { hasText: 'TR-A' }).click(),
  ]);
  assert.deepEqual(page.errors, []);
});

test('the closing as CSV, read back: one row per line with the day, the time, the amount and the codes of method and kind', async () => {
  const page = await openWithList(env, LIST, { hash: '#/reports' });
  await page.waitForSelector('.closing-card');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('.closing-tools button:has-text("Export CSV")')]);
  assert.equal(download.suggestedFilename(), 'quorel-repair-cloture-Atelier-Nour-2026-03-10.csv');
  const path = join(downloads, 'closing.csv');
  await download.saveAs(path);
  const read = JSON.parse(execFileSync('/usr/bin/python3', ['-c', `
import csv, json, sys
raw = open(sys.argv[1], 'rb').read()
print(json.dumps({"bom": raw.startswith(b"\\xef\\xbb\\xbf"), "rows": list(csv.reader(raw.decode("utf-8-sig").splitlines()))}))`, path], { encoding: 'utf8' }));
  assert.equal(read.bom, true);
  const [header, ...rows] = read.rows;
  assert.deepEqual(header, ['date', 'time', 'receivedAt', 'reference', 'customer', 'amount', 'method', 'kind', 'note']);
  assert.deepEqual(rows, [
    ['2026-03-10', '05:00', hoursAgo(5), 'TR-D', 'Dounia', '1500', 'card', 'payment', 'TPE 2'],
    ['2026-03-10', '06:00', hoursAgo(4), 'TR-D', 'Dounia', '-200', '', 'correction', ''],
    ['2026-03-10', '07:00', hoursAgo(3), 'TR-C', 'Chafia', '-500', 'cash', 'refund', ''],
    ['2026-03-10', '08:00', hoursAgo(2), 'TR-A', 'Amine', '3000', 'ccp', 'payment', ''],
    ['2026-03-10', '09:00', hoursAgo(1), 'TR-B', 'Bilal', '1000', 'cash', 'payment', ''],
  ]);
  // The amounts add up to the day's net.
  assert.equal(rows.reduce((sum, r) => sum + Number(r[5]), 0), 4800);
});

// The printed closing: print page at the day and paper asked, read back from PDF.
async function printedClosing(lang, format, day) {
  const page = await openWithList(env, LIST, { hash: '#/reports', lang });
  await page.goto(`${env.app.url}print.html?kind=closing&day=${day}&format=${format}&lang=${lang}`);
  await page.waitForSelector('body[data-ready="yes"]');
  mkdirSync(artifactsDir, { recursive: true });
  const name = `closing-${format}-${lang}`;
  const path = join(artifactsDir, name + '.pdf');
  await page.pdf({ path, preferCSSPageSize: true, printBackground: true });
  execFileSync('pdftoppm', ['-png', '-r', '110', '-f', '1', '-l', '1', '-singlefile', path, join(artifactsDir, name)]);
  const text = execFileSync('pdftotext', ['-layout', path, '-'], { encoding: 'utf8' })
    .normalize('NFKC').replace(/[\u200e\u200f\u202a-\u202e\u2066-\u2069]/g, '').replace(/[\s\u202f\u00a0]+/g, ' ');
  const [, width] = execFileSync('pdfinfo', [path], { encoding: 'utf8' }).match(/Page size:\s+([\d.]+) x/);
  assert.deepEqual(page.errors, []);
  return { text, width: Math.round((Number(width) * 25.4) / 72) };
}

test('the printed closing on the roll and on A4, in French and Arabic, holds the figures and every line', async () => {
  const cases = [
    ['fr', '80mm', 80, ['Clôture de caisse', '10/03/2026', 'Espèces 1 000 DA', 'CCP 3 000 DA', 'Carte bancaire 1 500 DA',
      'Encaissé 5 500 DA', 'Remboursements -500 DA', 'Corrections -200 DA', 'Net de la journée 4 800 DA',
      'Appareils déposés 2', 'Appareils rendus 2', 'Pièces et frais du jour 700 DA', 'TR-D', 'TR-C', 'TR-A', 'TR-B', 'Remboursement']],
    ['ar', 'A4', 210, ['إقفال الصندوق', '10/03/2026', '5 500 DA', '-500 DA', '-200 DA', '4 800 DA', '700 DA', 'صافي اليوم',
      // The alef-lam of "الأجهزة" (devices) comes back from the PDF in pieces.
      'جهزة المودعة', 'TR-D', 'TR-C', 'TR-A', 'TR-B', 'Dounia']],
  ];
  for (const [lang, format, width, holds] of cases) {
    const printed = await printedClosing(lang, format, '2026-03-10');
    assert.equal(printed.width, width, lang + ' ' + format);
    for (const expected of holds) {
      assert.ok(printed.text.includes(expected.normalize('NFKC')), `${lang} ${format}: "${expected}" in:\n${printed.text}`);
    }
    // Yesterday's lines are not today's.
    assert.ok(!printed.text.includes('TR-E'), lang);
  }
});
