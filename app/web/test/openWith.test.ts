import { describe, expect, it, vi } from "vitest";
import { OpenWith, longestSeriesPath, pagePainted, type OpenWithDeps } from "../src/reader/openWith";
import { deferred, flush } from "./fakeBridge";

function setup(over: Partial<OpenWithDeps> = {}) {
  const log: string[] = [];
  const library = [
    { id: "one", path: "/lib/One" },
    { id: "onep", path: "/lib/One Piece" },
  ];
  const deps: OpenWithDeps = {
    takeOpenFiles: async () => [],
    openFileTarget: async (file, seriesPath) => {
      log.push(`target ${file} ${seriesPath}`);
      return { series_path: seriesPath ?? file.slice(0, file.lastIndexOf("/")), chapter_index: 2 };
    },
    library: () => library,
    rescanSeries: async (path) => (path.endsWith("Empty") ? null : { id: `new:${path}`, path }),
    addSeries: (s) => void log.push(`add ${s.id} ${s.title}`),
    openAt: (id, c) => void log.push(`open ${id} ${c}`),
    overlay: (name) => void log.push(`overlay ${name}`),
    toast: (m) => void log.push(`toast ${m}`),
    alive: () => true,
    ...over,
  };
  return { ow: new OpenWith(deps), log };
}

describe("open-with files", () => {
  it("opens only the last of the queued paths", async () => {
    const { ow, log } = setup({ takeOpenFiles: async () => ["/lib/One/a.cbz", "/lib/One Piece/v1.cbz"] });
    await ow.drain();
    expect(log).toEqual(["overlay v1", "target /lib/One Piece/v1.cbz /lib/One Piece", "open onep 2"]);
  });

  it("ignores an older request that answers after a newer one", async () => {
    const slow = deferred<{ series_path: string; chapter_index: number }>();
    const { ow, log } = setup({
      openFileTarget: (file) =>
        file.includes("slow") ? slow.promise : Promise.resolve({ series_path: "/lib/One", chapter_index: 0 }),
    });
    const first = ow.open("/lib/One/slow.cbz");
    await ow.open("/lib/One/fast.cbz");
    slow.resolve({ series_path: "/lib/One Piece", chapter_index: 5 });
    await first;
    expect(log.filter((l) => l.startsWith("open"))).toEqual(["open one 0"]);
  });

  it.each([
    [
      "an unknown folder is scanned in and added, titled by the file",
      "/else/files/Tide v01.cbz",
      null,
      ["add new:/else/files Tide v01", "open new:/else/files 2"],
    ],
    [
      "a folder without readable pages",
      "/else/Empty/x.cbz",
      null,
      ["overlay null", "toast Couldn't open x.cbz: Pagelin can't read this file."],
    ],
    [
      "a failing resolution shows the back end's sentence",
      "/gone/x.cbz",
      "File not found: /gone/x.cbz",
      ["overlay null", "toast Couldn't open x.cbz: File not found: /gone/x.cbz"],
    ],
  ])("%s", async (_name, file, failure, tail) => {
    const { ow, log } = setup(failure ? { openFileTarget: () => Promise.reject(failure) } : {});
    await ow.open(file);
    await flush();
    expect(log.slice(-tail.length)).toEqual(tail);
  });

  it.each([
    ["/lib/One Piece/vol1.cbz", "/lib/One Piece"],
    ["/lib/One/ch1.cbz", "/lib/One"],
    ["/lib/One", "/lib/One"],
    ["/lib/Onehundred/x.cbz", null],
    ["C:\\Lib\\One Piece\\vol1.cbz", null],
  ])("the series holding %s is %s", (file, want) => {
    expect(longestSeriesPath(["/lib/One", "/lib/One Piece", "C:\\Lib\\One", undefined], file)).toBe(want);
  });
});

describe("the page drawn by the window while the interface loads", () => {
  const settle = () => new Promise((r) => setTimeout(r, 50));

  it("ends only once the reader's page has loaded, or at once when no page comes", async () => {
    document.body.innerHTML = `<div class="pln-reader"><img class="pln-page-img"><img loading="lazy"></div>`;
    const page = document.querySelector<HTMLImageElement>(".pln-page-img")!;
    let complete = false;
    Object.defineProperty(page, "complete", { get: () => complete });
    let done = false;
    void pagePainted(true).then(() => (done = true));
    await settle();
    expect(done).toBe(false);
    complete = true; // the strip's lazy page below is not waited for
    await vi.waitFor(() => expect(done).toBe(true));

    let failed = false;
    document.body.innerHTML = "";
    await pagePainted(false).then(() => (failed = true));
    expect(failed).toBe(true);
  });

  it("gives up waiting after the limit", async () => {
    document.body.innerHTML = `<div class="pln-reader"><img class="pln-page-img"></div>`;
    Object.defineProperty(document.querySelector("img")!, "complete", { get: () => false });
    const started = performance.now();
    await pagePainted(true, 100);
    expect(performance.now() - started).toBeGreaterThanOrEqual(100);
  });
});
