// Replaces the web view's native tooltips: any element with a title gets a themed one, after a short
// delay on hover and at once on keyboard focus.
import { MARGIN, MAX_WIDTH, placeTooltip } from "./tooltipPlacement";

export const OPEN_DELAY = 450;
export const REOPEN_WINDOW = 600;

function textOf(el: Element): string {
  return el.getAttribute("title") ?? el.getAttribute("data-pln-title") ?? "";
}

function hasAccessibleName(el: Element): boolean {
  // A field's <label> names it: an aria-label from the title would take the label's place.
  const labels = (el as HTMLInputElement).labels;
  return (
    !!el.getAttribute("aria-label") ||
    !!el.getAttribute("aria-labelledby") ||
    (el.textContent ?? "").trim() !== "" ||
    (!!labels && [...labels].some((l) => (l.textContent ?? "").trim() !== ""))
  );
}

function focusVisible(el: Element): boolean {
  try {
    return el.matches(":focus-visible");
  } catch {
    return true;
  }
}

/** Installs the global tooltips; returns the function that removes them. */
export function installGlobalTooltips(doc: Document = document): () => void {
  const win = doc.defaultView ?? window;
  const tip = doc.createElement("div");
  tip.className = "pln-tooltip";
  tip.setAttribute("aria-hidden", "true");
  tip.setAttribute("role", "presentation");
  tip.style.position = "fixed";
  tip.style.visibility = "hidden";
  doc.body.appendChild(tip);

  let target: Element | null = null;
  let hovered = false;
  let isOpen = false;
  let lastClose = -Infinity;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let sweep: ReturnType<typeof setInterval> | null = null;
  let observer: MutationObserver | null = null;
  const parked: Element[] = [];

  function park(el: Element) {
    for (let a: Element | null = el; a; a = a.parentElement) {
      const t = a.getAttribute("title");
      if (t === null) continue;
      a.setAttribute("data-pln-title", t);
      a.removeAttribute("title");
      if (!hasAccessibleName(a)) {
        a.setAttribute("aria-label", t);
        a.setAttribute("data-pln-label", "");
      }
      if (!parked.includes(a)) parked.push(a);
    }
  }

  function restore() {
    for (const a of parked.splice(0)) {
      const t = a.getAttribute("data-pln-title");
      if (t !== null && a.getAttribute("title") === null) a.setAttribute("title", t);
      a.removeAttribute("data-pln-title");
      if (a.hasAttribute("data-pln-label")) {
        a.removeAttribute("aria-label");
        a.removeAttribute("data-pln-label");
      }
    }
  }

  function show() {
    timer = null;
    if (!target) return;
    tip.textContent = textOf(target);
    tip.style.maxWidth = `${Math.min(MAX_WIDTH, win.innerWidth - 2 * MARGIN)}px`;
    tip.style.visibility = "hidden";
    tip.classList.remove("pln-tooltip-visible");
    const r = target.getBoundingClientRect();
    const t = tip.getBoundingClientRect();
    const side = target.closest('[data-tip-side="right"]') ? "right" : null;
    const pos = placeTooltip(r, t, { width: win.innerWidth, height: win.innerHeight }, side);
    tip.style.left = `${pos.left}px`;
    tip.style.top = `${pos.top}px`;
    tip.style.visibility = "visible";
    tip.classList.add("pln-tooltip-visible");
    isOpen = true;
  }

  function close() {
    if (timer) clearTimeout(timer);
    timer = null;
    if (sweep) clearInterval(sweep);
    sweep = null;
    observer?.disconnect();
    observer = null;
    restore();
    if (isOpen) lastClose = Date.now();
    isOpen = false;
    target = null;
    tip.style.visibility = "hidden";
    tip.classList.remove("pln-tooltip-visible");
  }

  function take(el: Element, byHover: boolean) {
    close();
    const text = textOf(el).trim();
    if (!text) return;
    if (byHover && el.closest("[data-no-tip]")) return;
    target = el;
    hovered = byHover;
    if (byHover) park(el);
    observer = new MutationObserver(() => {
      if (!target) return;
      const t = target.getAttribute("title");
      if (t === null) return; // our own parking
      if (hovered) park(target);
      else target.setAttribute("data-pln-title", t);
      if (isOpen) show();
    });
    observer.observe(el, { attributes: true, attributeFilter: ["title"] });
    // A target removed from the page sends no pointer-out: look for it only while one is held, so an idle
    // window has no timer waking it.
    sweep = setInterval(() => {
      if (target && !target.isConnected) close();
    }, 300);
    if (Date.now() - lastClose < REOPEN_WINDOW) show();
    else timer = setTimeout(show, OPEN_DELAY);
  }

  const onOver = (e: PointerEvent | MouseEvent) => {
    if ((e as PointerEvent).pointerType === "touch") return;
    const el = (e.target as Element | null)?.closest?.("[title], [data-pln-title]");
    if (!el || el === target) return;
    take(el, true);
  };
  const onOut = (e: PointerEvent | MouseEvent) => {
    if (!target || !hovered) return;
    const to = e.relatedTarget as Node | null;
    if (to && target.contains(to)) return;
    close();
  };
  const onFocusIn = (e: FocusEvent) => {
    const el = e.target as Element | null;
    if (!el || !(el instanceof Element) || !el.hasAttribute("title") || !focusVisible(el)) return;
    take(el, false);
  };
  const onFocusOut = () => {
    if (target && !hovered) close();
  };
  const closeAll = () => {
    if (target) close();
  };
  const overEvent = "onpointerover" in win ? "pointerover" : "mouseover";
  const outEvent = "onpointerout" in win ? "pointerout" : "mouseout";
  const bindings: [EventTarget, string, EventListener, boolean][] = [
    [doc, overEvent, onOver as EventListener, false],
    [doc, outEvent, onOut as EventListener, false],
    [doc, "focusin", onFocusIn as EventListener, false],
    [doc, "focusout", onFocusOut, false],
    [doc, "pointerdown", closeAll, true],
    [doc, "keydown", closeAll, true],
    [doc, "scroll", closeAll, true],
    [win, "blur", closeAll, false],
  ];
  for (const [t, name, fn, capture] of bindings) t.addEventListener(name, fn, capture);

  return () => {
    close();
    for (const [t, name, fn, capture] of bindings) t.removeEventListener(name, fn, capture);
    tip.remove();
  };
}
