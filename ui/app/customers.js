/* The shop's customers, worked out from the repair list once per version of
   it: one per phone (the same number however typed), else per name, and one
   anonymous customer for repairs with neither. */
import { balance, perList } from './arithmetic.js';
import { customerKey, foldText, queryMatcher } from './matching.js';
import { phoneDigits, phoneKey } from './phone.js';
import { shopSettings } from './state.js';

// Each customer: `key`, the `name` and `phone` most recently used, the
// `lastDevice`, `count`, the latest creation `last`, the `repairs` newest
// first and the `searched` text a query is matched against. Sorted by
// `last`, newest first.
export function customerList() {
  return perList('customers', customerEntries);
}

function customerEntries(rs) {
  const byKey = new Map();
  // The list comes newest first: the first value met is the latest.
  for (const r of rs) {
    const key = customerKey(r);
    let entry = byKey.get(key);
    if (!entry) {
      entry = {
        key, name: '', phone: r.customerPhone || '', lastDevice: r.deviceModel || '', count: 0, last: r.createdAt, repairs: [],
      };
      byKey.set(key, entry);
    }
    entry.count++;
    entry.repairs.push(r);
    if (String(r.createdAt) > String(entry.last)) entry.last = r.createdAt;
    if (!entry.name && r.customerName) entry.name = r.customerName;
  }
  const countryCode = shopSettings().countryCode;
  for (const entry of byKey.values()) {
    entry.searched = foldText(entry.name) + '\u0000' + phoneDigits(entry.phone) + '\u0000' + phoneKey(entry.phone, countryCode);
  }
  // The sort is stable: equal dates keep the order the customers were met.
  return [...byKey.values()].sort((a, b) => String(b.last).localeCompare(String(a.last)));
}

// The customers a query finds, by name or phone; all of them for an empty
// query.
export function findCustomers(query) {
  const matcher = queryMatcher(query);
  const all = customerList();
  return matcher.text ? all.filter((c) => c.key !== '' && matcher.test(c.searched)) : all;
}

// The money of a customer's repairs.
export function customerTotals(repairs) {
  const totals = { price: 0, paid: 0, remaining: 0 };
  for (const r of repairs) {
    totals.price += r.price || 0;
    totals.paid += r.amountPaid || 0;
    totals.remaining += balance(r);
  }
  return totals;
}
