/* The pick-up dialog: the balance settled, then the device handed back. */

// Hands a device back: the money first, so that a failed payment never
// leaves a repair marked as collected.
function openPickup(r) {
  const paid = r.amountPaid || 0;
  const settle = (button, total) => act(button, async () => {
    await api(repairPath(r.id, 'payment'), { method: 'POST', body: { paid: total } });
    const handedBack = await api(repairPath(r.id, 'status'), { method: 'POST', body: { status: 'PICKED_UP' } });
    closeModal();
    afterChange(handedBack);
  });
  const amount = amountInput(paid ? String(paid) : '', String(paid));
  // The field holds the new total paid; left empty, the total stays what
  // was paid before, as its placeholder shows.
  const settlePart = (e) => {
    const reading = amount.read();
    if (reading.error) return;
    const total = reading.empty ? paid : reading.value;
    if (!confirmOverpay(total, r.price)) return;
    settle(e.currentTarget, total);
  };
  // The price goes in as its own left-to-right piece so that it reads
  // "12 500 DA" inside the Arabic question too.
  const [askBefore, ...askAfter] = t('pickupQ').split('{a}');
  const question = askAfter.length
    ? [askBefore, E('span', { class: 'ltr' }, money(r.price)), askAfter.join('{a}')]
    : [askBefore];
  const body = E('div', {},
    E('p', { style: 'color:var(--ink700)' }, question),
    E('button', {
      type: 'button', class: 'btn btn-primary', style: 'width:100%;margin-top:14px', onclick: (e) => settle(e.currentTarget, r.price),
    }, t('pickupFull')),
    E('div', { style: 'margin-top:10px;border:1px solid var(--line);border-radius:12px;padding:12px' },
      E('div', { class: 'muted', style: 'font-size:12px;font-weight:700;margin-bottom:8px' }, t('pickupPartial')),
      E('div', { style: 'display:flex;gap:8px;align-items:flex-start' },
        E('div', { style: 'flex:1' }, amount.box),
        E('button', {
          type: 'button', class: 'btn btn-soft', style: 'flex-shrink:0', onclick: settlePart,
        }, t('pickupConfirm')))));
  openModal(t('pickupTitle'), r.reference + ' · ' + r.deviceModel, body);
}
