/* The "ready" message: the customer told that the device can be
   collected, by WhatsApp or SMS, with the shop's own wording. The link goes
   to the system as every outside address does; the till remembers when the
   message was last sent. */
import { api, repairPath } from '../api.js';
import { balance } from '../arithmetic.js';
import { act } from '../feedback.js';
import { element, money } from '../format.js';
import { internationalPhone } from '../phone.js';
import { language, shopSettings } from '../state.js';
import { t } from '../texts.js';

export { DEFAULT_COUNTRY_CODE } from '../phone.js';

const READY_FIELDS = ['name', 'model', 'reference', 'balance', 'shop'];

function readyTemplate() {
  const own = language() === 'ar' ? shopSettings().readyMessageAr : shopSettings().readyMessageFr;
  return own && own.trim() ? own : t('readyDefault');
}

// The template with its fields filled from the repair and the shop; a field
// name the template does not know stays as typed.
export function readyMessageText(r, template = readyTemplate()) {
  const values = {
    name: r.customerName || '',
    model: r.deviceModel || '',
    reference: r.reference || '',
    balance: money(balance(r)),
    shop: shopSettings().storeName || '',
  };
  return template.replace(/\{(\w+)\}/g, (whole, key) => (READY_FIELDS.includes(key) ? values[key] : whole))
    .replace(/[ \t]{2,}/g, ' ').trim();
}

function readyMessageLinks(r) {
  const phone = internationalPhone(r.customerPhone, shopSettings().countryCode);
  if (!phone) return null;
  const text = encodeURIComponent(readyMessageText(r));
  return { whatsapp: 'https://wa.me/' + phone + '?text=' + text, sms: 'sms:+' + phone + '?body=' + text };
}

// The two ways of sending the message, or nothing for a repair without a
// phone; sending stamps the repair, and `after` gets its new version.
export function readyMessageButtons(r, after) {
  const links = readyMessageLinks(r);
  if (!links) return null;
  const send = (e) => {
    e.stopPropagation();
    act(null, async () => {
      const stamped = await api(repairPath(r.id, 'ready-message'), { method: 'POST' });
      if (after) after(stamped);
    });
  };
  const link = (href, label) => element('a', {
    class: 'btn btn-soft btn-sm ready-link', href, target: '_blank', rel: 'noopener', onclick: send,
  }, label);
  return element('div', { class: 'ready-links' },
    link(links.whatsapp, t('readyWhatsApp')), link(links.sms, t('readySms')));
}
