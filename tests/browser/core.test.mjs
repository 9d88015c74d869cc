// The page's shared functions, run inside the real page: formatting, repair
// arithmetic, the dictionary lookup, element building, widgets, the API
// client, the toast and the dialog frame.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setup, plain } from './fixture.mjs';

let env;
let page;
before(async () => {
  env = await setup();
  page = await env.open();
});
after(() => env?.teardown());

// fr-DZ groups digits with a narrow no-break space; compare on plain spaces.
const run = (fn, arg) => page.evaluate(fn, arg);

test('money formats whole dinars in fr-DZ and a dash for a missing amount', async () => {
  const cases = [
    [null, '—'],
    [undefined, '—'],
    [0, '0 DA'],
    [950, '950 DA'],
    [8500, '8 500 DA'],
    [1234567, '1 234 567 DA'],
    [-1200, '-1 200 DA'],
  ];
  for (const [amount, want] of cases) {
    assert.equal(plain(await run(async (a) => (await import('/app/format.js')).money(a), amount)), want, String(amount));
  }
  assert.equal(await run(async () => (await import('/app/format.js')).money()), '—');
});

test('dates are shown in local time in the fr-DZ form, and unreadable text as it stands', async () => {
  // The test browser runs in Africa/Algiers, one hour ahead of UTC.
  const cases = [
    ['dateText', '2026-12-15T13:10:25Z', '15/12/2026'],
    ['dateText', '2026-12-31T23:30:00Z', '01/01/2027'],
    ['dateText', 'not a date', 'not a date'],
    ['dateTimeText', 'not a date', 'not a date'],
    ['dateTimeText', '', ''],
  ];
  for (const [fn, ts, want] of cases) {
    assert.equal(await run(async ([f, v]) => (await import('/app/format.js'))[f](v), [fn, ts]), want, `${fn}(${ts})`);
  }
  const stamp = plain(await run(async () => (await import('/app/format.js')).dateTimeText('2026-12-31T23:05:59Z')));
  assert.match(stamp, /^01\/01\/2027 (00:05|12:05 AM)$/, 'two-digit day, month, hour and minute, no seconds');
});

test('escapeHtml turns markup characters into entities and keeps single quotes', async () => {
  const cases = [
    ['<img src=x onerror="alert(1)">', '&lt;img src=x onerror=&quot;alert(1)&quot;&gt;'],
    ["Tom & Jerry's", "Tom &amp; Jerry's"],
    [null, ''],
    [undefined, ''],
    [0, '0'],
  ];
  for (const [value, want] of cases) assert.equal(await run(async (v) => (await import('/app/format.js')).escapeHtml(v), value), want, String(value));
});

test('faultsText joins the faults that are present', async () => {
  const cases = [
    [{ issue: 'Écran', issue2: 'Batterie', issue3: 'FRP' }, 'Écran  +  Batterie  +  FRP'],
    [{ issue: 'Flash', issue3: 'FRP' }, 'Flash  +  FRP'],
    [{ issue: '', issue2: 'Micro' }, 'Micro'],
    [{ issue: '' }, ''],
    [{}, ''],
  ];
  for (const [r, want] of cases) assert.equal(await run(async (x) => (await import('/app/arithmetic.js')).faultsText(x), r), want, JSON.stringify(r));
});

