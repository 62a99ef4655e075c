// The narrator: reads the bubbles of the pages in view aloud one after another, highlighting each, then
// turns the page. One instance per reader view; the view hands it its inputs on every render.
import type { InstallProgress, KokoroStatus, OcrBubble, PageAt } from "../api/narrator";
import type { SystemVoice } from "../api/speech";
import { pageOf } from "../translate/overlay/useTranslateOverlay";
import { RequestQueue } from "./requestQueue";
import {
  chosenEngine,
  DEFAULT_SERVER_URL,
  fallbackNote,
  kokoroVoiceKey,
  packageVoices,
  readEngine,
  readRate,
  serverVoiceKey,
  speechTag,
  systemVoiceKey,
  voicesFor,
  writeEngine,
  type EngineSettings,
  type LabelledVoice,
  type NarratedBubble,
  type ServerStatus,
} from "./rules";
import { NARRATOR_KEYS } from "../store/keys";
import { readText, writeText } from "../store/storage";

/** A translated bubble as the narrator reads it. */
export interface TranslatedBubble {
  text: string;
  shape?: { interior?: [number, number, number, number] } | null;
}

export interface NarratorDeps {
  desktop: boolean;
  systemVoices(): Promise<SystemVoice[]>;
  ocrPage(page: PageAt, lang: string): Promise<OcrBubble[]>;
  /** Only while the reader's translation is on. */
  translatePage(page: PageAt): Promise<TranslatedBubble[]>;
  ttsVoices(url: string): Promise<string[]>;
  ttsSpeak(args: { url: string; model: string; voice: string; text: string; speed: number }): Promise<ArrayBuffer>;
  kokoroStatus(): Promise<KokoroStatus>;
  kokoroInstall(onProgress: (p: InstallProgress) => void): Promise<KokoroStatus>;
  kokoroRemove(): Promise<KokoroStatus>;
  kokoroSpeak(args: { voice: string; text: string; speed: number }): Promise<ArrayBuffer>;
  speakSystem(
    text: string,
    o: { voice?: string; lang?: string; rate: number; onEnd(): void; onError(m: string): void },
  ): void;
  playAudio(bytes: ArrayBuffer, o: { onEnd(): void; onError(m: string): void }): void;
  /** Stops system speech and played audio. */
  stopAudio(): void;
  /** Makes (once) or resumes the audio output, inside the user's gesture. */
  wakeAudio(): void;
  log(message: string): void;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export interface NarratorInputs {
  /** The page URLs in view, in reading order. */
  pages: readonly string[];
  rtl: boolean;
  next: () => void;
  /** The plugin is on, the reader is not a long strip and no end-of-volume prompt shows. */
  enabled: boolean;
  lang: string;
  /** Whether the reader's translation supplies the bubbles (its arguments' signature), else "". */
  translation: string;
  setAutoTurnOff: () => void;
}

export type NarratorStatus = "" | "scanning" | "reading";

export interface NarratorState {
  supported: boolean;
  on: boolean;
  status: NarratorStatus;
  active: { page: string; bubble: NarratedBubble } | null;
  systemVoices: SystemVoice[];
  engine: EngineSettings;
  rate: number;
  serverVoices: string[];
  serverStatus: ServerStatus;
  kokoro: KokoroStatus | null;
  installProgress: InstallProgress | null;
  installError: string;
  remoteError: string;
  /** Bumped when a chosen voice changes. */
  voiceTick: number;
}

const NO_PACKAGE: KokoroStatus = { installed: false, voices: [], bytes: 0, supported: false };
const stripError = (e: unknown) =>
  (typeof e === "string" ? e : e instanceof Error ? e.message : String(e)).replace(/^Error: /, "");

function bubblesOfOcr(list: OcrBubble[]): NarratedBubble[] {
  return list
    .filter((b) => typeof b?.text === "string")
    .map((b) =>
      b.outline
        ? { text: b.text, box: b.outline, tight: true }
        : { text: b.text, box: [b.x, b.y, b.w, b.h], tight: false },
    );
}

function bubblesOfTranslation(list: TranslatedBubble[]): NarratedBubble[] {
  return list
    .filter((b) => typeof b?.text === "string" && b.shape?.interior)
    .map((b) => ({ text: b.text, box: b.shape!.interior!, tight: true }));
}

const EMPTY_INPUTS: NarratorInputs = {
  pages: [],
  rtl: true,
  next: () => {},
  enabled: false,
  lang: "en",
  translation: "",
  setAutoTurnOff: () => {},
};

export class NarratorController {
  private state: NarratorState;
  private listeners = new Set<() => void>();
  private inputs: NarratorInputs = EMPTY_INPUTS;
  private runId = 0;
  private runSignature = "";
  private resume: { key: string; page: number; bubble: number } | null = null;
  private waitTimer: unknown = null;
  private waitDone: (() => void) | null = null;
  private serverAsk = 0;
  private started = false;
  private installing = false;
  readonly queue: RequestQueue;

