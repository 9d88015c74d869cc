/* Repair arithmetic (faults, payment state, balance, costs, margin, money
   totals) and calendar days. */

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

// A calendar day in the local time zone, as a key that compares equal for
// any two moments of the same day.
function dayKey(date) {
  return date.getFullYear() + '-' + (date.getMonth() + 1) + '-' + date.getDate();
}

// The local day of a stored timestamp, or null when it is not a date.
function dayOf(ts) {
  if (!ts) return null;
  const d = new Date(ts);
  return Number.isNaN(d.getTime()) ? null : dayKey(d);
}
