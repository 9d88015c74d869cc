/* The promised-day field of the new-repair form and the edit dialog: quick
   choices (today, tomorrow, in 3 days) beside a date. */
import { element } from '../format.js';
import { promisedChoices } from '../promised.js';
import { t } from '../texts.js';

// `value()` gives "YYYY-MM-DD", or '' when no day is promised.
export function promisedDay(initial) {
  const date = element('input', { class: 'input ltr promised-date', type: 'date', dir: 'ltr', value: initial || '' });
  const chips = promisedChoices(new Date()).map(([key, day]) => element('button', {
    type: 'button', class: 'chip chip-btn promised-quick', 'data-day': day,
    onclick: () => { date.value = day; mark(); },
  }, t(key)));
  const mark = () => { for (const chip of chips) chip.classList.toggle('br', chip.dataset.day === date.value); };
  date.addEventListener('input', mark);
  mark();
  return {
    box: element('div', { class: 'promised-day' }, chips, date),
    value: () => (/^\d{4}-\d\d-\d\d$/.test(date.value) ? date.value : ''),
  };
}
