// The presence hook the root runs: turns the current view and reader position into an activity and sends
// it when it changes, with a null at once when the window is hidden.
import { useEffect, useRef, useState } from "react";
import { presenceStatus, setPresenceActivity } from "../api/presence";
import { isDesktop } from "../transport/desktop";
import { isWindowVisible } from "../api/window";
import { visibleInterval } from "../transport/visibleInterval";
import { readFlag, writeFlag } from "../store/storage";
import type { ToastApi } from "../controls/toasts";
import {
  buildActivity,
  idleActivity,
  isPrivateSeries,
  type Activity,
  type PresenceCollection,
  type PresenceSeries,
  type ReaderPosition,
} from "./activity";
import { usePresencePrefs } from "./prefs";
import { PRESENCE_ANNOUNCED_KEY } from "../store/keys";

export interface PresenceInput {
  view: string;
  series: PresenceSeries | null;
  reader: ReaderPosition | null;
  volume: number | null;
  activeDownloads: number;
  collections: PresenceCollection[];
  onFirstConnect: () => void;
}

export const SEND_DELAY_MS = 1500;
export const IDLE_CHECK_MS = 15_000;
export const STATUS_POLL_MS = 4000;

const nowSeconds = () => Math.floor(Date.now() / 1000);
const seriesKey = (s: PresenceSeries | null) => (s ? s.id || s.path || s.title : null);

function useWindowVisible(): boolean {
  const [visible, setVisible] = useState(true);
  useEffect(() => {
    let alive = true;
    const ask = () => {
      const answer = isDesktop ? isWindowVisible() : Promise.resolve(document.visibilityState !== "hidden");
      answer.then((v) => alive && setVisible(v)).catch(() => {});
    };
    document.addEventListener("visibilitychange", ask);
    window.addEventListener("focus", ask);
    return () => {
      alive = false;
      document.removeEventListener("visibilitychange", ask);
      window.removeEventListener("focus", ask);
    };
  }, []);
  return visible;
}

const ACTIONS = ["pointermove", "pointerdown", "keydown", "wheel", "touchstart"] as const;

/** The idle start in Unix seconds, or null while the user is active. */
function useIdleSince(minutes: number, resetKey: string): number | null {
  const last = useRef(Date.now());
  const [idleSince, setIdleSince] = useState<number | null>(null);
  useEffect(() => {
    last.current = Date.now();
    setIdleSince(null);
  }, [resetKey]);
  useEffect(() => {
    const act = () => {
      last.current = Date.now();
      setIdleSince(null);
    };
    for (const e of ACTIONS) window.addEventListener(e, act, { capture: true, passive: true });
    const stop = visibleInterval(() => {
      if (Date.now() - last.current >= minutes * 60_000) setIdleSince(Math.floor(last.current / 1000));
    }, IDLE_CHECK_MS);
    return () => {
      for (const e of ACTIONS) window.removeEventListener(e, act, { capture: true });
      stop();
    };
  }, [minutes]);
  return idleSince;
}

export function usePresence(input: PresenceInput): Activity | null {
  const [prefs] = usePresencePrefs();
  const appStart = useRef(nowSeconds());
  const starts = useRef({
    seriesKey: null as string | null,
    chapter: null as number | null,
    series: 0,
    chapterStart: 0,
  });
  const key = seriesKey(input.series);
  const chapter = input.reader?.chapterIndex ?? null;
  const s = starts.current;
  if (key !== s.seriesKey) {
    s.seriesKey = key;
    s.series = nowSeconds();
    s.chapter = chapter;
    s.chapterStart = s.series;
  } else if (chapter !== s.chapter) {
    s.chapter = chapter;
    s.chapterStart = nowSeconds();
  }

  const visible = useWindowVisible();
  const idleSince = useIdleSince(prefs.idleMinutes || 5, `${input.view}|${chapter}|${input.reader?.pageIndex ?? ""}`);

  const isPrivate = isPrivateSeries(input.series?.id, input.collections, prefs.hideCollection);
  let activity: Activity | null = null;
  if (prefs.on && visible) {
    activity = buildActivity({
      prefs,
      view: input.view,
      series: input.series,
      reader: input.reader,
      volume: input.volume,
      activeDownloads: input.activeDownloads,
      isPrivate,
      starts: { app: appStart.current, series: s.series, chapter: s.chapterStart },
      siteOrigin: __PAGELIN_SITE_ORIGIN__,
    });
    if (activity && prefs.idle && idleSince !== null) {
      const inReader = input.view === "reader" && !!input.series;
      const shownTitle = prefs.title && !isPrivate ? (input.series?.title ?? null) : null;
      activity = idleActivity(activity, prefs, inReader, shownTitle, idleSince);
    }
  }

  const text = JSON.stringify(activity);
  const lastSent = useRef<string | null>(null);
  useEffect(() => {
    if (!isDesktop || text === lastSent.current) return;
    const timer = setTimeout(
      () => {
        lastSent.current = text;
        setPresenceActivity(JSON.parse(text));
      },
      text === "null" ? 0 : SEND_DELAY_MS,
    );
    return () => clearTimeout(timer);
  }, [text]);

  const onFirst = useRef(input.onFirstConnect);
  onFirst.current = input.onFirstConnect;
  const hasActivity = activity !== null;
  useEffect(() => {
    if (!isDesktop || !hasActivity || readFlag(PRESENCE_ANNOUNCED_KEY, false)) return;
    let alive = true;
    const timer = setInterval(() => {
      presenceStatus().then((st) => {
        if (!alive) return;
        // A build without the chat client's id never connects: asking again would only cost wake-ups.
        if (!st.configured) {
          alive = false;
          clearInterval(timer);
          return;
        }
        if (!st.connected || readFlag(PRESENCE_ANNOUNCED_KEY, false)) return;
        writeFlag(PRESENCE_ANNOUNCED_KEY, true);
        alive = false;
        clearInterval(timer);
        onFirst.current();
      });
    }, STATUS_POLL_MS);
    return () => {
      alive = false;
      clearInterval(timer);
    };
  }, [hasActivity]);

  return activity;
}

/** The one-time toast when presence first reaches the chat client. */
export function announceFirstConnection(toasts: ToastApi, openSettings: () => void): void {
  toasts.push(
    "Discord Rich Presence is on: your Discord profile now shows what you're reading in Pagelin.",
    "info",
    10_000,
    { label: "Settings", onClick: openSettings },
  );
}