test('payment status, balance, costs and margin follow the repair arithmetic', async () => {
  const costs = [{ amount: 700 }, { amount: 500 }];
  const cases = [
    // repair, payStatus, balance, totalCost, margin
    [{ price: 8500, amountPaid: 0 }, 'UNPAID', 8500, 0, 8500],
    [{ price: 0 }, 'UNPAID', 0, 0, 0],
    [{ price: null, amountPaid: 300 }, 'PARTIAL', 0, 0, null],
    [{ price: 8500, amountPaid: 3000, costs }, 'PARTIAL', 5500, 1200, 7300],
    [{ price: 8500, amountPaid: 8500 }, 'PAID', 0, 0, 8500],
    [{ price: 8500, amountPaid: 9000 }, 'PAID', 0, 0, 8500],
    [{ price: 5000, status: 'NOT_REPAIRED', costs }, 'UNPAID', 5000, 1200, -1200],
    [{ status: 'NOT_REPAIRED' }, 'UNPAID', 0, 0, 0],
    [{ price: 1000, costs: [{ amount: 1500 }] }, 'UNPAID', 1000, 1500, -500],
    [{ price: 2000, amountPaid: -100 }, 'UNPAID', 2100, 0, 2000],
  ];
  for (const [r, pay, bal, cost, mar] of cases) {
    const got = await run(async (x) => {
      const { payStatus, balance, totalCost, margin } = await import('/app/arithmetic.js');
      return [payStatus(x), balance(x), totalCost(x), margin(x)];
    }, r);
    assert.deepEqual(got, [pay, bal, cost, mar], JSON.stringify(r));
  }
});

test('timeSince reads every date that may be on or after the floor, and skips only ISO days before it', async () => {
  // The floor of 10 March 2026 at 00:00 UTC is the 8th.
  const from = Date.UTC(2026, 2, 10);
  assert.equal(await run(async (t) => (await import('/app/arithmetic.js')).dayFloor(t), from), '2026-03-08');
  const cases = [
    ['2026-03-10T00:00:00Z', Date.UTC(2026, 2, 10)],
    ['2026-03-10T00:00:00.250Z', Date.UTC(2026, 2, 10) + 250],
    // On the floor's day itself, or earlier but far ahead in its zone: read.
    ['2026-03-08T00:00:00Z', Date.UTC(2026, 2, 8)],
    ['2026-03-08T23:30:00-23:00', Date.UTC(2026, 2, 9, 22, 30)],
    // Days before the floor are before `from` whatever their zone.
    ['2026-03-07T23:59:59-23:59', NaN],
    ['2025-12-31T10:00:00Z', NaN],
    // Other writings are read as the page always read them.
    ['March 9, 2026 10:00 UTC', Date.UTC(2026, 2, 9, 10)],
    ['not a date', NaN],
    ['', NaN],
    [undefined, NaN],
  ];
  for (const [ts, want] of cases) {
    assert.deepEqual(await run(async ([x, t]) => {
      const { timeSince, dayFloor } = await import('/app/arithmetic.js');
      return timeSince(x, dayFloor(t));
    }, [ts, from]), want, String(ts));
  }
});

test('t walks dotted keys and falls back to the key', async () => {
  const cases = [
    ['dashboard', 'Tableau de bord'],
    ['st.COMPLETED', 'Terminé'],
    ['st.QUEUED', "En file d'attente"],
    ['today', "Aujourd'hui"],
    ['remainingAfter', 'Reste après : {a}'],
    ['method.baridimob', 'BaridiMob'],
    ['nope', 'nope'],
    ['st.LOST', 'st.LOST'],
    ['st', 'st'],
    ['dashboard.deeper', 'dashboard.deeper'],
    ['constructor', 'constructor'],
    ['st.constructor', 'st.constructor'],
  ];
  for (const [key, want] of cases) assert.equal(await run(async (k) => (await import('/app/texts.js')).t(k), key), want, key);
});

test('both languages hold the same keys, groups included, and the status group covers every status', async () => {
  const facts = await run(async () => {
    const { DICT } = await import('/app/texts.js');
    const STATUSES = (await import('/app/state.js')).tillVocabulary().statuses;
    const keys = (o) => Object.keys(o).sort();
    const blanks = [];
    const groupsDiffer = [];
    for (const lang of ['fr', 'ar']) {
      for (const [k, v] of Object.entries(DICT[lang])) {
        if (v && typeof v === 'object') {
          Object.entries(v).forEach(([s, x]) => { if (typeof x !== 'string' || !x) blanks.push(lang + ':' + k + '.' + s); });
          // A counted text has the plural forms of its own language, the
          // "other" form always among them.
          const counted = 'other' in v || 'other' in (DICT.fr[k] || {});
          if (counted ? !('other' in v) : JSON.stringify(keys(v)) !== JSON.stringify(keys(DICT.fr[k] || {}))) groupsDiffer.push(k);
        } else if (typeof v !== 'string' || !v) blanks.push(lang + ':' + k);
      }
    }
    return {
      langs: keys(DICT),
      same: JSON.stringify(keys(DICT.fr)) === JSON.stringify(keys(DICT.ar)),
      groupsDiffer,
      stFr: keys(DICT.fr.st), stAr: keys(DICT.ar.st), statuses: [...STATUSES].sort(),
      blanks,
    };
  });
  assert.deepEqual(facts.langs, ['ar', 'fr']);
  assert.ok(facts.same);
  assert.deepEqual(facts.groupsDiffer, []);
  assert.deepEqual(facts.stFr, facts.statuses);
  assert.deepEqual(facts.stAr, facts.statuses);
  assert.deepEqual(facts.blanks, []);
});

