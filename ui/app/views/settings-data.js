/* The settings' card for the shop's data: the backups (their password, the
   extra folder, how the last one went, a backup by hand, a restore), the
   cloud account's token and the export of every record. The till never
   gives back a password or the token: the page only learns whether they
   are set. */
import { RequestError, api, refreshSync } from '../api.js';
import { openCloudRestore } from '../dialogs/cloud-restore.js';
import { openRestore } from '../dialogs/restore.js';
import { act, actNoted, failureText } from '../feedback.js';
import { dateTimeText, element } from '../format.js';
import { ICONS } from '../icons.js';
import { tillVocabulary } from '../state.js';
import { t } from '../texts.js';
import { buttonIcon, field, fieldFull, ltrInput, noteLine, secretInput } from '../widgets.js';
import { exportAllData, saveBlob } from './data-export.js';

// How long after a change of token the sync pill looks again.
const ACCOUNT_SYNC_CHECK_MS = 2000;

// A new password or folder has the till write a backup in the background:
// the state is read again this often, this many times at most, until that
// backup is written or has failed.
const BACKUP_WATCH = { everyMs: 1000, times: 15 };

// A text with one "{x}" place filled by an element (a folder, a date), so
// that a path keeps its own direction inside an Arabic sentence.
function textWith(key, place, filler) {
  const [before, ...after] = t(key).split(place);
  return after.length ? [before, filler, after.join(place)] : [before];
}

function dataSection(title, ...children) {
  return element('div', { class: 'settings-section' }, element('h2', { class: 'section-t' }, title), ...children);
}

export function viewSettingsData() {
  return element('div', { class: 'card p settings-data' }, backupSection(), accountSection(), exportAllSection());
}

// How the automatic backups stand: the last one written, and the last
// failure with the folder it concerned.
function backupStateLines(info) {
  if (!info.passwordSet) return [element('div', { class: 'data-state' }, t('backupOff'))];
  const lines = [];
  if (info.lastError) {
    const folder = element('span', { class: 'ltr data-path' }, info.lastErrorFolder || '');
    const key = { WRITE_FAILED: 'backupFailedWrite', FOLDER_MISSING: 'backupFailedFolder' }[info.lastError];
    lines.push(element('div', { class: 'data-state bad' },
      key ? textWith(key, '{f}', folder) : t('backupFailedOther').replace('{c}', info.lastError)));
  }
  lines.push(element('div', { class: 'data-state' }, info.lastBackupAt
    ? textWith('backupLast', '{d}', element('span', { class: 'ltr' }, dateTimeText(info.lastBackupAt)))
    : t('backupNone')));
  return lines;
}

function backupSection() {
  let info = null;
  const state = element('div', { class: 'data-states' });

  const first = secretInput({});
  const second = secretInput({});
  const passwordNote = noteLine();
  const setPassword = element('button', { type: 'button', class: 'btn btn-soft' }, t('backupPasswordSet'));
  setPassword.addEventListener('click', async () => {
    const password = first.value;
    // Checked here, before anything is sent: the till gets it once. The
    // till names the fewest characters, counted as it counts them (code
    // points, so an Arabic letter is one).
    const fewest = tillVocabulary().backupPasswordMinLength;
    if ([...password].length < fewest) {
      passwordNote.say(t('backupPasswordShort').replace('{n}', fewest), 'bad');
      first.focus();
      return;
    }
    if (password !== second.value) {
      passwordNote.say(t('backupPasswordMismatch'), 'bad');
      second.focus();
      return;
    }
    const done = await actNoted(setPassword, passwordNote, async () => {
      info = await api('/backup/password', { method: 'POST', body: { password } });
      first.value = '';
      second.value = '';
      passwordNote.say(t('backupPasswordDone'), 'ok');
    });
    draw();
    if (done) watch();
  });

  const folder = ltrInput({ spellcheck: 'false', placeholder: '/media/usb/…' });
  const folderNote = noteLine();
  const useFolder = element('button', { type: 'button', class: 'btn btn-soft' }, t('backupFolderUse'));
  useFolder.addEventListener('click', async () => {
    const chosen = folder.value.trim();
    const done = await actNoted(useFolder, folderNote, async () => {
      info = await api('/backup/folder', { method: 'POST', body: { folder: chosen } });
      folder.value = info.folder || '';
      folderNote.say(t(info.folder ? 'backupFolderDone' : 'backupFolderNone'), 'ok');
    });
    draw();
    if (done && info.folder) watch();
  });

  const nowNote = noteLine();
  const backUpNow = element('button', { type: 'button', class: 'btn btn-primary' }, buttonIcon(ICONS.download), t('backupNow'));
  backUpNow.addEventListener('click', async () => {
    await actNoted(backUpNow, nowNote, async () => {
      // The file is sealed on the till: a large shop takes a moment.
      const file = await api('/backup', { method: 'POST', file: true, timeout: 120000 });
      saveBlob(file.blob, file.name || 'quorel-repair.qrbackup');
      nowNote.say(t('backupSaved'), 'ok');
    });
    draw();
  });
  const restore = element('button', { type: 'button', class: 'btn btn-ghost' }, t('restoreBackup'));
  restore.addEventListener('click', () => {
    if (confirm(t('restoreConfirm'))) openRestore({});
  });

  const draw = () => {
    if (!info) return;
    state.replaceChildren(...backupStateLines(info));
    setPassword.textContent = t(info.passwordSet ? 'backupPasswordChange' : 'backupPasswordSet');
    backUpNow.disabled = !info.passwordSet;
  };
  // Reads the state again until the backup asked for is written or has
  // failed, while the section is still shown.
  let watching = 0;
  const watch = () => {
    const since = info;
    const round = ++watching;
    let left = BACKUP_WATCH.times;
    const look = async () => {
      if (round !== watching || !state.isConnected || left-- <= 0) return;
      try {
        info = await api('/backup');
      } catch (err) {
        if (!(err instanceof RequestError)) throw err;
      }
      draw();
      if (info.lastBackupAt === since.lastBackupAt && info.lastError === since.lastError) setTimeout(look, BACKUP_WATCH.everyMs);
    };
    setTimeout(look, BACKUP_WATCH.everyMs);
  };
  backUpNow.disabled = true;
  api('/backup').then((answer) => {
    info = answer;
    folder.value = info.folder || '';
    draw();
  }, (err) => {
    if (!(err instanceof RequestError)) throw err;
    state.replaceChildren(element('div', { class: 'data-state bad' }, failureText(err)));
  });

  return dataSection(t('backups'),
    state,
    element('div', { class: 'form-grid' },
      field(t('backupPassword'), first),
      field(t('backupPasswordAgain'), second),
      element('div', { class: 'full' }, element('div', { class: 'hint' }, t('backupPasswordHint').replace('{n}', tillVocabulary().backupPasswordMinLength)))),
    element('div', { class: 'row data-actions' }, setPassword),
    passwordNote,
    fieldFull(t('backupFolder'), folder, t('backupFolderHint')),
    element('div', { class: 'row data-actions' }, useFolder),
    folderNote,
    element('div', { class: 'row data-actions' }, backUpNow, restore),
    nowNote);
}

