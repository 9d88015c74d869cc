// The application shell against the real till: side bar, top bar, routing
// by hash and by click, the two languages, and text typed by the user.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setup, until } from './fixture.mjs';

const HOSTILE_NAME = '<img src=x onerror=alert(1)>';

const VIEWS = [
  { id: 'dashboard', fr: 'Tableau de bord', sub: 'Activité de votre caisse en temps réel', ar: 'لوحة التحكم', arSub: 'نشاط صندوقك مباشرة' },
  { id: 'repairs', fr: 'Réparations', sub: 'Créez des dossiers et changez les statuts', ar: 'التصليحات', arSub: 'أنشئ الملفات وغيّر الحالات' },
  { id: 'waiting', fr: 'À récupérer / À encaisser', sub: 'Appareils prêts et soldes dus', ar: 'للاستلام / للتحصيل', arSub: 'أجهزة جاهزة ومبالغ مستحقة' },
  { id: 'history', fr: 'Historique', sub: 'Filtrez et exportez', ar: 'السجل', arSub: 'صفّي وصدّر' },
  { id: 'clients', fr: 'Clients', sub: 'Clients de votre caisse', ar: 'الزبائن', arSub: 'زبائن صندوقك' },
  { id: 'reports', fr: 'Rapports', sub: 'Statistiques par période', ar: 'التقارير', arSub: 'إحصائيات حسب الفترة' },
  { id: 'settings', fr: 'Paramètres', sub: 'Informations du magasin et listes', ar: 'الإعدادات', arSub: 'معلومات المحل والقوائم' },
];

let env;
before(async () => {
  // Saved before any page opens, so every shell below shows it.
  env = await setup({ storeName: HOSTILE_NAME });
});
after(() => env?.teardown());


const shellFacts = (page) => page.evaluate(() => ({
  lang: document.documentElement.lang,
  dir: document.documentElement.dir,
  nav: [...document.querySelectorAll('.nav a')].map((a) => [a.getAttribute('href'), a.textContent]),
  active: [...document.querySelectorAll('.nav a.active')].map((a) => a.getAttribute('href')),
  heading: document.querySelector('.topbar h1').textContent,
  sub: document.querySelector('.topbar .sub').textContent,
  pill: document.querySelector('#sync-pill').textContent,
  langOn: document.querySelector('.langtog .on').textContent,
  foot: document.querySelector('.side-foot').innerText,
  logo: document.querySelector('.brand img').getAttribute('src'),
  side: document.querySelector('.side').getBoundingClientRect().toJSON(),
  main: document.querySelector('.main').getBoundingClientRect().toJSON(),
  width: innerWidth,
}));

test('the French shell lists the views and shows the shop name as plain text', async () => {
  const page = await env.open();
  let alerted = false;
  page.on('dialog', (d) => { alerted = true; return d.dismiss(); });
  const s = await shellFacts(page);
  assert.equal(s.lang, 'fr');
  assert.equal(s.dir, 'ltr');
  assert.deepEqual(s.nav, VIEWS.map((v) => ['#/' + v.id, v.fr]));
  assert.deepEqual(s.active, ['#/dashboard']);
  assert.equal(s.heading, HOSTILE_NAME);
  assert.equal(await page.locator('.topbar img').count(), 0);
  assert.equal(s.sub, VIEWS[0].sub);
  assert.equal(s.pill, 'Synchronisation non configurée', 'no account is set');
  assert.equal(s.langOn, 'FR');
  assert.equal(s.foot, 'Quorel Repair v1.0\nby Quorel Cloud');
  assert.equal(s.logo, '/logo-dark.svg');
  assert.equal(s.side.x, 0);
  assert.equal(s.side.width, 248);
  assert.equal(s.main.x, 248);
  await env.screenshot(page, 'shell-fr-1366');
  await page.setViewportSize({ width: 1000, height: 820 });
  await env.screenshot(page, 'shell-fr-1000');
  assert.equal(alerted, false);
  assert.deepEqual(page.errors, []);
});

