/* Repair arithmetic (faults, payment state, balance, costs, margin, money
   totals), values worked out once per version of the list, and calendar
   days and times. */
import { formatter } from './format.js';
import { repairList } from './state.js';

// The repair's faults, as one text.
export function faultsText(r) {
  return [r.issue, r.issue2, r.issue3].filter((s) => s).join('  +  ');
}

export function payStatus(r) {
  const paid = r.amountPaid || 0;
  if (paid <= 0) return 'UNPAID';
  return r.price != null && paid >= r.price ? 'PAID' : 'PARTIAL';
}

export function balance(r) {
  return Math.max(0, (r.price || 0) - (r.amountPaid || 0));
}

// What was paid beyond the agreed price, owed back to the customer; 0
// while no price is agreed.
export function toRefund(r) {
  return r.price == null ? 0 : Math.max(0, (r.amountPaid || 0) - r.price);
}

// Handing back a priced device that still owes money goes through the
// pick-up dialog rather than straight to the new status.
export function needsPickup(r) {
  return r.price != null && balance(r) > 0;
}

export function totalCost(r) {
  let sum = 0;
  for (const c of r.costs || []) sum += c.amount || 0;
  return sum;
}

export function margin(r) {
  if (r.status === 'NOT_REPAIRED') return 0 - totalCost(r);
  return r.price == null ? null : r.price - totalCost(r);
}

// Done repairs are the ones whose price counts as earned.
function isDone(r) {
  return r.status === 'COMPLETED' || r.status === 'PICKED_UP';
}

// A value worked out from the whole list once per version of it: every
// change gives the list a new array, so the array is the version.
// `list` is another array of repairs to work from, kept the same way.
const LIST_MEMOS = new WeakMap();

export function perList(name, work, list = repairList()) {
  let memos = LIST_MEMOS.get(list);
  if (!memos) {
    memos = new Map();
    LIST_MEMOS.set(list, memos);
  }
  if (!memos.has(name)) memos.set(name, work(list));
  return memos.get(name);
}

// The money figures of a list; listFigures works them out with the others.
export function moneyTotals(rs) {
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

// The figures of a list of repairs, worked out in one pass: its money
// totals and the cost of its parts, its count per status and, per status,
// of the repairs created today, and the week's profit curve (see weekPoints).
export function listFigures(rs, now) {
  const today = dayStart(now);
  const tomorrow = dayStart(now, 1);
  // Where each of the week's seven days begins, and the next day after them.
  const starts = [];
  for (let day = -6; day <= 1; day++) starts.push(dayStart(now, day));
  const createdFloor = dayFloor(today);
  const changedFloor = dayFloor(starts[0]);
  // Counted by status in tables without a prototype, so that any status the
  // till stored, "constructor" included, counts as any other.
  const figures = {
    revenue: 0, collected: 0, profit: 0, partsCost: 0, statuses: Object.create(null), today: Object.create(null),
  };
  const week = Array(7).fill(0);
  for (const r of rs) {
    const status = r.status;
    const cost = totalCost(r);
    figures.collected += r.amountPaid || 0;
    figures.partsCost += cost;
    figures.statuses[status] = (figures.statuses[status] || 0) + 1;
    const created = timeSince(r.createdAt, createdFloor);
    if (created >= today && created < tomorrow) figures.today[status] = (figures.today[status] || 0) + 1;
    if (!isDone(r)) continue;
    const profit = (r.price || 0) - cost;
    figures.revenue += r.price || 0;
    figures.profit += profit;
    const changed = timeSince(r.statusChangedAt || r.createdAt, changedFloor);
    if (!(changed >= starts[0] && changed < starts[7])) continue;
    let day = 0;
    while (changed >= starts[day + 1]) day++;
    week[day] += profit;
  }
  figures.week = weekPoints(starts, week);
  return figures;
}

// The week's profit curve: seven points, oldest day first, each the day's
// profit of done repairs by the time they reached their status (the
// creation when unknown); a losing day shows as 0.
function weekPoints(starts, sums) {
  return sums.map((sum, day) => ({ l: formatter('dayMonth').format(new Date(starts[day])), v: Math.max(0, sum) }));
}

/* ---------- Calendar days ---------- */

export const DAY_MS = 86400000;

// When the local calendar day `offset` days after the one of `now` begins;
// a time falls on that day from then until the next day begins.
export function dayStart(now, offset = 0) {
  return new Date(now.getFullYear(), now.getMonth(), now.getDate() + offset).getTime();
}

// The local calendar day of a date as YYYY-MM-DD.
export function localDay(date) {
  const two = (n) => String(n).padStart(2, '0');
  return date.getFullYear() + '-' + two(date.getMonth() + 1) + '-' + two(date.getDate());
}

// When the local calendar day written YYYY-MM-DD begins; NaN for any other
// text.
export function dayBegins(day) {
  const m = /^(\d{4})-(\d\d)-(\d\d)$/.exec(String(day));
  return m ? new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3])).getTime() : NaN;
}

// The day two days before a time, as "YYYY-MM-DD" in UTC: a timestamp
// written "YYYY-MM-DDT..." on an earlier day is before that time whatever
// its time zone.
export function dayFloor(time) {
  return new Date(time - 2 * DAY_MS).toISOString().slice(0, 10);
}

const ISO_DAY_FIRST = /^\d{4}-\d\d-\d\dT/;

// The time of a stored timestamp (NaN when it is no date), or NaN when it is
// written "YYYY-MM-DDT..." on a day before `floor` (see dayFloor): reading
// dates is the slow part of the figures over thousands of repairs, and most
// of them are old.
export function timeSince(ts, floor) {
  if (typeof ts === 'string' && ts < floor && ISO_DAY_FIRST.test(ts)) return NaN;
  return new Date(ts).getTime();
}
