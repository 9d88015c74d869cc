// The shop's data in the settings, against the real till: the backup
// password (checked in the page before it leaves), the extra folder, a
// backup by hand and its restore (a wrong password changes nothing, the
// right one brings the data back), the restore offered by the welcome of a
// fresh shop, and the account's token, which the page never gets back.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setup, seedRepair, until } from './fixture.mjs';

// A stand-in for the cloud service that acknowledges every push and keeps
// the token each one carried.
const tokensSeen = [];
const cloud = createServer((req, res) => {
  let body = '';
  req.on('data', (chunk) => { body += chunk; });
  req.on('end', () => {
    try {
      tokensSeen.push(JSON.parse(body).token);
    } catch {
      tokensSeen.push(null);
    }
    res.writeHead(200, { 'Content-Type': 'application/json' });
    res.end('{"ok":true,"serverTime":"2026-12-15T09:00:00Z"}');
  });
});

const PASSWORD = 'كلمة-سر 2026';
let env;
let files;
// The backup made by hand, for the fresh shop's restore.
let backupPath;
before(async () => {
  await new Promise((res) => cloud.listen(0, '127.0.0.1', res));
  env = await setup({ storeName: 'Atelier Nour', extraEnv: { QUOREL_SERVER: 'http://127.0.0.1:' + cloud.address().port } });
  files = mkdtempSync(join(tmpdir(), 'quorel-backups-'));
});
after(async () => {
  await env?.teardown();
  cloud.close();
  rmSync(files, { recursive: true, force: true });
});

const section = (page, title) => page.locator('#view .settings-data .settings-section', { has: page.locator(`h2:text-is("${title}")`) });
const note = (where, n = 0) => where.locator('.form-note').nth(n);

// Every request the page sends under /api/ whose path starts with `prefix`.
function sentTo(page, prefix) {
  const sent = [];
  page.on('request', (req) => {
    const path = new URL(req.url()).pathname;
    if (path.startsWith('/api' + prefix)) sent.push([req.method(), path, req.postData()]);
  });
  return sent;
}

test('the backup password is typed twice: too short or different is refused before sending, a good one is set and never answered', async () => {
  const page = await env.open({ hash: '#/settings' });
  const backups = section(page, 'Sauvegardes');
  await until(async () => (await backups.locator('.data-state').allTextContents()).join('').includes('arrêtées'), 'the state is read');
  assert.equal(await backups.locator('button:has-text("Sauvegarder maintenant")').isDisabled(), true);
  const sent = sentTo(page, '/backup/password');
  const [first, second] = [backups.locator('input[type=password]').nth(0), backups.locator('input[type=password]').nth(1)];
  const cases = [
    ['court', 'court', 'Mot de passe trop court : 8 caractères au moins.'],
    // Seven Arabic letters are seven characters, however many bytes.
    ['ابجدهوز', 'ابجدهوز', 'Mot de passe trop court : 8 caractères au moins.'],
    ['motdepasse1', 'motdepasse2', 'Les deux mots de passe ne sont pas les mêmes.'],
    ['motdepasse1', '', 'Les deux mots de passe ne sont pas les mêmes.'],
  ];
  for (const [one, two, message] of cases) {
    await first.fill(one);
    await second.fill(two);
    await backups.locator('button:has-text("Définir le mot de passe")').click();
    assert.equal(await note(backups).textContent(), message, `${one} / ${two}`);
    assert.equal(await note(backups).getAttribute('class'), 'form-note bad');
  }
  assert.deepEqual(sent, [], 'nothing was sent');

  await first.fill(PASSWORD);
  await second.fill(PASSWORD);
  await backups.locator('button:has-text("Définir le mot de passe")').click();
  await until(async () => (await note(backups).getAttribute('class')) === 'form-note ok', 'the password is set');
  assert.deepEqual(sent.map(([method, path, body]) => [method, path, JSON.parse(body)]),
    [['POST', '/api/backup/password', { password: PASSWORD }]]);
  assert.deepEqual([await first.inputValue(), await second.inputValue()], ['', '']);
  // Setting it has the till write a backup, which the state line shows once written.
  await until(async () => /^Dernière sauvegarde : \d\d\/\d\d\/\d{4} /.test(await backups.locator('.data-state').first().textContent()),
    'the state shows the backup written');
  assert.equal(await backups.locator('button:has-text("Sauvegarder maintenant")').isEnabled(), true);
  await backups.locator('button:has-text("Changer le mot de passe")').waitFor();
  const state = await env.api('/backup');
  assert.equal(state.passwordSet, true);
  assert.doesNotMatch(JSON.stringify(state), /كلمة-سر/);
  assert.deepEqual(page.errors, []);
});

