// The nearest ancestor that scrolls vertically; null means the window.
export function scrollParent(el: Element | null): HTMLElement | null {
  for (let p = el?.parentElement ?? null; p; p = p.parentElement) {
    const oy = getComputedStyle(p).overflowY;
    if (oy === "auto" || oy === "scroll") return p;
  }
  return null;
}

/** The container's top edge in the viewport and its visible height. */
export function viewportOf(container: HTMLElement | null): { top: number; height: number } {
  if (!container) return { top: 0, height: window.innerHeight };
  const r = container.getBoundingClientRect();
  return { top: r.top, height: container.clientHeight };
}
