// The rail's expanded flag (Ctrl+B, the title bar's toggle), its animated width, and the dismissal of
// its pop-ups on a press outside them or Escape.
import { useCallback, useEffect, useRef, useState, type RefObject } from "react";
import { isMac } from "../../controls/platform";
import { reducedMotion } from "../../theme/settings";
import { emitWindowEvent, useWindowEvent } from "../../transport/windowEvents";
import { easeOutCubic, MAX_FRAME_MS, WIDTH_MS } from "./railState";

/** Typing into a field keeps Ctrl+B for the field. */
const typing = (el: Element | null) =>
  !!el &&
  (el.tagName === "INPUT" ||
    el.tagName === "TEXTAREA" ||
    el.tagName === "SELECT" ||
    (el as HTMLElement).isContentEditable);

/** The rail's expanded flags: one for the reader (reset on leaving it) and one for every other view. */
export function useExpanded(readerShown: boolean): [boolean, () => void] {
  const [flags, setFlags] = useState({ reader: false, other: true });
  const wasReader = useRef(readerShown);
  useEffect(() => {
    if (wasReader.current && !readerShown) setFlags((f) => ({ ...f, reader: false }));
    wasReader.current = readerShown;
  }, [readerShown]);
  const expanded = readerShown ? flags.reader : flags.other;
  const toggle = useCallback(() => {
    const key = wasReader.current ? "reader" : "other";
    setFlags((f) => ({ ...f, [key]: !f[key] }));
  }, []);
  useEffect(() => emitWindowEvent("pagelin:rail-state", expanded), [expanded]);
  useWindowEvent("pagelin:rail-toggle", toggle);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const mod = isMac ? e.metaKey : e.ctrlKey;
      if (!mod || e.altKey || e.shiftKey || (e.key !== "b" && e.key !== "B") || typing(document.activeElement)) return;
      e.preventDefault();
      toggle();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [toggle]);
  return [expanded, toggle];
}

/** The width drawn this frame, easing towards the target; at once with reduced motion. */
export function useAnimatedWidth(target: number): number {
  const [width, setWidth] = useState(target);
  const shown = useRef(target);
  useEffect(() => {
    if (shown.current === target) return;
    if (reducedMotion() || typeof requestAnimationFrame === "undefined") {
      shown.current = target;
      setWidth(target);
      return;
    }
    const from = shown.current;
    let elapsed = 0;
    let last = performance.now();
    let frame = requestAnimationFrame(function tick(now) {
      elapsed += Math.min(MAX_FRAME_MS, Math.max(0, now - last));
      last = now;
      const t = Math.min(1, elapsed / WIDTH_MS);
      shown.current = t >= 1 ? target : from + (target - from) * easeOutCubic(t);
      setWidth(shown.current);
      if (t < 1) frame = requestAnimationFrame(tick);
    });
    return () => cancelAnimationFrame(frame);
  }, [target]);
  return width;
}

/** Closes the drawer flyout on a press outside it and its row, and on Escape (focus back on its row). */
export function useFlyoutDismiss(
  flyoutId: string | null,
  close: () => void,
  panel: RefObject<HTMLElement | null>,
  nav: RefObject<HTMLElement | null>,
) {
  useEffect(() => {
    if (!flyoutId) return;
    const onDown = (e: MouseEvent) => {
      const t = e.target as Node;
      if (panel.current?.contains(t)) return;
      if ((t as Element).closest?.(`[data-drawer="${flyoutId}"]`)) return;
      close();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      close();
      nav.current?.querySelector<HTMLElement>(`[data-drawer="${flyoutId}"]`)?.focus();
    };
    document.addEventListener("mousedown", onDown);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("mousedown", onDown);
      document.removeEventListener("keydown", onKey);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the refs and the setter are stable
  }, [flyoutId]);
}
