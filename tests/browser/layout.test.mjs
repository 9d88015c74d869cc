// How the style sheet adapts: narrow windows, tall dialogs, wide tables,
// and the pieces of the theme that other screens rely on.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setup } from './fixture.mjs';

let env;
before(async () => {
  env = await setup();
  await env.api('/settings', 'POST', { technicians: ['Karim'] });
});
after(() => env?.teardown());

const columns = (page, selector) => page.evaluate((sel) =>
  getComputedStyle(document.querySelector(sel)).gridTemplateColumns.split(' ').length, selector);

test('four-card rows fold to two at 1100px and below', async () => {
  for (const [width, want] of [[1366, 4], [1101, 4], [1100, 2], [800, 2]]) {
    const page = await env.open({ viewport: { width, height: 700 } });
    await page.evaluate(async () => {
      const E = (await import('/app/format.js')).element;
      document.querySelector('#view').append(E('div', { class: 'grid cards4', id: 'cards' }, [1, 2, 3, 4].map((n) => E('div', { class: 'card' }, n))));
    });
    assert.equal(await columns(page, '#cards'), want, width + 'px');
  }
});

test('dialog forms use one column at 560px and below', async () => {
  for (const [width, want] of [[1366, 2], [561, 2], [560, 1]]) {
    const page = await env.open({ viewport: { width, height: 800 }, hash: '#/repairs' });
    await page.click('.btn-primary');
    assert.equal(await columns(page, '#modal .form-grid'), want, width + 'px');
  }
});

test('a dialog taller than the window scrolls inside itself', async () => {
  const page = await env.open({ viewport: { width: 1000, height: 420 }, hash: '#/repairs' });
  await page.click('.btn-primary');
  const m = await page.evaluate(() => {
    const modal = document.querySelector('#modal .modal');
    return { height: modal.getBoundingClientRect().height, scroll: modal.scrollHeight, client: modal.clientHeight, overflow: getComputedStyle(modal).overflowY };
  });
  assert.ok(m.height <= 0.9 * 420 + 0.5, `dialog ${m.height}px fits 90% of the window`);
  assert.ok(m.scroll > m.client, 'its content is taller than the dialog');
  assert.equal(m.overflow, 'auto');
});

test('a table narrower than 900px scrolls sideways inside its wrapper', async () => {
  const page = await env.open({ viewport: { width: 1000, height: 700 } });
  const m = await page.evaluate(async () => {
    const E = (await import('/app/format.js')).element;
    const wrap = E('div', { class: 'tablewrap', style: 'width:500px' },
      E('table', {}, E('thead', {}, E('tr', {}, E('th', {}, 'Réf.'))), E('tbody', {}, E('tr', {}, E('td', { class: 'end' }, '1')))));
    document.querySelector('#view').append(wrap);
    return { table: wrap.firstChild.getBoundingClientRect().width, wrap: wrap.clientWidth, scroll: wrap.scrollWidth };
  });
  assert.equal(m.table, 900);
  assert.equal(m.wrap, 500);
  assert.equal(m.scroll, 900);
});

test('start and end sides mirror in Arabic: table cells and the toast corner', async () => {
  // Which side of its cell each text hugs, and how far the toast sits from each window edge.
  const sides = async (lang) => {
    const page = await env.open({ lang });
    return page.evaluate(async () => {
      const E = (await import('/app/format.js')).element;
      const { toast } = await import('/app/feedback.js');
      const table = E('table', {}, E('tr', {}, E('th', {}, 'a'), E('td', { class: 'end' }, '1')));
      document.querySelector('#view').append(table);
      const hug = (cell) => {
        const range = document.createRange();
        range.selectNodeContents(cell);
        const text = range.getBoundingClientRect();
        const box = cell.getBoundingClientRect();
        return text.left - box.left < box.right - text.right ? 'left' : 'right';
      };
      toast('x');
      const t = document.getElementById('toast').getBoundingClientRect();
      return { head: hug(table.querySelector('th')), end: hug(table.querySelector('td')), toast: [Math.round(t.left), Math.round(innerWidth - t.right)] };
    });
  };
  const fr = await sides('fr');
  const ar = await sides('ar');
  assert.deepEqual([fr.head, fr.end, fr.toast[1]], ['left', 'right', 22]);
  assert.deepEqual([ar.head, ar.end, ar.toast[0]], ['right', 'left', 22]);
});
