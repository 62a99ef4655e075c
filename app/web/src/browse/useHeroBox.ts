// Where a view's hero sits: from the container's top edge down to the toolbar's bottom plus half the view,
// spanning the container so the toolbar floats over its upper part.
import { useLayoutEffect, useState, type DependencyList } from "react";

export interface HeroBox {
  top: number;
  left: number;
  width: number;
  height: number;
}

export function heroHeight(top: number, innerHeight: number): number {
  return Math.round(Math.min(480, Math.max(320, top + innerHeight * 0.5)));
}

function sameBox(a: HeroBox | null, b: HeroBox): boolean {
  return !!a && a.top === b.top && a.left === b.left && a.width === b.width && a.height === b.height;
}

export function useHeroBox(
  container: HTMLElement | null,
  content: HTMLElement | null,
  deps: DependencyList = [],
): HeroBox | null {
  const [box, setBox] = useState<HeroBox | null>(null);
  useLayoutEffect(() => {
    if (!container || !content) return;
    const toolbar = content.querySelector<HTMLElement>(".view-toolbar");
    const measure = () => {
      if (!container.clientWidth) return;
      const sentinel = toolbar?.previousElementSibling;
      const c = container.getBoundingClientRect();
      const cs = getComputedStyle(container);
      const padX = parseFloat(cs.paddingLeft) + parseFloat(cs.paddingRight);
      const padY = parseFloat(cs.paddingTop) + parseFloat(cs.paddingBottom);
      const sentinelTop = sentinel ? sentinel.getBoundingClientRect().top - c.top : 0;
      const top = sentinelTop + container.scrollTop + (toolbar?.offsetHeight ?? 0) + 14;
      const next: HeroBox = {
        top,
        left: content.getBoundingClientRect().left - c.left + parseFloat(getComputedStyle(content).paddingLeft),
        width: container.clientWidth - padX,
        height: heroHeight(top, container.clientHeight - padY),
      };
      setBox((prev) => (sameBox(prev, next) ? prev : next));
    };
    measure();
    const ro = new ResizeObserver(measure);
    ro.observe(container);
    if (toolbar) ro.observe(toolbar);
    return () => ro.disconnect();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [container, content, ...deps]);
  return box;
}
