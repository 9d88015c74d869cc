/* The till's page script: it fetches the shop settings and the repair list
   from the local API and draws the whole interface from them. Sections, in
   order: language and texts; statuses, icons and page state; helpers; API
   client; feedback; repair arithmetic; shared widgets; dialog frame; shell
   and routing; views; dialogs; start-up. */
'use strict';

/* ---------- Language and texts ---------- */

// The shop's language is kept in its settings; local storage only remembers
// it for the first drawing, before the settings arrive. A storage that cannot
// be read simply leaves that first drawing in French.
function storedLang() {
  try { return localStorage.getItem('quo_lang') === 'ar' ? 'ar' : 'fr'; } catch { return 'fr'; }
}

let LANG = storedLang();

const DICT = {
  fr: {
    dashboard: 'Tableau de bord',
    dashSub: 'Activité de votre caisse en temps réel',
    repairs: 'Réparations',
    repairsSub: 'Créez des dossiers et changez les statuts',
    history: 'Historique',
    historySub: 'Filtrez et exportez',
    clients: 'Clients',
    clientsSub: 'Clients de votre caisse',
    reports: 'Rapports',
    reportsSub: 'Statistiques par période',
    settings: 'Paramètres',
    settingsSub: 'Informations du magasin et listes',
    synced: 'Synchronisé',
    deposited: 'Déposés',
    inShop: 'En atelier',
    finished: 'Terminées',
    pickedUp: 'Récupérés',
    revenue: 'Revenus',
    cost: 'Coût pièces',
    collected: 'Encaissé',
    profit: 'Bénéfice',
    totalPhones: 'Téléphones',
    status: 'Statut',
    latest: 'Derniers dossiers',
    newRepair: 'Nouveau dossier',
    noData: 'Aucune donnée',
    anonymous: 'Client anonyme',
    reference: 'Réf.',
    date: 'Date',
    model: 'Modèle',
    issue: 'Panne',
    issue2: 'Panne 2',
    issue3: 'Panne 3',
    pannePh: 'Flash, FRP, écran…',
    customer: 'Client',
    name: 'Nom',
    phone: 'Téléphone',
    phoneOpt: 'Téléphone (facultatif)',
    technician: 'Réparateur',
    allTech: 'Tous les réparateurs',
    price: 'Prix',
    billed: 'Prix facturé',
    paid: 'Versé',
    remaining: 'Reste',
    notes: 'Observations',
    optional: 'facultatif',
    depositedAt: 'Déposé le',
    create: 'Créer le dossier',
    save: 'Enregistrer',
    cancel: 'Annuler',
    edit: 'Modifier',
    del: 'Supprimer',
    editPaid: 'Modifier le versé',
    paymentLocked: 'Payé en totalité — verrouillé',
    deleteConfirm: 'Supprimer définitivement ce dossier ?',
    pickupTitle: 'Remise au client',
    pickupQ: 'Le client a-t-il payé la totalité ({a}) ?',
    pickupFull: 'Oui, payé en totalité',
    pickupPartial: 'Non, montant payé :',
    pickupConfirm: 'Confirmer la remise',
    search: 'Rechercher…',
    all: 'Tous',
    exportPdf: 'Export PDF',
    exportExcel: 'Export Excel',
    repairsCount: 'Réparations',
    lastRepair: 'Dernier dépôt',
    today: "Aujourd'hui",
    week: 'Semaine',
    month: 'Mois',
    topModels: 'Modèles les plus réparés',
    storeName: 'Nom du magasin',
    address: 'Adresse',
    models: 'Modèles de téléphones',
    issues: 'Pannes proposées',
    technicians: 'Réparateurs',
    listHint: 'Tapez puis Entrée',
    welcome: 'Bienvenue',
    welcomeSub: 'Présentez votre magasin pour commencer',
    welcomeStart: 'Commencer',
    nameRequired: 'Le nom du magasin est obligatoire',
    amountInvalid: 'Montant illisible : tapez des chiffres, par exemple 12 500',
    amountNegative: 'Un montant ne peut pas être négatif',
    overpayConfirm: 'Le versé ({paid}) dépassera le prix ({price}). Continuer ?',
    discardConfirm: 'Abandonner ce qui a été saisi ?',
    errNetwork: "La caisse ne répond pas : rien n'a été enregistré. Réessayez.",
    errTimeout: "La caisse n'a pas répondu en 15 secondes. Vérifiez puis réessayez.",
    errNotSaved: "Enregistrement impossible sur le disque : rien n'a été modifié.",
    errHttp: 'La demande a échoué (HTTP {s}).',
    syncOff: 'Synchronisation non configurée',
    syncPending: '{n} en attente',
    syncOffline: 'Hors ligne depuis {t}',
    syncNever: 'Hors ligne',
    language: 'Langue',
    syncWaiting: 'Synchronisation…',
    st: {
      DEPOSITED: 'Déposé',
      QUEUED: "En file d'attente",
      IN_PROGRESS: 'En cours',
      WAITING_PART: 'Attente pièce',
      COMPLETED: 'Terminé',
      PICKED_UP: 'Récupéré',
      NOT_REPAIRED: 'Non réparé',
    },
  },
  ar: {
    dashboard: 'لوحة التحكم',
    dashSub: 'نشاط صندوقك مباشرة',
    repairs: 'التصليحات',
    repairsSub: 'أنشئ الملفات وغيّر الحالات',
    history: 'السجل',
    historySub: 'صفّي وصدّر',
    clients: 'الزبائن',
    clientsSub: 'زبائن صندوقك',
    reports: 'التقارير',
    reportsSub: 'إحصائيات حسب الفترة',
    settings: 'الإعدادات',
    settingsSub: 'معلومات المحل والقوائم',
    synced: 'متزامن',
    deposited: 'المودعة',
    inShop: 'في الورشة',
    finished: 'المنتهية',
    pickedUp: 'المستلمة',
    revenue: 'المداخيل',
    cost: 'تكلفة القطع',
    collected: 'المحصّل',
    profit: 'الربح',
    totalPhones: 'الهواتف',
    status: 'الحالة',
    latest: 'آخر الملفات',
    newRepair: 'ملف جديد',
    noData: 'لا توجد بيانات',
    anonymous: 'زبون مجهول',
    reference: 'المرجع',
    date: 'التاريخ',
    model: 'الطراز',
    issue: 'العطل',
    issue2: 'العطل 2',
    issue3: 'العطل 3',
    pannePh: 'فلاش، FRP، شاشة…',
    customer: 'الزبون',
    name: 'الاسم',
    phone: 'الهاتف',
    phoneOpt: 'الهاتف (اختياري)',
    technician: 'المصلّح',
    allTech: 'كل المصلّحين',
    price: 'السعر',
    billed: 'السعر المفوتر',
    paid: 'المدفوع',
    remaining: 'الباقي',
    notes: 'ملاحظات',
    optional: 'اختياري',
    depositedAt: 'أودع في',
    create: 'إنشاء الملف',
    save: 'حفظ',
    cancel: 'إلغاء',
    edit: 'تعديل',
    del: 'حذف',
    editPaid: 'تعديل المدفوع',
    paymentLocked: 'مدفوع بالكامل — مقفل',
    deleteConfirm: 'حذف هذا الملف نهائياً؟',
    pickupTitle: 'تسليم للزبون',
    pickupQ: 'هل دفع الزبون المبلغ كاملاً ({a})؟',
    pickupFull: 'نعم، مدفوع بالكامل',
    pickupPartial: 'لا، المبلغ المدفوع:',
    pickupConfirm: 'تأكيد التسليم',
    search: 'بحث…',
    all: 'الكل',
    exportPdf: 'تصدير PDF',
    exportExcel: 'تصدير Excel',
    repairsCount: 'التصليحات',
    lastRepair: 'آخر إيداع',
    today: 'اليوم',
    week: 'الأسبوع',
    month: 'الشهر',
    topModels: 'أكثر الطُّرز تصليحاً',
    storeName: 'اسم المحل',
    address: 'العنوان',
    models: 'طُرز الهواتف',
    issues: 'الأعطال المقترحة',
    technicians: 'المصلّحون',
    listHint: 'اكتب ثم Enter',
    welcome: 'مرحباً بك',
    welcomeSub: 'عرّف بمحلك للبدء',
    welcomeStart: 'ابدأ',
    nameRequired: 'اسم المحل إلزامي',
    amountInvalid: 'مبلغ غير مقروء: اكتب أرقاماً، مثلاً 12 500',
    amountNegative: 'لا يمكن أن يكون المبلغ سالباً',
    overpayConfirm: 'سيتجاوز المدفوع ({paid}) السعر ({price}). متابعة؟',
    discardConfirm: 'تجاهل ما تم إدخاله؟',
    errNetwork: 'الصندوق لا يستجيب: لم يُسجَّل شيء. أعد المحاولة.',
    errTimeout: 'لم يستجب الصندوق خلال 15 ثانية. تحقّق ثم أعد المحاولة.',
    errNotSaved: 'تعذّر الحفظ على القرص: لم يتغيّر شيء.',
    errHttp: 'فشل الطلب (HTTP {s}).',
    syncOff: 'المزامنة غير مُعدّة',
    syncPending: '{n} في الانتظار',
    syncOffline: 'غير متصل منذ {t}',
    syncNever: 'غير متصل',
    language: 'اللغة',
    syncWaiting: 'جارٍ المزامنة…',
    st: {
      DEPOSITED: 'مودع',
      QUEUED: 'في الانتظار',
      IN_PROGRESS: 'قيد التصليح',
      WAITING_PART: 'انتظار قطعة',
      COMPLETED: 'منتهي',
      PICKED_UP: 'مستلم',
      NOT_REPAIRED: 'لم يُصلَّح',
    },
  },
};

// Walks a dotted key ("st.COMPLETED") into the current language's table; the
// key itself stands in for any text that is missing, so gaps stay visible.
function t(key) {
  let node = DICT[LANG];
  for (const part of String(key).split('.')) {
    if (node == null || typeof node !== 'object' || !Object.hasOwn(node, part)) return key;
    node = node[part];
  }
  return typeof node === 'string' ? node : key;
}

/* ---------- Statuses, views and page state ---------- */

const STATUSES = ['DEPOSITED', 'QUEUED', 'IN_PROGRESS', 'WAITING_PART', 'COMPLETED', 'PICKED_UP', 'NOT_REPAIRED'];
const COLS = ['DEPOSITED', 'QUEUED', 'IN_PROGRESS', 'WAITING_PART', 'COMPLETED'];
const NEXT = {
  DEPOSITED: 'IN_PROGRESS',
  QUEUED: 'IN_PROGRESS',
  IN_PROGRESS: 'COMPLETED',
  WAITING_PART: 'IN_PROGRESS',
  COMPLETED: 'PICKED_UP',
};
const SC = {
  DEPOSITED: '#94a3b8',
  QUEUED: '#f59e0b',
  IN_PROGRESS: '#3b82f6',
  WAITING_PART: '#f59e0b',
  COMPLETED: '#10b981',
  PICKED_UP: '#14b8a6',
  NOT_REPAIRED: '#ef4444',
};

