/* The print-only page: /print.html?kind=ticket|label|receipt&id=<repair>
   or ?kind=closing&day=<YYYY-MM-DD>&format=80mm|A4, then [&lang=ar]
   [&print=1], draws one paper from the till's answers, in the shop's
   language unless one is asked, then opens the print dialog when asked.
   body[data-ready] tells when it is drawn ("yes") or could not be ("no"). */
import { dayBegins } from './arithmetic.js';
import { dayClosing } from './closing.js';
import { layClosing } from './closing-paper.js';
import { layPaper } from './paper.js';
import { language, setLanguage } from './state.js';
import { t } from './texts.js';

const REPAIR_PAPERS = ['ticket', 'label', 'receipt'];

async function printPageStart() {
  const params = new URLSearchParams(location.search);
  const kind = params.get('kind') === 'closing' ? 'closing' : REPAIR_PAPERS.find((k) => k === params.get('kind')) || 'ticket';
  const read = async (path) => {
    const res = await fetch('/api' + path, { cache: 'no-store' });
    if (!res.ok) throw new Error('HTTP ' + res.status);
    return res.json();
  };
  try {
    const status = await read('/status');
    const settings = (status && status.settings) || {};
    setLanguage(params.get('lang') || settings.lang);
    document.documentElement.lang = language();
    document.documentElement.dir = language() === 'ar' ? 'rtl' : 'ltr';
    const host = document.getElementById('paper');
    if (kind === 'closing') {
      const day = params.get('day') || '';
      if (!Number.isFinite(dayBegins(day))) throw new Error('no such day');
      layClosing(host, dayClosing((await read('/repairs')) || [], day), settings, params.get('format'));
    } else {
      const repair = await read('/repairs/' + encodeURIComponent(params.get('id') || ''));
      if (!repair) throw new Error('no such repair');
      layPaper(host, kind, repair, settings);
    }
    document.body.dataset.ready = 'yes';
    if (params.get('print') === '1') window.print();
  } catch {
    document.getElementById('paper').textContent = t('noData');
    document.body.dataset.ready = 'no';
  }
}

printPageStart();
