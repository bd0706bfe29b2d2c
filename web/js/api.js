// The host's HTTP API: JSON in and out, the per-start token on every POST. Reads (and the
// pictures and the event stream) go with the session cookie the browser sends by itself.
let token = document.querySelector('meta[name="sysvane-token"]')?.content ?? '';

// A restarted host has a new token: read it from its page again (same origin only).
export async function refreshToken() {
  const response = await fetch('/', { cache: 'no-store' });
  if (!response.ok) return;
  const page = new DOMParser().parseFromString(await response.text(), 'text/html');
  const fresh = page.querySelector('meta[name="sysvane-token"]')?.content;
  if (fresh) token = fresh;
}

export class ApiError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

async function answer(response) {
  const text = await response.text();
  let body = null;
  try { body = text ? JSON.parse(text) : null; } catch { body = null; }
  if (!response.ok) throw new ApiError(response.status, body?.error ?? `${response.status} ${response.statusText}`);
  return body;
}

export async function getJson(path) {
  return answer(await fetch(path, { headers: { Accept: 'application/json' }, cache: 'no-store' }));
}

export async function post(path, body = {}) {
  return answer(await fetch(path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Sysvane-Token': token },
    body: JSON.stringify(body),
  }));
}
