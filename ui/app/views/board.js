/* The repairs board: the repairs in the shop, one column per status, and
   the one-click next step. */
import { afterChange, api, repairPath } from '../api.js';
import { faultsText, needsPickup, payStatus, perList, toRefund } from '../arithmetic.js';
import { openDrawer } from '../dialogs/drawer.js';
import { openNewRepair } from '../dialogs/new-repair.js';
import { openPickup } from '../dialogs/pickup.js';
import { readyMessageButtons } from '../dialogs/ready-message.js';
import { announce } from '../events.js';
import { act } from '../feedback.js';
import { dateText, element, money } from '../format.js';
import { ICONS } from '../icons.js';
import { boardTechnician, setBoardTechnician, shopSettings, tillVocabulary, viewMemo } from '../state.js';
import { nextStatusOf, statusColor, statusLabel } from '../statuses.js';
import { t } from '../texts.js';
import { isLate } from '../promised.js';
import { coveredReturn } from '../warranty.js';
import { amountSentence, buttonIcon, callButton, fillRows } from '../widgets.js';

// The repairs board: the repairs still in the shop, one column per status
// the till puts on the board.
export function viewRepairs() {
  const technicians = shopSettings().technicians || [];
  const filter = boardTechnician();
  const chip = (value, label) => element('button', {
    type: 'button',
    class: 'chip chip-btn' + (filter === value ? ' br' : ''),
    onclick: () => {
      setBoardTechnician(value);
      announce('filter-changed');
    },
  }, label);
  const { boardStatuses } = tillVocabulary();
  const columns = boardColumns(boardStatuses);

  return element('div', {},
    element('div', { class: 'row board-head' },
      element('button', { type: 'button', class: 'btn btn-primary', onclick: () => openNewRepair() }, buttonIcon(ICONS.plus), t('newRepair'))),
    technicians.length
      ? element('div', { class: 'row board-techs' },
        chip('', t('allTech')), technicians.map((name) => chip(name, name)))
      : null,
    element('div', { class: 'kb', 'data-scroll': 'board' }, boardStatuses.map((status) => {
      const shown = filter ? columns.get(status).filter((r) => r.technicianName === filter) : columns.get(status);
      return boardColumn(status, shown);
    })));
}

// The repairs of each column, in list order, sorted out once per version
// of the list and of the columns.
function boardColumns(boardStatuses) {
  return perList('board ' + JSON.stringify(boardStatuses), (rs) => {
    const columns = new Map(boardStatuses.map((status) => [status, []]));
    for (const r of rs) columns.get(r.status)?.push(r);
    return columns;
  });
}

// A column draws its cards in batches, as a long table draws its rows; the
// first batch reaches at least the card the last change moved there, so
// that a card moved on always shows in its new column.
const CARD_BATCH = { first: 8, next: 16 };

function boardColumn(status, repairs) {
  const moved = repairs.findIndex((r) => r.id === viewMemo().changed);
  const batch = { ...CARD_BATCH, first: Math.max(CARD_BATCH.first, moved + 1) };
  const cards = element('div');
  const end = element('div');
  const column = element('div', { class: 'col' },
    element('h3', {}, element('span', { class: 'dot', style: 'background:' + statusColor(status) }), statusLabel(status)),
    repairs.length ? [cards, end] : element('div', { class: 'empty col-empty' }, '—'));
  if (repairs.length) fillRows(cards, end, repairs, repairCard, batch);
  return column;
}

// A repair's card; one whose status has no next step has no button for it.
function repairCard(r) {
  const next = nextStatusOf(r.status);
  return element('div', { class: 'rcard', onclick: () => openDrawer(r.id) },
    element('div', { class: 'row rcard-head' },
      element('div', { class: 'mdl' }, r.deviceModel),
      element('span', { class: 'muted ltr rcard-ref' }, r.reference)),
    element('div', { class: 'iss' }, faultsText(r) || '—'),
    cardFlags(r),
    element('div', { class: 'meta' },
      element('div', { class: 'row rcard-phone' },
        r.customerPhone ? callButton(r.customerPhone) : null,
        element('span', { class: 'ltr' }, r.customerPhone || '—')),
      element('div', { class: 'row rcard-price' },
        element('b', { class: 'ltr' }, money(r.price)),
        payStatus(r) === 'PARTIAL' ? element('span', { class: 'tri', title: t('partialPayment') }, '▲') : null)),
    toRefund(r) > 0 ? element('div', { class: 'refund-due-line' }, amountSentence('toRefundShown', toRefund(r))) : null,
    r.status === 'COMPLETED' ? readyMessageButtons(r, afterChange) : null,
    next == null ? null : element('button', {
      type: 'button',
      class: 'btn btn-soft btn-sm rcard-next',
      onclick: (e) => { e.stopPropagation(); quickNext(r, next, e.currentTarget); },
    }, buttonIcon(ICONS.check), statusLabel(next)));
}

// The promised day (marked when late) and a warranty return's mark; nothing
// for a repair that has neither.
function cardFlags(r) {
  const late = isLate(r, new Date());
  const covered = !!r.warrantyOf && coveredReturn(r);
  if (!r.dueAt && !covered) return null;
  return element('div', { class: 'row rcard-flags' },
    r.dueAt
      ? element('span', { class: 'chip due-chip' + (late ? ' late' : '') },
        late ? t('late') + ' · ' : null, element('span', { class: 'ltr' }, dateText(r.dueAt)))
      : null,
    covered ? element('span', { class: 'chip warranty-chip' }, t('underWarranty')) : null);
}

// Moves a repair one step along, to `next`; handing back a device that
// still owes money goes through the pick-up dialog, which settles the
// balance first.
async function quickNext(r, next, button) {
  if (next === 'PICKED_UP' && needsPickup(r)) {
    openPickup(r);
    return;
  }
  await act(button, async () => {
    afterChange(await api(repairPath(r.id, 'status'), { method: 'POST', body: { status: next } }));
  });
}