test('statuses: order, board columns, next steps and colours', async () => {
  const v = await run(async () => {
    const { statuses, boardStatuses, nextStatus } = (await import('/app/state.js')).tillVocabulary();
    const { STATUS_COLORS } = await import('/app/statuses.js');
    return { STATUSES: statuses, COLS: boardStatuses, NEXT: nextStatus, SC: STATUS_COLORS };
  });
  assert.deepEqual(v.STATUSES, ['DEPOSITED', 'QUEUED', 'IN_PROGRESS', 'WAITING_PART', 'COMPLETED', 'PICKED_UP', 'NOT_REPAIRED']);
  assert.deepEqual(v.COLS, v.STATUSES.slice(0, 5));
  assert.deepEqual(v.NEXT, {
    DEPOSITED: 'IN_PROGRESS', QUEUED: 'IN_PROGRESS', IN_PROGRESS: 'COMPLETED', WAITING_PART: 'IN_PROGRESS', COMPLETED: 'PICKED_UP',
  });
  assert.equal(v.SC.QUEUED, v.SC.WAITING_PART);
  assert.equal(v.SC.COMPLETED, '#10b981');
  assert.equal(Object.keys(v.SC).length, 7);
});

test('element builds elements from attributes, listeners and nested children, never parsing text', async () => {
  const got = await run(async () => {
    const E = (await import('/app/format.js')).element;
    let clicks = 0;
    const el = E('div', { class: 'a b', title: 'x', hidden: null, 'data-n': 0, onclick: () => { clicks++; } },
      'one', ['<b>two</b>', null, E('i', {}, 'three')], undefined, 4);
    el.click();
    const html = E('p', { html: '<b>bold</b>' });
    return {
      cls: el.className, title: el.title, hasHidden: el.hasAttribute('hidden'), n: el.dataset.n,
      text: el.textContent, children: el.children.length, clicks, bold: html.querySelector('b').textContent,
    };
  });
  assert.deepEqual(got, {
    cls: 'a b', title: 'x', hasHidden: false, n: '0', text: 'one<b>two</b>three4', children: 1, clicks: 1, bold: 'bold',
  });
});

test('statusBadge colours known statuses and shows unknown ones as their own text in a neutral colour', async () => {
  const badge = (code) => run(async (c) => {
    const b = (await import('/app/widgets.js')).statusBadge(c);
    document.querySelector('#view').append(b);
    const out = { text: b.textContent, color: b.style.color, bg: b.style.background, dot: b.querySelector('.dot').style.background };
    b.remove();
    return out;
  }, code);
  assert.deepEqual(await badge('COMPLETED'), {
    text: 'Terminé', color: 'rgb(16, 185, 129)', bg: 'rgba(16, 185, 129, 0.1)', dot: 'rgb(16, 185, 129)',
  });
  assert.deepEqual(await badge('LOST'), {
    text: 'LOST', color: 'rgb(100, 116, 139)', bg: 'rgba(100, 116, 139, 0.1)', dot: 'rgb(100, 116, 139)',
  });
});

