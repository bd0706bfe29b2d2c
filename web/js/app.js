// The dashboard: loads the host's state, then follows its event stream.
import { getJson, refreshToken } from './api.js';
import { t, setLanguage, initialLanguage } from './i18n.js';
import * as widgets from './widgets.js';
import { refreshControls, watchWhileBusy, stopWatching, setCleanHandler, cleanRunning, cleanEnded } from './controls.js';
import { refreshActivity, activityChanged, activityUpdated, setActivityAppearance, wireActivity } from './activity.js';
import { refreshFeed, delivered, wireFeed } from './feed.js';
import { buildSettings, refreshSettings, setHostLocale } from './settings.js';
import * as screens from './screens.js';

let placements = [];
let catalogue = null;
// Rebuilds of the panels in flight after a language switch.
let rebuilding = 0;

// ---- appearance ----

const THEME_KEY = 'sysvane.theme';
const darkQuery = window.matchMedia('(prefers-color-scheme: dark)');

function chosenTheme() {
  try { return localStorage.getItem(THEME_KEY) ?? 'auto'; } catch { return 'auto'; }
}

function effectiveTheme() {
  const chosen = chosenTheme();
  if (chosen === 'light' || chosen === 'dark') return chosen;
  return darkQuery.matches ? 'dark' : 'light';
}

function applyTheme() {
  const theme = effectiveTheme();
  if (document.documentElement.dataset.theme === theme) return;
  document.documentElement.dataset.theme = theme;
  widgets.setAppearance(theme);
  setActivityAppearance(theme);
}

// ---- toasts ----

export function toast(text) {
  const box = document.getElementById('toasts');
  const note = document.createElement('p');
  note.className = 'toast';
  note.textContent = text;
  box.append(note);
  setTimeout(() => note.remove(), 4000);
  while (box.children.length > 4) box.firstChild.remove();
}

// ---- state ----

function latestEntry() {
  let latest = null;
  for (const p of placements) if (p.entry && (!latest || p.entry.date > latest.date)) latest = p.entry;
  return latest;
}

async function loadPlacements() {
  placements = await getJson('/api/placements');
  return placements;
}

async function loadAll() {
  const [status, cat] = await Promise.all([getJson('/api/status'), getJson('/api/catalogue')]);
  catalogue = cat;
  setHostLocale(status.locale ?? '');
  screens.setCleanFigures(status.clean);
  widgets.configure({ catalogue, tapHandler: onTapResult, cleanHandler: askBeforeClean });
  await loadPlacements();
  widgets.showPlacements(placements);
  await Promise.all([refreshControls(), refreshActivity(), refreshFeed(), buildSettings()]);
}

// ---- taps and links ----

function actionOf(url) { return String(url ?? '').split('?')[1] ?? ''; }

// Goes on with a tap whose target is `url` unless it is a clean the user declines.
function askBeforeClean(url) {
  const action = screens.cleanOf(url);
  return action ? screens.mayClean(action) : Promise.resolve(true);
}

function onActivityTap(result, presentation) {
  document.body.dataset.lastTap = `activity:${presentation} ${result.action} ${result.target ?? ''}`;
  if (result.action === 'link') openLink(result.target);
  else if (result.action === 'none') toast(t('tap.none'));
  else if (result.action !== 'intent') toast(t('tap.failed', result.target));
}

function onTapResult(result, placement) {
  document.body.dataset.lastTap = `${placement.id} ${result.action} ${result.target ?? ''}`;
  if (result.action === 'intent') toast(t('tap.reload'));
  else if (result.action === 'link') openLink(result.target);
  else if (result.action === 'none') toast(t('tap.none'));
  else toast(t('tap.failed', result.target));
}

function openLink(url) {
  const action = actionOf(url);
  if (screens.isScreen(action)) screens.openScreen(action, latestEntry());
  else if (action) toast(t('tap.link', t(`link.${action}`)));
}

// ---- the event stream ----

let pendingPictures = new Set();
let updateTimer = null;

// A new entry updates the figures the page shows; only the placements the host
// names in a "pictures" event are drawn again (a new entry often draws the same
// picture). Events of one batch come together: one read of the placements serves them.
function entryArrived(redraw = []) {
  for (const id of redraw) pendingPictures.add(id);
  if (updateTimer) return;
  updateTimer = setTimeout(async () => {
    updateTimer = null;
    const ids = [...pendingPictures];
    pendingPictures = new Set();
    try {
      await loadPlacements();
    } catch { return; }
    widgets.entriesChanged(placements, ids);
    screens.refreshScreen(latestEntry());
  }, 50);
}

