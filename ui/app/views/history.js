/* The history view: every repair, filtered and searched, with totals and
   exports of what it lists. */
import { balance, faultsText, moneyTotals, payStatus, perList } from '../arithmetic.js';
import { openDrawer } from '../dialogs/drawer.js';
import { act } from '../feedback.js';
import { dateText, element, escapeHtml, money } from '../format.js';
import { ICONS } from '../icons.js';
import { queryMatcher, searchText } from '../matching.js';
import { isLate } from '../promised.js';
import { openReference, repairByReference } from '../scanner.js';
import { repairList, shopSettings, tillVocabulary, viewMemo } from '../state.js';
import { statusColor, statusLabel } from '../statuses.js';
import { t } from '../texts.js';
import { buttonIcon, chipRow, emptyRow, fillRows, statusBadge } from '../widgets.js';
import { exportPDF, exportXLS } from './exports.js';

// The list's search texts, in its order, made once per version of it.
function listSearchTexts() {
  return perList('search texts', (rs) => rs.map(searchText));
}

// Makes the search texts of a new version of the list in the background, a
// slice at a time between the page's other work, so that a search finds
// them made. A newer version starts over, and finds made the texts of the
// repairs it shares with the older one.
let preparing = null;

export function prepareSearchTexts() {
  if (preparing) return;
  preparing = { list: null };
  const slice = () => {
    if (preparing.list !== repairList()) preparing = { list: repairList(), texts: [] };
    const { list, texts } = preparing;
    const until = performance.now() + 8;
    while (texts.length < list.length && performance.now() < until) {
      const end = Math.min(list.length, texts.length + 200);
      while (texts.length < end) texts.push(searchText(list[texts.length]));
    }
    if (texts.length < list.length) {
      whenIdle(slice);
      return;
    }
    perList('search texts', () => texts);
    preparing = null;
  };
  whenIdle(slice);
}

// Runs `work` when the page has nothing else to do (soon where the browser
// cannot tell).
function whenIdle(work) {
  if (window.requestIdleCallback) requestIdleCallback(work, { timeout: 1000 });
  else setTimeout(work, 50);
}

// The repairs the history lists for a choice of status, technician and
// search, kept per version of the list: a search that adds to the text of
// an earlier one looks only through what that one found, and rubbing
// letters out finds the earlier answer again. Matches are kept as places
// in the list, where the list's search texts are.
const KEPT_SEARCHES = 64;

// The chip that lists the repairs late against their promised day.
const LATE = 'LATE';

function historyMatches({ status, tech, search }) {
  const list = repairList();
  const found = perList('history', () => new Map());
  const matcher = queryMatcher(search);
  const key = (text) => status + '\u0000' + tech + '\u0000' + text;
  let matches = found.get(key(matcher.text));
  if (matches) return matches.repairs;
  let earlier = null;
  if (matcher.narrows) {
    for (let n = matcher.text.length - 1; n >= 0 && !earlier; n--) {
      const shorter = found.get(key(matcher.text.slice(0, n)));
      if (shorter && shorter.narrows) earlier = shorter;
    }
  }
  const texts = matcher.text ? listSearchTexts() : null;
  const now = new Date();
  const places = [];
  if (earlier) {
    for (const at of earlier.places) if (matcher.test(texts[at])) places.push(at);
  } else {
    for (let at = 0; at < list.length; at++) {
      const r = list[at];
      if ((status === 'all' || r.status === status || (status === LATE && isLate(r, now))) &&
        (!tech || r.technicianName === tech) && (!matcher.text || matcher.test(texts[at]))) places.push(at);
    }
  }
  matches = { places, repairs: places.map((at) => list[at]), narrows: matcher.narrows };
  if (found.size >= KEPT_SEARCHES) found.clear();
  found.set(key(matcher.text), matches);
  return matches.repairs;
}

// The totals of a list of matches, added up once for it.
const MATCH_TOTALS = new WeakMap();

function matchTotals(matches) {
  let totals = MATCH_TOTALS.get(matches);
  if (!totals) {
    totals = moneyTotals(matches);
    MATCH_TOTALS.set(matches, totals);
  }
  return totals;
}

