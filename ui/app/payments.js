/* Payments as the till keeps them, one line each: the methods a line may
   name (the till refuses any other), the shop's default one, and what a
   line is: money received, a refund (money given back) or a correction (a
   mistake in the total put right, when no money changed hands). */
import { shopSettings } from './state.js';
import { t } from './texts.js';

export const PAYMENT_METHODS = ['cash', 'ccp', 'baridimob', 'card', 'transfer'];

// The method a new payment starts with: the shop's choice, else cash.
export function defaultMethod() {
  const chosen = shopSettings().paymentMethod;
  return PAYMENT_METHODS.includes(chosen) ? chosen : 'cash';
}

// A method's name in the current language; a line that names none says so,
// and a method the page does not know shows as stored.
export function methodName(code) {
  if (!code) return t('methodNone');
  return PAYMENT_METHODS.includes(code) ? t('method.' + code) : String(code);
}

export function paymentLines(r) {
  return Array.isArray(r.payments) ? r.payments : [];
}

export function isCorrection(p) {
  return p.kind === 'correction';
}

export function isRefund(p) {
  return !isCorrection(p) && (p.amount || 0) < 0;
}

// A line as a paper names it: a correction as such (no money changed
// hands, so no method), a refund by its method and as a refund, a payment
// by its method.
export function lineLabel(p) {
  if (isCorrection(p)) return t('correctionTag');
  return isRefund(p) ? methodName(p.method) + ' · ' + t('refundTag') : methodName(p.method);
}

// What a line is, as a word a file can carry: 'payment', 'refund' or
// 'correction'.
export function lineKind(p) {
  if (isCorrection(p)) return 'correction';
  return isRefund(p) ? 'refund' : 'payment';
}
