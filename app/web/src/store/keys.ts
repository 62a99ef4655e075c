// Every key the front end stores a value under, in one place: two areas never share a key by accident,
// and the Settings resets name exactly what the areas write. Local storage unless marked IndexedDB.

// The library: its folders, the kept copy of the list, reading progress and the library view's choices.
export const ROOTS_KEY = "pagelin.roots";
export const ROOT_KEY = "pagelin.root";
export const DOWNLOAD_ROOT_KEY = "pagelin.downloadRoot";
export const NETWORK_ROOTS_KEY = "pagelin.library.networkRoots";
export const REMOTES_KEY = "pagelin.library.remotes";
export const INCLUDE_KEY = "pagelin.library.include";
export const LIBRARY_MIRROR_KEY = "pagelin.library";
/** IndexedDB: the full library list when local storage cannot hold it. */
export const KV_LIBRARY_KEY = "library";
/** The catalogue copies: given up when the mirror does not fit, and cleared with the library cache. */
export const CATALOGUE_KEYS = ["pagelin.catalog.index", "pagelin.catalog", "pagelin.catalog.ts"] as const;
export const EMPTY_STAMPS_KEY = "pagelin.library.empty";
export const PROGRESS_KEY = "pagelin.progress";
/** The chapter labels each series' progress was made against, by progress key: how progress follows its chapters. */
export const CHAPTER_LABELS_KEY = "pagelin.library.chapterLabels";
export const READING_LOG_KEY = "pagelin.readingLog";
export const LIBRARY_VIEW_KEY = "pagelin.library.view";
export const LIBRARY_SORT_KEY = "pagelin.library.sort";
export const LIBRARY_EXCLUDED_KEY = "pagelin.library.excluded";
export const SERIES_LAYOUT_KEY = "pagelin.series.volView";
export const recentSearchesKey = (scope: string) => `pagelin.recent.${scope}`;

// The reader: global defaults, and per-series records under a prefix.
export const READER_KEYS = {
  mode: "pagelin.reader.mode",
  direction: "pagelin.reader.direction",
  fit: "pagelin.reader.fit",
  zoom: "pagelin.reader.zoom",
  bg: "pagelin.reader.bg",
  spreadsSolo: "pagelin.reader.spreadsSolo",
  autoTurnSecs: "pagelin.reader.autoTurnSecs",
  pinBars: "pagelin.reader.pinBars",
  bookAnim: "pagelin.reader.bookAnim",
} as const;
export const READER_SERIES_PREFIX = "pagelin.reader.series.";

// Appearance.
export const THEME_KEYS = {
  theme: "pagelin.theme",
  custom: "pagelin.theme.custom",
  saved: "pagelin.theme.saved",
  autoPair: "pagelin.theme.autoPair",
  font: "pagelin.theme.font",
  uiScale: "pagelin.a11y.uiScale",
  reduceMotion: "pagelin.a11y.reduceMotion",
  contrast: "pagelin.a11y.contrast",
} as const;
export const BACKDROP_KEY = "pagelin.theme.backdrop";
export const BACKDROP_STATS_KEY = "pagelin.theme.backdrop.stats";
/** IndexedDB: the prepared background picture. */
export const KV_BACKDROP_PICTURE_KEY = "theme.backdrop.image";
export const COVER_COLOURS_KEY = "pagelin.theme.coverColours";
export const COVER_ACCENTS_KEY = "pagelin.coverAccents";

// The frame: rail, split, title bar meter, keyboard platform.
export const RAIL_LAYOUT_KEY = "pagelin.rail.layout";
export const RAIL_DRAWERS_KEY = "pagelin.rail.drawers";
export const RAIL_FOLDERS_KEY = "pagelin.rail.folders";
export const SPLIT_RATIO_KEY = "pagelin.split.ratio";
export const SYS_METER_KEY = "pagelin.titlebar.sysMeter";
/** Which modifier key the texts name; set by hand to override the guess from the user agent. */
export const PLATFORM_KEY = "pagelin.os";

// The system.
export const KEEP_AWAKE_KEY = "pagelin.system.keepAwake";
export const START_MINIMIZED_KEY = "pagelin.system.startMinimized";
export const CLOSE_TO_TRAY_KEY = "pagelin.system.closeToTray";
export const THUMB_LIMIT_KEY = "pagelin.thumbs.limitMb";

