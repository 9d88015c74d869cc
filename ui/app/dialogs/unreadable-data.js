/* The data of this folder does not open on this computer (written on
   another one, or damaged): the till keeps it untouched and the page offers
   the ways on, before anything else. */
import { api, refreshStatus } from '../api.js';
import { closeModal, openModal } from '../dialog.js';
import { actNoted } from '../feedback.js';
import { element } from '../format.js';
import { ICONS } from '../icons.js';
import { t } from '../texts.js';
import { buttonIcon, fieldFull, noteLine } from '../widgets.js';
import { openCloudRestore } from './cloud-restore.js';
import { actionsRow } from './common.js';
import { openRestore } from './restore.js';

// `languageSwitch` makes the shell's language buttons; `onNewShop` follows
// a new start (the page then asks for the new shop's name).
export function openUnreadableData({ languageSwitch, onNewShop }) {
  const again = () => openUnreadableData({ languageSwitch, onNewShop });
  // The ways on, each a row of its own: a further way to bring the data back
  // is one more entry here, before the new start.
  const choices = [
    {
      label: t('unreadableRestoreFile'),
      hint: t('unreadableRestoreFileHint'),
      open: () => openRestore({ back: again }),
    },
    {
      label: t('cloudRestore'),
      hint: t('unreadableRestoreCloudHint'),
      // The held data's account is out of reach: the token is typed.
      open: () => openCloudRestore({ back: again, accountSet: false }),
    },
    {
      label: t('unreadableStartAnew'),
      hint: t('unreadableStartAnewHint'),
      open: () => openStartAnew({ back: again, onNewShop }),
    },
  ];
  const rows = choices.map((choice) => {
    const button = element('button', { type: 'button', class: 'btn btn-ghost' }, choice.label);
    button.addEventListener('click', choice.open);
    return element('div', { class: 'row unreadable-choice' }, element('span', { class: 'hint' }, choice.hint), button);
  });
  const body = element('div', {},
    element('div', { class: 'row welcome-lang' }, element('span', { class: 'label' }, t('language')), languageSwitch()),
    element('p', { class: 'unreadable-text' }, t('unreadableText')),
    element('p', { class: 'hint' }, t('unreadableKept')));
  openModal(t('unreadableTitle'), t('unreadableSub'), body, rows, { locked: true });
}

// A new shop only once the word asked for is typed: the data set aside no
// longer shows anywhere in the till.
function openStartAnew({ back, onNewShop }) {
  const word = t('unreadableStartAnewWord');
  const typed = element('input', { class: 'input', type: 'text', autocomplete: 'off', spellcheck: 'false' });
  const note = noteLine();
  const go = element('button', { type: 'button', class: 'btn btn-danger', disabled: '' }, buttonIcon(ICONS.check), t('unreadableStartAnewGo'));
  typed.addEventListener('input', () => { go.disabled = typed.value.trim() !== word; });
  const leave = element('button', { type: 'button', class: 'btn btn-ghost' }, t('restoreBack'));
  leave.addEventListener('click', back);
  go.addEventListener('click', async () => {
    if (typed.value.trim() !== word) return;
    const done = await actNoted(go, note, async () => {
      try {
        await api('/data/start-anew', { method: 'POST', body: {} });
      } catch (err) {
        // Another page of this till started anew meanwhile: the same end.
        if (err.code !== 'NO_UNREADABLE_DATA') throw err;
      }
    });
    if (!done) return;
    await refreshStatus().catch(() => {});
    closeModal();
    onNewShop();
  });
  const body = element('div', {},
    element('p', { class: 'unreadable-text' }, t('unreadableStartAnewWarn')),
    element('div', { class: 'form-grid' }, fieldFull(t('unreadableStartAnewType').replace('{w}', word), typed)),
    note);
  openModal(t('unreadableStartAnew'), t('unreadableSub'), body, actionsRow(null, leave, go), { locked: true });
  typed.focus();
}