test('the extra folder: one that does not exist is refused with its message, an existing one is kept, an empty one removes it', async () => {
  const page = await env.open({ hash: '#/settings' });
  const backups = section(page, 'Sauvegardes');
  const folder = backups.locator('.field', { hasText: 'Dossier supplémentaire' }).locator('input');
  const use = backups.locator('button:has-text("Utiliser ce dossier")');
  const usb = mkdtempSync(join(files, 'usb-'));
  const cases = [
    // typed, the note, its tone, the folder the till keeps after
    [join(files, 'absent'), 'Dossier introuvable : tapez le chemin complet d’un dossier qui existe.', 'bad', ''],
    [usb, 'Les sauvegardes iront aussi dans ce dossier.', 'ok', usb],
    [join(files, 'absent'), 'Dossier introuvable : tapez le chemin complet d’un dossier qui existe.', 'bad', usb],
    ['', 'Plus de dossier supplémentaire.', 'ok', ''],
  ];
  for (const [typed, message, tone, kept] of cases) {
    await folder.fill(typed);
    await use.click();
    await until(async () => (await note(backups, 1).textContent()) !== '', 'the till answered ' + typed);
    assert.deepEqual([await note(backups, 1).textContent(), await note(backups, 1).getAttribute('class')], [message, 'form-note ' + tone], typed);
    assert.equal((await env.api('/backup')).folder, kept, typed);
  }
  assert.deepEqual(page.errors, []);
});

test('a failed automatic backup is shown with its folder, in both languages', async () => {
  const failed = { passwordSet: true, folder: '/media/usb', lastBackupAt: '2026-12-15T08:00:00Z', lastError: 'FOLDER_MISSING', lastErrorFolder: '/media/usb' };
  for (const [lang, title, want] of [
    ['fr', 'Sauvegardes', ['La dernière sauvegarde a échoué : dossier introuvable /media/usb. Nouvel essai à la prochaine modification.', 'Dernière sauvegarde : 15/12/2026 09:00']],
    ['ar', 'النسخ الاحتياطية', ['فشلت آخر نسخة احتياطية: المجلد غير موجود /media/usb. ستُعاد المحاولة عند التعديل القادم.', 'آخر نسخة احتياطية: 15/12/2026 09:00']],
  ]) {
    const page = await env.open({
      hash: '#/settings', lang,
      before: (p) => p.route((url) => url.pathname === '/api/backup', (route) => (route.request().method() === 'GET'
        ? route.fulfill({ json: failed }) : route.continue())),
    });
    const backups = section(page, title);
    await backups.locator('.data-state.bad').waitFor();
    const lines = (await backups.locator('.data-state').allTextContents()).map((s) => s.replace(/[\u202f\u00a0]/g, ' ').replace(/ [AP]M$/, ''));
    assert.deepEqual(lines, want, lang);
    assert.equal(await backups.locator('.data-state.bad .data-path').textContent(), '/media/usb');
    assert.deepEqual(page.errors, []);
  }
});

