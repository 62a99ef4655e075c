// The art behind a hero: a fixed layer beside the main area that reaches under the rail when the view
// touches it, stays put while the view scrolls, and is cut off from below as the content moves up over it.
import { useEffect, useLayoutEffect, useRef, useState, type SyntheticEvent } from "react";
import { createPortal } from "react-dom";
import { imageSrc } from "../api/pages";

const RAIL = 'nav[data-gamepad-zone="rail"]';
// Heroes currently on screen; the rail's marks stay while any of them is.
const visibleHeroes = new Set<object>();

/** One picture behind the hero. */
export interface HeroArt {
  id: string;
  cover?: string;
  banner?: string;
  bg?: string;
}

interface Props {
  hero: HTMLElement | null;
  container: HTMLElement | null;
  /** Every art the hero may show, each drawn once and kept: showing another is a switch, not a load. */
  arts: HeroArt[];
  shown: number;
  untilRef?: HTMLElement | null;
  tail?: number;
}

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

// Width the blurred art is drawn at: scaled up over the hero, the browser's smoothing does the blurring, so
// the picture is blurred once when it loads instead of by a filter on every repaint of the hero.
const BLUR_WIDTH = 160;

/** The cover darkened and blurred once into a small canvas that the style sheet stretches over the hero. */
function BlurredArt({ src }: { src: string }) {
  const ref = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const canvas = ref.current;
    if (!canvas) return;
    let live = true;
    const img = new Image();
    img.onload = () => {
      const ctx = live && img.naturalWidth > 0 ? canvas.getContext("2d") : null;
      if (!ctx) return;
      canvas.width = BLUR_WIDTH;
      canvas.height = Math.max(1, Math.round((BLUR_WIDTH * img.naturalHeight) / img.naturalWidth));
      // Where the canvas takes filters they also soften the upscaling; elsewhere a dark wash darkens it.
      const filtered = typeof (ctx as { filter?: unknown }).filter === "string";
      if (filtered) ctx.filter = "blur(1px) brightness(0.55) saturate(1.2)";
      ctx.drawImage(img, 0, 0, canvas.width, canvas.height);
      if (!filtered) {
        ctx.fillStyle = "rgb(0 0 0 / 0.45)";
        ctx.fillRect(0, 0, canvas.width, canvas.height);
      }
      canvas.style.visibility = "";
    };
    img.src = src;
    return () => {
      live = false;
      img.onload = null;
    };
  }, [src]);
  return <canvas ref={ref} className="pln-hero-blur" style={{ visibility: "hidden" }} />;
}

export function HeroBackdrop({ hero, container, arts, shown, untilRef, tail = 40 }: Props) {
  const [layer, setLayer] = useState<HTMLElement | null>(null);

  useLayoutEffect(() => {
    const main = document.querySelector(".pln-main");
    const parent = main?.parentElement;
    if (!parent) return;
    const el = document.createElement("div");
    el.className = "pln-hero-layer";
    el.setAttribute("aria-hidden", "true");
    parent.insertBefore(el, parent.firstChild);
    setLayer(el);
    return () => el.remove();
  }, []);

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
        visibleHeroes.delete(token);
        if (visibleHeroes.size === 0) clearMarks();
        return;
      }
      visibleHeroes.add(token);
      const light = getComputedStyle(document.documentElement).colorScheme.includes("light");
      const band = g.height * (light ? 0.26 : 0.5);
      layer.hidden = false;
      Object.assign(layer.style, {
        top: `${g.top}px`,
        left: `${g.left}px`,
        width: `${g.width}px`,
        height: `${g.height}px`,
        clipPath: `inset(${g.clipTop}px 0 0 0)`,
        maskImage: `linear-gradient(to bottom, #000 ${g.cut - band}px, rgb(0 0 0 / 0.6) ${g.cut - band / 2}px, transparent ${g.cut}px)`,
      });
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
      ro.disconnect();
      mo.disconnect();
      hero.style.opacity = "";
      visibleHeroes.delete(token);
      if (visibleHeroes.size === 0) clearMarks();
    };
  }, [layer, hero, container, untilRef, tail]);

  if (!layer) return null;
  const hide = (e: SyntheticEvent<HTMLImageElement>) => (e.currentTarget.style.visibility = "hidden");
  // Decoded while hidden, so the first time an art shows it is drawn in one go.
  const decode = (e: SyntheticEvent<HTMLImageElement>) => void e.currentTarget.decode?.().catch(() => undefined);
  return createPortal(
    arts.map(({ id, cover, banner, bg }, i) => (
      <div key={id} className="pln-hero-art" hidden={i !== shown}>
        {cover ? <BlurredArt src={imageSrc(cover)} /> : <div className="pln-hero-blur" style={{ background: bg }} />}
        {banner ? (
          <img className="pln-hero-banner" src={imageSrc(banner)} alt="" onLoad={decode} onError={hide} />
        ) : (
          cover && <img className="pln-hero-cover" src={imageSrc(cover)} alt="" onLoad={decode} onError={hide} />
        )}
        <div className="pln-hero-shade" />
      </div>
    )),
    layer,
  );
}
