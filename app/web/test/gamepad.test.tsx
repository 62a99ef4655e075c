// The game controller: stick, kinds and names, bindings, reader repeats, spatial moves and the app buttons.
import { act, render } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { actionMap, assignButton, DEFAULT_BINDINGS, readBindings } from "../src/gamepad/bindings";
import { BTN, buttonName, padKind, padName, STICK_OFF, stickStep } from "../src/gamepad/buttons";
import { blockHeld, newPressState } from "../src/gamepad/presses";
import { nearest, type Box } from "../src/gamepad/spatial";
import { appSummary, readerSummary } from "../src/gamepad/summaries";
import { readerFrame, type GamepadHost } from "../src/gamepad/controller";
import { loadGamepadController, useGamepad } from "../src/gamepad/useGamepad";
import type { ToastApi } from "../src/controls/toasts";
import { hintsFor } from "../src/views/gamepad/HintStrip";
import { deleteBack, keyRows, moveKey, typeText, type KeyPos } from "../src/gamepad/keyboardLayout";

describe("left stick", () => {
  it.each<[string, number[], boolean]>([
    ["a full push turns right on", [1], true],
    ["halfway after a full push stays on", [1, 0.45], true],
    ["back inside 0.3 turns off", [1, 0.45, 0.25], false],
    ["halfway from rest stays off", [0.45], false],
    ["just past 0.6 turns on", [0.61], true],
  ])("%s", (_n, xs, on) => {
    let s = STICK_OFF;
    for (const x of xs) s = stickStep(s, x, 0);
    expect(s.right).toBe(on);
    expect(s.left).toBe(false);
  });
});

describe("controllers", () => {
  it.each<[string, string, string]>([
    ["Xbox Wireless Controller (STANDARD GAMEPAD Vendor: 045e Product: 0b13)", "xbox", "Xbox Wireless Controller"],
    ["45e-28e-Microsoft X-Box 360 pad", "xbox", "Microsoft X-Box 360 pad"],
    [
      "DualSense Wireless Controller (STANDARD GAMEPAD Vendor: 054c Product: 0ce6)",
      "playstation",
      "DualSense Wireless Controller",
    ],
    ["Wireless Controller (STANDARD GAMEPAD Vendor: 054c Product: 09cc)", "playstation", "Wireless Controller"],
    ["54c-5c4-Sony Computer Entertainment", "playstation", "Sony Computer Entertainment"],
    ["Pro Controller (Vendor: 057e Product: 2009)", "nintendo", "Pro Controller"],
    ["57e-2006-Joy-Con (L)", "nintendo", "Joy-Con (L)"],
    ["Logitech Dual Action (STANDARD GAMEPAD Vendor: 046d Product: c216)", "generic", "Logitech Dual Action"],
    ["046d-c216-", "generic", "Game controller"],
  ])("%s", (id, kind, name) => {
    expect(padKind(id)).toBe(kind);
    expect(padName(id)).toBe(name);
  });

  it.each<[Parameters<typeof buttonName>[0], number, string]>([
    ["xbox", BTN.SELECT, "View"],
    ["playstation", BTN.A, "✕"],
    ["nintendo", BTN.A, "B"],
    ["generic", BTN.HOME, "Xbox"],
    ["xbox", 17, "Button 18"],
    ["playstation", 39, "Button 40"],
  ])("%s button %i is %s", (kind, i, name) => expect(buttonName(kind, i)).toBe(name));

  it("summarise the buttons for the connect toast", () => {
    expect(appSummary("playstation")).toBe("D-pad move · ✕ select · ○ back · L1 / R1 sections");
    expect(readerSummary("xbox", DEFAULT_BINDINGS)).toBe(
      "A / → / RB next page · B / ← / LB back · ↑↓ scroll · LT / RT chapter · X auto-turn · Y fullscreen",
    );
    expect(readerSummary("xbox", { ...DEFAULT_BINDINGS, autoTurn: [], scrollUp: [], scrollDown: [] })).not.toMatch(
      /auto-turn|scroll/,
    );
  });
});

