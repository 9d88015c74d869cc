/* The settings view and its list editor; the card of the shop's data is
   settings-data.js. */
import { api, refreshStatus } from '../api.js';
import { DEFAULT_WARRANTY_DAYS } from '../device.js';
import { DEFAULT_COUNTRY_CODE } from '../dialogs/ready-message.js';
import { announce } from '../events.js';
import { act, toast } from '../feedback.js';
import { element } from '../format.js';
import { ICONS } from '../icons.js';
import { LABEL_SIZES } from '../paper.js';
import { PAYMENT_METHODS, methodName } from '../payments.js';
import { language, shopSettings } from '../state.js';
import { DICT, t } from '../texts.js';
import { buttonIcon, field, fieldFull, ltrInput, textInput } from '../widgets.js';
import { viewSettingsData } from './settings-data.js';
import { DEFAULT_UNCOLLECTED_DAYS } from './waiting.js';

// The copy being edited and the text it was taken from. Edits not saved
// yet outlive leaving the view and every redraw, until they are saved.
let draft = null;

// The settings edit a copy taken through JSON, so nothing reaches the page
// state before the store has it. The shop name, printed on every paper and
// sent in every message, changes only after a question, through its own
// request: a plain save keeps the stored one.
export function viewSettings() {
  const fresh = JSON.parse(JSON.stringify(shopSettings() || {}));
  for (const key of ['deviceModels', 'issuePresets', 'technicians']) {
    if (!Array.isArray(fresh[key])) fresh[key] = [];
  }
  const edited = draft && JSON.stringify(draft.copy) !== draft.taken;
  if (!edited) draft = { copy: fresh, taken: JSON.stringify(fresh) };
  const copy = draft.copy;
  const nameInput = element('input', {
    class: 'input', type: 'text', dir: 'auto', value: copy.storeName || '', maxlength: '80',
    oninput: (e) => { copy.storeName = e.target.value; nameRefusal.classList.add('hidden'); },
  });
  const nameRefusal = element('div', { class: 'field-error hidden', role: 'alert' }, t('nameRequired'));
  const save = (e) => act(e.currentTarget, async () => {
    const name = (copy.storeName || '').trim();
    if (!name) {
      nameRefusal.classList.remove('hidden');
      nameInput.focus();
      return;
    }
    if (name !== shopSettings().storeName) {
      if (!confirm(t('storeNameChange').replace('{x}', name))) return;
      await api('/settings/store-name', { method: 'POST', body: { storeName: name } });
    }
    const renamed = name !== shopSettings().storeName;
    await api('/settings', { method: 'POST', body: { ...copy, lang: language() } });
    draft = null;
    await refreshStatus();
    if (renamed) announce('overview-changed');
    toast(t('saved'));
  });
  const shop = element('div', { class: 'card p settings-card' },
    element('div', { class: 'form-grid' },
      field(t('storeName'), element('div', {}, nameInput, nameRefusal)),
      field(t('phone'), ltrInput({ type: 'tel', value: copy.phone || '', oninput: (e) => { copy.phone = e.target.value; } })),
      fieldFull(t('address'), textInput((v) => { copy.address = v; }, copy.address)),
      fieldFull(t('models') + ' — ' + t('listHint'), tagEditor(copy.deviceModels)),
      fieldFull(t('issues') + ' — ' + t('listHint'), tagEditor(copy.issuePresets)),
      fieldFull(t('technicians'), tagEditor(copy.technicians))),
    counterSettings(copy),
    edited ? element('div', { class: 'form-note settings-unsaved' }, t('unsavedKept')) : null,
    element('button', { type: 'button', class: 'btn btn-primary settings-save', onclick: save }, buttonIcon(ICONS.check), t('save')));
  // The shop's data has its own card: the save above leaves it alone.
  return element('div', { class: 'settings-view' }, shop, viewSettingsData());
}

