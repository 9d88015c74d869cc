/* The day promised to the customer ("dueAt", YYYY-MM-DD): whether a repair
   is late against it, and the quick choices of the forms. Pure functions of
   the repair and the time given. */
import { dayBegins, dayStart, localDay } from './arithmetic.js';

// Statuses past which a promise no longer runs.
const KEPT = ['COMPLETED', 'PICKED_UP', 'NOT_REPAIRED'];

// Late: its promised day is over and the repair is not finished yet. A day
// that cannot be read promises nothing.
export function isLate(r, now) {
  if (!r.dueAt || KEPT.includes(r.status)) return false;
  const due = dayBegins(r.dueAt);
  return Number.isFinite(due) && due < dayStart(now);
}

// The quick choices: today, tomorrow, in 3 days, as [dictionary key, day].
export function promisedChoices(now) {
  return [['dueToday', 0], ['dueTomorrow', 1], ['dueIn3Days', 3]]
    .map(([key, days]) => [key, localDay(new Date(dayStart(now, days)))]);
}