test('the backup file keeps the name the till gives it, Arabic letters included', async () => {
  const page = await env.open({ hash: '#/settings' });
  const arabicBytes = String.fromCharCode(...Buffer.from('ورشة النور'));
  const cases = [
    // Content-Disposition, the name the page saves under
    [`attachment; filename="quorel-repair-____-20261216T040829Z.qrbackup"; filename*=UTF-8''quorel-repair-%D9%88%D8%B1%D8%B4%D8%A9-20261216T040829Z.qrbackup`,
      'quorel-repair-ورشة-20261216T040829Z.qrbackup'],
    ['attachment; filename="quorel-repair-boutique-20261216T040829Z.qrbackup"', 'quorel-repair-boutique-20261216T040829Z.qrbackup'],
    // A name sent as raw UTF-8 bytes reaches the page one character per byte.
    [`attachment; filename="${arabicBytes}.qrbackup"`, 'ورشة النور.qrbackup'],
    [`attachment; filename="plain.qrbackup"; filename*=UTF-8''%E0%A4%A`, 'plain.qrbackup'],
    ['attachment', ''],
  ];
  for (const [header, want] of cases) assert.equal(await page.evaluate(async (h) => (await import('/app/api.js')).attachmentName(h), header), want, header);
});

// Backs up through the settings' button and gives the saved file's name and bytes.
async function backUpNow(page) {
  const backups = section(page, 'Sauvegardes');
  const [download] = await Promise.all([page.waitForEvent('download'), backups.locator('button:has-text("Sauvegarder maintenant")').click()]);
  const path = join(files, download.suggestedFilename());
  await download.saveAs(path);
  return { name: download.suggestedFilename(), path, bytes: readFileSync(path) };
}

// Opens the restore dialog from the settings, the confirmation accepted,
// and chooses the file and types the password.
async function restoreFromSettings(page, path, password) {
  page.once('dialog', (d) => d.accept());
  await section(page, 'Sauvegardes').locator('button:has-text("Restaurer une sauvegarde")').click();
  await page.locator('#modal input[type=file]').setInputFiles(path);
  await page.locator('#modal input[type=password]').fill(password);
}

const references = async () => (await env.api('/repairs')).map((r) => r.reference).sort();

test('back up now downloads a backup file; restoring it with a wrong password or another file changes nothing, the right password brings the data back', async () => {
  const kept = await seedRepair(env, { deviceModel: 'Galaxy A12', customerName: 'عمر بن علي', price: 9000, paid: 2000 });
  const page = await env.open({ hash: '#/settings' });
  const sent = sentTo(page, '/backup');
  const backup = await backUpNow(page);
  backupPath = backup.path;
  assert.match(backup.name, /^quorel-repair-Atelier-Nour-\d{8}T\d{6}Z\.qrbackup$/);
  assert.equal(backup.bytes.subarray(0, 8).toString('latin1'), 'QRBACKUP');
  assert.deepEqual(sent.map(([method, path]) => [method, path]), [['POST', '/api/backup']]);
  assert.equal(await note(section(page, 'Sauvegardes'), 2).textContent(), 'Fichier de sauvegarde téléchargé.');

  // The data moves on after the backup.
  await env.api(`/repairs/${kept.id}`, 'DELETE');
  const later = await seedRepair(env, { deviceModel: 'Nokia 3310' });
  const after = await references();
  assert.deepEqual(after, [later.reference]);

  const notABackup = join(files, 'notes.qrbackup');
  writeFileSync(notABackup, 'ceci est une note, pas une sauvegarde');
  const restores = sentTo(page, '/restore');
  for (const [path, password, message] of [
    [backup.path, 'mauvais mot de passe', 'Mot de passe incorrect, ou fichier abîmé : rien n’a été modifié.'],
    [notABackup, PASSWORD, 'Ce fichier n’est pas une sauvegarde de Quorel Repair : rien n’a été modifié.'],
  ]) {
    await restoreFromSettings(page, path, password);
    await page.click('#modal button:has-text("Restaurer")');
    await until(async () => (await page.locator('#modal .form-note').getAttribute('class')) === 'form-note bad', 'the refusal is shown');
    assert.equal(await page.locator('#modal .form-note').textContent(), message);
    assert.deepEqual(await references(), after, 'nothing changed');
    if (path === backup.path) await env.screenshot(page, 'restore-refused-fr');
    await page.click('#modal button:has-text("Annuler")');
  }
  assert.equal(restores.length, 2);
  assert.equal(restores[0][2], null, 'the body is the file, which the page does not read');

  await restoreFromSettings(page, backup.path, PASSWORD);
  assert.equal(await page.locator('#modal input[type=checkbox]').isChecked(), false, "the backup's account is not taken unless asked for");
  const reloaded = page.waitForEvent('load');
  await page.click('#modal button:has-text("Restaurer")');
  await reloaded;
  await page.waitForSelector('#view .settings-data');
  assert.deepEqual(restores.map(([, path]) => path), ['/api/restore', '/api/restore', '/api/restore']);
  assert.deepEqual(await references(), [kept.reference]);
  assert.deepEqual(await page.evaluate(async () => (await import('/app/state.js')).repairList().map((r) => r.customerName)), ['عمر بن علي']);
  assert.deepEqual(page.errors, []);
});

