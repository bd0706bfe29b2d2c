// The screens a "show…" link opens, built from the latest entry, and the
// clean's progress and dialog.
import { t, formatBytes, formatNumber, formatTime } from './i18n.js';
import { storedFlag } from './settings.js';
import { post } from './api.js';

let returnFocus = null;

function dl(rows) {
  const list = document.createElement('dl');
  list.className = 'figures';
  for (const [label, value] of rows) {
    const dt = document.createElement('dt');
    dt.textContent = label;
    const dd = document.createElement('dd');
    dd.textContent = value;
    list.append(dt, dd);
  }
  return list;
}

function bar(parts, label) {
  const wrap = document.createElement('div');
  wrap.className = 'bar';
  wrap.setAttribute('role', 'img');
  wrap.setAttribute('aria-label', label);
  const total = parts.reduce((sum, [, v]) => sum + Math.max(0, v), 0) || 1;
  for (const [name, value, colour] of parts) {
    const seg = document.createElement('span');
    seg.style.flexGrow = String(Math.max(0, value) / total);
    seg.style.background = colour;
    seg.title = name;
    wrap.append(seg);
  }
  return wrap;
}

function legend(parts, format) {
  const ul = document.createElement('ul');
  ul.className = 'legend';
  for (const [name, value, colour] of parts) {
    const li = document.createElement('li');
    const swatch = document.createElement('span');
    swatch.className = 'swatch';
    swatch.style.background = colour;
    li.append(swatch, `${name}: ${format(value)}`);
    ul.append(li);
  }
  return ul;
}

// "connectedToWifi" -> "Connected to wifi": the entry's own field names, readable.
const words = (key) => {
  const text = key.replace(/([a-z0-9])([A-Z])/g, '$1 $2').toLowerCase();
  return text.charAt(0).toUpperCase() + text.slice(1);
};
const yesNo = (v) => (v ? t('fig.yes') : t('fig.no'));
const percent = (v) => `${formatNumber(v, 1)} %`;

const BUILDERS = {
  showRam(entry) {
    const ram = entry.RAMInfo ?? {};
    const mem = (v) => formatBytes(v, true);
    // Counted as free when the user says so, as the widgets and the used figure count it.
    const inactiveIsFree = storedFlag('isInactiveRAMHide');
    const parts = [
      [t('fig.wire'), ram.wire ?? 0, '#007aff'], [t('fig.active'), ram.active ?? 0, '#ff3b30'],
      ...(inactiveIsFree ? [] : [[t('fig.inactive'), ram.inactive ?? 0, '#fe9226']]),
      [t('fig.free'), (ram.free ?? 0) + (inactiveIsFree ? ram.inactive ?? 0 : 0), '#34c759'],
      [t('fig.compressor'), ram.compressor ?? 0, '#af52de'],
    ];
    const used = ram.total ? (ram.used / ram.total) * 100 : null;
    return [
      dl([[t('fig.used'), `${mem(ram.used)}${used === null ? '' : ` (${percent(used)})`}`], [t('fig.total'), mem(ram.total)]]),
      bar(parts, parts.map(([n, v]) => `${n} ${mem(v)}`).join(', ')),
      legend(parts, mem),
      dl(['purgeable', 'free+inactive', 'pressure'].filter((k) => k in ram).map((k) => [t(`fig.${k}`), mem(ram[k])])),
    ];
  },
  showCpu(entry) {
    const cpu = entry.CPUInfo ?? {};
    const parts = [[t('fig.user'), cpu.user ?? 0, '#007aff'], [t('fig.system'), cpu.system ?? 0, '#ff3b30'],
      [t('fig.nice'), cpu.nice ?? 0, '#fe9226'], [t('fig.idle'), cpu.idle ?? 0, '#8e8e93']];
    return [dl([[t('fig.totalUsed'), percent(cpu.totalUsed ?? 0)]]), bar(parts, parts.map(([n, v]) => `${n} ${percent(v)}`).join(', ')),
      legend(parts, percent)];
  },
  showStorage(entry) {
    const s = entry.STORAGEInfo ?? {};
    const bytes = (v) => formatBytes(v, false);
    const parts = [[t('fig.used'), s.used ?? 0, '#007aff'], [t('fig.releasable'), s.releasable ?? 0, '#fe9226'],
      [t('fig.free'), s.free ?? 0, '#34c759']];
    return [dl([[t('fig.total'), bytes(s.total)]]), bar(parts, parts.map(([n, v]) => `${n} ${bytes(v)}`).join(', ')),
      legend(parts, bytes)];
  },
  showBattery(entry) {
    // null: the machine has no battery, so its level is unknown.
    const level = entry.BATTERYInfo === null ? -1 : Number(entry.BATTERYInfo);
    const text = level >= 0 ? percent(level * 100) : '–';
    const parts = [[t('fig.level'), Math.max(0, level), '#34c759'], ['', Math.max(0, 1 - Math.max(0, level)), '#8e8e9355']];
    return [dl([[t('fig.level'), text]]), bar(parts, `${t('fig.level')} ${text}`)];
  },
  showNetwork(entry) {
    const n = entry.NETWORKInfo ?? {};
    const flags = Object.entries(n.generic ?? {}).map(([k, v]) => [words(k), yesNo(v)]);
    const usage = Object.entries(n.dataUsage ?? {}).map(([k, v]) => [t(`fig.${k}`), formatBytes(v, false)]);
    return [dl(flags), dl(usage)];
  },
  showDevice(entry) {
    // null: a fact the machine cannot tell.
    const rows = (obj) => Object.entries(obj ?? {}).map(([k, v]) => [words(k), v === null ? '–' : typeof v === 'boolean' ? yesNo(v) : String(v)]);
    return [dl(rows(entry.DEVICEInfo)), dl(rows(entry.DISPLAYInfo))];
  },
};