// Notifications and what is new.
export const NOTIFY_MASTER_KEY = "pagelin.notify.enabled";
export const notifyKindKey = (kind: string) => `pagelin.notify.${kind}`;
export const NEW_CHAPTERS_SEEN_KEY = "pagelin.notify.newChaptersSeen";
export const NOTIFICATIONS_LOG_KEY = "pagelin.notifications.log";
export const NOTIFICATIONS_SEEN_KEY = "pagelin.notifications.seen";
export const MARKERS_SEEN_KEY = "pagelin.new.seen";
export const ONBOARDING_KEY = "pagelin.onboarding.done";
export const PLUGINS_SEEN_KEY = "pagelin.plugins.seen";

// Image optimisation. Profiles and threads travel with the settings sync under these names.
export const OPTIMIZE_KEYS = {
  history: "pagelin.optimize.history",
  savings: "pagelin.optimize.savings",
  sizes: "pagelin.optimize.sizes",
  profiles: "pagelin.optimize.profiles",
  threads: "pagelin.optimize.threads",
  sortKey: "pagelin.optimize.sortKey",
  sortDir: "pagelin.optimize.sortDir",
} as const;

// Other areas.
/** Session storage: until when a banner entry is snoozed. */
export const bannerSnoozeKey = (id: string) => `pagelin.banner.${id}.snooze`;
export const PRESENCE_KEY = "pagelin.discord";
export const PRESENCE_ANNOUNCED_KEY = "pagelin.discord.announced";
export const GAMEPAD_BINDINGS_KEY = "pagelin.gamepad.bindings";

// Flows: the user's automations, the run in progress and the series some flow finished.
export const FLOWS_KEY = "pagelin.flows";
export const FLOWS_RUN_KEY = "pagelin.flows.run";
export const FLOWS_PROCESSED_KEY = "pagelin.flows.processed";
/** Read only here: the downloads' ordered preferred source ids and the Optimize view's saved profiles. */
export const PREFERRED_SOURCES_KEY = "pagelin.downloads.preferredSources";
export const OPTIMIZE_PROFILES_KEY = "pagelin.optimize.profiles";

// Online sources: the Suwayomi connection (its password lives in the system keyring; a copy found under the
// old key is moved there once) and the idle auto-off of the managed server.
export const SUWAYOMI_KEYS = {
  url: "pagelin.suwayomi.url",
  user: "pagelin.suwayomi.user",
  oldPass: "pagelin.suwayomi.pass",
  autoOffMinutes: "pagelin.suwayomi.autoOffMinutes",
} as const;

// Downloads: the queue, the data used per day, the Downloads settings and the per-series choices of source.
export const DOWNLOAD_KEYS = {
  queue: "pagelin.downloads.queue",
  usage: "pagelin.downloads.usage",
  spacingSec: "pagelin.downloads.spacingSec",
  autoRetry: "pagelin.downloads.autoRetry",
  deleteLoose: "pagelin.downloads.deleteLoose",
  rawChaptersFolder: "pagelin.downloads.rawChaptersFolder",
  volumesInRoot: "pagelin.downloads.volumesInRoot",
  planOverrides: "pagelin.downloads.planOverrides",
  volumeSources: "pagelin.downloads.volumeSources",
  seriesSource: "pagelin.downloads.seriesSource",
  autoFollow: "pagelin.downloads.autoFollow",
  autoFollowCheckHours: "pagelin.downloads.autoFollowCheckHours",
  autoFollowSeen: "pagelin.downloads.autoFollowSeen",
  completeVolumesOnly: "pagelin.downloads.completeVolumesOnly",
} as const;

// Sharing: the OPDS server's settings (the password lives in the system keyring; a copy found under the old
// key is moved there once), and the activity log the phone remote shows.
export const OPDS_KEYS = {
  enabled: "pagelin.opds.enabled",
  port: "pagelin.opds.port",
  user: "pagelin.opds.user",
  remote: "pagelin.opds.remote",
  oldPass: "pagelin.opds.pass",
} as const;
export const ACTIVITY_LOG_KEY = "pagelin.activityLog";
/** Pagelin Share: the client's switch, name, trusted devices ({id: {name, fp}}), auto-off and history; the
 *  Share page's tab and sort. */
export const SHARE_KEYS = {
  enabled: "pagelin.share.enabled",
  name: "pagelin.share.name",
  trusted: "pagelin.share.trusted",
  autoOffMinutes: "pagelin.share.autoOffMinutes",
  history: "pagelin.share.history",
  tab: "pagelin.share.tab",
  sort: "pagelin.share.sort",
  sortReversed: "pagelin.share.sortReversed",
} as const;
/** The phone's remote jobs still queued or scheduled, so they run after a restart. */
export const REMOTE_TASKS_KEY = "pagelin.remoteTasks.pending";
/** The installed sources offered to the phone at the last refresh that reached the source server. */
export const PHONE_LINK_SOURCES_KEY = "pagelin.phone.linkSources";

