/* The application shell and routing: language switch, sync pill, side bar,
   drawing a view, and keeping scroll and focus across redraws. */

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
        E('div', { class: 'row topbar-tools' },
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
  }, E('span', { class: 'nav-icon', html: drawing }), E('span', {}, label));
}

function renderView() {
  for (const link of document.querySelectorAll('.nav a')) {
    link.classList.toggle('active', link.getAttribute('href') === '#/' + STATE.view);
  }
  const sub = $('.topbar .sub');
  if (sub) sub.textContent = subtitleOf(STATE.view);
  const content = $('#view');
  if (!content) return;
  // Only a view drawn again goes back where it was: reading where a page is
  // scrolled makes the browser lay it out first.
  const again = content.dataset.view === STATE.view;
  const scrolled = again ? scrollPositions(content) : null;
  content.replaceChildren();
  const view = viewById(STATE.view);
  if (view) content.append(view.fromList && !STATE.listed ? spinner() : view.draw());
  if (again) restoreScroll(content, scrolled);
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
  // Long tables and board columns draw their rows in batches: draw enough
  // of them to fill the screen at the place the page was scrolled to.
  const filled = (list) => list.getBoundingClientRect().bottom + window.scrollY >= page[1] + window.innerHeight;
  for (const list of content.querySelectorAll('[data-batched]')) {
    let more = !!list.drawMore;
    while (more && !filled(list)) more = list.drawMore();
  }
  window.scrollTo(page[0], page[1]);
}

// After a change: the repair the till answered put into the list (none for
// a deletion), the view redrawn where it was, the sync status and, a moment
// later, the whole list checked again. Until the whole list has come, the
// dashboard is drawn from the overview, which is read again.
function afterChange(repair) {
  keepRepair(repair);
  STATE.memo.changed = repair && repair.id;
  renderView();
  refreshSync();
  revalidateSoon();
  if (!STATE.listed) loadOverview().then(renderView, () => {});
}
