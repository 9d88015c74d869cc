/* The API client: requests with a time-out and their failures, the shop
   settings and the repair vocabulary, the repair list kept in step with
   the till, the sync status. It gives data and announces what changed
   (events.js); it never draws. */
import { announce } from './events.js';
import {
  isListed, markListed, repairList, setHoldsUnreadableData, setOverview, setRepairList, setShopSettings,
  setSyncStatus, setTillVocabulary, tillVocabulary,
} from './state.js';

// A request that has not been fully answered by then is abandoned, so that a
// frozen till never leaves a button greyed for good.
const REQUEST_TIMEOUT_MS = 15000;

// Why a request failed: "timeout", "network" (no answer), "notSaved" (the
// till could not write the change to disk) or "status" (another refusal);
// `code` is the error the till named in its answer, if any.
export class RequestError extends Error {
  constructor(kind, status, code) {
    super(status ? 'HTTP ' + status : kind);
    this.kind = kind;
    this.status = status;
    this.code = code || '';
  }
}

const UTF8 = new TextDecoder();

// What api gives for a conditional request whose answer has not changed.
const NOT_MODIFIED = Symbol('not modified');

// `headers` adds to the request's headers; `onResponse` sees the answer's
// headers before its body is read; `sent` is this very request when it
// already left ({ controller, answer }, see index.html). `bytes` is a file
// sent as it is instead of a JSON body; with `file` the answer is a file,
// given as { blob, name } with the name the till put in its answer.
// `timeout` lengthens the wait for requests that carry a whole file.
export async function api(path, options = {}) {
  const controller = options.sent ? options.sent.controller : new AbortController();
  const timer = setTimeout(() => controller.abort(), options.timeout || REQUEST_TIMEOUT_MS);
  const init = {
    method: options.method || 'GET',
    headers: {
      'Content-Type': options.bytes === undefined ? 'application/json' : 'application/octet-stream',
      ...options.headers,
    },
    // The page keeps its own copy and revalidates it itself.
    cache: 'no-store',
    signal: controller.signal,
  };
  if (options.bytes !== undefined) init.body = options.bytes;
  else if (options.body !== undefined) init.body = JSON.stringify(options.body);
  const lost = () => new RequestError(controller.signal.aborted ? 'timeout' : 'network');
  try {
    let res;
    try {
      res = await (options.sent ? options.sent.answer : fetch('/api' + path, init));
    } catch {
      throw lost();
    }
    if (res.status === 304) return NOT_MODIFIED;
    if (!res.ok) {
      const answer = await res.json().catch(() => null);
      const code = answer && typeof answer.error === 'string' ? answer.error : '';
      throw new RequestError(code === 'NOT_SAVED' ? 'notSaved' : 'status', res.status, code);
    }
    if (options.onResponse) options.onResponse(res);
    if (options.file) {
      try {
        return { blob: await res.blob(), name: attachmentName(res.headers.get('Content-Disposition')) };
      } catch {
        throw lost();
      }
    }
    if (!(res.headers.get('Content-Type') || '').includes('json')) return null;
    let bytes;
    try {
      // Taken whole as a blob first: the browser then hands a long list
      // (megabytes) to the page in one piece, several times faster than
      // the answer's own json() or arrayBuffer() stream it in; and the
      // Encoding API decodes it faster than the blob's own text().
      bytes = await (await res.blob()).arrayBuffer();
    } catch {
      throw lost();
    }
    try {
      return JSON.parse(UTF8.decode(bytes));
    } catch {
      throw lost();
    }
  } finally {
    clearTimeout(timer);
  }
}

// The file name of an answer's Content-Disposition: the UTF-8 form
// (filename*=UTF-8''…) wins over the plain one; empty when there is none.
export function attachmentName(disposition) {
  const header = disposition || '';
  const encoded = /filename\*\s*=\s*UTF-8''([^;]+)/i.exec(header);
  if (encoded) {
    try {
      return decodeURIComponent(encoded[1].trim());
    } catch {
      /* the plain name below */
    }
  }
  const quoted = /filename\s*=\s*"((?:[^"\\]|\\.)*)"/i.exec(header);
  if (quoted) return utf8FromHeader(quoted[1].replace(/\\(.)/g, '$1'));
  const bare = /filename\s*=\s*([^;\s]+)/i.exec(header);
  return bare ? utf8FromHeader(bare[1]) : '';
}

// A header's bytes reach the page one character per byte: a name written
// in UTF-8 (an Arabic shop name) is read back as such when it is valid.
function utf8FromHeader(text) {
  if (!/[\u0080-\u00ff]/.test(text) || /[^\u0000-\u00ff]/.test(text)) return text;
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(Uint8Array.from(text, (c) => c.charCodeAt(0)));
  } catch {
    return text;
  }
}

// Path of one repair, or of one of its actions, under the API.
export function repairPath(id, action) {
  return '/repairs/' + encodeURIComponent(id) + (action ? '/' + action : '');
}

// The shop's settings and the till's repair vocabulary.
export async function refreshStatus() {
  const status = await api('/status');
  setShopSettings((status && status.settings) || {});
  setHoldsUnreadableData(Boolean(status && status.unreadableData));
  takeVocabulary(status || {});
}

