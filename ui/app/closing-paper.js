/* The printed closing of a day (see closing.js), on the 80 mm roll or on
   A4: the shop, the day, what each method received, the refunds, the
   corrections and the net, the devices and the cost lines of the day, then
   every payment line behind the figures. */
import { dayBegins } from './arithmetic.js';
import { dateText, dateTimeText, element, money, timeText } from './format.js';
import { factLine, formatClass, isolated, placeFormatted, shopHeader } from './paper.js';
import { isCorrection, isRefund, lineLabel, methodName } from './payments.js';
import { t } from './texts.js';

const amountCell = (amount) => element('span', { class: 'ltr' }, money(amount));

function closingPaper(closing, settings, format) {
  const day = dateText(new Date(dayBegins(closing.day)).toISOString());
  return element('div', { class: 'paper ticket closing ' + formatClass(format) },
    shopHeader(settings),
    element('div', { class: 'title' }, t('closing')),
    element('div', { class: 'ref ltr' }, day),
    element('table', { class: 'facts' },
      factLine(t('printedAt'), element('span', { class: 'ltr' }, dateTimeText(new Date().toISOString())))),
    element('table', { class: 'facts totals' },
      closing.methods.filter((m) => m.received).map((m) => factLine(methodName(m.method), amountCell(m.received), 'money')),
      factLine(t('received'), amountCell(closing.received), 'money sum'),
      factLine(t('refunds'), amountCell(closing.refunds), 'money'),
      closing.corrections ? factLine(t('corrections'), amountCell(closing.corrections), 'money') : null,
      factLine(t('netOfDay'), amountCell(closing.net), 'money due')),
    element('table', { class: 'facts' },
      factLine(t('devicesIn'), element('span', { class: 'ltr' }, closing.devicesIn), 'money'),
      factLine(t('devicesOut'), element('span', { class: 'ltr' }, closing.devicesOut), 'money'),
      factLine(t('costsOfDay'), amountCell(closing.costsTotal), 'money')),
    element('div', { class: 'section' }, t('closingPayments')),
    closing.lines.length
      ? element('table', { class: 'lines' }, element('tbody', {}, closing.lines.map(({ repair, payment }) => element('tr', {
        class: isRefund(payment) || isCorrection(payment) ? 'minus' : null,
      },
      element('td', { class: 'line-time' }, element('span', { class: 'ltr' }, timeText(payment.receivedAt))),
      element('td', { class: 'line-who' },
        element('span', { class: 'ltr line-ref' }, repair.reference), ' · ', lineLabel(payment),
        repair.customerName ? element('div', { class: 'line-note' }, isolated(repair.customerName)) : null),
      element('td', { class: 'line-amount' }, amountCell(payment.amount || 0))))))
      : element('div', { class: 'line-none' }, t('noData')));
}

// Draws the closing into `host` and sets the page size to print it at.
export function layClosing(host, closing, settings, format) {
  const shape = format === 'A4' ? 'A4' : '80mm';
  return placeFormatted(host, closingPaper(closing, settings, shape), shape);
}
