/* The closing of one day at the counter, worked out from the repair list:
   what the payment lines received on that local calendar day add up to by
   method, the refunds, the corrections and the net; the devices deposited
   and handed back that day; the cost lines added that day; the lines
   behind the figures, oldest first; and those lines as a CSV file. */
import { dayBegins, dayFloor, dayStart, localDay, timeSince } from './arithmetic.js';
import { csvText } from './csv.js';
import { PAYMENT_METHODS, isCorrection, lineKind, paymentLines } from './payments.js';

// `day` is the local calendar day as YYYY-MM-DD. Refunds and corrections
// that take money off count negative. Each method that received or gave
// back money has one row: the known methods in their order, then the
// others, a line that names none last.
export function dayClosing(repairs, day) {
  const start = dayBegins(day);
  const end = dayStart(new Date(start), 1);
  const floor = dayFloor(start);
  const timeOn = (ts) => {
    const at = timeSince(ts, floor);
    return at >= start && at < end ? at : null;
  };
  const closing = {
    day, received: 0, refunds: 0, corrections: 0, net: 0, devicesIn: 0, devicesOut: 0, costsTotal: 0, lines: [], costs: [],
  };
  const byMethod = new Map();
  const methodRow = (method) => {
    if (!byMethod.has(method)) byMethod.set(method, { method, received: 0, refunded: 0 });
    return byMethod.get(method);
  };
  for (const r of repairs) {
    if (timeOn(r.createdAt) !== null) closing.devicesIn++;
    if (r.status === 'PICKED_UP' && timeOn(r.statusChangedAt) !== null) closing.devicesOut++;
    for (const cost of r.costs || []) {
      const at = timeOn(cost.addedAt);
      if (at === null) continue;
      closing.costs.push({ at, repair: r, cost });
      closing.costsTotal += cost.amount || 0;
    }
    for (const payment of paymentLines(r)) {
      const at = timeOn(payment.receivedAt);
      if (at === null) continue;
      const amount = payment.amount || 0;
      closing.lines.push({ at, repair: r, payment });
      if (isCorrection(payment)) {
        closing.corrections += amount;
      } else if (amount < 0) {
        closing.refunds += amount;
        methodRow(payment.method || '').refunded += amount;
      } else {
        closing.received += amount;
        methodRow(payment.method || '').received += amount;
      }
    }
  }
  closing.net = closing.received + closing.refunds + closing.corrections;
  const byTime = (a, b) => a.at - b.at;
  closing.lines.sort(byTime);
  closing.costs.sort(byTime);
  const rank = (method) => {
    const known = PAYMENT_METHODS.indexOf(method);
    if (known >= 0) return known;
    return method ? PAYMENT_METHODS.length : PAYMENT_METHODS.length + 1;
  };
  closing.methods = [...byMethod.values()].sort((a, b) => rank(a.method) - rank(b.method));
  return closing;
}

// The local time of day of a time as HH:MM.
function clockTime(at) {
  const date = new Date(at);
  return String(date.getHours()).padStart(2, '0') + ':' + String(date.getMinutes()).padStart(2, '0');
}

// The columns of the closing's file: fixed names that programs reading it
// can rely on, amounts as plain numbers, the method and kind as the codes
// the till keeps, the day and time in local time beside the stored time.
const CLOSING_COLUMNS = [
  ['date', (l) => localDay(new Date(l.at))],
  ['time', (l) => clockTime(l.at)],
  ['receivedAt', (l) => l.payment.receivedAt],
  ['reference', (l) => l.repair.reference],
  ['customer', (l) => l.repair.customerName],
  ['amount', (l) => l.payment.amount || 0],
  ['method', (l) => l.payment.method],
  ['kind', (l) => lineKind(l.payment)],
  ['note', (l) => l.payment.note],
];

export function closingCSV(closing) {
  return csvText(CLOSING_COLUMNS, closing.lines);
}
