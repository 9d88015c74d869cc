/* The printed papers of a repair: the customer's ticket and payment
   receipt (80 mm roll or A4) and the label stuck on the device, drawn from
   a repair and the shop's settings; and the page size a paper is printed
   at. The same drawing serves the print-only page (/print.html) and
   printing from the page itself, through the window's own print function.
   The passcode is never printed. The QR code and barcode libraries are
   loaded by the page that prints. */
import { DAY_MS, balance, faultsText, toRefund } from './arithmetic.js';
import { DEFAULT_WARRANTY_DAYS, accessoryNames } from './device.js';
import { dateText, dateTimeText, element, money } from './format.js';
import { isCorrection, isRefund, lineLabel, paymentLines } from './payments.js';
import { countText, t } from './texts.js';

// The label sizes offered, width × height in millimetres; the first is the
// default.
export const LABEL_SIZES = ['50x30', '40x25', '58x40'];
const MM_PER_CSS_PX = 25.4 / 96;

// The roll or sheet a paper is printed on: "80mm" or "A4".
export function paperFormat(settings) {
  return settings.ticketFormat === 'A4' ? 'A4' : '80mm';
}

function paperSettings(settings) {
  const format = paperFormat(settings);
  const label = LABEL_SIZES.includes(settings.labelSize) ? settings.labelSize : LABEL_SIZES[0];
  const [labelWidth, labelHeight] = label.split('x').map(Number);
  return { format, labelWidth, labelHeight };
}

// The repair's reference as a QR code: an SVG drawing of its dark modules.
function qrDrawing(text) {
  const code = window.qrcode(0, 'M');
  code.addData(text);
  code.make();
  const count = code.getModuleCount();
  let path = '';
  for (let row = 0; row < count; row++) {
    for (let col = 0; col < count; col++) {
      if (code.isDark(row, col)) path += `M${col} ${row}h1v1h-1z`;
    }
  }
  const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
  svg.setAttribute('viewBox', `0 0 ${count} ${count}`);
  svg.setAttribute('class', 'qr');
  svg.setAttribute('shape-rendering', 'crispEdges');
  const drawn = document.createElementNS(svg.namespaceURI, 'path');
  drawn.setAttribute('d', path);
  svg.append(drawn);
  return svg;
}

// The reference as a Code 128 barcode; nothing for a reference that Code
// 128 cannot carry (letters outside ASCII).
function barcodeDrawing(text, height) {
  const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
  svg.setAttribute('class', 'barcode');
  try {
    window.JsBarcode(svg, text, { format: 'CODE128', displayValue: false, margin: 0, height, width: 2 });
  } catch {
    return null;
  }
  return svg;
}

// Text typed at the counter keeps its own direction inside either language.
export function isolated(text) {
  return text ? element('bdi', {}, text) : '';
}

// A row of a paper's table of facts: its label, then its value; none for
// an empty value.
export function factLine(label, value, cls) {
  return value == null || value === ''
    ? null
    : element('tr', { class: cls || null }, element('th', {}, label), element('td', {}, value));
}

// The shop's name, phone and address, atop every paper but the label.
export function shopHeader(settings) {
  return element('header', {},
    element('div', { class: 'shop' }, settings.storeName || 'Quorel Repair'),
    settings.phone ? element('div', { class: 'ltr' }, settings.phone) : null,
    settings.address ? element('div', { dir: 'auto' }, settings.address) : null);
}

// The class of a paper drawn on the roll or on A4.
export function formatClass(format) {
  return format === 'A4' ? 'a4' : 't80';
}

const amountCell = (amount) => element('span', { class: 'ltr' }, money(amount));

// The customer's ticket.
function ticketPaper(r, settings) {
  const { format } = paperSettings(settings);
  const warrantyDays = warrantyOf(r, settings);
  const conditions = (settings.ticketConditions || '').trim() || t('conditionsDefault');
  return element('div', { class: 'paper ticket ' + formatClass(format) },
    shopHeader(settings),
    element('div', { class: 'title' }, t('ticketTitle')),
    element('div', { class: 'ref ltr' }, r.reference),
    element('div', { class: 'codes' }, qrDrawing(r.reference || r.id), barcodeDrawing(r.reference || r.id, 48)),
    element('table', { class: 'facts' },
      factLine(t('depositedAt'), element('span', { class: 'ltr' }, dateTimeText(r.createdAt))),
      factLine(t('customer'), r.customerName ? isolated(r.customerName) : t('anonymous')),
      factLine(t('phone'), r.customerPhone ? element('span', { class: 'ltr' }, r.customerPhone) : ''),
      factLine(t('model'), isolated(r.deviceModel)),
      factLine(t('imei'), r.imei ? element('span', { class: 'ltr' }, r.imei) : ''),
      factLine(t('issue'), isolated(faultsText(r))),
      factLine(t('accessories'), accessoryNames(r)),
      factLine(t('condition'), isolated(r.condition)),
      factLine(t('billed'), amountCell(r.price), 'money'),
      factLine(t('paid'), amountCell(r.amountPaid || 0), 'money'),
      factLine(t('remaining'), amountCell(balance(r)), 'money due')),
    element('div', { class: 'warranty' }, t('warrantyTitle') + ' : ' + countText('warrantyShown', warrantyDays)),
    element('div', { class: 'conditions' }, conditions));
}

