/* The reports' closing of a day: for a chosen local day, the payments by
   method, the refunds, the corrections and the net, the devices deposited
   and handed back, the cost lines added and the payment lines behind the
   figures; printed on the 80 mm roll or on A4, or saved as CSV. The day
   chosen is kept across redraws until the user navigates. */
import { dayBegins, localDay } from '../arithmetic.js';
import { closingCSV, dayClosing } from '../closing.js';
import { openDrawer } from '../dialogs/drawer.js';
import { printClosing } from '../dialogs/printing.js';
import { dateText, element, money, timeText } from '../format.js';
import { ICONS } from '../icons.js';
import { isCorrection, isRefund, methodName } from '../payments.js';
import { repairList, shopSettings, viewMemo } from '../state.js';
import { t } from '../texts.js';
import { buttonIcon, emptyRow } from '../widgets.js';
import { fileSafeName, saveBlob } from './data-export.js';

export function closingSection() {
  const memo = viewMemo().closing || (viewMemo().closing = { day: localDay(new Date()) });
  const box = element('div', { class: 'closing-body' });
  const dayInput = element('input', {
    class: 'input closing-day', type: 'date', value: memo.day,
    onchange: (e) => {
      if (!Number.isFinite(dayBegins(e.target.value))) return;
      memo.day = e.target.value;
      draw();
    },
  });
  let closing = null;
  const draw = () => {
    closing = dayClosing(repairList(), memo.day);
    box.replaceChildren(...closingFigures(closing).filter(Boolean));
  };
  const button = (text, onclick) => element('button', { type: 'button', class: 'btn btn-ghost btn-sm', onclick }, text);
  const section = element('div', { class: 'card p closing-card' },
    element('div', { class: 'closing-head' },
      element('h2', { class: 'section-t' }, t('closing')),
      dayInput,
      element('div', { class: 'closing-tools' },
        button(t('print80'), () => printClosing(closing, '80mm')),
        button(t('printA4'), () => printClosing(closing, 'A4')),
        button([buttonIcon(ICONS.download), t('exportCsv')], () => saveClosing(closing)))),
    box);
  draw();
  return section;
}

function saveClosing(closing) {
  const name = 'quorel-repair-cloture-' + fileSafeName(shopSettings().storeName) + '-' + closing.day + '.csv';
  saveBlob(new Blob([closingCSV(closing)], { type: 'text/csv;charset=utf-8' }), name);
}

const amount = (value, cls) => element('span', { class: 'ltr ' + (cls || '') }, money(value));

function closingFigures(closing) {
  const figure = (label, value, cls) => element('div', { class: 'closing-figure ' + (cls || '') },
    element('div', { class: 'muted closing-figure-label' }, label),
    element('div', { class: 'ltr closing-figure-value' }, value));
  const methodRows = closing.methods.map((m) => element('tr', {},
    element('td', {}, methodName(m.method)),
    element('td', { class: 'end' }, amount(m.received)),
    element('td', { class: 'end' }, amount(m.refunded, m.refunded ? 'minus' : '')),
    element('td', { class: 'end' }, amount(m.received + m.refunded, 'strong'))));
  return [
    element('div', { class: 'closing-figures' },
      figure(t('received'), money(closing.received)),
      figure(t('refunds'), money(closing.refunds), closing.refunds ? 'minus' : ''),
      figure(t('netOfDay'), money(closing.net), 'net'),
      figure(t('devicesIn'), closing.devicesIn),
      figure(t('devicesOut'), closing.devicesOut),
      figure(t('costsOfDay'), money(closing.costsTotal))),
    element('div', { class: 'tablewrap' }, element('table', { class: 'closing-methods' },
      element('thead', {}, element('tr', {},
        element('th', {}, t('paymentMethod')), element('th', { class: 'end' }, t('received')),
        element('th', { class: 'end' }, t('refunds')), element('th', { class: 'end' }, t('net')))),
      element('tbody', {},
        methodRows.length ? methodRows : emptyRow(4),
        closing.corrections ? element('tr', { class: 'closing-corrections' },
          element('td', {}, t('corrections')), element('td', {}), element('td', {}),
          element('td', { class: 'end' }, amount(closing.corrections, 'strong'))) : null,
        element('tr', { class: 'closing-total' },
          element('td', {}, t('total')), element('td', { class: 'end' }, amount(closing.received)),
          element('td', { class: 'end' }, amount(closing.refunds)), element('td', { class: 'end' }, amount(closing.net)))))),
    element('h3', { class: 'closing-sub' }, t('closingPayments'), ' ',
      element('span', { class: 'muted ltr' }, dateText(new Date(dayBegins(closing.day)).toISOString()))),
    element('div', { class: 'tablewrap' }, element('table', { class: 'closing-lines' },
      element('thead', {}, element('tr', {},
        [t('time'), t('reference'), t('customer'), t('paymentMethod'), t('paymentNote')].map((h) => element('th', {}, h)),
        element('th', { class: 'end' }, t('amount')))),
      element('tbody', {}, closing.lines.length ? closing.lines.map(closingLine) : emptyRow(6)))),
    closing.costs.length
      ? element('div', { class: 'closing-costs' },
        element('h3', { class: 'closing-sub' }, t('costsOfDay')),
        element('ul', { class: 'cost-list' }, closing.costs.map(({ repair, cost }) => element('li', { class: 'cost-line' },
          element('span', {}, element('span', { class: 'ltr' }, repair.reference), ' · ', element('bdi', {}, cost.label || '—')),
          amount(cost.amount || 0, 'cost-amount')))))
      : null,
  ];
}

function closingLine({ repair, payment }) {
  const minus = isRefund(payment) || isCorrection(payment);
  const tag = isCorrection(payment) ? t('correctionTag') : isRefund(payment) ? t('refundTag') : null;
  return element('tr', { class: minus ? 'minus-line' : null, onclick: () => openDrawer(repair.id) },
    element('td', {}, element('span', { class: 'ltr' }, timeText(payment.receivedAt))),
    element('td', {}, element('span', { class: 'ltr strong' }, repair.reference)),
    element('td', {}, element('bdi', {}, repair.customerName || t('anonymous'))),
    element('td', {}, isCorrection(payment) ? null : methodName(payment.method), tag ? element('span', { class: 'payment-tag' }, tag) : null),
    element('td', { class: 'muted' }, payment.note ? element('bdi', {}, payment.note) : ''),
    element('td', { class: 'end' }, amount(payment.amount || 0, minus ? 'minus strong' : 'strong')));
}
