// Starts pagelin-cli's loopback bridge and Debian's Chromium, and gives tests a page whose
// window.__PAGELIN_INTERNALS__ talks to the real back end over the bridge's WebSocket.
import { spawn, type ChildProcess } from "node:child_process";
import { randomBytes } from "node:crypto";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import { MARKERS } from "../src/notify/markers";

export const CLI = process.env.PAGELIN_CLI ?? resolve(__dirname, "../../../build-test/pagelin-cli");
export const DIST = process.env.PAGELIN_WEB_DIST ?? resolve(__dirname, "../dist");
export const CHROMIUM = process.env.PAGELIN_CHROMIUM ?? "/usr/bin/chromium";

/**
 * The test-only bridge object, injected before the page's own scripts run. Chromium cannot load reader://
 * URLs, so it converts them to the bridge's /reader/ route.
 */
export function bridgeShim(port: number, token: string): string {
  return `(() => {
    const url = "ws://127.0.0.1:${port}/ws?token=${token}";
    const pending = new Map();
    const listeners = new Map();
    let nextId = 1;
    const ws = new WebSocket(url);
    const ready = new Promise((res, rej) => {
      ws.onopen = () => res();
      ws.onerror = () => rej("The test bridge is not reachable.");
    });
    ws.onmessage = (m) => {
      const msg = JSON.parse(m.data);
      if (typeof msg.event === "string" && !("id" in msg)) {
        for (const h of [...(listeners.get(msg.event) || [])]) {
          try { h({ event: msg.event, payload: msg.payload }); } catch (e) { console.error(e); }
        }
        return;
      }
      const p = pending.get(msg.id);
      if (!p) return;
      pending.delete(msg.id);
      if (msg.ok) p.resolve(msg.value); else p.reject(msg.value);
    };
    window.__PAGELIN_INTERNALS__ = {
      convertSchemeUrl(u) {
        const q = u.indexOf("?");
        if (!u.startsWith("reader://localhost") || q < 0) return u;
        return "http://127.0.0.1:${port}/reader/" + u.slice(q) + "&token=${token}";
      },
      invoke(cmd, args) {
        return ready.then(() => new Promise((resolve, reject) => {
          const id = nextId++;
          pending.set(id, { resolve, reject });
          ws.send(JSON.stringify({ id, cmd, args: args ?? {} }));
        }));
      },
      listen(event, handler) {
        let set = listeners.get(event);
        if (!set) listeners.set(event, (set = new Set()));
        set.add(handler);
        return Promise.resolve(() => set.delete(handler));
      },
    };
  })();`;
}

/** Runs in the page before its scripts: the tour taken and every marker seen, unless a test set them. */
function settledProfile(markers: string[]) {
  if (localStorage.getItem("pagelin.onboarding.done") !== null) return;
  localStorage.setItem("pagelin.onboarding.done", "1");
  localStorage.setItem("pagelin.new.seen", JSON.stringify(markers));
}

export interface Harness {
  base: string;
  /** The back end's home: its XDG folders are cache/, data/ and config/ in it. */
  home: string;
  port: number;
  token: string;
  browser: Browser;
  /** `firstStart`: a profile that has never run, so the welcome tour shows; otherwise a user who has taken
   *  the tour and seen what is new. */
  newPage(options?: {
    colorScheme?: "light" | "dark";
    bridge?: boolean;
    firstStart?: boolean;
  }): Promise<{ page: Page; context: BrowserContext; errors: string[] }>;
  close(): Promise<void>;
}

function startServer(home: string, token: string): Promise<{ proc: ChildProcess; port: number }> {
  return new Promise((resolvePort, reject) => {
    // The token goes through the environment: a command line is readable by every user.
    const proc = spawn(CLI, ["serve", "--port", "0", "--web", DIST], {
      env: {
        ...process.env,
        PAGELIN_SERVE_TOKEN: token,
        XDG_CACHE_HOME: join(home, "cache"),
        XDG_DATA_HOME: join(home, "data"),
        XDG_CONFIG_HOME: join(home, "config"),
      },
      stdio: ["ignore", "pipe", "inherit"],
    });
    let out = "";
    const timer = setTimeout(() => reject(new Error("pagelin-cli serve did not start")), 20_000);
    proc.stdout!.on("data", (d) => {
      out += String(d);
      const m = /LISTENING (\d+)/.exec(out);
      if (m) {
        clearTimeout(timer);
        resolvePort({ proc, port: Number(m[1]) });
      }
    });
    proc.on("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`pagelin-cli serve ended with ${code}`));
    });
  });
}

export async function startHarness(): Promise<Harness> {
  const home = mkdtempSync(join(tmpdir(), "pagelin-e2e-"));
  const token = randomBytes(24).toString("hex");
  const { proc, port } = await startServer(home, token);
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  const base = `http://127.0.0.1:${port}/`;
  return {
    base,
    home,
    port,
    token,
    browser,
    async newPage({ colorScheme = "dark", bridge = true, firstStart = false } = {}) {
      const context = await browser.newContext({ colorScheme, viewport: { width: 1340, height: 880 } });
      if (bridge) await context.addInitScript(bridgeShim(port, token));
      if (!firstStart) await context.addInitScript(settledProfile, Object.keys(MARKERS));
      const page = await context.newPage();
      const errors: string[] = [];
      page.on("pageerror", (e) => errors.push(String(e)));
      return { page, context, errors };
    },
    async close() {
      await browser.close();
      proc.kill("SIGTERM");
      rmSync(home, { recursive: true, force: true });
    },
  };
}
