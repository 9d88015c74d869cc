// The Arabic page says everything in Arabic: walking every view and dialog,
// no Latin word shows (texts, tooltips, placeholders, the charts) outside
// what the shop typed (names, models, faults, references, phones), the
// amounts' "DA" and the names of the product and of payment schemes that
// are written the same in both languages. Times use the 24-hour clock and
// day counts agree with their number.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setup, seedRepair } from './fixture.mjs';

let env;
let pickupRepair;
const TYPED = [];
before(async () => {
  env = await setup({ storeName: 'Atelier Nour' });
  await env.api('/settings', 'POST', {
    technicians: ['Karim'], phone: '0550 11 22 33', address: 'Rue Didouche', deviceModels: ['Galaxy A52'], issuePresets: ['Écran'], warrantyDays: 90,
  });
  const repairs = [
    { deviceModel: 'Galaxy A52', customerName: 'Amine Benali', customerPhone: '0551 23 45 67', price: 9000, paid: 2000, technicianName: 'Karim', issue: 'Écran', imei: '490154203237518', condition: 'Dos fissuré', notes: 'Urgent' },
    { deviceModel: 'Pixel 6', customerName: 'Nadia', customerPhone: '0770 11 22 33', price: 6000, paid: 1000, technicianName: 'Karim', issue: 'Batterie', status: 'COMPLETED' },
    { deviceModel: 'Nokia 3310', customerName: 'Omar', price: 1500, paid: 1500, technicianName: 'Karim', issue: 'Clavier', status: 'PICKED_UP' },
  ];
  for (const r of repairs) {
    const made = await seedRepair(env, r);
    TYPED.push(made.reference);
    if (r.status === 'COMPLETED') pickupRepair = made;
  }
  for (const r of repairs) TYPED.push(...Object.values(r).filter((v) => typeof v === 'string'));
  TYPED.push('Atelier Nour', '0550 11 22 33', 'Rue Didouche');
});
after(() => env?.teardown());

// Latin words that are not Arabic-page texts by nature: the currency as the
// till writes it in both languages, the product's own name and version, the
// language codes, a paper size, and the names of schemes, formats and
// technical terms that Arabic writes in these letters too.
const WRITTEN_AS_IS = new Set(['DA', 'Quorel', 'Repair', 'Cloud', 'by', 'v1', 'FR', 'AR', 'A4', 'mm',
  'CCP', 'IMEI', 'SIM', 'FRP', 'SMS', 'WhatsApp', 'PDF', 'Excel', 'CSV', 'JSON', 'USB']);

// The Latin words shown in the page (visible texts, tooltips, placeholders
// and labels for the ear), once what the shop typed is taken out.
async function latinWords(page, typed) {
  const shown = await page.evaluate(() => {
    const texts = [];
    const visible = (el) => el && el.checkVisibility({ visibilityProperty: true });
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const parent = node.parentElement;
      // What is written in French on purpose (the French message) says so.
      if (!parent || parent.closest('script, style, datalist, #print-area, .paper, [lang="fr"]') || !visible(parent)) continue;
      if (parent.closest('select') && !parent.closest('option:checked')) continue;
      texts.push(node.data);
    }
    for (const el of document.body.querySelectorAll('[title], [placeholder], [aria-label]')) {
      if (!visible(el) || el.closest('[lang="fr"]')) continue;
      for (const name of ['title', 'placeholder', 'aria-label']) if (el.getAttribute(name)) texts.push(el.getAttribute(name));
    }
    return texts;
  });
  // The message's fields ("{name}") and a folder's example path are
  // written as the till reads them.
  let all = shown.join(' \n ').replace(/\{\w+\}/g, ' ').replace(/\/[\w/.…-]+/g, ' ');
  for (const text of [...typed].sort((a, b) => b.length - a.length)) all = all.split(text).join(' ');
  return [...new Set(all.match(/[A-Za-zÀ-ÿ][A-Za-zÀ-ÿ0-9]*/g) || [])].filter((w) => !WRITTEN_AS_IS.has(w)).sort();
}

const VIEWS = ['dashboard', 'repairs', 'waiting', 'history', 'clients', 'reports', 'settings'];

test('every view and dialog of the Arabic page shows no Latin word but what the shop typed', async () => {
  const page = await env.open({ lang: 'ar' });
  const found = {};
  const check = async (where) => {
    const words = await latinWords(page, TYPED);
    if (words.length) found[where] = words;
  };
  for (const view of VIEWS) {
    await page.click(`.nav a[href="#/${view}"]`);
    await page.waitForFunction((v) => document.getElementById('view').dataset.view === v && !document.querySelector('#view .spin'), view);
    await check(view);
  }
  // The dialogs: a new repair with its details open, a drawer, the pick-up.
  await page.click('.nav a[href="#/repairs"]');
  await page.click('.board-head .btn-primary');
  await page.click('#modal .device-details summary');
  await check('new repair');
  await page.evaluate(async () => (await import('/app/dialog.js')).closeModal());
  await page.locator('.rcard', { hasText: 'Galaxy A52' }).click();
  await page.waitForSelector('#modal .modal');
  await check('drawer');
  await page.evaluate(async () => (await import('/app/dialog.js')).closeModal());
  await page.locator('.rcard', { hasText: pickupRepair.reference }).locator('.rcard-next').click();
  await page.waitForSelector('#modal .modal');
  await check('pick-up');
  assert.deepEqual(found, {});
  assert.deepEqual(page.errors, []);
});

test('the chart counts under an Arabic word, times read on the 24-hour clock, day counts agree with their number', async () => {
  const page = await env.open({ lang: 'ar' });
  assert.equal(await page.locator('.ring text').nth(1).textContent(), 'المجموع');
  const texts = await page.evaluate(async () => {
    const { dateTimeText, timeText } = await import('/app/format.js');
    const { countText } = await import('/app/texts.js');
    const { setLanguage } = await import('/app/state.js');
    const evening = '2026-12-15T17:34:00Z';
    const days = [0, 1, 2, 3, 10, 11, 90, 99, 100, 101, 103];
    const counts = (lang) => { setLanguage(lang); return days.map((n) => countText('warrantyShown', n)); };
    return { time: timeText(evening), dateTime: dateTimeText(evening), ar: counts('ar'), fr: counts('fr') };
  });
  // 17:34 UTC is 18:34 in Algiers.
  assert.equal(texts.time, '18:34');
  assert.equal(texts.dateTime.replace(/\s+/g, ' '), '15/12/2026 18:34');
  assert.deepEqual(texts.ar, ['0 يوم', 'يوم واحد', 'يومان', '3 أيام', '10 أيام', '11 يوماً', '90 يوماً', '99 يوماً', '100 يوم', '101 يوم', '103 أيام']);
  assert.deepEqual(texts.fr, ['0 jour', '1 jour', '2 jours', '3 jours', '10 jours', '11 jours', '90 jours', '99 jours', '100 jours', '101 jours', '103 jours']);
});
