// The page's figures in Chromium, against the real till started on a data
// folder made by quorel-bench-data: page load until the dashboard is drawn,
// the board's next step, switching to each view, a keystroke in the history
// search. Each is timed inside the page, from the input event (the press of
// the mouse or key that Playwright sends through the browser's own input)
// until the view shows the result and the next frame has been painted;
// medians of several tries. Prints one tab-separated line per figure, like
// quorel-bench: figure, size, value, reference, ratio, target, verdict.
//
// Usage: node bench/browser.mjs --program <quorel-repair> --data <folder> --size <n>
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';

const args = Object.fromEntries(process.argv.slice(2).reduce((pairs, arg, i, all) => {
  if (arg.startsWith('--')) pairs.push([arg.slice(2), all[i + 1]]);
  return pairs;
}, []));
if (!args.program || !args.data || !args.size) {
  console.error('usage: node bench/browser.mjs --program <quorel-repair> --data <folder> --size <n>');
  process.exit(2);
}
const SIZE = Number(args.size);
const TARGET_SIZE = 30000;
const VIEWS = ['dashboard', 'history', 'clients', 'reports', 'settings', 'repairs'];
const sizeName = SIZE % 1000 === 0 ? SIZE / 1000 + 'k' : String(SIZE);

const began = Date.now();
const progress = (what) => {
  lastStep = what;
  console.error(`browser ${sizeName} +${((Date.now() - began) / 1000).toFixed(1)}s: ${what}`);
};
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor((xs.length - 1) / 2)];
// Medians of the times until painted and until in the DOM, and the worst.
const summary = (runs) => ({
  painted: median(runs.map((r) => r.painted)),
  ready: median(runs.map((r) => r.ready)),
  worst: Math.max(...runs.map((r) => r.painted)),
});
const ms = (x) => (x < 10 ? x.toFixed(2) : x.toFixed(0)) + ' ms';

function row(figure, value, reference, limit, ratio = '-') {
  const verdict = SIZE === TARGET_SIZE ? (value <= limit ? 'PASS' : 'FAIL') : '-';
  console.log([figure, sizeName, ms(value), reference, ratio, `<= ${limit} ms (at 30k)`, verdict].join('\t'));
}

// Stops the till without waiting, when the script is interrupted or runs
// far longer than it should;
// Chromium ends by itself with the script.
let stopAtOnce = () => {};
let lastStep = 'start';
function abandon(why) {
  console.error(`browser bench: ${why} (at ${lastStep})`);
  stopAtOnce();
  process.exit(2);
}
process.on('SIGINT', () => abandon('interrupted'));
process.on('SIGTERM', () => abandon('stopped'));
setTimeout(() => abandon('still running after 20 minutes'), 20 * 60000).unref();

// The till, headless on the given data folder, with its own runtime folder
// and no cloud account.
async function startTill() {
  const runtime = mkdtempSync(join(tmpdir(), 'quorel-bench-run-'));
  const env = { ...process.env, QUOREL_HEADLESS: '1', LOCALAPPDATA: args.data, XDG_RUNTIME_DIR: runtime };
  for (const name of ['QUOREL_TOKEN', 'QUOREL_SERVER', 'DISPLAY', 'WAYLAND_DISPLAY']) delete env[name];
  const child = spawn(args.program, [], { env, stdio: ['ignore', 'pipe', 'ignore'] });
  const exited = new Promise((res) => child.once('exit', res));
  stopAtOnce = () => {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
    rmSync(runtime, { recursive: true, force: true });
  };
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
    await Promise.race([exited, new Promise((r) => setTimeout(r, 10000))]);
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
    rmSync(runtime, { recursive: true, force: true });
  };
  try {
    const url = await new Promise((res, rej) => {
      const timer = setTimeout(() => rej(new Error('the till printed no address in time')), 300000);
      child.once('error', rej);
      child.once('exit', (code) => rej(new Error('the till ended with ' + code)));
      createInterface({ input: child.stdout }).once('line', (line) => { clearTimeout(timer); res(line.trim()); });
    });
    return { url, stop };
  } catch (err) {
    await stop();
    throw err;
  }
}