test('callButton dials the digits and a leading plus, and keeps its click to itself', async () => {
  const cases = [
    ['0551 23 45 67', 'tel:0551234567'],
    ['+213 (551) 23-45-67', 'tel:+213551234567'],
    ['<b>05</b>', 'tel:05'],
    ['+٢١٣ ٦٦٦ ١٢ ٣٤ ٥٦', 'tel:+213666123456'],
    ['۰۵۵۱-۲۳-۴۵-۶۷', 'tel:0551234567'],
    ['+213 0661 22 33 44', 'tel:+213661223344'],
    ['00213 661 22 33 44', 'tel:+213661223344'],
  ];
  for (const [phone, href] of cases) {
    assert.equal(await run(async (p) => (await import('/app/widgets.js')).callButton(p).getAttribute('href'), phone), href, phone);
  }
  const got = await run(async () => {
    const E = (await import('/app/format.js')).element;
    let rowClicks = 0;
    const link = (await import('/app/widgets.js')).callButton('0551');
    const row = E('div', { onclick: () => { rowClicks++; } }, link);
    document.querySelector('#view').append(row);
    // Keep the test page in place: only the bubbling to the row matters here.
    const stopNav = (e) => e.preventDefault();
    document.addEventListener('click', stopNav, true);
    link.click();
    document.removeEventListener('click', stopNav, true);
    row.remove();
    return { rowClicks, title: link.title, cls: link.className, svg: !!link.querySelector('svg[width="16"]') };
  });
  assert.deepEqual(got, { rowClicks: 0, title: 'Appeler', cls: 'call', svg: true });
});

test('field, fieldFull and textInput build labelled controls that report every edit', async () => {
  const got = await run(async () => {
    const E = (await import('/app/format.js')).element;
    const { field, fieldFull, textInput } = await import('/app/widgets.js');
    const seen = [];
    const input = textInput((v) => seen.push(v), 'start', 'ph');
    const f = field('Nom', input, 'facultatif');
    const full = fieldFull('Observations', E('textarea', { class: 'input' }));
    document.querySelector('#view').append(f);
    input.value = 'abc';
    input.dispatchEvent(new Event('input'));
    f.remove();
    const bare = textInput(() => {});
    return {
      cls: f.className, label: f.querySelector('.label').textContent, hint: f.querySelector('.hint').textContent,
      fullCls: full.className, fullHint: !!full.querySelector('.hint'), seen, value: input.value,
      ph: input.placeholder, bare: [bare.value, bare.placeholder, bare.className, bare.type],
    };
  });
  assert.deepEqual(got, {
    cls: 'field', label: 'Nom — facultatif', hint: ' — facultatif', fullCls: 'field full', fullHint: false,
    seen: ['abc'], value: 'abc', ph: 'ph', bare: ['', '', 'input', 'text'],
  });
});

test('api sends JSON, parses JSON answers and fails with the HTTP status', async () => {
  const requests = [];
  const listener = (r) => { if (r.url().includes('/api/')) requests.push(r); };
  page.on('request', listener);
  const created = await run(async () => (await import('/app/api.js')).api('/repairs', { method: 'POST', body: { deviceModel: 'Redmi <9>' } }));
  assert.equal(created.deviceModel, 'Redmi <9>');
  const fetched = await run(async (id) => (await import('/app/api.js')).api('/repairs/' + id), created.id);
  assert.equal(fetched.reference, created.reference);
  const failure = await run(async () => (await import('/app/api.js')).api('/repairs/r_unknown').then(() => 'resolved', (e) => e.message));
  assert.equal(failure, 'HTTP 404');
  page.off('request', listener);
  assert.deepEqual(requests.map((r) => [r.method(), new URL(r.url()).pathname, r.headers()['content-type']]), [
    ['POST', '/api/repairs', 'application/json'],
    ['GET', '/api/repairs/' + created.id, 'application/json'],
    ['GET', '/api/repairs/r_unknown', 'application/json'],
  ]);
  assert.equal(requests[0].postData(), '{"deviceModel":"Redmi <9>"}');
  assert.equal(requests[1].postData(), null, 'no body without a body option');
  // loadRepairs replaces the list with the server's.
  const listed = await run(async () => {
    const { repairList, setRepairList } = await import('/app/state.js');
    setRepairList([{ id: 'stale' }]);
    await (await import('/app/api.js')).loadRepairs();
    return repairList().map((r) => r.id);
  });
  assert.deepEqual(listed, [created.id]);
});

