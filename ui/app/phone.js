/* Phone numbers as the counter types them ("0551 23 45 67",
   "+213 661 22 33 44", "٠٥٥٥ ١٢ ٣٤ ٥٦"): their digits, the international
   number the links and the customer's key are made from. Pure functions of
   their arguments; the shop's country code is passed in. */

import { latinDigits } from './format.js';

export const DEFAULT_COUNTRY_CODE = '+213';

// Fewer digits than this after the country code cannot be a whole national
// number: "213 45 67" typed without "+" is then a number of the shop's own
// country that happens to begin with those digits.
const NATIONAL_DIGITS_MIN = 8;

// The digits of a text, whatever digits it was typed with.
export function phoneDigits(text) {
  return latinDigits(text).replace(/\D/g, '');
}

function countryDigits(countryCode) {
  return phoneDigits(countryCode || DEFAULT_COUNTRY_CODE) || phoneDigits(DEFAULT_COUNTRY_CODE);
}

// A phone read for the shop's country code: its international `number`,
// digits only, and whether the text `named` its country.
function readPhone(phone, countryCode) {
  const text = latinDigits(phone).trim();
  let digits = text.replace(/\D/g, '');
  if (!digits) return { number: '', named: false };
  const country = countryDigits(countryCode);
  let named = text.startsWith('+') || digits.startsWith('00');
  if (!text.startsWith('+') && digits.startsWith('00')) digits = digits.slice(2);
  if (digits.startsWith(country) && (named || digits.length - country.length >= NATIONAL_DIGITS_MIN)) {
    // The country named: the national number after it loses its trunk 0.
    return { number: country + digits.slice(country.length).replace(/^0+/, ''), named: true };
  }
  if (named) return { number: digits, named };
  return { number: country + digits.replace(/^0+/, ''), named: false };
}

// A phone in international form, digits only, for the shop's country code:
// "+213 661 22 33 44", "00213 661 22 33 44", "213661223344",
// "+213 0661 22 33 44" and "0661 22 33 44" all give "213661223344". A "+"
// or "00" before another country keeps that country's number as typed.
// "" when the text holds no digit.
export function internationalPhone(phone, countryCode) {
  return readPhone(phone, countryCode).number;
}

// The key that tells customers apart by phone: the same number typed any
// of the ways above gives the same key. "" when there is no digit.
export function phoneKey(phone, countryCode) {
  return readPhone(phone, countryCode).number;
}

// The address a call button opens: a national number as typed, digits
// only; one that names its country in international form with its "+".
export function telHref(phone, countryCode) {
  const { number, named } = readPhone(phone, countryCode);
  return 'tel:' + (named ? '+' + number : phoneDigits(phone));
}
