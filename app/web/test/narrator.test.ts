// The narrator's rules and its controller, with scripted commands, fake timers and a fake audio output.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { KokoroStatus, OcrBubble } from "../src/api/narrator";
import { NarratorController, type NarratorDeps, type NarratorInputs } from "../src/narrator/controller";
import { RequestQueue } from "../src/narrator/requestQueue";
import {
  chosenEngine,
  DEFAULT_ENGINE,
  fallbackNote,
  frameRect,
  packageVoices,
  readEngine,
  readRate,
  voicesFor,
} from "../src/narrator/rules";

const b64url = (s: string) => btoa(s).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
const pageUrl = (page: number, chapter = 0) => `reader://localhost/?p=${b64url("/lib/Series")}&c=${chapter}&pg=${page}`;
const bubble = (text: string): OcrBubble => ({ text, x: 0.1, y: 0.1, w: 0.2, h: 0.1 });

describe("narrator rules", () => {
  const installed: KokoroStatus = { installed: true, voices: ["af_heart"], bytes: 1, supported: false };
  it.each([
    ["system engine", { ...DEFAULT_ENGINE }, "ok", "v", installed, "af_heart", "system"],
    ["server answering", { ...DEFAULT_ENGINE, kind: "server" as const }, "ok", "v", null, "", "server"],
    ["server listing none", { ...DEFAULT_ENGINE, kind: "server" as const }, "novoices", "alloy", null, "", "server"],
    ["server offline", { ...DEFAULT_ENGINE, kind: "server" as const }, "offline", "v", null, "", "system"],
    ["server without a voice", { ...DEFAULT_ENGINE, kind: "server" as const }, "ok", "", null, "", "system"],
    ["package installed", { ...DEFAULT_ENGINE, kind: "kokoro" as const }, "", "", installed, "af_heart", "kokoro"],
    ["package missing", { ...DEFAULT_ENGINE, kind: "kokoro" as const }, "", "", null, "af_heart", "system"],
  ] as const)("%s speaks with the right engine", (_, engine, status, sv, kokoro, kv, want) => {
    expect(chosenEngine(engine, status, sv, kokoro, kv)).toBe(want);
  });

  it("lists package-style voices by language, else every name unlabelled", () => {
    expect(packageVoices(["alloy", "echo", "af_heart"], "en")).toEqual([
      { name: "alloy", label: "" },
      { name: "echo", label: "" },
      { name: "af_heart", label: "" },
    ]);
    expect(packageVoices(["bm_george", "af_bella", "af_heart", "ef_dora", "nova"], "en", true)).toEqual([
      { name: "af_heart", label: "US English female" },
      { name: "bm_george", label: "UK English male" },
      { name: "af_bella", label: "US English female" },
    ]);
    expect(packageVoices(["jf_alpha", "zf_xiaobei"], "de")).toEqual([]);
    expect(packageVoices(["pf_dora"], "pt-BR").map((v) => v.name)).toEqual(["pf_dora"]);
  });

  it("orders system voices by quality and exact tag, and keeps Chinese scripts apart", () => {
    const v = (name: string, lang: string) => ({ name, lang, default: false });
    const all = [v("B", "en-GB"), v("A", "en-US"), v("Premium Z", "en-GB"), v("Fr", "fr-FR"), v("Enhanced", "en")];
    expect(voicesFor(all, "en").map((x) => x.name)).toEqual(["Premium Z", "Enhanced", "A", "B"]);
    const zh = [v("Tw", "zh-TW"), v("Cn", "zh-CN"), v("Hk", "zh-HK"), v("Plain", "zh")];
    expect(voicesFor(zh, "zh-Hant").map((x) => x.name)).toEqual(["Tw", "Hk"]);
    expect(voicesFor(zh, "zh").map((x) => x.name)).toEqual(["Cn", "Plain"]);
  });

  it("reads stored settings with their defaults", () => {
    localStorage.setItem("pagelin.narrator.rate", "2.5");
    expect(readRate()).toBe(1);
    localStorage.setItem("pagelin.narrator.rate", "1.4");
    expect(readRate()).toBe(1.4);
    localStorage.setItem("pagelin.narrator.engine", '{"kind":"server","model":7}');
    expect(readEngine()).toEqual({ kind: "server", url: "http://localhost:8880", model: "kokoro" });
    localStorage.setItem("pagelin.narrator.engine", "{broken");
    expect(readEngine()).toEqual(DEFAULT_ENGINE);
  });

  it("cuts the fallback note's error at 120 characters", () => {
    expect(fallbackNote("server", "ttsOffline")).toBe(
      "The speech server couldn't read the last bubble, so this computer's voice read it. (ttsOffline)",
    );
    const long = fallbackNote("kokoro", "x".repeat(130));
    expect(long).toContain(`(${"x".repeat(120)}…)`);
    expect(long.startsWith("Kokoro couldn't")).toBe(true);
  });

  it("frames a plain box 6 px out with a 10 px corner, a tight shape 3 px out", () => {
    expect(frameRect({ text: "", box: [0.1, 0.2, 0.5, 0.25], tight: false }, 200, 400)).toEqual({
      left: 14,
      top: 74,
      width: 112,
      height: 112,
      radius: 10,
    });
    expect(frameRect({ text: "", box: [0, 0, 0.5, 0.25], tight: true }, 200, 400).radius).toBeCloseTo(33);
  });
});