test('the toast hides after 2200 ms, and a second toast restarts the delay', async () => {
  const p = await env.open({ before: (pg) => pg.clock.install() });
  // Stop the page's clock so that only runFor moves it.
  await p.clock.pauseAt(Date.now() + 5000);
  const toastState = () => p.evaluate(() => {
    const el = document.getElementById('toast');
    return [el.textContent, el.classList.contains('hidden')];
  });
  await p.evaluate(async () => (await import('/app/feedback.js')).toast('TR-1001'));
  assert.deepEqual(await toastState(), ['TR-1001', false]);
  await p.clock.runFor(2199);
  assert.deepEqual(await toastState(), ['TR-1001', false]);
  await p.clock.runFor(2);
  assert.deepEqual(await toastState(), ['TR-1001', true]);

  await p.evaluate(async () => (await import('/app/feedback.js')).toast('premier'));
  await p.clock.runFor(2000);
  await p.evaluate(async () => (await import('/app/feedback.js')).toast('second'));
  await p.clock.runFor(2100);
  assert.deepEqual(await toastState(), ['second', false], 'still shown 4100 ms after the first');
  await p.clock.runFor(101);
  assert.deepEqual(await toastState(), ['second', true]);
});

test('the dialog closes on the backdrop and its close button, not on clicks inside', async () => {
  const p = await env.open();
  const open = () => p.evaluate(async () => {
    const E = (await import('/app/format.js')).element;
    (await import('/app/dialog.js')).openModal('Titre <b>x</b>', 'Sous-titre',
      E('p', { id: 'body-text' }, 'Corps'), E('button', { id: 'act', class: 'btn' }, 'Action'));
  });
  const shown = () => p.evaluate(() => !document.getElementById('modal').classList.contains('hidden'));

  await open();
  assert.equal(await shown(), true);
  assert.equal(await p.locator('#modal .modal-h h2').textContent(), 'Titre <b>x</b>');
  assert.equal(await p.locator('#modal .modal-h .sub').textContent(), 'Sous-titre');
  assert.deepEqual(await p.evaluate(() => [...document.querySelector('.modal-b').children].map((c) => c.id)), ['body-text', 'act']);
  for (const target of ['#body-text', '#act', '.modal-h h2', '.modal-b']) {
    await p.click(target);
    assert.equal(await shown(), true, 'a click on ' + target + ' keeps the dialog');
  }
  // A toast raised meanwhile is drawn above the dialog and its backdrop.
  await p.evaluate(async () => (await import('/app/feedback.js')).toast('au-dessus'));
  const box = await p.locator('#toast').boundingBox();
  assert.equal(await p.evaluate(([x, y]) => document.elementFromPoint(x, y).id, [box.x + 5, box.y + 5]), 'toast');

  // Selecting text from inside the dialog and letting go over the backdrop is no click on it.
  const text = await p.locator('#body-text').boundingBox();
  await p.mouse.move(text.x + 2, text.y + 2);
  await p.mouse.down();
  await p.mouse.move(5, 5);
  await p.mouse.up();
  assert.equal(await shown(), true, 'a drag that ends on the backdrop keeps the dialog');

  await p.mouse.click(5, 5);
  assert.equal(await shown(), false);
  assert.equal(await p.locator('#modal').innerHTML(), '', 'closing empties the container');

  await open();
  await p.click('#modal .x');
  assert.equal(await shown(), false);

  // Opening a second dialog replaces the first; without a subtitle there is no sub line.
  await open();
  await p.evaluate(async () => {
    const E = (await import('/app/format.js')).element;
    (await import('/app/dialog.js')).openModal('Deux', null, E('p', {}, 'b'));
  });
  assert.equal(await p.locator('#modal .modal').count(), 1);
  assert.equal(await p.locator('#modal .modal-h .sub').count(), 0);
  assert.equal(await p.locator('#modal h2').textContent(), 'Deux');
});
