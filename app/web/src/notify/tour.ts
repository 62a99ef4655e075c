// The welcome tour's steps. Steps whose view this build does not offer are left out, so the tour never
// opens a missing view.
import { SITE_HOST } from "../transport/site";

export interface TourStep {
  title: string;
  body: string;
  /** The view entering the step opens; none for the first. */
  view: string | null;
  action?: "chooseFolder" | "signIn";
}

export const TOUR_STEPS: TourStep[] = [
  {
    title: "Choose your manga folder",
    body: "Select the folder that contains your series. Pagelin scans it locally; your files never leave this device — and reading needs no account.",
    view: null,
    action: "chooseFolder",
  },
  {
    title: "Your library & reader",
    body: `Search and filter your collection, switch between grid and list, and open any series to read — your page, direction and fullscreen are remembered.${SITE_HOST ? ` Matching series get covers and real volume plans from ${SITE_HOST}.` : ""}`,
    view: "library",
  },
  {
    title: "Discover & download",
    body: "Browse and search the full catalog, complete with covers and volume plans. Find something you don't own yet? Download it straight into your library — it queues under Downloads, one after another, and reads like the rest.",
    view: "discover",
  },
  {
    title: "Organize loose chapters",
    body: "Turn chapter folders or archives into clean, catalog-matched volumes — every step is recorded locally and can be undone.",
    view: "organize",
  },
  {
    title: "Plugins & requests",
    body: "Connect external sources like Suwayomi in one click to power your downloads — Pagelin sets them up for you. Missing a series or want a feature? Send a request from inside the app.",
    view: "plugins",
  },
  {
    title: "Link your account (optional)",
    body: "Everything core — organizing, discovery and downloads — works without an account. Link the desktop app to sync your reading progress and follows across your devices.",
    view: "library",
    action: "signIn",
  },
];

export const TOUR_HEADER = "WELCOME TO PAGELIN DESKTOP";
export const NO_FOLDER_TEXT =
  "Choose a folder to continue the tour, or skip it and explore on your own. You can add a folder later from Library.";

/** Discover's step while no catalog came: nothing on the page to download, so the step promises none. */
export const DISCOVER_AWAY: Pick<TourStep, "title" | "body"> = {
  title: "Discover",
  body: "Discover browses the Pagelin catalog, with covers and volume plans, once the Pagelin site can be reached. Until then, connect a source under Plugins › Suwayomi and download series from Downloads.",
};

/** What the steps promise in a build without the site: no catalog to match against, no requests to send. */
const WITHOUT_SITE: Record<string, Partial<TourStep>> = {
  organize: {
    body: "Turn chapter folders or archives into clean volumes — every step is recorded locally and can be undone.",
  },
  plugins: {
    title: "Plugins",
    body: "Connect external sources like Suwayomi in one click to power your downloads — Pagelin sets them up for you.",
  },
};

/** The steps this build can show: their view is offered, and sign-in exists for the sign-in step. Without a
 *  catalog, Discover's step says what the view can do then; without a site there is no Discover step and no
 *  sign-in, and the others promise nothing of the site. */
export function tourSteps(
  offered: (view: string) => boolean,
  canSignIn: boolean,
  catalogue = true,
  site = true,
): TourStep[] {
  return TOUR_STEPS.filter(
    (s) =>
      (s.view === null || offered(s.view)) &&
      (s.action !== "signIn" || (canSignIn && site)) &&
      (s.view !== "discover" || site),
  ).map((s) => {
    if (s.view === "discover" && !catalogue) return { ...s, ...DISCOVER_AWAY };
    const own = !site && s.view ? WITHOUT_SITE[s.view] : undefined;
    return own ? { ...s, ...own } : s;
  });
}

export const TOUR_MARGIN = 24;
/** Marks what the tour card must not cover, such as a view's run button. */
export const TOUR_AVOID = "data-tour-avoid";

interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

const overlaps = (a: Box, b: Box) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

/** Where the card goes: its bottom-right corner, unless that covers a marked control; then the same side lifted
 *  just above the controls it would cover, so it stays where the user last saw it; then the bottom-left of the
 *  area beside the rail (`start`). Null for the bottom-right corner, or its left edge and its bottom offset. */
export function tourPlace(
  card: { width: number; height: number },
  view: { width: number; height: number },
  start: number,
  avoid: Box[],
): { left: number | null; bottom: number } | null {
  const shown = avoid.filter((a) => a.right > a.left && a.bottom > a.top);
  const at = (left: number, top: number): Box => ({ left, top, right: left + card.width, bottom: top + card.height });
  const clear = (b: Box) => !shown.some((a) => overlaps(a, b));
  const floor = view.height - TOUR_MARGIN - card.height;
  const right = view.width - TOUR_MARGIN - card.width;
  if (clear(at(right, floor))) return null;
  const under = shown.filter((a) => a.left < right + card.width && right < a.right);
  const lifted = Math.min(...under.map((a) => a.top)) - TOUR_MARGIN - card.height;
  if (lifted >= TOUR_MARGIN && clear(at(right, lifted)))
    return { left: null, bottom: view.height - lifted - card.height };
  const left = start + TOUR_MARGIN;
  return left < right && clear(at(left, floor)) ? { left, bottom: TOUR_MARGIN } : null;
}
