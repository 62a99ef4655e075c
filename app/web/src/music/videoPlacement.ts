// Where the YouTube frame shows: exactly over a video area, the panel's while one exists, else the tile's,
// the most recently shown of each kind winning; hidden with none. It follows the area on every animation
// frame while shown and whenever the area changes size.
import { useEffect, useSyncExternalStore, type RefObject } from "react";
import { moduleState } from "../store/moduleState";
import type { MusicEngine } from "./engine";

export type VideoAreaKind = "panel" | "tile";

interface Area {
  el: HTMLElement;
  kind: VideoAreaKind;
  order: number;
}

let areas!: Area[];
let order!: number;
const listeners = new Set<() => void>();
moduleState(() => {
  areas = [];
  order = 0;
});

const changed = () => {
  for (const fn of [...listeners]) fn();
};
const subscribe = (fn: () => void) => {
  listeners.add(fn);
  return () => void listeners.delete(fn);
};

/** The area the frame goes over now. */
export function targetArea(): HTMLElement | null {
  const latest = (kind: VideoAreaKind) =>
    areas.filter((a) => a.kind === kind).sort((a, b) => b.order - a.order)[0]?.el ?? null;
  return latest("panel") ?? latest("tile");
}

/** Offers an element as a video area while it is mounted. */
export function useVideoArea(kind: VideoAreaKind, ref: RefObject<HTMLElement | null>, shown: boolean): void {
  useEffect(() => {
    const el = ref.current;
    if (!el || !shown) return;
    const area = { el, kind, order: ++order };
    areas.push(area);
    changed();
    return () => {
      areas = areas.filter((a) => a !== area);
      changed();
    };
  }, [kind, ref, shown]);
}

export const usePanelAreaShown = () => useSyncExternalStore(subscribe, () => areas.some((a) => a.kind === "panel"));

function place(container: HTMLElement, area: HTMLElement | null): void {
  if (!area) {
    container.hidden = true;
    return;
  }
  const r = area.getBoundingClientRect();
  container.hidden = false;
  const box = { left: `${r.left}px`, top: `${r.top}px`, width: `${r.width}px`, height: `${r.height}px` };
  // Written only when it moved: the loop runs on every frame.
  const s = container.style;
  if (s.left !== box.left || s.top !== box.top || s.width !== box.width || s.height !== box.height)
    Object.assign(s, box);
}

/** The root's part: moves the engine's frame container over the chosen area. */
export function useVideoPlacement(engine: MusicEngine): void {
  const target = useSyncExternalStore(subscribe, targetArea);
  const container = useSyncExternalStore(
    (fn) => engine.onVideoContainer(fn),
    () => engine.videoContainer,
  );
  useEffect(() => {
    if (!container) return;
    place(container, target);
    if (!target) return;
    let frame = requestAnimationFrame(function follow() {
      place(container, target);
      frame = requestAnimationFrame(follow);
    });
    const resized = typeof ResizeObserver === "function" ? new ResizeObserver(() => place(container, target)) : null;
    resized?.observe(target);
    return () => {
      cancelAnimationFrame(frame);
      resized?.disconnect();
    };
  }, [container, target]);
}
