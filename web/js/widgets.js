// Widget pictures: one card per placement, drawn by the host as SVG at the
// family's size in points (one CSS pixel per point), with a button over every
// tap target of its laid-out tree and a text alternative from the tree's texts.
import { getJson, post } from './api.js';
import { t, pictureLocale } from './i18n.js';

// Sizes in points, used until the laid-out tree says.
const FAMILY_SIZES = {
  systemSmall: [158, 158], systemMedium: [338, 158], systemLarge: [338, 354],
  systemExtraLarge: [715.5, 342], accessoryCircular: [72, 72], accessoryRectangular: [160, 72],
  accessoryInline: [234, 26],
};
const FAMILY_ORDER = Object.keys(FAMILY_SIZES);

const TREE_AGE_MS = 10_000;
const cards = new Map();  // placement id -> card
let names = new Map();    // kind -> display name
let appearance = 'light';
let onTap = () => {};
let beforeClean = async () => true;

export function isAccessory(family) { return family.startsWith('accessory'); }

// Where a placement goes: the phone, the tablet or the lock screen.
function containerFor(family) {
  if (isAccessory(family)) return document.getElementById('accessory-widgets');
  if (family === 'systemExtraLarge') return document.getElementById('tablet-widgets');
  return document.getElementById('phone-widgets');
}

export function configure({ catalogue, tapHandler, cleanHandler }) {
  names = new Map((catalogue?.widgets ?? []).map((w) => [w.kind, w.displayName]));
  onTap = tapHandler;
  if (cleanHandler) beforeClean = cleanHandler;
}

export function setAppearance(value) {
  appearance = value;
  redrawAll();
}

// Lays the cards out anew for this list of placements (kept cards keep their pictures).
export function showPlacements(placements) {
  const wanted = new Set(placements.map((p) => p.id));
  for (const [id, card] of cards) {
    if (!wanted.has(id)) {
      card.root.remove();
      cards.delete(id);
    }
  }
  const sorted = [...placements].sort((a, b) =>
    FAMILY_ORDER.indexOf(a.family) - FAMILY_ORDER.indexOf(b.family));
  for (const p of sorted) {
    let card = cards.get(p.id);
    if (!card) {
      card = makeCard(p);
      cards.set(p.id, card);
    }
    containerFor(p.family).append(card.root);
    card.placement = p;
    if (p.entry && !card.drawn) refreshCard(card);
    card.root.dataset.entryDate = p.entry?.date ?? '';
  }
}

// New entries arrived for these placements.
export function entriesChanged(placements, ids) {
  const changed = new Set(ids);
  for (const p of placements) {
    const card = cards.get(p.id);
    if (!card) continue;
    card.placement = p;
    card.root.dataset.entryDate = p.entry?.date ?? '';
    if (changed.has(p.id) || !card.drawn) refreshCard(card);
  }
}

// Settings or appearance changed: pictures and trees anew.
export function redrawAll() {
  for (const card of cards.values()) {
    card.treeStale = true;
    refreshCard(card);
  }
}

function makeCard(p) {
  const root = document.createElement('figure');
  root.className = `widget family-${p.family}`;
  root.dataset.id = p.id;
  root.dataset.kind = p.kind;
  root.dataset.family = p.family;
  const [w, h] = FAMILY_SIZES[p.family] ?? [158, 158];
  const frame = document.createElement('div');
  frame.className = 'picture';
  frame.style.width = `${w}px`;
  frame.style.height = `${h}px`;
  const img = document.createElement('img');
  img.alt = t('home.waiting');
  img.width = w;
  img.height = h;
  img.draggable = false;
  frame.append(img);
  const caption = document.createElement('figcaption');
  caption.textContent = `${names.get(p.kind) ?? p.kind} · ${t(`family.${p.family}`)}`;
  root.append(frame, caption);
  const card = { root, frame, img, caption, placement: p, tree: null, drawn: false, busy: false, again: false, treeAt: 0, treeStale: true, canvas: [w, h] };
  img.addEventListener('click', (ev) => {
    const [cw, ch] = card.canvas;
    const x = (ev.offsetX * cw) / img.clientWidth;
    const y = (ev.offsetY * ch) / img.clientHeight;
    tap(card, x, y);
  });
  return card;
}

function withBackground(card) { return !isAccessory(card.placement.family); }

async function tap(card, x, y) {
  // The target under the point, as the host will find it (topmost first): a clean may be asked about first.
  const region = (card.tree?.hitRegions ?? []).find((r) => inside(r.rect, x, y));
  if (region && !(await beforeClean(region.target))) return;
  try {
    const result = await post(`/api/placements/${encodeURIComponent(card.placement.id)}/tap`,
      { x, y, background: withBackground(card), locale: card.locale ?? pictureLocale() });
    onTap(result, card.placement);
  } catch (error) {
    onTap({ action: 'error', target: error.message }, card.placement);
  }
}

// Fetches the laid-out tree and the picture for the current entry, settings and
// appearance. One fetch per card at a time: a change meanwhile asks for one more
// round once it is done, so a slow host never leaves a card half drawn.
async function refreshCard(card) {
  if (!card.placement.entry) return;
  if (document.hidden) {
    card.stale = true;
    return;
  }
  if (card.busy) {
    card.again = true;
    return;
  }
  card.busy = true;
  try {
    do {
      card.again = false;
      await drawCard(card);
    } while (card.again);
  } finally {
    card.busy = false;
  }
}

