// The appearance settings as one shared store: every setter stores and applies at once, and every hook
// user sees the change.
import { installBackdrop } from "./backdrop";
import { useEffect, useSyncExternalStore } from "react";
import { onWindowEvent } from "../transport/windowEvents";
import { normalizeCustom, type CustomTheme, type SavedTheme } from "./custom";
import {
  applyA11y,
  applyFont,
  applyTheme,
  readAutoPair,
  readCustom,
  readFont,
  readSaved,
  readThemeChoice,
  resolveTheme,
  systemPrefersLight,
  writeAutoPair,
  writeCustom,
  writeFont,
  writeSaved,
  writeThemeChoice,
  type AutoPair,
  type FontChoice,
  type ThemeChoice,
} from "./settings";
import { moduleState } from "../store/moduleState";

interface ThemeState {
  choice: ThemeChoice;
  custom: CustomTheme;
  saved: SavedTheme[];
  pair: AutoPair;
  font: FontChoice;
  systemLight: boolean;
}

const readAll = (): ThemeState => ({
  choice: readThemeChoice(),
  custom: readCustom(),
  saved: readSaved(),
  pair: readAutoPair(),
  font: readFont(),
  systemLight: systemPrefersLight(),
});

let state!: ThemeState | null;
const subscribers = new Set<() => void>();
moduleState(() => {
  state = null;
  subscribers.clear();
});

function current(): ThemeState {
  if (!state) state = readAll();
  return state;
}

function update(next: ThemeState): void {
  state = next;
  applyTheme(
    resolveTheme(next.choice, { custom: next.custom, saved: next.saved, pair: next.pair, light: next.systemLight }),
  );
  applyFont(next.font);
  for (const s of [...subscribers]) s();
}

const subscribe = (cb: () => void) => {
  subscribers.add(cb);
  return () => subscribers.delete(cb);
};

export const themeActions = {
  setChoice: (v: string) => update({ ...current(), choice: writeThemeChoice(v) }),
  setCustom: (p: CustomTheme) => update({ ...current(), custom: writeCustom(normalizeCustom(p)) }),
  setSaved: (l: SavedTheme[]) => update({ ...current(), saved: writeSaved(l) }),
  setPair: (p: AutoPair) => update({ ...current(), pair: writeAutoPair(p) }),
  setFont: (f: FontChoice) => {
    writeFont(f);
    update({ ...current(), font: f });
  },
  /** Re-reads everything (after settings arrived from the account). */
  reload: () => {
    update(readAll());
    applyA11y();
  },
};

/** Installed once by the root: follows the system's preferences and synced settings. */
export function useThemeFollowers(): void {
  useEffect(() => {
    current(); // the preference seen at start, so the first change is noticed
    const scheme = window.matchMedia?.("(prefers-color-scheme: light)");
    const motion = window.matchMedia?.("(prefers-reduced-motion: reduce)");
    const onScheme = () => {
      const s = current();
      const light = systemPrefersLight();
      if (light !== s.systemLight) update({ ...s, systemLight: light });
    };
    const onMotion = () => applyA11y();
    scheme?.addEventListener?.("change", onScheme);
    motion?.addEventListener?.("change", onMotion);
    const off = onWindowEvent("pagelin:settings-synced", themeActions.reload);
    const offBackdrop = installBackdrop();
    return () => {
      offBackdrop();
      scheme?.removeEventListener?.("change", onScheme);
      motion?.removeEventListener?.("change", onMotion);
      off();
    };
  }, []);
}

export function useTheme() {
  const s = useSyncExternalStore(subscribe, current);
  return { ...s, ...themeActions };
}

export type ThemeApi = ReturnType<typeof useTheme>;
