/* The page's announcements of what changed: the API client tells of a new
   version of the repair list, of the overview and of the sync status, and
   the board of a new technician filter; the shell listens and draws
   again. They spare the API client and the views from reaching up into
   the shell. */

const announcements = new EventTarget();

// Events: 'list-changed' ({ changed }: the id of the repair a change
// answered, null after a deletion; absent when the list came from the
// till), 'overview-changed', 'sync-changed', 'filter-changed'.
export function announce(name, detail = {}) {
  announcements.dispatchEvent(new CustomEvent(name, { detail }));
}

export function listen(name, handler) {
  announcements.addEventListener(name, (event) => handler(event.detail));
}