describe("the audio request queue", () => {
  it("runs at most three at once and drops waiting ones of old settings", async () => {
    let signature = "rate 1";
    const resolvers: ((b: ArrayBuffer) => void)[] = [];
    const q = new RequestQueue(
      () => signature,
      () => {},
      () => {},
    );
    const start = () => new Promise<ArrayBuffer>((r) => resolvers.push(r));
    const results = ["a", "b", "c", "d", "e"].map((t) => q.get("rate 1", t, start));
    expect(q.get("rate 1", "a", start)).toBe(results[0]); // one request per text and settings
    expect(q.inFlight).toBe(3);
    expect(resolvers).toHaveLength(3);
    signature = "rate 1.5";
    q.dropStale();
    await expect(results[3]).resolves.toBeNull();
    await expect(results[4]).resolves.toBeNull();
    resolvers[0](new ArrayBuffer(2));
    await expect(results[0]).resolves.toHaveProperty("byteLength", 2);
    expect(resolvers).toHaveLength(3); // nothing waited any more
  });
});

interface Fake {
  deps: NarratorDeps;
  spoken: string[];
  /** Ends the utterance playing now. */
  finish(): void;
  next: ReturnType<typeof vi.fn>;
  ocr: ReturnType<typeof vi.fn>;
}

function fake(pages: Record<number, OcrBubble[] | Error>): Fake {
  let ending: (() => void) | null = null;
  const spoken: string[] = [];
  const ocr = vi.fn((page: { pageIndex: number }) => {
    const got = pages[page.pageIndex];
    return got instanceof Error ? Promise.reject(got) : Promise.resolve(got ?? []);
  });
  const deps: NarratorDeps = {
    desktop: true,
    systemVoices: () => Promise.resolve([{ name: "English (America)", lang: "en-US", default: true }]),
    ocrPage: ocr,
    translatePage: () => Promise.reject(new Error("none")),
    ttsVoices: () => Promise.reject(new Error("ttsOffline")),
    ttsSpeak: () => Promise.reject(new Error("ttsOffline")),
    kokoroStatus: () => Promise.resolve({ installed: false, voices: [], bytes: 170068501, supported: false }),
    kokoroInstall: () => Promise.reject(new Error("Kokoro voices aren't available on this system yet.")),
    kokoroRemove: () => Promise.resolve({ installed: false, voices: [], bytes: 170068501, supported: false }),
    kokoroSpeak: () => Promise.reject(new Error("kokoroNotInstalled")),
    speakSystem: (text, o) => {
      spoken.push(text);
      ending = o.onEnd;
    },
    playAudio: (_, o) => o.onError("cannot decode"),
    stopAudio: () => {
      const e = ending;
      ending = null;
      e?.();
    },
    wakeAudio: () => {},
    log: () => {},
    setTimeout: (fn, ms) => setTimeout(fn, ms),
    clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
  };
  return {
    deps,
    spoken,
    next: vi.fn(),
    ocr,
    finish() {
      const e = ending;
      ending = null;
      e?.();
    },
  };
}