// `sync` is the last answer of the sync status, null until one arrives;
// `memo` holds what a view keeps across redraws after an action (filters),
// and is emptied when the user navigates.
const STATE = { settings: {}, repairs: [], view: 'dashboard', _tech: '', sync: null, memo: {} };

// Icons are line drawings on a 24 x 24 grid in the current text colour; the
// place that shows them sets their size.
function icon(paths, width = 2) {
  return '<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="' + width +
    '" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">' + paths + '</svg>';
}

const I = {
  dash: icon('<rect x="3" y="3" width="7.5" height="10" rx="1.8"/><rect x="3" y="16" width="7.5" height="5" rx="1.8"/>' +
    '<rect x="13.5" y="3" width="7.5" height="5" rx="1.8"/><rect x="13.5" y="11" width="7.5" height="10" rx="1.8"/>'),
  wrench: icon('<path d="M14.7 6.3a4.6 4.6 0 0 1 5.6-2.1l-3 3 .5 2.5 2.5.5 3-3a4.6 4.6 0 0 1-6.2 5.3l-7.6 7.6a2 2 0 0 1-2.8-2.8l7.6-7.6a4.6 4.6 0 0 1 .4-3.4z"/>'),
  hist: icon('<path d="M3.5 12A8.5 8.5 0 1 0 6 6L3.5 8.5"/><path d="M3.5 4v4.5H8"/><path d="M12 7.5V12l3 2"/>'),
  users: icon('<circle cx="9" cy="8" r="3.5"/><path d="M2.5 20.5a6.5 6.5 0 0 1 13 0"/>' +
    '<path d="M16 4.6a3.5 3.5 0 0 1 0 6.8"/><path d="M18.5 14.6a6.5 6.5 0 0 1 3 5.9"/>'),
  chart: icon('<path d="M3 3v18h18"/><path d="M7 15.5l4-4.5 3 3 6-6.5"/>'),
  gear: icon('<circle cx="12" cy="12" r="3"/><circle cx="12" cy="12" r="6.5"/>' +
    '<path d="M12 2.5v3M12 18.5v3M2.5 12h3M18.5 12h3M5.3 5.3l2.1 2.1M16.6 16.6l2.1 2.1M5.3 18.7l2.1-2.1M16.6 7.4l2.1-2.1"/>'),
  phone: icon('<path d="M5 3h3.5l1.8 4.6-2.4 1.5a11.5 11.5 0 0 0 7 7l1.5-2.4L21 15.5V19a2 2 0 0 1-2 2A17 17 0 0 1 3 5a2 2 0 0 1 2-2z"/>'),
  plus: icon('<path d="M12 5v14M5 12h14"/>', 2.2),
  check: icon('<path d="M5 12.5l4.5 4.5L19 7.5"/>', 2.4),
  dl: icon('<path d="M12 4v11"/><path d="M7 10.5l5 5 5-5"/><path d="M4 20h16"/>'),
};

const VIEWS = [
  { id: 'dashboard', label: 'dashboard', icon: I.dash, sub: 'dashSub', draw: () => viewDashboard() },
  { id: 'repairs', label: 'repairs', icon: I.wrench, sub: 'repairsSub', draw: () => viewRepairs() },
  { id: 'history', label: 'history', icon: I.hist, sub: 'historySub', draw: () => viewHistory() },
  { id: 'clients', label: 'clients', icon: I.users, sub: 'clientsSub', draw: () => viewClients() },
  { id: 'reports', label: 'reports', icon: I.chart, sub: 'reportsSub', draw: () => viewReports() },
  { id: 'settings', label: 'settings', icon: I.gear, sub: 'settingsSub', draw: () => viewSettings() },
];

// Looked up in the list, not as an object key, so that hashes such as
// "#/constructor" name no view.
function viewById(id) {
  return VIEWS.find((v) => v.id === id);
}

/* ---------- Helpers ---------- */

function $(selector, root) {
  return (root || document).querySelector(selector);
}

function E(tag, attrs, ...children) {
  const el = document.createElement(tag);
  for (const [name, value] of Object.entries(attrs || {})) {
    if (value == null) continue;
    if (name === 'class') el.className = value;
    else if (name === 'html') el.innerHTML = value;
    else if (name.startsWith('on')) el.addEventListener(name.slice(2), value);
    else el.setAttribute(name, value);
  }
  for (const child of children.flat()) {
    if (child == null) continue;
    el.append(child instanceof Node ? child : String(child));
  }
  return el;
}

// One formatter of each kind for the page's lifetime: building them is far
// slower than using them.
const MONEY_FMT = new Intl.NumberFormat('fr-DZ');
const DATE_TIME_FMT = new Intl.DateTimeFormat('fr-DZ', {
  day: '2-digit', month: '2-digit', year: 'numeric', hour: '2-digit', minute: '2-digit',
});
const DATE_FMT = new Intl.DateTimeFormat('fr-DZ');
const DAY_MONTH_FMT = new Intl.DateTimeFormat('fr-DZ', { day: '2-digit', month: '2-digit' });

function money(amount) {
  return amount == null ? '—' : MONEY_FMT.format(amount) + ' DA';
}

function formatDate(formatter, ts) {
  const d = new Date(ts);
  if (ts == null || ts === '' || Number.isNaN(d.getTime())) return ts == null ? '' : String(ts);
  return formatter.format(d);
}

function dateT(ts) {
  return formatDate(DATE_TIME_FMT, ts);
}

function dateD(ts) {
  return formatDate(DATE_FMT, ts);
}

const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' };

function esc(value) {
  return value == null ? '' : String(value).replace(/[&<>"]/g, (c) => ESCAPES[c]);
}

/* ---------- Amounts typed by a person ---------- */

// Amounts are whole dinars, typed the many ways a counter types them:
// "12 500", "12.500" or "1,500" (a "." or "," before exactly three digits
// groups thousands), "9,5" (one or two digits after it are decimals,
// rounded half up), a trailing "DA" or "دج", Arabic-Indic digits. Anything
// else is refused rather than guessed, so no amount is ever misread.
// Gives { empty: true }, { value } or { error: dictionary key }.
const AMOUNT_SHAPE = /^(\d+)((?:([.,])\d{3})(?:\3\d{3})*)?(?:([.,])(\d{1,2}))?$/;

function readAmount(text) {
  const typed = String(text ?? '')
    .replace(/[\u0660-\u0669]/g, (d) => String(d.charCodeAt(0) - 0x0660))
    .replace(/[\u06f0-\u06f9]/g, (d) => String(d.charCodeAt(0) - 0x06f0))
    .trim();
  if (typed === '') return { empty: true };
  const bare = typed.replace(/\s*(?:DA|da|دج)$/, '').replace(/[ \u00a0\u202f]/g, '');
  if (/^[-\u2212]/.test(bare) && AMOUNT_SHAPE.test(bare.slice(1))) return { error: 'amountNegative' };
  const m = AMOUNT_SHAPE.exec(bare);
  // A decimal mark must differ from the thousands mark before it: "1.250,5"
  // reads, "1.250.5" does not.
  if (!m || (m[3] && m[4] && m[3] === m[4])) return { error: 'amountInvalid' };
  const whole = m[1] + (m[2] || '').replace(/[.,]/g, '');
  const value = Math.round(Number(whole + (m[5] ? '.' + m[5] : '')));
  return Number.isSafeInteger(value) ? { value } : { error: 'amountInvalid' };
}

/* ---------- API client ---------- */

// A request that has not been fully answered by then is abandoned, so that a
// frozen till never leaves a button greyed for good.
const REQUEST_TIMEOUT_MS = 15000;

// Why a request failed: "timeout", "network" (no answer), "notSaved" (the
// till could not write the change to disk) or "status" (another refusal).
class RequestError extends Error {
  constructor(kind, status) {
    super(status ? 'HTTP ' + status : kind);
    this.kind = kind;
    this.status = status;
  }
}

// What api gives for a conditional request whose answer has not changed.
const NOT_MODIFIED = Symbol('not modified');

// `headers` adds to the request's headers; `onResponse` sees the answer's
// headers before its body is read.
async function api(path, options = {}) {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), REQUEST_TIMEOUT_MS);
  const init = {
    method: options.method || 'GET',
    headers: { 'Content-Type': 'application/json', ...options.headers },
    // The page keeps its own copy and revalidates it itself.
    cache: 'no-store',
    signal: controller.signal,
  };
  if (options.body !== undefined) init.body = JSON.stringify(options.body);
  const lost = () => new RequestError(controller.signal.aborted ? 'timeout' : 'network');
  try {
    let res;
    try {
      res = await fetch('/api' + path, init);
    } catch {
      throw lost();
    }
    if (res.status === 304) return NOT_MODIFIED;
    if (!res.ok) {
      const answer = await res.json().catch(() => null);
      throw new RequestError(answer && answer.error === 'NOT_SAVED' ? 'notSaved' : 'status', res.status);
    }
    if (options.onResponse) options.onResponse(res);
    if (!(res.headers.get('Content-Type') || '').includes('json')) return null;
    try {
      return await res.json();
    } catch {
      throw lost();
    }
  } finally {
    clearTimeout(timer);
  }
}

// Path of one repair, or of one of its actions, under the API.
function repairPath(id, action) {
  return '/repairs/' + encodeURIComponent(id) + (action ? '/' + action : '');
}

async function refreshStatus() {
  const status = await api('/status');
  STATE.settings = (status && status.settings) || {};
}

// The list's version as the till last gave it, sent back so that an
// unchanged list is not sent again.
let repairsTag = '';

// Gives whether the list changed.
async function loadRepairs() {
  let tag = '';
  const list = await api('/repairs', {
    headers: repairsTag ? { 'If-None-Match': repairsTag } : {},
    onResponse: (res) => { tag = res.headers.get('ETag') || ''; },
  });
  if (list === NOT_MODIFIED) return false;
  STATE.repairs = list || [];
  repairsTag = tag;
  return true;
}

// Puts a repair as the till answered it into the page's list, in its place
// or first when it is new, so that a change never waits for the whole list.
function keepRepair(repair) {
  if (!repair || !repair.id) return;
  const at = STATE.repairs.findIndex((r) => r.id === repair.id);
  if (at >= 0) STATE.repairs[at] = repair;
  else STATE.repairs.unshift(repair);
}

function dropRepair(id) {
  STATE.repairs = STATE.repairs.filter((r) => r.id !== id);
}

// The whole list is checked again a moment after the last change, and on
// the periodic refresh, so that changes made elsewhere (another window, the
// sync) appear too; the view is redrawn only when the list changed.
const REVALIDATE_DELAY_MS = 1500;
let revalidateTimer = null;

function revalidateSoon() {
  clearTimeout(revalidateTimer);
  revalidateTimer = setTimeout(revalidateRepairs, REVALIDATE_DELAY_MS);
}

async function revalidateRepairs() {
  try {
    if (await loadRepairs()) renderView();
  } catch {
    /* the next change or refresh tries again */
  }
}

// The sync status is only shown, so a failed reading keeps the last one.
async function refreshSync() {
  try {
    STATE.sync = await api('/sync');
  } catch {
    return;
  }
  drawSyncPill();
}

