// The history PDF with Arabic customer names, faults and statuses, exported
// from the Arabic page and read back with poppler: the Arabic text is drawn
// joined and reads in order, and the French title and headings stay as they
// were. The first page is also kept as a picture among the test artefacts.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setup, seedRepair, artifactsDir } from './fixture.mjs';

let env;
let downloads;
const R = {};
before(async () => {
  env = await setup({ storeName: 'متجر النور' });
  downloads = mkdtempSync(join(tmpdir(), 'quorel-pdf-ar-'));
  const seed = (fields) => seedRepair(env, { technicianName: 'كريم', ...fields });
  R.mohamed = await seed({ deviceModel: 'iPhone 13 برو', issue: 'شاشة مكسورة', customerName: 'محمد بن علي', customerPhone: '0551 23 45 67', price: 12500, paid: 2000, status: 'IN_PROGRESS' });
  R.sara = await seed({ deviceModel: 'Redmi Note 11', issue: 'بطارية', customerName: 'سارة', price: 3000, status: 'NOT_REPAIRED' });
  R.abdallah = await seed({ deviceModel: 'Galaxy A52', issue: 'Flash', customerName: 'عبد الله', price: 2500, paid: 2500, status: 'PICKED_UP' });
  R.helene = await seed({ deviceModel: 'iPad 9', issue: 'Écran cassé, à changer', customerName: 'Hélène Çelik', price: 9000 });
});
after(async () => {
  await env?.teardown();
  if (downloads) rmSync(downloads, { recursive: true, force: true });
});

// pdftotext gives Arabic as the joined forms the PDF draws, in reading
// order, each right-to-left run wrapped in direction marks; NFKC turns the
// forms back into letters, and the marks are dropped. One line per row.
function readBack(path) {
  const raw = execFileSync('pdftotext', ['-layout', path, '-'], { encoding: 'utf8' });
  const lines = raw.normalize('NFKC').replace(/[\u200e\u200f\u202a-\u202e\u2066-\u2069]/g, '')
    .split('\n').map((line) => line.replace(/\s+/g, ' ').trim()).filter(Boolean);
  return { raw, lines };
}

test('Arabic names, faults and statuses print joined and in reading order; French headings stay', async () => {
  const page = await env.open({ hash: '#/history', lang: 'ar' });
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#view button:has-text("تصدير PDF")')]);
  const path = join(downloads, 'historique.pdf');
  await download.saveAs(path);
  mkdirSync(artifactsDir, { recursive: true });
  execFileSync('pdftoppm', ['-png', '-r', '80', '-f', '1', '-l', '1', '-singlefile', path, join(artifactsDir, 'history-pdf-ar')]);
  const { raw, lines } = readBack(path);
  const rowOf = (r) => lines.find((line) => line.startsWith(r.reference + ' ')) || '';

  // The title is French around the Arabic shop name; poppler gives the
  // pieces of such a mixed line in its own order, so each is looked for.
  for (const piece of ['متجر النور', '—', 'Historique']) assert.ok(lines[0].includes(piece), `title holds "${piece}": "${lines[0]}"`);
  assert.equal(lines[1], 'Réf Date Tél Client Modèle Panne Versé Reste Prix Bénéf. Statut');
  for (const [r, cells] of [
    [R.mohamed, ['محمد بن علي', 'شاشة مكسورة', 'برو', '0551 23 45 67']],
    [R.sara, ['سارة', 'بطارية', 'لم يُصلَّح']],
    [R.abdallah, ['عبد الله', 'مستلم']],
    [R.helene, ['Hélène Çelik', 'Écran cassé, à changer', 'مودع']],
  ]) {
    for (const cell of cells) assert.ok(rowOf(r).includes(cell.normalize('NFKC')), `${r.reference} holds "${cell}": "${rowOf(r)}"`);
  }
  // Joined forms (initial meem, medial hah, medial meem, final dal), never
  // the plain unjoined letters that a font without Arabic shows as garbage.
  assert.ok(raw.includes('\ufee3\ufea4\ufee4\ufeaa'), 'محمد is drawn joined');
  assert.doesNotMatch(raw, /[\u0621-\u063f\u0641-\u064a]/);
  assert.doesNotMatch(raw, /þ/);

  assert.deepEqual(page.errors, []);
});

test('the font is fetched on the first export only, not when the page starts', async () => {
  const page = await env.open({ hash: '#/history' });
  const fetched = [];
  page.on('request', (req) => { if (req.url().endsWith('.ttf')) fetched.push(req.url()); });
  await page.waitForTimeout(300);
  assert.deepEqual(fetched, []);
  for (let i = 0; i < 2; i++) {
    await Promise.all([page.waitForEvent('download'), page.click('#view button:has-text("Export PDF")')]);
  }
  assert.equal(fetched.length, 1);
});
