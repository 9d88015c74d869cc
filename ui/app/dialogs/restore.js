/* Restoring a backup file: chosen here, sent to the till with its password,
   and the page started afresh on the restored data. */
import { api } from '../api.js';
import { closeModal, openModal } from '../dialog.js';
import { actNoted } from '../feedback.js';
import { element } from '../format.js';
import { ICONS } from '../icons.js';
import { t } from '../texts.js';
import { buttonIcon, fieldFull, noteLine, secretInput } from '../widgets.js';
import { actionsRow } from './common.js';

// The till takes no request body larger than this: a larger file is told
// at once rather than sent.
const RESTORE_MAX_BYTES = 16 * 1024 * 1024;

// `back`, when given, is where the dialog's way out leads (the welcome of a
// fresh shop, which cannot be left otherwise); without it the dialog closes
// as any other.
export function openRestore({ back }) {
  const file = element('input', { class: 'input', type: 'file', accept: '.qrbackup,application/octet-stream' });
  const password = secretInput({ autocomplete: 'off' });
  // Off unless ticked: a backup from another shop must not bring that
  // shop's account, which this till's changes would then be sent to.
  const takeAccount = element('input', { type: 'checkbox' });
  const note = noteLine();
  const go = element('button', { type: 'button', class: 'btn btn-primary' }, buttonIcon(ICONS.check), t('restoreGo'));
  const leave = element('button', { type: 'button', class: 'btn btn-ghost' }, t(back ? 'restoreBack' : 'cancel'));
  leave.addEventListener('click', () => (back ? back() : closeModal()));

  go.addEventListener('click', async () => {
    const chosen = file.files[0];
    if (!chosen) {
      note.say(t('restoreNoFile'), 'bad');
      file.focus();
      return;
    }
    if (!password.value) {
      note.say(t('restoreNoPassword'), 'bad');
      password.focus();
      return;
    }
    if (chosen.size > RESTORE_MAX_BYTES) {
      note.say(t('dataErr.TOO_LARGE'), 'bad');
      return;
    }
    leave.disabled = true;
    const restored = await actNoted(go, note, async () => {
      note.say(t('restoreRunning'));
      // The password travels in a header, percent-encoded so that any
      // letter survives; the body is the file's bytes as they are.
      await api(takeAccount.checked ? '/restore/take-account' : '/restore', {
        method: 'POST',
        bytes: chosen,
        headers: { 'X-Backup-Password': encodeURIComponent(password.value) },
        timeout: 120000,
      });
    });
    leave.disabled = false;
    // Everything the page holds came from the data just replaced.
    if (restored) {
      go.disabled = true;
      location.reload();
    }
  });

  const body = element('div', {},
    element('div', { class: 'form-grid' },
      fieldFull(t('restoreFile'), file),
      fieldFull(t('restorePassword'), password),
      element('label', { class: 'acc full' }, takeAccount, t('restoreTakeAccount'))),
    note);
  openModal(t('restoreBackup'), t('restoreSub'), body, actionsRow(null, leave, go), { locked: !!back });
}
