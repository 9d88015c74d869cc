/* The clients view. */
import { perList } from '../arithmetic.js';
import { dateText, element } from '../format.js';
import { t } from '../texts.js';
import { callButton, emptyRow, fillRows } from '../widgets.js';

// Customers told apart by phone, else by name, exactly as typed; repairs
// with neither make one anonymous customer.
function clientEntries(rs) {
  const byKey = new Map();
  for (const r of rs) {
    const key = r.customerPhone || r.customerName || '—';
    let entry = byKey.get(key);
    if (!entry) {
      entry = { name: r.customerName || '', phone: r.customerPhone || '', count: 0, last: r.createdAt };
      byKey.set(key, entry);
    }
    entry.count++;
    if (r.createdAt > entry.last) entry.last = r.createdAt;
    if (!entry.name && r.customerName) entry.name = r.customerName;
  }
  // The sort is stable: equal dates keep the order the customers were met.
  return [...byKey.values()].sort((a, b) => String(b.last).localeCompare(String(a.last)));
}

export function viewClients() {
  const entries = perList('clients', clientEntries);
  const tbody = element('tbody');
  const sentinel = element('div');
  const view = element('div', { class: 'card clients-card' },
    element('div', { class: 'tablewrap' },
      element('table', { class: 'plain' },
        element('thead', {}, element('tr', {},
          element('th', {}, t('name')), element('th', {}, t('phone')), element('th', { class: 'end' }, t('repairsCount')), element('th', {}, t('lastRepair')))),
        tbody)),
    sentinel);
  fillRows(tbody, sentinel, entries, clientRow);
  if (!entries.length) tbody.append(emptyRow(4));
  return view;
}

function clientRow(c) {
  return element('tr', {},
    element('td', { class: 'client-name' }, c.name || t('anonymous')),
    element('td', {}, c.phone
      ? element('div', { class: 'row client-phone' }, callButton(c.phone), element('span', { class: 'ltr' }, c.phone))
      : '—'),
    element('td', { class: 'end' }, element('span', { class: 'ltr' }, c.count)),
    element('td', {}, element('span', { class: 'ltr' }, dateText(c.last))));
}
