/* The welcome dialog of a new shop. */
import { api, refreshStatus } from '../api.js';
import { closeModal, openModal } from '../dialog.js';
import { act } from '../feedback.js';
import { element } from '../format.js';
import { ICONS } from '../icons.js';
import { language, shopSettings } from '../state.js';
import { t } from '../texts.js';
import { buttonIcon, field, fieldFull } from '../widgets.js';
import { actionsRow } from './common.js';
import { openCloudRestore } from './cloud-restore.js';
import { openRestore } from './restore.js';

// Asks a new shop for its name, phone and address. The store takes a name
// only while it has none, so the dialog has no way out but a saved name.
// What was typed survives the redraw that a change of language causes.
// `languageSwitch` makes the shell's language buttons; `onNamed` follows
// the saved name.
const welcomeTyped = { storeName: '', phone: '', address: '' };

export function openWelcome({ languageSwitch, onNamed }) {
  const typed = welcomeTyped;
  const bound = (key, attrs) => element('input', {
    class: 'input', type: 'text', value: typed[key], ...attrs, oninput: (e) => { typed[key] = e.target.value; },
  });
  const name = bound('storeName', { required: '' });
  // Refused, the name says so under its own field, which takes the focus.
  const error = element('div', { class: 'field-error hidden', role: 'alert' }, t('nameRequired'));
  const start = element('button', { type: 'button', class: 'btn btn-primary' }, buttonIcon(ICONS.check), t('welcomeStart'));
  start.addEventListener('click', async () => {
    const storeName = typed.storeName.trim();
    error.classList.toggle('hidden', storeName !== '');
    if (!storeName) {
      name.focus();
      return;
    }
    await act(start, async () => {
      await api('/settings', {
        method: 'POST',
        body: { ...shopSettings(), storeName, phone: typed.phone.trim(), address: typed.address.trim(), lang: language() },
      });
      await refreshStatus();
      closeModal();
      onNamed();
    });
  });
  // A shop moving to a new computer starts from its backup instead; the
  // restore dialog leads back here.
  const restore = element('button', { type: 'button', class: 'btn btn-ghost' }, t('welcomeRestore'));
  restore.addEventListener('click', () => openRestore({ back: () => openWelcome({ languageSwitch, onNamed }) }));
  const fromCloud = element('button', { type: 'button', class: 'btn btn-ghost' }, t('cloudRestore'));
  fromCloud.addEventListener('click', () => openCloudRestore({ back: () => openWelcome({ languageSwitch, onNamed }), accountSet: false }));
  const form = element('div', {},
    element('div', { class: 'row welcome-lang' }, element('span', { class: 'label' }, t('language')), languageSwitch()),
    element('div', { class: 'form-grid' },
      fieldFull(t('storeName'), element('div', {}, name, error)),
      field(t('phone'), bound('phone', { class: 'input ltr', dir: 'ltr', type: 'tel' })),
      field(t('address'), bound('address'))));
  const restoreRow = element('div', { class: 'row welcome-restore' }, element('span', { class: 'hint' }, t('welcomeRestoreHint')), restore, fromCloud);
  openModal(t('welcome'), t('welcomeSub'), form, [actionsRow(null, start), restoreRow], { locked: true });
  name.focus();
}
