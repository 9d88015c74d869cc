/* The print-only page: /print.html?kind=ticket|label|receipt&id=<repair>[&lang=ar]
   [&print=1] draws one paper from the till's answers, in the shop's
   language unless one is asked, then opens the print dialog when asked.
   body[data-ready] tells when it is drawn ("yes") or could not be ("no"). */
import { layPaper } from './paper.js';
import { language, setLanguage } from './state.js';
import { t } from './texts.js';

async function printPageStart() {
  const params = new URLSearchParams(location.search);
  const kind = ['label', 'receipt'].find((k) => k === params.get('kind')) || 'ticket';
  const read = async (path) => {
    const res = await fetch('/api' + path, { cache: 'no-store' });
    if (!res.ok) throw new Error('HTTP ' + res.status);
    return res.json();
  };
  try {
    const [status, repair] = await Promise.all([
      read('/status'), read('/repairs/' + encodeURIComponent(params.get('id') || '')),
    ]);
    const settings = (status && status.settings) || {};
    setLanguage(params.get('lang') || settings.lang);
    document.documentElement.lang = language();
    document.documentElement.dir = language() === 'ar' ? 'rtl' : 'ltr';
    if (!repair) throw new Error('no such repair');
    layPaper(document.getElementById('paper'), kind, repair, settings);
    document.body.dataset.ready = 'yes';
    if (params.get('print') === '1') window.print();
  } catch {
    document.getElementById('paper').textContent = t('noData');
    document.body.dataset.ready = 'no';
  }
}

printPageStart();
