// Data in the folder that does not open on this computer: the page opens on
// the dialog that says so, in both languages, and a new shop starts only
// after the word asked for is typed; the data stays aside, unchanged.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setup, until } from './fixture.mjs';

const dataDir = mkdtempSync(join(tmpdir(), 'quorel-ui-unreadable-'));
after(() => rmSync(dataDir, { recursive: true, force: true }));
const folder = join(dataDir, 'Quorel Repair');
// Sealed bytes as another machine's key leaves them: nothing here opens them.
const held = Buffer.alloc(200, 7);

test('data from another computer: the dialog, then a new start only once confirmed', async () => {
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, 'data.enc'), held);
  const env = await setup({ storeName: '', dataDir });
  try {
    assert.equal((await env.api('/status')).unreadableData, true);
    const page = await env.open({ lang: null, wait: '.modal' });
    const modal = page.locator('.modal');
    assert.match(await modal.textContent(), /Les données de ce dossier ont été créées sur un autre ordinateur/);
    const buttons = await modal.locator('.unreadable-choice button').allTextContents();
    assert.deepEqual(buttons, ['Restaurer depuis une sauvegarde', 'Restaurer depuis le cloud', 'Recommencer à zéro']);
    await env.screenshot(page, 'unreadable-data-fr');

    // Arabic, right to left; the choice is not saved by the till meanwhile.
    await page.click('.modal .langtog button:has-text("ع")');
    await page.waitForFunction(() => document.documentElement.dir === 'rtl');
    assert.match(await modal.textContent(), /أُنشئت بيانات هذا المجلد على حاسوب آخر/);
    await env.screenshot(page, 'unreadable-data-ar');
    await page.click('.modal .langtog button:has-text("FR")');

    // Either restore leads back here.
    await modal.locator('.unreadable-choice button', { hasText: 'Restaurer depuis une sauvegarde' }).click();
    await page.waitForSelector('input[type=file]');
    await page.click('.modal button:has-text("Retour")');
    await page.waitForSelector('.unreadable-choice');
    await modal.locator('.unreadable-choice button', { hasText: 'Restaurer depuis le cloud' }).click();
    await page.waitForSelector('.modal button:has-text("Voir les caisses")');
    await page.click('.modal button:has-text("Retour")');
    await page.waitForSelector('.unreadable-choice');

    await modal.locator('.unreadable-choice button', { hasText: 'Recommencer' }).click();
    const go = page.locator('.modal .btn-danger');
    const typed = page.locator('.modal input[type=text]');
    await typed.fill('recommencer');
    assert.equal(await go.isDisabled(), true, 'a word that is not the one asked for');
    await env.screenshot(page, 'unreadable-data-start-anew');
    assert.deepEqual(readdirSync(folder).filter((n) => n.startsWith('data.e')), ['data.enc']);
    await typed.fill('RECOMMENCER');
    await go.click();
    // The new shop is asked for its name next.
    await page.waitForSelector('.modal .welcome-restore');
    assert.equal((await env.api('/status')).unreadableData, false);
    const aside = readdirSync(folder).filter((n) => n.startsWith('data.enc.unreadable-'));
    assert.equal(aside.length, 1);
    assert.deepEqual(readFileSync(join(folder, aside[0])), held);
    assert.deepEqual(page.errors, []);
  } finally {
    await env.teardown();
  }
});