function handle(ev) {
  switch (ev.type) {
    case 'entry': entryArrived(); break;
    case 'pictures': entryArrived(ev.placements); break;
    case 'placements': loadPlacements().then(() => widgets.showPlacements(placements)); break;
    case 'settings':
      widgets.redrawAll();
      refreshSettings().then(() => screens.refreshScreen(latestEntry()));
      setActivityAppearance(effectiveTheme());
      break;
    case 'intent-started':
      if (ev.intent === 'RAMCleanIntent' || ev.intent === 'RAMDeepCleanIntent') screens.cleanStarted(ev.intent);
      cleanRunning(ev.intent);
      watchWhileBusy();
      break;
    case 'clean-progress': screens.cleanProgress(ev); break;
    case 'clean-dialog': screens.cleanDialog(ev.dialog); break;
    case 'intent-finished': screens.cleanFinished(ev); cleanEnded(); stopWatching(); break;
    case 'control': refreshControls(); break;
    case 'link': if (ev.source !== 'tap') openLink(ev.url); break;
    case 'activity-started': activityChanged(ev.activity); break;
    case 'activity-updated': activityUpdated(ev.activity); break;
    case 'activity-ended':
      activityChanged(null);
      toast(ev.reason === 'limit' ? t('activity.endedLimit') : t('activity.ended'));
      break;
    case 'notificationDelivered': delivered(ev); toast(t('feed.new', ev.title ?? '')); break;
    case 'notificationsChanged': refreshFeed(); break;
    case 'resync': resync(); break;
    default: break;
  }
}

// Events were lost (or the host restarted): read everything again, the token too.
async function resync() {
  try {
    await refreshToken();
    await loadAll();
    widgets.redrawAll();
  } catch (error) {
    console.warn(`Reloading the state failed: ${error.message}`);
  }
}

function setConnection(state) {
  const el = document.getElementById('connection');
  el.dataset.state = state;
  el.textContent = t(`conn.${state}`);
}

// Follows the event stream. The browser reconnects by itself (the host asks for
// 2 s) and sends the last id it saw, so missed events are replayed or a resync
// event says to reload. A stream the host refused (503: too many) is closed for
// good; then a new one is opened and, as its history is lost, the state is reloaded.
// One refused for want of a session (the host's was ended) says how to open the page
// again; the page comes back by itself once it has been opened so in another tab.
function follow(fresh = false) {
  const source = new EventSource('/api/events');
  source.onopen = () => {
    setConnection('live');
    if (fresh) {
      fresh = false;
      resync();
    }
  };
  source.onerror = async () => {
    setConnection('lost');
    if (source.readyState !== EventSource.CLOSED) return;
    let refused = false;
    try {
      refused = (await fetch('/api/status', { cache: 'no-store' })).status === 403;
    } catch { /* the host is away: the next try tells */ }
    if (refused) setConnection('refused');
    setTimeout(() => follow(true), 2000);
  };
  source.onmessage = (message) => {
    let ev;
    try { ev = JSON.parse(message.data); } catch { return; }
    handle(ev);
  };
}

// ---- start ----

function wireSwitches() {
  const theme = document.getElementById('theme-switch');
  theme.value = chosenTheme();
  theme.addEventListener('change', () => {
    try { localStorage.setItem(THEME_KEY, theme.value); } catch { /* storage may be off */ }
    applyTheme();
  });
  darkQuery.addEventListener('change', applyTheme);
  const language = document.getElementById('language-switch');
  language.value = initialLanguage();
  language.addEventListener('change', async () => {
    setLanguage(language.value, true);
    widgets.relabel();
    setConnection(document.getElementById('connection').dataset.state);
    // The panels built from the host's answers are built again in the new language; the
    // page says it is busy until the last such rebuild (switches may overlap) is done.
    const main = document.querySelector('main');
    rebuilding += 1;
    main.setAttribute('aria-busy', 'true');
    try {
      await loadAll();
    } catch (error) {
      toast(error.message);
    } finally {
      rebuilding -= 1;
      if (rebuilding === 0) main.removeAttribute('aria-busy');
    }
  });
}

function tickClock() {
  document.getElementById('lock-clock').textContent =
    new Intl.DateTimeFormat(document.documentElement.lang, { hour: '2-digit', minute: '2-digit' }).format(new Date());
}

async function start() {
  setLanguage(initialLanguage());
  tickClock();
  setInterval(tickClock, 10000);
  setConnection('connecting');
  wireSwitches();
  wireActivity({ tapHandler: onActivityTap, cleanHandler: askBeforeClean });
  setCleanHandler(askBeforeClean);
  screens.wireCleanAsk();
  wireFeed();
  screens.wireScreens();
  document.documentElement.dataset.theme = effectiveTheme();
  widgets.setAppearance(effectiveTheme());
  setActivityAppearance(effectiveTheme());
  follow();
  try {
    await loadAll();
    document.body.dataset.ready = 'true';
  } catch (error) {
    toast(error.message);
  }
}

start();
