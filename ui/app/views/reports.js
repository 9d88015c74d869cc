/* The reports view: figures of a period, the money received in it, the
   most repaired models, and the closing of a day. */
import { DAY_MS, dayFloor, dayStart, listFigures, timeSince } from '../arithmetic.js';
import { svgArea, svgDonut } from '../charts.js';
import { element, money } from '../format.js';
import { ICONS } from '../icons.js';
import { paymentLines } from '../payments.js';
import { repairList } from '../state.js';
import { t } from '../texts.js';
import { chipRow, statCard } from '../widgets.js';
import { closingSection } from './closing.js';

// Which stored times fall in a report period: today by the local calendar
// day, week and month as spans sliding back from now.
function periodTest(period, now) {
  if (period === 'all') return () => true;
  if (period === 'today') {
    const [today, tomorrow] = [dayStart(now), dayStart(now, 1)];
    const floor = dayFloor(today);
    return (ts) => {
      const at = timeSince(ts, floor);
      return at >= today && at < tomorrow;
    };
  }
  const span = (period === 'week' ? 7 : 31) * DAY_MS;
  const floor = dayFloor(now.getTime() - span);
  return (ts) => now.getTime() - timeSince(ts, floor) <= span;
}

// The money received in a period: every payment line received in it, on
// whichever repair, refunds and corrections included (over all time, the
// sum of the amounts paid).
function receivedIn(rs, inPeriod) {
  let sum = 0;
  for (const r of rs) {
    for (const p of paymentLines(r)) if (inPeriod(p.receivedAt)) sum += p.amount || 0;
  }
  return sum;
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
    const inPeriod = periodTest(period, now);
    const rs = repairList().filter((r) => inPeriod(r.createdAt));
    const figures = listFigures(rs, now);
    const models = topModels(rs);
    const largest = Math.max(1, ...models.map((m) => m.count));
    figuresBox.replaceChildren(
      element('div', { class: 'grid cards4 money-cards' },
        statCard(t('totalPhones'), rs.length, ICONS.phone, 'b'),
        statCard(t('revenue'), money(figures.revenue), ICONS.download, 'g'),
        statCard(t('collected'), money(receivedIn(repairList(), inPeriod)), ICONS.check, 'b'),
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
  const view = element('div', {}, chipRow('report-periods', periods, 'month', 'br', draw), figuresBox, closingSection());
  draw('month');
  return view;
}
