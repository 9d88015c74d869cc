/* The drawer's payments: every line of the repair's journal (time, amount,
   method, note; refunds in red, corrections marked), the receipt, and the
   forms that add a payment and record a refund. */
import { api, repairPath } from '../api.js';
import { balance, toRefund } from '../arithmetic.js';
import { act, toast } from '../feedback.js';
import { dateTimeText, element, money } from '../format.js';
import { ICONS } from '../icons.js';
import { defaultMethod, isCorrection, isRefund, methodName, paymentLines } from '../payments.js';
import { t } from '../texts.js';
import { amountInput, buttonIcon, confirmOverpay, methodPicker } from '../widgets.js';
import { receiptButton } from './printing.js';

// `locked`: the repair is paid in full, so no payment is added to it; nor
// is one to a repair paid beyond its price, which offers the refund instead.
// `reopen` takes the repair as a change answered it.
export function paymentsCard(r, locked, reopen) {
  const lines = paymentLines(r);
  const owedBack = toRefund(r);
  const formBox = element('div', { class: 'payment-form-box' });
  const actions = element('div', { class: 'payment-actions' },
    locked || owedBack > 0 ? null : element('button', {
      type: 'button', class: 'btn btn-soft btn-sm add-payment',
      onclick: () => showForm(paymentForm(r, reopen, closeForm)),
    }, buttonIcon(ICONS.plus), t('addPayment')),
    owedBack > 0 ? element('button', {
      type: 'button', class: 'btn btn-danger btn-sm refund-payment',
      onclick: () => showForm(refundForm(r, reopen, closeForm)),
    }, t('refund')) : null);
  function showForm(form) {
    actions.classList.add('hidden');
    formBox.replaceChildren(form.box);
    form.focus();
  }
  function closeForm() {
    formBox.replaceChildren();
    actions.classList.remove('hidden');
  }
  return element('div', { class: 'card p payments-card' },
    element('div', { class: 'payments-head' },
      element('div', { class: 'card-t' }, t('payments')),
      lines.length ? receiptButton(r) : null),
    lines.length
      ? element('ul', { class: 'payment-list' }, lines.map(paymentLine))
      : element('div', { class: 'muted payment-none' }, t('noPayments')),
    actions,
    formBox);
}

function paymentLine(p) {
  const tag = isCorrection(p) ? t('correctionTag') : isRefund(p) ? t('refundTag') : null;
  return element('li', { class: 'payment-line' + (isRefund(p) ? ' refund' : '') + (isCorrection(p) ? ' correction' : '') },
    element('span', { class: 'ltr payment-time' }, dateTimeText(p.receivedAt)),
    element('span', { class: 'payment-what' },
      // A correction moved no money, so it names no method.
      isCorrection(p) ? null : element('span', { class: 'payment-method' }, methodName(p.method)),
      tag ? element('span', { class: 'payment-tag' }, tag) : null,
      p.note ? element('span', { class: 'muted payment-note' }, element('bdi', {}, p.note)) : null),
    element('span', { class: 'ltr payment-amount' }, money(p.amount || 0)));
}

// An amount, its method and a note, with a button that sends them through
// `send(amount, method, note)` once the amount reads and `check(amount)`
// gives '' (a text is a refusal to show; false, a question declined).
function moneyForm({ title, start, confirmText, confirmClass, check, send, onCancel }) {
  const amount = amountInput(start ? String(start) : '', '0');
  const method = methodPicker(defaultMethod());
  const note = element('input', { class: 'input payment-note-input', type: 'text', maxlength: '200', placeholder: t('paymentNote') });
  const refusal = element('div', { class: 'form-note bad' });
  const save = element('button', { type: 'button', class: 'btn btn-sm ' + confirmClass }, buttonIcon(ICONS.check), confirmText);
  save.addEventListener('click', async () => {
    refusal.textContent = '';
    const reading = amount.read();
    if (reading.error) return;
    if (reading.empty || reading.value === 0) {
      amount.input.focus();
      return;
    }
    const why = check(reading.value);
    if (why) refusal.textContent = why;
    if (why !== '') return;
    await act(save, () => send(reading.value, method.value, note.value.trim()));
  });
  return {
    box: element('div', { class: 'payment-form' },
      element('div', { class: 'payment-form-title' }, title),
      element('div', { class: 'payment-form-fields' }, amount.box, method, note),
      refusal,
      element('div', { class: 'paid-edit-actions' }, save,
        element('button', { type: 'button', class: 'btn btn-ghost btn-sm', onclick: onCancel }, t('cancel')))),
    focus: () => {
      amount.input.focus();
      amount.input.select();
    },
  };
}

// Money received now, the balance to start with; past the price it asks.
function paymentForm(r, reopen, onCancel) {
  return moneyForm({
    title: t('addPayment'),
    start: balance(r),
    confirmText: t('save'),
    confirmClass: 'btn-primary',
    onCancel,
    check: (amount) => (confirmOverpay((r.amountPaid || 0) + amount, r.price) ? '' : false),
    send: async (amount, method, note) => {
      const repair = await api(repairPath(r.id, 'payment'), { method: 'POST', body: { amount, method, ...(note ? { note } : {}) } });
      toast(t('paymentAdded'));
      await reopen(repair);
    },
  });
}

// Money given back, what is owed back to start with; never more than was
// paid. The amount is typed as it is counted and recorded negative.
function refundForm(r, reopen, onCancel) {
  const paid = r.amountPaid || 0;
  return moneyForm({
    title: t('refund'),
    start: toRefund(r),
    confirmText: t('refundConfirm'),
    confirmClass: 'btn-danger',
    onCancel,
    check: (amount) => (amount > paid ? t('refundTooMuch').replace('{a}', money(paid)) : ''),
    send: async (amount, method, note) => {
      const repair = await api(repairPath(r.id, 'payment'), { method: 'POST', body: { amount: -amount, method, ...(note ? { note } : {}) } });
      toast(t('refundDone'));
      await reopen(repair);
    },
  });
}
