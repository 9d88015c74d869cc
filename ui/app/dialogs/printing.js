/* Printing from the page: a repair's ticket, label or payment receipt, and
   a day's closing. The paper is drawn into a print area that only the
   printout shows, with its own page size, and handed to the window's print
   function, so any installed printer works. The ticket and label are
   offered in the drawer and right after a repair is recorded; the receipt
   after a payment and at pick-up. */
import { layClosing } from '../closing-paper.js';
import { act } from '../feedback.js';
import { element } from '../format.js';
import { loadScript } from '../libraries.js';
import { layPaper } from '../paper.js';
import { shopSettings } from '../state.js';
import { t } from '../texts.js';

// How long the offer to print stays after a repair is recorded.
const PRINT_OFFER_MS = 20000;

// Draws a paper with `lay`, given the print area, and prints it.
function printLaid(lay) {
  let area = document.getElementById('print-area');
  if (!area) {
    area = element('div', { id: 'print-area' });
    document.body.append(area);
  }
  lay(area);
  document.body.classList.add('printing');
  // The area is kept until the next paper, so that a printer dialog that
  // renders late still finds it.
  window.addEventListener('afterprint', () => document.body.classList.remove('printing'), { once: true });
  window.print();
}

// `kind` is 'ticket', 'label' or 'receipt'; the first two carry the
// reference's codes.
async function printPaper(kind, r) {
  if (kind !== 'receipt') {
    await Promise.all([loadScript('/vendor/qrcode.js'), loadScript('/vendor/JsBarcode.all.min.js')]);
  }
  printLaid((area) => layPaper(area, kind, r, shopSettings()));
}

// A day's closing (closing.js), on the 80 mm roll or A4.
export function printClosing(closing, format) {
  printLaid((area) => layClosing(area, closing, shopSettings(), format));
}

function paperButton(kind, r, text, cls = 'btn btn-ghost btn-sm') {
  return element('button', {
    type: 'button', class: cls, 'data-paper': kind,
    onclick: (e) => {
      e.stopPropagation();
      act(e.currentTarget, () => printPaper(kind, r));
    },
  }, text);
}

export function printButtons(r) {
  return element('div', { class: 'print-buttons' }, paperButton('ticket', r, t('printTicket')), paperButton('label', r, t('printLabel')));
}

// The receipt of the repair's payments as it stands in `r`.
export function receiptButton(r, cls) {
  return paperButton('receipt', r, t('printReceipt'), cls);
}

// After a repair is recorded: its ticket and label a click away.
let printOfferTimer = null;
export function offerPrint(r) {
  document.getElementById('print-offer')?.remove();
  clearTimeout(printOfferTimer);
  const offer = element('div', { id: 'print-offer', class: 'print-offer' },
    element('span', { class: 'ltr' }, r.reference),
    printButtons(r),
    element('button', { type: 'button', class: 'btn btn-ghost btn-sm', onclick: () => offer.remove() }, '✕'));
  const topbar = document.querySelector('.main > .topbar');
  if (topbar) topbar.after(offer);
  else document.body.append(offer);
  printOfferTimer = setTimeout(() => offer.remove(), PRINT_OFFER_MS);
}