/* ---------- Feedback ---------- */

let toastTimer = null;

// An error stays longer than a confirmation: it has to be read.
function toast(message, tone) {
  const el = $('#toast');
  el.textContent = message;
  el.classList.toggle('err', tone === 'error');
  el.classList.remove('hidden');
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => el.classList.add('hidden'), tone === 'error' ? 6000 : 2200);
}

function failureText(err) {
  if (err.kind === 'timeout') return t('errTimeout');
  if (err.kind === 'notSaved') return t('errNotSaved');
  if (err.kind === 'status') return t('errHttp').replace('{s}', err.status);
  return t('errNetwork');
}

// Runs one user action: its button is greyed while it runs, and a request
// that fails tells the user why and gives the button back, leaving every
// dialog as it was, typed text included. Gives whether the action finished.
async function act(button, work) {
  if (button) button.disabled = true;
  try {
    await work();
    return true;
  } catch (err) {
    if (!(err instanceof RequestError)) throw err;
    toast(failureText(err), 'error');
    return false;
  } finally {
    if (button) button.disabled = false;
  }
}

/* ---------- Repair arithmetic ---------- */

function pannes(r) {
  return [r.issue, r.issue2, r.issue3].filter((s) => s).join('  +  ');
}

function payStatus(r) {
  const paid = r.amountPaid || 0;
  if (paid <= 0) return 'UNPAID';
  return r.price != null && paid >= r.price ? 'PAID' : 'PARTIAL';
}

function balance(r) {
  return Math.max(0, (r.price || 0) - (r.amountPaid || 0));
}

// Handing back a priced device that still owes money goes through the
// pick-up dialog rather than straight to the new status.
function needsPickup(r) {
  return r.price != null && balance(r) > 0;
}

function totalCost(r) {
  return (r.costs || []).reduce((sum, c) => sum + (c.amount || 0), 0);
}

function margin(r) {
  if (r.status === 'NOT_REPAIRED') return 0 - totalCost(r);
  return r.price == null ? null : r.price - totalCost(r);
}

// Done repairs are the ones whose price counts as earned.
function isDone(r) {
  return r.status === 'COMPLETED' || r.status === 'PICKED_UP';
}