// A part of the vocabulary that is missing or malformed keeps what the page
// had, so that no answer leaves the page without its statuses.
function takeVocabulary(status) {
  const held = tillVocabulary();
  const texts = (value) => Array.isArray(value) && value.every((item) => typeof item === 'string');
  const table = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
  const min = status.backupPasswordMinLength;
  setTillVocabulary({
    statuses: texts(status.statuses) ? status.statuses : held.statuses,
    boardStatuses: texts(status.boardStatuses) ? status.boardStatuses : held.boardStatuses,
    nextStatus: table(status.nextStatus) ? status.nextStatus : held.nextStatus,
    defaultSettings: table(status.defaultSettings) ? status.defaultSettings : held.defaultSettings,
    backupPasswordMinLength: Number.isInteger(min) && min > 0 ? min : held.backupPasswordMinLength,
  });
}

// The list's version as the till last gave it, sent back so that an
// unchanged list is not sent again.
let repairsTag = '';

// Readings of the list are numbered as they leave: an answer that comes
// after a later one was taken is older than what the page holds.
let repairsAsked = 0;
let repairsTaken = 0;

// Gives whether the list changed, and announces it. A repair the page
// already holds as the till now gives it is kept as the same object, and
// an unchanged list as the same array, so that what the views worked out
// from them still holds: after the page's own change the list comes back
// new but no different.
export async function loadRepairs() {
  const asked = ++repairsAsked;
  let tag = '';
  const list = await api('/repairs', {
    headers: repairsTag ? { 'If-None-Match': repairsTag } : {},
    onResponse: (res) => { tag = res.headers.get('ETag') || ''; },
  });
  if (list === NOT_MODIFIED || asked < repairsTaken) return false;
  repairsTaken = asked;
  repairsTag = tag;
  const held = repairList();
  const merged = held.length ? keepHeld(list || []) : list || [];
  const first = !isListed();
  markListed();
  if (!first && merged.length === held.length && merged.every((r, i) => r === held[i])) return false;
  setRepairList(merged);
  announce('list-changed');
  return true;
}

// What the dashboard is drawn from while the whole list is on its way: the
// till's newest repairs whole and, of every repair, only what its figures
// are worked out from, so that the page's own arithmetic gives them.
// `sent` is this reading when it already left (api).
export async function loadOverview(sent) {
  const answer = await api('/overview', { sent });
  if (isListed()) return;
  const rows = answer && Array.isArray(answer.figures) ? answer.figures : [];
  // A plain loop: taking the rows apart by destructuring cost several times
  // as much over tens of thousands of them.
  const repairs = [];
  for (const row of rows) {
    if (!Array.isArray(row)) continue;
    const amounts = Array.isArray(row[3]) ? row[3] : NO_COSTS;
    const costs = amounts.length ? amounts.map((amount) => ({ amount })) : NO_COSTS;
    repairs.push({ status: row[0], price: row[1], amountPaid: row[2], costs, createdAt: row[4], statusChangedAt: row[5] });
  }
  setOverview({ latest: answer && Array.isArray(answer.latest) ? answer.latest : [], repairs });
  announce('overview-changed');
}

const NO_COSTS = Object.freeze([]);

// The list with each repair the page holds unchanged put back as the
// object the page holds.
function keepHeld(list) {
  const held = new Map(repairList().map((r) => [r.id, r]));
  return list.map((r) => {
    const before = held.get(r.id);
    return before && sameJSON(before, r) ? before : r;
  });
}

// Whether two values read from JSON are the same, whatever their keys' order.
function sameJSON(a, b) {
  if (a === b) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const keys = Object.keys(a);
  if (keys.length !== Object.keys(b).length) return false;
  return keys.every((key) => Object.hasOwn(b, key) && sameJSON(a[key], b[key]));
}

// Puts a repair as the till answered it into the page's list, in its place
// or first when it is new, so that a change never waits for the whole list.
// The list is a new array after each change: what the views work out from
// it is kept per array (perList).
function keepRepair(repair) {
  if (!repair || !repair.id) return;
  const held = repairList();
  const at = held.findIndex((r) => r.id === repair.id);
  const list = at >= 0 ? held.slice() : [repair, ...held];
  if (at >= 0) list[at] = repair;
  setRepairList(list);
}

// Takes a deleted repair out of the page's list; afterChange(null) follows.
export function dropRepair(id) {
  setRepairList(repairList().filter((r) => r.id !== id));
}

// After a change: the repair the till answered put into the list (none for
// a deletion) and the list announced with it, so that the view is drawn
// again where it was; then the sync status and, a moment later, the whole
// list checked again. Until the whole list has come, the dashboard is drawn
// from the overview, which is read again.
export function afterChange(repair) {
  keepRepair(repair);
  announce('list-changed', { changed: repair ? repair.id : null });
  refreshSync();
  revalidateSoon();
  if (!isListed()) loadOverview().catch(() => {});
}

// The whole list is checked again a moment after the last change, and on
// the periodic refresh, so that changes made elsewhere (another window, the
// sync) appear too; it is announced only when it changed.
const REVALIDATE_DELAY_MS = 1500;
let revalidateTimer = null;

function revalidateSoon() {
  clearTimeout(revalidateTimer);
  revalidateTimer = setTimeout(revalidateRepairs, REVALIDATE_DELAY_MS);
}

export async function revalidateRepairs() {
  try {
    await loadRepairs();
  } catch {
    /* the next change or refresh tries again */
  }
}

// The sync status is only shown, so a failed reading keeps the last one.
export async function refreshSync() {
  try {
    setSyncStatus(await api('/sync'));
  } catch {
    return;
  }
  announce('sync-changed');
}
