// The till and the cloud service together: a real till pushes to a real
// quorel-cloud on its own PostgreSQL; the owner's API and page show the
// repair and the day's cash. Skipped when the service is not built.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { setup, seedRepair, plain, until, repoRoot } from './fixture.mjs';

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
