// The page's own texts in English and German. The widgets' texts come from the
// host, drawn in the page's language.
const strings = {
  en: {
    'nav.home': 'Home screen', 'nav.lock': 'Lock screen', 'nav.controls': 'Control centre',
    'nav.notifications': 'Notifications', 'nav.settings': 'Settings',
    'ui.theme': 'Appearance', 'ui.themeAuto': 'Automatic', 'ui.themeLight': 'Light', 'ui.themeDark': 'Dark',
    'ui.language': 'Language',
    'conn.live': 'Live', 'conn.connecting': 'Connecting…', 'conn.lost': 'Reconnecting…',
    'conn.refused': 'Open Sysvane again: sysvane open',
    'home.phone': 'Phone', 'home.tablet': 'Tablet',
    'home.hint': 'Click a widget as you would tap it; Tab reaches every tap target.',
    'home.waiting': 'Waiting for the first entry…',
    'widget.tapTarget': '{0}: {1}', 'widget.refresh': 'Refresh', 'widget.picture': '{0}, {1}',
    'family.systemSmall': 'small', 'family.systemMedium': 'medium', 'family.systemLarge': 'large',
    'family.systemExtraLarge': 'extra large', 'family.accessoryCircular': 'circular',
    'family.accessoryRectangular': 'rectangular', 'family.accessoryInline': 'inline',
    'tap.reload': 'Refreshing the widgets…', 'tap.none': 'Nothing to tap there.',
    'tap.link': 'Opened {0}', 'tap.failed': 'The tap failed: {0}',
    'link.showCpu': 'Processor', 'link.showStorage': 'Storage', 'link.showBattery': 'Battery',
    'link.showNetwork': 'Network', 'link.showDevice': 'Device', 'link.showRam': 'Memory',
    'link.cleanRam': 'Clean memory', 'link.deepCleanRam': 'Deep clean',
    'activity.island': 'Island', 'activity.compact': 'Compact', 'activity.minimal': 'Minimal',
    'activity.expanded': 'Expanded', 'activity.start': 'Start live activity', 'activity.end': 'End live activity',
    'activity.none': 'No live activity is running.', 'activity.running': 'Live activity running since {0}.',
    'activity.ended': 'The live activity ended.', 'activity.endedLimit': 'The live activity ended after 8 hours.',
    'activity.lockBanner': 'Lock-screen banner of the live activity',
    'activity.islandPicture': 'Island ({0}) of the live activity',
    'controls.on': 'On', 'controls.off': 'Off', 'controls.run': 'Open',
    'feed.allow': 'Allow', 'feed.deny': 'Deny', 'feed.delivered': 'Delivered', 'feed.pending': 'Pending',
    'feed.empty': 'Nothing yet.', 'feed.allowed': 'Notifications are allowed.',
    'feed.denied': 'Notifications are turned off.', 'feed.notDetermined': 'Notifications are not decided yet.',
    'feed.unavailable': 'This host does not offer the notification feed.',
    'feed.due': 'due {0}', 'feed.new': 'Notification: {0}',
    'settings.memory': 'Memory and storage', 'settings.colours': 'Widget colours', 'settings.refresh': 'Refresh',
    'settings.notifications': 'Notifications', 'settings.config': 'Configuration source',
    'settings.default': 'Default', 'settings.automatic': 'Automatic', 'settings.save': 'Save',
    'settings.saved': 'Saved.', 'settings.widgetLanguage': 'The widgets speak this page\'s language (the host\'s own is {0}).',
    'set.preventCleanRAMFromWidget': 'Memory areas open the memory screen instead of cleaning',
    'set.cleanRAMInDeepModeFromWidget': 'Clean from a widget in deep mode',
    'set.isInactiveRAMHide': 'Count inactive memory as free',
    'set.isReleasableSTORAGEShow': 'Show releasable storage apart',
    'set.widgetBackgroundColor': 'Background', 'set.widgetChartsColor': 'Charts',
    'set.widgetLabelsColor': 'Labels', 'set.widgetIconsColor': 'Icons',
    'set.refreshSeconds': 'Refresh the widgets every (seconds)',
    'set.ramLocalNotification': 'Warn when memory use is high',
    'set.usedRamPercentForNotification': 'Memory use that warns (%)',
    'set.tempLocalNotification': 'Warn about the thermal state',
    'set.tempLocalNotificationThermalState': 'Thermal states that warn',
    'set.allLocalNotification': 'Also warn during quiet hours (23:00–06:59)',
    'thermal.0': 'Nominal', 'thermal.1': 'Fair', 'thermal.2': 'Serious', 'thermal.3': 'Critical',
    'config.channel': 'Channel', 'config.baseAddress': 'Base address', 'config.masterKey': 'Store channel link key',
    'config.developKey': 'Develop channel link key', 'config.keySet': 'set', 'config.keyUnset': 'not set',
    'config.cached': 'A downloaded document is cached.', 'config.notCached': 'No downloaded document is cached; the packaged one is used.',
    'config.keyPlaceholder': 'leave empty to keep', 'config.unavailable': 'This host does not offer the configuration source.',
    'screen.back': '← Back', 'screen.noEntry': 'No entry yet.',
    'clean.title': 'Cleaning memory', 'clean.close': 'OK', 'clean.working': 'Working…',
    'clean.blocks': '{0} of {1} blocks', 'clean.done': 'Done.',
    'ask.text': 'A clean fills this computer\'s memory on purpose, so that the system writes out what it can and drops its caches: '
      + 'it claims {0} ({1} blocks of {2}, always leaving at least {3} free), then gives it all back. '
      + 'It does this {4} time(s), for at least {5} s; other programs may slow down meanwhile.',
    'ask.never': 'Do not ask again', 'ask.cancel': 'Cancel', 'ask.go': 'Clean',
    'set.dashboardCleansWithoutAsking': 'Clean without asking first',
    'range.refreshSeconds': 'Give a number of seconds from 1 to 86,400 (one day).',
    'range.usedRamPercentForNotification': 'Give a percentage from 1 to 100.',
    'fig.used': 'Used', 'fig.free': 'Free', 'fig.total': 'Total', 'fig.active': 'Active', 'fig.inactive': 'Inactive',
    'fig.wire': 'Wired', 'fig.compressor': 'Compressed', 'fig.purgeable': 'Purgeable', 'fig.free+inactive': 'Free + inactive',
    'fig.pressure': 'Pressure', 'fig.releasable': 'Releasable', 'fig.system': 'System', 'fig.user': 'User',
    'fig.idle': 'Idle', 'fig.nice': 'Nice', 'fig.totalUsed': 'In use', 'fig.level': 'Charge',
    'fig.wifiReceived': 'Wi-Fi received', 'fig.wifiSent': 'Wi-Fi sent', 'fig.wirelessWanDataReceived': 'Cellular received',
    'fig.wirelessWanDataSent': 'Cellular sent', 'fig.wiredReceived': 'Wired received', 'fig.wiredSent': 'Wired sent',
    'fig.yes': 'yes', 'fig.no': 'no', 'fig.date': 'Sampled at',
  },
  de: {
    'nav.home': 'Home-Bildschirm', 'nav.lock': 'Sperrbildschirm', 'nav.controls': 'Kontrollzentrum',
    'nav.notifications': 'Mitteilungen', 'nav.settings': 'Einstellungen',
    'ui.theme': 'Darstellung', 'ui.themeAuto': 'Automatisch', 'ui.themeLight': 'Hell', 'ui.themeDark': 'Dunkel',
    'ui.language': 'Sprache',
    'conn.live': 'Live', 'conn.connecting': 'Verbinde …', 'conn.lost': 'Verbinde erneut …',
    'conn.refused': 'Sysvane erneut öffnen: sysvane open',
    'home.phone': 'Telefon', 'home.tablet': 'Tablet',
    'home.hint': 'Klicke auf ein Widget wie auf einen Fingertipp; mit Tab erreichst du jedes Tippziel.',
    'home.waiting': 'Warte auf den ersten Eintrag …',
    'widget.tapTarget': '{0}: {1}', 'widget.refresh': 'Aktualisieren', 'widget.picture': '{0}, {1}',
    'family.systemSmall': 'klein', 'family.systemMedium': 'mittel', 'family.systemLarge': 'groß',
    'family.systemExtraLarge': 'extragroß', 'family.accessoryCircular': 'rund',
    'family.accessoryRectangular': 'rechteckig', 'family.accessoryInline': 'einzeilig',
    'tap.reload': 'Die Widgets werden aktualisiert …', 'tap.none': 'Dort ist nichts zum Tippen.',
    'tap.link': '{0} geöffnet', 'tap.failed': 'Das Tippen ist fehlgeschlagen: {0}',
    'link.showCpu': 'Prozessor', 'link.showStorage': 'Speicherplatz', 'link.showBattery': 'Batterie',
    'link.showNetwork': 'Netzwerk', 'link.showDevice': 'Gerät', 'link.showRam': 'Arbeitsspeicher',
    'link.cleanRam': 'Arbeitsspeicher bereinigen', 'link.deepCleanRam': 'Tiefenreinigung',
    'activity.island': 'Insel', 'activity.compact': 'Kompakt', 'activity.minimal': 'Minimal',
    'activity.expanded': 'Erweitert', 'activity.start': 'Live-Aktivität starten', 'activity.end': 'Live-Aktivität beenden',
    'activity.none': 'Keine Live-Aktivität läuft.', 'activity.running': 'Live-Aktivität läuft seit {0}.',
    'activity.ended': 'Die Live-Aktivität wurde beendet.', 'activity.endedLimit': 'Die Live-Aktivität endete nach 8 Stunden.',
    'activity.lockBanner': 'Sperrbildschirm-Banner der Live-Aktivität',
    'activity.islandPicture': 'Insel ({0}) der Live-Aktivität',
    'controls.on': 'Ein', 'controls.off': 'Aus', 'controls.run': 'Öffnen',
    'feed.allow': 'Erlauben', 'feed.deny': 'Ablehnen', 'feed.delivered': 'Zugestellt', 'feed.pending': 'Ausstehend',
    'feed.empty': 'Noch nichts.', 'feed.allowed': 'Mitteilungen sind erlaubt.',
    'feed.denied': 'Mitteilungen sind ausgeschaltet.', 'feed.notDetermined': 'Über Mitteilungen ist noch nicht entschieden.',
    'feed.unavailable': 'Dieser Host bietet keine Mitteilungsliste an.',
    'feed.due': 'fällig {0}', 'feed.new': 'Mitteilung: {0}',
    'settings.memory': 'Arbeitsspeicher und Speicherplatz', 'settings.colours': 'Widget-Farben', 'settings.refresh': 'Aktualisierung',
    'settings.notifications': 'Mitteilungen', 'settings.config': 'Quelle der Konfiguration',
    'settings.default': 'Standard', 'settings.automatic': 'Automatisch', 'settings.save': 'Sichern',
    'settings.saved': 'Gesichert.', 'settings.widgetLanguage': 'Die Widgets sprechen die Sprache dieser Seite (die des Hosts ist {0}).',
    'set.preventCleanRAMFromWidget': 'Speicherbereiche öffnen den Speicherbildschirm statt zu bereinigen',
    'set.cleanRAMInDeepModeFromWidget': 'Aus dem Widget gründlich bereinigen',
    'set.isInactiveRAMHide': 'Inaktiven Speicher als frei zählen',
    'set.isReleasableSTORAGEShow': 'Freigebbaren Speicherplatz getrennt zeigen',
    'set.widgetBackgroundColor': 'Hintergrund', 'set.widgetChartsColor': 'Diagramme',
    'set.widgetLabelsColor': 'Beschriftung', 'set.widgetIconsColor': 'Symbole',
    'set.refreshSeconds': 'Widgets aktualisieren alle (Sekunden)',
    'set.ramLocalNotification': 'Bei hoher Speicherauslastung warnen',
    'set.usedRamPercentForNotification': 'Warnen ab Speicherauslastung (%)',
    'set.tempLocalNotification': 'Vor dem thermischen Zustand warnen',
    'set.tempLocalNotificationThermalState': 'Thermische Zustände, die warnen',
    'set.allLocalNotification': 'Auch in der Ruhezeit warnen (23:00–06:59)',
    'thermal.0': 'Normal', 'thermal.1': 'Mäßig', 'thermal.2': 'Ernst', 'thermal.3': 'Kritisch',
    'config.channel': 'Kanal', 'config.baseAddress': 'Basisadresse', 'config.masterKey': 'Link-Schlüssel des Store-Kanals',
    'config.developKey': 'Link-Schlüssel des Entwicklungskanals', 'config.keySet': 'gesetzt', 'config.keyUnset': 'nicht gesetzt',
    'config.cached': 'Ein heruntergeladenes Dokument ist zwischengespeichert.',
    'config.notCached': 'Kein heruntergeladenes Dokument; das mitgelieferte wird verwendet.',
    'config.keyPlaceholder': 'leer lassen zum Behalten', 'config.unavailable': 'Dieser Host bietet die Quelle der Konfiguration nicht an.',
    'screen.back': '← Zurück', 'screen.noEntry': 'Noch kein Eintrag.',
    'clean.title': 'Arbeitsspeicher wird bereinigt', 'clean.close': 'OK', 'clean.working': 'Arbeite …',
    'clean.blocks': '{0} von {1} Blöcken', 'clean.done': 'Fertig.',
    'ask.text': 'Eine Bereinigung füllt den Arbeitsspeicher dieses Computers absichtlich, damit das System auslagert, was es kann, '
      + 'und seine Zwischenspeicher leert: Sie belegt {0} ({1} Blöcke zu je {2}, lässt aber immer mindestens {3} frei) '
      + 'und gibt danach alles zurück. Das geschieht {4}-mal und dauert mindestens {5} s; andere Programme können währenddessen langsamer werden.',
    'ask.never': 'Nicht mehr fragen', 'ask.cancel': 'Abbrechen', 'ask.go': 'Bereinigen',
    'set.dashboardCleansWithoutAsking': 'Ohne Rückfrage bereinigen',
    'range.refreshSeconds': 'Gib eine Zahl von Sekunden von 1 bis 86.400 (ein Tag) an.',
    'range.usedRamPercentForNotification': 'Gib einen Prozentwert von 1 bis 100 an.',
    'fig.used': 'Belegt', 'fig.free': 'Frei', 'fig.total': 'Gesamt', 'fig.active': 'Aktiv', 'fig.inactive': 'Inaktiv',
    'fig.wire': 'Fest belegt', 'fig.compressor': 'Komprimiert', 'fig.purgeable': 'Löschbar', 'fig.free+inactive': 'Frei + inaktiv',
    'fig.pressure': 'Druck', 'fig.releasable': 'Freigebbar', 'fig.system': 'System', 'fig.user': 'Benutzer',
    'fig.idle': 'Leerlauf', 'fig.nice': 'Nice', 'fig.totalUsed': 'Ausgelastet', 'fig.level': 'Ladung',
    'fig.wifiReceived': 'WLAN empfangen', 'fig.wifiSent': 'WLAN gesendet', 'fig.wirelessWanDataReceived': 'Mobil empfangen',
    'fig.wirelessWanDataSent': 'Mobil gesendet', 'fig.wiredReceived': 'LAN empfangen', 'fig.wiredSent': 'LAN gesendet',
    'fig.yes': 'ja', 'fig.no': 'nein', 'fig.date': 'Erfasst um',
  },
};