export function isScreen(action) { return action in BUILDERS; }

let shown = null;

// Opens the screen of `action` (showCpu, showRam, …) from `entry`.
export function openScreen(action, entry) {
  const view = document.getElementById('screen');
  const body = document.getElementById('screen-body');
  if (!BUILDERS[action]) return;
  if (view.hidden) returnFocus = document.activeElement;
  shown = action;
  view.dataset.screen = action;
  document.getElementById('screen-title').textContent = t(`link.${action}`);
  body.replaceChildren();
  if (!entry) {
    body.append(t('screen.noEntry'));
  } else {
    const date = document.createElement('p');
    date.className = 'hint';
    date.textContent = `${t('fig.date')} ${formatTime(new Date(entry.date))}`;
    body.append(date, ...BUILDERS[action](entry));
  }
  view.hidden = false;
  document.getElementById('main').inert = true;
  view.focus();
}

// A new entry: the open screen shows it.
export function refreshScreen(entry) {
  if (shown && !document.getElementById('screen').hidden) openScreen(shown, entry);
}

export function closeScreen() {
  const view = document.getElementById('screen');
  if (view.hidden) return;
  view.hidden = true;
  shown = null;
  document.getElementById('main').inert = false;
  if (returnFocus?.isConnected) returnFocus.focus();
}

// ---- the clean ----

let cleanRunning = false;

function cleanBox() {
  const box = document.getElementById('clean');
  if (box.hidden) {
    box.hidden = false;
    document.getElementById('clean-dialog').textContent = '';
    document.getElementById('clean-progress').value = 0;
    box.dataset.state = 'running';
  }
  return box;
}

export function cleanStarted(intent) {
  cleanRunning = true;
  const box = cleanBox();
  box.dataset.intent = intent;
  box.dataset.state = 'running';
  document.getElementById('clean-dialog').textContent = '';
  document.getElementById('clean-progress').value = 0;
  document.getElementById('clean-status').textContent = t('clean.working');
}