// Page translation: the engine record {kind, url, model}, the language pair, each series' glossary (one
// JSON object keyed by series), and whether the reader offers translation at all.
export const TRANSLATE_KEYS = {
  engine: "pagelin.translate.engine",
  source: "pagelin.translate.source",
  target: "pagelin.translate.target",
  glossary: "pagelin.translate.glossary",
  /** "1" while the reader's translation is switched on. */
  on: "pagelin.translate.on",
  /** "1" while the reader queues the whole volume it shows. */
  wholeVolume: "pagelin.translate.wholeVolume",
  /** The background queue: its jobs, and the ids of the finished ones with the position each started from. */
  queue: "pagelin.translate.queue",
  finished: "pagelin.translate.queue.finished",
} as const;
export const TRANSLATE_PLUGIN_KEY = "pagelin.plugins.translate";

// The narrator: the plugin switch, the engine record {kind, url, model}, the rate, and the chosen voices
// (system voices per language; English has the bare key), package voices and server voices per language.
export const NARRATOR_KEYS = {
  plugin: "pagelin.plugins.narrator",
  engine: "pagelin.narrator.engine",
  rate: "pagelin.narrator.rate",
  voice: "pagelin.narrator.voice",
  kokoroVoice: "pagelin.narrator.kokoroVoice.",
  serverVoice: "pagelin.narrator.serverVoice.",
} as const;

// Learn: the plug-in switch, the reader's switch, the settings, the vocabulary.
export const LEARN_PLUGIN_KEY = "pagelin.plugins.learn";
export const LEARN_KEYS = {
  on: "pagelin.learn.on",
  hintKnown: "pagelin.learn.hintKnown",
  settings: "pagelin.learn.settings",
  /** An older bare outlines value; read, never written. */
  outlines: "pagelin.learn.outlines",
  vocab: "pagelin.learn.vocab",
} as const;
// The account. The desktop's sign-in record keeps the signed-in user only: its token lives in the keyring.
export const DESKTOP_AUTH_KEY = "pagelin.desktop.auth";
/** The followed catalogue series' ids (a JSON array of strings), merged with the account's at sign-in. */
export const FOLLOWS_KEY = "pagelin.discover.follows";
// Reader profiles: the mark up to which follow notices were reported, the once-per-installation toasts, the
// badges already celebrated and the celebration's sound switch.
export const PROFILE_KEYS = {
  followsNoticed: "pagelin.follows.noticed",
  profileNoticed: "pagelin.profile.noticed",
  badgesSeen: "pagelin.badges.seen",
  badgesAnnounced: "pagelin.badges.announced",
  badgesMuted: "pagelin.badges.muted",
} as const;
// Discover's choices: the layout, favourite series, tag rules and the adult mode (with its older form).
export const DISCOVER_KEYS = {
  view: "pagelin.discover.view",
  favorites: "pagelin.favorites",
  hidden: "pagelin.discover.hidden",
  nsfw: "pagelin.discover.nsfw",
  /** An older "0" meant "show"; read, never written. */
  blurNsfw: "pagelin.discover.blurNsfw",
} as const;
/** The settings that follow the account between installations, with every per-series reader record
 *  (`READER_SERIES_PREFIX`). */
