/* The repairs board: the repairs in the shop, one column per status, and
   the one-click next step. */

// The repairs board: the repairs still in the shop, one column per status.
function viewRepairs() {
  const technicians = STATE.settings.technicians || [];
  const filter = STATE._tech || '';
  const chip = (value, label) => E('button', {
    type: 'button',
    class: 'chip chip-btn' + (filter === value ? ' br' : ''),
    onclick: () => { STATE._tech = value; renderView(); },
  }, label);
  const columns = boardColumns();

  return E('div', {},
    E('div', { class: 'row', style: 'align-items:center;margin-bottom:16px' },
      E('button', { type: 'button', class: 'btn btn-primary', onclick: () => openNewRepair() }, iconBtn(I.plus), t('newRepair'))),
    technicians.length
      ? E('div', { class: 'row', style: 'gap:6px;margin-bottom:14px' },
        chip('', t('allTech')), technicians.map((name) => chip(name, name)))
      : null,
    E('div', { class: 'kb', 'data-scroll': 'board' }, COLS.map((status) => {
      const shown = filter ? columns.get(status).filter((r) => r.technicianName === filter) : columns.get(status);
      return boardColumn(status, shown);
    })));
}

// The repairs of each column, in list order, sorted out once per version
// of the list.
function boardColumns() {
  return perList('board', (rs) => {
    const columns = new Map(COLS.map((status) => [status, []]));
    for (const r of rs) columns.get(r.status)?.push(r);
    return columns;
  });
}

// A column draws its cards in batches, as a long table draws its rows; the
// first batch reaches at least the card the last change moved there, so
// that a card moved on always shows in its new column.
const CARD_BATCH = { first: 8, next: 16 };

function boardColumn(status, repairs) {
  const moved = repairs.findIndex((r) => r.id === STATE.memo.changed);
  const batch = { ...CARD_BATCH, first: Math.max(CARD_BATCH.first, moved + 1) };
  const cards = E('div');
  const end = E('div');
  const column = E('div', { class: 'col' },
    E('h3', {}, E('span', { class: 'dot', style: 'background:' + SC[status] }), t('st.' + status)),
    repairs.length ? [cards, end] : E('div', { class: 'empty', style: 'padding:18px;font-size:12px' }, '—'));
  if (repairs.length) fillRows(cards, end, repairs, repairCard, batch);
  return column;
}

function repairCard(r) {
  return E('div', { class: 'rcard', onclick: () => openDrawer(r.id) },
    E('div', { class: 'row', style: 'justify-content:space-between;align-items:center;gap:8px;flex-wrap:nowrap' },
      E('div', { class: 'mdl' }, r.deviceModel),
      E('span', { class: 'muted ltr', style: 'font-size:11px' }, r.reference)),
    E('div', { class: 'iss' }, pannes(r) || '—'),
    E('div', { class: 'meta' },
      E('div', { class: 'row', style: 'align-items:center;gap:6px' },
        r.customerPhone ? callBtn(r.customerPhone) : null,
        E('span', { class: 'ltr' }, r.customerPhone || '—')),
      E('div', { class: 'row', style: 'align-items:center;gap:5px' },
        E('b', { class: 'ltr' }, money(r.price)),
        payStatus(r) === 'PARTIAL' ? E('span', { class: 'tri', title: 'Paiement partiel' }, '▲') : null)),
    r.status === 'COMPLETED' ? readyMessageButtons(r, afterChange) : null,
    E('button', {
      type: 'button',
      class: 'btn btn-soft btn-sm',
      style: 'width:100%;margin-top:10px',
      onclick: (e) => { e.stopPropagation(); quickNext(r, e.currentTarget); },
    }, iconBtn(I.check), t('st.' + NEXT[r.status])));
}

// Moves a repair one step along; handing back a device that still owes
// money goes through the pick-up dialog, which settles the balance first.
async function quickNext(r, button) {
  const next = NEXT[r.status];
  if (next === 'PICKED_UP' && needsPickup(r)) {
    openPickup(r);
    return;
  }
  await act(button, async () => {
    afterChange(await api(repairPath(r.id, 'status'), { method: 'POST', body: { status: next } }));
  });
}