describe("bindings", () => {
  it.each<[string, string | null, Partial<typeof DEFAULT_BINDINGS>]>([
    ["nothing stored", null, DEFAULT_BINDINGS],
    ["unreadable", "{", DEFAULT_BINDINGS],
    [
      "invalid entries dropped",
      '{"nextPage":[40,-1,3,2.5,"1"]}',
      { nextPage: [3], prevPage: DEFAULT_BINDINGS.prevPage },
    ],
    ["a non-list entry takes the default", '{"exit":"select","fullscreen":[]}', { exit: [BTN.SELECT], fullscreen: [] }],
  ])("%s", (_n, stored, expected) => {
    if (stored !== null) localStorage.setItem("pagelin.gamepad.bindings", stored);
    expect(readBindings()).toMatchObject(expected);
  });

  it("assigning B to the next chapter takes it off the previous page", () => {
    const b = assignButton(DEFAULT_BINDINGS, "nextChapter", BTN.B);
    expect(b.prevPage).toEqual([BTN.LEFT, BTN.LB]);
    expect(b.nextChapter).toEqual([BTN.RT, BTN.B]);
  });

  it("a button listed twice belongs to the last listed action", () => {
    expect(actionMap({ ...DEFAULT_BINDINGS, exit: [BTN.A] }).get(BTN.A)).toBe("exit");
  });
});

describe("reader presses", () => {
  const map = actionMap(DEFAULT_BINDINGS);
  const run = (button: number, times: number[], blockedAtStart = false) => {
    const s = newPressState();
    if (blockedAtStart) blockHeld(s, new Set([button]));
    return times.flatMap((t) => readerFrame(s, new Set([button]), t, map).map((a) => `${t}:${a}`));
  };

  it("RIGHT held turns at once, at 450 ms and then every 200 ms", () => {
    expect(run(BTN.RIGHT, [0, 16, 449, 450, 466, 649, 650, 849, 850])).toEqual([
      "0:nextPage",
      "450:nextPage",
      "650:nextPage",
      "850:nextPage",
    ]);
  });

  it.each<[string, number]>([
    ["A", BTN.A],
    ["RT (chapter actions never repeat)", BTN.RT],
  ])("%s held acts once", (_n, button) => {
    expect(run(button, [0, 450, 650, 2000])).toHaveLength(1);
  });

  it("a button held when the reader opened waits for its release", () => {
    const s = newPressState();
    blockHeld(s, new Set([BTN.A]));
    expect(readerFrame(s, new Set([BTN.A]), 0, map)).toEqual([]);
    expect(readerFrame(s, new Set([BTN.A]), 500, map)).toEqual([]);
    expect(readerFrame(s, new Set(), 600, map)).toEqual([]);
    expect(readerFrame(s, new Set([BTN.A]), 700, map)).toEqual(["nextPage"]);
  });
});

describe("spatial moves", () => {
  // A rail on the left and a grid of two rows of cards.
  const b = (left: number, top: number, w: number, h: number): Box => ({ left, top, right: left + w, bottom: top + h });
  const layout: Record<string, Box> = {
    rail1: b(0, 0, 60, 40),
    rail2: b(0, 50, 60, 40),
    c11: b(100, 0, 100, 150),
    c12: b(220, 0, 100, 150),
    c21: b(100, 170, 100, 150),
    c22: b(220, 170, 100, 150),
    far: b(600, 400, 100, 150),
  };
  const all = Object.entries(layout).map(([item, box]) => ({ item, box }));
  it.each<[string, "up" | "down" | "left" | "right", string | null]>([
    ["c11", "right", "c12"],
    ["c11", "down", "c21"],
    ["c22", "left", "c21"],
    ["c21", "up", "c11"],
    ["c11", "left", "rail2"], // the rail row nearest the card's middle
    ["rail2", "right", "c11"],
    ["c12", "right", "far"],
    ["rail1", "up", null],
  ])("from %s %s reaches %s", (from, dir, to) => {
    expect(
      nearest(
        layout[from],
        all.filter((c) => c.item !== from),
        dir,
      ),
    ).toBe(to);
  });
});