function accountSection() {
  let info = null;
  const state = element('div', { class: 'data-states' });
  const token = secretInput({ placeholder: t('accountTokenPh') });
  const note = noteLine();
  const save = element('button', { type: 'button', class: 'btn btn-soft' }, t('accountAdd'));
  const remove = element('button', { type: 'button', class: 'btn btn-danger' }, t('accountRemove'));
  // A change of token makes the till sync at once: the pill shows it now,
  // and again once that run has had time to answer.
  const changed = (answer, message) => {
    info = answer;
    token.value = '';
    note.say(message, 'ok');
    refreshSync();
    setTimeout(refreshSync, ACCOUNT_SYNC_CHECK_MS);
  };
  save.addEventListener('click', async () => {
    const typed = token.value.trim();
    if (!typed) {
      note.say(t('dataErr.EMPTY_TOKEN'), 'bad');
      token.focus();
      return;
    }
    await actNoted(save, note, async () => {
      changed(await api('/account/token', { method: 'POST', body: { token: typed } }), t('accountAdded'));
    });
    draw();
  });
  remove.addEventListener('click', async () => {
    if (!confirm(t('accountRemoveConfirm'))) return;
    await actNoted(remove, note, async () => {
      changed(await api('/account/token', { method: 'DELETE' }), t('accountRemoved'));
    });
    draw();
  });

  // A token from the computer's environment wins over the kept one, so the
  // page cannot change it: it says so instead.
  const draw = () => {
    if (!info) return;
    state.replaceChildren(element('div', { class: 'data-state' },
      t(info.fromEnvironment ? 'accountFromEnv' : info.tokenSet ? 'accountSet' : 'accountNone')));
    save.textContent = t(info.tokenSet && !info.fromEnvironment ? 'accountReplace' : 'accountAdd');
    token.disabled = info.fromEnvironment;
    save.disabled = info.fromEnvironment;
    remove.disabled = info.fromEnvironment || !info.tokenSet;
  };
  remove.disabled = true;
  api('/account').then((answer) => {
    info = answer;
    draw();
  }, (err) => {
    if (!(err instanceof RequestError)) throw err;
    state.replaceChildren(element('div', { class: 'data-state bad' }, failureText(err)));
  });

  const fromCloud = element('button', { type: 'button', class: 'btn btn-ghost' }, t('cloudRestore'));
  fromCloud.addEventListener('click', () => openCloudRestore({ accountSet: !!info && (info.tokenSet || info.fromEnvironment) }));

  return dataSection(t('account'),
    state,
    fieldFull(t('accountToken'), token),
    element('div', { class: 'row data-actions' }, save, remove, fromCloud),
    note);
}

function exportAllSection() {
  const button = element('button', { type: 'button', class: 'btn btn-soft' }, buttonIcon(ICONS.download), t('exportAll'));
  button.addEventListener('click', () => act(button, exportAllData));
  return dataSection(t('exportAll'),
    element('p', { class: 'data-about' }, t('exportAllAbout')),
    element('p', { class: 'data-warning' }, t('exportAllWarning')),
    element('div', { class: 'row data-actions' }, button));
}
