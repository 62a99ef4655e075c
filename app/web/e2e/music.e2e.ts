// The music player in Chromium on pagelin-cli serve, over music folders made here with Debian's flac: songs
// listed, played, sought through a ranged answer and skipped; a library of 5,000 songs drawn a window at a
// time; the dock modes and the floating player's limits; and the YouTube flow with a stand-in for YouTube's
// player script and a local fake of its search and oEmbed answers.
import { execFileSync } from "node:child_process";
import { linkSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createServer, type Server } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Locator, Page, Route } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { png } from "./fixtures";
import { shot, startHarness, type Harness } from "./harness";

/** A mono 16-bit WAV of noise (it does not compress, so a long one needs ranges) or silence. */
function wav(seconds: number, noise: boolean): Buffer {
  const rate = 22050;
  const data = Buffer.alloc(rate * seconds * 2);
  if (noise) for (let i = 0; i < data.length; i += 2) data.writeInt16LE(Math.floor(Math.random() * 60000) - 30000, i);
  const head = Buffer.alloc(44);
  head.write("RIFF", 0);
  head.writeUInt32LE(36 + data.length, 4);
  head.write("WAVEfmt ", 8);
  head.writeUInt32LE(16, 16);
  head.writeUInt16LE(1, 20);
  head.writeUInt16LE(1, 22);
  head.writeUInt32LE(rate, 24);
  head.writeUInt32LE(rate * 2, 28);
  head.writeUInt16LE(2, 32);
  head.writeUInt16LE(16, 34);
  head.write("data", 36);
  head.writeUInt32LE(data.length, 40);
  return Buffer.concat([head, data]);
}

function flac(path: string, seconds: number, tags: Record<string, string> = {}, picture?: string) {
  writeFileSync(`${path}.wav`, wav(seconds, seconds > 1));
  const args = ["-s", "-f", ...Object.entries(tags).map(([k, v]) => `--tag=${k}=${v}`)];
  if (picture) args.push(`--picture=${picture}`);
  execFileSync("flac", [...args, "-o", path, `${path}.wav`]);
  rmSync(`${path}.wav`);
}

// YouTube's player script, as the player page loads it: players ready at once, one playlist that lists three
// videos and one whose owner keeps it on YouTube (error 150).
const PLAYER_STUB = `
window.YT = { Player: class {
  constructor(el, opts) {
    this.opts = opts; this.list = opts.playerVars && opts.playerVars.list; this.time = 0;
    setTimeout(() => {
      opts.events.onReady({ target: this });
      if (this.list === "PLblocked") opts.events.onError({ data: 150 });
    }, 10);
  }
  loadVideoById(a) { this.video = a.videoId; this.time = a.startSeconds; this.opts.events.onStateChange({ data: 1 }); }
  cueVideoById(a) { this.video = a.videoId; this.opts.events.onStateChange({ data: 5 }); }
  getVideoData() { return { video_id: this.video, title: "", author: "" }; }
  getCurrentTime() { return this.time; }
  getDuration() { return 185; }
  getPlaylist() { return this.list === "PLgood" ? ["good0000001", "good0000002", "good0000003"] : []; }
  seekTo(t) { this.time = t; }
  playVideo() { this.opts.events.onStateChange({ data: 1 }); }
  pauseVideo() { this.opts.events.onStateChange({ data: 2 }); }
  stopVideo() {} setVolume() {} mute() {} unMute() {} destroy() {}
} };
window.onYouTubeIframeAPIReady();
`;