export const SYNCED_SETTING_KEYS: readonly string[] = [
  READER_KEYS.bg,
  READER_KEYS.direction,
  READER_KEYS.fit,
  READER_KEYS.mode,
  READER_KEYS.zoom,
  READER_KEYS.pinBars,
  READER_KEYS.spreadsSolo,
  READER_KEYS.bookAnim,
  LIBRARY_VIEW_KEY,
  LIBRARY_SORT_KEY,
  LIBRARY_EXCLUDED_KEY,
  "pagelin.downloads.autoFollow",
  "pagelin.downloads.autoFollowCheckHours",
  "pagelin.downloads.planOverrides",
  "pagelin.downloads.autoRetry",
  "pagelin.downloads.completeVolumesOnly",
  "pagelin.downloads.deleteLoose",
  "pagelin.downloads.rawChaptersFolder",
  "pagelin.downloads.volumesInRoot",
  PREFERRED_SOURCES_KEY,
  THEME_KEYS.uiScale,
  THEME_KEYS.reduceMotion,
  THEME_KEYS.contrast,
  "pagelin.downloads.spacingSec",
  OPTIMIZE_KEYS.profiles,
  OPTIMIZE_KEYS.threads,
  CLOSE_TO_TRAY_KEY,
  START_MINIMIZED_KEY,
  THEME_KEYS.theme,
  THEME_KEYS.custom,
  THEME_KEYS.saved,
  THEME_KEYS.autoPair,
  THEME_KEYS.font,
  BACKDROP_KEY,
  COVER_COLOURS_KEY,
];
// The product catalogue: the last index (`CATALOGUE_KEYS[0]`; the other two are an older combined form, moved
// once), the updates feed, the last community overlay, and the user's plan corrections (the download queue's).
export const CATALOG_INDEX_KEY = CATALOGUE_KEYS[0];
export const OLD_CATALOG_KEY = CATALOGUE_KEYS[1];
export const OLD_CATALOG_TIME_KEY = CATALOGUE_KEYS[2];
export const CATALOG_UPDATES_KEY = "pagelin.catalog.updates";
export const CONTRIB_OVERLAY_KEY = "pagelin.contrib.overlay";
export const PLAN_OVERRIDES_KEY = "pagelin.downloads.planOverrides";
/** IndexedDB: series id → {plan, at}. */
export const KV_CATALOG_PLANS_KEY = "catalog.plans";
// News: the last list fetched, the ids read in the bell's News tab and the banners dismissed.
export const NEWS_CACHE_KEY = "pagelin.news.cache";
export const NEWS_READ_KEY = "pagelin.news.read";
export const NEWS_HIDDEN_KEY = "pagelin.news.hiddenBanners";
/** The release tracker: "1" on, "0" off, absent while the user never chose. */
export const RELEASE_TRACKER_KEY = "pagelin.plugin.paneldrift";

// The music player: the plugin switch, the folders, the player's settings, the session to resume, the saved
// videos and playlists, and the views' dock mode, disc, position and video tile.
export const MUSIC_KEYS = {
  plugin: "pagelin.plugins.music",
  folders: "pagelin.music.folders",
  prefs: "pagelin.music.prefs",
  session: "pagelin.music.session",
  youtube: "pagelin.music.youtube",
  lists: "pagelin.music.lists",
  dock: "pagelin.music.dock",
  mini: "pagelin.music.mini",
  pos: "pagelin.music.pos",
  ytTile: "pagelin.music.ytTile",
} as const;
/** IndexedDB: the last sorted track list, shown at once on the next start. */
export const KV_MUSIC_LIBRARY_KEY = "music-library";
// List trackers (`<id>` is a tracker id): the global switch, each site's switch, auth (its tokens live in the
// keyring), prefs, links, send queue, sent records and cached list; the chapter units of every series.
export const TRACKING_ON_KEY = "pagelin.plugins.tracking";
/** Read for AniList's switch while its own key is absent. */
export const OLD_ANILIST_ON_KEY = "pagelin.plugins.anilist";
export const trackerKey = (id: string, what: "on" | "auth" | "prefs" | "links" | "queue" | "sent" | "list") =>
  `pagelin.${id}.${what}`;
export const TRACKING_UNITS_KEY = "pagelin.tracking.units";
export const OLD_TRACKING_UNITS_KEY = "pagelin.anilist.units";
export const ANILIST_BANNERS_KEY = "pagelin.anilistBanners";
export const trackerPendingKey = (id: "mal" | "shikimori") => `pagelin.${id}.pending`;
// Collections: the reading statuses and named lists, and the two orders of the Collections view.
export const COLLECTIONS_KEY = "pagelin.collections";
export const COLLECTIONS_SORT_KEY = "pagelin.collections.sort";
export const COLLECTIONS_SERIES_SORT_KEY = "pagelin.collections.seriesSort";
// Contributions: the unsent one, the plan editor's mode and each sent one's last seen status.
export const CONTRIB_DRAFT_KEY = "pagelin.contrib.draft";
export const CONTRIB_PLAN_MODE_KEY = "pagelin.contrib.planMode";
export const CONTRIB_SEEN_KEY = "pagelin.contrib.seen";
// Read Together: the room service's address, the typed name, the last room (its password is in the keyring),
// the lobby choice, muted chat and the plugin's switch.
export const TOGETHER_KEYS = {
  url: "pagelin.together.url",
  name: "pagelin.together.name",
  session: "pagelin.together.session",
  lobby: "pagelin.together.lobby",
  muted: "pagelin.together.muted",
  plugin: "pagelin.plugins.readtogether",
} as const;
// Whether the window has said why the keyring may ask, before the first secret was kept.
export const KEYRING_TOLD_KEY = "pagelin.keyring.told";
