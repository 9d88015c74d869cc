/* The repair drawer: status (with the reason a device is not repaired),
   details, the promised day, warranty returns, money, the paid correction,
   the payments, the parts bought and the deletion. */
import { afterChange, api, dropRepair, repairPath } from '../api.js';
import { balance, faultsText, margin, needsPickup, payStatus, toRefund, totalCost } from '../arithmetic.js';
import { closeModal, openModal } from '../dialog.js';
import { act, toast } from '../feedback.js';
import { dateText, dateTimeText, element, money } from '../format.js';
import { ICONS } from '../icons.js';
import { tillVocabulary } from '../state.js';
import { statusLabel } from '../statuses.js';
import { t } from '../texts.js';
import { isLate } from '../promised.js';
import { coveredReturn, returnedRepair, underWarranty, warrantyReturns } from '../warranty.js';
import { amountInput, buttonIcon, callButton, confirmOverpay, statusBadge } from '../widgets.js';
import { deviceDetailCells, readPasscode } from './device-details.js';
import { paymentsCard } from './drawer-payments.js';
import { openEdit } from './edit.js';
import { openNewRepair } from './new-repair.js';
import { openPickup } from './pickup.js';
import { printButtons } from './printing.js';
import { readyMessageButtons } from './ready-message.js';

// After a change made from a dialog: the view redrawn behind it, then the
// repair's drawer afresh from the till's answer.
async function reopenDrawer(repair) {
  afterChange(repair);
  // A repair deleted meanwhile answers nothing: its drawer simply goes.
  if (repair) await showDrawer(repair.id, repair);
  else closeModal();
}

// Opens the drawer from a row or card; a failed reading says so.
export function openDrawer(id) {
  return act(null, () => showDrawer(id));
}

// `known` is the repair as a change just answered it, saving a request.
async function showDrawer(id, known) {
  const r = known || await api(repairPath(id));
  const status = element('select', {
    class: 'input drawer-status',
    onchange: async (e) => {
      const select = e.target;
      const chosen = select.value;
      if (chosen === r.status) return;
      if (chosen === 'PICKED_UP' && needsPickup(r)) {
        closeModal();
        openPickup(r);
        return;
      }
      if (chosen === 'NOT_REPAIRED') {
        askReason(r, select, reasonBox);
        return;
      }
      const done = await act(select, async () => {
        await reopenDrawer(await api(repairPath(r.id, 'status'), { method: 'POST', body: { status: chosen } }));
      });
      if (!done) select.value = r.status;
    },
  }, statusChoices(r.status).map((s) => element('option', { value: s, selected: s === r.status ? '' : null }, statusLabel(s))));

  const reasonBox = element('div', { class: 'reason-box hidden' });
  const label = (text) => element('div', { class: 'muted drawer-label' }, text);
  const cell = (text, value, full) => element('div', { class: full ? 'drawer-wide' : null },
    label(text), element('div', { class: 'drawer-value' }, value));
  const info = element('div', { class: 'card p drawer-card' },
    element('div', { class: 'drawer-facts' },
      cell(t('issue'), faultsText(r), true),
      cell(t('customer'), r.customerName || t('anonymous')),
      cell(t('phone'), r.customerPhone
        ? element('div', { class: 'drawer-phone' }, callButton(r.customerPhone), element('span', { class: 'ltr' }, r.customerPhone))
        : '—'),
      cell(t('technician'), r.technicianName || '—'),
      cell(t('depositedAt'), element('span', { class: 'ltr' }, dateTimeText(r.createdAt) || '—')),
      r.dueAt ? cell(t('promisedDay'), promisedValue(r)) : null,
      r.notRepairedReason ? cell(t('notRepairedReason'), element('span', { class: 'drawer-reason' }, r.notRepairedReason), true) : null,
      warrantyLinks(r, cell),
      r.notes ? cell(t('notes'), r.notes, true) : null,
      ...deviceDetailCells(r, cell),
      r.readyMessageAt ? cell(t('readySentAt'), element('span', { class: 'ltr' }, dateTimeText(r.readyMessageAt))) : null),
    r.status === 'COMPLETED' ? readyMessageButtons(r, (stamped) => reopenDrawer(stamped)) : null,
    printButtons(r),
    r.status === 'PICKED_UP'
      ? element('button', { type: 'button', class: 'btn btn-soft btn-sm warranty-return', onclick: () => startWarrantyReturn(r) }, t('warrantyReturn'))
      : null,
    element('button', { type: 'button', class: 'btn btn-ghost btn-sm drawer-edit', onclick: (ev) => act(ev.currentTarget, async () => editRepair(r)) }, t('edit')));

  const profit = margin(r);
  const figure = (text, value, color) => element('div', { class: 'drawer-figure' },
    element('div', { class: 'muted drawer-figure-label' }, text),
    element('div', { class: 'ltr drawer-figure-value', style: 'color:' + color }, value));
  // Paid exactly: nothing more to take, nothing to correct. A repair paid
  // beyond its price stays open, so that a mistyped sum can be corrected.
  const locked = payStatus(r) === 'PAID' && r.price != null && toRefund(r) === 0;
  const paidBox = element('div', { class: 'paid-box' });
  const showPaid = () => paidBox.replaceChildren(
    element('div', { class: 'paid-title' }, t('paid')),
    element('div', { class: 'paid-line' },
      element('span', { class: 'ltr paid-amount' }, money(r.amountPaid || 0)),
      locked ? null : element('button', { type: 'button', class: 'btn btn-ghost btn-sm paid-correct', onclick: () => correctPaid(r, paidBox, showPaid) }, t('correctPaid'))));
  showPaid();
  const owedBack = toRefund(r);
  const remainingBox = owedBack > 0
    ? element('div', { class: 'remaining-box refund-due' },
      element('div', { class: 'muted remaining-label' }, t('toRefund')),
      element('div', { class: 'remaining-line' }, element('span', { class: 'ltr remaining-amount' }, money(owedBack))))
    : element('div', { class: 'remaining-box' },
      element('div', { class: 'muted remaining-label' }, t('remaining')),
      element('div', { class: 'remaining-line' },
        element('span', { class: 'ltr remaining-amount' }, money(balance(r))),
        payStatus(r) === 'PARTIAL' ? element('span', { class: 'tri' }, '▲') : null));
  const moneyCard = element('div', { class: 'card p drawer-card' },
    element('div', { class: 'drawer-figures' },
      figure(t('billed'), money(r.price), '#0f172a'),
      figure(t('cost'), money(totalCost(r)), '#0f172a'),
      figure(t('profit'), money(profit), (profit ?? 0) >= 0 ? '#059669' : '#dc2626')),
    element('div', { class: 'drawer-balances' }, paidBox, remainingBox),
    locked
      ? element('div', { class: 'payment-locked' },
        '✓ ' + t('paymentLocked'))
      : null);

  const body = element('div', {},
    element('div', { class: 'card p drawer-head' },
      element('div', {}, label(t('status')), statusBadge(r.status)),
      status),
    reasonBox,
    info,
    moneyCard,
    paymentsCard(r, locked, reopenDrawer),
    costLines(r),
    element('button', {
      type: 'button', class: 'btn btn-danger drawer-delete', onclick: (e) => deleteRepair(r, e.currentTarget),
    }, t('del')));
  openModal(r.deviceModel, r.reference, body);
}

