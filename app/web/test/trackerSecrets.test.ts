// Each tracker names the header that carries its token as secret, so the shell keeps it with the tracker's
// own origin when an answer redirects elsewhere.
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, expect, it, vi } from "vitest";
import { createAnilist } from "../src/tracking/anilist";
import { createKitsu } from "../src/tracking/kitsu";
import { createMal } from "../src/tracking/mal";
import { createMangaBaka, MANGABAKA_API } from "../src/tracking/mangabaka";
import { createMangaUpdates } from "../src/tracking/mangaupdates";
import { createShikimori } from "../src/tracking/shikimori";
import { ANILIST_GRAPHQL, KITSU_ORIGIN, MAL_API, MANGAUPDATES_API, SHIKIMORI_ORIGIN } from "../src/tracking/sites";
import type { TrackerAdapter, TrackerContext } from "../src/tracking/types";
import { bridge } from "./fakeBridge";
import { routeShellFetch } from "./fakes/shellFetch";

// Any request answers an empty JSON object: only what the page hands the shell matters here.
let server: Server;
let base = "";
beforeAll(async () => {
  server = createServer((_req, res) => res.writeHead(200, { "content-type": "application/json" }).end("{}"));
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
});
afterAll(() => new Promise<void>((done) => server.close(() => done())));

const TOKEN = "tracker-token-7f3a";
const originOf = (url: string) => new URL(url).origin;

it.each<[string, string, (ctx: TrackerContext) => TrackerAdapter]>([
  ["AniList", ANILIST_GRAPHQL, (ctx) => createAnilist(ctx)],
  ["MyAnimeList", MAL_API, (ctx) => createMal(ctx, "client-id")],
  ["MangaBaka", MANGABAKA_API, (ctx) => createMangaBaka(ctx)],
  ["Kitsu", KITSU_ORIGIN, (ctx) => createKitsu(ctx)],
  ["MangaUpdates", MANGAUPDATES_API, (ctx) => createMangaUpdates(ctx)],
  ["Shikimori", SHIKIMORI_ORIGIN, (ctx) => createShikimori(ctx, { id: "cid", secret: "csecret" })],
])("%s marks the header with its token secret", async (_name, api, create) => {
  bridge.reset();
  const given = routeShellFetch(bridge, () => "http://127.0.0.1:1", { [originOf(api)]: () => base });
  const ctx: TrackerContext = {
    getAuth: () => ({ token: TOKEN, refresh: "refresh-token", expiresAt: null, user: null }),
    setAuth: vi.fn(),
    openExternal: vi.fn(),
    failed: vi.fn(),
    finishConnect: vi.fn(async () => {}),
    signedOut: vi.fn(),
  };
  await create(ctx)
    .me()
    .catch(() => {});
  const carrying = given.flatMap((g) =>
    g.headers.filter(([, value]) => value.includes(TOKEN)).map(([name]) => ({ name, secret: g.secretHeaders ?? [] })),
  );
  expect(carrying.length).toBeGreaterThan(0);
  for (const { name, secret } of carrying) expect(secret.map((s) => s.toLowerCase())).toContain(name.toLowerCase());
});
