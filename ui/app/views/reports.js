/* The reports view: figures of a period and the most repaired models. */
import { DAY_MS, dayFloor, dayStart, listFigures, timeSince } from '../arithmetic.js';
import { svgArea, svgDonut } from '../charts.js';
import { element, money } from '../format.js';
import { ICONS } from '../icons.js';
import { repairList } from '../state.js';
import { t } from '../texts.js';
import { chipRow, statCard } from '../widgets.js';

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

export function viewReports() {
  const figuresBox = element('div');
  const draw = (period) => {
    const now = new Date();
    const rs = repairList().filter(periodTest(period, now));
    const figures = listFigures(rs, now);
    const models = topModels(rs);
    const largest = Math.max(1, ...models.map((m) => m.count));
    figuresBox.replaceChildren(
      element('div', { class: 'grid cards4 money-cards' },
        statCard(t('totalPhones'), rs.length, ICONS.phone, 'b'),
        statCard(t('revenue'), money(figures.revenue), ICONS.download, 'g'),
        statCard(t('collected'), money(figures.collected), ICONS.check, 'b'),
        statCard(t('profit'), money(figures.profit), ICONS.chart, 'p')),
      element('div', { class: 'grid cards2 chart-cards' },
        element('div', { class: 'card p' }, element('div', { class: 'card-t area-title' }, t('profit')), svgArea(figures.week)),
        element('div', { class: 'card p' }, element('div', { class: 'card-t donut-title' }, t('status')), svgDonut(figures.statuses))),
      element('div', { class: 'card p top-models' },
        element('div', { class: 'card-t top-models-title' }, t('topModels')),
        models.length
          ? models.map((m) => element('div', { class: 'model-line' },
            element('div', { class: 'row model-head' },
              element('span', {}, m.model), element('b', { class: 'ltr' }, m.count)),
            element('div', { class: 'bar' }, element('div', { class: 'bar-fill', style: 'width:' + (m.count / largest) * 100 + '%' }))))
          : element('div', { class: 'empty' }, t('noData'))));
  };
  const periods = ['today', 'week', 'month', 'all'].map((p) => ({ value: p, label: t(p) }));
  const view = element('div', {}, chipRow('report-periods', periods, 'month', 'br', draw), figuresBox);
  draw('month');
  return view;
}
