// The welcome tour for first-time users: a card beside the views it walks through, never over the reader.
import { useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";
import { readText, writeText } from "../../store/storage";
import { ONBOARDING_KEY } from "../../notify/markers";
import { NO_FOLDER_TEXT, TOUR_AVOID, TOUR_HEADER, tourPlace, tourSteps } from "../../notify/tour";
import { NO_SITE_TEXT, useSiteConfigured } from "../../site/siteStatus";
import "./notify.css";

interface Props {
  /** The reader is on screen, or a file handed to the program is still opening: the tour waits. */
  paused: boolean;
  hasFolder: boolean;
  offered: (view: string) => boolean;
  openView: (view: string) => void;
  /** The add-folder flow; a failure is reported by `onError`. */
  chooseFolder: () => Promise<unknown>;
  onError: (e: unknown) => void;
  signIn?: () => void;
  /** Whether the catalog came: Discover's step promises downloads only then. */
  catalogue?: boolean;
}

/** The card's place while it shows: re-placed whenever the page under it changes (a view's controls
 *  arrive after the step opened it) or the window is resized. */
function useCardPlace(card: RefObject<HTMLElement | null>, shown: boolean): ReturnType<typeof tourPlace> {
  const [place, setPlace] = useState<ReturnType<typeof tourPlace>>(null);
  useLayoutEffect(() => {
    if (!shown) return;
    let frame = 0;
    const measure = () => {
      frame = 0;
      const el = card.current;
      if (!el) return;
      const rail = document.querySelector(".pln-rail")?.getBoundingClientRect().right ?? 0;
      const avoid = [...document.querySelectorAll(`[${TOUR_AVOID}]`)].map((a) => a.getBoundingClientRect());
      const size = { width: el.offsetWidth, height: el.offsetHeight };
      const next = tourPlace(size, { width: window.innerWidth, height: window.innerHeight }, rail, avoid);
      setPlace((now) => (now?.left === next?.left && now?.bottom === next?.bottom ? now : next));
    };
    const later = () => {
      if (!frame) frame = requestAnimationFrame(measure);
    };
    measure();
    const watch = new MutationObserver(later);
    watch.observe(document.body, { childList: true, subtree: true });
    window.addEventListener("resize", later);
    return () => {
      watch.disconnect();
      window.removeEventListener("resize", later);
      if (frame) cancelAnimationFrame(frame);
    };
  }, [card, shown]);
  return place;
}

export function WelcomeTour({
  paused,
  hasFolder,
  offered,
  openView,
  chooseFolder,
  onError,
  signIn,
  catalogue = true,
}: Props) {
  const [step, setStep] = useState(() => (readText(ONBOARDING_KEY) === null ? 0 : -1));
  const site = useSiteConfigured();
  const steps = tourSteps(offered, !!signIn, catalogue, site);
  const last = steps.length - 1;
  const card = useRef<HTMLElement>(null);
  const place = useCardPlace(card, step >= 0 && !paused && !!steps[step]);

  const finish = () => {
    writeText(ONBOARDING_KEY, "1");
    setStep(-1);
  };
  const enter = (i: number) => {
    setStep(i);
    const view = steps[i]?.view;
    if (view) openView(view);
  };

  // The first step moves on by itself once a library folder exists.
  useEffect(() => {
    if (step === 0 && hasFolder && !paused && last > 0) enter(1);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [step, hasFolder, paused]);

  if (step < 0 || paused || !steps[step]) return null;
  const s = steps[step];
  const blocked = step === 0 && !hasFolder;
  const isLast = step === last;

  return (
    <aside
      ref={card}
      className="pln-tour"
      role="dialog"
      aria-modal="false"
      aria-labelledby="pln-tour-title"
      style={
        place === null
          ? undefined
          : place.left === null
            ? { bottom: place.bottom }
            : { left: place.left, right: "auto", bottom: place.bottom }
      }
    >
      <div className="pln-tour-head">
        <span>
          {TOUR_HEADER} · {step + 1}/{steps.length}
        </span>
        <span className="pln-tour-dots" aria-hidden="true">
          {steps.map((_, i) => (
            <span key={i} className={`pln-tour-dot${i === step ? " pln-active" : ""}`} />
          ))}
        </span>
      </div>
      <h2 id="pln-tour-title" className="pln-tour-title">
        {s.title}
      </h2>
      <p className="pln-tour-body">{s.body}</p>
      {blocked && <p className="pln-tour-note pln-hint">{NO_FOLDER_TEXT}</p>}
      {/* Said once, where a new user is walked through what there is. */}
      {!site && isLast && <p className="pln-tour-note pln-hint">{NO_SITE_TEXT}</p>}
      <div className="pln-tour-actions">
        {!isLast && (
          <button
            type="button"
            className="pln-btn pln-btn-ghost"
            title="Close the tour and explore on your own"
            onClick={finish}
          >
            Skip tour
          </button>
        )}
        <span className="pln-tour-fill" />
        {s.action === "chooseFolder" && (
          <button
            type="button"
            className={`pln-btn${blocked ? " pln-btn-accent" : ""}`}
            onClick={() => void chooseFolder().catch(onError)}
          >
            Choose folder
          </button>
        )}
        {s.action === "signIn" && signIn && (
          <button
            type="button"
            className="pln-btn pln-btn-accent"
            onClick={() => {
              finish();
              signIn();
            }}
          >
            Sign in
          </button>
        )}
        {!blocked && (
          <button
            type="button"
            className="pln-btn pln-btn-accent"
            onClick={() => (isLast ? finish() : enter(step + 1))}
          >
            {isLast ? "Finish" : "Next"}
          </button>
        )}
      </div>
    </aside>
  );
}
