/* How the page shows a repair status: its colour and its label in the
   current language, and its next step as the till names it. A status the
   page does not know (any text the till stored) shows as its own text in
   a neutral colour. */
import { t } from './texts.js';
import { tillVocabulary } from './state.js';

export const STATUS_COLORS = {
  DEPOSITED: '#94a3b8',
  QUEUED: '#f59e0b',
  IN_PROGRESS: '#3b82f6',
  WAITING_PART: '#f59e0b',
  COMPLETED: '#10b981',
  PICKED_UP: '#14b8a6',
  NOT_REPAIRED: '#ef4444',
};

export const NEUTRAL_STATUS_COLOR = '#64748b';

// Looked up as own keys only, so that a stored status such as
// "constructor" is simply unknown.
export function statusColor(code) {
  return Object.hasOwn(STATUS_COLORS, code) ? STATUS_COLORS[code] : NEUTRAL_STATUS_COLOR;
}

export function statusLabel(code) {
  const key = 'st.' + code;
  const label = t(key);
  return label === key ? String(code ?? '') : label;
}

// The status a repair moves on to in one step, or null when it has none.
export function nextStatusOf(code) {
  const { nextStatus } = tillVocabulary();
  return Object.hasOwn(nextStatus, code) ? nextStatus[code] : null;
}
