// A toolbar that sticks to the top of its scroll container, with 8 px hysteresis and, where the document
// supports it, a view transition between the flat and the stuck look.
import { useCallback, useEffect, useId, useRef, type CSSProperties } from "react";
import { nextStuck } from "./hysteresis";
import { scrollParent } from "./scrollParent";

const TRANSITION_AFTER_MS = 500;

type TransitionDoc = Document & { startViewTransition?: (cb: () => void) => { finished: Promise<unknown> } };

export interface StickyToolbar {
  sentinelRef: (el: HTMLElement | null) => void;
  partStyle: (part: string) => CSSProperties;
  scrollToToolbar: () => void;
}

export function useStickyToolbar(offset = 0, enabled = true): StickyToolbar {
  const sentinel = useRef<HTMLElement | null>(null);
  const stuck = useRef(false);
  const started = useRef(0);
  const transitions = useRef(0);
  const rawId = useId();
  const id = rawId.replace(/[^a-zA-Z0-9]/g, "");

  const sentinelRef = useCallback((el: HTMLElement | null) => {
    sentinel.current = el;
  }, []);

  useEffect(() => {
    const el = sentinel.current;
    if (!enabled || !el) return;
    started.current = performance.now();
    const container = scrollParent(el);
    const apply = (on: boolean) => {
      const bar = el.nextElementSibling as HTMLElement | null;
      if (!bar) return;
      if (on) bar.setAttribute("data-stuck", "1");
      else bar.removeAttribute("data-stuck");
    };
    const check = () => {
      const bar = el.nextElementSibling;
      if (!bar) return;
      const top = el.getBoundingClientRect().top;
      const line = (container ? container.getBoundingClientRect().top : 0) + offset;
      const next = nextStuck(stuck.current, top, line);
      if (next === stuck.current) return;
      stuck.current = next;
      const doc = document as TransitionDoc;
      const reduced = window.matchMedia?.("(prefers-reduced-motion: reduce)").matches;
      if (performance.now() - started.current > TRANSITION_AFTER_MS && doc.startViewTransition && !reduced) {
        const n = ++transitions.current;
        doc.documentElement.setAttribute("data-toolbar-vt", next ? "in" : "out");
        doc
          .startViewTransition(() => apply(next))
          .finished.finally(() => {
            if (transitions.current === n) doc.documentElement.removeAttribute("data-toolbar-vt");
          });
      } else {
        apply(next);
      }
    };
    const target: HTMLElement | Window = container ?? window;
    target.addEventListener("scroll", check, { passive: true });
    window.addEventListener("resize", check);
    const raf = requestAnimationFrame(check);
    return () => {
      cancelAnimationFrame(raf);
      target.removeEventListener("scroll", check);
      window.removeEventListener("resize", check);
    };
  }, [offset, enabled]);

  const partStyle = useCallback(
    (part: string): CSSProperties => {
      const name = `pln-tb-${id}-${part}`;
      if (part === "search")
        return {
          ["--tb-vt-flat" as string]: `${name}-flat`,
          ["--tb-vt-stuck" as string]: `${name}-stuck`,
          viewTransitionClass: "pln-tb-part",
        } as CSSProperties;
      return {
        viewTransitionName: name,
        viewTransitionClass: part === "surface" ? "pln-tb-surface" : "pln-tb-slide",
      } as CSSProperties;
    },
    [id],
  );

  const scrollToToolbar = useCallback(() => {
    const el = sentinel.current;
    if (!el) return;
    const container = scrollParent(el);
    const current = container ? container.scrollTop : window.scrollY;
    const within = container
      ? el.getBoundingClientRect().top - container.getBoundingClientRect().top + container.scrollTop
      : el.getBoundingClientRect().top + window.scrollY;
    const target = Math.max(0, within - offset);
    if (current <= target) return;
    if (container) container.scrollTop = target;
    else window.scrollTo(0, target);
  }, [offset]);

  return { sentinelRef, partStyle, scrollToToolbar };
}