// "Non réparé" asks why, in the drawer (the answer may stay empty); the
// reason goes with the status. Cancelling puts the status back.
function askReason(r, select, box) {
  const reason = element('textarea', { class: 'input reason-input', rows: '2', maxlength: '500', placeholder: t('notRepairedReasonPh') });
  const cancel = () => {
    select.value = r.status;
    box.classList.add('hidden');
    box.replaceChildren();
  };
  const confirmButton = element('button', { type: 'button', class: 'btn btn-primary btn-sm reason-save' }, t('save'));
  confirmButton.addEventListener('click', () => act(confirmButton, async () => {
    const body = { status: 'NOT_REPAIRED', reason: reason.value.trim() };
    await reopenDrawer(await api(repairPath(r.id, 'status'), { method: 'POST', body }));
  }));
  box.replaceChildren(
    element('label', { class: 'label' }, t('notRepairedReason'), element('span', { class: 'hint' }, ' — ' + t('optional'))),
    reason,
    element('div', { class: 'reason-actions' },
      confirmButton,
      element('button', { type: 'button', class: 'btn btn-ghost btn-sm', onclick: cancel }, t('cancel'))));
  box.classList.remove('hidden');
  reason.focus();
}

// The promised day, marked once it is over and the repair still open.
function promisedValue(r) {
  const late = isLate(r, new Date());
  return element('span', { class: 'promised' + (late ? ' late' : '') },
    element('span', { class: 'ltr' }, dateText(r.dueAt)), late ? ' · ' + t('late') : null);
}

