/* Start-up: the first drawing, the periodic refreshes and the recovery of
   a page started before its till. */

// The sync runs in the background after every change and once a minute;
// the pill looks again this often.
const SYNC_POLL_MS = 10000;

function showSpinner() {
  $('#root').replaceChildren(spinner());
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

  // The short readings go out together, and the formatters are made and
  // used once meanwhile. The page is drawn as soon as the overview has come. The
  // repair list, which takes longest, is asked for only then (coming
  // alongside, its megabytes held up the overview's few), and the view is
  // drawn again once it is in; a list that fails leaves the page as drawn,
  // and the refresh asks for it again. The first start takes the overview
  // the page asked for before its script loaded. The language the shop
  // chose wins over the one remembered by this page.
  let firstOverview = window.firstOverview;
  let drawn = false;
  const start = async () => {
    const sync = refreshSync();
    const readings = Promise.all([refreshStatus(), STATE.listed ? null : loadOverview(firstOverview)]);
    firstOverview = null;
    // A formatter's first use loads its locale's data: done here, while
    // the readings are on their way.
    for (const kind of Object.keys(FORMATTERS)) formatter(kind).format(0);
    await readings;
    if (!STATE.listed) revalidateRepairs();
    if (STATE.settings.lang === 'fr' || STATE.settings.lang === 'ar') useLang(STATE.settings.lang);
    await sync;
    render();
    drawn = true;
  };
  // One start at a time: a slow one may outlast the refresh's period.
  let starting = null;
  const tryStart = () => {
    starting ||= start().catch(showSpinner).finally(() => { starting = null; });
    return starting;
  };
  await tryStart();
  setInterval(refreshSync, SYNC_POLL_MS);

  // The settings are re-read in the background, and the repair list checked
  // again (or asked for again, when it has not come yet); while start-up has
  // not managed to draw the page, a refresh that gets through also starts
  // again, so a till started before its server was reachable recovers by
  // itself.
  setInterval(async () => {
    try {
      await refreshStatus();
    } catch {
      return;
    }
    if (drawn) revalidateRepairs();
    else tryStart();
  }, 30000);
}

boot();
