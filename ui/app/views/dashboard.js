/* The dashboard view. */
import { dayStart, listFigures, perList } from '../arithmetic.js';
import { svgArea, svgDonut } from '../charts.js';
import { openDrawer } from '../dialogs/drawer.js';
import { openNewRepair } from '../dialogs/new-repair.js';
import { element, money } from '../format.js';
import { ICONS } from '../icons.js';
import { isLate } from '../promised.js';
import { isListed, overview, repairList } from '../state.js';
import { t } from '../texts.js';
import { callButton, buttonIcon, statCard, statusBadge } from '../widgets.js';

const IN_SHOP = ['IN_PROGRESS', 'WAITING_PART', 'QUEUED'];

// The shop at a glance: counts of the day and of the workshop, money
// figures of all time, the week's profit, the statuses and the latest repairs.
// Until the whole list has come, it is drawn from the overview, which
// gives the same figures.
export function viewDashboard() {
  const now = new Date();
  const shown = isListed() || !overview() ? { repairs: repairList(), latest: repairList() } : overview();
  // Kept per version of the list and day.
  const figures = perList('dashboard ' + dayStart(now), (rs) => listFigures(rs, now), shown.repairs);
  const inShop = IN_SHOP.reduce((sum, status) => sum + (figures.statuses[status] || 0), 0);
  const latest = shown.latest.slice(0, 8);

  return element('div', {},
    element('div', { class: 'grid cards5 count-cards' },
      statCard(t('deposited'), figures.today.DEPOSITED || 0, ICONS.phone, 'b'),
      statCard(t('inShop'), inShop, ICONS.wrench, 'a'),
      statCard(t('finished'), figures.statuses.COMPLETED || 0, ICONS.check, 'g'),
      statCard(t('pickedUp'), figures.today.PICKED_UP || 0, ICONS.download, 'p'),
      statCard(t('late'), lateCount(now), ICONS.wrench, 'r')),
    element('div', { class: 'grid cards4 money-stats money-cards' },
      statCard(t('revenue'), money(figures.revenue), ICONS.download, 'g'),
      statCard(t('cost'), money(figures.partsCost), ICONS.wrench, 'r'),
      statCard(t('collected'), money(figures.collected), ICONS.check, 'b'),
      statCard(t('profit'), money(figures.profit), ICONS.dashboard, 'p')),
    element('div', { class: 'grid cards2 chart-cards' },
      element('div', { class: 'card p' }, element('div', { class: 'card-t area-title' }, t('profit')), svgArea(figures.week)),
      element('div', { class: 'card p' }, element('div', { class: 'card-t donut-title' }, t('status')), svgDonut(figures.statuses))),
    element('div', { class: 'row latest-head' },
      element('h2', { class: 'section-t' }, t('latest')),
      element('button', { type: 'button', class: 'btn btn-primary', onclick: () => openNewRepair() }, buttonIcon(ICONS.plus), t('newRepair'))),
    element('div', { class: 'card p' }, latest.length ? latest.map(latestLine) : element('div', { class: 'empty' }, t('noData'))));
}

// Repairs past their promised day, once the whole list is in (the overview
// does not carry the days).
function lateCount(now) {
  return perList('late ' + dayStart(now), (rs) => rs.reduce((n, r) => n + (isLate(r, now) ? 1 : 0), 0));
}

function latestLine(r) {
  return element('div', { class: 'row latest', onclick: () => openDrawer(r.id) },
    element('div', { class: 'row latest-main' },
      r.customerPhone ? callButton(r.customerPhone) : null,
      element('div', {},
        element('div', { class: 'latest-model' }, r.deviceModel),
        element('div', { class: 'muted latest-sub' },
          element('span', { class: 'ltr' }, r.reference), ' · ',
          r.customerPhone ? element('span', { class: 'ltr' }, r.customerPhone) : t('anonymous')))),
    statusBadge(r.status));
}
