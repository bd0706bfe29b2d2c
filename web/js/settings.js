// The settings the main application writes, written here through the host
// with the host's own validation: what it refuses is shown by the field.
import { getJson, post } from './api.js';
import { t } from './i18n.js';

const GROUPS = [
  ['settings.memory', ['preventCleanRAMFromWidget', 'cleanRAMInDeepModeFromWidget', 'dashboardCleansWithoutAsking',
    'isInactiveRAMHide', 'isReleasableSTORAGEShow']],
  ['settings.colours', ['widgetBackgroundColor', 'widgetChartsColor', 'widgetLabelsColor', 'widgetIconsColor']],
  ['settings.refresh', ['refreshSeconds']],
  ['settings.notifications', ['ramLocalNotification', 'usedRamPercentForNotification', 'tempLocalNotification',
    'tempLocalNotificationThermalState', 'allLocalNotification']],
];
// What a colour picker shows while the key is unset (the picker needs some colour).
const COLOUR_FALLBACK = {
  widgetBackgroundColor: '#ffffff', widgetChartsColor: '#34c759', widgetLabelsColor: '#000000', widgetIconsColor: '#000000',
};

let keys = new Map();
const fields = new Map();  // key -> {set(value), error}
let hostLocale = '';

// The stored values as last read from the host, by key.
const stored = new Map();

// A stored boolean as the extension reads it: true, or a number that is not zero.
const isOn = (v) => v === true || (typeof v === 'number' && v !== 0);

function storedValue(entry) {
  const s = entry?.stored;
  if (!s) return null;
  if (s.archive?.type === 'colour') return s.archive.hex;
  if (s.archive?.type === 'int-list') return s.archive.value;
  return s.value;
}

// Writes the value; "Saved" only for what the host kept, its reason otherwise.
async function write(key, value, status) {
  status.textContent = '';
  status.classList.remove('ok');
  delete status.dataset.refused;
  try {
    await post(`/api/settings/${encodeURIComponent(key)}`, { value });
    status.textContent = t('settings.saved');
    status.classList.add('ok');
    return true;
  } catch (error) {
    refuse(status, error.message);
    return false;
  }
}

function refuse(status, reason) {
  status.classList.remove('ok');
  status.dataset.refused = 'true';
  status.textContent = reason;
}

function row(key, control, extra = []) {
  const wrap = document.createElement('div');
  wrap.className = `setting setting-${key}`;
  wrap.dataset.key = key;
  const status = document.createElement('span');
  status.className = 'status';
  status.setAttribute('role', 'alert');
  status.id = `status-${key}`;
  wrap.append(control, ...extra, status);
  return { wrap, status };
}

function labelled(key, input, after = false) {
  const label = document.createElement('label');
  const text = document.createElement('span');
  text.textContent = t(`set.${key}`);
  if (after) label.append(input, text);
  else label.append(text, input);
  return label;
}

function booleanField(key) {
  const input = document.createElement('input');
  input.type = 'checkbox';
  input.id = `set-${key}`;
  const { wrap, status } = row(key, labelled(key, input, true));
  input.addEventListener('change', () => write(key, input.checked, status));
  return { wrap, set: (v) => { input.checked = isOn(v); } };
}

