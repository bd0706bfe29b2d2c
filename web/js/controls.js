// The control centre: the five controls as the host builds them now; a toggle
// flips, a button runs its action.
import { getJson, post } from './api.js';
import { t } from './i18n.js';

let busyPoll = null;
let beforeClean = async () => true;
// The clean toggle of the clean that runs now, when this page saw it start.
let runningClean = null;

// The clean each toggle runs, as its link names it.
const CLEANS = { WEC_RAM_CLEAN: 'sysvane://action?cleanRam', WEC_RAM_DEEP_CLEAN: 'sysvane://action?deepCleanRam' };
const TOGGLE_OF_INTENT = {
  RAMCleanIntent: 'WEC_RAM_CLEAN', RAMCleanSetValueIntent: 'WEC_RAM_CLEAN',
  RAMDeepCleanIntent: 'WEC_RAM_DEEP_CLEAN', RAMDeepCleanSetValueIntent: 'WEC_RAM_DEEP_CLEAN',
};

export function setCleanHandler(handler) { beforeClean = handler; }

// Both toggles read the cleaner's busy state; only the one whose clean runs lights up.
export function cleanRunning(intent) {
  if (intent in TOGGLE_OF_INTENT) runningClean = TOGGLE_OF_INTENT[intent];
}
export function cleanEnded() { runningClean = null; }

export async function refreshControls() {
  const list = document.getElementById('control-list');
  let controls;
  try {
    controls = await getJson('/api/controls');
  } catch (error) {
    list.textContent = error.message;
    return;
  }
  list.replaceChildren(...controls.map(controlElement));
}

function controlElement(c) {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = `control ${c.template}`;
  button.dataset.kind = c.kind;
  const title = document.createElement('span');
  title.className = 'control-title';
  title.textContent = c.title || c.displayName;
  const label = document.createElement('span');
  label.className = 'control-label';
  const on = Boolean(c.isOn) && !(c.kind in CLEANS && runningClean && runningClean !== c.kind);
  if (c.template === 'toggle') {
    button.setAttribute('role', 'switch');
    button.setAttribute('aria-checked', String(on));
    label.textContent = c.label || (on ? t('controls.on') : t('controls.off'));
  } else {
    label.textContent = c.label && c.label !== title.textContent ? c.label : t('controls.run');
  }
  button.title = c.actionHint ?? '';
  button.append(title, label);
  button.addEventListener('click', async () => {
    if (c.kind in CLEANS && !on && !(await beforeClean(CLEANS[c.kind]))) return;
    button.disabled = true;
    try {
      await post(`/api/controls/${encodeURIComponent(c.kind)}`, {});
    } catch (error) {
      label.textContent = error.message;
    } finally {
      button.disabled = false;
    }
    watchWhileBusy();
  });
  return button;
}

// A toggle's clean says when it ends (the host reloads the controls); while it
// runs, the controls are read again now and then so their state shows.
export function watchWhileBusy() {
  refreshControls();
  if (busyPoll) return;
  let rounds = 0;
  busyPoll = setInterval(() => {
    rounds += 1;
    refreshControls();
    if (rounds >= 120) stopWatching();
  }, 500);
}

export function stopWatching() {
  if (busyPoll) clearInterval(busyPoll);
  busyPoll = null;
  refreshControls();
}
