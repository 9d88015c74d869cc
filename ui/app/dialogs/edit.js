/* The edit dialog of a repair. */
import { api, repairPath } from '../api.js';
import { closeModal, openModal } from '../dialog.js';
import { act } from '../feedback.js';
import { element } from '../format.js';
import { t } from '../texts.js';
import { amountInput, field, fieldFull, ltrInput, textInput } from '../widgets.js';
import { actionsRow } from './common.js';
import { deviceDetails } from './device-details.js';
import { promisedDay } from './promised-day.js';

// `onSaved` gets the repair as the till answered the change; `onCancel`
// leads back to where the dialog came from.
export function openEdit(r, { onSaved, onCancel }) {
  const edited = {};
  for (const key of ['deviceModel', 'issue', 'issue2', 'issue3', 'customerName', 'customerPhone', 'notes']) edited[key] = r[key] ?? '';
  const price = amountInput(r.price == null ? '' : String(r.price));
  const details = deviceDetails(r);
  const promised = promisedDay(r.dueAt);
  const bound = (key) => textInput((v) => { edited[key] = v; }, edited[key]);
  const form = element('div', { class: 'form-grid' },
    field(t('model'), bound('deviceModel')),
    field(t('billed'), price.box),
    field(t('issue'), bound('issue')),
    field(t('issue2'), bound('issue2')),
    field(t('issue3'), bound('issue3')),
    field(t('name'), bound('customerName')),
    field(t('phoneOpt'), ltrInput({ type: 'tel', value: edited.customerPhone, oninput: (ev) => { edited.customerPhone = ev.target.value; } })),
    fieldFull(t('notes'), element('textarea', { class: 'input', oninput: (ev) => { edited.notes = ev.target.value; } }, edited.notes)),
    fieldFull(t('promisedDay'), promised.box),
    element('div', { class: 'full' }, element('div', { class: 'section-t device-title' }, t('deviceDetails')), details.box));
  const save = (ev) => {
    const reading = price.read();
    if (reading.error) return;
    const more = details.read();
    if (!more) return;
    const body = { ...edited, ...more, dueAt: promised.value(), price: reading.empty ? null : reading.value };
    act(ev.currentTarget, async () => {
      await onSaved(await api(repairPath(r.id), { method: 'PATCH', body }));
    });
  };
  openModal(t('edit'), r.reference, form, actionsRow('edit-actions',
    element('button', { type: 'button', class: 'btn btn-ghost', onclick: () => { closeModal(); onCancel(); } }, t('cancel')),
    element('button', { type: 'button', class: 'btn btn-primary', onclick: save }, t('save'))));
}
