/* The new-repair form, also for a returning customer (the lookup fills
   their name and phone) and for a warranty return. */
import { afterChange, api, repairPath } from '../api.js';
import { findCustomers } from '../customers.js';
import { warrantyDefault } from '../device.js';
import { closeModal, openModal } from '../dialog.js';
import { act, toast } from '../feedback.js';
import { element } from '../format.js';
import { ICONS } from '../icons.js';
import { defaultMethod } from '../payments.js';
import { shopSettings, tillVocabulary } from '../state.js';
import { t } from '../texts.js';
import { amountInput, buttonIcon, confirmOverpay, field, fieldFull, ltrInput, methodPicker, textInput } from '../widgets.js';
import { DEFAULT_MODELS, actionsRow, nonEmptyOr, suggestions } from './common.js';
import { deviceDetails } from './device-details.js';
import { offerPrint } from './printing.js';
import { promisedDay } from './promised-day.js';

// `start` fills the form: customerName, customerPhone, and for a warranty
// return deviceModel, imei, price and warrantyOf (the first repair's id,
// shown by its `warrantyReference`).
export function openNewRepair(start = {}) {
  const models = nonEmptyOr(shopSettings().deviceModels, DEFAULT_MODELS);
  const issues = nonEmptyOr(shopSettings().issuePresets, tillVocabulary().defaultSettings.issuePresets);
  const technicians = shopSettings().technicians || [];
  const typed = {
    deviceModel: start.deviceModel || '', issue: '', issue2: '', issue3: '',
    customerName: start.customerName || '', customerPhone: start.customerPhone || '',
    technicianName: technicians.length === 1 ? technicians[0] : '', notes: '',
  };
  const details = deviceDetails({ warrantyDays: warrantyDefault(), imei: start.imei });
  const price = amountInput(start.price == null ? '' : String(start.price), '8 500');
  const promised = promisedDay('');
  const deposit = amountInput('', '0');
  const depositMethod = methodPicker(defaultMethod());

  const boundInput = (key, attrs) => element('input', {
    class: 'input', type: 'text', ...attrs, oninput: (e) => { typed[key] = e.target.value; },
  });
  // The second and third faults carry "optional" without the dash that
  // field() puts before a hint, and start hidden.
  const laterIssue = (key) => {
    const input = boundInput(key, { list: 'issues', placeholder: t('pannePh') });
    return element('div', { class: 'field hidden' },
      element('label', { class: 'label' }, t(key) + ' ', element('span', { class: 'hint' }, t('optional'))), input);
  };
  const issue2Field = laterIssue('issue2');
  const issue3Field = laterIssue('issue3');
  const revealOnInput = (target) => (e) => target.classList.toggle('hidden', e.target.value.trim() === '');
  issue2Field.querySelector('input').addEventListener('input', revealOnInput(issue3Field));

  const model = boundInput('deviceModel', { list: 'models', required: '', autofocus: '', placeholder: models[0], value: typed.deviceModel });
  const name = boundInput('customerName', { value: typed.customerName });
  const phone = ltrInput({
    type: 'tel', placeholder: '0551 23 45 67', value: typed.customerPhone, oninput: (e) => { typed.customerPhone = e.target.value; },
  });
  const lookup = customerLookup(typed, name, phone);
  const firstIssue = boundInput('issue', { list: 'issues', placeholder: t('pannePh') });
  firstIssue.addEventListener('input', revealOnInput(issue2Field));

  // A refusal shows under the field it is about, which takes the focus.
  const technicianField = fieldFull(t('technician'), technicianPicker(technicians, typed));
  const technicianError = element('div', { class: 'field-error hidden', role: 'alert' }, t('technicianRequired'));
  technicianField.append(technicianError);
  const form = element('div', {},
    start.warrantyOf
      ? element('div', { class: 'warranty-return-note' }, t('warrantyReturnOf'), ' ', element('span', { class: 'ltr' }, start.warrantyReference || ''))
      : null,
    element('div', { class: 'form-grid' },
      field(t('model'), model),
      field(t('name'), name, t('optional')),
      field(t('issue'), firstIssue),
      issue2Field,
      issue3Field,
      technicianField,
      field(t('phoneOpt'), phone),
      lookup,
      field(t('price'), price.box, t('optional')),
      field(t('paid'), deposit.box, t('optional')),
      field(t('paymentMethod'), depositMethod),
      field(t('promisedDay'), promised.box, t('optional')),
      fieldFull(t('notes'), element('textarea', { class: 'input', oninput: (e) => { typed.notes = e.target.value; } })),
      element('details', { class: 'full device-details' }, element('summary', {}, t('deviceDetails')), details.box)),
    suggestions('models', models),
    suggestions('issues', issues));

  const createButton = element('button', { type: 'button', class: 'btn btn-primary' }, buttonIcon(ICONS.plus), t('create'));
  // Once the repair is recorded, a retry after a failed deposit sends the
  // deposit alone instead of recording the device a second time.
  let created = null;
  createButton.addEventListener('click', async () => {
    const technicianName = typed.technicianName.trim();
    technicianError.classList.toggle('hidden', technicianName !== '');
    if (!technicianName) {
      technicianField.querySelector('button, input').focus();
      return;
    }
    const priceRead = price.read();
    const depositRead = deposit.read();
    if (priceRead.error || depositRead.error) return;
    const more = details.read();
    if (!more) {
      details.box.closest('details').open = true;
      return;
    }
    const priceValue = priceRead.empty ? null : priceRead.value;
    const depositValue = depositRead.empty ? 0 : depositRead.value;
    if (!confirmOverpay(depositValue, priceValue)) return;
    const body = { deviceModel: typed.deviceModel, issue: typed.issue };
    for (const key of ['issue2', 'issue3', 'customerName', 'customerPhone', 'notes']) {
      if (typed[key] !== '') body[key] = typed[key];
    }
    body.technicianName = technicianName;
    if (promised.value()) body.dueAt = promised.value();
    if (start.warrantyOf) body.warrantyOf = start.warrantyOf;
    body.price = priceValue;
    // Details left empty stay out of the record.
    for (const [key, value] of Object.entries(more)) {
      if (value !== '' && value !== null && !(Array.isArray(value) && !value.length)) body[key] = value;
    }
    // The button stays greyed while the request runs: a second press would
    // record the device twice.
    await act(createButton, async () => {
      if (!created) created = await api('/repairs', { method: 'POST', body });
      let recorded = created;
      if (depositValue > 0) {
        recorded = await api(repairPath(created.id, 'payment'), {
          method: 'POST', body: { amount: depositValue, method: depositMethod.value },
        });
      }
      closeModal();
      toast(created.reference);
      afterChange(recorded);
      offerPrint(recorded);
    });
  });

  openModal(t('newRepair'), t('repairsSub'), form, actionsRow(null,
    element('button', { type: 'button', class: 'btn btn-ghost', onclick: closeModal }, t('cancel')),
    createButton));
  model.focus();
}

