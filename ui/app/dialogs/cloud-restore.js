/* Restoring a shop from the cloud service: the account's token, then the
   till to take the records of, then the page started afresh on them. */
import { api } from '../api.js';
import { closeModal, openModal } from '../dialog.js';
import { actNoted } from '../feedback.js';
import { dateTimeText, element } from '../format.js';
import { ICONS } from '../icons.js';
import { t } from '../texts.js';
import { buttonIcon, fieldFull, noteLine, secretInput } from '../widgets.js';
import { actionsRow } from './common.js';

// A whole shop comes down in one answer: the largest take minutes.
const CLOUD_RESTORE_TIMEOUT_MS = 600000;

// `back`, when given, is where the dialog's way out leads (the welcome of a
// fresh shop). `accountSet`: this till already syncs with an account, so
// the token may be left empty to use that one.
export function openCloudRestore({ back, accountSet }) {
  const token = secretInput({ placeholder: t('accountTokenPh') });
  const note = noteLine();
  const list = element('div', { class: 'cloud-tills', role: 'radiogroup' });
  const look = element('button', { type: 'button', class: 'btn btn-soft' }, t('cloudLookTills'));
  const go = element('button', { type: 'button', class: 'btn btn-primary' }, buttonIcon(ICONS.check), t('restoreGo'));
  const leave = element('button', { type: 'button', class: 'btn btn-ghost' }, t(back ? 'restoreBack' : 'cancel'));
  leave.addEventListener('click', () => (back ? back() : closeModal()));
  go.disabled = true;
  // The token the tills were listed with, so the restore uses that very
  // account even if the field is edited afterwards.
  let listedWith = null;

  const tillRow = (till) => {
    const choice = element('input', { type: 'radio', name: 'cloud-till', value: till.fingerprint });
    choice.addEventListener('change', () => { go.disabled = false; });
    const [seenBefore, ...seenAfter] = t('cloudTillSeen').split('{d}');
    return element('label', { class: 'cloud-till' }, choice,
      element('span', { class: 'cloud-till-name' }, till.storeName || t('cloudTillUnnamed')),
      element('span', { class: 'hint' },
        seenBefore, element('span', { class: 'ltr' }, dateTimeText(till.lastSeen)), seenAfter.join('{d}')),
      till.thisTill ? element('span', { class: 'hint' }, t('cloudThisTill')) : null);
  };

  look.addEventListener('click', async () => {
    const typed = token.value.trim();
    if (!typed && !accountSet) {
      note.say(t('dataErr.EMPTY_TOKEN'), 'bad');
      token.focus();
      return;
    }
    go.disabled = true;
    list.replaceChildren();
    await actNoted(look, note, async () => {
      const answer = await api('/cloud/tills', { method: 'POST', body: { token: typed }, timeout: 60000 });
      listedWith = typed;
      if (!answer.tills.length) {
        note.say(t('cloudNoTills'), 'bad');
        return;
      }
      list.replaceChildren(...answer.tills.map(tillRow));
      note.say(t('cloudChooseTill'));
    });
  });

  go.addEventListener('click', async () => {
    const chosen = list.querySelector('input:checked');
    if (!chosen || listedWith === null) return;
    if (!confirm(t('cloudRestoreConfirm'))) return;
    leave.disabled = look.disabled = true;
    const restored = await actNoted(go, note, async () => {
      note.say(t('restoreRunning'));
      await api('/restore/cloud', {
        method: 'POST', body: { token: listedWith, from: chosen.value }, timeout: CLOUD_RESTORE_TIMEOUT_MS,
      });
    });
    leave.disabled = look.disabled = false;
    // Everything the page holds came from the data just replaced.
    if (restored) {
      go.disabled = true;
      location.reload();
    }
  });

  const body = element('div', {},
    element('div', { class: 'form-grid' },
      fieldFull(t('accountToken'), token, accountSet ? t('cloudTokenKept') : null)),
    element('div', { class: 'row data-actions' }, look),
    list,
    note);
  openModal(t('cloudRestore'), t('cloudRestoreSub'), body, actionsRow(null, leave, go), { locked: !!back });
  token.focus();
}
