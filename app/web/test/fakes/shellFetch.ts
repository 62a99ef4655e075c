// The shell's HTTP plugin as the fake bridge answers it in Vitest: requests for the product site go to a local
// stand-in over real HTTP, as PAGELIN_SITE_API sends them in the program; other hosts are refused as the
// plugin's allow-list refuses them.
import { request } from "node:http";
import type { FakeBridge } from "../fakeBridge";
import { SITE_ORIGIN } from "../../src/transport/site";

export interface Pending {
  method: string;
  url: string;
  headers: [string, string][];
  secretHeaders?: string[];
  data: number[] | null;
  body?: Buffer;
}

/** Sends the bridge's fetches for the site's origin to `target` (the stand-in's base URL), and those for the
 *  origins in `more` to theirs. Answers the requests as the page gave them, in order. */
export function routeShellFetch(
  bridge: FakeBridge,
  target: () => string,
  more: Record<string, () => string> = {},
): Pending[] {
  const given: Pending[] = [];
  const routes: [string, () => string][] = [[SITE_ORIGIN, target], ...Object.entries(more)];
  const routeOf = (url: string) =>
    routes.find(([origin]) => url === origin || url.startsWith(`${origin}/`) || url.startsWith(`${origin}?`));
  const pending = new Map<number, Pending>();
  let next = 1;
  bridge.on("plugin:http|fetch", (args) => {
    const c = args.clientConfig as Pending;
    if (!routeOf(c.url)) throw `url not allowed on the configured scope: ${c.url}`;
    const rid = next++;
    pending.set(rid, { ...c });
    given.push({ ...c });
    return rid;
  });
  bridge.on("plugin:http|fetch_send", (args) => {
    const rid = args.rid as number;
    const p = pending.get(rid);
    if (!p) throw "The request is gone (cancelled or already read).";
    const [origin, to] = routeOf(p.url)!;
    const url = to() + p.url.slice(origin.length);
    return new Promise((resolve, reject) => {
      const req = request(url, { method: p.method, headers: Object.fromEntries(p.headers) }, (res) => {
        const chunks: Buffer[] = [];
        res.on("data", (c: Buffer) => chunks.push(c));
        res.on("end", () => {
          p.body = Buffer.concat(chunks);
          const headers: [string, string][] = [];
          for (let i = 0; i < res.rawHeaders.length; i += 2)
            headers.push([res.rawHeaders[i].toLowerCase(), res.rawHeaders[i + 1]]);
          resolve({ status: res.statusCode, statusText: res.statusMessage ?? "", url, headers, rid });
        });
      });
      // As the shell's plugin words a request without an answer: the host, not the transport's text.
      req.on("error", () => reject(`Couldn't reach ${new URL(p.url).host}.`));
      if (p.data) req.write(Buffer.from(p.data));
      req.end();
    });
  });
  bridge.on("plugin:http|fetch_read_body", (args) => {
    const p = pending.get(args.rid as number);
    if (!p?.body) throw "The request was not sent yet.";
    pending.delete(args.rid as number);
    return p.body.toString("base64");
  });
  bridge.on("plugin:http|fetch_cancel", (args) => {
    pending.delete(args.rid as number);
    return null;
  });
  return given;
}

/** The keyring the secret commands reach, in memory; `open` false answers as a bus without one does. */
export function fakeKeyring(bridge: FakeBridge) {
  const held = new Map<string, string>();
  const state = { held, open: true };
  bridge.on("secret_set", ({ key, value }) => {
    if (!state.open) return Promise.reject("No keyring is available, so Pagelin keeps this only until it closes.");
    held.set(key as string, value as string);
    return null;
  });
  bridge.on("secret_get", ({ key }) => {
    if (!state.open) return Promise.reject("The keyring could not be read.");
    return held.get(key as string) ?? null;
  });
  bridge.on("secret_delete", ({ key }) => {
    held.delete(key as string);
    return null;
  });
  return state;
}
