/* Warranty returns: whether a repair handed back is still under its
   warranty (its days counted from the pick-up), and the links between a
   repair and the returns made under it ("warrantyOf"). */
import { DAY_MS } from './arithmetic.js';
import { DEFAULT_WARRANTY_DAYS } from './device.js';
import { repairList, shopSettings } from './state.js';

// When the warranty of a repair handed back ends; NaN while it has not been
// handed back or when it has no warranty.
export function warrantyEnds(r) {
  if (r.status !== 'PICKED_UP') return NaN;
  const days = r.warrantyDays ?? shopSettings().warrantyDays ?? DEFAULT_WARRANTY_DAYS;
  const handedBack = new Date(r.statusChangedAt).getTime();
  return days > 0 ? handedBack + days * DAY_MS : NaN;
}

export function underWarranty(r, at) {
  return at <= warrantyEnds(r);
}

// The repair a warranty return was made for, when the page holds it.
export function returnedRepair(r) {
  return r.warrantyOf ? repairList().find((one) => one.id === r.warrantyOf) : undefined;
}

// A warranty return made while the first repair's warranty ran: the card
// says "Garantie".
export function coveredReturn(r) {
  const first = returnedRepair(r);
  return !!first && underWarranty(first, new Date(r.createdAt).getTime());
}

// The warranty returns made for a repair, newest first.
export function warrantyReturns(r) {
  return repairList().filter((one) => one.warrantyOf === r.id);
}