// Runs in the page: resolves with the time from the next `startEvent` on
// the document until `check` first holds after a change of the page (or
// already holds once the event has been handled), `ready`, and until a
// frame has been painted since, `painted`. Checks: the card `reference` shows in board column
// `column`; the side bar and the content show `view`; the content changed
// since the event (at the latest 2 seconds after it).
function armMeasure({ startEvent, check }) {
  const content = () => document.querySelector('#view');
  const holds = {
    card: () => [...(document.querySelectorAll('.kb .col')[check.column]?.querySelectorAll('.rcard .muted') || [])]
      .some((m) => m.textContent === check.reference),
    view: () => !!document.querySelector(`.nav a.active[href="#/${check.view}"]`) && content()?.childElementCount > 0 &&
      (content().dataset.view || check.view) === check.view,
    changed: () => changed || performance.now() - start > 2000,
  }[check.kind];
  let start = null;
  let changed = false;
  window.__measure = new Promise((resolve) => {
    let finished = false;
    const finish = () => {
      if (finished || start === null || !holds()) return;
      finished = true;
      observer.disconnect();
      const ready = performance.now() - start;
      requestAnimationFrame(() => setTimeout(() => resolve({ painted: performance.now() - start, ready }), 0));
    };
    const observer = new MutationObserver((records) => {
      if (start !== null && records.some((r) => content()?.contains(r.target))) changed = true;
      finish();
    });
    observer.observe(document.body, { childList: true, subtree: true, attributes: true, characterData: true });
    document.addEventListener(startEvent, () => {
      if (start === null) start = performance.now();
      setTimeout(finish, 0);
      // A change that never comes still ends the wait.
      if (check.kind === 'changed') setTimeout(finish, 2001);
    }, { capture: true, once: true });
  });
}

// A page that never answers fails the run instead of stalling it.
async function bounded(promise, what, ms = 60000) {
  let timer;
  const late = new Promise((res, rej) => { timer = setTimeout(() => rej(new Error('no answer in time: ' + what)), ms); });
  try {
    return await Promise.race([promise, late]);
  } finally {
    clearTimeout(timer);
  }
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function measure(page, startEvent, check, act) {
  await bounded(page.evaluate(armMeasure, { startEvent, check }), 'arming ' + check.kind);
  await act();
  return bounded(page.evaluate(() => window.__measure), JSON.stringify(check));
}

const launch = () => chromium.launch({
  executablePath: process.env.QUOREL_CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking',
    '--disable-component-update', '--no-first-run', '--disable-sync'],
});
const newContext = (browser) => browser.newContext({
  viewport: { width: 1366, height: 820 }, timezoneId: 'Africa/Algiers', locale: 'fr-FR',
});

// Time from the navigation's start until the dashboard's figures are
// drawn and painted, in a fresh browser context each time, as the till's
// window opens its page on a new address at every start; and until the
// whole list has come and every view can be drawn. The dashboard is drawn
// from the overview, so the floor, in the same page once the list is in,
// is the overview fetched and parsed.
async function pageLoads(browser, url, errors) {
  const times = [];
  const listed = [];
  const floors = [];
  for (let i = 0; i < 3; i++) {
    progress('page load ' + (i + 1));
    const context = await newContext(browser);
    const page = await context.newPage();
    page.on('pageerror', (err) => errors.push(err));
    await page.addInitScript(() => {
      window.__drawn = new Promise((resolve) => {
        const observer = new MutationObserver(() => {
          if (!document.querySelector('.nav a.active[href="#/dashboard"]') || !document.querySelector('#view .stat')) return;
          observer.disconnect();
          const ready = performance.now();
          requestAnimationFrame(() => setTimeout(() => resolve({ painted: performance.now(), ready }), 0));
        });
        observer.observe(document, { childList: true, subtree: true });
      });
    });
    await page.goto(url, { timeout: 60000 });
    times.push(await bounded(page.evaluate(() => window.__drawn), 'the dashboard'));
    listed.push(await bounded(page.evaluate(async () => {
      const { isListed } = await import('/app/state.js');
      return new Promise((resolve) => {
        const look = () => (isListed() ? resolve(performance.now()) : setTimeout(look, 5));
        look();
      });
    }), 'the whole list'));
    floors.push(await bounded(page.evaluate(async () => {
      const start = performance.now();
      const answer = await fetch('/api/overview', { cache: 'no-store' });
      JSON.parse(await answer.text());
      return performance.now() - start;
    }), 'the overview fetched again'));
    await context.close();
  }
  return { ...summary(times), listed: median(listed), floor: median(floors) };
}

// Waits until the page has checked the whole list again after a change,
// and drawn what it got, so that the next click starts on a quiet page.
async function settle(page, listChecked) {
  await bounded(listChecked, 'the list checked again');
  await sleep(300);
  await bounded(page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)))), 'a frame');
}

