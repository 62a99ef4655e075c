// The art behind a hero: a fixed layer beside the main area that reaches under the rail when the view
// touches it, stays put while the view scrolls, and is cut off from below as the content moves up over it.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { onThemeApplied } from "../../theme/settings";
import { backdropGeometry, themeTexts } from "../../browse/backdropGeometry";
import { ArtCache, canvas2d, drawArt, drawCut, type Canvas2D } from "../../browse/heroArt";
import { loadPictures, pictureKey, type HeroArt, type Pictures } from "../../browse/heroPictures";

export type { HeroArt } from "../../browse/heroPictures";

const RAIL = 'nav[data-gamepad-zone="rail"]';
// Heroes currently on screen; the rail's marks stay while any of them is.
const visibleHeroes = new Set<object>();

interface Props {
  hero: HTMLElement | null;
  container: HTMLElement | null;
  /** Every art the hero may show; their pictures are loaded once, so showing another is a redraw, not a load. */
  arts: HeroArt[];
  shown: number;
  untilRef?: HTMLElement | null;
  tail?: number;
}

function setMarks(rail: Element | null, on: (y: number) => "on" | "near" | null) {
  if (!rail) return;
  for (const b of rail.querySelectorAll<HTMLElement>("button")) {
    const r = b.getBoundingClientRect();
    const mark = on(r.top + r.height / 2);
    b.toggleAttribute("data-on-art", false);
    b.toggleAttribute("data-near-art", false);
    if (mark === "on") b.setAttribute("data-on-art", "1");
    if (mark === "near") b.setAttribute("data-near-art", "1");
  }
}

const clearMarks = () => setMarks(document.querySelector(RAIL), () => null);

// Ten slides of a 1340 x 480 hero at one device pixel each (26 MB); fewer on denser screens.
const ART_CACHE_PIXELS = 6_500_000;

// Drawing ahead starts once pictures and sizes have been still this long, and takes one art per step.
const AHEAD_AFTER_MS = 500;
const AHEAD_STEP_MS = 30;

interface Plan {
  pics: Pictures | undefined;
  w: number;
  h: number;
  bg: string;
  texts: string[];
}

const drawInto = (plan: Plan, scratch: Canvas2D) => (into: Canvas2D) =>
  drawArt(into, scratch, plan.w, plan.h, plan.pics?.parts ?? {}, plan.bg, plan.texts);

