// Desktop notifications and the activity log: the senders' texts, the switches and the permission, the
// stored log, and the rail's panel.
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import {
  clearActivity,
  amendActivity,
  entryDisplay,
  logActivity,
  LOG_KEY,
  readLog,
  relativeTime,
  type ActivityEntry,
} from "../src/notify/activity";
import { NotificationsButton } from "../src/views/notify/NotificationsPanel";
import { notifyNewChapters, NEW_CHAPTERS_SEEN_KEY, requestPermission, sendNotification } from "../src/notify/send";
import {
  downloadDoneText,
  downloadFailedText,
  newChaptersText,
  shareOfferText,
  translateDoneText,
  translateFailedText,
} from "../src/notify/texts";
import { enqueue } from "../src/jobs/jobQueue";
import { EMPTY_QUEUE_TEXT } from "../src/views/notify/JobQueueList";
import { NotificationsSection } from "../src/views/settings/sections/NotificationsSection";
import { bridge, deferred, flush } from "./fakeBridge";

/** The page's notification object, recording what was shown. */
const shown: { title: string; body: string }[] = [];
class FakeNotification {
  constructor(title: string, options?: { body?: string }) {
    shown.push({ title, body: options?.body ?? "" });
  }
}

beforeEach(() => {
  bridge.reset();
  shown.length = 0;
  vi.stubGlobal("Notification", FakeNotification);
  bridge.reply("plugin:notification|is_permission_granted", true);
  bridge.reply("set_keep_awake", null);
});

describe("the notification texts", () => {
  const long = "x".repeat(200);
  it.each([
    ["one volume", downloadDoneText("Berserk", 1), "Berserk", "1 volume ready"],
    ["no volume made", downloadDoneText("Berserk", 0), "Berserk", "Download complete"],
    [
      "covers and pages missing",
      downloadDoneText("Berserk", 3, 2, 1),
      "Berserk",
      "3 volumes ready · 2 without a cover · 1 page unavailable on the source",
    ],
    [
      "several pages missing",
      downloadDoneText("Berserk", 2, 0, 5),
      "Berserk",
      "2 volumes ready · 5 pages unavailable on the source",
    ],
    ["a long error", downloadFailedText("Monster", long), "Monster", "x".repeat(140)],
    ["an error that fits", downloadFailedText("Monster", "Source offline"), "Monster", "Source offline"],
    [
      "one new chapter",
      newChaptersText([{ id: "a", title: "Vagabond", count: 1 }]),
      "Vagabond",
      "1 new chapter available",
    ],
    [
      "new chapters",
      newChaptersText([{ id: "a", title: "Vagabond", count: 4 }]),
      "Vagabond",
      "4 new chapters available",
    ],
    [
      "new chapters without a count",
      newChaptersText([{ id: "a", title: "Vagabond" }]),
      "Vagabond",
      "New chapters available",
    ],
    [
      "two series",
      newChaptersText([
        { id: "a", title: "Vagabond", count: 1 },
        { id: "b", title: "Monster", count: 2 },
      ]),
      "New chapters available",
      "2 followed series updated",
    ],
    [
      "a translated volume",
      translateDoneText("Berserk", "Vol. 3", "English", 212),
      "Berserk",
      "Vol. 3 translated into English · 212 pages",
    ],
    [
      "a paused translation",
      translateFailedText("Berserk", "the engine stopped"),
      "Berserk",
      "Translation paused: the engine stopped",
    ],
    [
      "a share offer",
      shareOfferText("Kitchen laptop", "2 volumes"),
      "Pagelin Share",
      "Kitchen laptop wants to send you 2 volumes.",
    ],
  ])("%s", (_, text, title, body) => expect(text).toEqual({ title, body }));

  it("cuts an error at 140 characters without splitting one", () => {
    const body = downloadFailedText("S", "é".repeat(139) + "😀😀").body;
    expect(Array.from(body)).toHaveLength(140);
    expect(body.endsWith("😀")).toBe(true);
  });
});

