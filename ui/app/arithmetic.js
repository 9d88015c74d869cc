/* Repair arithmetic (faults, payment state, balance, costs, margin, money
   totals), what the figures read from each repair and from the whole list,
   worked out once per version of it, and calendar days. */

function pannes(r) {
  return [r.issue, r.issue2, r.issue3].filter((s) => s).join('  +  ');
}

function payStatus(r) {
  const paid = r.amountPaid || 0;
  if (paid <= 0) return 'UNPAID';
  return r.price != null && paid >= r.price ? 'PAID' : 'PARTIAL';
}

function balance(r) {
  return Math.max(0, (r.price || 0) - (r.amountPaid || 0));
}

// Handing back a priced device that still owes money goes through the
// pick-up dialog rather than straight to the new status.
function needsPickup(r) {
  return r.price != null && balance(r) > 0;
}

function totalCost(r) {
  return (r.costs || []).reduce((sum, c) => sum + (c.amount || 0), 0);
}

function margin(r) {
  if (r.status === 'NOT_REPAIRED') return 0 - totalCost(r);
  return r.price == null ? null : r.price - totalCost(r);
}

// Done repairs are the ones whose price counts as earned.
function isDone(r) {
  return r.status === 'COMPLETED' || r.status === 'PICKED_UP';
}

// What the figures read from a repair, worked out once per version of it:
// the repairs are never changed in place, an answer from the till is a new
// object. Times are NaN when the record holds no date.
const REPAIR_FACTS = new WeakMap();

function factsOf(r) {
  let facts = REPAIR_FACTS.get(r);
  if (!facts) {
    facts = {
      created: Date.parse(r.createdAt),
      // The time the repair reached its status; the creation when unknown.
      changed: Date.parse(r.statusChangedAt || r.createdAt),
      cost: totalCost(r),
    };
    REPAIR_FACTS.set(r, facts);
  }
  return facts;
}

// A value worked out from the whole list once per version of it: every
// change gives STATE.repairs a new array, so the array is the version.
const LIST_MEMOS = new WeakMap();

function perList(name, work) {
  let memos = LIST_MEMOS.get(STATE.repairs);
  if (!memos) {
    memos = new Map();
    LIST_MEMOS.set(STATE.repairs, memos);
  }
  if (!memos.has(name)) memos.set(name, work(STATE.repairs));
  return memos.get(name);
}

// The money figures shared by the dashboard, the history and the reports.
function moneyTotals(rs) {
  const totals = { revenue: 0, collected: 0, profit: 0 };
  for (const r of rs) {
    totals.collected += r.amountPaid || 0;
    if (isDone(r)) {
      totals.revenue += r.price || 0;
      totals.profit += (r.price || 0) - factsOf(r).cost;
    }
  }
  return totals;
}

function statusCounts(rs) {
  const counts = {};
  for (const r of rs) counts[r.status] = (counts[r.status] || 0) + 1;
  return counts;
}

/* ---------- Calendar days ---------- */

const DAY_MS = 86400000;

// When the local calendar day `offset` days after the one of `now` begins;
// a time falls on that day from then until the next day begins.
function dayStart(now, offset = 0) {
  return new Date(now.getFullYear(), now.getMonth(), now.getDate() + offset).getTime();
}
