/* Building elements, formatting money and dates for fr-DZ, escaping text,
   and reading amounts typed by a person. */

// An element with its attributes ("class", "html" for markup the page
// wrote itself, "on…" for listeners) and children, which are nodes or text,
// never parsed as markup.
export function element(tag, attrs, ...children) {
  const el = document.createElement(tag);
  for (const [name, value] of Object.entries(attrs || {})) {
    if (value == null) continue;
    if (name === 'class') el.className = value;
    else if (name === 'html') el.innerHTML = value;
    else if (name.startsWith('on')) el.addEventListener(name.slice(2), value);
    else el.setAttribute(name, value);
  }
  for (const child of children.flat()) {
    if (child == null) continue;
    el.append(child instanceof Node ? child : String(child));
  }
  return el;
}

// One formatter of each kind for the page's lifetime, made on first use:
// making one is far slower than using it, too slow to hold up the start of
// the page (the start makes them while the repair list is on its way).
const FORMATTERS = {
  money: () => new Intl.NumberFormat('fr-DZ'),
  dateTime: () => new Intl.DateTimeFormat('fr-DZ', {
    day: '2-digit', month: '2-digit', year: 'numeric', hour: '2-digit', minute: '2-digit', hourCycle: 'h23',
  }),
  date: () => new Intl.DateTimeFormat('fr-DZ'),
  time: () => new Intl.DateTimeFormat('fr-DZ', { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' }),
  dayMonth: () => new Intl.DateTimeFormat('fr-DZ', { day: '2-digit', month: '2-digit' }),
};
const madeFormatters = {};

export function formatter(kind) {
  return madeFormatters[kind] || (madeFormatters[kind] = FORMATTERS[kind]());
}

// A formatter's first use loads its locale's data: the start does it for
// each while its first readings are on their way.
export function warmFormatters() {
  for (const kind of Object.keys(FORMATTERS)) formatter(kind).format(0);
}

export function money(amount) {
  return amount == null ? '—' : formatter('money').format(amount) + ' DA';
}

function formatDate(kind, ts) {
  const d = new Date(ts);
  if (ts == null || ts === '' || Number.isNaN(d.getTime())) return ts == null ? '' : String(ts);
  return formatter(kind).format(d);
}

// A stored time as a date and time; text that is no date as it stands.
export function dateTimeText(ts) {
  return formatDate('dateTime', ts);
}

export function dateText(ts) {
  return formatDate('date', ts);
}

// A stored time as its time of day.
export function timeText(ts) {
  return formatDate('time', ts);
}

const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' };

export function escapeHtml(value) {
  return value == null ? '' : String(value).replace(/[&<>"]/g, (c) => ESCAPES[c]);
}

/* ---------- Amounts and numbers typed by a person ---------- */

// Arabic-Indic and Extended Arabic-Indic digits as the digits 0-9.
export function latinDigits(text) {
  return String(text ?? '')
    .replace(/[\u0660-\u0669]/g, (d) => String(d.charCodeAt(0) - 0x0660))
    .replace(/[\u06f0-\u06f9]/g, (d) => String(d.charCodeAt(0) - 0x06f0));
}

// Amounts are whole dinars, typed the many ways a counter types them:
// "12 500", "12.500", "1,500" or "12٬500" (a ".", "," or the Arabic "٬"
// before exactly three digits groups thousands), "9,5" (one or two digits
// after it are decimals, rounded half up), a lone mark at the end ("12500.")
// that adds nothing, a trailing "DA", "دج" or "د.ج", Arabic-Indic digits.
// Anything else is refused rather than guessed, so no amount is ever
// misread.
// Gives { empty: true }, { value } or { error: dictionary key }.
const AMOUNT_SHAPE = /^(\d+)((?:([.,\u066c])\d{3})(?:\3\d{3})*)?(?:([.,])(\d{1,2}))?$/;

export function readAmount(text) {
  const typed = latinDigits(text).trim();
  if (typed === '') return { empty: true };
  const bare = typed.replace(/\s*(?:DA|da|دج|د\.ج)$/, '').replace(/[ \u00a0\u202f]/g, '')
    .replace(/(\d)[.,]$/, '$1');
  if (/^[-\u2212]/.test(bare) && AMOUNT_SHAPE.test(bare.slice(1))) return { error: 'amountNegative' };
  const m = AMOUNT_SHAPE.exec(bare);
  // A decimal mark must differ from the thousands mark before it: "1.250,5"
  // reads, "1.250.5" does not.
  if (!m || (m[3] && m[4] && m[3] === m[4])) return { error: 'amountInvalid' };
  const whole = m[1] + (m[2] || '').replace(/[.,\u066c]/g, '');
  const value = Math.round(Number(whole + (m[5] ? '.' + m[5] : '')));
  return Number.isSafeInteger(value) ? { value } : { error: 'amountInvalid' };
}
