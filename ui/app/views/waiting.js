/* The waiting view: devices finished but not collected, and money still
   owed, each oldest first. */

// A device left this many days after it was finished is marked.
const LONG_WAIT_DAYS = 30;
const FINISHED = ['COMPLETED', 'NOT_REPAIRED'];

// Whole days from a time to now; 0 for a time that cannot be read.
function daysSince(ts, now) {
  const at = new Date(ts).getTime();
  return Number.isFinite(at) ? Math.max(0, Math.floor((now - at) / DAY_MS)) : 0;
}

// The two lists of the view, worked out once per version of the list:
// finished devices still in the shop, and repairs whose customer still owes
// part of the price (finished and waiting, or already taken away).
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
  return { toCollect, owing, owed };
}

function viewWaiting() {
  const now = Date.now();
  const lists = perList('waiting ' + dayStart(new Date(now)), (rs) => waitingLists(rs, now));
  const section = (title, count, extra, table) => E('div', { class: 'card waiting' },
    E('div', { class: 'waiting-head' },
      E('h2', { class: 'section-t' }, title, ' ', E('span', { class: 'muted ltr' }, '(' + count + ')')),
      extra),
    E('div', { class: 'tablewrap' }, table));
  const table = (heads, items, rowOf) => {
    const tbody = E('tbody');
    if (items.length) tbody.append(...items.map(rowOf));
    else tbody.append(emptyRow(heads.length));
    return E('table', {},
      E('thead', {}, E('tr', {}, heads.map(([text, end]) => E('th', { class: end ? 'end' : null }, text)))),
      tbody);
  };
  return E('div', { class: 'waiting-view' },
    section(t('toCollect'), lists.toCollect.length, null,
      table([[t('reference')], [t('model')], [t('customer')], [t('status')], [t('waitingFor'), true]],
        lists.toCollect, collectRow)),
    section(t('toCash'), lists.owing.length,
      E('div', { class: 'owed-total' }, t('owedTotal'), ' ', E('span', { class: 'ltr' }, money(lists.owed))),
      table([[t('reference')], [t('model')], [t('customer')], [t('status')], [t('remaining'), true]],
        lists.owing, owingRow)));
}

function customerCell(r) {
  return E('td', {}, E('div', { class: 'waiting-customer' },
    r.customerPhone ? callBtn(r.customerPhone) : null,
    E('div', {},
      E('div', {}, E('bdi', {}, r.customerName || t('anonymous'))),
      r.customerPhone ? E('div', { class: 'muted ltr' }, r.customerPhone) : null)));
}

function collectRow({ r, days }) {
  const long = days > LONG_WAIT_DAYS;
  return E('tr', { class: long ? 'long-wait' : null, onclick: () => openDrawer(r.id) },
    E('td', {}, E('span', { class: 'ltr' }, r.reference)),
    E('td', { class: 'strong' }, E('bdi', {}, r.deviceModel)),
    customerCell(r),
    E('td', {}, statusBadge(r.status), r.status === 'COMPLETED' ? readyMessageButtons(r, afterChange) : null),
    E('td', { class: 'end' }, E('span', { class: 'days' }, t('daysCount').replace('{n}', days))));
}

function owingRow({ r }) {
  return E('tr', { onclick: () => openDrawer(r.id) },
    E('td', {}, E('span', { class: 'ltr' }, r.reference)),
    E('td', { class: 'strong' }, E('bdi', {}, r.deviceModel)),
    customerCell(r),
    E('td', {}, statusBadge(r.status)),
    E('td', { class: 'end' }, E('span', { class: 'ltr strong' }, money(balance(r)))));
}
