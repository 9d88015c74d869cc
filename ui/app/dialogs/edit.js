/* The edit dialog of a repair. */

function openEdit(r) {
  const e = {};
  for (const key of ['deviceModel', 'issue', 'issue2', 'issue3', 'customerName', 'customerPhone', 'notes']) e[key] = r[key] ?? '';
  const price = amountInput(r.price == null ? '' : String(r.price));
  const details = deviceDetails(r);
  const bound = (key) => inp((v) => { e[key] = v; }, e[key]);
  const form = E('div', { class: 'form-grid' },
    field(t('model'), bound('deviceModel')),
    field(t('billed'), price.box),
    field(t('issue'), bound('issue')),
    field(t('issue2'), bound('issue2')),
    field(t('issue3'), bound('issue3')),
    field(t('name'), bound('customerName')),
    field(t('phoneOpt'), ltrInput({ type: 'tel', value: e.customerPhone, oninput: (ev) => { e.customerPhone = ev.target.value; } })),
    fieldFull(t('notes'), E('textarea', { class: 'input', oninput: (ev) => { e.notes = ev.target.value; } }, e.notes)),
    E('div', { class: 'full' }, E('div', { class: 'section-t device-title' }, t('deviceDetails')), details.box));
  const save = (ev) => {
    const reading = price.read();
    if (reading.error) return;
    const more = details.read();
    if (!more) return;
    const body = { ...e, ...more, price: reading.empty ? null : reading.value };
    act(ev.currentTarget, async () => {
      await reopenDrawer(await api(repairPath(r.id), { method: 'PATCH', body }));
    });
  };
  openModal(t('edit'), r.reference, form, actionsRow(14,
    E('button', { type: 'button', class: 'btn btn-ghost', onclick: () => { closeModal(); openDrawer(r.id); } }, t('cancel')),
    E('button', { type: 'button', class: 'btn btn-primary', onclick: save }, t('save'))));
}