test('a fresh shop restores from its welcome: the file and its password, then the page opens on the restored shop', async () => {
  assert.ok(backupPath, 'the backup made by hand');
  const fresh = await setup({ storeName: '' });
  try {
    for (const [lang, choice, title] of [['ar', 'الاستعادة من نسخة احتياطية', 'استعادة نسخة احتياطية'], ['fr', 'Restaurer depuis une sauvegarde', 'Restaurer une sauvegarde']]) {
      const page = await fresh.open({ lang, wait: '#modal .welcome-restore' });
      await page.locator('#modal input').first().fill('Brouillon');
      await page.click(`#modal button:has-text("${choice}")`);
      assert.equal(await page.locator('#modal h2').textContent(), title);
      assert.equal(await page.locator('#modal .x').count(), 0, 'no way out but back to the welcome');
      await page.locator('#modal input[type=file]').setInputFiles(backupPath);
      await fresh.screenshot(page, 'welcome-restore-' + lang);
      if (lang === 'ar') {
        // Back to the welcome, with what was typed there.
        await page.click('#modal button:has-text("رجوع")');
        assert.equal(await page.locator('#modal input').first().inputValue(), 'Brouillon');
        continue;
      }
      await page.click('#modal button:has-text("Restaurer")');
      assert.equal(await page.locator('#modal .form-note').textContent(), 'Tapez le mot de passe de la sauvegarde.');
      await page.locator('#modal input[type=password]').fill(PASSWORD);
      // A new computer of the same shop takes its backup settings too.
      await page.locator('#modal label:has-text("Reprendre aussi le compte") input[type=checkbox]').check();
      const restores = sentTo(page, '/restore');
      const reloaded = page.waitForEvent('load');
      await page.click('#modal button:has-text("Restaurer")');
      await reloaded;
      assert.deepEqual(restores.map(([, path]) => path), ['/api/restore/take-account']);
      assert.equal((await fresh.api('/backup')).passwordSet, true, "the backup's password came with it");
      await page.waitForSelector('.app');
      await page.waitForTimeout(300);
      assert.equal(await page.locator('#modal').isHidden(), true, 'no welcome: the shop has its name');
      assert.equal(await page.locator('.topbar h1').textContent(), 'Atelier Nour');
      assert.deepEqual((await fresh.api('/repairs')).map((r) => r.customerName), ['عمر بن علي']);
      assert.deepEqual(page.errors, []);
    }
  } finally {
    await fresh.teardown();
  }
});

