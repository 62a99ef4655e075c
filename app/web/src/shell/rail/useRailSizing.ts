// The rail's row height and gap from the room it has, and the folder list folded away while it doesn't fit.
import { useLayoutEffect, useRef, useState, type RefObject } from "react";
import { rowSizing } from "./railState";

interface Inputs {
  rowCount: number;
  /** The user's choice: the folder list shown when the rail is expanded. */
  listWanted: boolean;
  roots: number;
  scanning: boolean;
}

export function useRailSizing(
  navRef: RefObject<HTMLElement | null>,
  listRef: RefObject<HTMLDivElement | null>,
  { rowCount, listWanted, roots, scanning }: Inputs,
) {
  const [autoFolded, setAutoFolded] = useState<{ at: number } | null>(null);
  const userOpened = useRef(false);
  const [sizing, setSizing] = useState({ height: 42, gap: 6, tight: false });
  const listShown = listWanted && !autoFolded;

  useLayoutEffect(() => {
    const nav = navRef.current;
    if (!nav) return;
    const measure = () => {
      const extras = [...nav.querySelectorAll<HTMLElement>("[data-rail-extra]")].reduce(
        (h, el) => h + el.offsetHeight,
        0,
      );
      const available = nav.clientHeight - extras - 16;
      setSizing((s) => {
        const next = rowSizing(available, rowCount, s.tight);
        return next.height === s.height && next.gap === s.gap && next.tight === s.tight ? s : next;
      });
      const list = listRef.current;
      if (list && !userOpened.current && nav.scrollHeight > nav.clientHeight + 1)
        setAutoFolded({ at: nav.clientHeight + list.offsetHeight + 4 });
      else if (!list) setAutoFolded((f) => (f && nav.clientHeight >= f.at ? null : f));
    };
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(measure);
    ro.observe(nav);
    return () => ro.disconnect();
  }, [navRef, listRef, rowCount, listShown, roots, scanning]);

  return { sizing, listShown, setAutoFolded, userOpened };
}