// The money figures shared by the dashboard, the history and the reports.
function moneyTotals(rs) {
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

function statusCounts(rs) {
  const counts = {};
  for (const r of rs) counts[r.status] = (counts[r.status] || 0) + 1;
  return counts;
}

/* ---------- Calendar days ---------- */

const DAY_MS = 86400000;

// A calendar day in the local time zone, as a key that compares equal for
// any two moments of the same day.
function dayKey(date) {
  return date.getFullYear() + '-' + (date.getMonth() + 1) + '-' + date.getDate();
}

// The local day of a stored timestamp, or null when it is not a date.
function dayOf(ts) {
  if (!ts) return null;
  const d = new Date(ts);
  return Number.isNaN(d.getTime()) ? null : dayKey(d);
}

/* ---------- Shared widgets ---------- */

function iconBtn(drawing) {
  return E('span', { style: 'display:inline-block;width:16px;height:16px', html: sized(drawing, 16) });
}

function sized(drawing, px) {
  return drawing.replace('<svg ', '<svg width="' + px + '" height="' + px + '" ');
}

function statusBadge(code) {
  const color = Object.hasOwn(SC, code) ? SC[code] : null;
  return E('span', { class: 'badge', style: color && 'color:' + color + ';background:' + color + '1a' },
    E('span', { class: 'dot', style: color && 'background:' + color }),
    t('st.' + code));
}

function callBtn(phone) {
  return E('a', {
    class: 'call',
    href: 'tel:' + String(phone).replace(/[^\d+]/g, ''),
    title: 'Appeler',
    html: sized(I.phone, 16),
    // The link still opens the phone handler; only the row or card around
    // it must not react as if it had been clicked.
    onclick: (e) => e.stopPropagation(),
  });
}

function field(label, element, hint) {
  return fieldBlock('field', label, element, hint);
}

function fieldFull(label, element, hint) {
  return fieldBlock('field full', label, element, hint);
}

function fieldBlock(cls, label, element, hint) {
  return E('div', { class: cls },
    E('label', { class: 'label' }, label, hint ? E('span', { class: 'hint' }, ' — ' + hint) : null),
    element);
}

function inp(onChange, value, placeholder) {
  return E('input', {
    class: 'input', type: 'text', value: value ?? '', placeholder: placeholder ?? '',
    oninput: (e) => onChange(e.target.value),
  });
}

// Digits read left to right in both languages, so inputs for amounts,
// phones and references keep that direction even in the Arabic page.
function ltrInput(attrs) {
  return E('input', { class: 'input ltr', dir: 'ltr', type: 'text', ...attrs });
}

// An amount input that shows under it, as the user types, the amount as it
// will be recorded ("= 12 500 DA"), or why it cannot be read. `read` gives
// the reading of readAmount and moves the focus to a refused amount.
function amountInput(value, placeholder) {
  const input = ltrInput({ inputmode: 'decimal', value: value ?? '', placeholder: placeholder ?? '' });
  const echo = E('div', { class: 'amount-echo' });
  const show = () => {
    const reading = readAmount(input.value);
    echo.classList.toggle('bad', !!reading.error);
    echo.replaceChildren(reading.error ? t(reading.error)
      : reading.empty ? '' : E('span', { class: 'ltr' }, '= ' + money(reading.value)));
    return reading;
  };
  input.addEventListener('input', show);
  show();
  return {
    input,
    box: E('div', { class: 'amount' }, input, echo),
    read: () => {
      const reading = show();
      if (reading.error) input.focus();
      return reading;
    },
  };
}

// Asks before a payment that would take the amount paid past the price.
function confirmOverpay(paid, price) {
  if (price == null || paid <= price) return true;
  return confirm(t('overpayConfirm').replace('{paid}', money(paid)).replace('{price}', money(price)));
}

// A figure card: caption over value at the start, the icon tile at the end.
function statCard(caption, value, drawing, tone) {
  return E('div', { class: 'card' },
    E('div', { class: 'stat' },
      E('div', {}, E('div', { class: 'lab' }, caption), E('div', { class: 'val ltr' }, value)),
      E('div', { class: 'ic ' + tone, html: drawing })));
}

// A row of filter chips of which one is selected; pressing a chip moves the
// selection mark to it and hands its value on.
function chipRow(style, choices, selected, mark, onPick) {
  const chips = choices.map(({ value, label }) => E('button', {
    type: 'button',
    class: 'chip chip-btn' + (value === selected ? ' ' + mark : ''),
    onclick: (e) => {
      for (const c of chips) c.classList.toggle(mark, c === e.currentTarget);
      onPick(value);
    },
  }, label));
  return E('div', { class: 'row', style }, chips);
}

// Long tables draw their rows in batches as the end of the table comes
// near the screen, so thousands of repairs open and filter at once. Returns
// a function that stops the batches of an earlier filling of the table.
const ROW_BATCH = 120;

function fillRows(tbody, after, items, rowOf) {
  tbody.replaceChildren();
  let shown = 0;
  const more = () => {
    const end = Math.min(items.length, shown + ROW_BATCH);
    const rows = [];
    for (; shown < end; shown++) rows.push(rowOf(items[shown]));
    tbody.append(...rows);
    return shown < items.length;
  };
  // Lets a redraw that restores a deep scroll position draw rows ahead.
  tbody.drawMore = more;
  more();
  if (shown >= items.length) return () => {};
  const observer = new IntersectionObserver((entries) => {
    if (!entries.some((e) => e.isIntersecting)) return;
    more();
    // Observing afresh reports the sentinel again, so a batch that still
    // leaves it on screen is followed by the next one.
    observer.unobserve(after);
    if (shown < items.length) observer.observe(after);
    else observer.disconnect();
  }, { rootMargin: '600px 0px' });
  observer.observe(after);
  return () => observer.disconnect();
}

function emptyRow(span) {
  return E('tr', { class: 'none' }, E('td', { colspan: span, class: 'empty' }, t('noData')));
}

/* ---------- Charts ---------- */

// Seven points, oldest day first, each the day's profit of done repairs by
// the time they reached their status; a losing day shows as 0.
function last7Profit(rs) {
  const now = new Date();
  const days = [];
  for (let back = 6; back >= 0; back--) {
    days.push(new Date(now.getFullYear(), now.getMonth(), now.getDate() - back));
  }
  const sums = new Map(days.map((d) => [dayKey(d), 0]));
  for (const r of rs) {
    if (!isDone(r)) continue;
    const day = dayOf(r.statusChangedAt || r.createdAt);
    if (sums.has(day)) sums.set(day, sums.get(day) + (r.price || 0) - totalCost(r));
  }
  return days.map((d) => ({ l: DAY_MONTH_FMT.format(d), v: Math.max(0, sums.get(dayKey(d))) }));
}

// The area chart on a 560 x 170 canvas with a 24-unit margin; it stretches
// to the card's width.
function svgArea(points) {
  const top = Math.max(1, ...points.map((p) => p.v));
  const step = 512 / Math.max(1, points.length - 1);
  const at = points.map((p, i) => [24 + i * step, 146 - (p.v / top) * 122]);
  let shapes = '';
  if (at.length) {
    const through = at.map(([x, y]) => x + ',' + y).join(' L');
    shapes = '<path d="M' + at[0][0] + ',146 L' + through + ' L' + at[at.length - 1][0] + ',146 Z" fill="url(#ag)"/>' +
      '<path d="M' + through + '" fill="none" stroke="#2563eb" stroke-width="2.5" stroke-linejoin="round" stroke-linecap="round"/>' +
      at.map(([x], i) => '<text x="' + x + '" y="164" text-anchor="middle" font-size="9" fill="#94a3b8">' + esc(points[i].l) + '</text>').join('');
  }
  return E('div', {
    class: 'area',
    html: '<svg viewBox="0 0 560 170" width="100%" height="170" preserveAspectRatio="none">' +
      '<defs><linearGradient id="ag" x1="0" y1="0" x2="0" y2="1">' +
      '<stop offset="0" stop-color="#2563eb" stop-opacity="0.22"/><stop offset="1" stop-color="#2563eb" stop-opacity="0"/>' +
      '</linearGradient></defs>' + shapes + '</svg>',
  });
}

// Half-up rounding of a share in percent; 0 of nothing is 0.
function sharePercent(count, total) {
  return total ? Math.floor((count / total) * 100 + 0.5) : 0;
}

// The ring chart: one arc per status present, clockwise from the top, in
// the order of the statuses; a legend of all seven beside it.
function svgDonut(dist) {
  const count = (s) => dist[s] || 0;
  const kept = STATUSES.filter((s) => count(s) > 0);
  const total = kept.reduce((sum, s) => sum + count(s), 0);
  const round = 2 * Math.PI * 56;
  let arcs = '';
  if (!total) {
    arcs = '<circle cx="75" cy="75" r="56" fill="none" stroke="#e2e8f0" stroke-width="22"/>';
  } else {
    let start = 0;
    for (const s of kept) {
      const length = (count(s) / total) * round;
      arcs += '<circle cx="75" cy="75" r="56" fill="none" stroke="' + SC[s] + '" stroke-width="22"' +
        ' stroke-dasharray="' + length + ' ' + (round - length) + '" stroke-dashoffset="' + -start + '"' +
        ' transform="rotate(-90 75 75)"/>';
      start += length;
    }
  }
  const ring = '<svg viewBox="0 0 150 150" width="150" height="150">' + arcs +
    '<text x="75" y="73" text-anchor="middle" font-size="26" font-weight="800" fill="#0f172a">' + total + '</text>' +
    '<text x="75" y="91" text-anchor="middle" font-size="10" fill="#94a3b8">Total</text></svg>';
  return E('div', { class: 'donut' },
    E('div', { class: 'ring', html: ring }),
    E('div', { class: 'legend' }, STATUSES.map((s) => E('div', { class: 'legend-line' },
      E('span', { class: 'legend-name' }, E('span', { class: 'dot', style: 'background:' + SC[s] }), t('st.' + s)),
      E('b', { class: 'ltr' }, count(s) + ' (' + sharePercent(count(s), total) + '%)')))));
}

/* ---------- Dialog frame ---------- */

// Remembers where the pointer went down, so that selecting text inside the
// dialog and releasing over the backdrop does not throw the dialog away.
let modalPressOnBackdrop = false;
// A dialog that must be answered (the welcome) has no way out.
let modalLocked = false;

function openModal(title, subtitle, body, actions, { locked = false } = {}) {
  const wrap = $('#modal');
  modalLocked = locked;
  wrap.replaceChildren(E('div', { class: 'modal', role: 'dialog', 'aria-modal': 'true' },
    E('div', { class: 'modal-h' },
      E('div', {}, E('h2', {}, title), subtitle ? E('div', { class: 'sub' }, subtitle) : null),
      locked ? null : E('button', { class: 'x', type: 'button', onclick: closeModal }, '✕')),
    E('div', { class: 'modal-b' }, body, actions)));
  wrap.onmousedown = (e) => { modalPressOnBackdrop = e.target === wrap; };
  wrap.onclick = (e) => { if (e.target === wrap && modalPressOnBackdrop) dismissModal(); };
  wrap.classList.remove('hidden');
}

function closeModal() {
  const wrap = $('#modal');
  wrap.classList.add('hidden');
  wrap.replaceChildren();
  modalLocked = false;
}

function modalShown() {
  return !$('#modal').classList.contains('hidden');
}

// Text typed into the dialog that would be lost with it.
function modalHoldsTypedText() {
  return [...$('#modal').querySelectorAll('input, textarea')]
    .some((el) => !['checkbox', 'radio', 'button'].includes(el.type) && el.value !== el.defaultValue);
}

// A backdrop click or Escape: the dialog goes, after a question when it
// holds typed text.
function dismissModal() {
  if (!modalShown() || modalLocked) return;
  if (modalHoldsTypedText() && !confirm(t('discardConfirm'))) return;
  closeModal();
}

/* ---------- Shell and routing ---------- */

function applyLangToDocument() {
  document.documentElement.lang = LANG;
  document.documentElement.dir = LANG === 'ar' ? 'rtl' : 'ltr';
}

function setLang(code) {
  useLang(code);
  STATE.memo = {};
  render();
  saveLang();
}

function useLang(code) {
  LANG = code === 'ar' ? 'ar' : 'fr';
  try { localStorage.setItem('quo_lang', LANG); } catch { /* the settings still keep it */ }
  applyLangToDocument();
}

// The page's address changes at every start, and local storage with it, so
// the choice is kept in the shop's settings. The settings are read afresh
// first, so that the language is all this save changes.
async function saveLang() {
  const lang = LANG;
  await act(null, async () => {
    await refreshStatus();
    if (STATE.settings.lang === lang) return;
    STATE.settings = await api('/settings', { method: 'POST', body: { ...STATE.settings, lang } });
  });
}

function viewFromHash() {
  return location.hash.slice(2) || 'dashboard';
}

function subtitleOf(id) {
  return t((viewById(id) || VIEWS[0]).sub);
}

function render() {
  applyLangToDocument();
  $('#root').replaceChildren(shell());
  renderView();
  // A shop without a name is a first start: the page asks for it before
  // anything else.
  if (!STATE.settings.storeName) openWelcome();
}

function shell() {
  return E('div', { class: 'app' },
    E('aside', { class: 'side' },
      E('div', { class: 'brand' }, E('img', { src: '/logo-dark.svg', alt: 'Quorel Repair' })),
      E('nav', { class: 'nav' }, VIEWS.map((v) => navItem(v.id, v.icon, t(v.label)))),
      E('div', { class: 'side-foot' },
        E('div', {}, 'Quorel Repair ', E('b', {}, 'v1.0')),
        E('div', {}, 'by Quorel Cloud'))),
    E('div', { class: 'main' },
      E('header', { class: 'topbar' },
        E('div', {},
          E('h1', {}, STATE.settings.storeName || 'Quorel Repair'),
          E('div', { class: 'sub' }, subtitleOf(STATE.view))),
        E('div', { class: 'row', style: 'align-items:center;gap:12px' },
          fillSyncPill(E('span', { class: 'pill', id: 'sync-pill' })),
          langSwitch())),
      E('main', { class: 'content', id: 'view' })));
}

function langSwitch() {
  const langButton = (code, label) => E('button', {
    type: 'button', class: LANG === code ? 'on' : null, onclick: () => setLang(code),
  }, label);
  return E('div', { class: 'langtog' }, langButton('fr', 'FR'), langButton('ar', 'ع'));
}

// What the pill says of the cloud sync: synced only when an account is set,
// nothing waits and the last run went through.
function syncState(s) {
  if (!s) return null;
  if (!s.configured) return { tone: 'off', text: t('syncOff') };
  if (s.lastError) {
    if (!s.lastSuccess) return { tone: 'bad', text: t('syncNever') };
    const [before, ...after] = t('syncOffline').split('{t}');
    return { tone: 'bad', text: [before, E('span', { class: 'ltr' }, dateT(s.lastSuccess)), after.join('{t}')] };
  }
  if (s.pending > 0) return { tone: 'warn', text: t('syncPending').replace('{n}', s.pending) };
  if (!s.lastSuccess) return { tone: 'warn', text: t('syncWaiting') };
  return { tone: 'ok', text: t('synced') };
}

function fillSyncPill(pill) {
  const state = syncState(STATE.sync);
  pill.className = 'pill' + (state ? ' ' + state.tone : ' hidden');
  pill.replaceChildren(E('span', { class: 'dot' }), ...(state ? [state.text].flat() : []));
  return pill;
}

function drawSyncPill() {
  const pill = $('#sync-pill');
  if (pill) fillSyncPill(pill);
}

function navItem(id, drawing, label) {
  const target = '#/' + id;
  return E('a', {
    href: target,
    class: STATE.view === id ? 'active' : null,
    // A click on the view already shown changes no hash, so no hashchange
    // follows: draw it afresh here instead, once the click is handled.
    onclick: () => { if (location.hash === target) setTimeout(() => { STATE.memo = {}; renderView(); }); },
  }, E('span', { style: 'display:contents', html: drawing }), E('span', {}, label));
}

function renderView() {
  for (const link of document.querySelectorAll('.nav a')) {
    link.classList.toggle('active', link.getAttribute('href') === '#/' + STATE.view);
  }
  const sub = $('.topbar .sub');
  if (sub) sub.textContent = subtitleOf(STATE.view);
  const content = $('#view');
  if (!content) return;
  const scrolled = scrollPositions(content);
  content.replaceChildren();
  const view = viewById(STATE.view);
  if (view) content.append(view.draw());
  if (content.dataset.view === STATE.view) restoreScroll(content, scrolled);
  content.dataset.view = STATE.view;
}

// A redraw after an action puts the page, the board and the tables back
// where the user had scrolled them; a view drawn afresh starts at the top.
function scrollPositions(content) {
  const active = document.activeElement;
  return {
    focus: active && content.contains(active) && active.dataset.keep
      ? [active.dataset.keep, active.selectionStart, active.selectionEnd] : null,
    page: [window.scrollX, window.scrollY],
    boxes: [...content.querySelectorAll('[data-scroll]')].map((el) => [el.dataset.scroll, el.scrollLeft, el.scrollTop]),
  };
}

function restoreScroll(content, { focus, page, boxes }) {
  // A field being typed into keeps the focus, so a redraw that arrives
  // in the background never swallows keystrokes.
  const typing = focus && content.querySelector('[data-keep="' + focus[0] + '"]');
  if (typing) {
    typing.focus({ preventScroll: true });
    typing.setSelectionRange(focus[1], focus[2]);
  }
  for (const [name, left, top] of boxes) {
    const el = content.querySelector('[data-scroll="' + name + '"]');
    if (el) el.scrollTo(left, top);
  }
  // Long tables draw their rows in batches: draw enough of them to reach
  // the place the page was scrolled to.
  const reachable = () => document.documentElement.scrollHeight - window.innerHeight >= page[1];
  for (const body of content.querySelectorAll('tbody')) {
    let more = !!body.drawMore;
    while (more && !reachable()) more = body.drawMore();
  }
  window.scrollTo(page[0], page[1]);
}

// After a change: the repair the till answered put into the list (none for
// a deletion), the view redrawn where it was, the sync status and, a moment
// later, the whole list checked again.
function afterChange(repair) {
  keepRepair(repair);
  renderView();
  refreshSync();
  revalidateSoon();
}

/* ---------- Views ---------- */

const IN_SHOP = ['IN_PROGRESS', 'WAITING_PART', 'QUEUED'];

// The shop at a glance: counts of the day and of the workshop, money
// figures of all time, the week's profit, the statuses and the latest repairs.
function viewDashboard() {
  const today = dayKey(new Date());
  const counts = { deposited: 0, inShop: 0, finished: 0, pickedUp: 0 };
  let partsCost = 0;
  for (const r of STATE.repairs) {
    const createdToday = dayOf(r.createdAt) === today;
    if (createdToday && r.status === 'DEPOSITED') counts.deposited++;
    if (IN_SHOP.includes(r.status)) counts.inShop++;
    if (r.status === 'COMPLETED') counts.finished++;
    if (createdToday && r.status === 'PICKED_UP') counts.pickedUp++;
    partsCost += totalCost(r);
  }
  const totals = moneyTotals(STATE.repairs);
  const latest = STATE.repairs.slice(0, 8);

  return E('div', {},
    E('div', { class: 'grid cards4' },
      statCard(t('deposited'), counts.deposited, I.phone, 'b'),
      statCard(t('inShop'), counts.inShop, I.wrench, 'a'),
      statCard(t('finished'), counts.finished, I.check, 'g'),
      statCard(t('pickedUp'), counts.pickedUp, I.dl, 'p')),
    E('div', { class: 'grid cards4', style: 'margin-top:16px' },
      statCard(t('revenue'), money(totals.revenue), I.dl, 'g'),
      statCard(t('cost'), money(partsCost), I.wrench, 'r'),
      statCard(t('collected'), money(totals.collected), I.check, 'b'),
      statCard(t('profit'), money(totals.profit), I.dash, 'p')),
    E('div', { class: 'grid cards2', style: 'margin-top:16px' },
      E('div', { class: 'card p' }, E('div', { class: 'card-t', style: 'margin-bottom:8px' }, t('profit')), svgArea(last7Profit(STATE.repairs))),
      E('div', { class: 'card p' }, E('div', { class: 'card-t', style: 'margin-bottom:12px' }, t('status')), svgDonut(statusCounts(STATE.repairs)))),
    E('div', { class: 'row', style: 'justify-content:space-between;align-items:center;margin:20px 0 10px' },
      E('h2', { class: 'section-t' }, t('latest')),
      E('button', { type: 'button', class: 'btn btn-primary', onclick: () => openNewRepair() }, iconBtn(I.plus), t('newRepair'))),
    E('div', { class: 'card p' }, latest.length ? latest.map(latestLine) : E('div', { class: 'empty' }, t('noData'))));
}

function latestLine(r) {
  return E('div', { class: 'row latest', onclick: () => openDrawer(r.id) },
    E('div', { class: 'row', style: 'align-items:center;gap:10px;flex-wrap:nowrap;min-width:0' },
      r.customerPhone ? callBtn(r.customerPhone) : null,
      E('div', {},
        E('div', { style: 'font-weight:700' }, r.deviceModel),
        E('div', { class: 'muted', style: 'font-size:12px' },
          E('span', { class: 'ltr' }, r.reference), ' · ',
          r.customerPhone ? E('span', { class: 'ltr' }, r.customerPhone) : t('anonymous')))),
    statusBadge(r.status));
}

// Each repair's whole record as lower-case text, made once per version of
// the repair: a new answer from the till is a new object.
const SEARCH_TEXTS = new WeakMap();

function searchText(r) {
  let text = SEARCH_TEXTS.get(r);
  if (text === undefined) {
    text = JSON.stringify(r).toLowerCase();
    SEARCH_TEXTS.set(r, text);
  }
  return text;
}

// The history: every repair, narrowed by status, technician and a search
// through the whole record, with totals and exports of what is listed.
function viewHistory() {
  const technicians = STATE.settings.technicians || [];
  // The filters survive a redraw after a change made from this view.
  const pick = STATE.memo.history || (STATE.memo.history = { status: 'all', tech: '', search: '', typed: '' });
  // Each record's text is written out once per drawing of the view, so a
  // keystroke only searches prepared texts.
  const texts = STATE.repairs.map(searchText);
  const current = () => STATE.repairs.filter((r, i) => (pick.status === 'all' || r.status === pick.status) &&
    (!pick.tech || r.technicianName === pick.tech) &&
    (!pick.search || texts[i].includes(pick.search)));

  const sums = E('div', { class: 'sumrow' });
  const tbody = E('tbody');
  const sentinel = E('div');
  let stopRows = () => {};
  const draw = () => {
    const rs = current();
    const totals = moneyTotals(rs);
    const sum = (label, value) => E('div', {}, E('div', { class: 'l' }, t(label)), E('div', { class: 'v ltr' }, value));
    sums.replaceChildren(sum('totalPhones', rs.length), sum('revenue', money(totals.revenue)),
      sum('collected', money(totals.collected)), sum('profit', money(totals.profit)));
    stopRows();
    stopRows = fillRows(tbody, sentinel, rs, historyRow);
    if (!rs.length) tbody.append(emptyRow(10));
  };

  const heads = ['reference', 'date', 'phone', 'customer', 'model', 'issue', 'paid', 'remaining', 'price', 'status'];
  const view = E('div', { class: 'card' },
    E('div', { class: 'row', style: 'justify-content:space-between;align-items:center;padding:16px' },
      E('div'),
      E('div', { class: 'row', style: 'gap:8px' },
        E('button', { type: 'button', class: 'btn btn-ghost btn-sm', onclick: (e) => act(e.currentTarget, () => exportPDF(current())) }, iconBtn(I.dl), t('exportPdf')),
        E('button', { type: 'button', class: 'btn btn-ghost btn-sm', onclick: (e) => act(e.currentTarget, () => exportXLS(current())) }, iconBtn(I.dl), t('exportExcel')))),
    E('input', {
      class: 'input', type: 'text', dir: 'auto', placeholder: t('search'), value: pick.typed, 'data-keep': 'search',
      style: 'max-width:260px;margin:0 16px 12px',
      oninput: (e) => { pick.typed = e.target.value; pick.search = pick.typed.toLowerCase(); draw(); },
    }),
    chipRow('gap:6px;padding:0 16px 14px', [{ value: 'all', label: t('all') }, ...STATUSES.map((s) => ({
      value: s, label: [E('span', { class: 'dot', style: 'background:' + SC[s] }), t('st.' + s)],
    }))], pick.status, 'on', (v) => { pick.status = v; draw(); }),
    technicians.length
      ? chipRow('gap:6px;padding:0 16px 14px', [{ value: '', label: t('allTech') }, ...technicians.map((n) => ({ value: n, label: n }))],
        pick.tech, 'br', (v) => { pick.tech = v; draw(); })
      : null,
    sums,
    E('div', { class: 'tablewrap', 'data-scroll': 'history' },
      E('table', { class: 'history' },
        E('thead', {}, E('tr', {}, heads.map((k, i) => E('th', { class: i >= 6 && i <= 8 ? 'end' : null, html: esc(t(k)) })))),
        tbody)),
    sentinel);
  draw();
  return view;
}

function historyRow(r) {
  const rest = balance(r);
  const paid = r.amountPaid || 0;
  const partial = payStatus(r) === 'PARTIAL';
  const ltr = (text) => E('span', { class: 'ltr' }, text);
  return E('tr', { onclick: () => openDrawer(r.id) },
    E('td', { style: 'font-weight:700' }, ltr(r.reference)),
    E('td', {}, ltr(dateD(r.createdAt))),
    E('td', {}, ltr(r.customerPhone || '—')),
    E('td', {}, r.customerName || '—'),
    E('td', { style: 'font-weight:600' }, r.deviceModel),
    E('td', {}, pannes(r)),
    E('td', { class: 'end', style: 'color:#059669' }, ltr(paid ? money(paid) : '—')),
    E('td', { class: 'end' }, rest > 0
      ? ltr([partial ? E('span', { class: 'tri' }, '▲') : null, partial ? ' ' : null, money(rest)])
      : ltr('—')),
    E('td', { class: 'end' }, ltr(money(r.price))),
    E('td', {}, statusBadge(r.status)));
}

// One row per repair for the two exports; the keys are the workbook's headings.
function exportRows(rs) {
  return rs.map((r) => {
    const m = margin(r);
    return {
      Ref: r.reference,
      Date: dateD(r.createdAt),
      Tel: r.customerPhone || '',
      Client: r.customerName || '',
      Modele: r.deviceModel,
      Panne: pannes(r),
      Verse: r.amountPaid || 0,
      Reste: balance(r),
      Prix: r.price ?? 0,
      Benefice: m == null ? '' : m,
      Statut: t('st.' + r.status),
    };
  });
}

// The export libraries weigh more than the rest of the page together, so
// each is loaded once, on the first export that needs it; a failed load is
// forgotten so that the next export tries again.
const loadedScripts = new Map();

function loadScript(src) {
  if (!loadedScripts.has(src)) {
    loadedScripts.set(src, new Promise((resolve, reject) => {
      const script = E('script', {
        src,
        onload: resolve,
        onerror: () => {
          loadedScripts.delete(src);
          script.remove();
          reject(new RequestError('network'));
        },
      });
      document.head.append(script);
    }));
  }
  return loadedScripts.get(src);
}

async function exportXLS(rs) {
  await loadScript('/vendor/xlsx.min.js');
  const book = XLSX.utils.book_new();
  XLSX.utils.book_append_sheet(book, XLSX.utils.json_to_sheet(exportRows(rs)), 'Historique');
  XLSX.writeFile(book, 'quorel-repair-historique.xlsx');
}

// The PDF's font: DejaVu Sans has the Latin letters, the "—" dash, the narrow
// spaces of French amounts and every joined form of the Arabic letters. At
// 740 kB it is fetched on the first PDF export, not at page start, and kept
// for the next ones; a failed fetch is forgotten so that the next export
// tries again.
const PDF_FONT = 'DejaVuSans';
let pdfFontLoad = null;

function loadPdfFont() {
  if (!pdfFontLoad) {
    pdfFontLoad = fetchPdfFont().catch((err) => {
      pdfFontLoad = null;
      throw err;
    });
  }
  return pdfFontLoad;
}

// The font file as the binary string jsPDF's virtual file system takes.
async function fetchPdfFont() {
  const lost = () => {
    throw new RequestError('network');
  };
  const res = await fetch('/vendor/' + PDF_FONT + '.ttf').catch(lost);
  if (!res.ok) throw new RequestError('status', res.status);
  const bytes = new Uint8Array(await res.arrayBuffer().catch(lost));
  let binary = '';
  // In slices: spreading the whole file into one call overflows the stack.
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return binary;
}

// Each Arabic letter's forms [isolated, final, initial, medial], read from the
// presentation-form blocks, where they follow each other in that order; a
// letter that joins only the one before it has the first two. The main block
// wins over the extended one, which also holds some Uyghur-only forms.
// Tatweel joins on both sides and keeps its one shape.
const ARABIC_FORMS = arabicForms();

function arabicForms() {
  const forms = new Map([['\u0640', Array(4).fill('\u0640')]]);
  for (const [first, last] of [[0xfe80, 0xfef4], [0xfb50, 0xfbff]]) {
    const block = new Map();
    for (let code = first; code <= last; code++) {
      const letter = String.fromCharCode(code).normalize('NFKC');
      if (letter.length !== 1 || letter >= '\ufb00') continue;
      if (!block.has(letter)) block.set(letter, []);
      block.get(letter).push(String.fromCharCode(code));
    }
    for (const [letter, list] of block) if (!forms.has(letter)) forms.set(letter, list);
  }
  return forms;
}

// Lam followed by an alef is always written as one ligature [isolated, final].
const LAM_ALEF = new Map(['\u0622', '\u0623', '\u0625', '\u0627'].map((alef, i) =>
  [alef, [String.fromCharCode(0xfef5 + 2 * i), String.fromCharCode(0xfef6 + 2 * i)]]));

const VOWEL_MARK = /\p{Mn}/u;

// Arabic letters in the forms their neighbours call for, still in reading
// order: jsPDF draws one glyph per character and a PDF font joins nothing by
// itself. Vowel marks sit between letters without breaking their joins. NFC
// first joins up letters typed in two parts, such as alef then hamza.
function shapeArabic(text) {
  const chars = [...text.normalize('NFC')];
  const letterFrom = (i, step) => {
    let j = i + step;
    while (VOWEL_MARK.test(chars[j] || '')) j += step;
    return j;
  };
  const formCount = (i) => (ARABIC_FORMS.get(chars[i]) || []).length;
  let shaped = '';
  for (let i = 0; i < chars.length; i++) {
    const forms = ARABIC_FORMS.get(chars[i]);
    if (!forms) {
      shaped += chars[i];
      continue;
    }
    const next = letterFrom(i, 1);
    const joinsBefore = forms.length >= 2 && formCount(letterFrom(i, -1)) === 4;
    const ligature = chars[i] === '\u0644' && LAM_ALEF.get(chars[next]);
    if (ligature) {
      shaped += ligature[joinsBefore ? 1 : 0] + chars.slice(i + 1, next).join('');
      i = next;
      continue;
    }
    const joinsAfter = forms.length === 4 && formCount(next) >= 2;
    shaped += forms[joinsBefore ? (joinsAfter ? 3 : 1) : (joinsAfter ? 2 : 0)];
  }
  return shaped;
}

// Whether a text reads right to left: its first letter decides, as with
// dir="auto" on the page.
function isRtl(text) {
  const letter = /\p{L}/u.exec(text);
  return letter != null && /[\p{Script=Arabic}\p{Script=Hebrew}]/u.test(letter[0]);
}

// Every text the document draws, AutoTable's cells included, is shaped here
// and handed to jsPDF's BiDi pass with its direction and with brackets
// mirrored. Left to itself that pass reads each line as left to right, which
// puts "هاتف" after "Oppo A15" and leaves "(" and ")" facing the wrong way.
// A caller may still set the direction itself.
function drawInDisplayOrder(doc) {
  const drawText = doc.text;
  doc.text = (text, x, y, options, transform) => {
    const lines = [text].flat();
    const shaped = Array.isArray(text) ? lines.map(shapeArabic) : shapeArabic(text);
    return drawText.call(doc, shaped, x, y, {
      isInputRtl: isRtl(lines.join(' ')),
      ...options,
      isInputVisual: false,
      isOutputVisual: true,
      isOutputRtl: false,
      isSymmetricSwapping: true,
    }, transform);
  };
}

// jsPDF's own Arabic shaper would run again on the shaped text and turn
// "الله" into a ligature the font lacks, which prints as nothing.
function dropJspdfShaper(doc) {
  const events = doc.internal.events;
  for (const [token, [handler]] of Object.entries(events.getTopics().preProcessText || {})) {
    if (handler === window.jspdf.jsPDF.API.processArabic) events.unsubscribe(token);
  }
}

async function exportPDF(rs) {
  const [font] = await Promise.all([
    loadPdfFont(),
    loadScript('/vendor/jspdf.min.js').then(() => loadScript('/vendor/jspdf.autotable.min.js')),
  ]);
  const doc = new window.jspdf.jsPDF({ orientation: 'landscape' });
  doc.addFileToVFS(PDF_FONT + '.ttf', font);
  doc.addFont(PDF_FONT + '.ttf', PDF_FONT, 'normal');
  dropJspdfShaper(doc);
  drawInDisplayOrder(doc);
  doc.setFont(PDF_FONT, 'normal');
  doc.setFontSize(14);
  // The title is French: an Arabic shop name stays on its left.
  doc.text((STATE.settings.storeName || 'Quorel Repair') + ' — Historique', 14, 14, { isInputRtl: false });
  doc.autoTable({
    startY: 20,
    styles: { font: PDF_FONT, fontSize: 8 },
    // The fixed French headings keep the bold Helvetica they always had.
    headStyles: { font: 'helvetica', fontStyle: 'bold', fillColor: [37, 99, 235] },
    head: [['Réf', 'Date', 'Tél', 'Client', 'Modèle', 'Panne', 'Versé', 'Reste', 'Prix', 'Bénéf.', 'Statut']],
    body: exportRows(rs).map((row) => Object.values(row)),
  });
  doc.save('quorel-repair-historique.pdf');
}

// Customers told apart by phone, else by name, exactly as typed; repairs
// with neither make one anonymous customer.
function clientEntries(rs) {
  const byKey = new Map();
  for (const r of rs) {
    const key = r.customerPhone || r.customerName || '—';
    let entry = byKey.get(key);
    if (!entry) {
      entry = { name: r.customerName || '', phone: r.customerPhone || '', count: 0, last: r.createdAt };
      byKey.set(key, entry);
    }
    entry.count++;
    if (r.createdAt > entry.last) entry.last = r.createdAt;
    if (!entry.name && r.customerName) entry.name = r.customerName;
  }
  // The sort is stable: equal dates keep the order the customers were met.
  return [...byKey.values()].sort((a, b) => String(b.last).localeCompare(String(a.last)));
}

function viewClients() {
  const entries = clientEntries(STATE.repairs);
  const tbody = E('tbody');
  const sentinel = E('div');
  const view = E('div', { class: 'card', style: 'overflow:hidden' },
    E('div', { class: 'tablewrap' },
      E('table', { class: 'plain' },
        E('thead', {}, E('tr', {},
          E('th', {}, t('name')), E('th', {}, t('phone')), E('th', { class: 'end' }, t('repairsCount')), E('th', {}, t('lastRepair')))),
        tbody)),
    sentinel);
  fillRows(tbody, sentinel, entries, clientRow);
  if (!entries.length) tbody.append(emptyRow(4));
  return view;
}

function clientRow(c) {
  return E('tr', {},
    E('td', { style: 'font-weight:600' }, c.name || t('anonymous')),
    E('td', {}, c.phone
      ? E('div', { class: 'row', style: 'align-items:center;gap:8px;flex-wrap:nowrap' }, callBtn(c.phone), E('span', { class: 'ltr' }, c.phone))
      : '—'),
    E('td', { class: 'end' }, E('span', { class: 'ltr' }, c.count)),
    E('td', {}, E('span', { class: 'ltr' }, dateD(c.last))));
}

// Whether a repair's creation falls in a report period; week and month are
// spans sliding back from now, not calendar ones.
function inPeriod(r, period, now) {
  if (period === 'all') return true;
  const created = new Date(r.createdAt);
  if (period === 'today') return dayOf(r.createdAt) === dayKey(now);
  const age = now.getTime() - created.getTime();
  return age <= (period === 'week' ? 7 : 31) * DAY_MS;
}

// Models by number of repairs, most first; equal counts keep the order in
// which the models were first met.
function topModels(rs) {
  const counts = new Map();
  for (const r of rs) counts.set(r.deviceModel, (counts.get(r.deviceModel) || 0) + 1);
  return [...counts].map(([model, count]) => ({ model, count })).sort((a, b) => b.count - a.count).slice(0, 6);
}

function viewReports() {
  const figures = E('div');
  const draw = (period) => {
    const now = new Date();
    const rs = STATE.repairs.filter((r) => inPeriod(r, period, now));
    const totals = moneyTotals(rs);
    const models = topModels(rs);
    const largest = Math.max(1, ...models.map((m) => m.count));
    figures.replaceChildren(
      E('div', { class: 'grid cards4' },
        statCard(t('totalPhones'), rs.length, I.phone, 'b'),
        statCard(t('revenue'), money(totals.revenue), I.dl, 'g'),
        statCard(t('collected'), money(totals.collected), I.check, 'b'),
        statCard(t('profit'), money(totals.profit), I.chart, 'p')),
      E('div', { class: 'grid cards2', style: 'margin-top:16px' },
        E('div', { class: 'card p' }, E('div', { class: 'card-t', style: 'margin-bottom:8px' }, t('profit')), svgArea(last7Profit(rs))),
        E('div', { class: 'card p' }, E('div', { class: 'card-t', style: 'margin-bottom:12px' }, t('status')), svgDonut(statusCounts(rs)))),
      E('div', { class: 'card p', style: 'margin-top:16px' },
        E('div', { class: 'card-t', style: 'margin-bottom:10px' }, t('topModels')),
        models.length
          ? models.map((m) => E('div', { class: 'model-line' },
            E('div', { class: 'row', style: 'justify-content:space-between;font-size:13px;margin-bottom:3px' },
              E('span', {}, m.model), E('b', { class: 'ltr' }, m.count)),
            E('div', { class: 'bar' }, E('div', { class: 'bar-fill', style: 'width:' + (m.count / largest) * 100 + '%' }))))
          : E('div', { class: 'empty' }, t('noData'))));
  };
  const periods = ['today', 'week', 'month', 'all'].map((p) => ({ value: p, label: t(p) }));
  const view = E('div', {}, chipRow('gap:6px;margin-bottom:16px', periods, 'month', 'br', draw), figures);
  draw('month');
  return view;
}

// The settings edit a copy taken through JSON, so nothing reaches the page
// state before the store has it. The shop name is shown, never edited.
function viewSettings() {
  const copy = JSON.parse(JSON.stringify(STATE.settings || {}));
  for (const key of ['deviceModels', 'issuePresets', 'technicians']) {
    if (!Array.isArray(copy[key])) copy[key] = [];
  }
  const save = (e) => act(e.currentTarget, async () => {
    await api('/settings', { method: 'POST', body: { ...copy, lang: LANG } });
    await refreshStatus();
    toast(t('save'));
  });
  return E('div', { class: 'card p', style: 'max-width:720px' },
    E('div', { class: 'form-grid' },
      field(t('storeName'), E('input', { class: 'input', type: 'text', value: copy.storeName || '', disabled: '' })),
      field(t('phone'), ltrInput({ type: 'tel', value: copy.phone || '', oninput: (e) => { copy.phone = e.target.value; } })),
      fieldFull(t('address'), inp((v) => { copy.address = v; }, copy.address)),
      fieldFull(t('models') + ' — ' + t('listHint'), tagEditor(copy.deviceModels)),
      fieldFull(t('issues') + ' — ' + t('listHint'), tagEditor(copy.issuePresets)),
      fieldFull(t('technicians'), tagEditor(copy.technicians))),
    E('button', { type: 'button', class: 'btn btn-primary', style: 'margin-top:16px', onclick: save }, iconBtn(I.check), t('save')));
}

// Edits a list of texts in place: Enter, a typed comma or leaving the input
// adds its trimmed text unless the list has it in any letter case.
function tagEditor(arr) {
  const input = E('input', { type: 'text', placeholder: t('listHint') });
  const box = E('div', { class: 'tags' }, input);
  // The input stays in place, so redrawing the chips never takes its focus.
  const drawChips = () => {
    for (const chip of box.querySelectorAll('.chip')) chip.remove();
    input.before(...arr.map((entry, i) => E('span', { class: 'chip br' },
      entry,
      E('span', { class: 'tag-x', onclick: () => { arr.splice(i, 1); drawChips(); } }, '✕'))));
  };
  // A text the list already has is dropped from the input as well, so the
  // next entry does not get glued to it.
  const add = () => {
    const text = input.value.trim();
    input.value = '';
    if (!text || arr.some((entry) => String(entry).toLowerCase() === text.toLowerCase())) return;
    arr.push(text);
    drawChips();
  };
  input.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter' && e.key !== ',') return;
    e.preventDefault();
    add();
  });
  input.addEventListener('blur', add);
  drawChips();
  return box;
}

