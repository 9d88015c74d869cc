/* Every record as open files: one zip of CSV tables and the repair list as
   JSON, built in the page with the zip library loaded on first use; and the
   saving of a file the page made or the till answered. */
import { api } from '../api.js';
import { balance, localDay, totalCost } from '../arithmetic.js';
import { csvText } from '../csv.js';
import { element } from '../format.js';
import { loadScript } from '../libraries.js';
import { shopSettings } from '../state.js';

// Hands a file to the browser's (or the window's) download.
export function saveBlob(blob, name) {
  const url = URL.createObjectURL(blob);
  const link = element('a', { href: url, download: name, class: 'hidden' });
  document.body.append(link);
  link.click();
  link.remove();
  // The download has taken the file by the next turn; the address is freed
  // a little later all the same, for slow windows.
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

// A shop name as a file name: letters and digits of any script kept, every
// run of anything else one "-".
export function fileSafeName(name) {
  const safe = String(name || '').replace(/[^\p{L}\p{N}\p{M}]+/gu, '-').replace(/^-+|-+$/g, '');
  return safe || 'boutique';
}

// The columns of each table: [header, value of the row]. The headers are
// fixed names that programs reading the files can rely on; amounts are plain
// numbers, dates the ISO times the till keeps. A payment or a cost carries
// its repair's id and reference.
const EXPORT_TABLES = {
  repairs: [
    ['id', (r) => r.id],
    ['reference', (r) => r.reference],
    ['createdAt', (r) => r.createdAt],
    ['status', (r) => r.status],
    ['statusChangedAt', (r) => r.statusChangedAt],
    ['updatedAt', (r) => r.updatedAt],
    ['deviceModel', (r) => r.deviceModel],
    ['issue', (r) => r.issue],
    ['issue2', (r) => r.issue2],
    ['issue3', (r) => r.issue3],
    ['customerName', (r) => r.customerName],
    ['customerPhone', (r) => r.customerPhone],
    ['technicianName', (r) => r.technicianName],
    ['imei', (r) => r.imei],
    ['accessories', (r) => (Array.isArray(r.accessories) ? r.accessories.join(';') : '')],
    ['condition', (r) => r.condition],
    ['warrantyDays', (r) => r.warrantyDays],
    ['price', (r) => r.price],
    ['amountPaid', (r) => r.amountPaid || 0],
    ['balance', (r) => (r.price == null ? null : balance(r))],
    ['costsTotal', (r) => totalCost(r)],
    ['notes', (r) => r.notes],
    ['notRepairedReason', (r) => r.notRepairedReason],
    ['readyMessageAt', (r) => r.readyMessageAt],
    ['dueAt', (r) => r.dueAt],
    ['warrantyOf', (r) => r.warrantyOf],
  ],
  payments: [
    ['repairId', ([r]) => r.id],
    ['reference', ([r]) => r.reference],
    ['paymentId', ([, p]) => p.id],
    ['receivedAt', ([, p]) => p.receivedAt],
    ['amount', ([, p]) => p.amount],
    ['method', ([, p]) => p.method],
    ['kind', ([, p]) => p.kind],
    ['note', ([, p]) => p.note],
  ],
  costs: [
    ['repairId', ([r]) => r.id],
    ['reference', ([r]) => r.reference],
    ['costId', ([, c]) => c.id],
    ['label', ([, c]) => c.label],
    ['amount', ([, c]) => c.amount],
    ['addedAt', ([, c]) => c.addedAt],
  ],
};

// A repair as it may leave the till: never with the device's passcode, even
// when a record still holds one.
function exportedRepair(repair) {
  const copy = { ...repair };
  delete copy.passcode;
  return copy;
}

// The files of the export, by name, as texts.
function exportFiles(list) {
  const repairs = list.map(exportedRepair);
  const lines = (key) => repairs.flatMap((r) => (Array.isArray(r[key]) ? r[key] : []).map((line) => [r, line]));
  return {
    'repairs.csv': csvText(EXPORT_TABLES.repairs, repairs),
    'payments.csv': csvText(EXPORT_TABLES.payments, lines('payments')),
    'costs.csv': csvText(EXPORT_TABLES.costs, lines('costs')),
    'repairs.json': JSON.stringify(repairs, null, 2) + '\n',
  };
}

// Reads the whole list afresh from the till, so the file holds what the
// till holds now, and downloads the zip.
export async function exportAllData() {
  const [list] = await Promise.all([api('/repairs'), loadScript('/vendor/fflate.min.js')]);
  const files = {};
  const { fflate } = window;
  for (const [name, text] of Object.entries(exportFiles(list || []))) files[name] = fflate.strToU8(text);
  const zip = fflate.zipSync(files, { level: 6, mtime: new Date() });
  const name = 'quorel-repair-' + fileSafeName(shopSettings().storeName) + '-' + localDay(new Date()) + '.zip';
  saveBlob(new Blob([zip], { type: 'application/zip' }), name);
}