describe("sending a notification", () => {
  it.each([
    ["everything on", {}, 1],
    ["the master switch off", { "pagelin.notify.enabled": "0" }, 0],
    ["the kind off", { "pagelin.notify.downloadDone": "0" }, 0],
    ["another kind off", { "pagelin.notify.downloadFailed": "0" }, 1],
    ["a foreign stored value", { "pagelin.notify.enabled": "yes" }, 1],
  ])("with %s", async (_, stored, count) => {
    for (const [k, v] of Object.entries(stored)) localStorage.setItem(k, v);
    await sendNotification("downloadDone", "Berserk", "1 volume ready");
    expect(shown).toHaveLength(count);
  });

  it("defaults the title to Pagelin and the body to nothing", async () => {
    await sendNotification("shareOffer");
    expect(shown).toEqual([{ title: "Pagelin", body: "" }]);
  });

  it("asks for the permission once for every caller waiting, and a denied or failed request sends nothing", async () => {
    const answer = deferred<string>();
    bridge
      .reply("plugin:notification|is_permission_granted", false)
      .on("plugin:notification|request_permission", () => answer.promise);
    const sends = [sendNotification("downloadDone", "A"), sendNotification("downloadFailed", "B"), requestPermission()];
    await flush();
    expect(bridge.callsOf("plugin:notification|request_permission")).toHaveLength(1);
    answer.resolve("denied");
    await Promise.all(sends);
    expect(shown).toEqual([]);

    bridge.fail("plugin:notification|request_permission", "The notification service is not running.");
    expect(await requestPermission()).toBe(false);
    bridge.reply("plugin:notification|request_permission", "granted");
    await sendNotification("downloadDone", "C");
    expect(shown.map((n) => n.title)).toEqual(["C"]);
  });

  it("never fails, even when the notification object throws", async () => {
    vi.stubGlobal(
      "Notification",
      class {
        constructor() {
          throw new Error("no notifications here");
        }
      },
    );
    await expect(sendNotification("downloadDone", "A")).resolves.toBeUndefined();
  });
});

describe("new-chapter notifications", () => {
  const seen = () => JSON.parse(localStorage.getItem(NEW_CHAPTERS_SEEN_KEY) ?? "null");

  it("with the master switch off send nothing and record no count", async () => {
    localStorage.setItem("pagelin.notify.enabled", "0");
    await notifyNewChapters([{ id: "a", title: "Vagabond", count: 2 }]);
    expect(shown).toEqual([]);
    expect(seen()).toBeNull();
    localStorage.setItem("pagelin.notify.enabled", "1");
    localStorage.setItem("pagelin.notify.newChapters", "0");
    await notifyNewChapters([{ id: "a", title: "Vagabond", count: 2 }]);
    expect(seen()).toBeNull();
  });

  it("fire only for series whose count changed since the last one, two of them in one notification", async () => {
    await notifyNewChapters([{ id: "a", title: "Vagabond", count: 2 }]);
    await notifyNewChapters([{ id: "a", title: "Vagabond", count: 2 }]);
    await notifyNewChapters([
      { id: "a", title: "Vagabond", count: 3 },
      { id: "b", title: "Monster", count: 1 },
    ]);
    expect(shown).toEqual([
      { title: "Vagabond", body: "2 new chapters available" },
      { title: "New chapters available", body: "2 followed series updated" },
    ]);
    expect(seen()).toEqual({ a: "3", b: "1" });
  });

  it("start over from an unreadable record of the counts", async () => {
    localStorage.setItem(NEW_CHAPTERS_SEEN_KEY, "[1,2");
    await notifyNewChapters([{ id: "a", title: "Vagabond", count: 1 }]);
    expect(shown).toHaveLength(1);
    expect(seen()).toEqual({ a: "1" });
  });
});

