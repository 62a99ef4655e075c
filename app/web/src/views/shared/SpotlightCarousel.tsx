// The spotlight: a carousel of series with autoplay every 8 s while on screen and not paused; a horizontal
// wheel that steps once per gesture, dots, and a play/pause button. While the window is hidden, minimised or
// unfocused the period stands still and goes on from where it was when the window is back: nobody sees it.
// Every slide is built and laid out once and kept invisible, so a change only switches which one shows: no
// new elements, no layout, no image loads, and between changes nothing moves, so an idle Library draws
// nothing. A window painted without a graphics card repaints everything under a changed rectangle, so each
// change is one repaint of the hero: the timer's changes appear at once, and a slide the user asks for fades
// in over a few timed steps.
import { memo, useCallback, useEffect, useMemo, useRef, useState, type ReactNode, type WheelEvent } from "react";
import { CoverImage } from "../../controls/CoverImage";
import { ScoreBadge, StatusBadge } from "../../controls/badges";
import { HeroBackdrop } from "./HeroBackdrop";
import { useCoverBanners } from "../../tracking/banners";
import type { HeroBox } from "../../browse/useHeroBox";
import { WHEEL_IDLE, wheelStep } from "../../browse/hysteresis";
import { useWindowActive } from "../../browse/useWindowActive";
import { pausableTimer, type PausableTimer } from "../../browse/pausableTimer";

export const AUTOPLAY_MS = 8000;
// The fade of a new slide: its opacity at each step, one step every FADE_STEP_MS, then fully there. Timed
// steps and not an animation: an animation wakes the page every frame even when nothing changes.
export const FADE_LEVELS = [1 / 3, 2 / 3];
export const FADE_STEP_MS = 250;

export interface Slide {
  id: string;
  title: string;
  coverImage?: string;
  coverFallback?: string;
  bg?: string;
  kanji?: string;
  genres?: unknown;
  genre?: string;
  kicker?: string;
  progressW?: string;
  resumeLabel?: string;
  volsLabel?: string;
  chLabel?: string;
  score?: number;
  statusLabel?: string;
  description?: string;
  onClick: () => void;
  onResume?: () => void;
  onStart?: () => void;
}

interface Props {
  slides: Slide[];
  box: HeroBox;
  scrollRoot: HTMLElement | null;
  promo?: ReactNode;
  hold?: boolean;
  reducedMotion?: boolean;
}

function onScreen(el: HTMLElement | null): boolean {
  if (!el || !el.isConnected) return false;
  const r = el.getBoundingClientRect();
  return r.width > 0 && r.bottom > 0 && r.top < window.innerHeight && r.right > 0 && r.left < window.innerWidth;
}

function genresOf(s: Slide): string[] {
  const list = Array.isArray(s.genres) && s.genres.length > 0 ? s.genres : s.genre ? [s.genre] : [];
  return list.filter((g): g is string => typeof g === "string" && !!g && g.toLowerCase() !== "local").slice(0, 3);
}

