// The frame's navigation: which view each half shows and which half has focus, the section Settings opens
// at, and which halves keep a visited Discover alive.
import { useCallback, useEffect, useRef, useState, type RefObject } from "react";
import {
  activeView,
  closeHalf as navClose,
  focusHalf as navFocus,
  INITIAL_VIEW_STATE,
  openInOtherHalf as navOpenInOtherHalf,
  openView as navOpen,
  swapHalves as navSwap,
  type Half,
  type ViewState,
} from "../frameState/viewState";
import { viewDef } from "./views";

/** `beforeOpen` runs ahead of every navigation (read through the ref, so `openView` stays the same). */
export function useViewNav(beforeOpen: RefObject<(id: string) => void>) {
  const [state, setStateRaw] = useState<ViewState>(INITIAL_VIEW_STATE);
  const live = useRef(state);
  const setState = useCallback((s: ViewState) => {
    live.current = s;
    setStateRaw(s);
  }, []);
  const openView = useCallback(
    (id: string) => {
      beforeOpen.current(id);
      setState(navOpen(live.current, id));
    },
    [setState, beforeOpen],
  );
  const openInOtherHalf = useCallback(
    (go: () => void) => navOpenInOtherHalf(() => live.current, setState, go),
    [setState],
  );
  const closeHalf = useCallback((h: Half) => setState(navClose(live.current, h)), [setState]);
  const swapHalves = useCallback(() => setState(navSwap(live.current)), [setState]);
  const focusHalf = useCallback((h: Half) => setState(navFocus(live.current, h)), [setState]);
  const active = activeView(state);

  const [settingsSection, setSettingsSection] = useState<{ id: string } | null>(null);
  const openSettings = useCallback(
    (section?: string) => {
      setSettingsSection(section ? { id: section } : null);
      openView("settings");
    },
    [openView],
  );
  useEffect(() => {
    if (active !== "settings" && !(state.halves.a === "settings" || state.halves.b === "settings"))
      setSettingsSection(null);
  }, [active, state]);

  const [keptDiscover, setKeptDiscover] = useState<{ a: boolean; b: boolean }>({ a: false, b: false });
  useEffect(() => {
    if (!viewDef("discover")) return;
    for (const h of ["a", "b"] as const)
      if (state.halves[h] === "discover" && !keptDiscover[h]) setKeptDiscover((k) => ({ ...k, [h]: true }));
  }, [state, keptDiscover]);

  return {
    state,
    live,
    setState,
    active,
    openView,
    openInOtherHalf,
    closeHalf,
    swapHalves,
    focusHalf,
    settingsSection,
    openSettings,
    keptDiscover,
  };
}

export type ViewNav = ReturnType<typeof useViewNav>;