/** YouTube's search and oEmbed answers. */
function fakeYouTube(): Promise<{ server: Server; url: string }> {
  const server = createServer((req, res) => {
    const url = new URL(req.url!, "http://x");
    const json = (status: number, body: unknown) => {
      res.writeHead(status, { "Content-Type": "application/json" });
      res.end(JSON.stringify(body));
    };
    if (url.pathname === "/youtubei/v1/search") {
      const lofi = {
        videoRenderer: {
          videoId: "srch0000001",
          title: { simpleText: "Lofi one" },
          lengthText: { simpleText: "3:05" },
          ownerText: { runs: [{ text: "Chill channel" }] },
        },
      };
      return json(200, { contents: [{ itemSectionRenderer: { contents: [lofi] } }] });
    }
    if (url.pathname === "/oembed") {
      const link = url.searchParams.get("url") ?? "";
      if (link.includes("list=PLgood")) return json(200, { title: "Mix", author_name: "Curator" });
      const v = /v=([\w-]{11})/.exec(link);
      if (v) return json(200, { title: `Video ${v[1]}`, author_name: "Chan" });
    }
    json(404, {});
  });
  return new Promise((resolve) =>
    server.listen(0, "127.0.0.1", () =>
      resolve({ server, url: `http://127.0.0.1:${(server.address() as { port: number }).port}` }),
    ),
  );
}

let h: Harness;
let youtube: { server: Server; url: string };
let dir: string;
let songs: string;
let many: string;

beforeAll(async () => {
  dir = mkdtempSync(join(tmpdir(), "pagelin-music-e2e-"));
  songs = join(dir, "Songs");
  many = join(dir, "Many");
  mkdirSync(songs);
  mkdirSync(many);
  writeFileSync(join(dir, "cover.png"), png(32, 32, [200, 60, 40]));
  const album = { ARTIST: "Tester", ALBUM: "Tones" };
  flac(join(songs, "long.flac"), 90, { ...album, TITLE: "Long Tone", TRACKNUMBER: "1" }, join(dir, "cover.png"));
  flac(join(songs, "a.flac"), 6, { ...album, TITLE: "Short A", TRACKNUMBER: "2" });
  flac(join(songs, "b.flac"), 6, { ...album, TITLE: "Short B", TRACKNUMBER: "3" });
  // 5,000 names of one small untagged file: each song's title is its name.
  flac(join(dir, "tiny.flac"), 1);
  for (let i = 0; i < 5000; i++)
    linkSync(join(dir, "tiny.flac"), join(many, `song ${String(i).padStart(4, "0")}.flac`));
  youtube = await fakeYouTube();
  h = await startHarness({ env: { PAGELIN_YOUTUBE_API: youtube.url } });
});

afterAll(async () => {
  await h?.close();
  youtube?.server.close();
  rmSync(dir, { recursive: true, force: true });
});

/** A page whose player has these folders, no crossfade, and no road past this machine but the stand-in script. */
async function musicPage(folders: string[]) {
  const { page, context, errors } = await h.newPage();
  await context.addInitScript((f: string[]) => {
    localStorage.setItem("pagelin.music.folders", JSON.stringify(f));
    localStorage.setItem("pagelin.music.prefs", JSON.stringify({ crossfade: 0 }));
  }, folders);
  await context.route(
    (url) => url.hostname !== "127.0.0.1",
    (r: Route) =>
      r.request().url() === "https://www.youtube.com/iframe_api"
        ? r.fulfill({ contentType: "text/javascript", body: PLAYER_STUB })
        : r.fulfill({ status: 404, body: "" }),
  );
  await page.goto(h.base);
  return { page, errors };
}

/** Whether one element covers exactly the other's box. */
async function laidOver(top: Locator, under: Locator): Promise<boolean> {
  const [a, b] = [await top.boundingBox(), await under.boundingBox()];
  return !!a && !!b && (["x", "y", "width", "height"] as const).every((k) => Math.abs(a[k] - b[k]) < 1);
}

const panel = (page: Page) => page.getByRole("dialog", { name: "Music" });
const elapsed = (page: Page) =>
  panel(page)
    .locator(".pln-mp-position .pln-mp-time")
    .first()
    .textContent()
    .then((t) => {
      const [m, s] = (t ?? "0:00").split(":").map(Number);
      return m * 60 + s;
    });