  constructor(private deps: NarratorDeps) {
    this.state = {
      supported: false,
      on: false,
      status: "",
      active: null,
      systemVoices: [],
      engine: readEngine(),
      rate: readRate(),
      serverVoices: [],
      serverStatus: "",
      kokoro: null,
      installProgress: null,
      installError: "",
      remoteError: "",
      voiceTick: 0,
    };
    this.queue = new RequestQueue(
      () => this.signature(),
      (e) => {
        this.deps.log("[narrator] speech failed, using a system voice");
        this.set({ remoteError: stripError(e) });
      },
      () => this.state.remoteError && this.set({ remoteError: "" }),
    );
  }

  getState = (): NarratorState => this.state;
  subscribe = (fn: () => void): (() => void) => {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  };
  private set(patch: Partial<NarratorState>): void {
    this.state = { ...this.state, ...patch };
    for (const fn of [...this.listeners]) fn();
  }

  // ---- start-up and inputs ----

  /** Asks for the system voices and the package status once. */
  start(): void {
    if (this.started || !this.deps.desktop) return;
    this.started = true;
    this.deps.systemVoices().then(
      (v) => this.set({ systemVoices: v, supported: v.length > 0 }),
      () => this.set({ systemVoices: [], supported: false }),
    );
    this.fetchPackageStatus();
    if (this.state.engine.kind === "server") this.askServer();
  }

  private fetchPackageStatus(): void {
    this.deps.kokoroStatus().then(
      (s) => this.set({ kokoro: s }),
      () => this.set({ kokoro: { ...NO_PACKAGE } }),
    );
  }

  sync(inputs: NarratorInputs): void {
    const prev = this.inputs;
    this.inputs = inputs;
    const signature = [inputs.pages.join("|"), inputs.rtl, inputs.lang, inputs.translation].join("\u0001");
    const live = this.state.on && inputs.enabled && this.state.supported;
    if (!live) {
      if (this.runSignature) this.cancelRun();
      this.runSignature = "";
      return;
    }
    if (signature !== this.runSignature || prev.enabled !== inputs.enabled) {
      this.runSignature = signature;
      void this.run();
    }
  }

  dispose(): void {
    this.cancelRun();
    this.deps.stopAudio();
  }

  // ---- on and off ----

  toggle = (): void => {
    this.deps.wakeAudio();
    if (this.state.on) {
      this.stop();
      return;
    }
    this.inputs.setAutoTurnOff();
    this.set({ on: true });
    this.runSignature = "";
    this.sync(this.inputs);
  };

  stop = (): void => {
    this.set({ on: false });
    this.cancelRun();
    this.runSignature = "";
  };

  private cancelRun(): void {
    this.runId++;
    this.deps.stopAudio();
    if (this.waitTimer !== null) this.deps.clearTimeout(this.waitTimer);
    this.waitTimer = null;
    this.waitDone?.();
    this.waitDone = null;
    if (this.state.status || this.state.active) this.set({ status: "", active: null });
  }

  // ---- voices and engines ----

  get systemVoiceList(): SystemVoice[] {
    return voicesFor(this.state.systemVoices, this.inputs.lang);
  }
  get kokoroVoiceList(): LabelledVoice[] {
    // The package's phonemiser has no Japanese or Chinese: those voices would only fail.
    const names = (this.state.kokoro?.voices ?? []).filter((n) => !/^[jz][fm]_/.test(n));
    return packageVoices(names, this.inputs.lang, true);
  }
  get serverVoiceList(): LabelledVoice[] {
    return packageVoices(this.state.serverVoices, this.inputs.lang);
  }
  get systemVoice(): string {
    const list = this.systemVoiceList;
    const stored = readText(systemVoiceKey(this.inputs.lang)) ?? "";
    return list.some((v) => v.name === stored) ? stored : (list[0]?.name ?? "");
  }
  get kokoroVoice(): string {
    const list = this.kokoroVoiceList;
    const stored = readText(kokoroVoiceKey(this.inputs.lang)) ?? "";
    return list.some((v) => v.name === stored) ? stored : (list[0]?.name ?? "");
  }
  get serverVoice(): string {
    const list = this.serverVoiceList;
    const stored = readText(serverVoiceKey(this.inputs.lang)) ?? "";
    if (this.state.serverStatus === "novoices" || list.some((v) => v.name === stored)) return stored;
    return list[0]?.name ?? "";
  }
  get lang(): string {
    return this.inputs.lang;
  }
  get speaking(): "server" | "kokoro" | "system" {
    const s = this.state;
    return chosenEngine(s.engine, s.serverStatus, this.serverVoice, s.kokoro, this.kokoroVoice);
  }