// The repairs board: the repairs still in the shop, one column per status.
function viewRepairs() {
  const technicians = STATE.settings.technicians || [];
  const filter = STATE._tech || '';
  const chip = (value, label) => E('button', {
    type: 'button',
    class: 'chip chip-btn' + (filter === value ? ' br' : ''),
    onclick: () => { STATE._tech = value; renderView(); },
  }, label);
  const shown = (r, status) => r.status === status && (!filter || r.technicianName === filter);

  return E('div', {},
    E('div', { class: 'row', style: 'align-items:center;margin-bottom:16px' },
      E('button', { type: 'button', class: 'btn btn-primary', onclick: () => openNewRepair() }, iconBtn(I.plus), t('newRepair'))),
    technicians.length
      ? E('div', { class: 'row', style: 'gap:6px;margin-bottom:14px' },
        chip('', t('allTech')), technicians.map((name) => chip(name, name)))
      : null,
    E('div', { class: 'kb', 'data-scroll': 'board' }, COLS.map((status) => {
      const cards = STATE.repairs.filter((r) => shown(r, status)).map(repairCard);
      return E('div', { class: 'col' },
        E('h3', {}, E('span', { class: 'dot', style: 'background:' + SC[status] }), t('st.' + status)),
        cards.length ? cards : E('div', { class: 'empty', style: 'padding:18px;font-size:12px' }, '—'));
    })));
}

