/* The dashboard view. */

const IN_SHOP = ['IN_PROGRESS', 'WAITING_PART', 'QUEUED'];

// The shop at a glance: counts of the day and of the workshop, money
// figures of all time, the week's profit, the statuses and the latest repairs.
// Until the whole list has come, it is drawn from the overview, which
// gives the same figures.
function viewDashboard() {
  const now = new Date();
  const shown = STATE.listed || !STATE.overview ? { repairs: STATE.repairs, latest: STATE.repairs } : STATE.overview;
  // Kept per version of the list and day.
  const f = perList('dashboard ' + dayStart(now), (rs) => listFigures(rs, now), shown.repairs);
  const inShop = IN_SHOP.reduce((sum, status) => sum + (f.statuses[status] || 0), 0);
  const latest = shown.latest.slice(0, 8);

  return E('div', {},
    E('div', { class: 'grid cards4' },
      statCard(t('deposited'), f.today.DEPOSITED || 0, I.phone, 'b'),
      statCard(t('inShop'), inShop, I.wrench, 'a'),
      statCard(t('finished'), f.statuses.COMPLETED || 0, I.check, 'g'),
      statCard(t('pickedUp'), f.today.PICKED_UP || 0, I.dl, 'p')),
    E('div', { class: 'grid cards4 money-stats money-cards' },
      statCard(t('revenue'), money(f.revenue), I.dl, 'g'),
      statCard(t('cost'), money(f.partsCost), I.wrench, 'r'),
      statCard(t('collected'), money(f.collected), I.check, 'b'),
      statCard(t('profit'), money(f.profit), I.dash, 'p')),
    E('div', { class: 'grid cards2 chart-cards' },
      E('div', { class: 'card p' }, E('div', { class: 'card-t area-title' }, t('profit')), svgArea(f.week)),
      E('div', { class: 'card p' }, E('div', { class: 'card-t donut-title' }, t('status')), svgDonut(f.statuses))),
    E('div', { class: 'row latest-head' },
      E('h2', { class: 'section-t' }, t('latest')),
      E('button', { type: 'button', class: 'btn btn-primary', onclick: () => openNewRepair() }, iconBtn(I.plus), t('newRepair'))),
    E('div', { class: 'card p' }, latest.length ? latest.map(latestLine) : E('div', { class: 'empty' }, t('noData'))));
}

function latestLine(r) {
  return E('div', { class: 'row latest', onclick: () => openDrawer(r.id) },
    E('div', { class: 'row latest-main' },
      r.customerPhone ? callBtn(r.customerPhone) : null,
      E('div', {},
        E('div', { class: 'latest-model' }, r.deviceModel),
        E('div', { class: 'muted latest-sub' },
          E('span', { class: 'ltr' }, r.reference), ' · ',
          r.customerPhone ? E('span', { class: 'ltr' }, r.customerPhone) : t('anonymous')))),
    statusBadge(r.status));
}