  setVoice = (which: "system" | "kokoro" | "server", name: string): void => {
    const key =
      which === "system"
        ? systemVoiceKey(this.inputs.lang)
        : which === "kokoro"
          ? kokoroVoiceKey(this.inputs.lang)
          : serverVoiceKey(this.inputs.lang);
    writeText(key, which === "server" ? name.trim() : name);
    this.set({ voiceTick: this.state.voiceTick + 1 });
    this.queue.dropStale();
  };

  setRate = (rate: number): void => {
    const r = Math.min(1.8, Math.max(0.6, Math.round(rate * 10) / 10));
    writeText(NARRATOR_KEYS.rate, String(r));
    this.set({ rate: r });
    this.queue.dropStale();
  };

  setEngine = (patch: Partial<EngineSettings>): void => {
    const prev = this.state.engine;
    const engine = { ...prev, ...patch };
    writeEngine(engine);
    this.set({ engine });
    this.queue.dropStale();
    if (engine.kind !== prev.kind && !this.state.kokoro) this.fetchPackageStatus();
    if (engine.kind === "server" && (engine.kind !== prev.kind || engine.url !== prev.url)) this.askServer();
  };

  /** Asks the server for its voices: at once, when the address changes, on focus and on "Check again". */
  askServer = (): void => {
    if (this.state.engine.kind !== "server") return;
    const id = ++this.serverAsk;
    this.set({ serverStatus: "", serverVoices: [] });
    this.deps.ttsVoices(this.serverUrl).then(
      (names) =>
        id === this.serverAsk && this.set({ serverVoices: Array.isArray(names) ? names : [], serverStatus: "ok" }),
      (e) =>
        id === this.serverAsk &&
        this.set({ serverVoices: [], serverStatus: stripError(e).includes("ttsNoVoiceList") ? "novoices" : "offline" }),
    );
  };

  private get serverUrl(): string {
    return this.state.engine.url.trim() || DEFAULT_SERVER_URL;
  }

  /** The engine's settings as one text: a waiting request of other settings is dropped. */
  signature(): string {
    const s = this.state;
    const which = this.speaking;
    if (which === "server")
      return `server|${JSON.stringify({ url: this.serverUrl, model: s.engine.model.trim() || "kokoro", voice: this.serverVoice })}|${s.rate}`;
    if (which === "kokoro") return `kokoro|${JSON.stringify({ voice: this.kokoroVoice })}|${s.rate}`;
    return `system|${s.rate}`;
  }

  private fetchAudio(text: string): Promise<ArrayBuffer | null> {
    const which = this.speaking;
    const s = this.state;
    if (which === "system") return Promise.resolve(null);
    const start =
      which === "server"
        ? () =>
            this.deps.ttsSpeak({
              url: this.serverUrl,
              model: s.engine.model.trim() || "kokoro",
              voice: this.serverVoice,
              text,
              speed: s.rate,
            })
        : () => this.deps.kokoroSpeak({ voice: this.kokoroVoice, text, speed: s.rate });
    return this.queue.get(this.signature(), text, start);
  }

  // ---- the package ----

  install = async (): Promise<void> => {
    if (this.installing) return;
    this.installing = true;
    this.set({
      installError: "",
      installProgress: { phase: "download", done: 0, total: this.state.kokoro?.bytes ?? 0 },
    });
    try {
      const status = await this.deps.kokoroInstall((p) => this.set({ installProgress: p }));
      this.set({ kokoro: status });
    } catch (e) {
      this.set({ installError: stripError(e) });
    } finally {
      this.installing = false;
      this.set({ installProgress: null });
    }
  };

