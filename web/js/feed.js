// The notification feed: what the host's notification centre delivered and
// what is pending, and its permission switch.
import { getJson, post } from './api.js';
import { t, formatTime } from './i18n.js';

let available = true;

function item(n, when) {
  const li = document.createElement('li');
  li.className = 'notification';
  li.dataset.identifier = n.identifier ?? '';
  const title = document.createElement('strong');
  title.textContent = n.title ?? '';
  const body = document.createElement('p');
  body.textContent = n.body ?? '';
  li.append(title, body);
  if (when) {
    const time = document.createElement('time');
    time.dateTime = when;
    time.textContent = formatTime(new Date(when));
    li.append(time);
  }
  return li;
}

function fill(list, items, dateOf, prefix) {
  if (!items.length) {
    const empty = document.createElement('li');
    empty.className = 'empty';
    empty.textContent = t('feed.empty');
    list.replaceChildren(empty);
    return;
  }
  list.replaceChildren(...items.map((n) => {
    const li = item(n, dateOf(n));
    if (prefix && li.querySelector('time')) li.querySelector('time').textContent = t(prefix, li.querySelector('time').textContent);
    return li;
  }));
}

export async function refreshFeed() {
  const permission = document.getElementById('notification-permission');
  let state;
  try {
    state = await getJson('/api/notifications');
  } catch (error) {
    available = error.status !== 404;
    permission.textContent = available ? error.message : t('feed.unavailable');
    return;
  }
  available = true;
  const authorization = state.authorization ?? 'notDetermined';
  permission.textContent = t(`feed.${authorization}`);
  permission.dataset.authorization = authorization;
  const delivered = [...(state.delivered ?? [])].sort((a, b) => String(b.deliveredAt).localeCompare(String(a.deliveredAt)));
  fill(document.getElementById('notification-feed'), delivered, (n) => n.deliveredAt);
  fill(document.getElementById('notification-pending'), state.pending ?? [], (n) => n.fireDate, 'feed.due');
}

// One delivered now (from the event stream): shown at once, the feed read again after.
export function delivered(event) {
  const list = document.getElementById('notification-feed');
  list.querySelector('.empty')?.remove();
  list.prepend(item(event, new Date().toISOString()));
  refreshFeed();
}

export function wireFeed() {
  for (const [id, allow] of [['notifications-allow', true], ['notifications-deny', false]]) {
    document.getElementById(id).addEventListener('click', async () => {
      try {
        await post('/api/notifications/authorization', { allow });
      } catch (error) {
        document.getElementById('notification-permission').textContent = error.message;
        return;
      }
      refreshFeed();
    });
  }
}
