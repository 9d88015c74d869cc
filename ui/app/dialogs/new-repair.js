/* The new-repair form. */

function openNewRepair() {
  const models = nonEmptyOr(STATE.settings.deviceModels, DEFAULT_MODELS);
  const issues = nonEmptyOr(STATE.settings.issuePresets, DEFAULT_ISSUES);
  const technicians = STATE.settings.technicians || [];
  const f = {
    deviceModel: '', issue: '', issue2: '', issue3: '', customerName: '', customerPhone: '',
    technicianName: technicians.length === 1 ? technicians[0] : '', notes: '',
  };
  const details = deviceDetails({ warrantyDays: warrantyDefault() });
  const price = amountInput('', '8 500');
  const deposit = amountInput('', '0');

  const textInput = (key, attrs) => E('input', {
    class: 'input', type: 'text', ...attrs, oninput: (e) => { f[key] = e.target.value; },
  });
  // The second and third faults carry "optional" without the dash that
  // field() puts before a hint, and start hidden.
  const laterIssue = (key) => {
    const input = textInput(key, { list: 'issues', placeholder: t('pannePh') });
    return E('div', { class: 'field hidden' },
      E('label', { class: 'label' }, t(key) + ' ', E('span', { class: 'hint' }, t('optional'))), input);
  };
  const issue2Field = laterIssue('issue2');
  const issue3Field = laterIssue('issue3');
  const revealOnInput = (target) => (e) => target.classList.toggle('hidden', e.target.value.trim() === '');
  issue2Field.querySelector('input').addEventListener('input', revealOnInput(issue3Field));

  const model = textInput('deviceModel', { list: 'models', required: '', autofocus: '', placeholder: models[0] });
  const firstIssue = textInput('issue', { list: 'issues', placeholder: t('pannePh') });
  firstIssue.addEventListener('input', revealOnInput(issue2Field));

  const error = E('div', { class: 'lic-err hidden' });
  const form = E('div', {},
    E('div', { class: 'form-grid' },
      field(t('model'), model),
      field(t('name'), inp((v) => { f.customerName = v; }), t('optional')),
      field(t('issue'), firstIssue),
      issue2Field,
      issue3Field,
      fieldFull(t('technician'), technicianPicker(technicians, f)),
      field(t('phoneOpt'), ltrInput({
        type: 'tel', placeholder: '0551 23 45 67', oninput: (e) => { f.customerPhone = e.target.value; },
      })),
      field(t('price'), price.box, t('optional')),
      field(t('paid'), deposit.box, t('optional')),
      E('div', {}),
      fieldFull(t('notes'), E('textarea', { class: 'input', oninput: (e) => { f.notes = e.target.value; } })),
      E('details', { class: 'full device-details' }, E('summary', {}, t('deviceDetails')), details.box)),
    suggestions('models', models),
    suggestions('issues', issues),
    error);

  const createButton = E('button', { type: 'button', class: 'btn btn-primary' }, iconBtn(I.plus), t('create'));
  // Once the repair is recorded, a retry after a failed deposit sends the
  // deposit alone instead of recording the device a second time.
  let created = null;
  createButton.addEventListener('click', async () => {
    const technicianName = f.technicianName.trim();
    error.textContent = t('technician');
    error.classList.toggle('hidden', technicianName !== '');
    if (!technicianName) return;
    const priceRead = price.read();
    const depositRead = deposit.read();
    if (priceRead.error || depositRead.error) return;
    const more = details.read();
    if (!more) {
      details.box.closest('details').open = true;
      return;
    }
    const priceValue = priceRead.empty ? null : priceRead.value;
    const depositValue = depositRead.empty ? 0 : depositRead.value;
    if (!confirmOverpay(depositValue, priceValue)) return;
    const body = { deviceModel: f.deviceModel, issue: f.issue };
    for (const key of ['issue2', 'issue3', 'customerName', 'customerPhone', 'notes']) {
      if (f[key] !== '') body[key] = f[key];
    }
    body.technicianName = technicianName;
    body.price = priceValue;
    // Details left empty stay out of the record.
    for (const [key, value] of Object.entries(more)) {
      if (value !== '' && value !== null && !(Array.isArray(value) && !value.length)) body[key] = value;
    }
    // The button stays greyed while the request runs: a second press would
    // record the device twice.
    await act(createButton, async () => {
      if (!created) created = await api('/repairs', { method: 'POST', body });
      let recorded = created;
      if (depositValue > 0) {
        recorded = await api(repairPath(created.id, 'payment'), { method: 'POST', body: { amount: depositValue } });
      }
      closeModal();
      toast(created.reference);
      afterChange(recorded);
      offerPrint(recorded);
    });
  });

  openModal(t('newRepair'), t('repairsSub'), form, actionsRow(16,
    E('button', { type: 'button', class: 'btn btn-ghost', onclick: closeModal }, t('cancel')),
    createButton));
  model.focus();
}

// Buttons when the shop has technicians (one of them always ends up chosen);
// a free-text name otherwise.
function technicianPicker(technicians, f) {
  if (!technicians.length) return inp((v) => { f.technicianName = v; }, '', t('technician'));
  const buttons = technicians.map((name) => E('button', {
    type: 'button',
    class: 'btn ' + (f.technicianName === name ? 'btn-primary' : 'btn-ghost'),
    style: 'flex:1;min-width:0',
    onclick: (e) => {
      f.technicianName = name;
      for (const b of buttons) b.className = 'btn ' + (b === e.currentTarget ? 'btn-primary' : 'btn-ghost');
    },
  }, iconBtn(I.wrench), E('span', {}, name)));
  return E('div', { style: 'display:flex;gap:8px' }, buttons);
}