export function HeroBackdrop({ hero, container, arts, shown, untilRef, tail = 40 }: Props) {
  const [layer, setLayer] = useState<HTMLElement | null>(null);
  // The canvas on screen and the drawn arts before their cut: a scroll step or a slide shown again only
  // redoes the cut.
  const canvases = useRef<{ out: Canvas2D; arts: ArtCache; scratch: Canvas2D } | null>(null);
  const pictures = useRef(new Map<string, Pictures>());
  const drawn = useRef("");
  // The layer's box in CSS pixels as last placed; null while hidden.
  const placed = useRef<{ width: number; height: number; cut: number; band: number; clipTop: number } | null>(null);
  const current = useRef({ arts, shown });

  /** What the art of `art` is drawn from, and the key of the drawing for the layer's box as last placed. */
  const planFor = useCallback(
    (art: HeroArt | undefined) => {
      const box = placed.current;
      if (!box || !art || !layer) return null;
      const slide = pictureKey(art);
      const pics = pictures.current.get(slide);
      const dpr = window.devicePixelRatio || 1;
      const w = Math.max(1, Math.round(box.width * dpr));
      const h = Math.max(1, Math.round(box.height * dpr));
      const style = getComputedStyle(layer);
      const bg = style.getPropertyValue("--bg").trim() || "#000";
      const texts = themeTexts(style);
      return { box, slide, pics, dpr, w, h, bg, texts, key: `${pics?.version}\n${w}x${h}\n${bg}\n${texts}` };
    },
    [layer],
  );

  // The other slides' arts are drawn ahead, one at a time once things have settled, while they fit: a slide
  // change then only cuts and shows an art already drawn.
  const ahead = useRef(0);
  const drawAhead = useCallback(() => {
    clearTimeout(ahead.current);
    const step = () => {
      const c = canvases.current;
      const { arts, shown } = current.current;
      if (!c) return;
      for (let k = 1; k < arts.length; k++) {
        const plan = planFor(arts[(shown + k) % arts.length]);
        if (!plan || !plan.pics || plan.pics.loading > 0 || c.arts.has(plan.slide, plan.key)) continue;
        if (!c.arts.fits(plan.slide, plan.w * plan.h)) return;
        c.arts.get(plan.slide, plan.key, drawInto(plan, c.scratch));
        ahead.current = window.setTimeout(step, AHEAD_STEP_MS);
        return;
      }
    };
    ahead.current = window.setTimeout(step, AHEAD_AFTER_MS);
  }, [planFor]);
  useEffect(() => () => clearTimeout(ahead.current), []);

  /** Draws the shown art for the layer's box, redoing only what changed since the last time. */
  const draw = useCallback(() => {
    const c = canvases.current;
    const plan = planFor(current.current.arts[current.current.shown]);
    if (!c || !plan) return;
    const { box, dpr } = plan;
    const cutKey = `${plan.slide}\n${plan.key}\n${box.cut}\n${box.band}\n${box.clipTop}`;
    if (drawn.current === cutKey) return;
    const art = c.arts.get(plan.slide, plan.key, drawInto(plan, c.scratch));
    if (!art) return;
    drawCut(c.out, art.canvas, box.cut * dpr, box.band * dpr, Math.round(box.clipTop * dpr));
    if (!drawn.current.startsWith(`${plan.slide}\n${plan.key}\n`)) drawAhead();
    drawn.current = cutKey;
  }, [planFor, drawAhead]);

  useLayoutEffect(() => {
    const main = document.querySelector(".pln-main");
    const parent = main?.parentElement;
    if (!parent) return;
    const el = document.createElement("div");
    el.className = "pln-hero-layer";
    el.setAttribute("aria-hidden", "true");
    const out = canvas2d();
    const scratch = canvas2d();
    const arts = new ArtCache(ART_CACHE_PIXELS);
    if (out && scratch) {
      out.canvas.className = "pln-hero-canvas";
      el.appendChild(out.canvas);
      canvases.current = { out, arts, scratch };
    }
    parent.insertBefore(el, parent.firstChild);
    setLayer(el);
    return () => {
      el.remove();
      // Let the pictures go at once rather than with the next collection.
      for (const c of [out, scratch]) if (c) c.canvas.width = c.canvas.height = 0;
      arts.clear();
      canvases.current = null;
      drawn.current = "";
    };
  }, []);

  const drawRef = useRef(draw);
  const aheadRef = useRef(drawAhead);
  useEffect(() => {
    drawRef.current = draw;
    aheadRef.current = drawAhead;
  }, [draw, drawAhead]);
  useEffect(() => {
    const shownKey = () => {
      const a = current.current.arts[current.current.shown];
      return a ? pictureKey(a) : null;
    };
    return loadPictures(arts, pictures.current, (key) => (key === shownKey() ? drawRef.current() : aheadRef.current()));
  }, [arts]);

  // A slide change draws the new art in the same frame as the slide.
  useLayoutEffect(() => {
    current.current = { arts, shown };
    draw();
  }, [draw, arts, shown]);

  useEffect(() => {
    if (!layer || !hero || !container) return;
    const token = {};
    let frame = 0;
    let wasHidden = false;
    const update = () => {
      frame = 0;
      const heroBox = hero.getBoundingClientRect();
      const box = container.getBoundingClientRect();
      const opacity = String(Math.max(0, 1 - container.scrollTop / (0.55 * hero.offsetHeight || 1)));
      if (hero.style.opacity !== opacity) hero.style.opacity = opacity;
      // Scrolled away and already put away: nothing to measure or mark until the hero comes back.
      const away = heroBox.height === 0 || heroBox.bottom <= box.top || heroBox.top >= box.bottom;
      if (away && wasHidden) return;
      const rail = document.querySelector(RAIL);
      const g = backdropGeometry({
        hero: heroBox,
        container: box,
        rail: rail?.getBoundingClientRect() ?? null,
        mainTop: document.querySelector(".pln-main")?.getBoundingClientRect().top ?? 0,
        scroll: container.scrollTop,
        nextTop: hero.nextElementSibling?.getBoundingClientRect().top ?? null,
        until: untilRef ? { bottom: untilRef.getBoundingClientRect().bottom, tail } : null,
      });
      wasHidden = g.hidden;
      if (g.hidden) {
        layer.hidden = true;
        placed.current = null;
        visibleHeroes.delete(token);
        if (visibleHeroes.size === 0) clearMarks();
        return;
      }
      visibleHeroes.add(token);
      const light = getComputedStyle(document.documentElement).colorScheme.includes("light");
      const band = g.height * (light ? 0.26 : 0.5);
      layer.hidden = false;
      const style = { top: `${g.top}px`, left: `${g.left}px`, width: `${g.width}px`, height: `${g.height}px` };
      for (const [k, v] of Object.entries(style) as [keyof typeof style, string][])
        if (layer.style[k] !== v) layer.style[k] = v;
      // The canvas gets the layer's size in pixels, not a share of it: a box sized by a percentage is laid
      // out again with every layout anywhere, and a software-painted window then repaints the whole art.
      const canvas = canvases.current?.out.canvas;
      if (canvas) {
        if (canvas.style.width !== style.width) canvas.style.width = style.width;
        if (canvas.style.height !== style.height) canvas.style.height = style.height;
      }
      placed.current = { width: g.width, height: g.height, cut: g.cut, band, clipTop: g.clipTop };
      draw();
      if (!g.adjacent) return clearMarks();
      const opaqueEnd = light ? g.top + g.cut - 0.13 * g.height : g.top + 0.7 * g.cut;
      const fadeEnd = light ? g.top + g.cut : opaqueEnd;
      const visibleTop = g.top + g.clipTop;
      setMarks(rail, (y) => (y < visibleTop ? null : y < opaqueEnd ? "on" : y < fadeEnd ? "near" : null));
    };
    const schedule = () => {
      if (!frame) frame = requestAnimationFrame(update);
    };
    update();
    container.addEventListener("scroll", schedule, { passive: true });
    window.addEventListener("resize", schedule);
    // The shade takes the page's colour and the cut the colour scheme.
    const offTheme = onThemeApplied(schedule);
    const ro = new ResizeObserver(schedule);
    ro.observe(hero);
    ro.observe(container);
    const rail = document.querySelector(RAIL);
    const mo = new MutationObserver(schedule);
    if (rail) {
      ro.observe(rail);
      mo.observe(rail, { childList: true, subtree: true });
    }
    return () => {
      cancelAnimationFrame(frame);
      container.removeEventListener("scroll", schedule);
      window.removeEventListener("resize", schedule);
      offTheme();
      ro.disconnect();
      mo.disconnect();
      hero.style.opacity = "";
      placed.current = null;
      visibleHeroes.delete(token);
      if (visibleHeroes.size === 0) clearMarks();
    };
  }, [layer, hero, container, untilRef, tail, draw]);

  return null;
}
