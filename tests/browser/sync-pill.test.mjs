// The sync pill in the top bar tells the truth: what it says for every
// state of the sync status, and the real till syncing with a stand-in for
// the cloud service on loopback, then losing it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { setup, plain, until } from './fixture.mjs';

// A stand-in for the cloud service that acknowledges every push while `up`,
// and answers 500 otherwise.
const service = { up: true, pushes: 0 };
const cloud = createServer((req, res) => {
  req.resume();
  req.on('end', () => {
    service.pushes++;
    res.writeHead(service.up ? 200 : 500, { 'Content-Type': 'application/json' });
    res.end(service.up ? '{"ok":true,"serverTime":"2026-12-15T09:00:00Z"}' : '{}');
  });
});

let env;
before(async () => {
  await new Promise((res) => cloud.listen(0, '127.0.0.1', res));
  env = await setup({
    extraEnv: { QUOREL_TOKEN: 'token-for-tests', QUOREL_SERVER: 'http://127.0.0.1:' + cloud.address().port },
  });
});
after(async () => {
  await env?.teardown();
  cloud.close();
});

const pill = (page) => page.evaluate(() => {
  const el = document.getElementById('sync-pill');
  return [el.className, el.textContent.replace(/[\u202f\u00a0]/g, ' ')];
});

test('each sync status gives its own pill, in both languages', async () => {
  const cases = [
    // status answered, pill class, French text, Arabic text
    [{ configured: false, pending: 3, lastSuccess: '', lastError: '' }, 'pill off', 'Synchronisation non configurée', 'المزامنة غير مُعدّة'],
    [{ configured: true, pending: 0, lastSuccess: '2026-12-15T09:00:00Z', lastError: '' }, 'pill ok', 'Synchronisé', 'متزامن'],
    [{ configured: true, pending: 2, lastSuccess: '2026-12-15T09:00:00Z', lastError: '' }, 'pill warn', '2 en attente', '2 في الانتظار'],
    [{ configured: true, pending: 0, lastSuccess: '', lastError: '' }, 'pill warn', 'Synchronisation…', 'جارٍ المزامنة…'],
    [{ configured: true, pending: 4, lastSuccess: '2026-12-15T09:00:00Z', lastError: 'UNREACHABLE' }, 'pill bad',
      'Hors ligne depuis 15/12/2026 10:00', 'غير متصل منذ 15/12/2026 10:00'],
    [{ configured: true, pending: 1, lastSuccess: '', lastError: 'UNREACHABLE' }, 'pill bad', 'Hors ligne', 'غير متصل'],
    // A refusal is not an outage: the account itself needs looking at.
    [{ configured: true, pending: 1, lastSuccess: '2026-12-15T09:00:00Z', lastError: 'REFUSED' }, 'pill bad',
      'Compte refusé par le service', 'الخدمة رفضت الحساب'],
  ];
  for (const [status, cls, fr, ar] of cases) {
    for (const [lang, text] of [['fr', fr], ['ar', ar]]) {
      const page = await env.open({
        lang,
        before: (p) => p.route((url) => url.pathname === '/api/sync', (route) => route.fulfill({
          contentType: 'application/json; charset=utf-8', body: JSON.stringify(status) + '\n',
        })),
      });
      await page.waitForFunction(() => !document.getElementById('sync-pill').classList.contains('hidden'));
      assert.deepEqual(await pill(page), [cls, text], lang + ' ' + JSON.stringify(status));
      await page.close();
    }
  }
});

test('the real till: synced once the service acknowledges, offline once it fails, the token never shown', async () => {
  service.up = true;
  const page = await env.open();
  await page.waitForFunction(() => document.getElementById('sync-pill').textContent === 'Synchronisé');
  assert.equal((await pill(page))[0], 'pill ok');

  // A change made while the service fails stays pending and turns the pill.
  service.up = false;
  await env.api('/repairs', 'POST', { deviceModel: 'Pixel 6', technicianName: 'Karim' });
  await until(async () => (await env.api('/sync')).lastError !== '', 'a failed run');
  await page.evaluate(async () => (await import('/app/api.js')).refreshSync());
  const [cls, text] = await pill(page);
  assert.equal(cls, 'pill bad');
  assert.match(plain(text), /^Hors ligne depuis \d\d\/\d\d\/\d{4} \d\d:\d\d( [AP]M)?$/);

  const status = await env.api('/sync');
  assert.equal(status.configured, true);
  assert.ok(status.pending >= 1, 'the change waits');
  assert.equal(JSON.stringify(status).includes('token-for-tests'), false);
  assert.equal((await page.content()).includes('token-for-tests'), false);

  // Back up: the next run sends it, and the pill turns green again.
  service.up = true;
  await env.api('/repairs', 'POST', { deviceModel: 'Pixel 7', technicianName: 'Karim' });
  await until(async () => (await env.api('/sync')).pending === 0, 'the outbox emptied');
  await page.evaluate(async () => (await import('/app/api.js')).refreshSync());
  assert.deepEqual(await pill(page), ['pill ok', 'Synchronisé']);
});