describe("the activity log", () => {
  it("keeps the newest 120 entries, newest first, with ev_ ids, and announces every change", () => {
    const heard = vi.fn();
    window.addEventListener("pagelin:notifications", heard);
    for (let i = 1; i <= 121; i++) logActivity("started", { title: `S${i}` }, 1000 + i);
    const log = readLog();
    expect(log).toHaveLength(120);
    expect(log[0].title).toBe("S121");
    expect(log[119].title).toBe("S2");
    expect(log[0].id).toMatch(/^ev_1121_[0-9a-z]{4}$/);
    clearActivity();
    expect(readLog()).toEqual([]);
    expect(heard).toHaveBeenCalledTimes(122);
    window.removeEventListener("pagelin:notifications", heard);
  });

  it.each([
    ["not JSON", "{oops"],
    ["an object", '{"entries":[]}'],
    ["a number", "42"],
  ])("reads a log that is %s as empty and writes over it", (_, stored) => {
    localStorage.setItem(LOG_KEY, stored);
    expect(readLog()).toEqual([]);
    logActivity("queued", { title: "A" }, 5);
    expect(readLog().map((e) => e.title)).toEqual(["A"]);
  });

  it("amends only the entries asked for, and writes nothing when none matches", () => {
    logActivity("optimize", { title: "A", outputDir: "/a/out" }, 1);
    logActivity("optimize", { title: "B", outputDir: "/b/out" }, 2);
    logActivity("organize", { title: "A", outputDir: "/a/out" }, 3);
    const heard = vi.fn();
    window.addEventListener("pagelin:notifications", heard);
    amendActivity((x) => x.type === "optimize" && x.outputDir === "/a/out", { undone: true });
    amendActivity((x) => x.outputDir === "/nowhere", { undone: true });
    window.removeEventListener("pagelin:notifications", heard);
    expect(readLog().map((x) => [x.title, x.type, !!x.undone])).toEqual([
      ["A", "organize", false],
      ["B", "optimize", false],
      ["A", "optimize", true],
    ]);
    expect(heard).toHaveBeenCalledTimes(1);
  });

  it("skips entries of a foreign shape and keeps the rest", () => {
    localStorage.setItem(
      LOG_KEY,
      JSON.stringify([null, 3, "x", { type: 1, at: 1 }, { type: "failed", at: "soon" }, { type: "queued", at: 7 }]),
    );
    const log = readLog();
    expect(log.map((e) => [e.type, e.at])).toEqual([["queued", 7]]);
    expect(typeof log[0].id).toBe("string");
  });

  it.each([
    [0, "just now"],
    [44_999, "just now"],
    [45_000, "1m ago"],
    [59 * 60_000, "59m ago"],
    [60 * 60_000, "1h ago"],
    [23 * 3_600_000 + 59 * 60_000, "23h ago"],
    [24 * 3_600_000, "1d ago"],
    [9 * 86_400_000, "9d ago"],
    [-5_000, "just now"],
  ])("shows an entry %i ms old as %j", (age, text) =>
    expect(relativeTime(1_000_000_000 - age, 1_000_000_000)).toBe(text),
  );

  const e = (type: string, fields: Record<string, unknown> = {}): ActivityEntry => ({
    id: "ev_1_abcd",
    at: 1,
    type,
    ...fields,
  });
  it.each([
    [e("queued"), "Series", "Queued for download", "dim", null],
    [e("started", { title: "Berserk" }), "Berserk", "Started downloading", "accent", null],
    [
      e("finished", { title: "B", chapters: 12, volumes: 2 }),
      "B",
      "Finished downloading",
      "green",
      "12 chapters · 2 volumes",
    ],
    [
      e("finished", { title: "B", chapters: 12, volumes: 2, coversMissing: 1, skippedPages: 3 }),
      "B",
      "Finished downloading",
      "warning",
      "12 chapters · 2 volumes · 1 without cover · 3 pages unavailable",
    ],
    [
      e("finished", { title: "B", chapters: 4, raw: true, skippedPages: 1 }),
      "B",
      "Downloaded raw — chapters only",
      "warning",
      "4 chapters · loose, not organized · 1 page unavailable",
    ],
    [e("failed", { title: "B", error: "Source offline" }), "B", "Download failed", "danger", "Source offline"],
    [e("failed", { title: "B" }), "B", "Download failed", "danger", "See Downloads for details"],
    [e("cancelled", { title: "B" }), "B", "Download cancelled", "faint", null],
    [
      e("translated", { title: "B", label: "Vol. 2", pages: 180, target: "English" }),
      "B",
      "Translated",
      "green",
      "Vol. 2 · 180 pages · English",
    ],
    [
      e("translated", { title: "B", pages: 3, target: "French" }),
      "B",
      "Translated",
      "green",
      "Volume · 3 pages · French",
    ],
    [
      e("translateFailed", { title: "B", label: "Vol. 1", error: "quota reached — paused" }),
      "B",
      "Translation paused",
      "warning",
      "Vol. 1 · quota reached — paused",
    ],
    [e("optimize", { title: "C", detail: "10 files · saved 40%" }), "C", "Optimized", "green", "10 files · saved 40%"],
    [e("optimize", { title: "D", detail: "Optimized" }), "D", "Optimized", "green", null],
    [
      e("optimize", { title: "D", detail: "Optimized", undone: true }),
      "D",
      "Optimize undone",
      "faint",
      "Copies removed, originals kept",
    ],
    [
      e("organize", { title: "Monster", detail: "3 volumes organized" }),
      "Monster",
      "Organized",
      "green",
      "3 volumes organized",
    ],
    [e("flow", { title: "Tidy", status: "done", series: 1 }), "Tidy", "Flow finished", "green", "1 series"],
    [
      e("flow", { title: "Tidy", status: "done", series: 9, failed: 2 }),
      "Tidy",
      "Flow finished",
      "warning",
      "9 series · 2 with errors",
    ],
    [e("flow", { status: "stopped", series: 9, reached: 4 }), "Flow", "Flow stopped", "faint", "4 of 9 series"],
  ])("shows %j", (entry, title, verb, dot, detail) =>
    expect(entryDisplay(entry)).toEqual({ title, verb, dot, detail }),
  );
});