// Progress: the intent's units, and within a unit the running cycle's blocks.
export function cleanProgress(ev) {
  cleanBox();
  const total = Math.max(1, Number(ev.total) || 1);
  const done = Math.min(total, Number(ev.completed) || 0);
  const cycle = ev.maxBlocks > 0 && done < total ? Math.min(1, ev.blocks / ev.maxBlocks) : 0;
  const value = Math.min(1, (done + cycle) / total);
  const progress = document.getElementById('clean-progress');
  progress.value = value;
  progress.dataset.samples = String(Number(progress.dataset.samples ?? 0) + 1);
  const parts = [ev.description, ev.additionalDescription].filter(Boolean);
  if (ev.maxBlocks > 0 && done < total) parts.push(t('clean.blocks', ev.blocks, ev.maxBlocks));
  document.getElementById('clean-status').textContent = parts.join(' · ') || t('clean.working');
}

export function cleanDialog(text) {
  const box = cleanBox();
  box.dataset.state = 'done';
  document.getElementById('clean-progress').value = 1;
  document.getElementById('clean-status').textContent = t('clean.done');
  document.getElementById('clean-dialog').textContent = text;
  document.getElementById('clean-close').focus();
}

export function cleanFinished(ev) {
  if (!cleanRunning) return;
  cleanRunning = false;
  if (ev.dialog) cleanDialog(ev.dialog);
  else {
    document.getElementById('clean').dataset.state = 'done';
    document.getElementById('clean-progress').value = 1;
  }
}

export function wireScreens() {
  document.getElementById('screen-back').addEventListener('click', closeScreen);
  document.addEventListener('keydown', (ev) => { if (ev.key === 'Escape') closeScreen(); });
  document.getElementById('clean-close').addEventListener('click', () => {
    const box = document.getElementById('clean');
    box.hidden = true;
    document.getElementById('clean-progress').dataset.samples = '0';
  });
}

// ---- asking before a clean ----

let cleanFigures = null;
let asking = null;

// What a clean takes on this host (from /api/status), or nothing.
export function setCleanFigures(figures) { cleanFigures = figures ?? null; }

// The clean a link runs ("cleanRam", "deepCleanRam"), or nothing.
export function cleanOf(url) {
  const action = String(url ?? '').split('?')[1] ?? '';
  return action === 'cleanRam' || action === 'deepCleanRam' ? action : null;
}

// The words for what `action` does, from the cleaner's own figures.
function cleanWords(action, f) {
  const cycles = Math.max(1, Number(f.cycles?.[action]) || 1);
  const blocks = Number(f.blocksPerCycle) || 0;
  const block = Number(f.blockBytes) || 0;
  // Each block is claimed on a tick; one more tick gives them all back.
  const seconds = Math.ceil(cycles * (blocks + 1) * (Number(f.tickSeconds) || 0.01));
  return t('ask.text', formatBytes(blocks * block, true), formatNumber(blocks, 0), formatBytes(block, true),
    formatBytes(f.keepsFreeBytes ?? 0, true), formatNumber(cycles, 0), formatNumber(seconds, 0));
}

// Whether to go on with a clean: asked once where a clean claims this machine's
// memory, until "do not ask again" is kept in the settings.
export async function mayClean(action) {
  if (!cleanFigures?.machineMemory || storedFlag('dashboardCleansWithoutAsking')) return true;
  if (asking) return false;
  const box = document.getElementById('clean-ask');
  const never = document.getElementById('clean-ask-never');
  document.getElementById('clean-ask-title').textContent = t(`link.${action}`);
  document.getElementById('clean-ask-text').textContent = cleanWords(action, cleanFigures);
  box.dataset.action = action;
  never.checked = false;
  const before = document.activeElement;
  box.hidden = false;
  document.getElementById('clean-ask-cancel').focus();
  const go = await new Promise((resolve) => { asking = resolve; });
  asking = null;
  box.hidden = true;
  if (before?.isConnected) before.focus();
  if (go && never.checked) {
    try {
      await post('/api/settings/dashboardCleansWithoutAsking', { value: true });
    } catch (error) {
      console.warn(`The answer could not be kept: ${error.message}`);
    }
  }
  return go;
}

export function wireCleanAsk() {
  const answer = (go) => { if (asking) asking(go); };
  document.getElementById('clean-ask-go').addEventListener('click', () => answer(true));
  document.getElementById('clean-ask-cancel').addEventListener('click', () => answer(false));
  document.getElementById('clean-ask').addEventListener('keydown', (ev) => { if (ev.key === 'Escape') answer(false); });
}
