/* A customer's dialog: every repair they brought, newest first, with its
   status and money, the totals, and a new repair for them. */
import { balance } from '../arithmetic.js';
import { customerList, customerTotals } from '../customers.js';
import { closeModal, openModal } from '../dialog.js';
import { dateText, element, money } from '../format.js';
import { ICONS } from '../icons.js';
import { t } from '../texts.js';
import { buttonIcon, callButton, statusBadge } from '../widgets.js';
import { actionsRow } from './common.js';
import { openDrawer } from './drawer.js';
import { openNewRepair } from './new-repair.js';

// `key` names the customer in customerList; one gone meanwhile opens nothing.
export function openCustomer(key) {
  const c = customerList().find((entry) => entry.key === key);
  if (!c) return;
  const totals = customerTotals(c.repairs);
  const ltr = (text) => element('span', { class: 'ltr' }, text);
  const rows = c.repairs.map((r) => element('tr', { class: 'customer-repair', onclick: () => openDrawer(r.id) },
    element('td', {}, ltr(r.reference)),
    element('td', {}, ltr(dateText(r.createdAt))),
    element('td', {}, element('bdi', {}, r.deviceModel)),
    element('td', {}, statusBadge(r.status)),
    element('td', { class: 'end' }, ltr(money(r.price))),
    element('td', { class: 'end' }, ltr(money(r.amountPaid || 0))),
    element('td', { class: 'end' }, ltr(money(balance(r))))));
  const total = (key, value) => element('div', {}, element('div', { class: 'l' }, t(key)), element('div', { class: 'v ltr' }, value));
  const body = element('div', { class: 'customer-view' },
    c.phone ? element('div', { class: 'row client-phone' }, callButton(c.phone), ltr(c.phone)) : null,
    element('div', { class: 'sumrow customer-totals' },
      total('repairsCount', c.count), total('price', money(totals.price)),
      total('paid', money(totals.paid)), total('remaining', money(totals.remaining))),
    element('div', { class: 'tablewrap' },
      element('table', { class: 'plain customer-repairs' },
        element('thead', {}, element('tr', {},
          ['reference', 'date', 'model', 'status', 'price', 'paid', 'remaining']
            .map((k, i) => element('th', { class: i >= 4 ? 'end' : null }, t(k))))),
        element('tbody', {}, rows))));
  const again = element('button', {
    type: 'button', class: 'btn btn-primary customer-new',
    onclick: () => {
      closeModal();
      openNewRepair({ customerName: c.name, customerPhone: c.phone });
    },
  }, buttonIcon(ICONS.plus), t('newRepairForCustomer'));
  openModal(c.name || t('anonymous'), t('customerSub').replace('{n}', c.count), body,
    actionsRow(null, element('button', { type: 'button', class: 'btn btn-ghost', onclick: closeModal }, t('close')), again));
}