describe("the notifications panel", () => {
  const bell = () => screen.getByRole("button", { name: /^Notifications/ });

  it("badges the unseen entries as 9+, opens on the first tab with something in it, and stores the seen time", () => {
    for (let i = 0; i < 12; i++) logActivity("started", { title: `S${i}` }, Date.now() - 1000);
    render(<NotificationsButton expanded />);
    expect(within(bell()).getByText("9+")).toBeTruthy();
    act(() => void fireEvent.click(bell()));
    const tabs = screen.getAllByRole("tab");
    expect(tabs.map((t) => t.textContent)).toEqual(["Updates0", "News0", "Queue0", "Activity12"]);
    expect(screen.getByRole("tab", { selected: true }).textContent).toBe("Activity12");
    expect(screen.getByText("S0")).toBeTruthy();
    expect(screen.getAllByText("just now")).toHaveLength(12);
    expect(Number(localStorage.getItem("pagelin.notifications.seen"))).toBeGreaterThan(0);
    expect(within(bell()).queryByText("9+")).toBeNull();
  });

  it("shows the empty queue when nothing is anywhere, and Clear activity empties the log", () => {
    render(<NotificationsButton expanded />);
    act(() => void fireEvent.click(bell()));
    expect(screen.getByRole("tab", { selected: true }).textContent).toBe("Queue0");
    expect(screen.getByText(EMPTY_QUEUE_TEXT)).toBeTruthy();
    act(() => void fireEvent.click(screen.getByRole("tab", { name: /Activity/ })));
    expect(screen.getByText(/^No activity yet\./)).toBeTruthy();
    act(() => void logActivity("failed", { title: "Monster" }));
    expect(screen.getByText("Download failed")).toBeTruthy();
    act(() => void fireEvent.click(screen.getByRole("button", { name: "Clear activity" })));
    expect(readLog()).toEqual([]);
    expect(screen.getByText(/^No activity yet\./)).toBeTruthy();
  });

  it("opens on the queue while a job runs, and closes on an outside press or on Escape with the focus back on the button", async () => {
    const job = deferred<void>();
    logActivity("queued", { title: "A" }, 1);
    await act(async () => void enqueue("organize", "Organize · Berserk", () => job.promise));
    render(<NotificationsButton expanded={false} />);
    act(() => void fireEvent.click(bell()));
    expect(screen.getByRole("tab", { selected: true }).textContent).toBe("Queue1");
    expect(screen.getByText("Organize · Berserk")).toBeTruthy();
    act(() => void fireEvent.mouseDown(screen.getByRole("dialog")));
    expect(screen.queryByRole("dialog")).not.toBeNull();
    act(() => void fireEvent.mouseDown(document.body));
    expect(screen.queryByRole("dialog")).toBeNull();
    act(() => void fireEvent.click(bell()));
    act(() => void fireEvent.keyDown(document, { key: "Escape" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(bell());
    await act(async () => job.resolve());
  });
});

describe("the Notifications section of Settings", () => {
  const switchOf = (name: string) => screen.getByRole("switch", { name }) as HTMLInputElement;

  it("dims and locks the five kinds while the master switch is off", () => {
    localStorage.setItem("pagelin.notify.enabled", "0");
    localStorage.setItem("pagelin.notify.translateDone", "0");
    render(<NotificationsSection />);
    const kinds = [
      "Download finished",
      "Download failed",
      "New chapters in followed series",
      "Volume translated",
      "Translation paused",
    ];
    expect(kinds.map((k) => [switchOf(k).checked, switchOf(k).disabled])).toEqual([
      [true, true],
      [true, true],
      [true, true],
      [false, true],
      [true, true],
    ]);
    expect(switchOf("Download failed").closest(".pln-switch-off")).not.toBeNull();
  });

  it("stores the master switch before asking, and keeps it on when the permission is denied", async () => {
    localStorage.setItem("pagelin.notify.enabled", "0");
    const answer = deferred<string>();
    bridge
      .reply("plugin:notification|is_permission_granted", false)
      .on("plugin:notification|request_permission", () => answer.promise);
    render(<NotificationsSection />);
    act(() => void fireEvent.click(switchOf("Desktop notifications")));
    expect(localStorage.getItem("pagelin.notify.enabled")).toBe("1");
    await act(async () => {
      await flush();
      answer.resolve("denied");
      await flush();
    });
    expect(bridge.callsOf("plugin:notification|request_permission")).toHaveLength(1);
    expect(localStorage.getItem("pagelin.notify.enabled")).toBe("1");
    expect(switchOf("Download failed").disabled).toBe(false);
    act(() => void fireEvent.click(switchOf("Download failed")));
    expect(localStorage.getItem("pagelin.notify.downloadFailed")).toBe("0");
  });
});