test('switching to Arabic turns the page right to left with the side bar on the left edge', async () => {
  const page = await env.open({ hash: '#/reports' });
  await page.click('.langtog button:has-text("ع")');
  const s = await shellFacts(page);
  assert.equal(s.lang, 'ar');
  assert.equal(s.dir, 'rtl');
  assert.deepEqual(s.nav, VIEWS.map((v) => ['#/' + v.id, v.ar]));
  assert.deepEqual(s.active, ['#/reports'], 'the current view is kept');
  assert.equal(s.sub, VIEWS.find((v) => v.id === 'reports').arSub);
  assert.equal(s.pill, 'المزامنة غير مُعدّة');
  assert.equal(s.langOn, 'ع');
  assert.equal(s.foot, 'Quorel Repair v1.0\nby Quorel Cloud', 'the footer is the same in both languages');
  assert.equal(s.side.x, 0, 'side bar at the left edge');
  assert.equal(s.main.x, 248);
  assert.equal(s.main.x + s.main.width, s.width);
  // The heading block sits at the right-hand end of the top bar.
  const heading = await page.locator('.topbar h1').boundingBox();
  assert.ok(heading.x + heading.width > s.width - 40, 'shop name at the right');
  // Amounts and phone numbers keep reading left to right inside Arabic text.
  const ltr = await page.evaluate(async () => {
    const { element, money } = await import('/app/format.js');
    const probe = element('span', { class: 'ltr' }, money(1500));
    document.querySelector('#view').append(probe);
    const cs = getComputedStyle(probe);
    return [cs.direction, cs.unicodeBidi];
  });
  assert.deepEqual(ltr, ['ltr', 'isolate-override']);
  await page.setViewportSize({ width: 1366, height: 820 });
  await page.evaluate(async () => (await import('/app/shell.js')).renderView());
  await env.screenshot(page, 'shell-ar-1366');
  await page.setViewportSize({ width: 1000, height: 820 });
  await env.screenshot(page, 'shell-ar-1000');
  assert.deepEqual(page.errors, []);
});

test('the language is kept across a reload and can be switched back', async () => {
  const page = await env.open();
  await page.click('.langtog button:has-text("ع")');
  assert.equal(await page.evaluate(() => localStorage.getItem('quo_lang')), 'ar');
  await until(async () => (await env.api('/settings')).lang === 'ar', 'the language saved in the settings');
  await page.reload();
  await page.waitForSelector('.app');
  let s = await shellFacts(page);
  assert.equal(s.dir, 'rtl');
  assert.equal(s.nav[0][1], 'لوحة التحكم');
  await page.click('.langtog button:has-text("FR")');
  s = await shellFacts(page);
  assert.equal(s.dir, 'ltr');
  assert.equal(s.lang, 'fr');
  assert.equal(s.nav[0][1], 'Tableau de bord');
  assert.equal(await page.evaluate(() => localStorage.getItem('quo_lang')), 'fr');
});

test('clicking a navigation link moves the hash, the active link and the subtitle', async () => {
  const page = await env.open();
  for (const v of [...VIEWS.slice(1), VIEWS[0]]) {
    await page.click(`.nav a[href="#/${v.id}"]`);
    await page.waitForFunction((sub) => document.querySelector('.topbar .sub').textContent === sub, v.sub);
    const s = await shellFacts(page);
    assert.deepEqual(s.active, ['#/' + v.id]);
    assert.equal(await page.evaluate(() => location.hash), '#/' + v.id);
    assert.equal(await page.evaluate(async () => (await import('/app/state.js')).currentView()), v.id);
    assert.equal(await page.locator('#view > *').count(), 1, v.id + ' draws one element');
  }
});

test('changing the hash draws the named view without rebuilding the shell', async () => {
  const page = await env.open();
  await page.evaluate(() => { document.querySelector('.side').dataset.mark = 'kept'; });
  await page.evaluate(() => { location.hash = '#/settings'; });
  await page.waitForFunction(() => document.querySelector('.nav a.active').getAttribute('href') === '#/settings');
  const s = await shellFacts(page);
  assert.equal(s.sub, 'Informations du magasin et listes');
  assert.equal(await page.locator('.side[data-mark="kept"]').count(), 1);
});

test('opening the page on a hash starts on that view', async () => {
  const page = await env.open({ hash: '#/clients' });
  const s = await shellFacts(page);
  assert.deepEqual(s.active, ['#/clients']);
  assert.equal(s.sub, 'Clients de votre caisse');
});

test('a click on the link of the current view draws it afresh', async () => {
  const page = await env.open({ hash: '#/history' });
  await page.evaluate(() => { document.querySelector('#view > *').dataset.mark = 'old'; });
  await page.click('.nav a[href="#/history"]');
  await page.waitForFunction(() => !document.querySelector('#view [data-mark="old"]'));
  assert.equal(await page.locator('#view > *').count(), 1);
  assert.deepEqual((await shellFacts(page)).active, ['#/history']);
});

for (const hash of ['#/nowhere', '#/constructor', '#/toString', '#/Dashboard']) {
  test(`a hash that names no view (${hash}) leaves the content empty`, async () => {
    const page = await env.open();
    await page.evaluate((h) => { location.hash = h; }, hash);
    await page.waitForFunction(() => document.querySelectorAll('.nav a.active').length === 0);
    const s = await shellFacts(page);
    assert.equal(s.sub, VIEWS[0].sub, "the dashboard's subtitle");
    assert.equal(await page.locator('#view').innerHTML(), '');
    assert.deepEqual(page.errors, []);
  });
}
