// The tracking store: every site's state, the library series it tracks and how they map to site entries, the
// send queue with its timing, and the cached lists. It reaches the sites through their adapters only. Its
// parts: the run's state and switches (storeRuntime), the stored per-site records (storeRecords), series and
// their links (storeLinks), the list cache (storeList), the send queue (storeSync), sign-in (storeSignIn),
// and the "Send to" preview and the sheet's edits (storeSend).
export {
  REFRESH_GRACE_MS,
  NONE_LINK_MS,
  LIST_FRESH_MS,
  FLUSH_AFTER_CHANGE_MS,
  FLUSH_AT_START_MS,
  LIST_AT_START_MS,
  FLUSH_ONLINE_MS,
  FLUSH_AFTER_ERROR_MS,
  FLUSH_AGAIN_MS,
  adapter,
  trackerState,
  adapters,
  trackingOn,
  trackerOn,
  isConnected,
  isActive,
} from "./storeRuntime";
export type { Prefs, TrackerState, CatalogueRef } from "./storeRuntime";
export {
  setTrackedSeries,
  setTrackingCatalogue,
  catalogueEntryFor,
  trackedSeriesAt,
  anilistIdOf,
  resolveTrackerId,
  lookupTrackerId,
  setLink,
  clearLink,
  searchTracker,
  trackerSeriesState,
  trackerSeriesRows,
  matchAll,
  getTrackerEntry,
} from "./storeLinks";
export { refreshList, listEntryById } from "./storeList";
export { setTrackingOn, setTrackerOn, scheduleFlush, flush, whileImporting, startTrackerSync } from "./storeSync";
export {
  setTrackerPrefs,
  installAdapters,
  loadTrackers,
  trackersNeededAtStart,
  useTrackingRev,
  offerDeepLink,
  connectTracker,
  connectWithToken,
  connectWithPassword,
  finishConnect,
  signedOut,
  disconnectTracker,
  handleDeepLink,
} from "./storeSignIn";
export { previewSend, sendRows, saveTrackerEntry, removeTrackerEntry } from "./storeSend";
export type { SendRow, SendProgress } from "./storeSend";