describe("the music player", () => {
  it("lists the songs, plays one, seeks through a ranged answer and moves on", async () => {
    const { page, errors } = await musicPage([songs]);
    const ranges: { range: string; status: number }[] = [];
    page.on("response", (r) => {
      if (r.url().includes("/music/") && !r.url().includes("art=1"))
        ranges.push({ range: r.request().headers()["range"] ?? "", status: r.status() });
    });
    await page.getByRole("button", { name: "Music", exact: true }).click();
    const list = panel(page).getByRole("list", { name: "Songs" });
    await expect.poll(() => list.getByRole("listitem").count()).toBe(3);
    expect(await list.locator(".pln-mp-row-title").allTextContents()).toEqual(["Long Tone", "Short A", "Short B"]);
    // The picture inside the first file shows as its artwork.
    await expect
      .poll(() =>
        list
          .locator("img")
          .first()
          .evaluate((i: HTMLImageElement) => i.complete && i.naturalWidth),
      )
      .toBe(32);

    await list.getByRole("button", { name: "Play Long Tone" }).click();
    await expect.poll(() => elapsed(page), { timeout: 120_000 }).toBeGreaterThanOrEqual(1);
    await panel(page).getByRole("slider", { name: "Position in the song" }).fill("45");
    await expect.poll(() => elapsed(page), { timeout: 120_000 }).toBeGreaterThanOrEqual(45);
    // The file is larger than one ranged answer: a seek past its first answer asks for a later range.
    expect(ranges.some((r) => r.status === 206 && /^bytes=[1-9]/.test(r.range))).toBe(true);
    expect(ranges.every((r) => r.status === 206 || r.status === 200)).toBe(true);

    await panel(page).getByRole("button", { name: "Next", exact: true }).click();
    await expect.poll(() => panel(page).locator(".pln-mp-now-title").textContent()).toBe("Short A");
    await shot(page, "music-panel");
    expect(errors).toEqual([]);
  });

  it("keeps at most 40 rows of a 5,000-song library while scrolling", async () => {
    const { page } = await musicPage([many]);
    await page.getByRole("button", { name: "Music", exact: true }).click();
    const list = panel(page).getByRole("list", { name: "Songs" });
    await expect.poll(() => list.getByRole("listitem").count(), { timeout: 240_000 }).toBeGreaterThan(0);
    await expect.poll(() => page.getByText("5000 songs in your library").count(), { timeout: 240_000 }).toBe(1);
    for (const top of [0, 46 * 1000, 46 * 2500, 46 * 4990]) {
      await list.evaluate((el, y) => el.scrollTo(0, y), top);
      const want = `song ${String(Math.floor(top / 46)).padStart(4, "0")}`;
      await expect.poll(() => list.getByText(want, { exact: true }).count()).toBe(1);
      expect(await list.getByRole("listitem").count()).toBeLessThanOrEqual(40);
    }
  });

  it("switches the dock mode at once and keeps the floating player inside the window", async () => {
    const { page } = await musicPage([songs]);
    await page.getByRole("button", { name: "Music", exact: true }).click();
    await panel(page).getByRole("button", { name: "Float the player over the page" }).click();
    const pill = page.getByTestId("music-float");
    await expect.poll(() => pill.count()).toBe(1);
    expect(await page.locator(".pln-mp-titlebar").count()).toBe(0);
    await expect.poll(() => panel(page).count()).toBe(1); // the floating player's panel opened
    await panel(page).getByRole("button", { name: "Close" }).click();

    const grip = page.getByRole("button", { name: "Move the music player" });
    const drag = async (x: number, y: number) => {
      const g = (await grip.boundingBox())!;
      await page.mouse.move(g.x + g.width / 2, g.y + g.height / 2);
      await page.mouse.down();
      await page.mouse.move(x, y, { steps: 4 });
      await page.mouse.up();
    };
    await drag(3000, -500);
    let b = (await pill.boundingBox())!;
    expect([b.x + b.width, b.y]).toEqual([1340 - 12, 12]);
    await drag(3000, 3000);
    b = (await pill.boundingBox())!;
    expect([b.x + b.width, b.y + b.height]).toEqual([1340 - 12, 880 - 12]);
    await shot(page, "music-pill");
    await page.getByRole("button", { name: "Make the music player smaller" }).click();
    await expect.poll(() => pill.boundingBox().then((x) => x!.width)).toBe(52);
    b = (await pill.boundingBox())!;
    expect([b.x + b.width, b.y + b.height]).toEqual([1340 - 12, 880 - 12]);
    await shot(page, "music-disc");
    // The setting holds after a reload.
    await page.reload();
    await expect.poll(() => pill.boundingBox().then((x) => x && [x.x + x.width, x.y + x.height])).toEqual([1328, 868]);
  });

  it("adds a pasted playlist, answers a blocked one with its owner sentence, and plays a search result next", async () => {
    const { page, errors } = await musicPage([songs]);
    await page.getByRole("button", { name: "Music", exact: true }).click();
    await panel(page).getByRole("button", { name: "Play Short A" }).click();
    await expect.poll(() => panel(page).getByRole("button", { name: "Pause" }).count()).toBe(1);
    await panel(page).getByRole("tab", { name: "YouTube" }).click();
    const field = panel(page).getByRole("textbox", { name: "Search YouTube or paste a link" });
    const paste = (text: string) =>
      field.evaluate((el, t) => {
        const data = new DataTransfer();
        data.setData("text/plain", t);
        el.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
      }, text);

    await paste("https://www.youtube.com/playlist?list=PLgood");
    await expect
      .poll(() => panel(page).getByText("“Mix” (3 videos) is at the end of the queue.").count(), { timeout: 120_000 })
      .toBe(1);
    expect(await panel(page).getByText("Playlist · Curator · 3 videos").count()).toBe(1);

    await paste("https://youtube.com/playlist?list=PLblocked");
    await expect
      .poll(() => panel(page).getByRole("alert").textContent(), { timeout: 120_000 })
      .toBe(
        "This playlist's owner doesn't allow playing it outside YouTube. Many official music playlists are like that.",
      );

    await field.fill("lofi");
    await panel(page).getByRole("button", { name: "Search" }).click();
    await panel(page).getByRole("button", { name: "Play Lofi one" }).click();
    await panel(page).getByRole("tab", { name: "Up next" }).click();
    const next = panel(page).getByRole("list", { name: "Up next" });
    await expect
      .poll(() => next.locator(".pln-mp-row-title").allTextContents())
      .toEqual([
        "Long Tone",
        "Short A",
        "Lofi one",
        "Short B",
        "Video good0000001",
        "Video good0000002",
        "Video good0000003",
      ]);
    expect(await next.locator('[aria-current="true"] .pln-mp-row-title').textContent()).toBe("Lofi one");
    // The video shows in YouTube's own player, laid exactly over the panel's video area.
    const area = panel(page).locator(".pln-mp-video-area");
    await expect.poll(() => area.count()).toBe(1);
    const frame = page.locator(".pln-yt-frame");
    await expect.poll(() => laidOver(frame, area)).toBe(true);
    await shot(page, "music-youtube");
    // With the panel closed the video moves into its tile; closing the tile pauses the video.
    await panel(page).getByRole("button", { name: "Close" }).first().click();
    const tile = page.locator(".pln-mp-tile-video");
    await expect.poll(() => laidOver(frame, tile)).toBe(true);
    await shot(page, "music-tile");
    await page.getByRole("button", { name: "Pause and hide the video" }).click();
    await expect.poll(() => tile.count()).toBe(0);
    expect(await page.getByRole("button", { name: "Play", exact: true }).count()).toBe(1);
    expect(errors).toEqual([]);
  });

  it("shows the Music and Narrator cards on the Plugins page", async () => {
    const { page } = await musicPage([songs]);
    await page.locator('nav[aria-label="Sections"] [data-section="plugins"]').click();
    const music = page.getByRole("region", { name: "Music" });
    await expect
      .poll(() => music.getByText("3 songs in 1 folder. The player sits in the top bar.").count(), { timeout: 120_000 })
      .toBe(1);
    expect(await music.getByText(songs).count()).toBe(1);
    // The Narrator's card says where it stands once the voices have answered.
    const narrator = page.getByRole("region", { name: "Narrator" });
    await expect
      .poll(() =>
        narrator.getByText(/Press Narrate in the reader's top bar, or N\.|Available in the desktop app/).count(),
      )
      .toBe(1);
    await shot(page, "music-plugins", { fullPage: true });
    await music.getByRole("button", { name: "Turn off" }).click();
    expect(await page.locator(".pln-mp-titlebar").count()).toBe(0);
    expect(await music.getByText("The music player is hidden.").count()).toBe(1);
  });
});
