// The live activity: the lock-screen banner and the island in its compact,
// minimal or expanded form, drawn by the host from the running activity.
import { getJson, post } from './api.js';
import { t, formatBytes, formatTime, pictureLocale } from './i18n.js';

let appearance = 'light';
let running = null;
let busy = false;
let again = false;
let halted = false;
let idle = Promise.resolve();

export function setActivityAppearance(value) {
  appearance = value;
  redraw();
}

export async function refreshActivity() {
  try {
    const answer = await getJson('/api/activity');
    running = answer.activity;
  } catch (error) {
    document.getElementById('activity-error').textContent = error.message;
    return;
  }
  redraw();
}

export function activityChanged(activity) {
  running = activity;
  redraw();
}

// An update only moves the activity this page shows (a late one after an end starts nothing).
export function activityUpdated(activity) {
  if (!running || running.attributes?.id !== activity?.attributes?.id) return;
  running = activity;
  redraw();
}

function islandForm() {
  return document.querySelector('input[name="island"]:checked')?.value ?? 'compact';
}

const SCALE = 2;

// What the activity shows, in words: the pictures' text alternative.
function describe() {
  const ram = running?.contentState?.RAMInfo ?? {};
  if (!(ram.total > 0) || !Number.isFinite(ram.used)) return '';
  // × 100 first: a whole percentage of whole bytes stays whole (57,000 of 100,000 pages is 57).
  const percent = Math.trunc((ram.used * 100) / ram.total);
  return `${t('fig.used')} ${percent}%, ${formatBytes(ram.used, true)} / ${formatBytes(ram.total, true)}`;
}

// One presentation's picture; its size in points comes from the SVG itself
// (drawn at SCALE, sized in pt), so no laid-out tree is needed.
async function picture(presentation, label) {
  const img = new Image();
  img.src = `/api/activity/${presentation}.svg?appearance=${appearance}&scale=${SCALE}&locale=${pictureLocale()}&v=${Date.now()}`;
  await img.decode();
  img.width = Math.round((img.naturalWidth * 0.75) / SCALE);
  img.height = Math.round((img.naturalHeight * 0.75) / SCALE);
  img.className = `activity-picture ${presentation}`;
  img.dataset.presentation = presentation;
  img.alt = `${label}: ${describe()}`;
  return img;
}

// One drawing at a time; changes meanwhile ask for one more round after it, so
// updates faster than the host draws never leave the pictures half done.
async function redraw() {
  if (busy || halted) {
    again = true;
    return;
  }
  busy = true;
  let done;
  idle = new Promise((resolve) => { done = resolve; });
  try {
    do {
      again = false;
      await draw();
    } while (again && !halted);
  } finally {
    busy = false;
    done();
  }
}

// Runs `change` (a start or an end) once no drawing is under way, so that no
// picture is asked for of an activity that has just ended.
async function between(change) {
  halted = true;
  try {
    await idle;
    await change();
  } finally {
    halted = false;
  }
  redraw();
}

async function draw() {
  const banner = document.getElementById('activity-banner');
  const island = document.getElementById('island');
  const state = document.getElementById('activity-state');
  document.getElementById('activity-start').disabled = Boolean(running);
  document.getElementById('activity-end').disabled = !running;
  const lock = document.querySelector('.lockscreen');
  lock.dataset.activity = running ? 'running' : 'none';
  for (const el of [banner, island]) {
    if (running) {
      el.tabIndex = 0;
      el.setAttribute('role', 'button');
    } else {
      el.removeAttribute('tabindex');
      el.removeAttribute('role');
    }
  }
  if (!running) {
    banner.replaceChildren();
    island.replaceChildren();
    island.dataset.form = 'none';
    state.textContent = t('activity.none');
    return;
  }
  const started = running.startDate ?? running.started ?? running.startedAt;
  state.textContent = t('activity.running', started ? formatTime(new Date(started)) : '');
  const form = islandForm();
  const islandLabel = t('activity.islandPicture', t(`activity.${form}`));
  try {
    const presentations = form === 'compact' ? ['compactLeading', 'compactTrailing'] : [form];
    const [lockPicture, ...islandPictures] = await Promise.all([
      picture('lockScreen', t('activity.lockBanner')),
      ...presentations.map((p) => picture(p, islandLabel)),
    ]);
    banner.replaceChildren(lockPicture);
    if (form === 'compact') {
      const camera = document.createElement('span');
      camera.className = 'camera';
      island.replaceChildren(islandPictures[0], camera, islandPictures[1]);
    } else {
      island.replaceChildren(...islandPictures);
    }
    island.dataset.form = form;
    document.getElementById('activity-error').textContent = '';
  } catch (error) {
    // Ended in between: the next round (or event) draws what is now.
    if (!again && running) document.getElementById('activity-error').textContent = error.message;
  }
}

// A tap on the banner or the island at a point in the picture's own points, as
// the system passes it on: the host routes it through the activity's tap target.
async function tapActivity(img, x, y) {
  const presentation = img.dataset.presentation;
  try {
    const tree = await getJson(`/api/activity/${presentation}/tree?locale=${pictureLocale()}`);
    if (tree.tapTarget && !(await beforeClean(tree.tapTarget))) return;
    const result = await post('/api/activity/tap', { x, y, presentation, locale: pictureLocale() });
    onTap(result, presentation);
  } catch (error) {
    onTap({ action: 'error', target: error.message }, presentation);
  }
}

function pointsOf(img) { return [(img.naturalWidth * 0.75) / SCALE, (img.naturalHeight * 0.75) / SCALE]; }

function wireTaps(container) {
  container.addEventListener('click', (ev) => {
    const img = ev.target.closest?.('img.activity-picture');
    if (!img || !img.clientWidth) return;
    const [w, h] = pointsOf(img);
    tapActivity(img, (ev.offsetX * w) / img.clientWidth, (ev.offsetY * h) / img.clientHeight);
  });
  // The keyboard taps the middle of the first picture.
  container.addEventListener('keydown', (ev) => {
    if (ev.key !== 'Enter' && ev.key !== ' ') return;
    const img = container.querySelector('img.activity-picture');
    if (!img) return;
    ev.preventDefault();
    const [w, h] = pointsOf(img);
    tapActivity(img, w / 2, h / 2);
  });
}

let onTap = () => {};
let beforeClean = async () => true;

export function wireActivity({ tapHandler, cleanHandler } = {}) {
  if (tapHandler) onTap = tapHandler;
  if (cleanHandler) beforeClean = cleanHandler;
  wireTaps(document.getElementById('activity-banner'));
  wireTaps(document.getElementById('island'));
  for (const radio of document.querySelectorAll('input[name="island"]')) radio.addEventListener('change', redraw);
  const error = document.getElementById('activity-error');
  document.getElementById('activity-start').addEventListener('click', () => between(async () => {
    try {
      running = await post('/api/activity/start', {});
      error.textContent = '';
    } catch (e) {
      error.textContent = e.message;
    }
  }));
  document.getElementById('activity-end').addEventListener('click', () => between(async () => {
    try {
      await post('/api/activity/end', {});
      running = null;
      error.textContent = '';
    } catch (e) {
      error.textContent = e.message;
    }
  }));
}
