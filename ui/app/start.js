/* Start-up, the page's entry point: the first drawing, the periodic
   refreshes and the recovery of a page started before its till. */
import { loadOverview, refreshStatus, refreshSync, revalidateRepairs } from './api.js';
import { dismissModal } from './dialog.js';
import { warmFormatters } from './format.js';
import {
  applyLanguageToDocument, drawViewAfresh, followChanges, render, useLanguage, viewFromHash,
} from './shell.js';
import { listenForScanner } from './scanner.js';
import { isListed, setCurrentView, shopSettings } from './state.js';
import { spinner } from './widgets.js';

// The sync runs in the background after every change and once a minute;
// the pill looks again this often.
const SYNC_POLL_MS = 10000;

function showSpinner() {
  document.getElementById('root').replaceChildren(spinner());
}

async function boot() {
  setCurrentView(viewFromHash());
  window.addEventListener('hashchange', () => {
    setCurrentView(viewFromHash());
    drawViewAfresh();
  });
  followChanges();
  document.addEventListener('keydown', (e) => { if (e.key === 'Escape') dismissModal(); });
  listenForScanner();
  applyLanguageToDocument();

  // The short readings go out together, and the formatters are made and
  // used once meanwhile. The page is drawn as soon as the overview has come. The
  // repair list, which takes longest, is asked for only then (coming
  // alongside, its megabytes held up the overview's few), and the view is
  // drawn again once it is in; a list that fails leaves the page as drawn,
  // and the refresh asks for it again. The first start takes the overview
  // the page asked for before its script loaded (index.html). The language
  // the shop chose wins over the one remembered by this page.
  let firstOverview = window.firstOverview;
  let drawn = false;
  const start = async () => {
    const sync = refreshSync();
    const readings = Promise.all([refreshStatus(), isListed() ? null : loadOverview(firstOverview)]);
    firstOverview = null;
    warmFormatters();
    await readings;
    if (!isListed()) revalidateRepairs();
    if (shopSettings().lang === 'fr' || shopSettings().lang === 'ar') useLanguage(shopSettings().lang);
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
