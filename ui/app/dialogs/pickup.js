/* The pick-up dialog: the balance settled, then the device handed back. */
import { afterChange, api, repairPath } from '../api.js';
import { closeModal, openModal } from '../dialog.js';
import { act } from '../feedback.js';
import { element, money } from '../format.js';
import { t } from '../texts.js';
import { amountInput, confirmOverpay } from '../widgets.js';

// Hands a device back: the money first, so that a failed payment never
// leaves a repair marked as collected.
export function openPickup(r) {
  const paid = r.amountPaid || 0;
  const settle = (button, total) => act(button, async () => {
    await api(repairPath(r.id, 'payment'), { method: 'POST', body: { paid: total } });
    const handedBack = await api(repairPath(r.id, 'status'), { method: 'POST', body: { status: 'PICKED_UP' } });
    closeModal();
    afterChange(handedBack);
  });
  const amount = amountInput(paid ? String(paid) : '', String(paid));
  // The field holds the new total paid; left empty, the total stays what
  // was paid before, as its placeholder shows.
  const settlePart = (e) => {
    const reading = amount.read();
    if (reading.error) return;
    const total = reading.empty ? paid : reading.value;
    if (!confirmOverpay(total, r.price)) return;
    settle(e.currentTarget, total);
  };
  // The price goes in as its own left-to-right piece so that it reads
  // "12 500 DA" inside the Arabic question too.
  const [askBefore, ...askAfter] = t('pickupQ').split('{a}');
  const question = askAfter.length
    ? [askBefore, element('span', { class: 'ltr' }, money(r.price)), askAfter.join('{a}')]
    : [askBefore];
  const body = element('div', {},
    element('p', { class: 'pickup-question' }, question),
    element('button', {
      type: 'button', class: 'btn btn-primary pickup-full', onclick: (e) => settle(e.currentTarget, r.price),
    }, t('pickupFull')),
    element('div', { class: 'pickup-part' },
      element('div', { class: 'muted pickup-part-title' }, t('pickupPartial')),
      element('div', { class: 'pickup-part-line' },
        element('div', { class: 'pickup-amount' }, amount.box),
        element('button', {
          type: 'button', class: 'btn btn-soft pickup-confirm', onclick: settlePart,
        }, t('pickupConfirm')))));
  openModal(t('pickupTitle'), r.reference + ' · ' + r.deviceModel, body);
}
