// A toolbar that compacts when its controls wrap onto a second line, and stays compact until it is wider
// than when they wrapped.
import { useCallback, useEffect, useRef, useState } from "react";
import { nextCompact, type CompactState } from "./hysteresis";

export function useCompactToolbar(): { toolbarRef: (el: HTMLElement | null) => void; compact: boolean } {
  const [el, setEl] = useState<HTMLElement | null>(null);
  const state = useRef<CompactState>({ compact: false, wrapWidth: 0 });
  const [compact, setCompact] = useState(false);
  const toolbarRef = useCallback((node: HTMLElement | null) => setEl(node), []);

  useEffect(() => {
    if (!el || typeof ResizeObserver === "undefined") return;
    const check = () => {
      const tops = [...el.children]
        .filter((c) => getComputedStyle(c).position !== "absolute")
        .map((c) => c.getBoundingClientRect().top);
      const next = nextCompact(state.current, el.getBoundingClientRect().width, tops);
      state.current = next;
      setCompact(next.compact);
    };
    const ro = new ResizeObserver(check);
    ro.observe(el);
    return () => ro.disconnect();
  }, [el]);

  useEffect(() => {
    if (!el) return;
    if (compact) el.setAttribute("data-compact", "1");
    else el.removeAttribute("data-compact");
  }, [el, compact]);

  return { toolbarRef, compact };
}
