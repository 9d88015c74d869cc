/* Repair arithmetic (faults, payment state, balance, costs, margin, money
   totals), values worked out once per version of the list, and calendar
   days and times. */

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
  let sum = 0;
  for (const c of r.costs || []) sum += c.amount || 0;
  return sum;
}

function margin(r) {
  if (r.status === 'NOT_REPAIRED') return 0 - totalCost(r);
  return r.price == null ? null : r.price - totalCost(r);
}

// Done repairs are the ones whose price counts as earned.
function isDone(r) {
  return r.status === 'COMPLETED' || r.status === 'PICKED_UP';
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
      totals.profit += (r.price || 0) - totalCost(r);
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

// The day two days before a time, as "YYYY-MM-DD" in UTC: a timestamp
// written "YYYY-MM-DDT..." on an earlier day is before that time whatever
// its time zone.
function dayFloor(time) {
  return new Date(time - 2 * DAY_MS).toISOString().slice(0, 10);
}

// The time of a stored timestamp (NaN when it is no date), or NaN when it is
// written "YYYY-MM-DDT..." on a day before `floor` (see dayFloor): reading
// dates is the slow part of the figures over thousands of repairs, and most
// of them are old.
const ISO_DAY_FIRST = /^\d{4}-\d\d-\d\dT/;

function timeSince(ts, floor) {
  if (typeof ts === 'string' && ts < floor && ISO_DAY_FIRST.test(ts)) return NaN;
  return new Date(ts).getTime();
}
