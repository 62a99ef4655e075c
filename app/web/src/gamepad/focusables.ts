// What the highlight can land on: the controls of the topmost layer that a person could click.
import { nearest, type Box, type Direction } from "./spatial";

const SELECTOR = [
  "button",
  "a[href]",
  "input:not([type=hidden])",
  "select",
  "textarea",
  "summary",
  "[role=button]",
  "[role=tab]",
  "[role=option]",
  "[role=menuitem]",
  "[role=checkbox]",
  "[role=switch]",
  "[tabindex]",
  ".pln-card",
].join(",");

function usable(el: HTMLElement): boolean {
  if ((el as HTMLButtonElement).disabled || el.getAttribute("aria-disabled") === "true") return false;
  if (el.closest("[hidden], [inert], [aria-hidden=true]")) return false;
  const tab = el.getAttribute("tabindex");
  if (tab !== null && Number(tab) < 0 && !el.matches("button, a[href], input, select, textarea")) return false;
  const r = el.getBoundingClientRect();
  if (r.width < 4 || r.height < 4) return false;
  const cs = getComputedStyle(el);
  return (
    cs.visibility !== "hidden" &&
    cs.display !== "none" &&
    cs.pointerEvents !== "none" &&
    Number(cs.opacity || "1") > 0.05
  );
}

const visible = (el: Element) => {
  const r = el.getBoundingClientRect();
  return r.width > 0 && r.height > 0 && getComputedStyle(el).visibility !== "hidden";
};

/** The last open listbox or menu, else the topmost modal dialog or full-window overlay, else the page. */
export function topLayer(doc: Document = document): HTMLElement | null {
  const menus = [...doc.querySelectorAll<HTMLElement>("[role=listbox], [role=menu]")].filter(visible);
  if (menus.length) return menus[menus.length - 1];
  const dialogs = [
    ...doc.querySelectorAll<HTMLElement>("[role=dialog][aria-modal=true], [role=alertdialog], dialog[open]"),
  ].filter(visible);
  if (dialogs.length) {
    // Nested dialogs first, then the later one in the page.
    const innermost = dialogs.filter((d) => !dialogs.some((o) => o !== d && d.contains(o)));
    return innermost[innermost.length - 1];
  }
  const w = window.innerWidth;
  const h = window.innerHeight;
  const overlays = [...doc.body.querySelectorAll<HTMLElement>("body > *")].filter((el) => {
    if (getComputedStyle(el).position !== "fixed" || el.id === "pagelin-backdrop") return false;
    const r = el.getBoundingClientRect();
    return r.width >= w * 0.9 && r.height >= h * 0.9;
  });
  if (overlays.length)
    return overlays
      .sort((a, b) => (Number(getComputedStyle(a).zIndex) || 0) - (Number(getComputedStyle(b).zIndex) || 0))
      .pop()!;
  return null;
}

export function candidates(scope: ParentNode = document): HTMLElement[] {
  // A card whose own button covers it is reached through that button, so clicks land on the control.
  return [...scope.querySelectorAll<HTMLElement>(SELECTOR)].filter(
    (el) => usable(el) && !(el.matches(".pln-card") && el.querySelector("button, a[href]")),
  );
}

const box = (el: Element): Box => el.getBoundingClientRect();
const zoneOf = (el: Element) => el.closest("[data-gamepad-zone]");

/** The control to move to; up and down stay inside the element's zone while it has one there. */
export function moveFrom(current: HTMLElement, dir: Direction, scope: ParentNode = document): HTMLElement | null {
  const all = candidates(scope).filter((el) => el !== current);
  const from = box(current);
  const zone = zoneOf(current);
  if ((dir === "up" || dir === "down") && zone) {
    const inZone = all.filter((el) => zoneOf(el) === zone).map((el) => ({ item: el, box: box(el) }));
    const found = nearest(from, inZone, dir);
    if (found) return found;
  }
  return nearest(
    from,
    all.map((el) => ({ item: el, box: box(el) })),
    dir,
  );
}

/** The first highlight: the on-screen control of the main area nearest the top left. */
export function firstHighlight(scope: ParentNode = document): HTMLElement | null {
  const main = scope === document ? document.querySelector("main") : null;
  const pool = candidates(main ?? scope).filter((el) => {
    const r = el.getBoundingClientRect();
    return r.bottom > 0 && r.right > 0 && r.top < window.innerHeight && r.left < window.innerWidth;
  });
  let best: HTMLElement | null = null;
  let bestScore = Infinity;
  for (const el of pool) {
    const r = el.getBoundingClientRect();
    const s = 2 * r.top + r.left;
    if (s < bestScore) {
      bestScore = s;
      best = el;
    }
  }
  return best;
}

export const isTextField = (el: Element | null): el is HTMLInputElement | HTMLTextAreaElement =>
  !!el &&
  (el instanceof HTMLTextAreaElement ||
    (el instanceof HTMLInputElement &&
      !["checkbox", "radio", "range", "button", "submit", "color", "file"].includes(el.type)));

const CLOSE_WORDS = /^(close|cancel|back|not now|×|✕)$/i;

/** A visible control of the layer that reads as closing it. */
export function closeControl(layer: HTMLElement): HTMLElement | null {
  for (const el of candidates(layer)) {
    const texts = [el.getAttribute("aria-label"), el.getAttribute("title"), el.textContent].map((t) =>
      (t ?? "").trim(),
    );
    if (texts.some((t) => t.length > 0 && t.length < 40 && CLOSE_WORDS.test(t))) return el;
  }
  return null;
}
