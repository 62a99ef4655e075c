// The controller for the rest of the run, loaded when the first one connects: polled once per animation frame
// while one is connected; reader actions while the reader is shown, the highlight and its buttons elsewhere.
import { clearPadActivity, inputLocked, markPadInput } from "./activity";
import { actionMap, readBindings, type ReaderAction } from "./bindings";
import { BTN, heldButtons, KIND_LABEL, padKind, padName, STICK_OFF, stickStep, type StickState } from "./buttons";
import { closeControl, firstHighlight, isTextField, moveFrom, topLayer } from "./focusables";
import { blockHeld, newPressState, pressStep, type PressState } from "./presses";
import { hideRing, showRing } from "./ring";
import type { Direction } from "./spatial";
import { appSummary, readerSummary } from "./summaries";
import type { ToastApi } from "../controls/toasts";

export interface GamepadHost {
  toasts: ToastApi;
  activeView: string;
  /** Rail sections in rail order, as the rail shows them now. */
  sections: () => string[];
  openView: (id: string) => void;
  openSettings: (section: string) => void;
  nextChapter?: () => void;
  prevChapter?: () => void;
}

const READER_KEYS: Partial<Record<ReaderAction, string>> = {
  nextPage: "ArrowRight",
  prevPage: "ArrowLeft",
  scrollDown: "ArrowDown",
  scrollUp: "ArrowUp",
  autoTurn: "p",
  fullscreen: "f",
  exit: "Escape",
};
const REPEATING: ReaderAction[] = ["nextPage", "prevPage", "scrollDown", "scrollUp"];
const REPEAT_BUTTONS = new Set<number>([BTN.UP, BTN.DOWN, BTN.LEFT, BTN.RIGHT, BTN.LB, BTN.RB]);
const DIRECTIONS: Record<number, Direction> = {
  [BTN.UP]: "up",
  [BTN.DOWN]: "down",
  [BTN.LEFT]: "left",
  [BTN.RIGHT]: "right",
};
const RS_DEAD_ZONE = 0.25;

export const pressKey = (key: string, target: EventTarget = window) =>
  target.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));

interface PadTrack {
  stick: StickState;
  reader: PressState;
  app: PressState;
}

/** One controller frame in the reader: the actions to fire. */
export function readerFrame(
  track: PressState,
  held: Set<number>,
  now: number,
  map: Map<number, ReaderAction>,
): ReaderAction[] {
  const fired = pressStep(track, held, now, (b) => {
    const a = map.get(b);
    return a && REPEATING.includes(a) && REPEAT_BUTTONS.has(b) ? { first: 450, every: 200 } : null;
  });
  return fired.map((b) => map.get(b)).filter((a): a is ReaderAction => !!a);
}

