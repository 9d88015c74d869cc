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
    E('p', { class: 'pickup-question' }, question),
    E('button', {
      type: 'button', class: 'btn btn-primary pickup-full', onclick: (e) => settle(e.currentTarget, r.price),
    }, t('pickupFull')),
    E('div', { class: 'pickup-part' },
      E('div', { class: 'muted pickup-part-title' }, t('pickupPartial')),
      E('div', { class: 'pickup-part-line' },
        E('div', { class: 'pickup-amount' }, amount.box),
        E('button', {
          type: 'button', class: 'btn btn-soft pickup-confirm', onclick: settlePart,
        }, t('pickupConfirm')))));
  openModal(t('pickupTitle'), r.reference + ' · ' + r.deviceModel, body);
}
