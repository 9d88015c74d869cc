/* The device's details taken at the counter, edited in the new-repair form
   and the edit dialog and shown in the drawer: the IMEI or serial number,
   the passcode (a PIN or password, or an Android pattern drawn on a 3×3
   grid), the accessories left with the device, its condition and the
   warranty. The passcode is only ever shown on request. */
import { api, repairPath } from '../api.js';
import { ACCESSORIES, PATTERN_PREFIX, accessoryNames, imeiCheck, patternDots } from '../device.js';
import { element } from '../format.js';
import { countText, t } from '../texts.js';
import { field, fieldFull, ltrInput } from '../widgets.js';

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
  const drawing = element('div', { class: 'pattern-box' });
  const sequence = element('div', { class: 'muted ltr pattern-seq' });
  const redraw = () => {
    drawing.replaceChildren(patternDrawing(dots, (dot) => {
      if (!dots.includes(dot)) dots.push(dot);
      redraw();
    }));
    sequence.textContent = dots.length ? dots.join(' → ') : t('patternHint');
  };
  const patternPart = element('div', { class: 'pattern-edit' }, drawing,
    element('div', {}, sequence, element('button', { type: 'button', class: 'btn btn-ghost btn-sm', onclick: () => { dots = []; redraw(); } }, t('patternClear'))));
  const kinds = ['none', 'code', 'pattern'].map((k) => element('button', {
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
    box: element('div', {}, element('div', { class: 'pass-kinds' }, kinds), code, patternPart),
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
export function deviceDetails(initial) {
  const imei = ltrInput({ value: initial.imei || '', inputmode: 'numeric', autocomplete: 'off', placeholder: '356938035643809' });
  const imeiNote = element('div', { class: 'imei-note' });
  const checkImei = () => {
    const valid = imeiCheck(imei.value);
    imeiNote.textContent = valid === false ? t('imeiBad') : '';
  };
  imei.addEventListener('input', checkImei);
  checkImei();
  const passcode = passcodeEditor(initial.passcode || '');
  const held = new Set(initial.accessories || []);
  const accessories = ACCESSORIES.map((key) => element('label', { class: 'acc' },
    element('input', { type: 'checkbox', value: key, checked: held.has(key) ? '' : null }), t('acc.' + key)));
  const condition = element('input', { class: 'input', type: 'text', value: initial.condition || '', placeholder: t('conditionPh') });
  const warranty = ltrInput({ inputmode: 'numeric', value: initial.warrantyDays == null ? '' : String(initial.warrantyDays) });
  const warrantyNote = element('div', { class: 'imei-note' });

  const box = element('div', { class: 'form-grid device-grid' },
    field(t('imei'), element('div', {}, imei, imeiNote)),
    field(t('warranty'), element('div', {}, warranty, warrantyNote)),
    fieldFull(t('passcode'), passcode.box),
    fieldFull(t('accessories'), element('div', { class: 'acc-list' }, accessories)),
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
  const box = element('div', { class: 'passcode' });
  const reveal = () => {
    const dots = patternDots(passcode);
    box.replaceChildren(dots
      ? element('div', { class: 'pattern-shown' }, patternDrawing(dots), element('span', { class: 'ltr' }, dots.join(' → ')))
      : element('span', { class: 'ltr' }, passcode));
  };
  box.append(element('span', { class: 'ltr' }, '••••'),
    element('button', { type: 'button', class: 'btn btn-soft btn-sm', onclick: reveal }, t('show')));
  return box;
}

// The repair's passcode ("" when it has none). The till leaves it out of
// every list and answer, so it is asked for on its own, and only where it
// is shown or edited.
export async function readPasscode(id) {
  const answer = await api(repairPath(id, 'passcode'));
  return (answer && answer.passcode) || '';
}

// The drawer's passcode cell: an empty placeholder, replaced by the cell
// once the passcode has been read, and left empty when there is none or it
// cannot be read (the rest of the drawer does not wait for it).
function passcodeCell(id, cell) {
  const slot = element('div', { hidden: '' });
  readPasscode(id).then((passcode) => {
    if (passcode) slot.replaceWith(cell(t('passcode'), passcodeView(passcode)));
    else slot.remove();
  }, () => slot.remove());
  return slot;
}

// The drawer's cells of the details the repair has.
export function deviceDetailCells(r, cell) {
  const valid = imeiCheck(r.imei);
  return [
    r.imei ? cell(t('imei'), element('span', {}, element('span', { class: 'ltr' }, r.imei),
      valid === false ? element('span', { class: 'imei-note' }, ' ' + t('imeiBad')) : null)) : null,
    r.warrantyDays != null ? cell(t('warrantyTitle'), countText('warrantyShown', r.warrantyDays)) : null,
    passcodeCell(r.id, cell),
    r.accessories && r.accessories.length
      ? cell(t('accessories'), accessoryNames(r))
      : null,
    r.condition ? cell(t('condition'), r.condition, true) : null,
  ];
}
