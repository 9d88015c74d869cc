/* The pick-up dialog: the money received at the counter, then the device
   handed back, then the change to give and the receipt. */
import { afterChange, api, repairPath } from '../api.js';
import { balance } from '../arithmetic.js';
import { closeModal, openModal } from '../dialog.js';
import { act } from '../feedback.js';
import { element, money, readAmount } from '../format.js';
import { ICONS } from '../icons.js';
import { defaultMethod, methodName } from '../payments.js';
import { t } from '../texts.js';
import { amountInput, amountSentence, buttonIcon, field, methodPicker } from '../widgets.js';
import { receiptButton } from './printing.js';

// Asks for the amount received now, the balance to start with, and shows
// as it is typed what will remain or the change to give back. More than the
// balance is asked about first; only the balance is recorded and the rest
// is the change. The money goes first, so that a failed payment never
// leaves a repair marked as collected; once it is recorded, trying again
// sends only the status, never the payment twice.
export function openPickup(r) {
  const due = balance(r);
  const amount = amountInput(String(due), '0');
  const method = methodPicker(defaultMethod());
  const outcome = element('div', { class: 'pickup-after' });
  const received = () => {
    const reading = readAmount(amount.input.value);
    return reading.error ? null : reading.empty ? 0 : reading.value;
  };
  const showOutcome = () => {
    const got = received();
    outcome.classList.toggle('change', got !== null && got > due);
    outcome.replaceChildren(...(got === null ? []
      : got > due ? amountSentence('changeToGive', got - due) : amountSentence('remainingAfter', due - got)));
  };
  amount.input.addEventListener('input', showOutcome);
  showOutcome();

  let paidNow = null;
  const confirmButton = element('button', { type: 'button', class: 'btn btn-primary pickup-confirm' },
    buttonIcon(ICONS.check), t('pickupConfirm'));
  confirmButton.addEventListener('click', async () => {
    const reading = amount.read();
    if (reading.error) return;
    const got = reading.empty ? 0 : reading.value;
    const change = Math.max(0, got - due);
    if (paidNow === null && change > 0 && !confirm(t('overBalanceConfirm')
      .replace('{got}', money(got)).replace('{due}', money(due)).replace('{change}', money(change)))) return;
    await act(confirmButton, async () => {
      if (paidNow === null) {
        const recorded = got - change;
        if (recorded > 0) {
          await api(repairPath(r.id, 'payment'), { method: 'POST', body: { amount: recorded, method: method.value } });
        }
        paidNow = { recorded, change, method: method.value };
        amount.input.disabled = true;
        method.disabled = true;
      }
      const handedBack = await api(repairPath(r.id, 'status'), { method: 'POST', body: { status: 'PICKED_UP' } });
      afterChange(handedBack);
      showHandedBack(handedBack || r, paidNow);
    });
  });

  const figure = (label, value) => element('div', { class: 'pickup-figure' },
    element('div', { class: 'muted pickup-figure-label' }, label),
    element('div', { class: 'ltr pickup-figure-value' }, value));
  const body = element('div', {},
    element('div', { class: 'pickup-figures' },
      figure(t('billed'), money(r.price)),
      figure(t('paidSoFar'), money(r.amountPaid || 0)),
      figure(t('remaining'), money(due))),
    element('div', { class: 'form-grid pickup-form' },
      field(t('receivedNow'), amount.box),
      field(t('paymentMethod'), method)),
    outcome,
    element('div', { class: 'actions-row' }, confirmButton));
  openModal(t('pickupTitle'), r.reference + ' · ' + r.deviceModel, body);
  amount.input.focus();
  amount.input.select();
}

// The device is gone: what was received, the change to hand back now and
// what is still owed, with the receipt a click away.
function showHandedBack(r, paid) {
  const owed = balance(r);
  const body = element('div', { class: 'pickup-done' },
    element('div', { class: 'pickup-done-title' }, '✓ ', t('pickupDone')),
    paid.recorded > 0
      ? element('div', { class: 'pickup-done-line' }, amountSentence('receivedLine', paid.recorded), ' · ', methodName(paid.method))
      : null,
    paid.change > 0 ? element('div', { class: 'pickup-change' }, amountSentence('changeToGive', paid.change)) : null,
    owed > 0 ? element('div', { class: 'pickup-owed' }, amountSentence('owedAfter', owed)) : null,
    element('div', { class: 'actions-row' },
      element('button', { type: 'button', class: 'btn btn-ghost', onclick: closeModal }, t('close')),
      receiptButton(r, 'btn btn-primary')));
  openModal(t('pickupTitle'), r.reference + ' · ' + r.deviceModel, body);
}
