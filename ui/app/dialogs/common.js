/* What the dialogs share: the default models, suggestions and the actions
   row. */
import { element } from '../format.js';

export const DEFAULT_MODELS = ['iPhone 13', 'Samsung A52', 'Redmi Note 11', 'Oppo A54'];

// The shop's own list when it has entries, else the fallback (none when
// the fallback is no list either).
export function nonEmptyOr(list, fallback) {
  if (Array.isArray(list) && list.length) return list;
  return Array.isArray(fallback) ? fallback : [];
}

export function suggestions(id, values) {
  return element('datalist', { id }, values.map((v) => element('option', { value: v })));
}

// The dialog's buttons, at its end; `kind` optionally adds a class that
// changes the row's spacing.
export function actionsRow(kind, ...buttons) {
  return element('div', { class: kind ? 'actions-row ' + kind : 'actions-row' }, buttons);
}