function repairCard(r) {
  return E('div', { class: 'rcard', onclick: () => openDrawer(r.id) },
    E('div', { class: 'row', style: 'justify-content:space-between;align-items:center;gap:8px;flex-wrap:nowrap' },
      E('div', { class: 'mdl' }, r.deviceModel),
      E('span', { class: 'muted ltr', style: 'font-size:11px' }, r.reference)),
    E('div', { class: 'iss' }, pannes(r) || '—'),
    E('div', { class: 'meta' },
      E('div', { class: 'row', style: 'align-items:center;gap:6px' },
        r.customerPhone ? callBtn(r.customerPhone) : null,
        E('span', { class: 'ltr' }, r.customerPhone || '—')),
      E('div', { class: 'row', style: 'align-items:center;gap:5px' },
        E('b', { class: 'ltr' }, money(r.price)),
        payStatus(r) === 'PARTIAL' ? E('span', { class: 'tri', title: 'Paiement partiel' }, '▲') : null)),
    E('button', {
      type: 'button',
      class: 'btn btn-soft btn-sm',
      style: 'width:100%;margin-top:10px',
      onclick: (e) => { e.stopPropagation(); quickNext(r, e.currentTarget); },
    }, iconBtn(I.check), t('st.' + NEXT[r.status])));
}

