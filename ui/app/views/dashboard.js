/* The dashboard view. */

const IN_SHOP = ['IN_PROGRESS', 'WAITING_PART', 'QUEUED'];

// The shop at a glance: counts of the day and of the workshop, money
// figures of all time, the week's profit, the statuses and the latest repairs.
function viewDashboard() {
  const { counts, partsCost, totals, week, statuses } = dashboardFigures(new Date());
  const latest = STATE.repairs.slice(0, 8);

  return E('div', {},
    E('div', { class: 'grid cards4' },
      statCard(t('deposited'), counts.deposited, I.phone, 'b'),
      statCard(t('inShop'), counts.inShop, I.wrench, 'a'),
      statCard(t('finished'), counts.finished, I.check, 'g'),
      statCard(t('pickedUp'), counts.pickedUp, I.dl, 'p')),
    E('div', { class: 'grid cards4', style: 'margin-top:16px' },
      statCard(t('revenue'), money(totals.revenue), I.dl, 'g'),
      statCard(t('cost'), money(partsCost), I.wrench, 'r'),
      statCard(t('collected'), money(totals.collected), I.check, 'b'),
      statCard(t('profit'), money(totals.profit), I.dash, 'p')),
    E('div', { class: 'grid cards2', style: 'margin-top:16px' },
      E('div', { class: 'card p' }, E('div', { class: 'card-t', style: 'margin-bottom:8px' }, t('profit')), svgArea(week)),
      E('div', { class: 'card p' }, E('div', { class: 'card-t', style: 'margin-bottom:12px' }, t('status')), svgDonut(statuses))),
    E('div', { class: 'row', style: 'justify-content:space-between;align-items:center;margin:20px 0 10px' },
      E('h2', { class: 'section-t' }, t('latest')),
      E('button', { type: 'button', class: 'btn btn-primary', onclick: () => openNewRepair() }, iconBtn(I.plus), t('newRepair'))),
    E('div', { class: 'card p' }, latest.length ? latest.map(latestLine) : E('div', { class: 'empty' }, t('noData'))));
}

// The dashboard's figures, worked out once per version of the list and day.
function dashboardFigures(now) {
  const today = dayStart(now);
  const tomorrow = dayStart(now, 1);
  return perList('dashboard ' + today, (rs) => {
    const counts = { deposited: 0, inShop: 0, finished: 0, pickedUp: 0 };
    let partsCost = 0;
    const floor = dayFloor(today);
    for (const r of rs) {
      const created = timeSince(r.createdAt, floor);
      const createdToday = created >= today && created < tomorrow;
      if (createdToday && r.status === 'DEPOSITED') counts.deposited++;
      if (IN_SHOP.includes(r.status)) counts.inShop++;
      if (r.status === 'COMPLETED') counts.finished++;
      if (createdToday && r.status === 'PICKED_UP') counts.pickedUp++;
      partsCost += totalCost(r);
    }
    return { counts, partsCost, totals: moneyTotals(rs), week: last7Profit(rs, now), statuses: statusCounts(rs) };
  });
}

function latestLine(r) {
  return E('div', { class: 'row latest', onclick: () => openDrawer(r.id) },
    E('div', { class: 'row', style: 'align-items:center;gap:10px;flex-wrap:nowrap;min-width:0' },
      r.customerPhone ? callBtn(r.customerPhone) : null,
      E('div', {},
        E('div', { style: 'font-weight:700' }, r.deviceModel),
        E('div', { class: 'muted', style: 'font-size:12px' },
          E('span', { class: 'ltr' }, r.reference), ' · ',
          r.customerPhone ? E('span', { class: 'ltr' }, r.customerPhone) : t('anonymous')))),
    statusBadge(r.status));
}