export function SpotlightCarousel({ slides, box, scrollRoot, promo, hold = false, reducedMotion = false }: Props) {
  const [index, setIndex] = useState(0);
  // Whether the slide on screen was asked for by the user (it fades in, its dot moves) or brought by the timer.
  const [asked, setAsked] = useState(false);
  // The step of the new slide's fade, none (-1) when it is fully there.
  const [fadeStep, setFadeStep] = useState(-1);
  const [hovered, setHovered] = useState(false);
  const [focused, setFocused] = useState(false);
  const [userPaused, setUserPaused] = useState(false);
  const [restart, setRestart] = useState(0);
  const root = useRef<HTMLElement | null>(null);
  const [hero, setHero] = useState<HTMLElement | null>(null);
  // One callback for the whole life: a new one each render would detach and attach the section every time.
  const sectionRef = useCallback((el: HTMLElement | null) => {
    root.current = el;
    setHero(el);
  }, []);
  const wheel = useRef(WHEEL_IDLE);
  const dots = useRef<HTMLDivElement>(null);
  const n = slides.length;
  const autoplay = !reducedMotion && n >= 2;
  const paused = hovered || focused || userPaused || hold;
  const shown = n > 0 ? ((index % n) + n) % n : 0;
  const banners = useCoverBanners(slides.map((d) => d.coverImage));
  const arts = useMemo(
    () =>
      slides.map((d) => ({
        id: d.id,
        cover: d.coverImage ?? d.coverFallback,
        banner: d.coverImage ? banners[d.coverImage] : undefined,
        bg: d.bg,
      })),
    [slides, banners],
  );

  const windowActive = useWindowActive();
  // Whether the spotlight is in the viewport, as an observer reports it: polling its rectangle would force
  // a layout while the library scrolls. Null until the first report (or without observers).
  const [seen, setSeen] = useState<boolean | null>(null);
  useEffect(() => {
    if (!hero || typeof IntersectionObserver === "undefined") return;
    const io = new IntersectionObserver((entries) => {
      const last = entries[entries.length - 1];
      if (last) setSeen(last.isIntersecting);
    });
    io.observe(hero);
    return () => {
      io.disconnect();
      setSeen(null);
    };
  }, [hero]);

  // One timer per period, none while held: a period starts afresh when the spotlight comes back into view
  // or a pause ends. The window's state only stops and restarts the clock of the period under way.
  const running = autoplay && !paused && seen !== false;
  const period = useRef<PausableTimer | null>(null);
  const active = useRef(windowActive);
  active.current = windowActive;
  useEffect(() => {
    if (!running) return;
    const timer = pausableTimer(
      AUTOPLAY_MS,
      () => {
        if (seen === true || onScreen(root.current)) {
          setAsked(false);
          setFadeStep(-1);
          setIndex((i) => i + 1);
        } else setRestart((r) => r + 1);
      },
      !active.current,
    );
    period.current = timer;
    return () => {
      timer.cancel();
      period.current = null;
    };
  }, [running, seen, index, restart]);
  useEffect(() => {
    if (windowActive) period.current?.resume();
    else period.current?.pause();
  }, [windowActive]);

  useEffect(() => {
    if (fadeStep < 0) return;
    const timer = setTimeout(() => setFadeStep(fadeStep + 1 < FADE_LEVELS.length ? fadeStep + 1 : -1), FADE_STEP_MS);
    return () => clearTimeout(timer);
  }, [fadeStep, index]);

  if (n === 0) return null;
  const show = (to: (i: number) => number) => {
    setAsked(true);
    setFadeStep(reducedMotion ? -1 : 0);
    setIndex(to);
  };
  const step = (d: number) => show((i) => i + d);
  const onWheel = (e: WheelEvent) => {
    if (Math.abs(e.deltaX) <= Math.abs(e.deltaY)) return;
    e.preventDefault();
    const r = wheelStep(wheel.current, e.deltaX, performance.now());
    wheel.current = r.state;
    if (r.step) step(r.step);
  };
  const opacity = fadeStep < 0 ? undefined : FADE_LEVELS[fadeStep];

  return (
    <section
      ref={sectionRef}
      className="pln-spotlight"
      data-asked={asked || undefined}
      style={{ marginTop: -box.top, marginLeft: -box.left, width: box.width, height: box.height, paddingTop: box.top }}
      aria-roledescription="carousel"
      aria-label="Spotlight"
      onMouseEnter={() => setHovered(true)}
      onMouseLeave={() => setHovered(false)}
      onFocus={() => setFocused(true)}
      onBlur={(e) => !e.currentTarget.contains(e.relatedTarget as Node) && setFocused(false)}
      onWheel={onWheel}
    >
      <HeroBackdrop hero={hero} container={scrollRoot} arts={arts} shown={shown} />
      <div className="pln-spot-slides">
        {slides.map((d, i) => (
          <SlideView
            key={d.id}
            s={d}
            position={i + 1}
            n={n}
            shown={i === shown}
            opacity={i === shown ? opacity : undefined}
          />
        ))}
      </div>
      {promo && <div className={`pln-spot-promo${autoplay ? " pln-with-dots" : ""}`}>{promo}</div>}
      {autoplay && (
        <div className="pln-spot-controls">
          <button
            type="button"
            className="pln-spot-play"
            aria-label={userPaused ? "Play spotlight" : "Pause spotlight"}
            title={userPaused ? "Play" : "Pause"}
            onClick={() => {
              if (userPaused) {
                setHovered(false);
                setRestart((r) => r + 1);
              }
              setUserPaused(!userPaused);
            }}
          >
            {userPaused ? "▶" : "❚❚"}
          </button>
          <div ref={dots} className="pln-spot-dots" role="group" aria-label="Spotlight series">
            {slides.map((d, i) => (
              <button
                key={d.id}
                type="button"
                className={`pln-spot-dot${i === shown ? " pln-on" : ""}`}
                aria-label={`${d.title}, ${i + 1} of ${n}`}
                aria-current={i === shown ? "true" : undefined}
                onClick={(e) => {
                  const hadFocus = document.activeElement === e.currentTarget;
                  show(() => i);
                  if (hadFocus)
                    requestAnimationFrame(() => dots.current?.querySelectorAll<HTMLElement>("button")[i]?.focus());
                }}
              ></button>
            ))}
          </div>
        </div>
      )}
    </section>
  );
}

