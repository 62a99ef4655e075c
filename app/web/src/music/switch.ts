// Whether Music is on, read without the player's code: the frame shows the player's views, and loads the
// player, only while it is on. The engine tells it when the switch changes.
import { useEffect, useSyncExternalStore } from "react";
import { opdsSetMusicState } from "../api/remote";
import { moduleState } from "../store/moduleState";
import { isDesktop } from "../transport/desktop";
import { musicPluginOn } from "./stored";

// Read from storage on first use, so a run's stored switch is the one read.
let on: boolean | null = null;
const listeners = new Set<() => void>();
moduleState(() => {
  on = null;
});

const subscribe = (l: () => void) => {
  listeners.add(l);
  return () => void listeners.delete(l);
};
const read = () => (on ??= musicPluginOn());

export function noteMusicSwitch(next: boolean): void {
  if (next === read()) return;
  on = next;
  listeners.forEach((l) => l());
}

export const useMusicSwitch = (): boolean => useSyncExternalStore(subscribe, read);

/** The root's part while the player is not loaded: the phone hears there is no music, as the player says. */
export function useMusicSwitchRoot(): boolean {
  const shown = useMusicSwitch();
  useEffect(() => {
    if (!shown && isDesktop) opdsSetMusicState(null);
  }, [shown]);
  return shown;
}
