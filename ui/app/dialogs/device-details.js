/* The device's details taken at the counter, edited in the new-repair form
   and the edit dialog and shown in the drawer: the IMEI or serial number,
   the passcode (a PIN or password, or an Android pattern drawn on a 3×3
   grid), the accessories left with the device, its condition and the
   warranty. The passcode is only ever shown on request. */

const ACCESSORIES = ['charger', 'case', 'sim', 'memoryCard', 'box', 'other'];
// A pattern is kept as its dots in the order drawn, numbered 1 to 9 from
// the top left, row by row: "pattern:1-2-3-6-9".
const PATTERN_PREFIX = 'pattern:';
const DEFAULT_WARRANTY_DAYS = 90;

// Whether a 15-digit IMEI ends with its Luhn check digit; null for any
// other text (a serial number is not checked).
function imeiCheck(text) {
  const digits = String(text || '').replace(/[\s-]/g, '');
  if (!/^\d{15}$/.test(digits)) return null;
  let sum = 0;
  for (let i = 0; i < 15; i++) {
    let d = digits.charCodeAt(i) - 48;
    if (i % 2 === 1) {
      d *= 2;
      if (d > 9) d -= 9;
    }
    sum += d;
  }
  return sum % 10 === 0;
}

function patternDots(passcode) {
  if (!String(passcode || '').startsWith(PATTERN_PREFIX)) return null;
  return passcode.slice(PATTERN_PREFIX.length).split('-').map(Number).filter((d) => d >= 1 && d <= 9);
}

function warrantyDefault() {
  const days = STATE.settings.warrantyDays;
  return Number.isInteger(days) && days >= 0 ? days : DEFAULT_WARRANTY_DAYS;
}

// The 3×3 grid as an SVG drawing of the dots and the path through `dots`;
// `onDot` makes the dots answer a press.
const PATTERN_STEP = 40;
function patternDrawing(dots, onDot) {
  const at = (dot) => [20 + ((dot - 1) % 3) * PATTERN_STEP, 20 + Math.floor((dot - 1) / 3) * PATTERN_STEP];
  const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
  svg.setAttribute('viewBox', '0 0 120 120');
  svg.setAttribute('class', 'pattern' + (onDot ? ' editable' : ''));
  if (dots.length > 1) {
    const line = document.createElementNS(svg.namespaceURI, 'polyline');
    line.setAttribute('points', dots.map((d) => at(d).join(',')).join(' '));
    line.setAttribute('class', 'pattern-path');
    svg.append(line);
  }
  for (let dot = 1; dot <= 9; dot++) {
    const [x, y] = at(dot);
    const circle = document.createElementNS(svg.namespaceURI, 'circle');
    circle.setAttribute('cx', x);
    circle.setAttribute('cy', y);
    circle.setAttribute('r', onDot ? 11 : 7);
    circle.setAttribute('class', dots.includes(dot) ? 'on' : '');
    circle.dataset.dot = dot;
    if (onDot) circle.addEventListener('pointerdown', () => onDot(dot));
    svg.append(circle);
  }
  return svg;
}

// The passcode editor: none, a typed code, or a drawn pattern.
function passcodeEditor(initial) {
  let dots = patternDots(initial) || [];
  let kind = !initial ? 'none' : patternDots(initial) ? 'pattern' : 'code';
  const code = ltrInput({ value: kind === 'code' ? initial : '', autocomplete: 'off', placeholder: '1234' });
  const drawing = E('div', { class: 'pattern-box' });
  const sequence = E('div', { class: 'muted ltr pattern-seq' });
  const redraw = () => {
    drawing.replaceChildren(patternDrawing(dots, (dot) => {
      if (!dots.includes(dot)) dots.push(dot);
      redraw();
    }));
    sequence.textContent = dots.length ? dots.join(' → ') : t('patternHint');
  };
  const patternPart = E('div', { class: 'pattern-edit' }, drawing,
    E('div', {}, sequence, E('button', { type: 'button', class: 'btn btn-ghost btn-sm', onclick: () => { dots = []; redraw(); } }, t('patternClear'))));
  const kinds = ['none', 'code', 'pattern'].map((k) => E('button', {
    type: 'button', 'data-kind': k, class: 'btn btn-sm', onclick: () => { kind = k; show(); },
  }, t('pass.' + k)));
  const show = () => {
    for (const b of kinds) b.className = 'btn btn-sm ' + (b.dataset.kind === kind ? 'btn-primary' : 'btn-ghost');
    code.classList.toggle('hidden', kind !== 'code');
    patternPart.classList.toggle('hidden', kind !== 'pattern');
  };
  redraw();
  show();
  return {
    box: E('div', {}, E('div', { class: 'pass-kinds' }, kinds), code, patternPart),
    value: () => {
      if (kind === 'code') return code.value.trim();
      if (kind === 'pattern' && dots.length) return PATTERN_PREFIX + dots.join('-');
      return '';
    },
  };
}

