// Starts pagelin-cli's loopback bridge and Debian's Chromium, and gives tests a page whose
// window.__PAGELIN_INTERNALS__ talks to the real back end over the bridge's WebSocket.
import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import { randomBytes } from "node:crypto";
import { createServer } from "node:net";
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { chromium, type Browser, type BrowserContext, type Locator, type Page } from "playwright-core";
import { expect } from "vitest";
import { MARKERS } from "../src/notify/markers";

export const CLI = process.env.PAGELIN_CLI ?? resolve(__dirname, "../../../build-test/pagelin-cli");
export const DIST = process.env.PAGELIN_WEB_DIST ?? resolve(__dirname, "../dist");
export const CHROMIUM = process.env.PAGELIN_CHROMIUM ?? "/usr/bin/chromium";

/** The page's side of the command channel, the same script the program injects into its window. */
const PAGE_BRIDGE = readFileSync(resolve(__dirname, "../../shell/page_bridge.js"), "utf8");

/**
 * The program's page bridge over the loopback WebSocket, injected before the page's own scripts run. A stand-in
 * for the window's message handler carries the bridge's messages and hands events to the bridge's listeners.
 * Chromium cannot load reader:// or music:// URLs, so the stand-in converts them to the bridge's /reader/ and
 * /music/ routes.
 */
export function bridgeShim(port: number, token: string, channelScript = ""): string {
  const origin = `http://127.0.0.1:${port}`;
  const channel = `(() => {
    const url = "ws://127.0.0.1:${port}/ws?token=${token}";
    const pending = new Map();
    const listeners = new Map();
    const ws = new WebSocket(url);
    const ready = new Promise((res, rej) => {
      ws.onopen = () => res();
      ws.onerror = () => rej("The test bridge is not reachable.");
    });
    ws.onmessage = (m) => {
      const msg = JSON.parse(m.data);
      if (typeof msg.event === "string" && !("id" in msg)) {
        const ids = [...(listeners.get(msg.event) || [])];
        // An event can arrive while the page is still loading its bundle: nobody listens yet.
        if (ids.length) window.__PAGELIN_INTERNALS__?.__deliver(ids, { event: msg.event, payload: msg.payload });
        return;
      }
      const p = pending.get(msg.id);
      if (!p) return;
      pending.delete(msg.id);
      p(m.data);
    };
    const pagelin = {
      postMessage(text) {
        const body = String(text).slice(String(text).indexOf("\\n") + 1);
        const msg = JSON.parse(body);
        // The server sends every event; the bridge's handler ids say whose they are.
        if (msg.cmd === "plugin:event|listen") {
          let ids = listeners.get(msg.args.event);
          if (!ids) listeners.set(msg.args.event, (ids = new Set()));
          ids.add(msg.args.handler);
        }
        return ready.then(() => new Promise((resolve) => {
          pending.set(msg.id, resolve);
          ws.send(body);
        }));
      },
      convertSchemeUrl(u) {
        const q = u.indexOf("?");
        const scheme = ["reader", "music"].find((s) => u.startsWith(s + "://localhost"));
        if (!scheme || q < 0) return u;
        return "${origin}/" + scheme + "/" + u.slice(q) + "&token=${token}";
      },
    };
    window.webkit = { messageHandlers: { pagelin } };
  })();`;
  const bridge = PAGE_BRIDGE.replaceAll("@ORIGIN@", origin)
    .replaceAll("@TOKEN@", randomBytes(16).toString("hex"))
    .replaceAll("@LIMIT@", String(32 << 20))
    .replaceAll("@TEST@", "false");
  return `${channel}\n${channelScript}\n${bridge}`;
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
    /** Runs between the stand-in channel and the bridge: a test may wrap the channel to script commands. */
    channelScript?: string;
  }): Promise<{ page: Page; context: BrowserContext; errors: string[] }>;
  close(): Promise<void>;
}

/** The translation models' service and the product site on a closed loopback port: Settings › Reading asks
 *  the one for languages, the catalogue and the account the other, and no test reaches past this machine. A
 *  test that needs one runs a stand-in and names it in `env`. */
const NO_OUTSIDE_SERVICES = {
  PAGELIN_MODELS_API: "http://127.0.0.1:1/api",
  PAGELIN_MODELS_FILES: "http://127.0.0.1:1/files",
  PAGELIN_SITE_API: "http://127.0.0.1:1",
};