describe("the controller's code", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("loads with the first connection, which it still greets", async () => {
    vi.stubGlobal("requestAnimationFrame", () => 0);
    Object.defineProperty(navigator, "getGamepads", { configurable: true, value: () => [] });
    const push = vi.fn(() => 1);
    function Host() {
      useGamepad({
        toasts: { push } as unknown as ToastApi,
        activeView: "library",
        sections: () => [],
        openView: () => {},
        openSettings: () => {},
      });
      return null;
    }
    render(<Host />);
    const pad = { id: "Xbox Wireless Controller", index: 0, connected: true, buttons: [], axes: [] };
    window.dispatchEvent(Object.assign(new Event("gamepadconnected"), { gamepad: pad }));
    await vi.waitFor(() =>
      expect(push).toHaveBeenCalledWith(expect.stringMatching(/ connected /), "info", 12000, expect.anything()),
    );
  });
});

describe("the controller in the app", () => {
  beforeAll(() => loadGamepadController());
  let frames: FrameRequestCallback[] = [];
  let pad: {
    id: string;
    index: number;
    connected: boolean;
    mapping: string;
    buttons: { pressed: boolean; value: number }[];
    axes: number[];
  };
  const press = (...held: number[]) =>
    pad.buttons.forEach((btn, i) => ((btn.pressed = held.includes(i)), (btn.value = held.includes(i) ? 1 : 0)));
  let now = 0;
  const frame = (ms = 16) =>
    act(() => {
      now += ms;
      const run = frames;
      frames = [];
      run.forEach((f) => f(now));
    });

  beforeEach(() => {
    frames = [];
    now = 0;
    pad = {
      id: "Xbox Wireless Controller (STANDARD GAMEPAD Vendor: 045e)",
      index: 0,
      connected: true,
      mapping: "standard",
      buttons: Array.from({ length: 17 }, () => ({ pressed: false, value: 0 })),
      axes: [0, 0, 0, 0],
    };
    vi.stubGlobal("requestAnimationFrame", (f: FrameRequestCallback) => frames.push(f));
    vi.stubGlobal("cancelAnimationFrame", () => {});
    Object.defineProperty(navigator, "getGamepads", { configurable: true, value: () => [pad] });
    vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
      const r = (this as HTMLElement).dataset?.box?.split(",").map(Number) ?? [0, 0, 50, 30];
      return {
        left: r[0],
        top: r[1],
        width: r[2],
        height: r[3],
        right: r[0] + r[2],
        bottom: r[1] + r[3],
        x: r[0],
        y: r[1],
        toJSON() {},
      } as DOMRect;
    });
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
    document.getElementById("pagelin-gamepad-ring")?.remove();
  });

  function Host(p: GamepadHost) {
    useGamepad(p);
    return null;
  }
  const toasts = () => ({ push: vi.fn(() => 1) }) as unknown as ToastApi & { push: ReturnType<typeof vi.fn> };
  const host = (over: Partial<GamepadHost> = {}): GamepadHost => ({
    toasts: toasts(),
    activeView: "library",
    sections: () => ["library", "settings"],
    openView: vi.fn(),
    openSettings: vi.fn(),
    ...over,
  });

  it("shows the connect toast once and a short one on reconnecting", () => {
    const h = host();
    render(<Host {...h} />);
    act(() => void window.dispatchEvent(Object.assign(new Event("gamepadconnected"), { gamepad: pad })));
    act(() => void window.dispatchEvent(Object.assign(new Event("gamepaddisconnected"), { gamepad: pad })));
    act(() => void window.dispatchEvent(Object.assign(new Event("gamepadconnected"), { gamepad: pad })));
    const messages = (h.toasts.push as ReturnType<typeof vi.fn>).mock.calls.map((c) => [c[0], c[2]]);
    expect(messages).toEqual([
      [
        expect.stringMatching(
          /^Xbox Wireless Controller connected \(Xbox controller\) — D-pad move · A select · B back · LB \/ RB sections\. In the reader: A \/ → \/ RB next page/,
        ),
        12000,
      ],
      ["Xbox Wireless Controller disconnected", 4000],
      ["Xbox Wireless Controller reconnected", 3000],
    ]);
  });

  it("LB from the first section wraps to the last; a button held at connection waits", () => {
    const h = host();
    press(BTN.LB);
    render(<Host {...h} />);
    act(() => void window.dispatchEvent(Object.assign(new Event("gamepadconnected"), { gamepad: pad })));
    frame();
    expect(h.openView).not.toHaveBeenCalled();
    press();
    frame();
    press(BTN.LB);
    frame();
    expect(h.openView).toHaveBeenCalledWith("settings");
  });

  it("B in a dialog sends it Escape instead of leaving the view", () => {
    const h = host({ activeView: "series" });
    const dialog = document.createElement("div");
    dialog.setAttribute("role", "dialog");
    dialog.setAttribute("aria-modal", "true");
    dialog.innerHTML = '<button data-box="10,10,80,30">Done</button>';
    const escapes = vi.fn();
    dialog.addEventListener("keydown", (e) => e.key === "Escape" && (escapes(), dialog.remove()));
    document.body.appendChild(dialog);
    render(<Host {...h} />);
    frame();
    press(BTN.B);
    frame();
    frame();
    frame();
    expect(escapes).toHaveBeenCalledTimes(1);
    expect(h.openView).not.toHaveBeenCalled();
    press();
    frame();
    press(BTN.B);
    frame();
    expect(h.openView).toHaveBeenCalledWith("library");
  });

  it("in the reader turns pages by synthetic keys and gives chapters to the root", () => {
    const keys: string[] = [];
    const onKey = (e: KeyboardEvent) => keys.push(e.key);
    window.addEventListener("keydown", onKey);
    const nextChapter = vi.fn();
    render(<Host {...host({ activeView: "reader", nextChapter })} />);
    frame();
    press(BTN.RIGHT);
    frame(0);
    frame(450);
    press(BTN.RT);
    frame();
    window.removeEventListener("keydown", onKey);
    expect(keys).toEqual(["ArrowRight", "ArrowRight"]);
    expect(nextChapter).toHaveBeenCalledTimes(1);
  });

  it("the stick moves the highlight between controls", () => {
    const main = document.createElement("main");
    main.innerHTML = '<button data-box="0,0,100,40">One</button><button data-box="120,0,100,40">Two</button>';
    document.body.appendChild(main);
    render(<Host {...host()} />);
    frame();
    pad.axes = [1, 0, 0, 0];
    frame();
    expect(document.activeElement?.textContent).toBe("One");
    pad.axes = [0, 0, 0, 0];
    frame();
    pad.axes = [1, 0, 0, 0];
    frame();
    expect(document.activeElement?.textContent).toBe("Two");
    main.remove();
  });
});

