/* The repair drawer: status, details, money, the paid correction, the
   parts bought and the deletion. */

// After a change made from a dialog: the view redrawn behind it, then the
// repair's drawer afresh from the till's answer.
async function reopenDrawer(repair) {
  afterChange(repair);
  // A repair deleted meanwhile answers nothing: its drawer simply goes.
  if (repair) await showDrawer(repair.id, repair);
  else closeModal();
}

// Opens the drawer from a row or card; a failed reading says so.
function openDrawer(id) {
  return act(null, () => showDrawer(id));
}

// `known` is the repair as a change just answered it, saving a request.
async function showDrawer(id, known) {
  const r = known || await api(repairPath(id));
  const status = E('select', {
    class: 'input drawer-status',
    onchange: async (e) => {
      const select = e.target;
      const chosen = select.value;
      if (chosen === r.status) return;
      if (chosen === 'PICKED_UP' && needsPickup(r)) {
        closeModal();
        openPickup(r);
        return;
      }
      const done = await act(select, async () => {
        await reopenDrawer(await api(repairPath(r.id, 'status'), { method: 'POST', body: { status: chosen } }));
      });
      if (!done) select.value = r.status;
    },
  }, STATUSES.map((s) => E('option', { value: s, selected: s === r.status ? '' : null }, t('st.' + s))));

  const label = (text) => E('div', { class: 'muted drawer-label' }, text);
  const cell = (text, value, full) => E('div', { class: full ? 'drawer-wide' : null },
    label(text), E('div', { class: 'drawer-value' }, value));
  const info = E('div', { class: 'card p drawer-card' },
    E('div', { class: 'drawer-facts' },
      cell(t('issue'), pannes(r), true),
      cell(t('customer'), r.customerName || t('anonymous')),
      cell(t('phone'), r.customerPhone
        ? E('div', { class: 'drawer-phone' }, callBtn(r.customerPhone), E('span', { class: 'ltr' }, r.customerPhone))
        : '—'),
      cell(t('technician'), r.technicianName || '—'),
      cell(t('depositedAt'), E('span', { class: 'ltr' }, dateT(r.createdAt) || '—')),
      r.notes ? cell(t('notes'), r.notes, true) : null,
      ...deviceDetailCells(r, cell),
      r.readyMessageAt ? cell(t('readySentAt'), E('span', { class: 'ltr' }, dateT(r.readyMessageAt))) : null),
    r.status === 'COMPLETED' ? readyMessageButtons(r, (stamped) => reopenDrawer(stamped)) : null,
    printButtons(r),
    E('button', { type: 'button', class: 'btn btn-ghost btn-sm drawer-edit', onclick: (ev) => act(ev.currentTarget, async () => openEdit({ ...r, passcode: await readPasscode(r.id) })) }, t('edit')));

  const profit = margin(r);
  const figure = (text, value, color) => E('div', { class: 'drawer-figure' },
    E('div', { class: 'muted drawer-figure-label' }, text),
    E('div', { class: 'ltr drawer-figure-value', style: 'color:' + color }, value));
  const locked = payStatus(r) === 'PAID' && r.price != null;
  const paidBox = E('div', { class: 'paid-box' });
  const showPaid = () => paidBox.replaceChildren(
    E('div', { class: 'paid-title' }, t('paid')),
    E('div', { class: 'paid-line' },
      E('span', { class: 'ltr paid-amount' }, money(r.amountPaid || 0)),
      locked ? null : E('button', { type: 'button', class: 'btn btn-soft btn-sm', onclick: () => correctPaid(r, paidBox, showPaid) }, t('edit'))));
  showPaid();
  const moneyCard = E('div', { class: 'card p drawer-card' },
    E('div', { class: 'drawer-figures' },
      figure(t('billed'), money(r.price), '#0f172a'),
      figure(t('cost'), money(totalCost(r)), '#0f172a'),
      figure(t('profit'), money(profit), (profit ?? 0) >= 0 ? '#059669' : '#dc2626')),
    E('div', { class: 'drawer-balances' },
      paidBox,
      E('div', { class: 'remaining-box' },
        E('div', { class: 'muted remaining-label' }, t('remaining')),
        E('div', { class: 'remaining-line' },
          E('span', { class: 'ltr remaining-amount' }, money(balance(r))),
          payStatus(r) === 'PARTIAL' ? E('span', { class: 'tri' }, '▲') : null))),
    locked
      ? E('div', { class: 'payment-locked' },
        '✓ ' + t('paymentLocked'))
      : null);

  const body = E('div', {},
    E('div', { class: 'card p drawer-head' },
      E('div', {}, label(t('status')), statusBadge(r.status)),
      status),
    info,
    moneyCard,
    costLines(r),
    E('button', {
      type: 'button', class: 'btn btn-danger drawer-delete', onclick: (e) => deleteRepair(r, e.currentTarget),
    }, t('del')));
  openModal(r.deviceModel, r.reference, body);
}