// Moves a repair one step along; handing back a device that still owes
// money goes through the pick-up dialog, which settles the balance first.
async function quickNext(r, button) {
  const next = NEXT[r.status];
  if (next === 'PICKED_UP' && needsPickup(r)) {
    openPickup(r);
    return;
  }
  await act(button, async () => {
    afterChange(await api(repairPath(r.id, 'status'), { method: 'POST', body: { status: next } }));
  });
}

/* ---------- Dialogs ---------- */

const DEFAULT_MODELS = ['iPhone 13', 'Samsung A52', 'Redmi Note 11', 'Oppo A54'];
const DEFAULT_ISSUES = ['Flash', 'FRP', 'Flash + FRP'];

function nonEmptyOr(list, fallback) {
  return Array.isArray(list) && list.length ? list : fallback;
}

function suggestions(id, values) {
  return E('datalist', { id }, values.map((v) => E('option', { value: v })));
}

function actionsRow(top, ...buttons) {
  return E('div', { style: 'display:flex;justify-content:flex-end;gap:8px;margin-top:' + top + 'px' }, buttons);
}

function openNewRepair() {
  const models = nonEmptyOr(STATE.settings.deviceModels, DEFAULT_MODELS);
  const issues = nonEmptyOr(STATE.settings.issuePresets, DEFAULT_ISSUES);
  const technicians = STATE.settings.technicians || [];
  const f = {
    deviceModel: '', issue: '', issue2: '', issue3: '', customerName: '', customerPhone: '',
    technicianName: technicians.length === 1 ? technicians[0] : '', notes: '',
  };
  const price = amountInput('', '8 500');
  const deposit = amountInput('', '0');

  const textInput = (key, attrs) => E('input', {
    class: 'input', type: 'text', ...attrs, oninput: (e) => { f[key] = e.target.value; },
  });
  // The second and third faults carry "optional" without the dash that
  // field() puts before a hint, and start hidden.
  const laterIssue = (key) => {
    const input = textInput(key, { list: 'issues', placeholder: t('pannePh') });
    return E('div', { class: 'field hidden' },
      E('label', { class: 'label' }, t(key) + ' ', E('span', { class: 'hint' }, t('optional'))), input);
  };
  const issue2Field = laterIssue('issue2');
  const issue3Field = laterIssue('issue3');
  const revealOnInput = (target) => (e) => target.classList.toggle('hidden', e.target.value.trim() === '');
  issue2Field.querySelector('input').addEventListener('input', revealOnInput(issue3Field));

  const model = textInput('deviceModel', { list: 'models', required: '', autofocus: '', placeholder: models[0] });
  const firstIssue = textInput('issue', { list: 'issues', placeholder: t('pannePh') });
  firstIssue.addEventListener('input', revealOnInput(issue2Field));

  const error = E('div', { class: 'lic-err hidden' });
  const form = E('div', {},
    E('div', { class: 'form-grid' },
      field(t('model'), model),
      field(t('name'), inp((v) => { f.customerName = v; }), t('optional')),
      field(t('issue'), firstIssue),
      issue2Field,
      issue3Field,
      fieldFull(t('technician'), technicianPicker(technicians, f)),
      field(t('phoneOpt'), ltrInput({
        type: 'tel', placeholder: '0551 23 45 67', oninput: (e) => { f.customerPhone = e.target.value; },
      })),
      field(t('price'), price.box, t('optional')),
      field(t('paid'), deposit.box, t('optional')),
      E('div', {}),
      fieldFull(t('notes'), E('textarea', { class: 'input', oninput: (e) => { f.notes = e.target.value; } }))),
    suggestions('models', models),
    suggestions('issues', issues),
    error);

  const createButton = E('button', { type: 'button', class: 'btn btn-primary' }, iconBtn(I.plus), t('create'));
  // Once the repair is recorded, a retry after a failed deposit sends the
  // deposit alone instead of recording the device a second time.
  let created = null;
  createButton.addEventListener('click', async () => {
    const technicianName = f.technicianName.trim();
    error.textContent = t('technician');
    error.classList.toggle('hidden', technicianName !== '');
    if (!technicianName) return;
    const priceRead = price.read();
    const depositRead = deposit.read();
    if (priceRead.error || depositRead.error) return;
    const priceValue = priceRead.empty ? null : priceRead.value;
    const depositValue = depositRead.empty ? 0 : depositRead.value;
    if (!confirmOverpay(depositValue, priceValue)) return;
    const body = { deviceModel: f.deviceModel, issue: f.issue };
    for (const key of ['issue2', 'issue3', 'customerName', 'customerPhone', 'notes']) {
      if (f[key] !== '') body[key] = f[key];
    }
    body.technicianName = technicianName;
    body.price = priceValue;
    // The button stays greyed while the request runs: a second press would
    // record the device twice.
    await act(createButton, async () => {
      if (!created) created = await api('/repairs', { method: 'POST', body });
      let recorded = created;
      if (depositValue > 0) {
        recorded = await api(repairPath(created.id, 'payment'), { method: 'POST', body: { amount: depositValue } });
      }
      closeModal();
      toast(created.reference);
      afterChange(recorded);
    });
  });

  openModal(t('newRepair'), t('repairsSub'), form, actionsRow(16,
    E('button', { type: 'button', class: 'btn btn-ghost', onclick: closeModal }, t('cancel')),
    createButton));
  model.focus();
}

// Buttons when the shop has technicians (one of them always ends up chosen);
// a free-text name otherwise.
function technicianPicker(technicians, f) {
  if (!technicians.length) return inp((v) => { f.technicianName = v; }, '', t('technician'));
  const buttons = technicians.map((name) => E('button', {
    type: 'button',
    class: 'btn ' + (f.technicianName === name ? 'btn-primary' : 'btn-ghost'),
    style: 'flex:1;min-width:0',
    onclick: (e) => {
      f.technicianName = name;
      for (const b of buttons) b.className = 'btn ' + (b === e.currentTarget ? 'btn-primary' : 'btn-ghost');
    },
  }, iconBtn(I.wrench), E('span', {}, name)));
  return E('div', { style: 'display:flex;gap:8px' }, buttons);
}

// After a change made from a dialog: the view redrawn behind it, then the
// repair's drawer afresh from the till's answer.
async function reopenDrawer(repair) {
  afterChange(repair);
  // A repair deleted meanwhile answers nothing: its drawer simply goes.
  if (repair) await showDrawer(repair.id, repair);
  else closeModal();
}

// Opens the drawer from a row or card; a failed reading says so.
function openDrawer(id) {
  return act(null, () => showDrawer(id));
}