// Buttons when the shop has technicians (one of them always ends up chosen);
// a free-text name otherwise.
function technicianPicker(technicians, typed) {
  if (!technicians.length) return textInput((v) => { typed.technicianName = v; }, '', t('technician'));
  const buttons = technicians.map((name) => element('button', {
    type: 'button',
    class: 'btn tech-pick ' + (typed.technicianName === name ? 'btn-primary' : 'btn-ghost'),
    onclick: (e) => {
      typed.technicianName = name;
      e.currentTarget.closest('.field').querySelector('.field-error')?.classList.add('hidden');
      for (const b of buttons) b.className = 'btn tech-pick ' + (b === e.currentTarget ? 'btn-primary' : 'btn-ghost');
    },
  }, buttonIcon(ICONS.wrench), element('span', {}, name)));
  return element('div', { class: 'tech-picks' }, buttons);
}

// The customers the typed name or phone finds, offered under the fields
// (name, phone, last device, count); choosing one fills name and phone.
const LOOKUP_SHOWN = 5;
const LOOKUP_SHORTEST = 2;

function customerLookup(typed, name, phone) {
  const box = element('div', { class: 'full customer-lookup hidden' });
  const show = (query) => {
    const found = query.trim().length >= LOOKUP_SHORTEST ? findCustomers(query.trim()).slice(0, LOOKUP_SHOWN) : [];
    box.classList.toggle('hidden', !found.length);
    box.replaceChildren(...found.map((c) => element('button', {
      type: 'button', class: 'customer-match',
      onclick: () => {
        typed.customerName = name.value = c.name;
        typed.customerPhone = phone.value = c.phone;
        box.replaceChildren();
        box.classList.add('hidden');
      },
    },
    element('span', { class: 'strong' }, element('bdi', {}, c.name || t('anonymous'))),
    c.phone ? element('span', { class: 'ltr' }, c.phone) : null,
    element('span', { class: 'muted' }, element('bdi', {}, c.lastDevice)),
    element('span', { class: 'muted' }, t('customerSub').replace('{n}', c.count)))));
  };
  name.addEventListener('input', () => show(name.value));
  phone.addEventListener('input', () => show(phone.value));
  return box;
}
