// What the profile service hears of the series being read: sent at once and every 120 s while signed in,
// again at once whenever the series changes. Failures are dropped: the next tick tries again.
import { useEffect, useRef } from "react";
import { isWindowVisible } from "../api/window";
import { idOf, type CatalogueSeries } from "../catalog/types";
import { titleKeyOf } from "../library/titleKey";
import { isDesktop } from "../transport/desktop";
import { putPresence } from "./service";
import type { PresenceReading } from "./types";

export const PRESENCE_EVERY_MS = 120_000;

/** The reader's series as presence reports it: the catalogue's title and id when the title key matches. */
export function presenceReading(
  title: string | null | undefined,
  catalogue: readonly CatalogueSeries[],
): PresenceReading {
  if (!title) return null;
  const key = titleKeyOf(title);
  const match = key ? catalogue.find((s) => titleKeyOf(s.title) === key) : undefined;
  const id = match ? idOf(match) : "";
  return match && match.title ? { title: match.title, id: id || null } : { title, id: null };
}

const windowShown = (): Promise<boolean> =>
  isDesktop ? isWindowVisible().catch(() => true) : Promise.resolve(document.visibilityState !== "hidden");

export function usePresenceReport(userId: string | null, reading: PresenceReading): void {
  const key = reading ? `${reading.id ?? ""}\n${reading.title}` : "";
  const current = useRef(reading);
  current.current = reading;
  useEffect(() => {
    if (!userId) return;
    let live = true;
    const tick = async () => {
      const now = current.current;
      if (!now && !(await windowShown())) return;
      if (live) await putPresence(now).catch(() => {});
    };
    void tick();
    const every = setInterval(() => void tick(), PRESENCE_EVERY_MS);
    return () => {
      live = false;
      clearInterval(every);
    };
  }, [userId, key]);
}
