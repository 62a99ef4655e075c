// Window-wide keys: view switching, the view's search field, and leaving a field with Escape.
import { isMac } from "../controls/platform";

export const SEARCH_MARK = "data-view-search";
const FLASH_CLASS = "pln-search-flash";
const FLASH_MS = 950;
export const NUMBER_VIEWS: Record<string, string> = {
  "1": "library",
  "2": "discover",
  "3": "organize",
  "4": "optimize",
  "5": "settings",
};

export interface ShortcutContext {
  activeView: string;
  openView: (id: string) => void;
  /** The view ids this build can show. */
  offered: ReadonlySet<string>;
}

const isField = (el: Element | null): el is HTMLElement =>
  !!el && (el.tagName === "INPUT" || el.tagName === "SELECT" || el.tagName === "TEXTAREA");

/** The first search field of a view that is on screen. */
function visibleSearchField(): HTMLElement | null {
  for (const el of document.querySelectorAll<HTMLElement>(`[${SEARCH_MARK}]`)) if (!el.closest("[hidden]")) return el;
  return null;
}

export function focusViewSearch(): boolean {
  const el = visibleSearchField();
  if (!el) return false;
  el.focus();
  if (el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement) el.select();
  el.scrollIntoView?.({ block: "nearest" });
  el.classList.add(FLASH_CLASS);
  setTimeout(() => el.classList.remove(FLASH_CLASS), FLASH_MS);
  return true;
}

/** Handles a key press; answers whether it was taken (and its default prevented). */
export function handleShortcut(e: KeyboardEvent, ctx: ShortcutContext): boolean {
  if (e.defaultPrevented || e.altKey || ctx.activeView === "reader") return false;
  const inField = isField(document.activeElement);
  const mod = isMac ? e.metaKey : e.ctrlKey;
  const take = (action: () => void) => {
    e.preventDefault();
    action();
    return true;
  };
  if (inField) {
    if (e.key === "Escape" && !e.ctrlKey && !e.metaKey)
      return take(() => (document.activeElement as HTMLElement).blur());
    if (!mod) return false;
  }
  if (mod) {
    if (e.key === "f" || e.key === "F") return take(() => void focusViewSearch());
    if (e.key === "," && ctx.offered.has("settings")) return take(() => ctx.openView("settings"));
    return false;
  }
  if (e.ctrlKey || e.metaKey) return false;
  if (e.key === "/") return take(() => void focusViewSearch());
  const view = NUMBER_VIEWS[e.key];
  if (view && ctx.offered.has(view)) return take(() => ctx.openView(view));
  return false;
}