// The counter's papers, messages and the payment method a payment starts
// with. Each is kept only when it differs from nothing: left empty, the
// page's own default applies (shown as the placeholder).
function counterSettings(copy) {
  const choice = (key, options) => element('select', {
    class: 'input', onchange: (e) => { copy[key] = e.target.value; },
  }, options.map(([value, label]) => element('option', { value, selected: (copy[key] || options[0][0]) === value ? '' : null }, label)));
  // A message written in one language says so, whatever the page's.
  const area = (key, placeholder, lang) => element('textarea', {
    class: 'input', placeholder, lang: lang || null, oninput: (e) => { copy[key] = e.target.value.trim(); },
  }, copy[key] || '');
  const warranty = ltrInput({
    inputmode: 'numeric', value: copy.warrantyDays == null ? '' : String(copy.warrantyDays), placeholder: String(DEFAULT_WARRANTY_DAYS),
    oninput: (e) => {
      const days = e.target.value.trim();
      if (/^\d{1,5}$/.test(days)) copy.warrantyDays = Number(days);
      else delete copy.warrantyDays;
    },
  });
  const uncollected = ltrInput({
    inputmode: 'numeric', class: 'input ltr uncollected-days',
    value: copy.uncollectedDays == null ? '' : String(copy.uncollectedDays), placeholder: String(DEFAULT_UNCOLLECTED_DAYS),
    oninput: (e) => {
      const days = e.target.value.trim();
      if (/^\d{1,4}$/.test(days) && Number(days) > 0) copy.uncollectedDays = Number(days);
      else delete copy.uncollectedDays;
    },
  });
  return element('div', { class: 'settings-section' },
    element('h2', { class: 'section-t' }, t('counterPapers')),
    element('div', { class: 'form-grid' },
      field(t('refPrefix'), prefixInput(copy), t('refPrefixHint')),
      field(t('countryCode'), ltrInput({
        value: copy.countryCode || '', placeholder: DEFAULT_COUNTRY_CODE,
        oninput: (e) => { copy.countryCode = e.target.value.trim(); },
      })),
      field(t('warrantyDefault'), warranty),
      field(t('uncollectedDays'), uncollected),
      field(t('ticketFormat'), choice('ticketFormat', [['80mm', t('ticket80')], ['A4', 'A4']])),
      field(t('labelSize'), choice('labelSize', LABEL_SIZES.map((s) => [s, s.replace('x', ' × ') + ' mm']))),
      field(t('paymentMethodDefault'), choice('paymentMethod', PAYMENT_METHODS.map((m) => [m, methodName(m)]))),
      fieldFull(t('ticketConditions'), area('ticketConditions', t('conditionsDefault'))),
      fieldFull(t('readyTemplate') + ' (FR)', area('readyMessageFr', DICT.fr.readyDefault, 'fr'), t('readyFields')),
      fieldFull(t('readyTemplate') + ' (AR)', area('readyMessageAr', DICT.ar.readyDefault, 'ar'), t('readyFields'))));
}

// The prefix of the references given from now on: letters and digits
// only, which every barcode can carry; the repairs already recorded keep
// theirs.
const REFERENCE_PREFIX = /^[A-Za-z0-9]{1,10}$/;

function prefixInput(copy) {
  const refusal = element('div', { class: 'field-error hidden', role: 'alert' }, t('refPrefixBad'));
  const input = ltrInput({
    value: copy.refPrefix || '', maxlength: '10',
    oninput: (e) => {
      const prefix = e.target.value.trim();
      const good = REFERENCE_PREFIX.test(prefix);
      refusal.classList.toggle('hidden', good);
      if (good) copy.refPrefix = prefix;
    },
  });
  return element('div', {}, input, refusal);
}

// Edits a list of texts in place: Enter, a typed comma or leaving the input
// adds its trimmed text unless the list has it in any letter case.
function tagEditor(entries) {
  const input = element('input', { type: 'text', placeholder: t('listHint') });
  const box = element('div', { class: 'tags' }, input);
  // The input stays in place, so redrawing the chips never takes its focus.
  const drawChips = () => {
    for (const chip of box.querySelectorAll('.chip')) chip.remove();
    input.before(...entries.map((entry, i) => element('span', { class: 'chip br' },
      entry,
      element('span', { class: 'tag-x', onclick: () => { entries.splice(i, 1); drawChips(); } }, '✕'))));
  };
  // A text the list already has is dropped from the input as well, so the
  // next entry does not get glued to it.
  const add = () => {
    const text = input.value.trim();
    input.value = '';
    if (!text || entries.some((entry) => String(entry).toLowerCase() === text.toLowerCase())) return;
    entries.push(text);
    drawChips();
  };
  input.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter' && e.key !== ',') return;
    e.preventDefault();
    add();
  });
  input.addEventListener('blur', add);
  drawChips();
  return box;
}
