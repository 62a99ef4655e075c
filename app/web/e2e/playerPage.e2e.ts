// The local player page's script in Chromium with a stand-in for YouTube's IFrame API: commands sent before
// the player is ready wait for it, a parent of a foreign origin gets no reply, and "expand" answers a
// playlist's ids or "timeout".
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page, Route } from "playwright-core";
import { startHarness, type Harness } from "./harness";

// Players become ready when the test lets them: each asks https://yt.stub/ready and waits for the answer.
const STUB = `
window.YT = {
  Player: class {
    constructor(el, opts) {
      this.opts = opts;
      this.list = opts.playerVars && opts.playerVars.list;
      this.time = 0;
      fetch("https://yt.stub/ready?list=" + (this.list || "")).then(() => {
        opts.events.onReady({ target: this });
        fetch("https://yt.stub/was-ready");
      });
    }
    loadVideoById(a) { this.video = a.videoId; this.time = a.startSeconds; this.opts.events.onStateChange({ data: 1 }); }
    cueVideoById(a) { this.video = a.videoId; this.opts.events.onStateChange({ data: 5 }); }
    getVideoData() { return { video_id: this.video, title: "Stub " + this.video, author: "Stub channel" }; }
    getCurrentTime() { return this.time; }
    getDuration() { return 200; }
    getPlaylist() { return this.list === "PLgood" ? ["v1", "v2", "v3"] : []; }
    seekTo(t) { this.time = t; }
    playVideo() {} pauseVideo() {} stopVideo() {} setVolume() {} mute() {} unMute() {}
    destroy() {}
  },
};
// Told after the page's own listener has run: the page has taken every message the stand-in has seen.
addEventListener("message", (e) => fetch("https://yt.stub/seen?cmd=" + (e.data && e.data.cmd)));
window.onYouTubeIframeAPIReady();
`;

let h: Harness;
beforeAll(async () => {
  h = await startHarness();
});
afterAll(async () => {
  await h?.close();
});

async function stubbed(page: Page) {
  const release: (() => void)[] = [];
  const asked: string[] = [];
  await page
    .context()
    .route("https://www.youtube.com/iframe_api", (r: Route) =>
      r.fulfill({ contentType: "text/javascript", body: STUB }),
    );
  await page.context().route("https://yt.stub/**", (r: Route) => {
    asked.push(new URL(r.request().url()).pathname + new URL(r.request().url()).search);
    const answer = () => r.fulfill({ body: "ok", headers: { "Access-Control-Allow-Origin": "*" } });
    if (!r.request().url().includes("/ready")) return void answer();
    if (r.request().url().includes("list=PLslow") || r.request().url().includes("list=PLgood")) void answer();
    else release.push(() => void answer());
  });
  return Object.assign(release, { asked });
}

/** The "playlist" reply to a request (the playing player's "time" ticks keep arriving meanwhile). */
const playlistReply = async (page: Page, req: number) =>
  (await replies(page)).find((m) => m.type === "playlist" && (m as unknown as { req: number }).req === req);
const replies = (page: Page) => page.evaluate(() => (window as unknown as { __got: { type: string }[] }).__got);

describe("the player page", () => {
  it("queues commands until ready, answers its parent and expands playlists", async () => {
    const { page } = await h.newPage();
    const release = await stubbed(page);
    await page.goto(h.base);
    const url = await page.evaluate(() => window.__PAGELIN_INTERNALS__!.invoke("youtube_embed_url"));
    expect(url).toMatch(/^http:\/\/127\.0\.0\.1:\d+\/player$/);
    await page.evaluate((src) => {
      const w = window as unknown as { __got: unknown[]; __frame: HTMLIFrameElement };
      w.__got = [];
      addEventListener("message", (e) => {
        if (e.source === w.__frame.contentWindow) w.__got.push(e.data);
      });
      w.__frame = document.createElement("iframe");
      w.__frame.src = String(src);
      document.body.appendChild(w.__frame);
      return new Promise((r) => w.__frame.addEventListener("load", r));
    }, url);
    const post = (msg: object) =>
      page.evaluate(
        ([m, origin]) =>
          (window as unknown as { __frame: HTMLIFrameElement }).__frame.contentWindow!.postMessage(m, origin),
        [msg, new URL(String(url)).origin] as const,
      );
    await post({ cmd: "hello" });
    await post({ cmd: "load", id: "abc", autoplay: true, start: 12 });
    await expect.poll(() => release.length).toBe(1);
    expect(await replies(page)).toEqual([]); // not ready: nothing answered yet
    release[0]();
    await expect.poll(async () => (await replies(page)).length).toBeGreaterThanOrEqual(4);
    const got = await replies(page);
    expect(got.slice(0, 4).map((m) => m.type)).toEqual(["ready", "state", "meta", "time"]);
    expect(got[1]).toEqual({ type: "state", state: 1 });
    expect(got[2]).toEqual({ type: "meta", id: "abc", title: "Stub abc", author: "Stub channel" });
    expect(got[3]).toEqual({ type: "time", t: 12, d: 200 });

    await post({ cmd: "expand", req: 7, list: "PLgood" });
    await expect.poll(() => release.asked, { timeout: 60_000 }).toContain("/ready?list=PLgood");
    await expect.poll(() => playlistReply(page, 7)).toEqual({ type: "playlist", req: 7, ids: ["v1", "v2", "v3"] });
    await post({ cmd: "expand", req: 8, list: "PLslow" });
    // The stand-in never lists this one: the page gives up after its 15 s.
    await expect
      .poll(() => playlistReply(page, 8), { timeout: 120_000 })
      .toEqual({ type: "playlist", req: 8, ids: [], error: "timeout" });
  });

  it("obeys no window but its parent", async () => {
    const { page } = await h.newPage();
    const release = await stubbed(page);
    await page.goto(h.base);
    const url = String(await page.evaluate(() => window.__PAGELIN_INTERNALS__!.invoke("youtube_embed_url")));
    // The player framed beside another frame of the same origin as the parent: only the other frame speaks.
    await page.evaluate((src) => {
      const w = window as unknown as { __got: unknown[]; __frame: HTMLIFrameElement };
      w.__got = [];
      addEventListener("message", (e) => w.__got.push(e.data));
      w.__frame = document.createElement("iframe");
      w.__frame.src = src;
      const sibling = document.createElement("iframe");
      sibling.name = "sibling";
      document.body.append(w.__frame, sibling);
      return new Promise((r) => w.__frame.addEventListener("load", r));
    }, url);
    await expect.poll(() => release.length).toBe(1);
    release[0]();
    await expect.poll(() => release.asked.includes("/was-ready")).toBe(true);
    await page.evaluate((origin) => {
      const frames = window.frames as unknown as Window[];
      const sibling = (window.frames as unknown as Record<string, Window>)["sibling"];
      // The sibling's own script sends: the messages' source is the sibling, not the player's parent.
      const script = sibling.document.createElement("script");
      script.textContent = `for (const cmd of ["hello", "load"]) parent.frames[0].postMessage({ cmd, id: "x", autoplay: true }, ${JSON.stringify(origin)});`;
      sibling.document.body.appendChild(script);
      return frames.length;
    }, new URL(url).origin);
    await expect.poll(() => release.asked.includes("/seen?cmd=load")).toBe(true);
    expect(await replies(page)).toEqual([]);
  });
});
