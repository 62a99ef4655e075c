// Where a hero's art layer sits and what text colours sit over it: the arithmetic of the backdrop, kept
// apart from the component that draws it.
import { normalizeHex } from "../theme/colour";

export interface BackdropGeometry {
  hidden: boolean;
  top: number;
  left: number;
  width: number;
  height: number;
  clipTop: number;
  cut: number;
}

/** Rectangles in viewport coordinates; the hero's rectangle as it is now, with the view's scroll offset. */
export function backdropGeometry(g: {
  hero: DOMRect;
  container: DOMRect;
  rail: DOMRect | null;
  mainTop: number;
  scroll: number;
  nextTop: number | null;
  until: { bottom: number; tail: number } | null;
}): BackdropGeometry & { adjacent: boolean } {
  const { hero, container, rail } = g;
  const hidden = hero.height === 0 || hero.bottom <= container.top || hero.top >= container.bottom;
  const adjacent = !!rail && Math.abs(container.left - rail.right) <= 3;
  const refTop = adjacent ? g.mainTop : container.top;
  const lift = container.top - refTop;
  const top = hero.top + g.scroll - lift;
  const left = adjacent ? rail!.left : hero.left;
  let height = hero.height + lift;
  if (g.until) height = Math.max(height, g.until.bottom + g.until.tail - top);
  const cutAt = g.until ? g.until.bottom + g.until.tail : g.nextTop !== null ? g.nextTop + 40 : top + height;
  const cut = Math.min(height, Math.max(0, cutAt - top));
  return { hidden, adjacent, top, left, width: hero.right - left, height, clipTop: Math.max(0, refTop - top), cut };
}

/** The theme's text colours that sit over a hero, as hex (those in other notations are left out). */
export function themeTexts(style: CSSStyleDeclaration): string[] {
  return ["--text", "--dim"].flatMap((k) => normalizeHex(style.getPropertyValue(k)) ?? []);
}
