/* Printing a repair's ticket or label from the page: the paper is drawn
   into a print area that only the printout shows, with its own page size,
   and handed to the window's print function, so any installed printer
   works. Offered in the drawer and right after a repair is recorded. */
import { act } from '../feedback.js';
import { element } from '../format.js';
import { loadScript } from '../libraries.js';
import { layPaper } from '../paper.js';
import { shopSettings } from '../state.js';
import { t } from '../texts.js';

// How long the offer to print stays after a repair is recorded.
const PRINT_OFFER_MS = 20000;

async function printPaper(kind, r) {
  await Promise.all([loadScript('/vendor/qrcode.js'), loadScript('/vendor/JsBarcode.all.min.js')]);
  let area = document.getElementById('print-area');
  if (!area) {
    area = element('div', { id: 'print-area' });
    document.body.append(area);
  }
  layPaper(area, kind, r, shopSettings());
  document.body.classList.add('printing');
  // The area is kept until the next paper, so that a printer dialog that
  // renders late still finds it.
  window.addEventListener('afterprint', () => document.body.classList.remove('printing'), { once: true });
  window.print();
}

export function printButtons(r) {
  const button = (kind, text) => element('button', {
    type: 'button', class: 'btn btn-ghost btn-sm', 'data-paper': kind,
    onclick: (e) => {
      e.stopPropagation();
      act(e.currentTarget, () => printPaper(kind, r));
    },
  }, text);
  return element('div', { class: 'print-buttons' }, button('ticket', t('printTicket')), button('label', t('printLabel')));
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
  document.body.append(offer);
  printOfferTimer = setTimeout(() => offer.remove(), PRINT_OFFER_MS);
}