describe("controller settings", () => {
  let frames: FrameRequestCallback[] = [];
  const pad = {
    id: "DualSense Wireless Controller",
    index: 0,
    connected: true,
    mapping: "",
    axes: [0, 0],
    buttons: Array.from({ length: 17 }, () => ({ pressed: false, value: 0 })),
  };
  const press = (...held: number[]) =>
    pad.buttons.forEach((btn, i) => ((btn.pressed = held.includes(i)), (btn.value = held.includes(i) ? 1 : 0)));
  const frame = () =>
    act(() => {
      const run = frames;
      frames = [];
      run.forEach((f) => f(0));
    });
  beforeEach(() => {
    frames = [];
    press();
    vi.stubGlobal("requestAnimationFrame", (f: FrameRequestCallback) => frames.push(f));
    vi.stubGlobal("cancelAnimationFrame", () => {});
    Object.defineProperty(navigator, "getGamepads", { configurable: true, value: () => [pad] });
  });
  afterEach(() => vi.unstubAllGlobals());

  it("assigns the next newly pressed button, ignoring one held when listening began", async () => {
    const { ControllerSection } = await import("../src/views/settings/sections/ControllerSection");
    const view = render(<ControllerSection />);
    expect(view.container.textContent).toContain("Connected · PlayStation controller · non-standard layout");
    press(BTN.A);
    frame();
    act(() => view.getByRole("button", { name: "Add a button for Next chapter" }).click());
    expect(view.container.textContent).toContain("Press a button…");
    frame();
    press(BTN.A, BTN.B);
    frame();
    expect(readBindings().nextChapter).toEqual([BTN.RT, BTN.B]);
    expect(readBindings().prevPage).toEqual([BTN.LEFT, BTN.LB]);
    expect(readBindings().nextPage).toContain(BTN.A);
    expect(view.getByRole("button", { name: "Remove ○ from Next chapter" })).toBeTruthy();
  });
});

