/* What the dialogs share: default lists, suggestions and the actions row. */

const DEFAULT_MODELS = ['iPhone 13', 'Samsung A52', 'Redmi Note 11', 'Oppo A54'];
const DEFAULT_ISSUES = ['Flash', 'FRP', 'Flash + FRP'];

function nonEmptyOr(list, fallback) {
  return Array.isArray(list) && list.length ? list : fallback;
}

function suggestions(id, values) {
  return E('datalist', { id }, values.map((v) => E('option', { value: v })));
}

// The dialog's buttons, at its end; `kind` optionally adds a class that
// changes the row's spacing.
function actionsRow(kind, ...buttons) {
  return E('div', { class: kind ? 'actions-row ' + kind : 'actions-row' }, buttons);
}