// The repair a warranty return was made for, and the returns made for
// this one, each opening its own drawer.
function warrantyLinks(r, cell) {
  const link = (other) => element('button', {
    type: 'button', class: 'link-btn warranty-link', onclick: () => openDrawer(other.id),
  }, element('span', { class: 'ltr' }, other.reference));
  const first = returnedRepair(r);
  const returns = warrantyReturns(r);
  return [
    r.warrantyOf
      ? cell(t('warrantyReturnOf'), [first ? link(first) : element('span', { class: 'ltr' }, r.warrantyOf),
        coveredReturn(r) ? element('span', { class: 'chip warranty-chip' }, t('underWarranty')) : null])
      : null,
    returns.length ? cell(t('warrantyReturns'), returns.map(link)) : null,
  ];
}

// The new-repair form filled from a repair handed back: its customer,
// device and IMEI, tied to it; inside its warranty the price starts at 0.
function startWarrantyReturn(r) {
  closeModal();
  openNewRepair({
    customerName: r.customerName || '',
    customerPhone: r.customerPhone || '',
    deviceModel: r.deviceModel || '',
    imei: r.imei || '',
    price: underWarranty(r, Date.now()) ? 0 : null,
    warrantyOf: r.id,
    warrantyReference: r.reference,
  });
}

// The statuses the drawer offers: the till's, and the repair's own when the
// till does not list it, so that the list shows where the repair stands.
function statusChoices(current) {
  const { statuses } = tillVocabulary();
  return statuses.includes(current) ? statuses : [...statuses, current];
}

// The edit dialog, filled with the repair and its passcode; it leads back
// to the drawer.
async function editRepair(r) {
  openEdit({ ...r, passcode: await readPasscode(r.id) }, {
    onSaved: reopenDrawer,
    onCancel: () => openDrawer(r.id),
  });
}

// Corrects the whole amount paid in place, in the drawer's paid box, for a
// mistake: the till records the difference as a correction, not as money
// received. An empty field means nothing paid, a refused amount sends
// nothing.
function correctPaid(r, box, showPaid) {
  const amount = amountInput(String(r.amountPaid || 0));
  const save = element('button', { type: 'button', class: 'btn btn-primary btn-sm' }, buttonIcon(ICONS.check), t('save'));
  save.addEventListener('click', async () => {
    const reading = amount.read();
    if (reading.error) return;
    const paid = reading.empty ? 0 : reading.value;
    if (!confirmOverpay(paid, r.price)) return;
    await act(save, async () => {
      await reopenDrawer(await api(repairPath(r.id, 'payment'), { method: 'POST', body: { paid } }));
    });
  });
  box.replaceChildren(
    element('div', { class: 'paid-edit-title' }, t('editPaid')),
    element('div', { class: 'muted paid-edit-hint' }, t('correctionHint')),
    amount.box,
    element('div', { class: 'paid-edit-actions' },
      save,
      element('button', { type: 'button', class: 'btn btn-ghost btn-sm', onclick: showPaid }, t('cancel'))));
  amount.input.focus();
  amount.input.select();
}

// The parts bought for the repair, in the order added, and the form that
// adds one: a line needs what was bought and a readable amount.
function costLines(r) {
  const lines = r.costs || [];
  const label = element('input', { class: 'input', type: 'text', placeholder: t('costLabel'), maxlength: '120' });
  const amount = amountInput('', t('costAmount'));
  const add = element('button', { type: 'button', class: 'btn btn-primary btn-sm' }, buttonIcon(ICONS.plus), t('addCost'));
  const submit = async () => {
    const what = label.value.trim();
    if (!what) {
      label.focus();
      return;
    }
    const reading = amount.read();
    if (reading.error || reading.empty) {
      amount.input.focus();
      return;
    }
    await act(add, async () => {
      const repair = await api(repairPath(r.id, 'cost'), { method: 'POST', body: { label: what, amount: reading.value } });
      toast(t('costAdded'));
      await reopenDrawer(repair);
    });
  };
  add.addEventListener('click', submit);
  for (const input of [label, amount.input]) {
    input.addEventListener('keydown', (e) => { if (e.key === 'Enter') submit(); });
  }
  return element('div', { class: 'card p cost-lines' },
    element('div', { class: 'card-t' }, t('costLines')),
    lines.length
      ? element('ul', { class: 'cost-list' }, lines.map((c) => element('li', { class: 'cost-line' },
        element('span', {}, c.label || '—'), element('span', { class: 'ltr cost-amount' }, money(c.amount || 0)))))
      : element('div', { class: 'muted cost-none' }, t('noCostLines')),
    element('div', { class: 'cost-form' }, label, amount.box, add));
}

async function deleteRepair(r, button) {
  if (!confirm(t('deleteConfirm'))) return;
  await act(button, async () => {
    await api(repairPath(r.id), { method: 'DELETE' });
    closeModal();
    toast(t('del'));
    dropRepair(r.id);
    afterChange(null);
  });
}