describe("hint strip", () => {
  it.each<[string, Parameters<typeof hintsFor>, string]>([
    [
      "the library has no Back",
      ["xbox", "library", { typing: false, layer: false }],
      "D-pad Move · A Select · LB/RB Section · RS Scroll · Menu Search",
    ],
    [
      "other views go back",
      ["playstation", "settings", { typing: false, layer: false }],
      "D-pad Move · ✕ Select · ○ Back · L1/R1 Section · R3 Scroll · Options Search",
    ],
    ["a layer closes", ["xbox", "library", { typing: false, layer: true }], "D-pad Move · A Select · B Close"],
    ["typing", ["nintendo", "library", { typing: true, layer: true }], "A Done typing"],
    [
      "the reader prefers buttons over the D-pad",
      ["xbox", "reader", { typing: false, layer: false }],
      "A Page · RT Chapter · D-pad Scroll · X Auto-turn · Y Fullscreen · View Exit",
    ],
  ])("%s", (_n, args, expected) => {
    expect(
      hintsFor(...args)
        .map(([b, w]) => `${b} ${w}`)
        .join(" · "),
    ).toBe(expected);
  });
});

describe("on-screen keyboard keys", () => {
  const rows = keyRows("lower");
  it.each<[string, KeyPos, "up" | "down" | "left" | "right", KeyPos]>([
    ["right wraps within the row", { row: 1, index: 9 }, "right", { row: 1, index: 0 }],
    ["left wraps within the row", { row: 4, index: 0 }, "left", { row: 4, index: 4 }],
    ["down onto the space bar", { row: 3, index: 4 }, "down", { row: 4, index: 2 }],
    ["down from the last row wraps to the first", { row: 4, index: 4 }, "down", { row: 0, index: 9 }],
    ["up from the space bar lands on the column under its middle", { row: 4, index: 2 }, "up", { row: 3, index: 4 }],
    ["up from the first row wraps to the last", { row: 0, index: 7 }, "up", { row: 4, index: 3 }],
  ])("%s", (_n, from, dir, to) => expect(moveKey(rows, from, dir)).toEqual(to));

  it("types over the selection and deletes the selection or the character before the caret", () => {
    expect(typeText("hello", 1, 4, "EY")).toEqual(["hEYo", 3]);
    expect(deleteBack("hello", 1, 4)).toEqual(["ho", 1]);
    expect(deleteBack("hello", 5, 5)).toEqual(["hell", 4]);
    expect(deleteBack("hello", 0, 0)).toEqual(["hello", 0]);
    expect(keyRows("symbols")[4][1].label).toBe("ABC");
    expect(
      keyRows("symbols")[2]
        .map((k) => k.text)
        .join(""),
    ).toBe('?/\\:;"_+=~');
  });
});

