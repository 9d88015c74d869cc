/* The page's state: the interface language, the shop's settings, the
   repair vocabulary the till names, the repair list (or, until it comes,
   the overview), the view shown and what views keep across redraws, the
   board's technician filter and the sync status. Only this module assigns
   them: the rest of the page reads them through its functions and changes
   them through its setters. */

// The shop's language is kept in its settings; local storage only remembers
// it for the first drawing, before the settings arrive. A storage that cannot
// be read simply leaves that first drawing in French.
const LANGUAGE_KEY = 'quo_lang';

function storedLanguage() {
  try { return localStorage.getItem(LANGUAGE_KEY) === 'ar' ? 'ar' : 'fr'; } catch { return 'fr'; }
}

let chosenLanguage = storedLanguage();

// 'fr' or 'ar'.
export function language() {
  return chosenLanguage;
}

// Any code but 'ar' means French.
export function setLanguage(code) {
  chosenLanguage = code === 'ar' ? 'ar' : 'fr';
}

// Keeps the language for this page's next first drawing.
export function rememberLanguage() {
  try { localStorage.setItem(LANGUAGE_KEY, chosenLanguage); } catch { /* the settings still keep it */ }
}

let settings = {};

export function shopSettings() {
  return settings;
}

export function setShopSettings(value) {
  settings = value || {};
}

// Whether the till holds data that does not open on this computer (its
// status says so): the page then offers the ways on before anything else.
let unreadableData = false;

export function holdsUnreadableData() {
  return unreadableData;
}

export function setHoldsUnreadableData(value) {
  unreadableData = value === true;
}

// What the till names, from its status: every status in the order the page
// lists them, the board's columns, the next step of each status that has
// one, the settings of a fresh shop and the fewest characters of a backup
// password. Empty until the status has been read.
let vocabulary = {
  statuses: [], boardStatuses: [], nextStatus: {}, defaultSettings: {}, backupPasswordMinLength: null,
};

export function tillVocabulary() {
  return vocabulary;
}

export function setTillVocabulary(value) {
  vocabulary = value;
}

// Every change gives the list a new array, never changed in place: the
// array is the list's version (see perList). `listed` tells whether the
// whole list has come; until then the dashboard is drawn from the
// `overview` (loadOverview).
let repairs = [];
let listed = false;
let overviewShown = null;

export function repairList() {
  return repairs;
}

export function setRepairList(list) {
  repairs = list;
}

export function isListed() {
  return listed;
}

// The whole list has come: the overview is no longer needed.
export function markListed() {
  listed = true;
  overviewShown = null;
}

export function overview() {
  return overviewShown;
}

export function setOverview(value) {
  overviewShown = value;
}

let view = 'dashboard';

// The id of the view shown.
export function currentView() {
  return view;
}

export function setCurrentView(id) {
  view = id;
}

// What a view keeps across redraws after an action (its filters, the repair
// the last change answered); emptied when the user navigates.
let memo = {};

export function viewMemo() {
  return memo;
}

export function forgetViewMemo() {
  memo = {};
}

// The technician whose repairs the board shows; '' for every technician.
// It outlives navigation and a change of language.
let technicianShown = '';

export function boardTechnician() {
  return technicianShown;
}

export function setBoardTechnician(name) {
  technicianShown = name || '';
}

// The last answer of the sync status, null until one arrives.
let sync = null;

export function syncStatus() {
  return sync;
}

export function setSyncStatus(value) {
  sync = value;
}