test('the account token is added, replaced and removed; the page never gets it back; the sync uses it and the pill follows', async () => {
  const page = await env.open({ hash: '#/settings' });
  const answers = [];
  page.on('response', async (res) => {
    if (new URL(res.url()).pathname.startsWith('/api/')) answers.push(await res.text().catch(() => ''));
  });
  const account = section(page, 'Compte');
  const token = account.locator('input[type=password]');
  const state = () => account.locator('.data-state').textContent();
  const pill = () => page.locator('#sync-pill').textContent();
  await until(async () => (await state()) === 'Aucun jeton : la synchronisation est arrêtée.', 'the account is read');
  assert.equal(await pill(), 'Synchronisation non configurée');
  assert.equal(await account.locator('button:has-text("Retirer le jeton")').isDisabled(), true);

  const sent = sentTo(page, '/account');
  await token.fill('   ');
  await account.locator('button:has-text("Ajouter le jeton")').click();
  assert.equal(await note(account).textContent(), 'Collez d’abord le jeton du compte.');
  assert.deepEqual(sent, []);

  for (const [secret, button] of [['jeton-SECRET-111', 'Ajouter le jeton'], ['jeton-SECRET-222', 'Remplacer le jeton']]) {
    await token.fill(secret);
    await account.locator(`button:has-text("${button}")`).click();
    await until(async () => (await note(account).textContent()) === 'Jeton pris en compte.', 'the token is taken');
    assert.equal(await token.inputValue(), '');
    assert.equal(await state(), 'Un jeton est enregistré : la synchronisation l’utilise.');
    await until(async () => tokensSeen.includes(secret), 'a sync run carries ' + secret);
    await until(async () => (await pill()) === 'Synchronisé', 'the pill shows the sync');
  }
  assert.deepEqual(await env.api('/account'), { tokenSet: true, fromEnvironment: false });

  page.once('dialog', (d) => d.accept());
  await account.locator('button:has-text("Retirer le jeton")').click();
  await until(async () => (await note(account).textContent()) === 'Jeton retiré.', 'the token is removed');
  assert.equal(await state(), 'Aucun jeton : la synchronisation est arrêtée.');
  await until(async () => (await pill()) === 'Synchronisation non configurée', 'the pill shows no sync');
  assert.deepEqual(sent.map(([method, path]) => [method, path]),
    [['POST', '/api/account/token'], ['POST', '/api/account/token'], ['DELETE', '/api/account/token']]);

  // Neither the page's answers nor what it shows ever held a token.
  await page.goto(env.app.url + '#/settings');
  await page.waitForSelector('#view .settings-data');
  assert.ok(answers.length > 5);
  for (const answer of answers) assert.doesNotMatch(answer, /SECRET/);
  assert.doesNotMatch(await page.content(), /SECRET/);
  assert.deepEqual(page.errors, []);
});

test('a token from the environment is said to be so and cannot be edited here', async () => {
  const envToken = await setup({ extraEnv: { QUOREL_TOKEN: 'from-the-environment', QUOREL_SERVER: 'http://127.0.0.1:' + cloud.address().port } });
  try {
    for (const [lang, title, text] of [
      ['fr', 'Compte', 'Le jeton vient de la variable QUOREL_TOKEN de cet ordinateur : il ne se modifie pas ici.'],
      ['ar', 'الحساب', 'الرمز مأخوذ من المتغير QUOREL_TOKEN في هذا الحاسوب: لا يُعدَّل من هنا.'],
    ]) {
      const page = await envToken.open({ hash: '#/settings', lang });
      const account = section(page, title);
      await until(async () => (await account.locator('.data-state').textContent()) === text, 'the account is read');
      // The token's field and buttons are shut; restoring from the cloud
      // stays open, with the environment's account.
      assert.deepEqual(await account.locator('input, button').evaluateAll((els) => els.map((el) => el.disabled)), [true, true, true, false]);
      await account.scrollIntoViewIfNeeded();
      await envToken.screenshot(page, 'settings-account-env-' + lang);
      assert.doesNotMatch(await page.content(), /from-the-environment/);
    }
  } finally {
    await envToken.teardown();
  }
});

test('the backups and account sections in both languages', async () => {
  for (const lang of ['fr', 'ar']) {
    // Tall enough for the whole card under the top bar.
    const page = await env.open({ hash: '#/settings', lang, viewport: { width: 1366, height: 1500 } });
    await page.locator('#view .settings-data .data-state').first().waitFor();
    await page.evaluate(() => window.scrollTo(0, document.querySelector('#view .settings-data').offsetTop - 90));
    await env.screenshot(page, 'settings-backups-' + lang);
    assert.deepEqual(page.errors, []);
  }
});
