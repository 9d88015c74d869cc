/* The week's profit curve and the ring chart of statuses. */
import { element, escapeHtml } from './format.js';
import { tillVocabulary } from './state.js';
import { statusColor, statusLabel } from './statuses.js';
import { t } from './texts.js';

// The area chart on a 560 x 170 canvas with a 24-unit margin; it stretches
// to the card's width.
export function svgArea(points) {
  const top = Math.max(1, ...points.map((p) => p.v));
  const step = 512 / Math.max(1, points.length - 1);
  const at = points.map((p, i) => [24 + i * step, 146 - (p.v / top) * 122]);
  let shapes = '';
  if (at.length) {
    const through = at.map(([x, y]) => x + ',' + y).join(' L');
    shapes = '<path d="M' + at[0][0] + ',146 L' + through + ' L' + at[at.length - 1][0] + ',146 Z" fill="url(#ag)"/>' +
      '<path d="M' + through + '" fill="none" stroke="#2563eb" stroke-width="2.5" stroke-linejoin="round" stroke-linecap="round"/>' +
      at.map(([x], i) => '<text x="' + x + '" y="164" text-anchor="middle" font-size="9" fill="#94a3b8">' + escapeHtml(points[i].l) + '</text>').join('');
  }
  return element('div', {
    class: 'area',
    html: '<svg viewBox="0 0 560 170" width="100%" height="170" preserveAspectRatio="none">' +
      '<defs><linearGradient id="ag" x1="0" y1="0" x2="0" y2="1">' +
      '<stop offset="0" stop-color="#2563eb" stop-opacity="0.22"/><stop offset="1" stop-color="#2563eb" stop-opacity="0"/>' +
      '</linearGradient></defs>' + shapes + '</svg>',
  });
}

// Half-up rounding of a share in percent; 0 of nothing is 0.
function sharePercent(count, total) {
  return total ? Math.floor((count / total) * 100 + 0.5) : 0;
}

// The ring chart: one arc per status present, clockwise from the top, in
// the order of the statuses; a legend of every status beside it.
export function svgDonut(counts) {
  const { statuses } = tillVocabulary();
  const count = (s) => (Object.hasOwn(counts, s) ? counts[s] : 0);
  const kept = statuses.filter((s) => count(s) > 0);
  const total = kept.reduce((sum, s) => sum + count(s), 0);
  const round = 2 * Math.PI * 56;
  let arcs = '';
  if (!total) {
    arcs = '<circle cx="75" cy="75" r="56" fill="none" stroke="#e2e8f0" stroke-width="22"/>';
  } else {
    let start = 0;
    for (const s of kept) {
      const length = (count(s) / total) * round;
      arcs += '<circle cx="75" cy="75" r="56" fill="none" stroke="' + statusColor(s) + '" stroke-width="22"' +
        ' stroke-dasharray="' + length + ' ' + (round - length) + '" stroke-dashoffset="' + -start + '"' +
        ' transform="rotate(-90 75 75)"/>';
      start += length;
    }
  }
  const ring = '<svg viewBox="0 0 150 150" width="150" height="150">' + arcs +
    '<text x="75" y="73" text-anchor="middle" font-size="26" font-weight="800" fill="#0f172a">' + total + '</text>' +
    '<text x="75" y="91" text-anchor="middle" font-size="10" fill="#94a3b8">' + escapeHtml(t('total')) + '</text></svg>';
  return element('div', { class: 'donut' },
    element('div', { class: 'ring', html: ring }),
    element('div', { class: 'legend' }, statuses.map((s) => element('div', { class: 'legend-line' },
      element('span', { class: 'legend-name' }, element('span', { class: 'dot', style: 'background:' + statusColor(s) }), statusLabel(s)),
      element('b', { class: 'ltr' }, count(s) + ' (' + sharePercent(count(s), total) + '%)')))));
}
