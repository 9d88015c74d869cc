/* Toasts, and running a user action so that a failure is told and its
   button given back. */
import { RequestError } from './api.js';
import { language, tillVocabulary } from './state.js';
import { DICT, t } from './texts.js';

let toastTimer = null;

// An error stays longer than a confirmation: it has to be read.
export function toast(message, tone) {
  const el = document.getElementById('toast');
  el.textContent = message;
  el.classList.toggle('err', tone === 'error');
  el.classList.remove('hidden');
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => el.classList.add('hidden'), tone === 'error' ? 6000 : 2200);
}

export function failureText(err) {
  if (err.kind === 'timeout') return t('errTimeout');
  if (err.kind === 'notSaved') return t('errNotSaved');
  if (err.kind === 'status') return t('errHttp').replace('{s}', err.status);
  return t('errNetwork');
}

// Runs one user action: its button is greyed while it runs, and a request
// that fails tells the user why and gives the button back, leaving every
// dialog as it was, typed text included. Gives whether the action finished.
export async function act(button, work) {
  if (button) button.disabled = true;
  try {
    await work();
    return true;
  } catch (err) {
    if (!(err instanceof RequestError)) throw err;
    toast(failureText(err), 'error');
    return false;
  } finally {
    if (button) button.disabled = false;
  }
}

// A refusal of the backup, restore or account requests as a sentence of the
// current language; any other failure as for every request.
function dataFailureText(err) {
  const code = err.status === 413 ? 'TOO_LARGE' : err.code;
  if (code && Object.hasOwn(DICT[language()].dataErr, code)) {
    return t('dataErr.' + code).replace('{n}', tillVocabulary().backupPasswordMinLength);
  }
  return failureText(err);
}

// Runs one action of these sections: its button greyed meanwhile, a failed
// request told in the section's note line. Gives whether it finished.
export async function actNoted(button, note, work) {
  note.say('');
  button.disabled = true;
  try {
    await work();
    return true;
  } catch (err) {
    if (!(err instanceof RequestError)) throw err;
    note.say(dataFailureText(err), 'bad');
    return false;
  } finally {
    button.disabled = false;
  }
}
