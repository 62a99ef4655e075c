// MyAnimeList's adapter against its stand-in: the code-flow return with its pending record and plain PKCE
// verifier, one refresh for every caller, the search query's length rules, form-encoded saves, and the list's
// paging links followed only on the API's own host.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createMal, malQuery } from "../src/tracking/mal";
import { MAL_API, MAL_SITE } from "../src/tracking/sites";
import { TrackerError, type TrackerAuth } from "../src/tracking/types";
import { bridge } from "./fakeBridge";
import { fakeKeyring, routeShellFetch } from "./fakes/shellFetch";
import { FakeMal, formOf, paced, trackerContext } from "./fakes/trackers";

let site: FakeMal;
const opened: string[] = [];
const PENDING = "pagelin.mal.pending";

beforeEach(async () => {
  site = await new FakeMal().start();
  site.users.set(3, { name: "Rin Tohsaka" });
  site.manga.set(13, {
    title: "Minato no Hikari",
    alternative_titles: { en: "Harbor Lights", ja: "港の光", synonyms: ["Port Lights"] },
    media_type: "light_novel",
    status: "finished",
    num_chapters: 40,
    num_volumes: 5,
    start_date: "2019-04",
    main_picture: { medium: "m.jpg", large: "l.jpg" },
    nsfw: "white",
  });
  bridge.reset();
  routeShellFetch(bridge, () => "http://127.0.0.1:1", {
    [new URL(MAL_API).origin]: () => site.url,
    [MAL_SITE]: () => site.url,
  });
  fakeKeyring(bridge);
  opened.length = 0;
});
afterEach(async () => {
  vi.useRealTimers();
  await site.close();
});

function adapterWith(auth: Partial<TrackerAuth> | null, clientId = "client-1") {
  const { ctx, auth: held } = trackerContext(
    auth ? { token: "", expiresAt: null, user: { id: 3, name: "Rin Tohsaka", avatar: "", url: "" }, ...auth } : null,
    opened,
  );
  return { a: createMal(ctx, clientId), ctx, auth: held };
}
const signedIn = () => {
  site.tokens.set("t", { user: 3 });
  return adapterWith({ token: "t" });
};

describe("the code-flow sign-in", () => {
  it("exchanges the returned code with the plain verifier and the redirect URI, and clears the pending record", async () => {
    const { a, ctx } = adapterWith(null);
    a.connect!();
    const url = new URL(opened[0]);
    expect(`${url.origin}${url.pathname}`).toBe(`${MAL_SITE}/v1/oauth2/authorize`);
    const pending = JSON.parse(localStorage.getItem(PENDING)!);
    expect(pending.verifier).toMatch(/^[A-Za-z0-9_-]{86}$/);
    expect(Object.fromEntries(url.searchParams)).toEqual({
      response_type: "code",
      client_id: "client-1",
      code_challenge: pending.verifier,
      code_challenge_method: "plain",
      state: pending.state,
      redirect_uri: "pagelin://mal-auth",
    });
    const code = site.authorize(3, opened[0]);
    expect(a.handleUrl!(`pagelin://mal-auth?code=${code}&state=${pending.state}#ignored`)).toBe(true);
    await vi.waitFor(() => expect(ctx.finishConnect).toHaveBeenCalled());
    expect(vi.mocked(ctx.finishConnect).mock.calls[0][0]).toMatchObject({
      token: "mal-token-2",
      refresh: "mal-refresh-2",
    });
    expect(formOf(site.requests("POST", /token/)[0]).get("client_id")).toBe("client-1");
    expect(localStorage.getItem(PENDING)).toBeNull();
  });

  it.each([
    ["a state that differs", (s: string) => `?code=c&state=${s}x`, "MyAnimeList didn't connect. Try again."],
    ["no code", (s: string) => `?error=access_denied&message=You+declined&state=${s}`, "You declined"],
  ])("refuses a return with %s, clearing the pending record", (_, rest, sentence) => {
    const { a, ctx } = adapterWith(null);
    a.connect!();
    const { state } = JSON.parse(localStorage.getItem(PENDING)!);
    a.handleUrl!(`pagelin://mal-auth${rest(state)}`);
    expect(ctx.failed).toHaveBeenCalledWith(sentence);
    expect(localStorage.getItem(PENDING)).toBeNull();
    expect(site.log).toHaveLength(0);
  });

  it("says when the site refuses the exchange", async () => {
    const { a, ctx } = adapterWith(null);
    a.connect!();
    const { state } = JSON.parse(localStorage.getItem(PENDING)!);
    a.handleUrl!(`pagelin://mal-auth?code=forged&state=${state}`);
    await vi.waitFor(() => expect(ctx.failed).toHaveBeenCalledWith("The authorization code is invalid."));
    expect(ctx.finishConnect).not.toHaveBeenCalled();
  });

  it("reads as not set up without a client id", () => {
    expect(adapterWith(null, "").a.configured).toBe(false);
  });

  it("refreshes near expiry once for three callers; a refused refresh signs out", async () => {
    site.tokens.set("old", { user: 3 });
    site.refreshes.set("r-old", 3);
    const { a, auth } = adapterWith({ token: "old", refresh: "r-old", expiresAt: Date.now() + 3600_000 });
    const names = await Promise.all([a.me(), a.me(), a.me()]);
    expect(names.map((u) => u.name)).toEqual(Array(3).fill("Rin Tohsaka"));
    expect(site.requests("POST", /token/)).toHaveLength(1);
    expect(auth()).toMatchObject({ token: "mal-token-1", refresh: "mal-refresh-1" });

    const gone = adapterWith({ token: "old", refresh: "r-gone", expiresAt: Date.now() + 60_000 });
    await expect(gone.a.me()).rejects.toEqual(new TrackerError("Not signed in to MyAnimeList.", 401));
    expect(gone.ctx.signedOut).toHaveBeenCalledWith(
      "Your MyAnimeList sign-in expired. Connect again to keep syncing.",
      "old",
    );
    await expect(adapterWith(null).a.me()).rejects.toEqual(new TrackerError("Not signed in to MyAnimeList.", 401));
  });
});

