// What's new since the user's last version: feature markers per view, shown until the view has been seen.
// A first-time user sees nothing new; an existing user who updates sees what was added since.
import { useRef, useSyncExternalStore, useEffect } from "react";
import { readJson, readText, writeJson } from "../store/storage";
import { MARKERS_SEEN_KEY as SEEN_KEY, ONBOARDING_KEY } from "../store/keys";
export { SEEN_KEY, ONBOARDING_KEY };

export const MARKERS: Readonly<Record<string, string>> = {
  share: "share",
  "plugin-learn": "plugins",
  "theme-builder": "settings",
  "theme-font": "settings",
  "theme-background": "settings",
  "cover-colours": "settings",
  contribute: "requests",
  "plugin-music": "plugins",
  social: "social",
  "plugin-tracking": "plugins",
};

/** An existing user has finished or skipped the tour. */
export const onboardingDone = () => readText(ONBOARDING_KEY) !== null;

const subscribers = new Set<() => void>();
let version = 0;
/** Tells the subscribers that what is new changed (plugin changelogs use it too). */
export function changed(): void {
  version++;
  for (const s of [...subscribers]) {
    try {
      s();
    } catch {
      /* a subscriber's failure is its own */
    }
  }
}

/** The seen list; the first read (nothing readable stored) applies the first-start rule. */
function seenIds(): Set<string> {
  const v = readJson(SEEN_KEY);
  if (Array.isArray(v)) return new Set(v.filter((x): x is string => typeof x === "string"));
  const first = onboardingDone() ? [] : Object.keys(MARKERS);
  writeJson(SEEN_KEY, first);
  return new Set(first);
}

export const isNew = (id: string) => id in MARKERS && !seenIds().has(id);

export function markSeen(ids: string[]): void {
  const seen = seenIds();
  const fresh = ids.filter((id) => id in MARKERS && !seen.has(id));
  if (fresh.length === 0) return;
  writeJson(SEEN_KEY, [...seen, ...fresh]);
  changed();
}

export const markersOf = (view: string) => Object.keys(MARKERS).filter((id) => MARKERS[id] === view);
export const newMarkersOf = (view: string) => markersOf(view).filter(isNew);
export const markViewSeen = (view: string) => markSeen(markersOf(view));

/** Views with at least one unseen marker. */
export function newViews(): Set<string> {
  const seen = seenIds();
  return new Set(
    Object.keys(MARKERS)
      .filter((id) => !seen.has(id))
      .map((id) => MARKERS[id]),
  );
}

const subscribe = (cb: () => void) => {
  subscribers.add(cb);
  return () => void subscribers.delete(cb);
};

/** Re-renders after every mark; the value is a change counter to key memos on. */
export const useMarkersVersion = () => useSyncExternalStore(subscribe, () => version);

/**
 * Marks the markers of every view on screen seen, and keeps for each such view the markers that were new
 * when it appeared (taken while drawing, before the marking), for as long as it stays on screen.
 */
export function useMarkersOnShow(shown: (string | null)[]): ReadonlyMap<string, ReadonlySet<string>> {
  const opened = useRef(new Map<string, ReadonlySet<string>>());
  const views = [...new Set(shown.filter((v): v is string => !!v))];
  for (const v of views) if (!opened.current.has(v)) opened.current.set(v, new Set(newMarkersOf(v)));
  for (const v of [...opened.current.keys()]) if (!views.includes(v)) opened.current.delete(v);
  const key = views.join("\n");
  useEffect(() => {
    for (const v of key.split("\n")) if (v) markViewSeen(v);
  }, [key]);
  return opened.current;
}