// The editor of all the details, filled from `initial` (a repair, or the
// defaults of a new one). `read` gives the details as the API takes them,
// or null after showing why they cannot be read.
function deviceDetails(initial) {
  const imei = ltrInput({ value: initial.imei || '', inputmode: 'numeric', autocomplete: 'off', placeholder: '356938035643809' });
  const imeiNote = E('div', { class: 'imei-note' });
  const checkImei = () => {
    const valid = imeiCheck(imei.value);
    imeiNote.textContent = valid === false ? t('imeiBad') : '';
  };
  imei.addEventListener('input', checkImei);
  checkImei();
  const passcode = passcodeEditor(initial.passcode || '');
  const held = new Set(initial.accessories || []);
  const accessories = ACCESSORIES.map((key) => E('label', { class: 'acc' },
    E('input', { type: 'checkbox', value: key, checked: held.has(key) ? '' : null }), t('acc.' + key)));
  const condition = E('input', { class: 'input', type: 'text', value: initial.condition || '', placeholder: t('conditionPh') });
  const warranty = ltrInput({ inputmode: 'numeric', value: initial.warrantyDays == null ? '' : String(initial.warrantyDays) });
  const warrantyNote = E('div', { class: 'imei-note' });

  const box = E('div', { class: 'form-grid device-grid' },
    field(t('imei'), E('div', {}, imei, imeiNote)),
    field(t('warranty'), E('div', {}, warranty, warrantyNote)),
    fieldFull(t('passcode'), passcode.box),
    fieldFull(t('accessories'), E('div', { class: 'acc-list' }, accessories)),
    fieldFull(t('condition'), condition));
  return {
    box,
    read: () => {
      const days = warranty.value.trim();
      const okDays = days === '' || /^\d{1,5}$/.test(days);
      warrantyNote.textContent = okDays ? '' : t('badDays');
      if (!okDays) {
        warranty.focus();
        return null;
      }
      return {
        imei: imei.value.trim(),
        passcode: passcode.value(),
        accessories: accessories.map((l) => l.firstChild).filter((c) => c.checked).map((c) => c.value),
        condition: condition.value.trim(),
        warrantyDays: days === '' ? null : Number(days),
      };
    },
  };
}

// The passcode in the drawer: hidden until asked for.
function passcodeView(passcode) {
  const box = E('div', { class: 'passcode' });
  const reveal = () => {
    const dots = patternDots(passcode);
    box.replaceChildren(dots
      ? E('div', { class: 'pattern-shown' }, patternDrawing(dots), E('span', { class: 'ltr' }, dots.join(' → ')))
      : E('span', { class: 'ltr' }, passcode));
  };
  box.append(E('span', { class: 'ltr' }, '••••'),
    E('button', { type: 'button', class: 'btn btn-soft btn-sm', onclick: reveal }, t('show')));
  return box;
}

// The repair's passcode ("" when it has none). The till leaves it out of
// every list and answer, so it is asked for on its own, and only where it
// is shown or edited.
async function readPasscode(id) {
  const answer = await api(repairPath(id, 'passcode'));
  return (answer && answer.passcode) || '';
}

// The drawer's passcode cell: an empty placeholder, replaced by the cell
// once the passcode has been read, and left empty when there is none or it
// cannot be read (the rest of the drawer does not wait for it).
function passcodeCell(id, cell) {
  const slot = E('div', { hidden: '' });
  readPasscode(id).then((passcode) => {
    if (passcode) slot.replaceWith(cell(t('passcode'), passcodeView(passcode)));
    else slot.remove();
  }, () => slot.remove());
  return slot;
}

// The drawer's cells of the details the repair has.
function deviceDetailCells(r, cell) {
  const valid = imeiCheck(r.imei);
  return [
    r.imei ? cell(t('imei'), E('span', {}, E('span', { class: 'ltr' }, r.imei),
      valid === false ? E('span', { class: 'imei-note' }, ' ' + t('imeiBad')) : null)) : null,
    r.warrantyDays != null ? cell(t('warrantyTitle'), t('warrantyShown').replace('{n}', r.warrantyDays)) : null,
    passcodeCell(r.id, cell),
    r.accessories && r.accessories.length
      ? cell(t('accessories'), accessoryNames(r))
      : null,
    r.condition ? cell(t('condition'), r.condition, true) : null,
  ];
}
