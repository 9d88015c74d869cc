/* Shared widgets: badges, call links, form fields, amount inputs and
   sentences, payment method choices, figure cards, chip rows, the spinner,
   tables drawn in batches, message lines and password inputs. */
import { element, money, readAmount } from './format.js';
import { ICONS } from './icons.js';
import { PAYMENT_METHODS, methodName } from './payments.js';
import { telHref } from './phone.js';
import { shopSettings } from './state.js';
import { statusColor, statusLabel } from './statuses.js';
import { t } from './texts.js';

// What stands in for something still on its way.
export function spinner() {
  return element('div', { class: 'center' }, element('div', { class: 'spin' }));
}

// An icon sized for a button, before its text.
export function buttonIcon(drawing) {
  return element('span', { class: 'btn-icon', html: sizedIcon(drawing, 16) });
}

function sizedIcon(drawing, px) {
  return drawing.replace('<svg ', '<svg width="' + px + '" height="' + px + '" ');
}

export function statusBadge(code) {
  const color = statusColor(code);
  return element('span', { class: 'badge', style: 'color:' + color + ';background:' + color + '1a' },
    element('span', { class: 'dot', style: 'background:' + color }),
    statusLabel(code));
}

export function callButton(phone) {
  return element('a', {
    class: 'call',
    href: telHref(phone, shopSettings().countryCode),
    title: t('call'),
    html: sizedIcon(ICONS.phone, 16),
    // The link still opens the phone handler; only the row or card around
    // it must not react as if it had been clicked.
    onclick: (e) => e.stopPropagation(),
  });
}

export function field(label, control, hint) {
  return fieldBlock('field', label, control, hint);
}

export function fieldFull(label, control, hint) {
  return fieldBlock('field full', label, control, hint);
}

function fieldBlock(className, label, control, hint) {
  return element('div', { class: className },
    element('label', { class: 'label' }, label, hint ? element('span', { class: 'hint' }, ' — ' + hint) : null),
    control);
}

export function textInput(onChange, value, placeholder) {
  return element('input', {
    class: 'input', type: 'text', value: value ?? '', placeholder: placeholder ?? '',
    oninput: (e) => onChange(e.target.value),
  });
}

// Digits read left to right in both languages, so inputs for amounts,
// phones and references keep that direction even in the Arabic page.
export function ltrInput(attrs) {
  return element('input', { class: 'input ltr', dir: 'ltr', type: 'text', ...attrs });
}

// An amount input that shows under it, as the user types, the amount as it
// will be recorded ("= 12 500 DA"), or why it cannot be read. `read` gives
// the reading of readAmount and moves the focus to a refused amount.
export function amountInput(value, placeholder) {
  const input = ltrInput({ inputmode: 'decimal', value: value ?? '', placeholder: placeholder ?? '' });
  const echo = element('div', { class: 'amount-echo' });
  const show = () => {
    const reading = readAmount(input.value);
    echo.classList.toggle('bad', !!reading.error);
    echo.replaceChildren(reading.error ? t(reading.error)
      : reading.empty ? '' : element('span', { class: 'ltr' }, '= ' + money(reading.value)));
    return reading;
  };
  input.addEventListener('input', show);
  show();
  return {
    input,
    box: element('div', { class: 'amount' }, input, echo),
    read: () => {
      const reading = show();
      if (reading.error) input.focus();
      return reading;
    },
  };
}

// A text of the dictionary whose "{a}" is an amount: the amount goes in as
// its own left-to-right piece, so that it reads "12 500 DA" inside an
// Arabic sentence too.
export function amountSentence(key, amount) {
  const [before, ...after] = t(key).split('{a}');
  return after.length ? [before, element('span', { class: 'ltr' }, money(amount)), after.join('{a}')] : [before];
}

// The choice of a payment's method, `selected` first chosen.
export function methodPicker(selected) {
  return element('select', { class: 'input method-picker' },
    PAYMENT_METHODS.map((m) => element('option', { value: m, selected: m === selected ? '' : null }, methodName(m))));
}

// Asks before a payment that would take the amount paid past the price.
export function confirmOverpay(paid, price) {
  if (price == null || paid <= price) return true;
  return confirm(t('overpayConfirm').replace('{paid}', money(paid)).replace('{price}', money(price)));
}

// A figure card: caption over value at the start, the icon tile at the end.
export function statCard(caption, value, drawing, tone) {
  return element('div', { class: 'card' },
    element('div', { class: 'stat' },
      element('div', {}, element('div', { class: 'lab' }, caption), element('div', { class: 'val ltr' }, value)),
      element('div', { class: 'ic ' + tone, html: drawing })));
}

// A row of filter chips of which one is selected; pressing a chip moves the
// selection mark to it and hands its value on. `kind` is the class that
// spaces the row where it stands.
export function chipRow(kind, choices, selected, mark, onPick) {
  const chips = choices.map(({ value, label }) => element('button', {
    type: 'button',
    class: 'chip chip-btn' + (value === selected ? ' ' + mark : ''),
    onclick: (e) => {
      for (const c of chips) c.classList.toggle(mark, c === e.currentTarget);
      onPick(value);
    },
  }, label));
  return element('div', { class: 'row ' + kind }, chips);
}

// Long tables and board columns draw their rows in batches: a first one
// that fills a tall screen and ends below the reach of LIST_AHEAD, then
// more as the end of the list comes within that reach, so thousands of
// repairs open and filter at once, and a keystroke lays out only a screen
// of rows. `after` is an element just past the list. Returns a function
// that stops the batches of an earlier filling of the list.
const ROW_BATCH = { first: 18, next: 50 };
const LIST_AHEAD = '200px';

export function fillRows(list, after, items, rowOf, batch = ROW_BATCH) {
  list.replaceChildren();
  let shown = 0;
  const more = (size = batch.next) => {
    const end = Math.min(items.length, shown + size);
    const rows = [];
    for (; shown < end; shown++) rows.push(rowOf(items[shown]));
    list.append(...rows);
    return shown < items.length;
  };
  // Lets a redraw that restores a deep scroll position draw rows ahead.
  list.drawMore = () => more();
  list.dataset.batched = '';
  more(batch.first);
  if (shown >= items.length) return () => {};
  const observer = new IntersectionObserver((entries) => {
    if (!entries.some((e) => e.isIntersecting)) return;
    more();
    // Observing afresh reports the sentinel again, so a batch that still
    // leaves it on screen is followed by the next one.
    observer.unobserve(after);
    if (shown < items.length) observer.observe(after);
    else observer.disconnect();
  }, { rootMargin: LIST_AHEAD + ' 0px' });
  observer.observe(after);
  return () => observer.disconnect();
}

export function emptyRow(span) {
  return element('tr', { class: 'none' }, element('td', { colspan: span, class: 'empty' }, t('noData')));
}

// A message line under a section's controls: `say(text, tone)` with the tone
// 'bad' or 'ok'; no text empties it.
export function noteLine() {
  const el = element('div', { class: 'form-note', role: 'status' });
  el.say = (text, tone) => {
    el.textContent = text || '';
    el.className = 'form-note' + (text && tone ? ' ' + tone : '');
  };
  return el;
}

// A password input that the browser never fills from what it remembers.
export function secretInput(attrs) {
  return element('input', {
    class: 'input ltr', dir: 'ltr', type: 'password', autocomplete: 'new-password', spellcheck: 'false', ...attrs,
  });
}
