/* The dialog frame: one dialog at a time, closed by its cross, the
   backdrop or Escape, each with a question before typed text is lost. */
import { element } from './format.js';
import { t } from './texts.js';

// Remembers where the pointer went down, so that selecting text inside the
// dialog and releasing over the backdrop does not throw the dialog away.
let modalPressOnBackdrop = false;
// A dialog that must be answered (the welcome) has no way out.
let modalLocked = false;

export function openModal(title, subtitle, body, actions, { locked = false } = {}) {
  const wrap = document.getElementById('modal');
  modalLocked = locked;
  wrap.replaceChildren(element('div', { class: 'modal', role: 'dialog', 'aria-modal': 'true' },
    element('div', { class: 'modal-h' },
      element('div', {}, element('h2', {}, title), subtitle ? element('div', { class: 'sub' }, subtitle) : null),
      locked ? null : element('button', { class: 'x', type: 'button', 'aria-label': t('close'), onclick: dismissModal }, '✕')),
    element('div', { class: 'modal-b' }, body, actions)));
  wrap.onmousedown = (e) => { modalPressOnBackdrop = e.target === wrap; };
  wrap.onclick = (e) => { if (e.target === wrap && modalPressOnBackdrop) dismissModal(); };
  wrap.classList.remove('hidden');
}

export function closeModal() {
  const wrap = document.getElementById('modal');
  wrap.classList.add('hidden');
  wrap.replaceChildren();
  modalLocked = false;
}

function modalShown() {
  return !document.getElementById('modal').classList.contains('hidden');
}

// Text typed into the dialog that would be lost with it.
function modalHoldsTypedText() {
  return [...document.getElementById('modal').querySelectorAll('input, textarea')]
    .some((el) => !['checkbox', 'radio', 'button'].includes(el.type) && el.value !== el.defaultValue);
}

// A backdrop click or Escape: the dialog goes, after a question when it
// holds typed text.
export function dismissModal() {
  if (!modalShown() || modalLocked) return;
  if (modalHoldsTypedText() && !confirm(t('discardConfirm'))) return;
  closeModal();
}