  remove = async (): Promise<void> => {
    try {
      this.set({ kokoro: await this.deps.kokoroRemove() });
    } catch (e) {
      this.set({ installError: stripError(e) });
    }
  };

  // ---- reading ----

  private wait(ms: number): Promise<void> {
    return new Promise((resolve) => {
      this.waitDone = resolve;
      this.waitTimer = this.deps.setTimeout(() => {
        this.waitTimer = null;
        this.waitDone = null;
        resolve();
      }, ms);
    });
  }

  private async bubblesOf(page: PageAt): Promise<NarratedBubble[]> {
    if (this.inputs.translation) {
      try {
        return bubblesOfTranslation(await this.deps.translatePage(page));
      } catch {
        this.deps.log("[narrator] translation failed, reading the original");
      }
    }
    try {
      return bubblesOfOcr(await this.deps.ocrPage(page, this.inputs.lang));
    } catch {
      this.deps.log("[narrator] ocr failed");
      return [];
    }
  }

  private async run(): Promise<void> {
    this.cancelRun();
    const id = this.runId;
    const live = () => id === this.runId;
    this.queue.clear();
    const { pages, rtl, next } = this.inputs;
    const key = pages.join("|");
    const at = pages.map((url) => {
      const p = pageOf(url);
      return p ? { url, page: { ...p, rtl } } : null;
    });
    // Warm the caches: the bubbles of as many following pages as are shown.
    const last = [...at].reverse().find(Boolean);
    if (last)
      for (let k = 1; k <= pages.length; k++) {
        const page = { ...last.page, pageIndex: last.page.pageIndex + k };
        void this.bubblesQuietly(page);
      }
    const resume = this.resume?.key === key ? this.resume : null;
    let spoke = false;
    for (let p = resume?.page ?? 0; p < at.length; p++) {
      const item = at[p];
      if (!item) continue;
      this.set({ status: "scanning" });
      const bubbles = await this.bubblesOf(item.page);
      if (!live()) return;
      this.set({ status: "reading" });
      const first = resume && resume.page === p ? resume.bubble : 0;
      for (let b = first; b < bubbles.length; b++) void this.fetchAudio(bubbles[b].text);
      for (let b = first; b < bubbles.length; b++) {
        this.resume = { key, page: p, bubble: b };
        this.set({ active: { page: item.url, bubble: bubbles[b] } });
        await this.speakOne(bubbles[b].text, live);
        if (!live()) return;
        spoke = true;
      }
    }
    this.resume = null;
    this.set({ active: null });
    await this.wait(spoke ? 700 : 2500);
    if (!live()) return;
    next();
  }

  private async bubblesQuietly(page: PageAt): Promise<void> {
    try {
      if (this.inputs.translation) await this.deps.translatePage(page);
      else await this.deps.ocrPage(page, this.inputs.lang);
    } catch {
      /* only the caches gain */
    }
  }

  private async speakOne(text: string, live: () => boolean): Promise<void> {
    if (this.speaking !== "system") {
      let signature = this.signature();
      let audio = await this.fetchAudio(text);
      const engineSpeaks = () => this.speaking !== "system";
      while (!audio && live() && engineSpeaks() && this.signature() !== signature) {
        signature = this.signature();
        audio = await this.fetchAudio(text);
      }
      if (!live()) return;
      if (audio && (await this.play(audio))) return;
      if (!live()) return;
    }
    await this.speakWithSystem(text);
  }

  /** True when the audio played to its end; false when it could not start. */
  private play(audio: ArrayBuffer): Promise<boolean> {
    return new Promise((resolve) =>
      this.deps.playAudio(audio, { onEnd: () => resolve(true), onError: () => resolve(false) }),
    );
  }

  private speakWithSystem(text: string): Promise<void> {
    const voice = this.systemVoice;
    const listed = this.systemVoiceList.find((v) => v.name === voice);
    return new Promise((resolve) =>
      this.deps.speakSystem(text, {
        voice: voice || undefined,
        lang: listed?.lang ?? speechTag(this.inputs.lang),
        rate: this.state.rate,
        onEnd: resolve,
        onError: () => resolve(),
      }),
    );
  }

  /** The popover's note on the last engine failure; empty without one or for the system engine. */
  get fallbackNote(): string {
    const kind = this.state.engine.kind;
    if (!this.state.remoteError || kind === "system") return "";
    return fallbackNote(kind, this.state.remoteError);
  }
}
