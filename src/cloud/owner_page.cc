// The owner's page; see owner_page.h. Everything it shows is set as text
// (never as markup), so nothing a till sent can run in the owner's browser.
#include "cloud/owner_page.h"

#include "server/ui_files.h"

namespace quorel::cloud {
namespace {

// clang-format off
constexpr char kPage[] = R"html(<!doctype html>
<html lang="fr" dir="ltr">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="referrer" content="no-referrer">
<title>Quorel Cloud</title>
<style>
:root{--canvas:#f3f6fc;--ink900:#0f172a;--ink700:#334155;--ink500:#64748b;--ink300:#cbd5e1;
--brand50:#eff6ff;--brand600:#2563eb;--brand700:#1d4ed8;--navy900:#0b1a3e;--emerald:#10b981;
--amber:#f59e0b;--red:#ef4444;--line:#e8edf5;--card:#fff;
--shadow:0 1px 2px rgba(15,23,42,.04),0 8px 24px -12px rgba(15,23,42,.12)}
*{box-sizing:border-box}
body{margin:0;font-family:system-ui,"Segoe UI",Roboto,"DejaVu Sans",sans-serif;background:var(--canvas);color:var(--ink900)}
header{background:var(--navy900);color:#fff;padding:12px 16px;display:flex;align-items:center;gap:8px}
header h1{font-size:17px;margin:0;flex:1}
header button{background:transparent;color:#fff;border:1px solid rgba(255,255,255,.3);border-radius:8px;padding:5px 10px;font:inherit;font-size:13px}
main{max-width:720px;margin:0 auto;padding:12px}
.card{background:var(--card);border:1px solid var(--line);border-radius:14px;box-shadow:var(--shadow);padding:14px;margin-bottom:12px}
h2{font-size:15px;margin:0 0 10px;color:var(--ink700)}
input{width:100%;padding:10px 12px;border:1px solid var(--ink300);border-radius:10px;font:inherit}
.btn{background:var(--brand600);color:#fff;border:0;border-radius:10px;padding:10px 14px;font:inherit;font-weight:600;margin-top:8px;width:100%}
.row{display:flex;gap:8px;align-items:center}
.figures{display:grid;grid-template-columns:1fr 1fr;gap:8px}
.figure{background:var(--brand50);border-radius:10px;padding:8px 10px}
.figure b{display:block;font-size:18px}
.figure span{font-size:12px;color:var(--ink500)}
.shop{font-weight:600;margin:10px 0 6px}
.repair{border-top:1px solid var(--line);padding:10px 2px;cursor:pointer}
.repair:first-child{border-top:0}
.muted{color:var(--ink500);font-size:13px}
.badge{display:inline-block;border-radius:999px;padding:2px 8px;font-size:12px;background:var(--brand50);color:var(--brand700)}
.error{color:var(--red);font-size:14px;margin-top:8px}
.hidden{display:none}
table{width:100%;border-collapse:collapse;font-size:14px}
td{padding:6px 2px;border-top:1px solid var(--line)}
td.num{text-align:right;white-space:nowrap}
.amount,.figure b,td.num{direction:ltr;unicode-bidi:isolate}
[dir=rtl] .amount,[dir=rtl] .figure b{text-align:right}
[dir=rtl] td.num{text-align:left}
</style>
</head>
<body>
<header><h1>Quorel Cloud</h1><button id="lang"></button><button id="out" class="hidden"></button></header>
<main>
<section id="signin" class="card">
<h2 data-t="signin"></h2>
<input id="token" type="password" autocomplete="off" spellcheck="false">
<button id="go" class="btn" data-t="enter"></button>
<div id="signinError" class="error hidden"></div>
</section>
<section id="shop" class="hidden">
<div class="card">
<div class="row"><h2 data-t="summary" style="flex:1;margin:0"></h2><input id="day" type="date" style="width:auto"></div>
<div id="summary"></div>
</div>
<div class="card">
<h2 data-t="repairs"></h2>
<input id="q" type="search">
<div id="list"></div>
<button id="more" class="btn hidden" data-t="more"></button>
</div>
</section>
<section id="detail" class="card hidden"></section>
</main>
<script type="module">
import { STATUS_NAMES } from '/status-names.js';
const TEXTS = {
  fr: {signin: 'Connexion avec le jeton du compte', enter: 'Entrer', out: 'Sortir', other: 'العربية',
    badToken: 'Jeton inconnu ou révoqué.', offline: 'Service injoignable, réessayez.',
    summary: 'Résumé du jour', repairs: 'Réparations', search: 'Rechercher (client, téléphone, modèle, référence)',
    more: 'Plus', all: 'Tous les magasins', cash: 'Encaissé', open: 'En cours', waiting: 'À récupérer',
    owed: 'Reste à payer', none: 'Aucune réparation.', back: 'Retour', payments: 'Paiements',
    price: 'Prix', paid: 'Payé', till: 'Caisse', created: 'Déposé le', noPayment: 'Aucun paiement.',
    status: STATUS_NAMES.fr},
  ar: {signin: 'الدخول برمز الحساب', enter: 'دخول', out: 'خروج', other: 'Français',
    badToken: 'رمز غير معروف أو ملغى.', offline: 'الخدمة غير متاحة، أعد المحاولة.',
    summary: 'ملخص اليوم', repairs: 'التصليحات', search: 'بحث (زبون، هاتف، طراز، مرجع)',
    more: 'المزيد', all: 'كل المحلات', cash: 'المقبوض', open: 'قيد العمل', waiting: 'في انتظار الاستلام',
    owed: 'المتبقي', none: 'لا توجد تصليحات.', back: 'رجوع', payments: 'الدفعات',
    price: 'السعر', paid: 'المدفوع', till: 'الصندوق', created: 'تاريخ الإيداع', noPayment: 'لا توجد دفعات.',
    status: STATUS_NAMES.ar},
};
const $ = (id) => document.getElementById(id);
let lang = sessionStorage.getItem('quorelCloudLang') || 'fr';
let next = null;
let shown = null;  // the repair whose detail is open
let searchTimer = 0;
const t = (key) => TEXTS[lang][key];
const money = (n) => new Intl.NumberFormat('fr-DZ').format(n || 0) + ' DA';
const when = (iso) => iso ? new Date(iso).toLocaleString('fr-DZ') : '';
function E(tag, text, cls) {
  const e = document.createElement(tag);
  if (text !== undefined) e.textContent = text;
  if (cls) e.className = cls;
  return e;
}
function applyLang() {
  document.documentElement.lang = lang;
  document.documentElement.dir = lang === 'ar' ? 'rtl' : 'ltr';
  document.querySelectorAll('[data-t]').forEach((e) => { e.textContent = t(e.dataset.t); });
  $('lang').textContent = t('other');
  $('out').textContent = t('out');
  $('q').placeholder = t('search');
}
async function api(path) {
  const token = sessionStorage.getItem('quorelCloudToken') || '';
  const answer = await fetch(path, {headers: {Authorization: 'Bearer ' + token}});
  if (answer.status === 401) { signOut(t('badToken')); throw new Error('token'); }
  if (!answer.ok) throw new Error('status ' + answer.status);
  return answer.json();
}
function signOut(message) {
  sessionStorage.removeItem('quorelCloudToken');
  $('shop').classList.add('hidden');
  $('detail').classList.add('hidden');
  $('out').classList.add('hidden');
  $('signin').classList.remove('hidden');
  $('signinError').textContent = message || '';
  $('signinError').classList.toggle('hidden', !message);
}
async function signIn() {
  const token = $('token').value.trim();
  if (!token) return;
  sessionStorage.setItem('quorelCloudToken', token);
  $('token').value = '';
  try {
    await api('/api/shop/tills');
  } catch (e) {
    if (e.message !== 'token') signOut(t('offline'));
    return;
  }
  showShop();
}
function showShop() {
  $('signin').classList.add('hidden');
  $('detail').classList.add('hidden');
  $('shop').classList.remove('hidden');
  $('out').classList.remove('hidden');
  loadSummary();
  loadRepairs(false);
}
function figures(f) {
  const box = E('div', undefined, 'figures');
  for (const [key, value] of [['cash', money(f.cashReceived)], ['owed', money(f.balanceOwed)],
    ['open', f.openRepairs], ['waiting', f.waitingPickup]]) {
    const cell = E('div', undefined, 'figure');
    cell.append(E('b', String(value)), E('span', t(key)));
    box.append(cell);
  }
  return box;
}
async function loadSummary() {
  const s = await api('/api/shop/summary?day=' + encodeURIComponent($('day').value));
  const out = $('summary');
  out.replaceChildren();
  if (s.tills.length > 1) {
    out.append(E('div', t('all'), 'shop'), figures(s.total));
  }
  for (const till of s.tills) {
    out.append(E('div', till.storeName || till.fingerprint.slice(0, 12), 'shop'), figures(till));
  }
  if (!s.tills.length) out.append(figures(s.total));
}
async function loadRepairs(more) {
  let path = '/api/shop/repairs?limit=30&q=' + encodeURIComponent($('q').value.trim());
  if (more && next) path += '&before=' + encodeURIComponent(next);
  const page = await api(path);
  const list = $('list');
  if (!more) list.replaceChildren();
  for (const r of page.repairs) {
    const item = E('div', undefined, 'repair');
    const top = E('div', undefined, 'row');
    top.append(E('b', r.reference), E('span', r.deviceModel), E('span', t('status')[r.status] || r.status, 'badge'));
    item.append(top, E('div', [r.customerName, r.customerPhone].filter(Boolean).join(' · '), 'muted'),
      E('div', money(r.amountPaid) + (r.price != null ? ' / ' + money(r.price) : ''), 'muted amount'));
    item.addEventListener('click', () => showRepair(r));
    list.append(item);
  }
  if (!list.children.length) list.append(E('div', t('none'), 'muted'));
  next = page.next;
  $('more').classList.toggle('hidden', !next);
}
function showRepair(r) {
  shown = r;
  const d = $('detail');
  d.replaceChildren();
  const back = E('button', t('back'), 'btn');
  back.addEventListener('click', showShop);
  const rows = E('table');
  const line = (label, value) => {
    const tr = E('tr');
    tr.append(E('td', label, 'muted'), E('td', value, 'num'));
    rows.append(tr);
  };
  line(t('created'), when(r.createdAt));
  line(t('till'), r.till.slice(0, 12));
  line(t('price'), r.price != null ? money(r.price) : '—');
  line(t('paid'), money(r.amountPaid));
  const pays = E('table');
  for (const p of r.payments || []) {
    const tr = E('tr');
    tr.append(E('td', when(p.receivedAt) + (p.note ? ' · ' + p.note : '')), E('td', money(p.amount), 'num'));
    pays.append(tr);
  }
  d.append(E('h2', r.reference + ' · ' + r.deviceModel),
    E('div', [r.issue, r.issue2, r.issue3].filter(Boolean).join(' + '), 'muted'),
    E('div', [r.customerName, r.customerPhone].filter(Boolean).join(' · ')),
    E('p', undefined), E('span', t('status')[r.status] || r.status, 'badge'), rows,
    E('h2', t('payments')), r.payments && r.payments.length ? pays : E('div', t('noPayment'), 'muted'), back);
  $('shop').classList.add('hidden');
  d.classList.remove('hidden');
  window.scrollTo(0, 0);
}
$('go').addEventListener('click', signIn);
$('token').addEventListener('keydown', (e) => { if (e.key === 'Enter') signIn(); });
$('out').addEventListener('click', () => signOut());
$('lang').addEventListener('click', () => {
  lang = lang === 'fr' ? 'ar' : 'fr';
  sessionStorage.setItem('quorelCloudLang', lang);
  applyLang();
  if (!$('shop').classList.contains('hidden')) showShop();
  else if (shown && !$('detail').classList.contains('hidden')) showRepair(shown);
});
$('day').value = new Date().toISOString().slice(0, 10);
$('day').addEventListener('change', loadSummary);
$('q').addEventListener('input', () => { clearTimeout(searchTimer); searchTimer = setTimeout(() => loadRepairs(false), 250); });
$('more').addEventListener('click', () => loadRepairs(true));
applyLang();
if (sessionStorage.getItem('quorelCloudToken')) showShop(); else signOut();
</script>
</body>
</html>
)html";
// clang-format on

}  // namespace

// The page is a constant array with static storage, so the returned view stays valid for the
// program's whole life. In the browser it keeps the token in sessionStorage and sends it as a
// Bearer header on each request; a 401 clears it and shows the sign-in form again. Signing in is
// checked by fetching /api/shop/tills; any other failure there reports the service as unreachable.
// The summary is fetched for the chosen day, showing a combined block only when the account has
// more than one till, and a till without a store name is labelled by the first 12 characters of
// its fingerprint.
std::string_view OwnerPage() { return kPage; }

// The page imports '/status-names.js' for STATUS_NAMES.fr and STATUS_NAMES.ar, which turn a
// repair's status into a label; an unknown status is shown as its raw text. This serves the same
// embedded file the till's own interface uses, so both show the same names.
std::string_view StatusNamesModule() {
  // Linear search over the embedded files; it runs on each call, with nothing cached.
  for (const EmbeddedFile& file : UiFiles()) {
    // Matched by the embedded path, which differs from the URL the page imports it by.
    if (file.path == "app/status-names.js") return file.bytes;
  }
  // An empty view when the file is not embedded; the page's module import would then give it no
  // STATUS_NAMES.
  return {};
}

}  // namespace quorel::cloud
