// "Export all data" in the settings: one zip of CSV tables and the list as
// JSON, read back with Python's zip and csv modules as a spreadsheet program
// would read them; Arabic intact, one line per row, amounts as numbers, and
// never a device's passcode.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setup, seedRepair } from './fixture.mjs';

const SHOP = 'ورشة النور';
let env;
let downloads;
before(async () => {
  env = await setup({ storeName: SHOP });
  downloads = mkdtempSync(join(tmpdir(), 'quorel-export-all-'));
});
after(async () => {
  await env?.teardown();
  rmSync(downloads, { recursive: true, force: true });
});

// Each file of the zip: whether it starts with a byte-order mark, its
// physical lines, its rows as Python's csv module reads them (or its JSON).
const READ_ZIP = `
import csv, io, json, sys, zipfile
out = {}
with zipfile.ZipFile(sys.argv[1]) as z:
    for name in z.namelist():
        raw = z.read(name)
        text = raw.decode("utf-8-sig")
        entry = {"bom": raw.startswith(b"\\xef\\xbb\\xbf"), "lines": len(text.splitlines()), "text": text}
        if name.endswith(".csv"):
            entry["rows"] = list(csv.reader(io.StringIO(text, newline="")))
        else:
            entry["json"] = json.loads(text)
        out[name] = entry
print(json.dumps(out))`;

async function exportAll(page, label) {
  const [download] = await Promise.all([page.waitForEvent('download'), page.click(`#view button:has-text("${label}")`)]);
  const path = join(downloads, `${Date.now()}.zip`);
  await download.saveAs(path);
  return { name: download.suggestedFilename(), files: JSON.parse(execFileSync('/usr/bin/python3', ['-c', READ_ZIP, path], { encoding: 'utf8' })) };
}

// The rows of a table as objects keyed by its header.
const records = ({ rows: [header, ...rows] }) => rows.map((row) => Object.fromEntries(header.map((h, i) => [h, row[i]])));