describe("reading and writing the site", () => {
  it.each([
    ["ab", "ab "],
    ["abc", "abc"],
    ["x".repeat(100), "x".repeat(64)],
  ])("searches %j as %j", async (q, sent) => {
    expect(malQuery(q)).toBe(sent);
    const { a } = adapterWith(null);
    await a.search(q, { adult: false });
    const req = site.requests("GET", /^\/v2\/manga$/)[0];
    expect(req.query.get("q")).toBe(sent);
    expect(req.headers["x-mal-client-id"]).toBe("client-1");
    expect(req.query.has("nsfw")).toBe(false);
  });

  it("maps a manga with the entry on the list, and saves form fields read back from the site", async () => {
    const { a } = signedIn();
    expect((await a.getEntry(13)).media).toMatchObject({
      id: 13,
      title: "Harbor Lights",
      subtitle: "Minato no Hikari",
      titles: ["Minato no Hikari", "Harbor Lights", "港の光", "Port Lights"],
      format: "light novel",
      novel: true,
      year: 2019,
      url: `${MAL_SITE}/manga/13`,
    });
    const saved = await a.save(
      13,
      { status: "rereading", progress: 40, volumes: 5, score: 86, completedAt: { year: 2026, month: 3, day: null } },
      null,
    );
    expect(Object.fromEntries(formOf(site.requests("PATCH", /my_list_status/)[0]))).toEqual({
      status: "completed",
      is_rereading: "true",
      num_chapters_read: "40",
      num_volumes_read: "5",
      score: "9",
      finish_date: "2026-03-01",
    });
    expect(saved).toMatchObject({ status: "rereading", progress: 40, volumes: 5, score: 90 });
    expect((await a.getEntries([13, 999])).get("13")?.entry).toMatchObject({ status: "rereading" });
    await a.remove(13, saved);
    expect((await a.getEntry(13)).entry).toBeNull();
    await expect(a.getEntry(999)).rejects.toThrow("MyAnimeList doesn't have that series anymore.");
  });

  it("follows paging links on the API's own host only, at most 40 pages", async () => {
    site.pageSize = 1;
    site.lists.set(3, new Map([[13, { status: "reading", num_chapters_read: 2, updated_at: "2026-01-01T00:00:00Z" }]]));
    const { a } = signedIn();
    const user = { id: 3, name: "Rin", avatar: "", url: "" };
    site.publicBase = "https://evil.example/v2";
    const rows = await a.fetchList(user);
    expect(rows.map((r) => [r.id, r.progress, r.updatedAt])).toEqual([[13, 2, 1767225600]]);
    expect(site.log).toHaveLength(1);

    site.publicBase = "https://api.myanimelist.net/v2";
    site.endlessPaging = true;
    site.log.length = 0;
    await paced(() => a.fetchList(user));
    expect(site.requests("GET", /mangalist/)).toHaveLength(40);
  });
});