interface SlideProps {
  s: Slide;
  position: number;
  n: number;
  shown: boolean;
  opacity: number | undefined;
}

/** One slide, kept while hidden: at a change only the slide put away and the one shown draw again. */
const SlideView = memo(function SlideView({ s, position, n, shown, opacity }: SlideProps) {
  const percent = Math.trunc(parseFloat(s.progressW ?? "0") || 0);
  const line = [s.kicker, percent > 0 ? `${percent}% read` : "", s.resumeLabel, s.volsLabel, s.chLabel].filter(Boolean);
  const main = s.onResume ? "resume" : s.onStart ? "start" : "open";
  return (
    <div
      className="pln-spot-slide"
      hidden={!shown}
      style={{ opacity }}
      role="group"
      aria-roledescription="slide"
      aria-label={`${position} of ${n}`}
    >
      <button
        type="button"
        className="pln-spot-cover"
        aria-label={`Open ${s.title}`}
        onClick={s.onClick}
        style={{ background: s.bg }}
      >
        {s.coverImage ? (
          <CoverImage src={s.coverImage} fallback={s.coverFallback} eager />
        ) : (
          <span aria-hidden="true">{s.kanji}</span>
        )}
      </button>
      <div className="pln-spot-text">
        <h2 className="pln-spot-title">{s.title}</h2>
        <div className="pln-spot-genres">
          {genresOf(s).map((g) => (
            <span key={g} className="pln-chip">
              {g}
            </span>
          ))}
        </div>
        <div className="pln-spot-line">
          <ScoreBadge score={s.score} />
          <StatusBadge status={s.statusLabel ?? ""} overArt />
          {line.length > 0 && <span>{line.join(" · ")}</span>}
        </div>
        {s.description && <p className="pln-spot-desc">{s.description}</p>}
        <div className="pln-spot-actions">
          {s.onResume && (
            <button type="button" className="pln-btn pln-btn-accent" onClick={s.onResume}>
              Resume
            </button>
          )}
          {!s.onResume && s.onStart && (
            <button type="button" className="pln-btn pln-btn-accent" onClick={s.onStart}>
              Start reading
            </button>
          )}
          <button type="button" className={`pln-btn${main === "open" ? " pln-btn-accent" : ""}`} onClick={s.onClick}>
            Open series
          </button>
        </div>
      </div>
    </div>
  );
});
