// Shared set-up for the browser tests: starts the real till headless on a
// fresh data folder, drives Debian's Chromium against it, and cleans up.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createInterface } from 'node:readline';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';

export const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const artifactsDir = join(repoRoot, 'test-artifacts');

const binary = resolve(repoRoot, process.env.QUOREL_BIN || 'build/release/src/host/quorel-repair');
const START_TIMEOUT_MS = 15000;

// Whether a till can be started under a host name of its own (a new UTS
// namespace), which gives it another machine's fingerprint.
export const ownHostNames = (() => {
  try {
    execFileSync('unshare', ['-r', '-u', 'true'], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
})();

// Starts one till; resolves with its root address and a stop function.
// A given data folder is used and left in place, so that a second till can
// start on what the first one saved; `extraEnv` adds to the environment;
// `hostName` (where ownHostNames) starts it as another computer would.
export async function startApp({ dataDir: givenDataDir, extraEnv = {}, hostName } = {}) {
  const dataDir = givenDataDir || mkdtempSync(join(tmpdir(), 'quorel-ui-data-'));
  const runtimeDir = mkdtempSync(join(tmpdir(), 'quorel-ui-run-'));
  // unshare and sh both end in exec: the child is the till itself.
  const [command, args] = hostName
    ? ['unshare', ['-r', '-u', 'sh', '-c', 'hostname "$1" && exec "$0"', binary, hostName]]
    : [binary, []];
  const child = spawn(command, args, {
    env: { ...process.env, QUOREL_HEADLESS: '1', LOCALAPPDATA: dataDir, XDG_RUNTIME_DIR: runtimeDir, ...extraEnv },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const exited = new Promise((res) => child.once('exit', res));
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
    await Promise.race([exited, new Promise((r) => setTimeout(r, 5000))]);
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
    if (!givenDataDir) rmSync(dataDir, { recursive: true, force: true });
    rmSync(runtimeDir, { recursive: true, force: true });
  };
  try {
    const url = await new Promise((res, rej) => {
      const timer = setTimeout(() => rej(new Error('the till printed no address in time')), START_TIMEOUT_MS);
      child.once('error', (err) => { clearTimeout(timer); rej(err); });
      child.once('exit', (code) => { clearTimeout(timer); rej(new Error('the till exited with ' + code)); });
      createInterface({ input: child.stdout }).once('line', (line) => { clearTimeout(timer); res(line.trim()); });
    });
    return { url, stop };
  } catch (err) {
    await stop();
    throw err;
  }
}

async function callAPI(root, path, method, body) {
  const res = await fetch(root + 'api' + path, {
    method,
    headers: { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (!res.ok) throw new Error(method + ' ' + path + ': HTTP ' + res.status);
  return res.json();
}

export function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.QUOREL_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--no-first-run', '--disable-sync'],
    timeout: START_TIMEOUT_MS,
  });
}

// One till and one browser per test file; each test takes a fresh page in
// its own context, so local storage never leaks from one test to the next.
// The shop is named first, since an unnamed shop greets every page with the
// welcome dialog; an empty storeName leaves it unnamed.
export async function setup({ storeName = 'Atelier Test', dataDir, extraEnv, hostName } = {}) {
  const app = await startApp({ dataDir, extraEnv, hostName });
  let browser;
  try {
    if (storeName) await callAPI(app.url, '/settings', 'POST', { storeName });
    browser = await launchBrowser();
  } catch (err) {
    await app.stop();
    throw err;
  }
  const contexts = [];
  return {
    app,
    browser,
    // Opens the page in the given shop language and waits until the shell
    // is drawn (or the given selector appears), failing on any script error
    // of the page. The language lives in the shop's settings, so each page
    // sets it first: a switch made by an earlier test does not leak.
    async open({ hash = '', viewport = { width: 1366, height: 820 }, wait = '.app', before, lang = 'fr' } = {}) {
      const settings = await callAPI(app.url, '/settings', 'GET');
      if (lang && settings.lang !== lang) await callAPI(app.url, '/settings', 'POST', { ...settings, lang });
      const context = await browser.newContext({ viewport, timezoneId: 'Africa/Algiers', locale: 'fr-FR' });
      context.setDefaultTimeout(10000);
      contexts.push(context);
      const page = await context.newPage();
      page.errors = [];
      page.on('pageerror', (err) => page.errors.push(err));
      if (before) await before(page);
      await page.goto(app.url + hash);
      if (wait) await page.waitForSelector(wait);
      return page;
    },
    // Calls the till's API from the test itself, outside the page.
    api: (path, method = 'GET', body) => callAPI(app.url, path, method, body),
    async screenshot(page, name) {
      mkdirSync(artifactsDir, { recursive: true });
      await page.screenshot({ path: join(artifactsDir, name + '.png') });
    },
    async teardown() {
      for (const c of contexts) await c.close().catch(() => {});
      await browser.close().catch(() => {});
      await app.stop();
    },
  };
}

// Makes the page's own state module reachable as window.appState, for the
// conditions a test waits on in the page: page.waitForFunction cannot wait
// on an import.
export async function exposeState(page) {
  await page.evaluate(async () => { window.appState = await import('/app/state.js'); });
}

// Every changing request the page sends, as [method, path, body].
export function recordChanges(page) {
  const sent = [];
  page.on('request', (req) => {
    const url = new URL(req.url());
    if (url.pathname.startsWith('/api/') && req.method() !== 'GET') {
      sent.push([req.method(), url.pathname, req.postData() ? JSON.parse(req.postData()) : null]);
    }
  });
  return sent;
}

// Text with the narrow and non-breaking spaces of fr-DZ numbers made plain.
export const plain = (s) => s.replace(/[\u202f\u00a0]/g, ' ');

// Records a repair through the API: cost lines, then a payment, then a status.
export async function seedRepair(env, { paid, status, costs = [], ...fields }) {
  let r = await env.api('/repairs', 'POST', fields);
  for (const amount of costs) r = await env.api(`/repairs/${r.id}/cost`, 'POST', { label: 'pièce', amount });
  if (paid) r = await env.api(`/repairs/${r.id}/payment`, 'POST', { amount: paid });
  if (status) r = await env.api(`/repairs/${r.id}/status`, 'POST', { status });
  return r;
}

// Waits until a condition seen from the test holds, within a few seconds.
export async function until(condition, what) {
  for (let i = 0; i < 100; i++) {
    if (await condition()) return;
    await new Promise((res) => setTimeout(res, 50));
  }
  assert.fail('never happened: ' + what);
}
