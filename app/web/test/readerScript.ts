// A scripted back end and library for the reader controller: chapters of given page counts, answers that
// arrive at once or only when a test lets them, and a record of every progress write.
import { ReaderController, type ReaderDeps, type ReaderInputs } from "../src/reader/controller";
import type { ChapterInfo, ReaderPageResult, ReaderSeries } from "../src/reader/types";

export const PATH: string = "/lib/Series";

export interface Script {
  pages: number[];
  landscape?: Record<number, boolean[]>;
  /** Chapters whose pages fail with the back end's sentence. */
  failing?: Record<number, string>;
  remembered?: Record<number, number>;
  /** Chapter names other than "Chapter N" ("" for a chapter without one). */
  labels?: Record<number, string>;
  /** The numbers the chapters' names give (none by default). */
  numbers?: Record<number, number | null>;
  resume?: { chapterIndex: number; pageIndex: number };
}

interface Held {
  c: number;
  p: number;
  release: () => void;
}

export const srcOf = (c: number, p: number) => `http://reader.localhost/?p=U2VyaWVz&c=${c}&pg=${p}`;

export function scripted(script: Script) {
  const requests: [number, number][] = [];
  const writes: [number, number, number][] = [];
  const preloaded: string[] = [];
  const held: Held[] = [];
  let holding = false;
  const result = (c0: number, p0: number): ReaderPageResult => {
    const c = Math.min(c0, script.pages.length - 1);
    const n = script.pages[c];
    const p = Math.min(p0, n - 1);
    return {
      chapter_index: c,
      chapter_label: `Chapter ${c + 1}`,
      page_index: p,
      total_pages: n,
      total_chapters: script.pages.length,
      src: srcOf(c, p),
    };
  };
  const deps: ReaderDeps = {
    desktop: true,
    readerPage(_path, c, p) {
      requests.push([c, p]);
      const answer = () => {
        const fail = script.failing?.[Math.min(c, script.pages.length - 1)];
        return fail ? Promise.reject(fail) : Promise.resolve(result(c, p));
      };
      if (!holding) return answer();
      return new Promise((res) => held.push({ c, p, release: () => res(answer()) })).then((x) => x as ReaderPageResult);
    },
    readerChapters: async (): Promise<ChapterInfo[]> =>
      script.pages.map((n, i) => ({
        index: i,
        label: script.labels?.[i] ?? `Chapter ${i + 1}`,
        page_count: n,
        number: script.numbers?.[i],
      })),
    chapterPageLandscape: async (_p, c) => script.landscape?.[c] ?? [],
    recordPage(_s, c, p, n) {
      writes.push([c, p, n]);
      return undefined;
    },
    rememberedPage: (_s, c) => script.remembered?.[c] ?? null,
    resumePosition: (s) => script.resume ?? { chapterIndex: s.lastChapterIndex ?? 0, pageIndex: s.lastPageIndex ?? 0 },
    seriesKey: (s) => (s ? `t:${s.title.toLowerCase()}` : ""),
    preloadImage: (src) => void preloaded.push(src),
    setFullscreen: async () => {},
    windowHidden: () => false,
    now: () => Date.now(),
  };
  const ctl = new ReaderController(deps);
  const views: string[] = [];
  const series: ReaderSeries & { path: string } = {
    id: "s1",
    path: PATH,
    title: "Series",
    read: 0,
    chapters: script.pages.length,
    lastChapterIndex: 0,
    lastPageIndex: 0,
  };
  const inputs = (over: Partial<ReaderInputs> = {}): ReaderInputs => ({
    cur: series,
    volumeOptions: [],
    view: "reader",
    keysActive: true,
    setView: (v) => void views.push(v),
    updateSeries: () => {},
    ...over,
  });
  return {
    ctl,
    deps,
    requests,
    writes,
    preloaded,
    views,
    series,
    inputs,
    hold(on = true) {
      holding = on;
    },
    /** Releases held answers, newest first when `reverse`. */
    release(reverse = false) {
      const all = held.splice(0);
      for (const h of reverse ? all.reverse() : all) h.release();
    },
    held,
    get shown() {
      const r = ctl.getState().reader;
      return r ? [r.chapter_index, r.page_index] : null;
    },
    get second() {
      const r = ctl.getState().readerNext;
      return r ? r.page_index : null;
    },
  };
}

/** Lets pending promise callbacks run (works under fake timers too). */
export async function settle(rounds = 30): Promise<void> {
  for (let i = 0; i < rounds; i++) await Promise.resolve();
}
