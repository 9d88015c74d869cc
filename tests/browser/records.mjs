// Hand-made repair lists for the views that count by date: the page is given
// them instead of the till's own list, with its clock fixed, so creation and
// status times can lie on any day.
export const NOW = new Date('2026-03-10T10:00:00+01:00');
const HOUR = 3600000;

// A stored timestamp the given number of hours before NOW.
export const hoursAgo = (h) => new Date(NOW.getTime() - h * HOUR).toISOString().replace(/\.\d{3}Z$/, 'Z');

let made = 0;
export function record(fields) {
  made++;
  return {
    id: 'r_' + made.toString(16).padStart(24, '0'),
    reference: 'TR-' + (1000 + made),
    deviceModel: 'Model ' + made,
    issue: '',
    status: 'DEPOSITED',
    price: null,
    amountPaid: 0,
    costs: [],
    payments: [],
    createdAt: hoursAgo(1),
    updatedAt: hoursAgo(1),
    statusChangedAt: hoursAgo(1),
    ...fields,
  };
}

export const cost = (amount) => ({ id: 'r_c', label: 'pièce', amount });

// Opens the page at NOW with the given list served as the repair list.
export function openWithList(env, list, options = {}) {
  return env.open({
    ...options,
    before: async (page) => {
      await page.clock.setFixedTime(NOW);
      await page.route('**/api/repairs', (route) => (route.request().method() === 'GET'
        ? route.fulfill({ json: list })
        : route.continue()));
    },
  });
}

// fr-DZ groups digits with a narrow no-break space; compare on plain spaces.
export { plain } from './fixture.mjs';
