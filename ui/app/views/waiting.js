/* The waiting view: devices finished but not collected, money still owed
   and, when there is any, money to give back, each oldest first. */
import { afterChange } from '../api.js';
import { DAY_MS, balance, dayStart, perList, toRefund } from '../arithmetic.js';
import { openDrawer } from '../dialogs/drawer.js';
import { readyMessageButtons } from '../dialogs/ready-message.js';
import { element, money } from '../format.js';
import { shopSettings } from '../state.js';
import { countText, t } from '../texts.js';
import { callButton, emptyRow, statusBadge } from '../widgets.js';

// A repaired device left this many days after it was finished is flagged,
// unless the shop set its own number of days.
export const DEFAULT_UNCOLLECTED_DAYS = 30;
const FINISHED = ['COMPLETED', 'NOT_REPAIRED'];

// Whole days from a time to now; 0 for a time that cannot be read.
function daysSince(ts, now) {
  const at = new Date(ts).getTime();
  return Number.isFinite(at) ? Math.max(0, Math.floor((now - at) / DAY_MS)) : 0;
}

// The lists of the view, worked out once per version of the list: finished
// devices still in the shop, repairs whose customer still owes part of the
// price (finished and waiting, or already taken away), and repairs paid
// beyond their price, whatever their status.
function waitingLists(rs, now) {
  // The list comes newest first: between equal times, the later in the
  // list is the older.
  const entries = rs.map((r, at) => ({ r, at, since: String(r.statusChangedAt || r.createdAt || '') }));
  const oldestFirst = (a, b) => a.since.localeCompare(b.since) || b.at - a.at;
  const pick = (keep) => entries.filter((e) => keep(e.r)).sort(oldestFirst)
    .map((e) => ({ r: e.r, days: daysSince(e.since, now) }));
  const toCollect = pick((r) => FINISHED.includes(r.status));
  const owing = pick((r) => (r.status === 'COMPLETED' || r.status === 'PICKED_UP') && balance(r) > 0);
  const owed = owing.reduce((sum, { r }) => sum + balance(r), 0);
  const overpaid = pick((r) => toRefund(r) > 0);
  const owedBack = overpaid.reduce((sum, { r }) => sum + toRefund(r), 0);
  return { toCollect, owing, owed, overpaid, owedBack };
}

export function viewWaiting() {
  const now = Date.now();
  const lists = perList('waiting ' + dayStart(new Date(now)), (rs) => waitingLists(rs, now));
  const section = (title, count, extra, table) => element('div', { class: 'card waiting' },
    element('div', { class: 'waiting-head' },
      element('h2', { class: 'section-t' }, title, ' ', element('span', { class: 'muted ltr' }, '(' + count + ')')),
      extra),
    element('div', { class: 'tablewrap' }, table));
  const table = (heads, items, rowOf) => {
    const tbody = element('tbody');
    if (items.length) tbody.append(...items.map(rowOf));
    else tbody.append(emptyRow(heads.length));
    return element('table', {},
      element('thead', {}, element('tr', {}, heads.map(([text, end]) => element('th', { class: end ? 'end' : null }, text)))),
      tbody);
  };
  return element('div', { class: 'waiting-view' },
    section(t('toCollect'), lists.toCollect.length, null,
      table([[t('reference')], [t('model')], [t('customer')], [t('status')], [t('waitingFor'), true]],
        lists.toCollect, (entry) => collectRow(entry, uncollectedDays()))),
    section(t('toCash'), lists.owing.length,
      element('div', { class: 'owed-total' }, t('owedTotal'), ' ', element('span', { class: 'ltr' }, money(lists.owed))),
      table([[t('reference')], [t('model')], [t('customer')], [t('status')], [t('remaining'), true]],
        lists.owing, (entry) => moneyRow(entry, balance(entry.r), ''))),
    lists.overpaid.length
      ? section(t('toRefund'), lists.overpaid.length,
        element('div', { class: 'owed-total refund-total' }, t('refundTotal'), ' ', element('span', { class: 'ltr' }, money(lists.owedBack))),
        table([[t('reference')], [t('model')], [t('customer')], [t('status')], [t('toRefund'), true]],
          lists.overpaid, (entry) => moneyRow(entry, toRefund(entry.r), 'refund-amount')))
      : null);
}

function customerCell(r) {
  return element('td', {}, element('div', { class: 'waiting-customer' },
    r.customerPhone ? callButton(r.customerPhone) : null,
    element('div', {},
      element('div', {}, element('bdi', {}, r.customerName || t('anonymous'))),
      r.customerPhone ? element('div', { class: 'muted ltr' }, r.customerPhone) : null)));
}

function uncollectedDays() {
  const days = shopSettings().uncollectedDays;
  return Number.isInteger(days) && days > 0 ? days : DEFAULT_UNCOLLECTED_DAYS;
}

// A repaired device waiting longer than the shop's days is flagged.
function collectRow({ r, days }, flagAfter) {
  const long = r.status === 'COMPLETED' && days > flagAfter;
  return element('tr', { class: long ? 'long-wait' : null, onclick: () => openDrawer(r.id) },
    element('td', {}, element('span', { class: 'ltr' }, r.reference)),
    element('td', { class: 'strong' }, element('bdi', {}, r.deviceModel)),
    customerCell(r),
    element('td', {}, statusBadge(r.status), r.status === 'COMPLETED' ? readyMessageButtons(r, afterChange) : null),
    element('td', { class: 'end' }, element('span', { class: 'days' }, countText('daysCount', days)),
      long ? element('span', { class: 'uncollected-flag' }, t('uncollected')) : null));
}

// A row of money owed either way: `amount` in the last cell.
function moneyRow({ r }, amount, cls) {
  return element('tr', { onclick: () => openDrawer(r.id) },
    element('td', {}, element('span', { class: 'ltr' }, r.reference)),
    element('td', { class: 'strong' }, element('bdi', {}, r.deviceModel)),
    customerCell(r),
    element('td', {}, statusBadge(r.status)),
    element('td', { class: 'end' }, element('span', { class: 'ltr strong ' + cls }, money(amount))));
}
