// The first start on a fresh data folder: the welcome dialog asks for the
// shop's name, cannot be closed without one, and never shows again once the
// name is stored.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setup, exposeState } from './fixture.mjs';

let env;
before(async () => { env = await setup({ storeName: '' }); });
after(() => env?.teardown());

const dialog = (page) => page.evaluate(() => {
  const wrap = document.getElementById('modal');
  return wrap.classList.contains('hidden') ? null : {
    title: wrap.querySelector('h2').textContent,
    sub: wrap.querySelector('.sub').textContent,
    labels: [...wrap.querySelectorAll('.label')].map((l) => l.textContent),
    closeButton: !!wrap.querySelector('.x'),
  };
});

test('the dialog speaks the page language', async () => {
  const page = await env.open({ lang: 'ar' });
  assert.deepEqual(await dialog(page), {
    title: 'مرحباً بك', sub: 'عرّف بمحلك للبدء', labels: ['اللغة', 'اسم المحل', 'الهاتف', 'العنوان'], closeButton: false,
  });
  assert.equal(await page.locator('#modal .btn-primary').textContent(), 'ابدأ');
  await env.screenshot(page, 'welcome-ar');
});

test('the dialog offers the language switch, which keeps what was typed and saves the choice', async () => {
  const page = await env.open();
  await page.locator('#modal input').nth(0).fill('Atelier Brouillon');
  await page.keyboard.press('Escape');
  await page.click('#modal .langtog button:has-text("ع")');
  await page.waitForFunction(() => document.querySelector('#modal h2')?.textContent === 'مرحباً بك');
  assert.equal(await page.locator('#modal input').nth(0).inputValue(), 'Atelier Brouillon');
  assert.equal(await page.evaluate(() => document.documentElement.dir), 'rtl');
  await exposeState(page);
  await page.waitForFunction(() => appState.shopSettings().lang === 'ar');
  assert.equal((await env.api('/settings')).lang, 'ar');
  assert.equal((await env.api('/settings')).storeName, '', 'the shop is still unnamed');
  await page.click('#modal .langtog button:has-text("FR")');
  await page.waitForFunction(() => document.querySelector('#modal h2')?.textContent === 'Bienvenue');
  await page.locator('#modal input').nth(0).fill('');
  assert.deepEqual(page.errors, []);
});

test('an unnamed shop is welcomed, and the dialog stays until a name is saved', async () => {
  const page = await env.open();
  await env.screenshot(page, 'welcome-fr');
  const sent = [];
  page.on('request', (req) => { if (req.method() === 'POST' && req.url().endsWith('/api/settings')) sent.push(JSON.parse(req.postData())); });
  assert.deepEqual(await dialog(page), {
    title: 'Bienvenue', sub: 'Présentez votre magasin pour commencer',
    labels: ['Langue', 'Nom du magasin', 'Téléphone', 'Adresse'], closeButton: false,
  });
  assert.equal(await page.evaluate(() => document.activeElement === document.querySelector('#modal input')), true);
  assert.equal(await page.locator('.topbar h1').textContent(), 'Quorel Repair');

  // The backdrop does not close it; a blank name is refused with a message.
  await page.mouse.click(5, 5);
  assert.notEqual(await dialog(page), null);
  await page.locator('#modal input').nth(0).fill('   ');
  await page.click('#modal button:has-text("Commencer")');
  await page.waitForTimeout(200);
  // The refusal sits in the name's own field, which has the focus.
  const refusal = page.locator('#modal .field', { hasText: 'Nom du magasin' }).locator('.field-error');
  assert.equal(await refusal.isVisible(), true);
  assert.equal(await refusal.textContent(), 'Le nom du magasin est obligatoire');
  assert.equal(await page.evaluate(() => document.activeElement === document.querySelector('#modal input')), true);
  assert.equal(sent.length, 0);

  await page.locator('#modal input').nth(0).fill('  Atelier Nour  ');
  await page.locator('#modal input').nth(1).fill('0551 23 45 67');

  await page.click('#modal button:has-text("Commencer")');
  await page.waitForSelector('#modal', { state: 'hidden' });
  assert.equal(sent.length, 1);
  assert.equal(sent[0].storeName, 'Atelier Nour');
  assert.equal(sent[0].phone, '0551 23 45 67');
  assert.equal(sent[0].refPrefix, 'TR', 'the other settings travel back unchanged');
  assert.equal(await page.locator('.topbar h1').textContent(), 'Atelier Nour');
  const stored = await env.api('/settings');
  assert.equal(stored.storeName, 'Atelier Nour');
  assert.equal(stored.phone, '0551 23 45 67');
  assert.deepEqual(page.errors, []);
});

test('once named, the shop opens without the dialog, shows its name in the settings and puts it in the PDF title', async () => {
  const page = await env.open({ hash: '#/settings' });
  await page.waitForTimeout(200);
  assert.equal(await dialog(page), null);
  assert.equal(await page.locator('.topbar h1').textContent(), 'Atelier Nour');
  assert.equal(await page.locator('#view .field', { hasText: 'Nom du magasin' }).locator('input').inputValue(), 'Atelier Nour');

  // A plain save with another name leaves the stored one: a rename has a
  // request of its own.
  await env.api('/settings', 'POST', { ...(await env.api('/settings')), storeName: 'Autre nom' });
  assert.equal((await env.api('/settings')).storeName, 'Atelier Nour');

  await page.click('.nav a[href="#/history"]');
  assert.equal(await exportedPdfTitle(page), 'Atelier Nour — Historique');
});

// Exports the history as PDF and gives the first line of its text.
async function exportedPdfTitle(page) {
  const folder = mkdtempSync(join(tmpdir(), 'quorel-welcome-'));
  try {
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#view button:has-text("Export PDF")')]);
    const path = join(folder, 'h.pdf');
    await download.saveAs(path);
    return execFileSync('pdftotext', ['-layout', path, '-'], { encoding: 'utf8' }).trim().split('\n')[0].trim();
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

test('without a shop name the PDF title falls back to the product name', async () => {
  const page = await env.open({ hash: '#/history' });
  await page.evaluate(async () => {
    const { setShopSettings, shopSettings } = await import('/app/state.js');
    setShopSettings({ ...shopSettings(), storeName: '' });
  });
  assert.equal(await exportedPdfTitle(page), 'Quorel Repair — Historique');
});