function warrantyOf(r, settings) {
  return r.warrantyDays ?? settings.warrantyDays ?? DEFAULT_WARRANTY_DAYS;
}

// The receipt of a repair's payments: each line with its time and method,
// refunds and corrections named as such, then where the money stands; once
// the device is handed back, the day its warranty ends.
function receiptPaper(r, settings) {
  const { format } = paperSettings(settings);
  const lines = paymentLines(r);
  const lineName = (p) => [lineLabel(p), p.note ? element('div', { class: 'line-note' }, isolated(p.note)) : null];
  const owedBack = toRefund(r);
  const warrantyDays = warrantyOf(r, settings);
  const handedBack = r.status === 'PICKED_UP' ? new Date(r.statusChangedAt).getTime() : NaN;
  const warrantyEnd = Number.isFinite(handedBack) && warrantyDays > 0
    ? dateText(new Date(handedBack + warrantyDays * DAY_MS).toISOString())
    : '';
  return element('div', { class: 'paper ticket receipt ' + formatClass(format) },
    shopHeader(settings),
    element('div', { class: 'title' }, t('receiptTitle')),
    element('div', { class: 'ref ltr' }, r.reference),
    element('table', { class: 'facts' },
      factLine(t('printedAt'), element('span', { class: 'ltr' }, dateTimeText(new Date().toISOString()))),
      factLine(t('customer'), r.customerName ? isolated(r.customerName) : t('anonymous')),
      factLine(t('phone'), r.customerPhone ? element('span', { class: 'ltr' }, r.customerPhone) : ''),
      factLine(t('model'), isolated(r.deviceModel)),
      factLine(t('imei'), r.imei ? element('span', { class: 'ltr' }, r.imei) : '')),
    element('table', { class: 'lines' },
      element('tbody', {}, lines.map((p) => element('tr', { class: isRefund(p) || isCorrection(p) ? 'minus' : null },
        element('td', { class: 'line-time' }, element('span', { class: 'ltr' }, dateTimeText(p.receivedAt))),
        element('td', { class: 'line-method' }, lineName(p)),
        element('td', { class: 'line-amount' }, amountCell(p.amount || 0)))))),
    element('table', { class: 'facts totals' },
      factLine(t('billed'), amountCell(r.price), 'money'),
      factLine(t('totalPaid'), amountCell(r.amountPaid || 0), 'money'),
      owedBack > 0
        ? factLine(t('toRefund'), amountCell(owedBack), 'money due')
        : factLine(t('remaining'), amountCell(balance(r)), 'money due')),
    warrantyEnd ? element('div', { class: 'warranty' }, t('warrantyUntil') + ' : ', element('span', { class: 'ltr' }, warrantyEnd)) : null);
}

// The label stuck on the device.
function labelPaper(r, settings) {
  const { labelWidth, labelHeight } = paperSettings(settings);
  const firstName = String(r.customerName || '').trim().split(/\s+/)[0] || '';
  const label = element('div', { class: 'paper label' },
    element('div', { class: 'label-ref ltr' }, r.reference),
    barcodeDrawing(r.reference || r.id, 30),
    element('div', { class: 'label-model' }, isolated(r.deviceModel)),
    element('div', { class: 'label-who' },
      firstName ? isolated(firstName) : null,
      r.customerPhone ? element('span', { class: 'ltr' }, r.customerPhone) : null),
    element('div', { class: 'label-date ltr' }, dateText(r.createdAt)));
  label.style.width = labelWidth + 'mm';
  label.style.height = labelHeight + 'mm';
  return label;
}

// The page size of a paper on the roll or on A4: A4, or the 80 mm roll
// cut after the paper's drawn height.
function formatPageRule(format, drawn) {
  if (format === 'A4') return '@page { size: A4; margin: 12mm; }';
  const height = Math.ceil(drawn.getBoundingClientRect().height * MM_PER_CSS_PX) + 8;
  return `@page { size: 80mm ${height}mm; margin: 4mm 4mm; }`;
}

// Puts `paper` alone into `host`, with the page size to print it at.
export function placePaper(host, paper, pageRule) {
  host.replaceChildren(paper);
  let rule = document.getElementById('paper-page');
  if (!rule) {
    rule = element('style', { id: 'paper-page' });
    document.head.append(rule);
  }
  rule.textContent = typeof pageRule === 'function' ? pageRule(paper) : pageRule;
  return paper;
}

// Places a paper drawn for the roll or A4 (see placePaper).
export function placeFormatted(host, paper, format) {
  return placePaper(host, paper, (drawn) => formatPageRule(format, drawn));
}

// Draws a repair's paper, 'ticket', 'receipt' or 'label', into `host` and
// sets the page size to print it at.
export function layPaper(host, kind, r, settings) {
  if (kind === 'label') {
    const { labelWidth, labelHeight } = paperSettings(settings);
    return placePaper(host, labelPaper(r, settings), `@page { size: ${labelWidth}mm ${labelHeight}mm; margin: 0; }`);
  }
  const paper = kind === 'receipt' ? receiptPaper(r, settings) : ticketPaper(r, settings);
  return placeFormatted(host, paper, paperFormat(settings));
}
