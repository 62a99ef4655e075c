// Discover's state for the run: its filters, sort and scroll survive leaving and reopening the view, and
// its stored choices are read once and written on change. One store, so both halves show the same state.
import { useSyncExternalStore } from "react";
import { moduleState } from "../store/moduleState";
import { NO_FILTERS, type AdultMode, type Filters, type SortKey } from "./listModel";
import {
  readAdultMode,
  readFavorites,
  readLayout,
  readRules,
  writeAdultMode,
  writeFavorites,
  writeLayout,
  writeRules,
  type Layout,
} from "./settings";
import type { TagRules } from "./tagRules";

export const PAGE = 120;

export interface DiscoverState extends Filters {
  sort: SortKey;
  reversed: boolean;
  /** The sort "See all" left, for its back button. */
  seeAllFrom: SortKey | null;
  scrollTop: number;
  limit: number;
  layout: Layout;
  rules: TagRules;
  adult: AdultMode;
  favorites: string[];
  /** A series another view asked to open, until the catalogue holds it. */
  openId: string | null;
}

let state: DiscoverState;
const listeners = new Set<() => void>();
moduleState(() => {
  state = {
    ...NO_FILTERS,
    sort: "popularity",
    reversed: false,
    seeAllFrom: null,
    scrollTop: 0,
    limit: PAGE,
    layout: readLayout(),
    rules: readRules(),
    adult: readAdultMode(),
    favorites: readFavorites(),
    openId: null,
  };
  listeners.clear();
  markBlur();
});

export const discoverState = () => state;

/** The style sheet blurs adult covers while the root element carries the mark. */
function markBlur() {
  if (typeof document === "undefined") return;
  if (state.adult === "blur") document.documentElement.setAttribute("data-nsfw-blur", "1");
  else document.documentElement.removeAttribute("data-nsfw-blur");
}

function set(patch: Partial<DiscoverState>) {
  state = { ...state, ...patch };
  for (const l of [...listeners]) l();
}

const subscribe = (l: () => void) => {
  listeners.add(l);
  return () => listeners.delete(l);
};

export const useDiscoverState = (): DiscoverState => useSyncExternalStore(subscribe, discoverState);

/** A change of what the list shows starts it again at its first page. */
const listChange = (patch: Partial<DiscoverState>) => set({ ...patch, limit: PAGE });

export const discover = {
  state: () => state,
  setFilter: <K extends keyof Filters>(key: K, value: Filters[K]) => listChange({ [key]: value }),
  clearFilters: () => listChange({ ...NO_FILTERS, query: state.query, rules: { ...state.rules, include: [] } }),
  /** Choosing a sort clears the reversal and the "See all" origin. */
  setSort: (sort: SortKey) => listChange({ sort, reversed: false, seeAllFrom: null }),
  setReversed: (reversed: boolean) => listChange({ reversed }),
  seeAll: (sort: SortKey) => listChange({ seeAllFrom: state.sort, sort, reversed: false }),
  backFromSeeAll: () => listChange({ sort: state.seeAllFrom ?? "popularity", reversed: false, seeAllFrom: null }),
  showMore: (total: number) => state.limit < total && set({ limit: state.limit + PAGE }),
  /** Kept without drawing anything: only a later visit reads it. */
  setScroll: (scrollTop: number) => {
    state.scrollTop = scrollTop;
  },
  setLayout: (layout: Layout) => {
    writeLayout(layout);
    set({ layout });
  },
  setRules: (rules: TagRules) => {
    writeRules(rules);
    listChange({ rules });
  },
  setAdult: (adult: AdultMode) => {
    writeAdultMode(adult);
    listChange({ adult });
    markBlur();
  },
  toggleFavorite: (id: string) => {
    const favorites = state.favorites.includes(id) ? state.favorites.filter((f) => f !== id) : [...state.favorites, id];
    writeFavorites(favorites);
    set({ favorites });
  },
  /** What another view sends the user to Discover with. */
  request: (req: { search?: string; series?: string }) => {
    const patch: Partial<DiscoverState> = {};
    if (typeof req.search === "string") Object.assign(patch, { query: req.search, limit: PAGE, scrollTop: 0 });
    if (req.series) patch.openId = req.series;
    set(patch);
  },
  opened: () => state.openId !== null && set({ openId: null }),
};

/** Sends the user to Discover with a series, whose panel opens once the catalogue holds it. */
export function openInDiscover(openView: (view: string) => void, seriesId: string): void {
  if (seriesId) discover.request({ series: seriesId });
  openView("discover");
}