/** Lets the promise chains run without moving the fake clock. */
async function flush() {
  for (let i = 0; i < 50; i++) await Promise.resolve();
}

describe("the narrator controller", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const inputs = (f: Fake, pages: string[]): NarratorInputs => ({
    pages,
    rtl: true,
    next: f.next,
    enabled: true,
    lang: "en",
    translation: "",
    setAutoTurnOff: () => {},
  });

  async function started(f: Fake, pages: string[]) {
    const ctl = new NarratorController(f.deps);
    ctl.start();
    await vi.waitFor(() => expect(ctl.getState().supported).toBe(true));
    ctl.sync(inputs(f, pages));
    ctl.toggle();
    return ctl;
  }

  it("reads every bubble of a spread in order, then turns the page after 700 ms", async () => {
    const f = fake({ 0: [bubble("one"), bubble("two")], 1: [bubble("three")] });
    const ctl = await started(f, [pageUrl(0), pageUrl(1)]);
    for (const want of ["one", "two", "three"]) {
      await flush();
      expect(f.spoken.at(-1)).toBe(want);
      expect(ctl.getState().active?.bubble.text).toBe(want);
      f.finish();
    }
    await flush();
    expect(ctl.getState().active).toBeNull();
    await vi.advanceTimersByTimeAsync(699);
    expect(f.next).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(f.next).toHaveBeenCalledTimes(1);
  });

  it("waits 2500 ms on a page it could not read", async () => {
    const f = fake({ 0: new Error("no text") });
    await started(f, [pageUrl(0)]);
    await flush();
    expect(f.ocr).toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(2499);
    expect(f.next).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(f.next).toHaveBeenCalledTimes(1);
    expect(f.spoken).toEqual([]);
  });

  it("resumes at the bubble where it stopped, on the same pages only", async () => {
    const f = fake({ 0: [bubble("a")], 1: [bubble("b"), bubble("c"), bubble("d")], 2: [bubble("e")] });
    const spread = [pageUrl(0), pageUrl(1)];
    const ctl = await started(f, spread);
    for (const t of ["a", "b"]) {
      await vi.waitFor(() => expect(f.spoken.at(-1)).toBe(t));
      f.finish();
    }
    await vi.waitFor(() => expect(f.spoken.at(-1)).toBe("c"));
    ctl.toggle(); // stop on the third bubble
    expect(ctl.getState().status).toBe("");
    ctl.toggle();
    await vi.waitFor(() => expect(f.spoken.filter((t) => t === "c")).toHaveLength(2));
    expect(f.spoken).toEqual(["a", "b", "c", "c"]);
    ctl.toggle();
    ctl.sync(inputs(f, [pageUrl(2)]));
    ctl.toggle();
    await vi.waitFor(() => expect(f.spoken.at(-1)).toBe("e"));
  });

  it("falls back to the system voice when the server is offline, and says so", async () => {
    localStorage.setItem("pagelin.narrator.engine", '{"kind":"server"}');
    const f = fake({ 0: [bubble("hello")] });
    const ctl = await started(f, [pageUrl(0)]);
    await vi.waitFor(() => expect(ctl.getState().serverStatus).toBe("offline"));
    await vi.waitFor(() => expect(f.spoken).toEqual(["hello"]));
  });
});
