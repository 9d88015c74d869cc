/* The reports view: figures of a period and the most repaired models. */

// Which repairs' creation falls in a report period; week and month are
// spans sliding back from now, not calendar ones.
function periodTest(period, now) {
  if (period === 'all') return () => true;
  if (period === 'today') {
    const [today, tomorrow] = [dayStart(now), dayStart(now, 1)];
    const floor = dayFloor(today);
    return (r) => {
      const created = timeSince(r.createdAt, floor);
      return created >= today && created < tomorrow;
    };
  }
  const span = (period === 'week' ? 7 : 31) * DAY_MS;
  const floor = dayFloor(now.getTime() - span);
  return (r) => now.getTime() - timeSince(r.createdAt, floor) <= span;
}

// Models by number of repairs, most first; equal counts keep the order in
// which the models were first met.
function topModels(rs) {
  const counts = new Map();
  for (const r of rs) counts.set(r.deviceModel, (counts.get(r.deviceModel) || 0) + 1);
  return [...counts].map(([model, count]) => ({ model, count })).sort((a, b) => b.count - a.count).slice(0, 6);
}

function viewReports() {
  const figures = E('div');
  const draw = (period) => {
    const now = new Date();
    const rs = STATE.repairs.filter(periodTest(period, now));
    const f = listFigures(rs, now);
    const models = topModels(rs);
    const largest = Math.max(1, ...models.map((m) => m.count));
    figures.replaceChildren(
      E('div', { class: 'grid cards4 money-cards' },
        statCard(t('totalPhones'), rs.length, I.phone, 'b'),
        statCard(t('revenue'), money(f.revenue), I.dl, 'g'),
        statCard(t('collected'), money(f.collected), I.check, 'b'),
        statCard(t('profit'), money(f.profit), I.chart, 'p')),
      E('div', { class: 'grid cards2 chart-cards' },
        E('div', { class: 'card p' }, E('div', { class: 'card-t area-title' }, t('profit')), svgArea(f.week)),
        E('div', { class: 'card p' }, E('div', { class: 'card-t donut-title' }, t('status')), svgDonut(f.statuses))),
      E('div', { class: 'card p top-models' },
        E('div', { class: 'card-t top-models-title' }, t('topModels')),
        models.length
          ? models.map((m) => E('div', { class: 'model-line' },
            E('div', { class: 'row model-head' },
              E('span', {}, m.model), E('b', { class: 'ltr' }, m.count)),
            E('div', { class: 'bar' }, E('div', { class: 'bar-fill', style: 'width:' + (m.count / largest) * 100 + '%' }))))
          : E('div', { class: 'empty' }, t('noData'))));
  };
  const periods = ['today', 'week', 'month', 'all'].map((p) => ({ value: p, label: t(p) }));
  const view = E('div', {}, chipRow('report-periods', periods, 'month', 'br', draw), figures);
  draw('month');
  return view;
}
