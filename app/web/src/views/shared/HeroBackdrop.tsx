// The art behind a hero: a fixed layer beside the main area that reaches under the rail when the view
// touches it, stays put while the view scrolls, and is cut off from below as the content moves up over it.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { onThemeApplied } from "../../theme/settings";
import { backdropGeometry, themeTexts } from "../../browse/backdropGeometry";
import { ArtCache, canvas2d, drawArt, drawCut, release, type Canvas2D } from "../../browse/heroArt";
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

/** An art before its cut, and which slide's drawing it holds. */
interface Source {
  c: Canvas2D;
  key: string;
}

export function HeroBackdrop({ hero, container, arts, shown, untilRef, tail = 40 }: Props) {
  const [layer, setLayer] = useState<HTMLElement | null>(null);
  // Each slide's art with its cut, a canvas of its own in the layer, only the shown one displayed: a slide
  // change at rest draws nothing, it only shows another canvas. `shownArt` holds the shown slide's art before
  // its cut, so a scroll step redoes only the cut; `aheadArt` the one being drawn ahead.
  const canvases = useRef<{ views: ArtCache; shownArt: Source; aheadArt: Source; scratch: Canvas2D } | null>(null);
  const shownView = useRef<HTMLCanvasElement | null>(null);
  const pictures = useRef(new Map<string, Pictures>());
  const drawn = useRef("");
  // The layer's box in CSS pixels as last placed; null while hidden.
  const placed = useRef<{ width: number; height: number; cut: number; band: number; clipTop: number } | null>(null);
  const current = useRef({ arts, shown });

  /** What the art of `art` is drawn from, and the keys of its drawing and of its cut for the layer's box. */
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
      const key = `${slide}\n${pics?.version}\n${w}x${h}\n${bg}\n${texts}`;
      return { box, slide, pics, dpr, w, h, bg, texts, key, cutKey: `${key}\n${box.cut}\n${box.band}\n${box.clipTop}` };
    },
    [layer],
  );

  /** Draws the view of `plan`'s slide: its art (from `source` when that holds it already) and its cut. */
  const drawView = useCallback((plan: NonNullable<ReturnType<typeof planFor>>, source: Source) => {
    const c = canvases.current;
    if (!c) return null;
    return c.views.get(plan.slide, plan.cutKey, (into) => {
      if (source.key !== plan.key) {
        drawArt(source.c, c.scratch, plan.w, plan.h, plan.pics?.parts ?? {}, plan.bg, plan.texts);
        source.key = plan.key;
      }
      const { box, dpr } = plan;
      drawCut(into, source.c.canvas, box.cut * dpr, box.band * dpr, Math.round(box.clipTop * dpr));
      // The canvas gets the layer's size in pixels, not a share of it: a box sized by a percentage is laid
      // out again with every layout anywhere, and a software-painted window then repaints the whole art. A new
      // size changes every view's key, so each is drawn, and sized, again before it shows.
      const style = into.canvas.style;
      if (style.width !== `${box.width}px`) style.width = `${box.width}px`;
      if (style.height !== `${box.height}px`) style.height = `${box.height}px`;
    });
  }, []);

  // The other slides' views are drawn ahead, one at a time once things have settled, while they fit.
  const ahead = useRef(0);
  const drawAhead = useCallback(() => {
    clearTimeout(ahead.current);
    const step = () => {
      const c = canvases.current;
      const { arts, shown } = current.current;
      if (!c) return;
      for (let k = 1; k < arts.length; k++) {
        const plan = planFor(arts[(shown + k) % arts.length]);
        if (!plan || !plan.pics || plan.pics.loading > 0 || c.views.has(plan.slide, plan.cutKey)) continue;
        if (!c.views.fits(plan.slide, plan.w * plan.h)) break;
        drawView(plan, c.aheadArt);
        ahead.current = window.setTimeout(step, AHEAD_STEP_MS);
        return;
      }
      // All drawn: the art before the cut is not needed until the next round.
      release(c.aheadArt.c);
      c.aheadArt.key = "";
    };
    ahead.current = window.setTimeout(step, AHEAD_AFTER_MS);
  }, [planFor, drawView]);
  useEffect(() => () => clearTimeout(ahead.current), []);

  /** Shows the shown slide's view for the layer's box, drawing only what changed since the last time. */
  const draw = useCallback(() => {
    const c = canvases.current;
    const plan = planFor(current.current.arts[current.current.shown]);
    if (!c || !plan) return;
    if (drawn.current === plan.cutKey) return;
    const view = drawView(plan, c.shownArt);
    if (!view) return;
    if (shownView.current !== view.canvas) {
      view.canvas.hidden = false;
      if (shownView.current) shownView.current.hidden = true;
      shownView.current = view.canvas;
    }
    if (!drawn.current.startsWith(`${plan.key}\n`)) drawAhead();
    drawn.current = plan.cutKey;
  }, [planFor, drawView, drawAhead]);

  useLayoutEffect(() => {
    const main = document.querySelector(".pln-main");
    const parent = main?.parentElement;
    if (!parent) return;
    const el = document.createElement("div");
    el.className = "pln-hero-layer";
    el.setAttribute("aria-hidden", "true");
    const shownArt = canvas2d();
    const aheadArt = canvas2d();
    const scratch = canvas2d();
    const views = new ArtCache(
      ART_CACHE_PIXELS,
      () => {
        const v = canvas2d();
        if (!v) return null;
        v.canvas.className = "pln-hero-canvas";
        v.canvas.hidden = true;
        el.appendChild(v.canvas);
        return v;
      },
      (v) => {
        release(v);
        v.canvas.remove();
      },
    );
    if (shownArt && aheadArt && scratch)
      canvases.current = { views, shownArt: { c: shownArt, key: "" }, aheadArt: { c: aheadArt, key: "" }, scratch };
    parent.insertBefore(el, parent.firstChild);
    setLayer(el);
    return () => {
      el.remove();
      // Let the pictures go at once rather than with the next collection.
      for (const c of [shownArt, aheadArt, scratch]) if (c) release(c);
      views.clear();
      canvases.current = null;
      shownView.current = null;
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
