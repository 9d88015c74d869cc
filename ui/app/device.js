/* What the page knows of a device left at the counter: the accessories it
   may come with and their names, the IMEI's check digit, how a pattern
   passcode is written, and the warranty. Shared by the dialogs and the
   printed papers. */
import { language, shopSettings } from './state.js';
import { t } from './texts.js';

export const ACCESSORIES = ['charger', 'case', 'sim', 'memoryCard', 'box', 'other'];
// A pattern is kept as its dots in the order drawn, numbered 1 to 9 from
// the top left, row by row: "pattern:1-2-3-6-9".
export const PATTERN_PREFIX = 'pattern:';
export const DEFAULT_WARRANTY_DAYS = 90;

// Whether a 15-digit IMEI ends with its Luhn check digit; null for any
// other text (a serial number is not checked).
export function imeiCheck(text) {
  const digits = String(text || '').replace(/[\s-]/g, '');
  if (!/^\d{15}$/.test(digits)) return null;
  let sum = 0;
  for (let i = 0; i < 15; i++) {
    let d = digits.charCodeAt(i) - 48;
    if (i % 2 === 1) {
      d *= 2;
      if (d > 9) d -= 9;
    }
    sum += d;
  }
  return sum % 10 === 0;
}

// The dots of a pattern passcode in the order drawn; null for any other.
export function patternDots(passcode) {
  if (!String(passcode || '').startsWith(PATTERN_PREFIX)) return null;
  return passcode.slice(PATTERN_PREFIX.length).split('-').map(Number).filter((d) => d >= 1 && d <= 9);
}

// The warranty a new repair starts with: the shop's own, else the default.
export function warrantyDefault() {
  const days = shopSettings().warrantyDays;
  return Number.isInteger(days) && days >= 0 ? days : DEFAULT_WARRANTY_DAYS;
}

// The accessories left with a device, named in the current language; one
// the page does not know is shown as stored.
export function accessoryNames(r) {
  return (r.accessories || []).map((a) => (ACCESSORIES.includes(a) ? t('acc.' + a) : a)).join(language() === 'ar' ? '، ' : ', ');
}
