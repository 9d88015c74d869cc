/* The page's icons: line drawings on a 24 x 24 grid in the current text
   colour; the place that shows one sets its size. */

function icon(paths, width = 2) {
  return '<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="' + width +
    '" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">' + paths + '</svg>';
}

export const ICONS = {
  dashboard: icon('<rect x="3" y="3" width="7.5" height="10" rx="1.8"/><rect x="3" y="16" width="7.5" height="5" rx="1.8"/>' +
    '<rect x="13.5" y="3" width="7.5" height="5" rx="1.8"/><rect x="13.5" y="11" width="7.5" height="10" rx="1.8"/>'),
  wrench: icon('<path d="M14.7 6.3a4.6 4.6 0 0 1 5.6-2.1l-3 3 .5 2.5 2.5.5 3-3a4.6 4.6 0 0 1-6.2 5.3l-7.6 7.6a2 2 0 0 1-2.8-2.8l7.6-7.6a4.6 4.6 0 0 1 .4-3.4z"/>'),
  history: icon('<path d="M3.5 12A8.5 8.5 0 1 0 6 6L3.5 8.5"/><path d="M3.5 4v4.5H8"/><path d="M12 7.5V12l3 2"/>'),
  users: icon('<circle cx="9" cy="8" r="3.5"/><path d="M2.5 20.5a6.5 6.5 0 0 1 13 0"/>' +
    '<path d="M16 4.6a3.5 3.5 0 0 1 0 6.8"/><path d="M18.5 14.6a6.5 6.5 0 0 1 3 5.9"/>'),
  chart: icon('<path d="M3 3v18h18"/><path d="M7 15.5l4-4.5 3 3 6-6.5"/>'),
  gear: icon('<circle cx="12" cy="12" r="3"/><circle cx="12" cy="12" r="6.5"/>' +
    '<path d="M12 2.5v3M12 18.5v3M2.5 12h3M18.5 12h3M5.3 5.3l2.1 2.1M16.6 16.6l2.1 2.1M5.3 18.7l2.1-2.1M16.6 7.4l2.1-2.1"/>'),
  phone: icon('<path d="M5 3h3.5l1.8 4.6-2.4 1.5a11.5 11.5 0 0 0 7 7l1.5-2.4L21 15.5V19a2 2 0 0 1-2 2A17 17 0 0 1 3 5a2 2 0 0 1 2-2z"/>'),
  plus: icon('<path d="M12 5v14M5 12h14"/>', 2.2),
  check: icon('<path d="M5 12.5l4.5 4.5L19 7.5"/>', 2.4),
  tray: icon('<path d="M3 13h5l1.5 3h5L16 13h5"/><path d="M5.5 5h13L21 13v6H3v-6z"/>'),
  download: icon('<path d="M12 4v11"/><path d="M7 10.5l5 5 5-5"/><path d="M4 20h16"/>'),
};