const STORAGE_KEY = 'sysvane.language';
let language = 'en';

export function initialLanguage() {
  let stored = null;
  try { stored = localStorage.getItem(STORAGE_KEY); } catch { /* storage may be off */ }
  if (stored && strings[stored]) return stored;
  for (const tag of navigator.languages || [navigator.language || 'en']) {
    const base = String(tag).toLowerCase().split('-')[0];
    if (strings[base]) return base;
  }
  return 'en';
}

export function setLanguage(lang, remember = false) {
  language = strings[lang] ? lang : 'en';
  document.documentElement.lang = language;
  if (remember) {
    try { localStorage.setItem(STORAGE_KEY, language); } catch { /* storage may be off */ }
  }
  for (const el of document.querySelectorAll('[data-i18n]')) el.textContent = t(el.dataset.i18n);
}

export function currentLanguage() { return language; }

// The locale the host draws this page's pictures in.
const PICTURE_LOCALES = { en: 'en_US', de: 'de_DE' };
export function pictureLocale() { return PICTURE_LOCALES[language] ?? 'en_US'; }

// The text of `key` with {0}, {1}… filled in; English, then the key, where missing.
export function t(key, ...args) {
  const text = strings[language][key] ?? strings.en[key] ?? key;
  return text.replace(/\{(\d)\}/g, (_, i) => String(args[Number(i)] ?? ''));
}

export function formatTime(date) {
  return new Intl.DateTimeFormat(language, { hour: '2-digit', minute: '2-digit', second: '2-digit' }).format(date);
}

export function formatNumber(value, digits = 1) {
  return new Intl.NumberFormat(language, { maximumFractionDigits: digits }).format(value);
}

// Byte counts: memory in multiples of 1,024, storage and traffic in 1,000.
export function formatBytes(bytes, binary) {
  const base = binary ? 1024 : 1000;
  const units = ['bytes', 'KB', 'MB', 'GB', 'TB', 'PB'];
  let value = Number(bytes);
  if (!Number.isFinite(value)) return '–';
  let unit = 0;
  while (Math.abs(value) >= base && unit < units.length - 1) { value /= base; unit += 1; }
  return `${formatNumber(value, unit === 0 ? 0 : 1)} ${units[unit]}`;
}
