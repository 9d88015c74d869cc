/* What the dialogs share: default lists, suggestions and the actions row. */

const DEFAULT_MODELS = ['iPhone 13', 'Samsung A52', 'Redmi Note 11', 'Oppo A54'];
const DEFAULT_ISSUES = ['Flash', 'FRP', 'Flash + FRP'];

function nonEmptyOr(list, fallback) {
  return Array.isArray(list) && list.length ? list : fallback;
}

function suggestions(id, values) {
  return E('datalist', { id }, values.map((v) => E('option', { value: v })));
}

function actionsRow(top, ...buttons) {
  return E('div', { style: 'display:flex;justify-content:flex-end;gap:8px;margin-top:' + top + 'px' }, buttons);
}
