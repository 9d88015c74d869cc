/* The clients view. */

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

function viewClients() {
  const entries = perList('clients', clientEntries);
  const tbody = E('tbody');
  const sentinel = E('div');
  const view = E('div', { class: 'card clients-card' },
    E('div', { class: 'tablewrap' },
      E('table', { class: 'plain' },
        E('thead', {}, E('tr', {},
          E('th', {}, t('name')), E('th', {}, t('phone')), E('th', { class: 'end' }, t('repairsCount')), E('th', {}, t('lastRepair')))),
        tbody)),
    sentinel);
  fillRows(tbody, sentinel, entries, clientRow);
  if (!entries.length) tbody.append(emptyRow(4));
  return view;
}

function clientRow(c) {
  return E('tr', {},
    E('td', { class: 'client-name' }, c.name || t('anonymous')),
    E('td', {}, c.phone
      ? E('div', { class: 'row client-phone' }, callBtn(c.phone), E('span', { class: 'ltr' }, c.phone))
      : '—'),
    E('td', { class: 'end' }, E('span', { class: 'ltr' }, c.count)),
    E('td', {}, E('span', { class: 'ltr' }, dateD(c.last))));
}