/** Starts the controller for the window's run, with the connections heard while it loaded; answers its stop. */
export function startGamepad(live: { current: GamepadHost }, early: readonly Event[] = []): () => void {
  const tracks = new Map<number, PadTrack>();
  const seen = new Set<string>();
  let highlighted: HTMLElement | null = null;
  let frame = 0;
  let inReader = live.current.activeView === "reader";
  let map = actionMap(readBindings());
  let bindingsAt = 0;

  const pads = () => [...navigator.getGamepads()].filter((p): p is Gamepad => !!p && p.connected !== false);

  const highlight = (el: HTMLElement | null) => {
    highlighted = el;
    if (!el) return hideRing();
    el.scrollIntoView?.({ block: "nearest", inline: "nearest", behavior: "smooth" });
    if (!isTextField(el)) el.focus?.({ preventScroll: true });
    showRing(el);
  };

  const back = () => {
    const h = live.current;
    const focused = document.activeElement;
    if (isTextField(focused)) return focused.blur();
    const layer = topLayer();
    if (layer) {
      pressKey("Escape", layer);
      let frames = 0;
      const check = () => {
        if (++frames < 2) return void requestAnimationFrame(check);
        if (!layer.isConnected || !topLayer() || topLayer() !== layer) return;
        const close = closeControl(layer);
        if (close) close.click();
      };
      requestAnimationFrame(check);
      return;
    }
    if (h.activeView !== "library") h.openView("library");
  };

  const section = (step: 1 | -1) => {
    const { activeView, openView } = live.current;
    const sections = live.current.sections();
    if (!sections.length) return;
    const at = sections.indexOf(activeView);
    const next = at < 0 ? 0 : (at + step + sections.length) % sections.length;
    openView(sections[next]);
    highlight(null);
  };

  const appButton = (b: number) => {
    const dir = DIRECTIONS[b];
    const layer = topLayer();
    if (dir) {
      const scope = layer ?? document;
      const from =
        highlighted && highlighted.isConnected && (!layer || layer.contains(highlighted)) ? highlighted : null;
      return highlight(from ? (moveFrom(from, dir, scope) ?? from) : firstHighlight(scope));
    }
    if (b === BTN.A) {
      if (!highlighted?.isConnected) return highlight(firstHighlight(layer ?? document));
      if (isTextField(highlighted)) highlighted.focus();
      else highlighted.click();
      return;
    }
    if (b === BTN.B) return back();
    if (layer) return;
    if (b === BTN.LB) return section(-1);
    if (b === BTN.RB) return section(1);
    if (b === BTN.START) pressKey("/");
  };

  const deliver = (a: ReaderAction) => {
    const key = READER_KEYS[a];
    if (key) pressKey(key);
    else if (a === "nextChapter") live.current.nextChapter?.();
    else if (a === "prevChapter") live.current.prevChapter?.();
  };

  const scrollBy = (pad: Gamepad) => {
    const x = pad.axes[2] ?? 0;
    const y = pad.axes[3] ?? 0;
    if (Math.abs(x) <= RS_DEAD_ZONE && Math.abs(y) <= RS_DEAD_ZONE) return false;
    let target: Element | null = highlighted;
    while (
      target &&
      !(target.scrollHeight > target.clientHeight && /(auto|scroll)/.test(getComputedStyle(target).overflowY))
    )
      target = target.parentElement;
    target ??=
      document
        .elementFromPoint?.(window.innerWidth * 0.6, window.innerHeight * 0.5)
        ?.closest(".pln-main, [data-gamepad-zone]") ?? null;
    target?.scrollBy?.({ left: x * 22, top: y * 22 });
    return true;
  };

  const tick = (now: number) => {
    frame = 0;
    const list = pads();
    if (!list.length) return;
    if (now - bindingsAt > 500) {
      map = actionMap(readBindings());
      bindingsAt = now;
    }
    const reader = live.current.activeView === "reader";
    for (const pad of list) {
      let t = tracks.get(pad.index);
      if (!t) tracks.set(pad.index, (t = { stick: STICK_OFF, reader: newPressState(), app: newPressState() }));
      t.stick = stickStep(t.stick, pad.axes[0] ?? 0, pad.axes[1] ?? 0);
      const held = heldButtons(pad, t.stick);
      if (reader !== inReader) {
        blockHeld(reader ? t.reader : t.app, held);
      }
      let used = held.size > 0;
      if (reader) {
        for (const a of readerFrame(t.reader, held, now, map)) deliver(a);
      } else if (!inputLocked() && document.visibilityState !== "hidden") {
        const fired = pressStep(t.app, held, now, (b) => (DIRECTIONS[b] ? { first: 400, every: 140 } : null));
        for (const b of fired) appButton(b);
        used = scrollBy(pad) || used;
      } else {
        // Keep the press state current so a released lock does not fire what was pressed under it.
        pressStep(t.app, held, now, () => null);
      }
      if (used) markPadInput(now);
    }
    inReader = reader;
    frame = requestAnimationFrame(tick);
  };
  const start = () => {
    if (!frame) frame = requestAnimationFrame(tick);
  };

  const onConnect = (e: Event) => {
    const pad = (e as GamepadEvent).gamepad;
    const name = padName(pad.id);
    const kind = padKind(pad.id);
    const t = { stick: STICK_OFF, reader: newPressState(), app: newPressState() };
    const held = heldButtons(pad, STICK_OFF);
    blockHeld(t.reader, held);
    blockHeld(t.app, held);
    tracks.set(pad.index, t);
    const { toasts, openSettings } = live.current;
    if (seen.has(pad.id)) toasts.push(`${name} reconnected`, "info", 3000);
    else {
      seen.add(pad.id);
      toasts.push(
        `${name} connected (${KIND_LABEL[kind]}) — ${appSummary(kind)}. In the reader: ${readerSummary(kind, readBindings())}`,
        "info",
        12_000,
        { label: "Customize", onClick: () => openSettings("controller") },
      );
    }
    start();
  };
  const onDisconnect = (e: Event) => {
    const pad = (e as GamepadEvent).gamepad;
    tracks.delete(pad.index);
    live.current.toasts.push(`${padName(pad.id)} disconnected`, "info", 4000);
    if (!pads().length) {
      clearPadActivity();
      highlight(null);
    }
  };
  let lastMouse: [number, number] | null = null;
  const onMouse = (e: MouseEvent) => {
    if (e.type === "mousemove") {
      const moved = !lastMouse || lastMouse[0] !== e.screenX || lastMouse[1] !== e.screenY;
      lastMouse = [e.screenX, e.screenY];
      if (!moved) return;
    }
    clearPadActivity();
    hideRing();
  };

  window.addEventListener("gamepadconnected", onConnect);
  window.addEventListener("gamepaddisconnected", onDisconnect);
  window.addEventListener("mousemove", onMouse, true);
  window.addEventListener("mousedown", onMouse, true);
  early.forEach(onConnect);
  if (pads().length) start();
  return () => {
    window.removeEventListener("gamepadconnected", onConnect);
    window.removeEventListener("gamepaddisconnected", onDisconnect);
    window.removeEventListener("mousemove", onMouse, true);
    window.removeEventListener("mousedown", onMouse, true);
    if (frame) cancelAnimationFrame(frame);
    hideRing();
  };
}