async function drawCard(card) {
  const p = card.placement;
  const drawnAs = appearance;
  const locale = pictureLocale();
  const query = `appearance=${drawnAs}&background=${withBackground(card)}&locale=${locale}`;
  const base = `/api/placements/${encodeURIComponent(p.id)}`;
  try {
    const url = `${base}/picture.svg?${query}&v=${Date.now()}`;
    const next = new Image();
    next.src = url;
    // The tree gives the tap targets (they move only with the settings) and the
    // text alternative; asked for anew after a settings or appearance change and
    // otherwise at most every TREE_AGE_MS, which halves what a page costs the host.
    const wantTree = card.treeStale || !card.tree || Date.now() - card.treeAt > TREE_AGE_MS;
    const [tree] = await Promise.all([wantTree ? getJson(`${base}/tree?${query}`) : null, next.decode()]);
    if (tree) {
      applyTree(card, tree);
      card.treeAt = Date.now();
      card.treeStale = false;
    }
    card.img.src = url;
    card.drawn = true;
    card.stale = false;
    card.root.dataset.drawn = 'true';
    card.root.dataset.pictureEntry = p.entry?.date ?? '';
    card.root.dataset.appearance = drawnAs;
    card.root.dataset.locale = locale;
    card.locale = locale;
  } catch (error) {
    // The next entry or settings change draws it again; said once per card.
    if (!card.failed) console.warn(`Widget ${p.id}: ${error.message}`);
    card.failed = true;
  }
}

// A hidden tab draws nothing; it catches up when shown again.
document.addEventListener('visibilitychange', () => {
  if (document.hidden) return;
  for (const card of cards.values()) if (card.stale || !card.drawn) refreshCard(card);
});

function textsOf(node, out) {
  if (!node) return out;
  if (typeof node.text === 'string' && node.text.trim()) out.push(node.text.trim());
  for (const child of node.children ?? []) textsOf(child, out);
  return out;
}

function gaugesOf(node, out) {
  if (!node) return out;
  if (node.kind === 'gauge' && Number.isFinite(node.value)) out.push(`${Math.round(node.value * 100)}%`);
  for (const child of node.children ?? []) gaugesOf(child, out);
  return out;
}

function regionLabel(region) {
  if (region.type === 'intent') return t('widget.refresh');
  const action = String(region.target).split('?')[1] ?? region.target;
  return t(`link.${action}`);
}

function applyTree(card, tree) {
  const [w, h] = tree.canvas ?? card.canvas;
  card.canvas = [w, h];
  card.tree = tree;
  card.frame.style.width = `${w}px`;
  card.frame.style.height = `${h}px`;
  card.img.width = w;
  card.img.height = h;
  const name = names.get(card.placement.kind) ?? card.placement.kind;
  const texts = textsOf(tree.root, []);
  // A picture without words (a circular gauge) is told by its gauges' values.
  if (!texts.length) gaugesOf(tree.root, texts);
  card.img.alt = t('widget.picture', `${name} (${t(`family.${card.placement.family}`)})`, texts.join(', '));
  for (const old of card.frame.querySelectorAll('button.hit')) old.remove();
  // Topmost first in the tree; kept in reading order (top to bottom, left to right) for Tab.
  const topmostFirst = tree.hitRegions ?? [];
  const regions = [...topmostFirst].sort((a, b) => a.rect[1] - b.rect[1] || a.rect[0] - b.rect[0]);
  for (const region of regions) {
    const [x, y, rw, rh] = region.rect;
    const [px, py] = reachablePoint(region, topmostFirst.slice(0, topmostFirst.indexOf(region)));
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'hit';
    button.style.left = `${x}px`;
    button.style.top = `${y}px`;
    button.style.width = `${rw}px`;
    button.style.height = `${rh}px`;
    button.dataset.target = region.target;
    button.setAttribute('aria-label', t('widget.tapTarget', name, regionLabel(region)));
    button.addEventListener('click', () => tap(card, px, py));
    card.frame.append(button);
  }
}

function inside([x, y, w, h], px, py) { return px >= x && py >= y && px <= x + w && py <= y + h; }

// A point of the region that no region above it covers (its centre when free),
// so that a key press reaches this target as a click there would.
function reachablePoint(region, above) {
  const [x, y, w, h] = region.rect;
  const steps = [0.5, 0.25, 0.75, 0.1, 0.9];
  for (const fy of steps) {
    for (const fx of steps) {
      const px = x + w * fx;
      const py = y + h * fy;
      if (!above.some((r) => inside(r.rect, px, py))) return [px, py];
    }
  }
  return [x + w / 2, y + h / 2];
}

// The page's language changed: captions and labels anew.
export function relabel() {
  for (const card of cards.values()) {
    card.caption.textContent = `${names.get(card.placement.kind) ?? card.placement.kind} · ${t(`family.${card.placement.family}`)}`;
    if (card.tree) applyTree(card, card.tree);
  }
  // The pictures speak the page's language too.
  redrawAll();
}
