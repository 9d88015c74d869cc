/* Scan to open: a barcode scanner types a repair's reference and Enter
   faster than any hand. Keys typed outside a text field at that pace, then
   Enter, open the repair's drawer (also from another repair's drawer); an
   unknown reference says so. Keys typed into a field, at a person's pace or
   while another dialog is open are left alone. */
import { openDrawer } from './dialogs/drawer.js';
import { toast } from './feedback.js';
import { repairList } from './state.js';
import { t } from './texts.js';

// A scanner sends its keys a few milliseconds apart, a person about a
// tenth of a second or more: a reading is a scan when its keys came this
// fast on average (one late key on a busy machine does not spoil it). A
// longer pause than PAUSE_MS starts a new reading.
const SCANNER_KEY_MS = 50;
const PAUSE_MS = 250;
// Fewer characters than this are no reference.
const SHORTEST = 3;

let typed = '';
let startedAt = 0;
let lastKeyAt = -Infinity;

function inTextField(target) {
  if (!(target instanceof Element)) return false;
  return target.isContentEditable || ['INPUT', 'TEXTAREA', 'SELECT'].includes(target.tagName);
}

// The repair whose reference is the text, letters' case aside.
export function repairByReference(text) {
  const wanted = text.trim().toUpperCase();
  return wanted ? repairList().find((r) => String(r.reference).toUpperCase() === wanted) : undefined;
}

// Opens the repair of a reference read whole, or says it is unknown.
export function openReference(text) {
  const r = repairByReference(text);
  if (r) openDrawer(r.id);
  else toast(t('unknownReference').replace('{x}', text.trim()), 'error');
}

// A dialog other than a drawer may hold what the person is entering: a scan
// does not throw it away.
function dialogInTheWay() {
  const modal = document.getElementById('modal');
  return !!modal && !modal.classList.contains('hidden') && !modal.querySelector('.drawer-status');
}

function onKey(e) {
  if (inTextField(e.target) || e.ctrlKey || e.altKey || e.metaKey || dialogInTheWay()) {
    typed = '';
    return;
  }
  const now = e.timeStamp;
  if (now - lastKeyAt > PAUSE_MS) typed = '';
  lastKeyAt = now;
  if (e.key === 'Enter') {
    const reference = typed;
    typed = '';
    if (reference.length >= SHORTEST && (now - startedAt) / reference.length <= SCANNER_KEY_MS) {
      e.preventDefault();
      openReference(reference);
    }
    return;
  }
  if (e.key.length !== 1) return;
  // A reading starts with its first character.
  if (!typed) startedAt = now;
  typed += e.key;
}

export function listenForScanner() {
  document.addEventListener('keydown', onKey);
}