// The history: every repair, narrowed by status, technician and a search
// through the whole record, with totals and exports of what is listed.
export function viewHistory() {
  const technicians = shopSettings().technicians || [];
  // The filters survive a redraw after a change made from this view.
  const pick = viewMemo().history || (viewMemo().history = { status: 'all', tech: '', search: '', typed: '' });
  const current = () => historyMatches(pick);

  const sums = element('div', { class: 'sumrow' });
  const tbody = element('tbody');
  const sentinel = element('div');
  let stopRows = () => {};
  const draw = () => {
    const rs = current();
    const totals = matchTotals(rs);
    const sum = (label, value) => element('div', {}, element('div', { class: 'l' }, t(label)), element('div', { class: 'v ltr' }, value));
    sums.replaceChildren(sum('totalPhones', rs.length), sum('revenue', money(totals.revenue)),
      sum('collected', money(totals.collected)), sum('profit', money(totals.profit)));
    stopRows();
    stopRows = fillRows(tbody, sentinel, rs, historyRow);
    if (!rs.length) tbody.append(emptyRow(10));
  };

  const heads = ['reference', 'date', 'phone', 'customer', 'model', 'issue', 'paid', 'remaining', 'price', 'status'];
  const view = element('div', { class: 'card' },
    element('div', { class: 'row history-head' },
      element('div'),
      element('div', { class: 'row history-exports' },
        element('button', { type: 'button', class: 'btn btn-ghost btn-sm', onclick: (e) => act(e.currentTarget, () => exportPDF(current())) }, buttonIcon(ICONS.download), t('exportPdf')),
        element('button', { type: 'button', class: 'btn btn-ghost btn-sm', onclick: (e) => act(e.currentTarget, () => exportXLS(current())) }, buttonIcon(ICONS.download), t('exportExcel')))),
    element('input', {
      class: 'input history-search', type: 'text', dir: 'auto', placeholder: t('search'), value: pick.typed, 'data-keep': 'search',
      oninput: (e) => { pick.typed = e.target.value; pick.search = pick.typed; draw(); },
      onkeydown: (e) => { if (e.key === 'Enter') openExactReference(e.target.value); },
    }),
    chipRow('history-chips', [{ value: 'all', label: t('all') }, { value: LATE, label: t('late') }, ...tillVocabulary().statuses.map((s) => ({
      value: s, label: [element('span', { class: 'dot', style: 'background:' + statusColor(s) }), statusLabel(s)],
    }))], pick.status, 'on', (v) => { pick.status = v; draw(); }),
    technicians.length
      ? chipRow('history-chips', [{ value: '', label: t('allTech') }, ...technicians.map((n) => ({ value: n, label: n }))],
        pick.tech, 'br', (v) => { pick.tech = v; draw(); })
      : null,
    sums,
    element('div', { class: 'tablewrap', 'data-scroll': 'history' },
      element('table', { class: 'history' },
        element('thead', {}, element('tr', {}, heads.map((k, i) => element('th', { class: i >= 6 && i <= 8 ? 'end' : null, html: escapeHtml(t(k)) })))),
        tbody)),
    sentinel);
  draw();
  return view;
}

// A long text is cut to keep the money columns in view; the whole of it
// shows on hover.
function cutCell(cls, text) {
  return element('td', { class: 'cut ' + cls, title: text || null }, text);
}

function historyRow(r) {
  const rest = balance(r);
  const paid = r.amountPaid || 0;
  const partial = payStatus(r) === 'PARTIAL';
  const ltr = (text) => element('span', { class: 'ltr' }, text);
  return element('tr', { onclick: () => openDrawer(r.id) },
    element('td', { class: 'history-ref' }, ltr(r.reference)),
    element('td', {}, ltr(dateText(r.createdAt)), promisedLine(r)),
    element('td', {}, ltr(r.customerPhone || '—')),
    cutCell('history-name', r.customerName || '—'),
    cutCell('history-model', r.deviceModel),
    cutCell('history-issue', faultsText(r)),
    element('td', { class: 'end history-paid' }, ltr(paid ? money(paid) : '—')),
    element('td', { class: 'end' }, rest > 0
      ? ltr([partial ? element('span', { class: 'tri' }, '▲') : null, partial ? ' ' : null, money(rest)])
      : ltr('—')),
    element('td', { class: 'end' }, ltr(money(r.price))),
    element('td', {}, statusBadge(r.status)));
}

// The promised day under the creation date, marked when it is over.
function promisedLine(r) {
  if (!r.dueAt) return null;
  const late = isLate(r, new Date());
  return element('div', { class: 'due-line' + (late ? ' late' : '') },
    t(late ? 'lateSince' : 'dueOn'), ' ', element('span', { class: 'ltr' }, dateText(r.dueAt)));
}

// Enter on a reference typed whole (as a scanner types it) opens its
// repair; what only looks like a reference says it is unknown.
function openExactReference(typed) {
  if (repairByReference(typed) || REFERENCE_SHAPE.test(typed.trim())) openReference(typed);
}

const REFERENCE_SHAPE = /^[A-Za-z]+-\d+$/;