function colourField(key) {
  const input = document.createElement('input');
  input.type = 'color';
  input.id = `set-${key}`;
  const reset = document.createElement('button');
  reset.type = 'button';
  reset.textContent = key === 'widgetChartsColor' ? t('settings.automatic') : t('settings.default');
  const { wrap, status } = row(key, labelled(key, input), [reset]);
  input.addEventListener('change', () => write(key, input.value, status));
  reset.addEventListener('click', () => write(key, null, status));
  return {
    wrap,
    set: (v) => {
      const custom = typeof v === 'string' && v.length >= 7 && !(key === 'widgetChartsColor' && /^#0{6}00$/i.test(v));
      input.value = custom ? v.slice(0, 7).toLowerCase() : COLOUR_FALLBACK[key];
      wrap.dataset.custom = String(custom);
    },
  };
}

// A number field: what is not a number in range is refused here with its reason
// (the host refuses it too); only "Default" removes the key.
function numberField(key, min, max) {
  const input = document.createElement('input');
  input.type = 'number';
  input.id = `set-${key}`;
  input.min = String(min);
  input.max = String(max);
  input.step = 'any';
  input.placeholder = keys.get(key)?.default ?? '';
  const save = document.createElement('button');
  save.type = 'button';
  save.textContent = t('settings.save');
  const reset = document.createElement('button');
  reset.type = 'button';
  reset.textContent = t('settings.default');
  const { wrap, status } = row(key, labelled(key, input), [save, reset]);
  input.setAttribute('aria-describedby', status.id);
  const send = () => {
    const number = Number(input.value);
    if (input.validity.badInput || input.value.trim() === '' || !Number.isFinite(number) || number < min || number > max) {
      input.setAttribute('aria-invalid', 'true');
      refuse(status, t(`range.${key}`));
      return;
    }
    input.removeAttribute('aria-invalid');
    write(key, number, status);
  };
  save.addEventListener('click', send);
  reset.addEventListener('click', () => {
    input.value = '';
    input.removeAttribute('aria-invalid');
    write(key, null, status);
  });
  input.addEventListener('keydown', (ev) => { if (ev.key === 'Enter') { ev.preventDefault(); send(); } });
  return { wrap, set: (v) => { if (document.activeElement !== input) input.value = v ?? ''; } };
}

function thermalField(key) {
  const fieldset = document.createElement('fieldset');
  const legend = document.createElement('legend');
  legend.textContent = t(`set.${key}`);
  fieldset.append(legend);
  const boxes = [0, 1, 2, 3].map((state) => {
    const input = document.createElement('input');
    input.type = 'checkbox';
    input.value = String(state);
    input.id = `set-${key}-${state}`;
    const label = document.createElement('label');
    label.append(input, ` ${t(`thermal.${state}`)}`);
    fieldset.append(label);
    return input;
  });
  const { wrap, status } = row(key, fieldset);
  for (const box of boxes) {
    box.addEventListener('change', () => write(key, boxes.filter((b) => b.checked).map((b) => b.value).join(','), status));
  }
  return { wrap, set: (v) => { for (const b of boxes) b.checked = Array.isArray(v) && v.includes(Number(b.value)); } };
}

function fieldFor(key) {
  const kind = keys.get(key)?.kind ?? '';
  if (key === 'tempLocalNotificationThermalState') return thermalField(key);
  if (key === 'refreshSeconds') return numberField(key, 1, 86400);
  if (key === 'usedRamPercentForNotification') return numberField(key, 1, 100);
  if (kind.includes('colour')) return colourField(key);
  return booleanField(key);
}

export function setHostLocale(locale) { hostLocale = locale; }

export async function buildSettings() {
  const form = document.getElementById('settings-form');
  let answer;
  try {
    answer = await getJson('/api/settings');
  } catch (error) {
    form.textContent = error.message;
    return;
  }
  keys = new Map(answer.keys.map((k) => [k.key, k]));
  fields.clear();
  const sections = GROUPS.map(([title, list]) => {
    const section = document.createElement('fieldset');
    section.className = 'group';
    const legend = document.createElement('legend');
    legend.textContent = t(title);
    section.append(legend);
    for (const key of list) {
      if (!keys.has(key)) continue;
      const field = fieldFor(key);
      fields.set(key, field);
      section.append(field.wrap);
    }
    return section;
  });
  const config = document.createElement('fieldset');
  config.className = 'group';
  config.id = 'config-source';
  form.replaceChildren(...sections, config);
  const note = document.createElement('p');
  note.className = 'hint';
  note.id = 'widget-language';
  note.textContent = hostLocale ? t('settings.widgetLanguage', hostLocale) : '';
  form.append(note);
  applyValues(answer);
  buildConfigSource(config);
}

function applyValues(answer) {
  stored.clear();
  for (const entry of answer.keys) {
    const value = storedValue(entry);
    stored.set(entry.key, value);
    fields.get(entry.key)?.set(value);
  }
}

// Whether a stored boolean is on.
export function storedFlag(key) { return isOn(stored.get(key)); }

export async function refreshSettings() {
  if (!fields.size) return buildSettings();
  try {
    applyValues(await getJson('/api/settings'));
  } catch { /* the next change reads again */ }
}

async function buildConfigSource(box) {
  const legend = document.createElement('legend');
  legend.textContent = t('settings.config');
  box.replaceChildren(legend);
  let source;
  try {
    source = await getJson('/api/config/source');
  } catch (error) {
    box.append(error.message);
    return;
  }
  const info = document.createElement('p');
  info.textContent = `${t('config.channel')}: ${source.channel} (${source.document}). ${source.cached ? t('config.cached') : t('config.notCached')}`;
  box.append(info);
  const inputs = {};
  for (const [name, label, secret, stored] of [['baseAddress', 'config.baseAddress', false, 'configurationsBaseAddress'],
    ['masterKey', 'config.masterKey', true, 'configurationsMasterLinkKey'],
    ['developKey', 'config.developKey', true, 'configurationsDevelopLinkKey']]) {
    const isSet = source[stored] === 'set';
    const input = document.createElement('input');
    input.type = secret ? 'password' : 'url';
    input.id = `config-${name}`;
    input.autocomplete = 'off';
    if (secret) {
      input.placeholder = t('config.keyPlaceholder');
      input.title = isSet ? t('config.keySet') : t('config.keyUnset');
    } else {
      input.value = source.configurationsBaseAddress ?? '';
    }
    inputs[name] = input;
    const l = document.createElement('label');
    const span = document.createElement('span');
    span.textContent = secret ? `${t(label)} (${isSet ? t('config.keySet') : t('config.keyUnset')})` : t(label);
    l.append(span, input);
    box.append(l);
  }
  const save = document.createElement('button');
  save.type = 'button';
  save.textContent = t('settings.save');
  const status = document.createElement('span');
  status.className = 'status';
  status.setAttribute('role', 'alert');
  box.append(save, status);
  save.addEventListener('click', async () => {
    const body = { baseAddress: inputs.baseAddress.value.trim() };
    for (const k of ['masterKey', 'developKey']) if (inputs[k].value) body[k] = inputs[k].value;
    try {
      await post('/api/config/source', body);
      status.textContent = t('settings.saved');
      buildConfigSource(box);
    } catch (error) {
      status.textContent = error.message;
    }
  });
}
