/* Finding repairs and customers by what the counter types: text folded
   (case, Latin accents, Arabic diacritics and tatweel, alef, ya and ta
   marbuta forms, digits of any script), and a query that is mostly digits
   matched as a phone too. Each repair's folded text is made once per
   version of the repair (a new answer from the till is a new object). */
import { latinDigits } from './format.js';
import { phoneDigits, phoneKey } from './phone.js';
import { shopSettings } from './state.js';

// Text as it is compared: "Écran" and "ecran", "أحمد" and "احمد" fold alike.
// Only the runs of other than ASCII characters need more than lower case:
// folding just them keeps a record's text as quick to make as before.
export function foldText(text) {
  return String(text ?? '').toLowerCase().replace(/[^\x00-\x7f]+/g, foldRun);
}

function foldRun(run) {
  return latinDigits(run.normalize('NFD'))
    .replace(/[\u0300-\u036f]/g, '')
    // Alef with madda, hamza above or below (as NFD writes them), wasla.
    .replace(/\u0627[\u0653-\u0655]/g, '\u0627')
    .replace(/\u0671/g, '\u0627')
    // Harakat, superscript alef and tatweel.
    .replace(/[\u064b-\u0652\u0670\u0640]/g, '')
    .replace(/\u0649/g, '\u064a')
    .replace(/\u0629/g, '\u0647')
    .normalize('NFC');
}

// Separates the parts of a search text; no query holds it.
const PART = '\u0000';

// A repair's searched text: its whole record but its passcode, folded, then
// its phone's digits and its phone's key.
const SEARCH_TEXTS = new WeakMap();

export function searchText(r) {
  let text = SEARCH_TEXTS.get(r);
  if (text === undefined) {
    const { passcode, ...searched } = r;
    text = foldText(JSON.stringify(passcode === undefined ? r : searched)) +
      PART + phoneDigits(r.customerPhone) + PART + phoneKey(r.customerPhone, shopSettings().countryCode);
    SEARCH_TEXTS.set(r, text);
  }
  return text;
}

// Whether a query is mostly digits: it is then a phone or a reference.
function mostlyDigits(text) {
  const bare = latinDigits(text).replace(/[\s\-./()+]/g, '');
  const digits = bare.replace(/\D/g, '');
  return digits.length >= 2 && digits.length * 2 > bare.length;
}

// What a query looks for: `test(text)` on a search text (searchText, or
// any text folded with foldText); its spaces count as typed. `text` is the folded query, the same for
// queries that differ only in what folding removes. `narrows` tells whether
// what a longer query finds is always among what this one found.
export function queryMatcher(query) {
  const text = foldText(query);
  if (!mostlyDigits(text)) {
    return { text, narrows: true, test: (searched) => searched.includes(text) };
  }
  const digits = phoneDigits(text);
  const key = phoneKey(text, shopSettings().countryCode);
  return {
    text,
    // A phone's key may change its whole form as digits are added.
    narrows: false,
    test: (searched) => searched.includes(text) || searched.includes(digits) || (key !== '' && searched.includes(key)),
  };
}

// Who brought a repair: the phone's key when there is a phone, else the
// folded name, else '' for the anonymous customer. Made once per version of
// the repair, as its search text is.
const CUSTOMER_KEYS = new WeakMap();

export function customerKey(r) {
  let key = CUSTOMER_KEYS.get(r);
  if (key === undefined) {
    const phone = phoneKey(r.customerPhone, shopSettings().countryCode);
    const name = phone ? '' : foldText(r.customerName).replace(/\s+/g, ' ').trim();
    key = phone ? 'p' + phone : name ? 'n' + name : '';
    CUSTOMER_KEYS.set(r, key);
  }
  return key;
}