function startServer(
  home: string,
  token: string,
  env: Record<string, string>,
): Promise<{ proc: ChildProcess; port: number }> {
  return new Promise((resolvePort, reject) => {
    // The token goes through the environment: a command line is readable by every user.
    const proc = spawn(CLI, ["serve", "--port", "0", "--web", DIST], {
      env: {
        ...process.env,
        ...NO_OUTSIDE_SERVICES,
        ...env,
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

/** `env`: more of the back end's environment, such as the addresses of local stand-ins for services;
 *  `browserArgs`: more of Chromium's command line. */
export async function startHarness({
  env = {},
  browserArgs = [],
}: { env?: Record<string, string>; browserArgs?: string[] } = {}): Promise<Harness> {
  const home = mkdtempSync(join(tmpdir(), "pagelin-e2e-"));
  const token = randomBytes(24).toString("hex");
  const { proc, port } = await startServer(home, token, env);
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
      ...browserArgs,
    ],
  });
  const base = `http://127.0.0.1:${port}/`;
  return {
    base,
    home,
    port,
    token,
    browser,
    async newPage({ colorScheme = "dark", bridge = true, firstStart = false, channelScript = "" } = {}) {
      const context = await browser.newContext({ colorScheme, viewport: { width: 1340, height: 880 } });
      if (bridge) await context.addInitScript(bridgeShim(port, token, channelScript));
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

/** A loopback port nothing listens on now. */
export const freePort = () =>
  new Promise<number>((resolve, reject) => {
    const s = createServer();
    s.once("error", reject);
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address() as { port: number };
      s.close(() => resolve(port));
    });
  });

/** Where the browser tests leave their screenshots. */
export function shotsDir(): string {
  const dir = resolve(process.env.PAGELIN_SHOTS ?? resolve(__dirname, "../../../build-test/e2e-shots"));
  mkdirSync(dir, { recursive: true });
  return dir;
}

/** Saves what `target` (a page or one element of it) shows as `name` in shotsDir(), for a person to look at;
 *  ".png" is added when the name lacks it. */
export async function shot(target: Page | Locator, name: string, { fullPage }: { fullPage?: boolean } = {}) {
  const path = join(shotsDir(), name.endsWith(".png") ? name : `${name}.png`);
  await ("goto" in target ? target.screenshot({ path, fullPage }) : target.screenshot({ path }));
}

/** Opens a library series at its start from the Library view, with the reader's bars shown. */
export async function openInReader(page: Page, title: string): Promise<void> {
  await page.getByRole("navigation", { name: "Sections" }).waitFor();
  await page.keyboard.press("1");
  await page.getByRole("button", { name: title, exact: true }).first().click({ timeout: 20_000 });
  await page.getByRole("button", { name: "Read", exact: true }).click();
  await page.locator("img.pln-page-img").first().waitFor({ timeout: 20_000 });
  const zone = (await page.locator(".pln-bar-zone-top").boundingBox())!;
  await page.mouse.move(zone.x + zone.width / 2, zone.y + 10);
}

/** Resumes a series being read from the library's spotlight, as a user does. The carousel turns by itself:
 *  the slide's title is checked and its Resume pressed in one go. */
export async function resumeFromSpotlight(page: Page, title: string): Promise<void> {
  await page.waitForFunction(
    (want) => {
      const slide = document.querySelector(".pln-spot-slide:not([hidden])");
      if (slide?.querySelector(".pln-spot-title")?.textContent !== want) return false;
      const button = Array.from(slide.querySelectorAll("button")).find((b) => b.textContent?.trim() === "Resume");
      button?.click();
      return !!button;
    },
    title,
    { timeout: 30_000, polling: 100 },
  );
}

/** A Secret Service of its own: a session bus (dbus-daemon) with GNOME Keyring unlocked on it, for a back end
 *  that keeps secrets. `env` points a process at it; `lookup` reads a secret back as secret-tool does. */
export interface Keyring {
  env: Record<string, string>;
  lookup(key: string): string | null;
  close(): void;
}

/** Why a test of the keyring cannot run here (a `skip` reason), or false when it can. */
export const keyringMissing = (): string | false =>
  ["dbus-daemon", "gnome-keyring-daemon", "secret-tool", "dbus-send"].every(
    (tool) => spawnSync("sh", ["-c", `command -v ${tool}`]).status === 0,
  )
    ? false
    : "needs dbus-daemon, gnome-keyring, secret-tool and dbus-send";

export async function startKeyring(): Promise<Keyring> {
  const home = mkdtempSync(join(tmpdir(), "pagelin-keyring-"));
  const runtime = join(home, "run");
  mkdirSync(runtime, { mode: 0o700 });
  const address = `unix:path=${join(home, "bus")}`;
  const bus = spawn("dbus-daemon", ["--session", "--nofork", `--address=${address}`, "--print-address=1"], {
    stdio: ["ignore", "pipe", "ignore"],
  });
  await new Promise<void>((resolveBus, reject) => {
    const timer = setTimeout(() => reject(new Error("dbus-daemon did not start")), 20_000);
    bus.stdout!.once("data", () => {
      clearTimeout(timer);
      resolveBus();
    });
    bus.once("exit", () => reject(new Error("dbus-daemon ended")));
  });
  const env = {
    DBUS_SESSION_BUS_ADDRESS: address,
    XDG_RUNTIME_DIR: runtime,
    HOME: home,
    XDG_DATA_HOME: join(home, "data"),
  };
  const keyring = spawn("gnome-keyring-daemon", ["--foreground", "--unlock", "--components=secrets"], {
    env: { ...process.env, ...env },
    stdio: ["pipe", "ignore", "ignore"],
  });
  keyring.stdin!.end("unlock");
  const owned = () =>
    spawnSync(
      "dbus-send",
      [
        "--session",
        "--print-reply",
        "--dest=org.freedesktop.DBus",
        "/org/freedesktop/DBus",
        "org.freedesktop.DBus.NameHasOwner",
        "string:org.freedesktop.secrets",
      ],
      { env: { ...process.env, ...env }, encoding: "utf8" },
    ).stdout.includes("boolean true");
  const until = Date.now() + 30_000;
  while (!owned()) {
    if (Date.now() > until) throw new Error("gnome-keyring-daemon did not take the secrets name");
    await new Promise((r) => setTimeout(r, 50));
  }
  return {
    // The back end keeps its own folders; only the bus and the runtime folder are the keyring's.
    env: { DBUS_SESSION_BUS_ADDRESS: address, XDG_RUNTIME_DIR: runtime },
    lookup(key) {
      const out = spawnSync("secret-tool", ["lookup", "app", "pagelin", "key", key], {
        env: { ...process.env, ...env },
        encoding: "utf8",
      });
      return out.status === 0 ? out.stdout : null;
    },
    close() {
      keyring.kill("SIGTERM");
      bus.kill("SIGTERM");
      rmSync(home, { recursive: true, force: true });
    },
  };
}

/** Keeps a secret in the keyring as the program does (a sign-in's token, say), through the back end's own command. */
export function storeSecret(keyring: Keyring, key: string, value: string): void {
  const out = spawnSync(CLI, ["invoke", "secret_set", JSON.stringify({ key, value })], {
    env: { ...process.env, ...keyring.env },
    encoding: "utf8",
  });
  if (!out.stdout.startsWith("OK")) throw new Error(`secret_set failed: ${out.stdout}${out.stderr}`);
}

/** Sends a request of the test's own through the page's road to the product site (the "/api/" fetch, in place
 *  once the page has loaded its shell modules) until the stand-in has it: what the page sent before has then
 *  gone out. `arrived` counts the stand-in's requests for "/api/ping". */
export async function siteBarrier(page: Page, arrived: () => number): Promise<void> {
  const before = arrived();
  await expect
    .poll(async () => {
      await page.evaluate(() => fetch("/api/ping").catch(() => null));
      return arrived() > before;
    })
    .toBe(true);
}

/** Everything the page keeps in local storage and IndexedDB, as one text. */
export const pageStorage = (page: Page) =>
  page.evaluate(async () => {
    let text = JSON.stringify({ ...localStorage });
    for (const info of await indexedDB.databases()) {
      const db = await new Promise<IDBDatabase>((res, rej) => {
        const r = indexedDB.open(info.name!);
        r.onsuccess = () => res(r.result);
        r.onerror = () => rej(r.error);
      });
      for (const store of [...db.objectStoreNames]) {
        const all = await new Promise<unknown[]>((res) => {
          const r = db.transaction(store).objectStore(store).getAll();
          r.onsuccess = () => res(r.result);
        });
        text += JSON.stringify(all);
      }
      db.close();
    }
    return text;
  });

/** A channel script that answers one command with a fixed value, as a window would that the back end alone
 *  can't stand for. */
export const answeringCommand = (cmd: string, value: unknown) => `(() => {
  const channel = window.webkit.messageHandlers.pagelin;
  const real = channel.postMessage.bind(channel);
  channel.postMessage = (text) => {
    const msg = JSON.parse(String(text).slice(String(text).indexOf("\\n") + 1));
    if (msg.cmd === ${JSON.stringify(cmd)}) return Promise.resolve(${JSON.stringify(JSON.stringify({ ok: true, value }))});
    return real(text);
  };
})();`;

/** A channel script for newPage: the shell's folder dialog answers with the folder the test puts in
 *  window.__pickFolder. */
export const FOLDER_PICKER = `(() => {
  const channel = window.webkit.messageHandlers.pagelin;
  const real = channel.postMessage.bind(channel);
  channel.postMessage = (text) => {
    const msg = JSON.parse(String(text).slice(String(text).indexOf("\\n") + 1));
    if (msg.cmd === "plugin:dialog|open") return Promise.resolve(JSON.stringify({ ok: true, value: window.__pickFolder ?? null }));
    return real(text);
  };
})();`;
