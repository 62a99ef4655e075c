// The one frame that holds the local player page, shared by every YouTube operation: made on first use,
// greeted until the page says it is ready, and torn down on any failure so the next use starts over.
// Messages count only from that frame's window and the page's exact origin; commands go to that frame alone.
import { errorText } from "../transport/errors";

export type PlayerMessage = { type: string } & Record<string, unknown>;

export interface FrameDeps {
  embedUrl(): Promise<string>;
  onMessage(m: PlayerMessage): void;
}

export interface Expansion {
  ids: string[];
  error?: unknown;
}

const HELLO_MS = 400;
const SETUP_LIMIT_MS = 20_000;
/** Only catches a page that never answers: the page gives up on a playlist by itself after 15 s. */
const EXPAND_LIMIT_MS = 60_000;
export const LOAD_FAILED = "YouTube didn't load. Check your connection.";

export class YouTubeFrame {
  private setup: Promise<void> | null = null;
  private frame: HTMLIFrameElement | null = null;
  private origin = "";
  private listener: ((e: MessageEvent) => void) | null = null;
  private readyWait: (() => void) | null = null;
  private requests = 0;
  private pending = new Map<number, (e: Expansion) => void>();
  /** The hidden container the video placement moves over a video area. */
  container: HTMLDivElement | null = null;
  private shownListeners = new Set<() => void>();

  constructor(private deps: FrameDeps) {}

  get isSetUp(): boolean {
    return !!this.frame;
  }

  /** Concurrent callers share one set-up; a failed one is tried again by the next caller. */
  ensure(): Promise<void> {
    if (!this.setup) {
      const p = this.start();
      this.setup = p;
      p.catch(() => {
        if (this.setup === p) this.setup = null;
      });
    }
    return this.setup;
  }

  private async start(): Promise<void> {
    let url: string;
    try {
      url = await this.deps.embedUrl();
      this.origin = new URL(url).origin;
    } catch (e) {
      throw new Error(errorText(e), { cause: e });
    }
    const listener = (e: MessageEvent) => this.receive(e);
    this.listener = listener;
    window.addEventListener("message", listener);
    const container = document.createElement("div");
    container.className = "pln-yt-frame";
    container.hidden = true;
    const frame = document.createElement("iframe");
    frame.title = "YouTube player";
    frame.allow = "autoplay; encrypted-media; picture-in-picture";
    frame.referrerPolicy = "strict-origin-when-cross-origin";
    frame.src = url;
    container.appendChild(frame);
    document.body.appendChild(container);
    this.frame = frame;
    this.container = container;
    this.notifyShown();
    let hello: ReturnType<typeof setInterval> | undefined;
    let limit: ReturnType<typeof setTimeout> | undefined;
    try {
      await new Promise<void>((resolve, reject) => {
        this.readyWait = resolve;
        const greet = () => this.post({ cmd: "hello" });
        greet();
        hello = setInterval(greet, HELLO_MS);
        limit = setTimeout(() => reject(new Error(LOAD_FAILED)), SETUP_LIMIT_MS);
      });
    } catch (e) {
      this.teardown();
      throw e;
    } finally {
      clearInterval(hello);
      clearTimeout(limit);
      this.readyWait = null;
    }
  }

  private receive(e: MessageEvent): void {
    if (!this.frame || e.source !== this.frame.contentWindow || e.origin !== this.origin) return;
    const m = e.data as PlayerMessage;
    if (!m || typeof m !== "object" || typeof m.type !== "string") return;
    if (m.type === "ready") {
      this.readyWait?.();
      return;
    }
    if (m.type === "playlist") {
      const answer = this.pending.get(Number(m.req));
      if (answer)
        answer({ ids: Array.isArray(m.ids) ? m.ids.filter((x) => typeof x === "string") : [], error: m.error });
      return;
    }
    this.deps.onMessage(m);
  }

  post(msg: Record<string, unknown>): void {
    this.frame?.contentWindow?.postMessage(msg, this.origin);
  }

  /** The video ids of a playlist, as the page finds them. */
  async expand(list: string): Promise<Expansion> {
    await this.ensure();
    const req = ++this.requests;
    return new Promise<Expansion>((resolve) => {
      const limit = setTimeout(() => finish({ ids: [], error: "timeout" }), EXPAND_LIMIT_MS);
      const finish = (e: Expansion) => {
        clearTimeout(limit);
        this.pending.delete(req);
        resolve(e);
      };
      this.pending.set(req, finish);
      this.post({ cmd: "expand", req, list });
    });
  }

  private teardown(): void {
    if (this.listener) window.removeEventListener("message", this.listener);
    this.listener = null;
    this.container?.remove();
    this.container = null;
    this.frame = null;
    for (const finish of [...this.pending.values()]) finish({ ids: [], error: "timeout" });
    this.notifyShown();
  }

  /** Tells the video placement when the container comes or goes. */
  onContainer(fn: () => void): () => void {
    this.shownListeners.add(fn);
    return () => void this.shownListeners.delete(fn);
  }

  private notifyShown(): void {
    for (const fn of [...this.shownListeners]) fn();
  }

  dispose(): void {
    this.teardown();
    this.setup = null;
  }
}
