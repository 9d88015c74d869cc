/* The application shell and routing: the views of the side bar, the
   language switch, the sync pill, drawing a view, and keeping scroll and
   focus across redraws. It draws again what the API client and the views
   announce as changed. */
import { api, refreshStatus } from './api.js';
import { openUnreadableData } from './dialogs/unreadable-data.js';
import { openWelcome } from './dialogs/welcome.js';
import { listen } from './events.js';
import { act } from './feedback.js';
import { dateTimeText, element } from './format.js';
import { ICONS } from './icons.js';
import {
  currentView, forgetViewMemo, holdsUnreadableData, isListed, language, rememberLanguage, setLanguage,
  setShopSettings, shopSettings, syncStatus, viewMemo,
} from './state.js';
import { t } from './texts.js';
import { viewRepairs } from './views/board.js';
import { viewClients } from './views/clients.js';
import { viewDashboard } from './views/dashboard.js';
import { prepareSearchTexts, viewHistory } from './views/history.js';
import { viewReports } from './views/reports.js';
import { viewSettings } from './views/settings.js';
import { viewWaiting } from './views/waiting.js';
import { spinner } from './widgets.js';

// A view `fromList` is drawn from the whole repair list, and waits for it.
const VIEWS = [
  { id: 'dashboard', label: 'dashboard', icon: ICONS.dashboard, sub: 'dashSub', draw: viewDashboard },
  { id: 'repairs', label: 'repairs', icon: ICONS.wrench, sub: 'repairsSub', fromList: true, draw: viewRepairs },
  { id: 'waiting', label: 'waiting', icon: ICONS.tray, sub: 'waitingSub', fromList: true, draw: viewWaiting },
  { id: 'history', label: 'history', icon: ICONS.history, sub: 'historySub', fromList: true, draw: viewHistory },
  { id: 'clients', label: 'clients', icon: ICONS.users, sub: 'clientsSub', fromList: true, draw: viewClients },
  { id: 'reports', label: 'reports', icon: ICONS.chart, sub: 'reportsSub', fromList: true, draw: viewReports },
  { id: 'settings', label: 'settings', icon: ICONS.gear, sub: 'settingsSub', draw: viewSettings },
];

// Looked up in the list, not as an object key, so that hashes such as
// "#/constructor" name no view.
function viewById(id) {
  return VIEWS.find((v) => v.id === id);
}

export function applyLanguageToDocument() {
  document.documentElement.lang = language();
  document.documentElement.dir = language() === 'ar' ? 'rtl' : 'ltr';
}

function switchLanguage(code) {
  useLanguage(code);
  forgetViewMemo();
  render();
  saveLanguage();
}

export function useLanguage(code) {
  setLanguage(code);
  rememberLanguage();
  applyLanguageToDocument();
}

// The page's address changes at every start, and local storage with it, so
// the choice is kept in the shop's settings. The settings are read afresh
// first, so that the language is all this save changes.
async function saveLanguage() {
  const lang = language();
  await act(null, async () => {
    await refreshStatus();
    // The till takes no change while it holds data it cannot open: the
    // page's own memory keeps the choice meanwhile.
    if (shopSettings().lang === lang || holdsUnreadableData()) return;
    setShopSettings(await api('/settings', { method: 'POST', body: { ...shopSettings(), lang } }));
  });
}

export function viewFromHash() {
  return location.hash.slice(2) || 'dashboard';
}

function subtitleOf(id) {
  return t((viewById(id) || VIEWS[0]).sub);
}

// Draws the whole page afresh. Data that does not open on this computer
// comes first: the page offers the ways on before anything else. A shop
// without a name is a first start: the page asks for it before anything
// else, and draws itself again once it has it.
export function render() {
  applyLanguageToDocument();
  document.getElementById('root').replaceChildren(shell());
  renderView();
  if (holdsUnreadableData()) openUnreadableData({ languageSwitch, onNewShop: render });
  else if (!shopSettings().storeName) openWelcome({ languageSwitch, onNamed: render });
}

function shell() {
  return element('div', { class: 'app' },
    element('aside', { class: 'side' },
      element('div', { class: 'brand' }, element('img', { src: '/logo-dark.svg', alt: 'Quorel Repair' })),
      element('nav', { class: 'nav' }, VIEWS.map((v) => navItem(v.id, v.icon, t(v.label)))),
      element('div', { class: 'side-foot' },
        element('div', {}, 'Quorel Repair ', element('b', {}, 'v1.0')),
        element('div', {}, 'by Quorel Cloud'))),
    element('div', { class: 'main' },
      element('header', { class: 'topbar' },
        element('div', {},
          element('h1', {}, shopSettings().storeName || 'Quorel Repair'),
          element('div', { class: 'sub' }, subtitleOf(currentView()))),
        element('div', { class: 'row topbar-tools' },
          fillSyncPill(element('span', { class: 'pill', id: 'sync-pill' })),
          languageSwitch())),
      element('main', { class: 'content', id: 'view' })));
}