// The board: the first card of the first columns (never a pick-up, which
// opens a dialog instead) moved one step; done once the card shows in the
// column of its next status.
async function boardSteps(page) {
  await page.click('.nav a[href="#/repairs"]');
  await page.waitForSelector('.kb .rcard');
  const nextColumn = { 0: 2, 1: 2, 2: 4, 3: 2 };
  const times = [];
  const posts = [];
  for (let i = 0; i < 7; i++) {
    progress('board step ' + (i + 1));
    const card = await page.evaluate(() => {
      const columns = [...document.querySelectorAll('.kb .col')];
      for (let c = 0; c < 4; c++) {
        const first = columns[c] && columns[c].querySelector('.rcard');
        if (first) return { column: c, reference: first.querySelector('.muted').textContent };
      }
      return null;
    });
    if (!card) throw new Error('the board has no card to move on');
    const listChecked = page.waitForResponse((r) => r.url().endsWith('/api/repairs') && r.request().method() === 'GET',
      { timeout: 20000 }).then((r) => r.finished()).catch(() => {});
    const button = page.locator('.kb .col').nth(card.column).locator('.rcard', { hasText: card.reference }).locator('button');
    const check = { kind: 'card', column: nextColumn[card.column], reference: card.reference };
    times.push(await measure(page, 'pointerdown', check, () => button.click()));
    posts.push(await page.evaluate(() => {
      const sent = performance.getEntriesByType('resource').filter((e) => e.name.endsWith('/status'));
      return sent.length ? sent[sent.length - 1].duration : NaN;
    }));
    await settle(page, listChecked);
  }
  return { ...summary(times), post: median(posts) };
}

// Each view reached through the side bar, from the one before it.
async function viewSwitches(page) {
  const times = Object.fromEntries(VIEWS.map((v) => [v, []]));
  for (let round = 0; round < 3; round++) {
    for (const view of VIEWS) {
      progress(`view ${view}, round ${round + 1}`);
      const check = { kind: 'view', view };
      times[view].push(await measure(page, 'pointerdown', check, () => page.click(`.nav a[href="#/${view}"]`)));
      await sleep(200);
    }
  }
  return Object.fromEntries(VIEWS.map((v) => [v, summary(times[v])]));
}

// A name typed into the history's search and rubbed out again, one key at
// a time; done once the view has changed after the key (the count, the
// rows), at the latest 2 seconds after it.
async function historyKeystrokes(page) {
  await page.click('.nav a[href="#/history"]');
  const search = page.locator('#view input[type="text"]').first();
  await search.click();
  const keys = [...'karim', ...Array(5).fill('Backspace')];
  const times = [];
  for (const key of keys) {
    progress('history key ' + key);
    times.push(await measure(page, 'keydown', { kind: 'changed' }, () => page.keyboard.press(key)));
    await sleep(150);
  }
  return summary(times);
}

async function main() {
  const till = await startTill();
  let browser;
  const errors = [];
  try {
    browser = await launch();
    const load = await pageLoads(browser, till.url, errors);
    row('page load until the dashboard is drawn', load.painted,
      `overview fetch+parse ${ms(load.floor)}, in the DOM ${ms(load.ready)}, whole list in ${ms(load.listed)}`, 1000,
      (load.painted / load.floor).toFixed(2) + 'x');

    const context = await newContext(browser);
    context.setDefaultTimeout(60000);
    const page = await context.newPage();
    page.on('pageerror', (err) => errors.push(err));
    await page.goto(till.url, { timeout: 60000 });
    await page.waitForSelector('#view .stat');

    const board = await boardSteps(page);
    row('board next step until the board is redrawn', board.painted,
      `in the DOM ${ms(board.ready)}, its POST ${ms(board.post)}`, 150);
    const views = await viewSwitches(page);
    for (const v of VIEWS) row(`switch to the ${v} view until drawn`, views[v].painted, `in the DOM ${ms(views[v].ready)}`, 150);
    const keys = await historyKeystrokes(page);
    row('history search keystroke until redrawn', keys.painted,
      `in the DOM ${ms(keys.ready)}, worst ${ms(keys.worst)}`, 50);
  } finally {
    await browser?.close().catch(() => {});
    await till.stop();
  }
  if (errors.length) {
    for (const err of errors) console.error('page error:', err);
    process.exit(1);
  }
}

main().catch((err) => {
  console.error('browser bench:', err);
  process.exit(2);
});
