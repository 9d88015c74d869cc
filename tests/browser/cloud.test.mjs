// The till and the cloud service together: a real till pushes to a real
// quorel-cloud on its own PostgreSQL; the owner's API and page show the
// repair and the day's cash; a second till, on another data folder and as
// another computer, restores the shop from the cloud. Skipped when the
// service is not built.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { setup, seedRepair, plain, until, repoRoot, ownHostNames } from './fixture.mjs';

const program = process.env.QUOREL_CLOUD_BIN || join(repoRoot, 'build/release/src/cloud/quorel-cloud');
const postgres = join(repoRoot, 'tests/cloud/temporary-postgres.sh');
const built = existsSync(program);

let folder, database, service, cloudURL, token, env;

before(async () => {
  if (!built) return;
  folder = mkdtempSync(join(tmpdir(), 'quorel-cloud-ui-'));
  database = execFileSync(postgres, ['start', folder]).toString().trim();
  const withDatabase = { ...process.env, QUOREL_CLOUD_DB: database };
  token = execFileSync(program, ['account', 'create', 'Atelier'], { env: withDatabase, stdio: ['ignore', 'pipe', 'ignore'] })
    .toString().trim();
  service = spawn(program, ['serve'], {
    env: { ...withDatabase, QUOREL_CLOUD_LISTEN: '127.0.0.1:0' },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  cloudURL = await new Promise((res) => createInterface({ input: service.stdout }).once('line', res));
  env = await setup({ storeName: 'Atelier Cloud', extraEnv: { QUOREL_TOKEN: token, QUOREL_SERVER: cloudURL } });
});

after(async () => {
  await env?.teardown();
  if (service) {
    service.kill('SIGTERM');
    await new Promise((res) => service.once('exit', res));
  }
  if (folder) {
    execFileSync(postgres, ['stop', folder]);
    rmSync(folder, { recursive: true, force: true });
  }
});

const owner = async (path) => {
  const answer = await fetch(cloudURL + path, { headers: { Authorization: 'Bearer ' + token } });
  assert.equal(answer.status, 200);
  return answer.json();
};

test('a repair made at the till reaches the owner, in the API and on the page', { skip: !built }, async () => {
  const repair = await seedRepair(env, {
    deviceModel: 'iPhone 12', issue: 'Écran', customerName: 'Nadia <b>', customerPhone: '0661 11 22 33',
    price: 8000, paid: 3000, status: 'COMPLETED',
  });
  // Every change starts a sync run: the last version gets there.
  await until(async () => {
    const list = await owner('/api/shop/repairs');
    return list.repairs.length === 1 && list.repairs[0].status === 'COMPLETED';
  }, 'the repair reached the service');
  const list = await owner('/api/shop/repairs?q=nadia');
  assert.equal(list.repairs[0].id, repair.id);
  assert.equal(list.repairs[0].reference, repair.reference);
  const day = new Date().toISOString().slice(0, 10);
  const summary = await owner('/api/shop/summary?day=' + day);
  assert.equal(summary.total.cashReceived, 3000);
  assert.equal(summary.total.waitingPickup, 1);
  assert.equal(summary.total.balanceOwed, 5000);
  assert.equal(summary.tills[0].storeName, 'Atelier Cloud');

  const context = await env.browser.newContext({ viewport: { width: 390, height: 844 }, locale: 'fr-FR' });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (err) => errors.push(err));
  await page.goto(cloudURL + '/');
  await page.fill('#token', 'qc_wrong');
  await page.click('#go');
  await page.waitForSelector('#signinError:not(.hidden)');
  await page.fill('#token', token);
  await page.click('#go');
  await page.waitForSelector('.repair');
  const figures = plain(await page.textContent('#summary'));
  assert.match(figures, /3 000 DA/);
  assert.match(figures, /5 000 DA/);
  assert.match(figures, /Atelier Cloud/);
  const row = await page.textContent('.repair');
  assert.match(row, /Nadia <b>/);
  assert.match(row, /Terminé/);
  await page.click('.repair');
  await page.waitForSelector('#detail:not(.hidden)');
  assert.match(plain(await page.textContent('#detail')), /3 000 DA/);
  // Arabic turns the page right to left, the open detail with it; the
  // token stays for the session.
  await page.click('#lang');
  assert.equal(await page.getAttribute('html', 'dir'), 'rtl');
  assert.match(await page.textContent('#detail'), /منتهي/);
  await page.click('#detail .btn');
  await page.waitForFunction(() => document.querySelector('.repair')?.textContent.includes('منتهي'));
  await page.reload();
  await page.waitForSelector('.repair');
  await env.screenshot(page, 'cloud-owner-page');
  assert.deepEqual(errors, []);
  await context.close();
});

test('a second computer restores the shop from the cloud: same repairs, same sums, nothing sent back twice', { skip: !built }, async () => {
  const repairs = await env.api('/repairs');
  assert.ok(repairs.length >= 1, 'the first test left a repair at the first till');
  const second = await setup({ storeName: '', extraEnv: { QUOREL_SERVER: cloudURL }, hostName: ownHostNames ? 'second-till' : undefined });
  try {
    const page = await second.open({ wait: '#modal .welcome-restore' });
    await page.click('#modal button:has-text("Restaurer depuis le cloud")');
    assert.equal(await page.locator('#modal h2').textContent(), 'Restaurer depuis le cloud');
    // A wrong token is told, and nothing is listed.
    await page.locator('#modal input[type=password]').fill('qc_wrong');
    await page.click('#modal button:has-text("Voir les caisses")');
    await page.waitForFunction(() => /ne connaît pas ce jeton/.test(document.querySelector('#modal .form-note')?.textContent));
    assert.equal(await page.locator('#modal .cloud-till').count(), 0);

    await page.locator('#modal input[type=password]').fill(token);
    await page.click('#modal button:has-text("Voir les caisses")');
    await page.waitForSelector('#modal .cloud-till');
    const tills = await page.locator('#modal .cloud-till').allTextContents();
    assert.equal(tills.length, 1);
    assert.match(tills[0], /Atelier Cloud/);
    await second.screenshot(page, 'cloud-restore-tills-fr');
    await page.locator('#modal .cloud-till input').check();
    page.once('dialog', (box) => box.accept());
    const reloaded = page.waitForEvent('load');
    await page.click('#modal button.btn-primary:has-text("Restaurer")');
    await reloaded;
    await page.waitForSelector('.app');
    assert.equal(await page.locator('.topbar h1').textContent(), 'Atelier Cloud');

    // The same repairs and sums, through the second till's own API and page.
    const restored = await second.api('/repairs');
    const facts = (list) => list.map((r) => [r.id, r.reference, r.customerName, r.price, r.amountPaid, r.status]);
    assert.deepEqual(facts(restored), facts(repairs));
    await page.goto(second.app.url + '#/history');
    await page.waitForSelector('table tbody tr');
    const row = plain(await page.locator('table tbody tr').first().textContent());
    assert.match(row, new RegExp(repairs[0].reference));
    assert.match(row, /3 000/);

    // The second till syncs with the account it restored from: the owner
    // sees it under the shop's name, and still one repair and the same cash.
    // Without a host name of its own, the second till is the same computer.
    const computers = ownHostNames ? 2 : 1;
    await until(async () => (await owner('/api/shop/tills')).tills.length === computers, 'the second till reached the service');
    await until(async () => (await owner('/api/shop/tills')).tills.every((t) => t.storeName === 'Atelier Cloud'),
      "the second till's settings reached the service");
    assert.equal((await owner('/api/shop/repairs')).repairs.length, repairs.length);
    const day = new Date().toISOString().slice(0, 10);
    assert.equal((await owner('/api/shop/summary?day=' + day)).total.cashReceived, 3000);
    assert.equal((await second.api('/sync')).pending, 0);
    assert.deepEqual(page.errors, []);
  } finally {
    await second.teardown();
  }
});
