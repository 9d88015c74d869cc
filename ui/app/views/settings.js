/* The settings view and its list editor. */

// The settings edit a copy taken through JSON, so nothing reaches the page
// state before the store has it. The shop name is shown, never edited.
function viewSettings() {
  const copy = JSON.parse(JSON.stringify(STATE.settings || {}));
  for (const key of ['deviceModels', 'issuePresets', 'technicians']) {
    if (!Array.isArray(copy[key])) copy[key] = [];
  }
  const save = (e) => act(e.currentTarget, async () => {
    await api('/settings', { method: 'POST', body: { ...copy, lang: LANG } });
    await refreshStatus();
    toast(t('save'));
  });
  return E('div', { class: 'card p', style: 'max-width:720px' },
    E('div', { class: 'form-grid' },
      field(t('storeName'), E('input', { class: 'input', type: 'text', value: copy.storeName || '', disabled: '' })),
      field(t('phone'), ltrInput({ type: 'tel', value: copy.phone || '', oninput: (e) => { copy.phone = e.target.value; } })),
      fieldFull(t('address'), inp((v) => { copy.address = v; }, copy.address)),
      fieldFull(t('models') + ' — ' + t('listHint'), tagEditor(copy.deviceModels)),
      fieldFull(t('issues') + ' — ' + t('listHint'), tagEditor(copy.issuePresets)),
      fieldFull(t('technicians'), tagEditor(copy.technicians))),
    E('button', { type: 'button', class: 'btn btn-primary', style: 'margin-top:16px', onclick: save }, iconBtn(I.check), t('save')));
}

// Edits a list of texts in place: Enter, a typed comma or leaving the input
// adds its trimmed text unless the list has it in any letter case.
function tagEditor(arr) {
  const input = E('input', { type: 'text', placeholder: t('listHint') });
  const box = E('div', { class: 'tags' }, input);
  // The input stays in place, so redrawing the chips never takes its focus.
  const drawChips = () => {
    for (const chip of box.querySelectorAll('.chip')) chip.remove();
    input.before(...arr.map((entry, i) => E('span', { class: 'chip br' },
      entry,
      E('span', { class: 'tag-x', onclick: () => { arr.splice(i, 1); drawChips(); } }, '✕'))));
  };
  // A text the list already has is dropped from the input as well, so the
  // next entry does not get glued to it.
  const add = () => {
    const text = input.value.trim();
    input.value = '';
    if (!text || arr.some((entry) => String(entry).toLowerCase() === text.toLowerCase())) return;
    arr.push(text);
    drawChips();
  };
  input.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter' && e.key !== ',') return;
    e.preventDefault();
    add();
  });
  input.addEventListener('blur', add);
  drawChips();
  return box;
}
