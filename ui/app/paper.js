/* The printed papers: the customer's ticket (80 mm roll or A4) and the
   label stuck on the device, drawn from a repair and the shop's settings.
   The same drawing serves the print-only page (/print.html) and printing
   from the page itself, through the window's own print function. The
   passcode is never printed. The QR code and barcode libraries are loaded
   by the page that prints. */
import { balance, faultsText } from './arithmetic.js';
import { DEFAULT_WARRANTY_DAYS, accessoryNames } from './device.js';
import { dateText, dateTimeText, element, money } from './format.js';
import { t } from './texts.js';

// The label sizes offered, width × height in millimetres; the first is the
// default.
export const LABEL_SIZES = ['50x30', '40x25', '58x40'];
const MM_PER_CSS_PX = 25.4 / 96;

function paperSettings(settings) {
  const format = settings.ticketFormat === 'A4' ? 'A4' : '80mm';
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
function isolated(text) {
  return text ? element('bdi', {}, text) : '';
}

// The customer's ticket.
function ticketPaper(r, settings) {
  const { format } = paperSettings(settings);
  const line = (label, value, cls) => (value == null || value === ''
    ? null
    : element('tr', { class: cls || null }, element('th', {}, label), element('td', {}, value)));
  const warrantyDays = r.warrantyDays ?? settings.warrantyDays ?? DEFAULT_WARRANTY_DAYS;
  const conditions = (settings.ticketConditions || '').trim() || t('conditionsDefault');
  return element('div', { class: 'paper ticket ' + (format === 'A4' ? 'a4' : 't80') },
    element('header', {},
      element('div', { class: 'shop' }, settings.storeName || 'Quorel Repair'),
      settings.phone ? element('div', { class: 'ltr' }, settings.phone) : null,
      settings.address ? element('div', { dir: 'auto' }, settings.address) : null),
    element('div', { class: 'title' }, t('ticketTitle')),
    element('div', { class: 'ref ltr' }, r.reference),
    element('div', { class: 'codes' }, qrDrawing(r.reference || r.id), barcodeDrawing(r.reference || r.id, 48)),
    element('table', { class: 'facts' },
      line(t('depositedAt'), element('span', { class: 'ltr' }, dateTimeText(r.createdAt))),
      line(t('customer'), r.customerName ? isolated(r.customerName) : t('anonymous')),
      line(t('phone'), r.customerPhone ? element('span', { class: 'ltr' }, r.customerPhone) : ''),
      line(t('model'), isolated(r.deviceModel)),
      line(t('imei'), r.imei ? element('span', { class: 'ltr' }, r.imei) : ''),
      line(t('issue'), isolated(faultsText(r))),
      line(t('accessories'), accessoryNames(r)),
      line(t('condition'), isolated(r.condition)),
      line(t('billed'), element('span', { class: 'ltr' }, money(r.price)), 'money'),
      line(t('paid'), element('span', { class: 'ltr' }, money(r.amountPaid || 0)), 'money'),
      line(t('remaining'), element('span', { class: 'ltr' }, money(balance(r))), 'money due')),
    element('div', { class: 'warranty' }, t('warrantyTitle') + ' : ' + t('warrantyShown').replace('{n}', warrantyDays)),
    element('div', { class: 'conditions' }, conditions));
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

// The page size of a paper: the label's own size, A4, or the 80 mm roll
// cut after the ticket's drawn height.
function paperPageRule(kind, settings, drawn) {
  const { format, labelWidth, labelHeight } = paperSettings(settings);
  if (kind === 'label') return `@page { size: ${labelWidth}mm ${labelHeight}mm; margin: 0; }`;
  if (format === 'A4') return '@page { size: A4; margin: 12mm; }';
  const height = Math.ceil(drawn.getBoundingClientRect().height * MM_PER_CSS_PX) + 8;
  return `@page { size: 80mm ${height}mm; margin: 4mm 4mm; }`;
}

// Draws the paper into `host` and sets the page size to print it at.
export function layPaper(host, kind, r, settings) {
  const paper = kind === 'label' ? labelPaper(r, settings) : ticketPaper(r, settings);
  host.replaceChildren(paper);
  let rule = document.getElementById('paper-page');
  if (!rule) {
    rule = element('style', { id: 'paper-page' });
    document.head.append(rule);
  }
  rule.textContent = paperPageRule(kind, settings, paper);
  return paper;
}
