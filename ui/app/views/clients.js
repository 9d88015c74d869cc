/* The clients view: one line per customer (see customers.js), found by
   name or phone; a line opens the customer. */
import { customerList, findCustomers } from '../customers.js';
import { openCustomer } from '../dialogs/customer.js';
import { dateText, element } from '../format.js';
import { viewMemo } from '../state.js';
import { t } from '../texts.js';
import { callButton, emptyRow, fillRows } from '../widgets.js';

export function viewClients() {
  // The search survives a redraw after a change.
  const pick = viewMemo().clients || (viewMemo().clients = { search: '' });
  const tbody = element('tbody');
  const sentinel = element('div');
  let stopRows = () => {};
  const draw = () => {
    const entries = pick.search ? findCustomers(pick.search) : customerList();
    stopRows();
    stopRows = fillRows(tbody, sentinel, entries, clientRow);
    if (!entries.length) tbody.append(emptyRow(4));
  };
  const view = element('div', { class: 'card clients-card' },
    element('input', {
      class: 'input clients-search', type: 'text', dir: 'auto', placeholder: t('clientSearch'), value: pick.search,
      'data-keep': 'clients-search',
      oninput: (e) => { pick.search = e.target.value; draw(); },
    }),
    element('div', { class: 'tablewrap' },
      element('table', { class: 'plain clients' },
        element('thead', {}, element('tr', {},
          element('th', {}, t('name')), element('th', {}, t('phone')), element('th', { class: 'end' }, t('repairsCount')), element('th', {}, t('lastRepair')))),
        tbody)),
    sentinel);
  draw();
  return view;
}

function clientRow(c) {
  return element('tr', { class: 'client-row', onclick: () => openCustomer(c.key) },
    element('td', { class: 'client-name' }, c.name || t('anonymous')),
    element('td', {}, c.phone
      ? element('div', { class: 'row client-phone' }, callButton(c.phone), element('span', { class: 'ltr' }, c.phone))
      : '—'),
    element('td', { class: 'end' }, element('span', { class: 'ltr' }, c.count)),
    element('td', {}, element('span', { class: 'ltr' }, dateText(c.last))));
}
