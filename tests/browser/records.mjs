// Hand-made repair lists for the views that count by date: the page is given
// them instead of the till's own list, with its clock fixed, so creation and
// status times can lie on any day.
import { exposeState } from './fixture.mjs';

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

// The overview the till gives of a list: the eight newest repairs whole
// and, of each repair, the fields its figures are worked out from.
export function overviewOf(list) {
  return {
    latest: list.slice(0, 8),
    figures: list.map((r) => [r.status ?? '', r.price ?? null, r.amountPaid ?? 0,
      (r.costs || []).map((c) => c.amount ?? 0), r.createdAt ?? '', r.statusChangedAt ?? '']),
  };
}

// Opens the page at NOW with the given list served as the repair list, and
// its overview as the overview; resolves once the whole list is in.
export async function openWithList(env, list, options = {}) {
  const page = await env.open({
    ...options,
    before: async (p) => {
      await p.clock.setFixedTime(NOW);
      await p.route('**/api/overview', (route) => route.fulfill({ json: overviewOf(list) }));
      await p.route('**/api/repairs', (route) => (route.request().method() === 'GET'
        ? route.fulfill({ json: list })
        : route.continue()));
    },
  });
  await exposeState(page);
  await page.waitForFunction(() => appState.isListed());
  return page;
}

// fr-DZ groups digits with a narrow no-break space; compare on plain spaces.
export { plain } from './fixture.mjs';
