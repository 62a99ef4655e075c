// The background translation queue on a fake bridge and fake timers: which job and page it asks next, what
// a repeated or finished job does, where each engine error goes, the spacing of its pages, what it keeps
// across a reload, and when it keeps the machine awake.
import { act, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { createElement } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { TranslationArgs } from "../src/api/translate";
import { isKeepAwakeActive } from "../src/jobs/keepAwake";
import { readLog } from "../src/notify/activity";
import { freshModuleState } from "../src/store/moduleState";
import {
  FINISHED_KEPT,
  PAGE_GAP_MS,
  PAUSE_APPLE,
  PAUSE_LLM,
  PAUSE_OFFLINE,
  enqueueTranslation,
  hostTranslationQueue,
  removeTranslationJob,
  resumeTranslationQueue,
  translationJobId,
  useTranslationQueue,
  volumeJobText,
  type EnqueueSpec,
  type PagePair,
} from "../src/translate/queue";
import { TranslationQueueList } from "../src/views/notify/TranslationQueueList";
import { bridge, deferred } from "./fakeBridge";

const ARGS: TranslationArgs = { source: "en", target: "es", glossary: [], offline: true };
const pagesOf = (n: number, chapter = 0): PagePair[] => Array.from({ length: n }, (_, i) => [chapter, i]);
const spec = (over: Partial<EnqueueSpec> = {}): EnqueueSpec => ({
  series: "/lib/Dune",
  title: "Dune",
  label: "Vol. 1",
  cover: "",
  pages: pagesOf(3),
  args: ARGS,
  rtl: true,
  ...over,
});

/** Lets the pending answers arrive and the timers that are due fire. */
const settle = async (ms = 0) => {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
};
const asked = () =>
  bridge.callsOf("translate_page").map((c) => [c.args!.path, c.args!.chapterIndex, c.args!.pageIndex]);
const stored = () => JSON.parse(localStorage.getItem("pagelin.translate.queue") ?? "[]");

let stop: () => void = () => {};
beforeEach(() => {
  vi.useFakeTimers();
  bridge.reset();
  bridge.reply("set_keep_awake", null).reply("translate_page", []);
});
afterEach(() => {
  stop();
  stop = () => {};
  vi.useRealTimers();
});
const host = () => (stop = hostTranslationQueue());

describe("job ids", () => {
  it.each([
    [spec(), "/lib/Dune|0:0|0:2|3|en>es|offline|rtl"],
    [spec({ rtl: false, args: { ...ARGS, offline: false } }), "/lib/Dune|0:0|0:2|3|en>es|apple|ltr"],
    [
      spec({
        pages: [
          [2, 5],
          [3, 0],
        ],
        args: {
          source: "ja",
          target: "en",
          glossary: [],
          llm: { url: "u", model: "gemma" },
          sourceName: "Japanese",
          targetName: "English",
        },
      }),
      "/lib/Dune|2:5|3:0|2|ja>en|gemma|rtl",
    ],
  ])("%#", (s, id) => expect(translationJobId(s.series, s.pages, s.args, s.rtl)).toBe(id));
});

describe("adding jobs", () => {
  const jobs = () => stored().map((j: { label: string; focus: number }) => [j.label, j.focus]);

  it("a job already queued only moves its focus: to the earlier of the two, or where the reader is and to the front", () => {
    expect(enqueueTranslation(spec({ label: "A" }), { focus: 2 })).toBe(
      translationJobId("/lib/Dune", pagesOf(3), ARGS, true),
    );
    enqueueTranslation(spec({ label: "B", pages: pagesOf(4, 1) }));
    enqueueTranslation(spec({ label: "A" }), { focus: 1 });
    enqueueTranslation(spec({ label: "A" }), { focus: 2 });
    expect(jobs()).toEqual([
      ["A", 1],
      ["B", 0],
    ]);
    enqueueTranslation(spec({ label: "B", pages: pagesOf(4, 1) }), { focus: 3, follow: true });
    expect(jobs()).toEqual([
      ["B", 3],
      ["A", 1],
    ]);
    expect(enqueueTranslation(spec({ pages: [] }))).toBeNull();
    expect(stored()).toHaveLength(2);
  });

  it("a job finished from the same or an earlier focus is not added again; from a later one it is", async () => {
    host();
    enqueueTranslation(spec(), { focus: 1 });
    await settle(PAGE_GAP_MS * 4);
    expect(stored()).toEqual([]);
    const { result } = renderHook(() => useTranslationQueue());
    const id = translationJobId("/lib/Dune", pagesOf(3), ARGS, true);
    expect(result.current.finished[id]).toBe(1);
    expect(volumeJobText(result.current, id)).toBe("This volume is translated");
    enqueueTranslation(spec(), { focus: 2 });
    enqueueTranslation(spec(), { focus: 1 });
    expect(stored()).toEqual([]);
    enqueueTranslation(spec(), { focus: 0 });
    expect(stored()).toHaveLength(1);
  });

  it("keeps the newest 300 finished ids: the 301st drops the oldest", async () => {
    host();
    for (let n = 0; n <= FINISHED_KEPT; n++) enqueueTranslation(spec({ series: `/lib/S${n}`, pages: pagesOf(1) }));
    await settle(PAGE_GAP_MS * (FINISHED_KEPT + 3));
    const finished = JSON.parse(localStorage.getItem("pagelin.translate.queue.finished")!);
    expect(Object.keys(finished)).toHaveLength(FINISHED_KEPT);
    expect(Object.keys(finished)[0]).toMatch(/^\/lib\/S1\|/);
    expect(Object.keys(finished).at(-1)).toMatch(/^\/lib\/S300\|/);
  });
});

describe("running", () => {
  it("asks one page at a time from the first job's focus, 120 ms apart, then the next job", async () => {
    const gate = deferred<unknown>();
    bridge.on("translate_page", (a) => (a.pageIndex === 1 ? gate.promise : []));
    enqueueTranslation(spec(), { focus: 1 });
    enqueueTranslation(spec({ series: "/lib/Emma", pages: pagesOf(1) }));
    await settle();
    expect(asked()).toEqual([]); // nothing runs until the root hosts the queue
    host();
    await settle(1000);
    expect(asked()).toEqual([["/lib/Dune", 0, 1]]);
    expect(bridge.callsOf("translate_page")[0].args).toMatchObject({
      rtl: true,
      source: "en",
      target: "es",
      offline: true,
    });
    expect(bridge.callsOf("translate_page")[0].args).not.toHaveProperty("force");
    gate.resolve([]);
    await settle(PAGE_GAP_MS - 1);
    expect(asked()).toHaveLength(1);
    await settle(1);
    expect(asked()).toEqual([
      ["/lib/Dune", 0, 1],
      ["/lib/Dune", 0, 2],
    ]);
    await settle(PAGE_GAP_MS);
    expect(asked().at(-1)).toEqual(["/lib/Emma", 0, 0]);
    const log = readLog().map((e) => [e.type, e.title, e.label, e.pages, e.target]);
    expect(log).toContainEqual(["translated", "Dune", "Vol. 1", 2, "Spanish"]);
  });

  it.each([
    ["llmOffline", PAUSE_LLM],
    ["notInstalled", PAUSE_APPLE],
    ["offlineNotInstalled: en→es", PAUSE_OFFLINE],
  ])("%s pauses the queue at the same page until resumed", async (error, reason) => {
    let failing = true;
    bridge.on("translate_page", () => (failing ? Promise.reject(error) : []));
    host();
    enqueueTranslation(spec());
    await settle(PAGE_GAP_MS * 5);
    expect(asked()).toEqual([["/lib/Dune", 0, 0]]);
    const { result } = renderHook(() => useTranslationQueue());
    expect(result.current.paused).toBe(reason);
    expect(result.current.jobs[0].done).toBe(0);
    expect(volumeJobText(result.current, result.current.jobs[0].id)).toBe(
      `Paused — ${reason}. Resume it in Notifications › Queue.`,
    );
    expect(readLog()[0]).toMatchObject({ type: "translateFailed", title: "Dune", error: `${reason} — paused` });
    failing = false;
    act(() => resumeTranslationQueue());
    await settle(PAGE_GAP_MS * 5);
    expect(asked().map((a) => a[2])).toEqual([0, 0, 1, 2]);
    expect(result.current.jobs).toEqual([]);
  });

  it("skips a page that fails otherwise; a job that skipped every page ends without saying it translated", async () => {
    bridge.on("translate_page", (a) => (a.pageIndex === 1 ? Promise.reject("page not found") : []));
    host();
    enqueueTranslation(spec());
    enqueueTranslation(spec({ series: "/lib/Gone", pages: pagesOf(2) }));
    bridge.on("translate_page", (a) =>
      a.path === "/lib/Gone" || a.pageIndex === 1 ? Promise.reject("chapter not found") : [],
    );
    await settle(PAGE_GAP_MS * 10);
    expect(asked().map((a) => `${a[0]}:${a[2]}`)).toEqual([
      "/lib/Dune:0",
      "/lib/Dune:1",
      "/lib/Dune:2",
      "/lib/Gone:0",
      "/lib/Gone:1",
    ]);
    expect(stored()).toEqual([]);
    expect(readLog().map((e) => [e.type, e.title])).toEqual([["translated", "Dune"]]);
  });

  it("never asks two pages at once, whatever is added or moved meanwhile", async () => {
    const gates: ReturnType<typeof deferred<unknown>>[] = [];
    let open = 0;
    let most = 0;
    bridge.on("translate_page", () => {
      open++;
      most = Math.max(most, open);
      const g = deferred<unknown>();
      gates.push(g);
      return g.promise.finally(() => open--);
    });
    host();
    enqueueTranslation(spec());
    await settle();
    enqueueTranslation(spec({ series: "/lib/Emma" }), { follow: true });
    removeTranslationJob(translationJobId("/lib/Dune", pagesOf(3), ARGS, true));
    act(() => resumeTranslationQueue());
    await settle(PAGE_GAP_MS * 3);
    expect(gates).toHaveLength(1);
    for (let i = 0; i < 4; i++) {
      gates.at(-1)!.resolve([]);
      await settle(PAGE_GAP_MS);
    }
    expect(most).toBe(1);
    // The removed job's answer marked nothing; Emma's three pages followed.
    expect(asked().map((a) => `${a[0]}:${a[2]}`)).toEqual(["/lib/Dune:0", "/lib/Emma:0", "/lib/Emma:1", "/lib/Emma:2"]);
  });

  it("after a reload resumes at the first undone page at or after the focus", async () => {
    localStorage.setItem(
      "pagelin.translate.queue",
      JSON.stringify([
        "not a job",
        { series: "/lib/Empty", pages: [], args: ARGS },
        { series: "/lib/NoArgs", pages: [[0, 0]] },
        { ...spec({ pages: pagesOf(6) }), done: [0, 2, 3, 99], focus: 1, id: "forged" },
      ]),
    );
    freshModuleState();
    bridge.reply("set_keep_awake", null).reply("translate_page", []);
    host();
    await settle(PAGE_GAP_MS * 10);
    expect(asked().map((a) => a[2])).toEqual([1, 4, 5]);
  });

  it.each(["not json", '{"jobs": 1}', "null"])("a stored queue of %s reads as empty", async (raw) => {
    localStorage.setItem("pagelin.translate.queue", raw);
    freshModuleState();
    bridge.reply("set_keep_awake", null).reply("translate_page", []);
    host();
    await settle(PAGE_GAP_MS);
    expect(asked()).toEqual([]);
    enqueueTranslation(spec({ pages: pagesOf(1) }));
    await settle(PAGE_GAP_MS);
    expect(asked()).toHaveLength(1);
  });

  it("runs only while the Translate or the Learn plug-in is on", async () => {
    localStorage.setItem("pagelin.plugins.translate", "0");
    localStorage.setItem("pagelin.plugins.learn", "0");
    host();
    enqueueTranslation(spec());
    await settle(PAGE_GAP_MS * 3);
    expect(asked()).toEqual([]);
    localStorage.setItem("pagelin.plugins.learn", "1");
    window.dispatchEvent(new Event("pagelin:plugins-changed"));
    await settle(PAGE_GAP_MS * 5);
    expect(asked()).toHaveLength(3);
  });

  it("5,000 queued pages lose nothing across a reload", async () => {
    host();
    enqueueTranslation(spec({ pages: pagesOf(5000) }));
    await settle(PAGE_GAP_MS * 2 + 1);
    expect(asked().map((a) => a[2])).toEqual([0, 1, 2]);
    stop();
    expect(stored()[0].pages).toHaveLength(5000);
    freshModuleState();
    bridge.reset();
    bridge.reply("set_keep_awake", null).reply("translate_page", []);
    host();
    await settle(PAGE_GAP_MS);
    expect(asked().map((a) => a[2])).toEqual([3, 4]);
  });
});

describe("the Queue tab", () => {
  it("lists each job with its pages done, the first paused with a way to resume", async () => {
    bridge.on("translate_page", (a) => (a.pageIndex === 1 ? Promise.reject("llmOffline") : []));
    host();
    enqueueTranslation(spec());
    enqueueTranslation(spec({ series: "/lib/Emma", title: "Emma", label: "Ch. 2", pages: pagesOf(1) }));
    await settle(PAGE_GAP_MS * 3);
    render(createElement(TranslationQueueList));
    const rows = screen.getAllByRole("listitem").map((r) => r.textContent);
    expect(rows).toEqual([
      `Dune · Vol. 1Translation · 1 of 3 pages · Paused — ${PAUSE_LLM}Resume`,
      "Emma · Ch. 2Translation · 0 of 1 pages · waiting",
    ]);
    bridge.reply("translate_page", []);
    fireEvent.click(screen.getByRole("button", { name: "Resume" }));
    await settle(PAGE_GAP_MS * 5);
    expect(screen.queryByRole("list")).toBeNull();
  });
});

describe("keeping the machine awake", () => {
  type Case = { hosted: boolean; jobs: number; paused?: boolean; off?: boolean };
  it.each<[string, Case, boolean]>([
    ["hosted, running, a job queued", { hosted: true, jobs: 1 }, true],
    ["not hosted", { hosted: false, jobs: 1 }, false],
    ["empty", { hosted: true, jobs: 0 }, false],
    ["paused", { hosted: true, jobs: 1, paused: true }, false],
    ["both plug-ins off", { hosted: true, jobs: 1, off: true }, false],
  ])("%s", async (_, c, awake) => {
    if (c.off) {
      localStorage.setItem("pagelin.plugins.translate", "0");
      localStorage.setItem("pagelin.plugins.learn", "0");
    }
    bridge.on("translate_page", () => (c.paused ? Promise.reject("llmOffline") : new Promise(() => {})));
    if (c.hosted) host();
    if (c.jobs) enqueueTranslation(spec());
    await settle(PAGE_GAP_MS);
    expect(isKeepAwakeActive()).toBe(awake);
  });

  it("lets go once the last job is done", async () => {
    host();
    enqueueTranslation(spec({ pages: pagesOf(2) }));
    await settle();
    expect(isKeepAwakeActive()).toBe(true);
    await settle(PAGE_GAP_MS * 3);
    expect(isKeepAwakeActive()).toBe(false);
  });
});