describe("on-screen keyboard", () => {
  let frames: FrameRequestCallback[] = [];
  const pad = {
    id: "Xbox Controller",
    index: 0,
    connected: true,
    mapping: "standard",
    axes: [0, 0],
    buttons: Array.from({ length: 17 }, () => ({ pressed: false, value: 0 })),
  };
  const press = (...held: number[]) =>
    pad.buttons.forEach((btn, i) => ((btn.pressed = held.includes(i)), (btn.value = held.includes(i) ? 1 : 0)));
  let now = 1000;
  const tap = (b: number) => {
    for (const held of [[b], []]) {
      press(...held);
      act(() => {
        now += 16;
        const run = frames;
        frames = [];
        run.forEach((f) => f(now));
      });
    }
  };
  beforeEach(() => {
    frames = [];
    press();
    vi.stubGlobal("requestAnimationFrame", (f: FrameRequestCallback) => frames.push(f));
    vi.stubGlobal("cancelAnimationFrame", () => {});
    Object.defineProperty(navigator, "getGamepads", { configurable: true, value: () => [pad] });
    vi.spyOn(performance, "now").mockImplementation(() => now);
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  it("opens for a field focused right after controller input, types as input events and closes with Enter", async () => {
    const { OnScreenKeyboard } = await import("../src/views/gamepad/OnScreenKeyboard");
    const { inputLocked, markPadInput } = await import("../src/gamepad/activity");
    const seen: string[] = [];
    const view = render(
      <>
        <input
          aria-label="Search"
          placeholder="Find"
          onChange={(e) => seen.push(e.target.value)}
          onKeyDown={(e) => seen.push(`key:${e.key}`)}
        />
        <OnScreenKeyboard />
      </>,
    );
    const field = view.getByLabelText("Search") as HTMLInputElement;
    markPadInput(now - 800);
    act(() => field.focus());
    expect(view.queryByRole("dialog", { name: "On-screen keyboard" })).toBeNull();
    act(() => field.blur());

    markPadInput(now);
    act(() => field.focus());
    expect(view.getByRole("dialog", { name: "On-screen keyboard" }).textContent).toContain("Find");
    expect(inputLocked()).toBe(true);
    tap(BTN.A); // "q", the first key of the second row
    tap(BTN.LT); // shift for one character
    tap(BTN.RIGHT);
    tap(BTN.A); // "W"
    tap(BTN.A); // back to lower case: "w"
    tap(BTN.Y);
    tap(BTN.X);
    tap(BTN.START);
    expect(field.value).toBe("qWw");
    expect(seen).toEqual(["q", "qW", "qWw", "qWw ", "qWw", "key:Enter"]);
    expect(view.queryByRole("dialog", { name: "On-screen keyboard" })).toBeNull();
    // The lock outlives the keyboard until every button is up.
    act(() => frames.splice(0).forEach((f) => f(now)));
    expect(inputLocked()).toBe(false);
  });
});

describe("candidates", () => {
  it("reach a library card through its own button", async () => {
    const { candidates } = await import("../src/gamepad/focusables");
    vi.spyOn(Element.prototype, "getBoundingClientRect").mockReturnValue({
      left: 0,
      top: 0,
      right: 50,
      bottom: 50,
      width: 50,
      height: 50,
      x: 0,
      y: 0,
      toJSON() {},
    } as DOMRect);
    const root = document.createElement("div");
    root.innerHTML =
      '<div class="pln-card"><button class="pln-card-btn">Open</button></div><div class="pln-card">plain</div>' +
      '<button disabled>Off</button><div hidden><button>Hidden</button></div><span tabindex="-1">Skip</span><a href="#x">Link</a>';
    document.body.appendChild(root);
    expect(candidates(root).map((el) => el.textContent)).toEqual(["Open", "plain", "Link"]);
    root.remove();
    vi.restoreAllMocks();
  });
});