// `known` is the repair as a change just answered it, saving a request.
async function showDrawer(id, known) {
  const r = known || await api(repairPath(id));
  const status = E('select', {
    class: 'input',
    style: 'width:auto',
    onchange: async (e) => {
      const select = e.target;
      const chosen = select.value;
      if (chosen === r.status) return;
      if (chosen === 'PICKED_UP' && needsPickup(r)) {
        closeModal();
        openPickup(r);
        return;
      }
      const done = await act(select, async () => {
        await reopenDrawer(await api(repairPath(r.id, 'status'), { method: 'POST', body: { status: chosen } }));
      });
      if (!done) select.value = r.status;
    },
  }, STATUSES.map((s) => E('option', { value: s, selected: s === r.status ? '' : null }, t('st.' + s))));

  const label = (text) => E('div', { class: 'muted', style: 'font-size:12px;margin-bottom:3px' }, text);
  const cell = (text, value, full) => E('div', { style: full ? 'grid-column:1 / -1' : null },
    label(text), E('div', { style: 'font-weight:600' }, value));
  const info = E('div', { class: 'card p', style: 'margin-top:14px' },
    E('div', { style: 'display:grid;grid-template-columns:1fr 1fr;gap:12px' },
      cell(t('issue'), pannes(r), true),
      cell(t('customer'), r.customerName || t('anonymous')),
      cell(t('phone'), r.customerPhone
        ? E('div', { style: 'display:flex;align-items:center;gap:8px' }, callBtn(r.customerPhone), E('span', { class: 'ltr' }, r.customerPhone))
        : '—'),
      cell(t('technician'), r.technicianName || '—'),
      cell(t('depositedAt'), E('span', { class: 'ltr' }, dateT(r.createdAt) || '—')),
      r.notes ? cell(t('notes'), r.notes, true) : null),
    E('button', { type: 'button', class: 'btn btn-ghost btn-sm', style: 'margin-top:12px', onclick: () => openEdit(r) }, t('edit')));

  const profit = margin(r);
  const figure = (text, value, color) => E('div', { style: 'text-align:center;background:#f8fafc;border-radius:12px;padding:12px' },
    E('div', { class: 'muted', style: 'font-size:11px' }, text),
    E('div', { class: 'ltr', style: 'font-weight:800;font-size:15px;margin-top:4px;color:' + color }, value));
  const locked = payStatus(r) === 'PAID' && r.price != null;
  const paidBox = E('div', { class: 'paid-box', style: 'background:#ecfdf533;border:1px solid #d1fae5;border-radius:12px;padding:12px' });
  const showPaid = () => paidBox.replaceChildren(
    E('div', { style: 'font-size:11px;font-weight:700' }, t('paid')),
    E('div', { style: 'display:flex;align-items:center;justify-content:space-between;gap:8px;margin-top:4px' },
      E('span', { class: 'ltr', style: 'font-size:15px;font-weight:800;color:#059669' }, money(r.amountPaid || 0)),
      locked ? null : E('button', { type: 'button', class: 'btn btn-soft btn-sm', onclick: () => correctPaid(r, paidBox, showPaid) }, t('edit'))));
  showPaid();
  const moneyCard = E('div', { class: 'card p', style: 'margin-top:14px' },
    E('div', { style: 'display:grid;grid-template-columns:repeat(3,1fr);gap:10px' },
      figure(t('billed'), money(r.price), '#0f172a'),
      figure(t('cost'), money(totalCost(r)), '#0f172a'),
      figure(t('profit'), money(profit), (profit ?? 0) >= 0 ? '#059669' : '#dc2626')),
    E('div', { style: 'display:grid;grid-template-columns:1fr 1fr;gap:10px;margin-top:12px' },
      paidBox,
      E('div', { class: 'remaining-box', style: 'background:#f8fafc;border-radius:12px;padding:12px' },
        E('div', { class: 'muted', style: 'font-size:11px' }, t('remaining')),
        E('div', { style: 'display:flex;align-items:center;gap:6px;margin-top:4px' },
          E('span', { class: 'ltr', style: 'font-size:15px;font-weight:800' }, money(balance(r))),
          payStatus(r) === 'PARTIAL' ? E('span', { class: 'tri' }, '▲') : null))),
    locked
      ? E('div', { style: 'margin-top:10px;background:#ecfdf5;color:#047857;border-radius:10px;padding:8px 12px;font-size:12px;font-weight:700' },
        '✓ ' + t('paymentLocked'))
      : null);

  const body = E('div', {},
    E('div', { class: 'card p', style: 'display:flex;align-items:center;justify-content:space-between;gap:12px' },
      E('div', {}, label(t('status')), statusBadge(r.status)),
      status),
    info,
    moneyCard,
    E('button', {
      type: 'button', class: 'btn btn-danger', style: 'width:100%;margin-top:14px', onclick: (e) => deleteRepair(r, e.currentTarget),
    }, t('del')));
  openModal(r.deviceModel, r.reference, body);
}

// Corrects the whole amount paid in place, in the drawer's paid box: an
// empty field means nothing paid, a refused amount sends nothing.
function correctPaid(r, box, showPaid) {
  const amount = amountInput(String(r.amountPaid || 0));
  const save = E('button', { type: 'button', class: 'btn btn-primary btn-sm' }, iconBtn(I.check), t('save'));
  save.addEventListener('click', async () => {
    const reading = amount.read();
    if (reading.error) return;
    const paid = reading.empty ? 0 : reading.value;
    if (!confirmOverpay(paid, r.price)) return;
    await act(save, async () => {
      await reopenDrawer(await api(repairPath(r.id, 'payment'), { method: 'POST', body: { paid } }));
    });
  });
  box.replaceChildren(
    E('div', { style: 'font-size:11px;font-weight:700;margin-bottom:6px' }, t('editPaid')),
    amount.box,
    E('div', { style: 'display:flex;gap:6px;margin-top:8px' },
      save,
      E('button', { type: 'button', class: 'btn btn-ghost btn-sm', onclick: showPaid }, t('cancel'))));
  amount.input.focus();
  amount.input.select();
}

async function deleteRepair(r, button) {
  if (!confirm(t('deleteConfirm'))) return;
  await act(button, async () => {
    await api(repairPath(r.id), { method: 'DELETE' });
    closeModal();
    toast(t('del'));
    dropRepair(r.id);
    afterChange(null);
  });
}

function openEdit(r) {
  const e = {};
  for (const key of ['deviceModel', 'issue', 'issue2', 'issue3', 'customerName', 'customerPhone', 'notes']) e[key] = r[key] ?? '';
  const price = amountInput(r.price == null ? '' : String(r.price));
  const bound = (key) => inp((v) => { e[key] = v; }, e[key]);
  const form = E('div', { class: 'form-grid' },
    field(t('model'), bound('deviceModel')),
    field(t('billed'), price.box),
    field(t('issue'), bound('issue')),
    field(t('issue2'), bound('issue2')),
    field(t('issue3'), bound('issue3')),
    field(t('name'), bound('customerName')),
    field(t('phoneOpt'), ltrInput({ type: 'tel', value: e.customerPhone, oninput: (ev) => { e.customerPhone = ev.target.value; } })),
    fieldFull(t('notes'), E('textarea', { class: 'input', oninput: (ev) => { e.notes = ev.target.value; } }, e.notes)));
  const save = (ev) => {
    const reading = price.read();
    if (reading.error) return;
    const body = { ...e, price: reading.empty ? null : reading.value };
    act(ev.currentTarget, async () => {
      await reopenDrawer(await api(repairPath(r.id), { method: 'PATCH', body }));
    });
  };
  openModal(t('edit'), r.reference, form, actionsRow(14,
    E('button', { type: 'button', class: 'btn btn-ghost', onclick: () => { closeModal(); openDrawer(r.id); } }, t('cancel')),
    E('button', { type: 'button', class: 'btn btn-primary', onclick: save }, t('save'))));
}

// Hands a device back: the money first, so that a failed payment never
// leaves a repair marked as collected.
function openPickup(r) {
  const paid = r.amountPaid || 0;
  const settle = (button, total) => act(button, async () => {
    await api(repairPath(r.id, 'payment'), { method: 'POST', body: { paid: total } });
    const handedBack = await api(repairPath(r.id, 'status'), { method: 'POST', body: { status: 'PICKED_UP' } });
    closeModal();
    afterChange(handedBack);
  });
  const amount = amountInput(paid ? String(paid) : '', String(paid));
  // The field holds the new total paid; left empty, the total stays what
  // was paid before, as its placeholder shows.
  const settlePart = (e) => {
    const reading = amount.read();
    if (reading.error) return;
    const total = reading.empty ? paid : reading.value;
    if (!confirmOverpay(total, r.price)) return;
    settle(e.currentTarget, total);
  };
  // The price goes in as its own left-to-right piece so that it reads
  // "12 500 DA" inside the Arabic question too.
  const [askBefore, ...askAfter] = t('pickupQ').split('{a}');
  const question = askAfter.length
    ? [askBefore, E('span', { class: 'ltr' }, money(r.price)), askAfter.join('{a}')]
    : [askBefore];
  const body = E('div', {},
    E('p', { style: 'color:var(--ink700)' }, question),
    E('button', {
      type: 'button', class: 'btn btn-primary', style: 'width:100%;margin-top:14px', onclick: (e) => settle(e.currentTarget, r.price),
    }, t('pickupFull')),
    E('div', { style: 'margin-top:10px;border:1px solid var(--line);border-radius:12px;padding:12px' },
      E('div', { class: 'muted', style: 'font-size:12px;font-weight:700;margin-bottom:8px' }, t('pickupPartial')),
      E('div', { style: 'display:flex;gap:8px;align-items:flex-start' },
        E('div', { style: 'flex:1' }, amount.box),
        E('button', {
          type: 'button', class: 'btn btn-soft', style: 'flex-shrink:0', onclick: settlePart,
        }, t('pickupConfirm')))));
  openModal(t('pickupTitle'), r.reference + ' · ' + r.deviceModel, body);
}

// Asks a new shop for its name, phone and address. The store takes a name
// only while it has none, so the dialog has no way out but a saved name.
// What was typed survives the redraw that a change of language causes.
const welcomeTyped = { storeName: '', phone: '', address: '' };

function openWelcome() {
  const typed = welcomeTyped;
  const bound = (key, attrs) => E('input', {
    class: 'input', type: 'text', value: typed[key], ...attrs, oninput: (e) => { typed[key] = e.target.value; },
  });
  const name = bound('storeName', { required: '' });
  const error = E('div', { class: 'lic-err hidden' }, t('nameRequired'));
  const start = E('button', { type: 'button', class: 'btn btn-primary' }, iconBtn(I.check), t('welcomeStart'));
  start.addEventListener('click', async () => {
    const storeName = typed.storeName.trim();
    error.classList.toggle('hidden', storeName !== '');
    if (!storeName) {
      name.focus();
      return;
    }
    await act(start, async () => {
      await api('/settings', {
        method: 'POST',
        body: { ...STATE.settings, storeName, phone: typed.phone.trim(), address: typed.address.trim(), lang: LANG },
      });
      await refreshStatus();
      closeModal();
      render();
    });
  });
  const form = E('div', {},
    E('div', { class: 'row welcome-lang' }, E('span', { class: 'label' }, t('language')), langSwitch()),
    E('div', { class: 'form-grid' },
      fieldFull(t('storeName'), name),
      field(t('phone'), bound('phone', { class: 'input ltr', dir: 'ltr', type: 'tel' })),
      field(t('address'), bound('address'))),
    error);
  openModal(t('welcome'), t('welcomeSub'), form, actionsRow(16, start), { locked: true });
  name.focus();
}

/* ---------- Start-up ---------- */

// The sync runs in the background after every change and once a minute;
// the pill looks again this often.
const SYNC_POLL_MS = 10000;

function showSpinner() {
  $('#root').replaceChildren(E('div', { class: 'center' }, E('div', { class: 'spin' })));
}

async function boot() {
  STATE.view = viewFromHash();
  window.addEventListener('hashchange', () => {
    STATE.view = viewFromHash();
    STATE.memo = {};
    renderView();
  });
  document.addEventListener('keydown', (e) => { if (e.key === 'Escape') dismissModal(); });
  applyLangToDocument();

  // The language the shop chose wins over the one remembered by this page.
  const start = async () => {
    await refreshStatus();
    if (STATE.settings.lang === 'fr' || STATE.settings.lang === 'ar') useLang(STATE.settings.lang);
    await loadRepairs();
    await refreshSync();
    render();
  };
  let drawn = false;
  try {
    await start();
    drawn = true;
  } catch {
    showSpinner();
  }
  setInterval(refreshSync, SYNC_POLL_MS);

  // The settings are re-read in the background, and the repair list checked
  // again; while start-up has not
  // managed to draw the page, a refresh that gets through also retries the
  // repair list and draws the page, so a till started before its server
  // was reachable recovers by itself.
  setInterval(async () => {
    try {
      await refreshStatus();
    } catch {
      return;
    }
    if (drawn) {
      revalidateRepairs();
      return;
    }
    try {
      await start();
      drawn = true;
    } catch {
      showSpinner();
    }
  }, 30000);
}

boot();
