/* Shared widgets: badges, call links, form fields, amount inputs, figure
   cards, chip rows, the spinner, tables drawn in batches, message lines and password
   inputs. */

// What stands in for something still on its way.
function spinner() {
  return E('div', { class: 'center' }, E('div', { class: 'spin' }));
}

function iconBtn(drawing) {
  return E('span', { class: 'btn-icon', html: sized(drawing, 16) });
}

function sized(drawing, px) {
  return drawing.replace('<svg ', '<svg width="' + px + '" height="' + px + '" ');
}

function statusBadge(code) {
  const color = Object.hasOwn(SC, code) ? SC[code] : null;
  return E('span', { class: 'badge', style: color && 'color:' + color + ';background:' + color + '1a' },
    E('span', { class: 'dot', style: color && 'background:' + color }),
    t('st.' + code));
}

function callBtn(phone) {
  return E('a', {
    class: 'call',
    href: 'tel:' + String(phone).replace(/[^\d+]/g, ''),
    title: 'Appeler',
    html: sized(I.phone, 16),
    // The link still opens the phone handler; only the row or card around
    // it must not react as if it had been clicked.
    onclick: (e) => e.stopPropagation(),
  });
}

function field(label, element, hint) {
  return fieldBlock('field', label, element, hint);
}

function fieldFull(label, element, hint) {
  return fieldBlock('field full', label, element, hint);
}

function fieldBlock(cls, label, element, hint) {
  return E('div', { class: cls },
    E('label', { class: 'label' }, label, hint ? E('span', { class: 'hint' }, ' — ' + hint) : null),
    element);
}

function inp(onChange, value, placeholder) {
  return E('input', {
    class: 'input', type: 'text', value: value ?? '', placeholder: placeholder ?? '',
    oninput: (e) => onChange(e.target.value),
  });
}

// Digits read left to right in both languages, so inputs for amounts,
// phones and references keep that direction even in the Arabic page.
function ltrInput(attrs) {
  return E('input', { class: 'input ltr', dir: 'ltr', type: 'text', ...attrs });
}

// An amount input that shows under it, as the user types, the amount as it
// will be recorded ("= 12 500 DA"), or why it cannot be read. `read` gives
// the reading of readAmount and moves the focus to a refused amount.
function amountInput(value, placeholder) {
  const input = ltrInput({ inputmode: 'decimal', value: value ?? '', placeholder: placeholder ?? '' });
  const echo = E('div', { class: 'amount-echo' });
  const show = () => {
    const reading = readAmount(input.value);
    echo.classList.toggle('bad', !!reading.error);
    echo.replaceChildren(reading.error ? t(reading.error)
      : reading.empty ? '' : E('span', { class: 'ltr' }, '= ' + money(reading.value)));
    return reading;
  };
  input.addEventListener('input', show);
  show();
  return {
    input,
    box: E('div', { class: 'amount' }, input, echo),
    read: () => {
      const reading = show();
      if (reading.error) input.focus();
      return reading;
    },
  };
}

// Asks before a payment that would take the amount paid past the price.
function confirmOverpay(paid, price) {
  if (price == null || paid <= price) return true;
  return confirm(t('overpayConfirm').replace('{paid}', money(paid)).replace('{price}', money(price)));
}

// A figure card: caption over value at the start, the icon tile at the end.
function statCard(caption, value, drawing, tone) {
  return E('div', { class: 'card' },
    E('div', { class: 'stat' },
      E('div', {}, E('div', { class: 'lab' }, caption), E('div', { class: 'val ltr' }, value)),
      E('div', { class: 'ic ' + tone, html: drawing })));
}

// A row of filter chips of which one is selected; pressing a chip moves the
// selection mark to it and hands its value on. `kind` is the class that
// spaces the row where it stands.
function chipRow(kind, choices, selected, mark, onPick) {
  const chips = choices.map(({ value, label }) => E('button', {
    type: 'button',
    class: 'chip chip-btn' + (value === selected ? ' ' + mark : ''),
    onclick: (e) => {
      for (const c of chips) c.classList.toggle(mark, c === e.currentTarget);
      onPick(value);
    },
  }, label));
  return E('div', { class: 'row ' + kind }, chips);
}

// Long tables and board columns draw their rows in batches: a first one
// that fills a tall screen and ends below the reach of LIST_AHEAD, then
// more as the end of the list comes within that reach, so thousands of
// repairs open and filter at once, and a keystroke lays out only a screen
// of rows. `after` is an element just past the list. Returns a function
// that stops the batches of an earlier filling of the list.
const ROW_BATCH = { first: 18, next: 50 };
const LIST_AHEAD = '200px';

function fillRows(list, after, items, rowOf, batch = ROW_BATCH) {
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

function emptyRow(span) {
  return E('tr', { class: 'none' }, E('td', { colspan: span, class: 'empty' }, t('noData')));
}

// A message line under a section's controls: `say(text, tone)` with the tone
// 'bad' or 'ok'; no text empties it.
function noteLine() {
  const el = E('div', { class: 'form-note', role: 'status' });
  el.say = (text, tone) => {
    el.textContent = text || '';
    el.className = 'form-note' + (text && tone ? ' ' + tone : '');
  };
  return el;
}

// A password input that the browser never fills from what it remembers.
function secretInput(attrs) {
  return E('input', {
    class: 'input ltr', dir: 'ltr', type: 'password', autocomplete: 'new-password', spellcheck: 'false', ...attrs,
  });
}
