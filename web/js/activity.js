// The live activity: the lock-screen banner and the island in its compact,
// minimal or expanded form, drawn by the host from the running activity.
import { getJson, post } from './api.js';
import { t, formatTime } from './i18n.js';

let appearance = 'light';
let running = null;
let busy = false;
let again = false;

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

async function picture(presentation, label) {
  const base = `/api/activity/${presentation}`;
  const tree = await getJson(`${base}/tree?appearance=${appearance}`);
  const url = `${base}.svg?appearance=${appearance}&scale=2&v=${Date.now()}`;
  const img = new Image();
  img.src = url;
  await img.decode();
  const [w, h] = tree.canvas;
  img.width = w;
  img.height = h;
  img.className = `activity-picture ${presentation}`;
  img.dataset.presentation = presentation;
  const texts = [];
  (function walk(node) {
    if (!node) return;
    if (typeof node.text === 'string' && node.text.trim()) texts.push(node.text.trim());
    for (const child of node.children ?? []) walk(child);
  })(tree.root);
  img.alt = `${label}: ${texts.join(', ')}`;
  return img;
}

// One drawing at a time; changes meanwhile ask for one more round after it, so
// updates faster than the host draws never leave the pictures half done.
async function redraw() {
  if (busy) {
    again = true;
    return;
  }
  busy = true;
  try {
    do {
      again = false;
      await draw();
    } while (again);
  } finally {
    busy = false;
  }
}

async function draw() {
  const banner = document.getElementById('activity-banner');
  const island = document.getElementById('island');
  const state = document.getElementById('activity-state');
  document.getElementById('activity-start').disabled = Boolean(running);
  document.getElementById('activity-end').disabled = !running;
  const lock = document.querySelector('.lockscreen');
  lock.dataset.activity = running ? 'running' : 'none';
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

export function wireActivity() {
  for (const radio of document.querySelectorAll('input[name="island"]')) radio.addEventListener('change', redraw);
  const error = document.getElementById('activity-error');
  document.getElementById('activity-start').addEventListener('click', async () => {
    try {
      running = await post('/api/activity/start', {});
      error.textContent = '';
      redraw();
    } catch (e) {
      error.textContent = e.message;
    }
  });
  document.getElementById('activity-end').addEventListener('click', async () => {
    try {
      await post('/api/activity/end', {});
      running = null;
      error.textContent = '';
      redraw();
    } catch (e) {
      error.textContent = e.message;
    }
  });
}