function languageSwitch() {
  const languageButton = (code, label) => element('button', {
    type: 'button', class: language() === code ? 'on' : null, onclick: () => switchLanguage(code),
  }, label);
  return element('div', { class: 'langtog' }, languageButton('fr', 'FR'), languageButton('ar', 'ع'));
}

// What the pill says of the cloud sync: synced only when an account is set,
// nothing waits and the last run went through.
function syncState(s) {
  if (!s) return null;
  if (!s.configured) return { tone: 'off', text: t('syncOff') };
  if (s.lastError === 'REFUSED') return { tone: 'bad', text: t('syncRefused') };
  if (s.lastError) {
    if (!s.lastSuccess) return { tone: 'bad', text: t('syncNever') };
    const [before, ...after] = t('syncOffline').split('{t}');
    return { tone: 'bad', text: [before, element('span', { class: 'ltr' }, dateTimeText(s.lastSuccess)), after.join('{t}')] };
  }
  if (s.pending > 0) return { tone: 'warn', text: t('syncPending').replace('{n}', s.pending) };
  if (!s.lastSuccess) return { tone: 'warn', text: t('syncWaiting') };
  return { tone: 'ok', text: t('synced') };
}

function fillSyncPill(pill) {
  const state = syncState(syncStatus());
  pill.className = 'pill' + (state ? ' ' + state.tone : ' hidden');
  pill.replaceChildren(element('span', { class: 'dot' }), ...(state ? [state.text].flat() : []));
  return pill;
}

function drawSyncPill() {
  const pill = document.getElementById('sync-pill');
  if (pill) fillSyncPill(pill);
}

function navItem(id, drawing, label) {
  const target = '#/' + id;
  return element('a', {
    href: target,
    class: currentView() === id ? 'active' : null,
    // A click on the view already shown changes no hash, so no hashchange
    // follows: draw it afresh here instead, at its top, once the click is
    // handled.
    onclick: () => {
      if (location.hash !== target) return;
      setTimeout(drawViewAfresh);
    },
  }, element('span', { class: 'nav-icon', html: drawing }), element('span', {}, label));
}

// A view opened from the side bar or the address: drawn from nothing, at
// its top.
export function drawViewAfresh() {
  forgetViewMemo();
  const content = document.getElementById('view');
  if (content) delete content.dataset.view;
  renderView();
}

export function renderView() {
  for (const link of document.querySelectorAll('.nav a')) {
    link.classList.toggle('active', link.getAttribute('href') === '#/' + currentView());
  }
  const sub = document.querySelector('.topbar .sub');
  if (sub) sub.textContent = subtitleOf(currentView());
  // The shop's name follows a rename.
  const title = document.querySelector('.topbar h1');
  if (title) title.textContent = shopSettings().storeName || 'Quorel Repair';
  const content = document.getElementById('view');
  if (!content) return;
  // Only a view drawn again goes back where it was: reading where a page is
  // scrolled makes the browser lay it out first.
  const again = content.dataset.view === currentView();
  const scrolled = again ? scrollPositions(content) : null;
  content.replaceChildren();
  const view = viewById(currentView());
  if (view) content.append(view.fromList && !isListed() ? spinner() : view.draw());
  if (again) restoreScroll(content, scrolled);
  else window.scrollTo(0, 0);
  content.dataset.view = currentView();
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
  // Long tables and board columns draw their rows in batches: draw enough
  // of them to fill the screen at the place the page was scrolled to.
  const filled = (list) => list.getBoundingClientRect().bottom + window.scrollY >= page[1] + window.innerHeight;
  for (const list of content.querySelectorAll('[data-batched]')) {
    let more = !!list.drawMore;
    while (more && !filled(list)) more = list.drawMore();
  }
  window.scrollTo(page[0], page[1]);
}

// Draws again what changed: the view when the repair list, the overview or
// the board's filter did (after a change, with the repair it answered
// remembered for the view), the pill when the sync status did. A new
// version of the list also has its search texts made in the background.
export function followChanges() {
  listen('list-changed', (detail) => {
    if ('changed' in detail) viewMemo().changed = detail.changed;
    prepareSearchTexts();
    renderView();
  });
  listen('overview-changed', renderView);
  listen('filter-changed', renderView);
  listen('sync-changed', drawSyncPill);
}