test('the zip holds the repairs, payments and costs as CSV and the list as JSON, read back intact, without any passcode', async () => {
  const full = await seedRepair(env, {
    deviceModel: 'Galaxy A12', issue: 'Écran', issue2: 'بطارية', customerName: 'Benali, "Sami" عمر',
    customerPhone: '0550 12 34 56', technicianName: 'كريم', notes: 'rayure au dos\nvitre fêlée\r\nسقط في الماء',
    price: 12500, costs: [3000, 450], paid: 5000, passcode: '246813', accessories: ['charger', 'sim'], imei: '490154203237519',
  });
  await env.api(`/repairs/${full.id}/payment`, 'POST', { amount: 2500, method: 'baridimob', note: 'reçu n° 7' });
  await env.api(`/repairs/${full.id}/payment`, 'POST', { paid: 7000 });
  const bare = await seedRepair(env, { deviceModel: 'Nokia 3310', issue: 'FRP' });
  const list = await env.api('/repairs');

  // Whatever the till answers, a passcode in a record never reaches the file.
  const page = await env.open({
    hash: '#/settings',
    before: (p) => p.route('**/api/repairs', async (route) => {
      const answer = await route.fetch();
      const repairs = (await answer.json()).map((r) => ({ ...r, passcode: 'pattern:1-2-3' }));
      await route.fulfill({ response: answer, json: repairs });
    }),
  });
  await page.waitForSelector('#view .data-warning');
  const { name, files } = await exportAll(page, 'Exporter toutes les données');

  const today = new Intl.DateTimeFormat('en-CA', { timeZone: 'Africa/Algiers' }).format(new Date());
  assert.equal(name, `quorel-repair-ورشة-النور-${today}.zip`);
  assert.deepEqual(Object.keys(files).sort(), ['costs.csv', 'payments.csv', 'repairs.csv', 'repairs.json']);
  for (const csvName of ['repairs.csv', 'payments.csv', 'costs.csv']) {
    const file = files[csvName];
    assert.equal(file.bom, true, csvName + ' starts with a byte-order mark');
    assert.equal(file.lines, file.rows.length, csvName + ' has one line per row');
  }
  for (const [fileName, file] of Object.entries(files)) {
    assert.doesNotMatch(file.text, /passcode|246813|pattern:1-2-3/, fileName + ' holds no passcode');
  }

  const repairs = records(files['repairs.csv']);
  assert.deepEqual(files['repairs.csv'].rows[0], ['id', 'reference', 'createdAt', 'status', 'statusChangedAt', 'updatedAt',
    'deviceModel', 'issue', 'issue2', 'issue3', 'customerName', 'customerPhone', 'technicianName', 'imei', 'accessories',
    'condition', 'warrantyDays', 'price', 'amountPaid', 'balance', 'costsTotal', 'notes', 'notRepairedReason', 'readyMessageAt', 'dueAt', 'warrantyOf']);
  assert.deepEqual(repairs.map((r) => r.reference).sort(), [full.reference, bare.reference].sort());
  const row = repairs.find((r) => r.id === full.id);
  const stored = list.find((r) => r.id === full.id);
  assert.deepEqual(
    [row.customerName, row.issue, row.issue2, row.technicianName, row.notes, row.accessories, row.imei, row.customerPhone],
    ['Benali, "Sami" عمر', 'Écran', 'بطارية', 'كريم', 'rayure au dos vitre fêlée سقط في الماء', 'charger;sim', '490154203237519', '0550 12 34 56']);
  assert.deepEqual([row.price, row.amountPaid, row.balance, row.costsTotal], ['12500', '7000', '5500', '3450']);
  assert.deepEqual([row.createdAt, row.updatedAt, row.status], [stored.createdAt, stored.updatedAt, stored.status]);
  assert.match(row.createdAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d/);
  const unpriced = repairs.find((r) => r.id === bare.id);
  assert.deepEqual([unpriced.price, unpriced.amountPaid, unpriced.balance, unpriced.costsTotal, unpriced.customerName],
    ['', '0', '', '0', '']);

  assert.deepEqual(files['payments.csv'].rows[0], ['repairId', 'reference', 'paymentId', 'receivedAt', 'amount', 'method', 'kind', 'note']);
  assert.deepEqual(records(files['payments.csv']).map((p) => [p.repairId, p.reference, p.paymentId, p.receivedAt, p.amount]),
    stored.payments.map((p) => [full.id, full.reference, p.id, p.receivedAt, String(p.amount)]));
  // Each line says how it was paid and whether it put a mistake right.
  assert.deepEqual(records(files['payments.csv']).map((p) => [p.amount, p.method, p.kind, p.note]),
    [['5000', '', '', ''], ['2500', 'baridimob', '', 'reçu n° 7'], ['-500', '', 'correction', '']]);
  assert.deepEqual(files['costs.csv'].rows[0], ['repairId', 'reference', 'costId', 'label', 'amount', 'addedAt']);
  assert.deepEqual(records(files['costs.csv']).map((c) => [c.reference, c.label, c.amount, c.addedAt]),
    stored.costs.map((c) => [full.reference, 'pièce', String(c.amount), c.addedAt]));
  assert.deepEqual(records(files['costs.csv']).map((c) => c.amount), ['3000', '450']);
  assert.match(records(files['costs.csv'])[0].addedAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/);

  // The JSON is the list as the till gives it.
  assert.deepEqual(files['repairs.json'].json, list.map(({ passcode, ...r }) => r));
  assert.deepEqual(page.errors, []);
});

test('the export is offered in both languages with the warning that the file is not encrypted', async () => {
  for (const [lang, label, warning] of [
    ['fr', 'Exporter toutes les données', 'n’est pas chiffré'],
    ['ar', 'تصدير كل البيانات', 'غير مشفّر'],
  ]) {
    const page = await env.open({ hash: '#/settings', lang });
    await page.waitForSelector('#view .data-warning');
    assert.match(await page.locator('#view .data-warning').textContent(), new RegExp(warning));
    const { files } = await exportAll(page, label);
    assert.equal(records(files['repairs.csv']).length, 2);
    await page.locator('#view .settings-data .settings-section').last().scrollIntoViewIfNeeded();
    await env.screenshot(page, 'settings-export-all-' + lang);
    assert.deepEqual(page.errors, []);
  }
});