// Corrects the whole amount paid in place, in the drawer's paid box: an
// empty field means nothing paid, a refused amount sends nothing.
function correctPaid(r, box, showPaid) {
  const amount = amountInput(String(r.amountPaid || 0));
  const save = E('button', { type: 'button', class: 'btn btn-primary btn-sm' }, iconBtn(I.check), t('save'));
  save.addEventListener('click', async () => {
    const reading = amount.read();
    if (reading.error) return;
    const paid = reading.empty ? 0 : reading.value;
    if (!confirmOverpay(paid, r.price)) return;
    await act(save, async () => {
      await reopenDrawer(await api(repairPath(r.id, 'payment'), { method: 'POST', body: { paid } }));
    });
  });
  box.replaceChildren(
    E('div', { class: 'paid-edit-title' }, t('editPaid')),
    amount.box,
    E('div', { class: 'paid-edit-actions' },
      save,
      E('button', { type: 'button', class: 'btn btn-ghost btn-sm', onclick: showPaid }, t('cancel'))));
  amount.input.focus();
  amount.input.select();
}

// The parts bought for the repair, in the order added, and the form that
// adds one: a line needs what was bought and a readable amount.
function costLines(r) {
  const lines = r.costs || [];
  const label = E('input', { class: 'input', type: 'text', placeholder: t('costLabel'), maxlength: '120' });
  const amount = amountInput('', t('costAmount'));
  const add = E('button', { type: 'button', class: 'btn btn-primary btn-sm' }, iconBtn(I.plus), t('addCost'));
  const submit = async () => {
    const what = label.value.trim();
    if (!what) {
      label.focus();
      return;
    }
    const reading = amount.read();
    if (reading.error || reading.empty) {
      amount.input.focus();
      return;
    }
    await act(add, async () => {
      const repair = await api(repairPath(r.id, 'cost'), { method: 'POST', body: { label: what, amount: reading.value } });
      toast(t('costAdded'));
      await reopenDrawer(repair);
    });
  };
  add.addEventListener('click', submit);
  for (const input of [label, amount.input]) {
    input.addEventListener('keydown', (e) => { if (e.key === 'Enter') submit(); });
  }
  return E('div', { class: 'card p cost-lines' },
    E('div', { class: 'card-t' }, t('costLines')),
    lines.length
      ? E('ul', { class: 'cost-list' }, lines.map((c) => E('li', { class: 'cost-line' },
        E('span', {}, c.label || '—'), E('span', { class: 'ltr cost-amount' }, money(c.amount || 0)))))
      : E('div', { class: 'muted cost-none' }, t('noCostLines')),
    E('div', { class: 'cost-form' }, label, amount.box, add));
}

async function deleteRepair(r, button) {
  if (!confirm(t('deleteConfirm'))) return;
  await act(button, async () => {
    await api(repairPath(r.id), { method: 'DELETE' });
    closeModal();
    toast(t('del'));
    dropRepair(r.id);
    afterChange(null);
  });
}
