// Pagelin Share's front end: what the root does with offers, receipts and idle time, trust bound to a proved
// certificate, the history, the radar, the numbers of a send target, the series sort, and stored values
// or events of the wrong shape.
import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { IncomingOffer, SendItem, ShareTransfer } from "../src/api/share";
import * as client from "../src/share/client";
import { HISTORY_LIMIT, readHistory, recordIncoming, recordTransfer } from "../src/share/history";
import { itemNumber } from "../src/share/numbers";
import { deviceTag } from "../src/share/deviceTag";
import { sortSeries, type PickerSeries } from "../src/share/picker";
import { radarSpot } from "../src/share/radar";
import { pickWanted, sendWanted } from "../src/share/room";
import { itemSummary, offerSummary, seriesSummary } from "../src/share/texts";
import { canTrust, identityChanged, isTrustedOffer, readTrusted, trustSender } from "../src/share/trust";
import { AUTO_OFF_CHECK_MS, useShareRoot, type ShareRootDeps } from "../src/share/useShareRoot";
import { bridge, flush } from "./fakeBridge";

const FP = "a".repeat(64);
const OTHER_FP = "b".repeat(64);

const offer = (over: Partial<IncomingOffer> & { fp?: string | null } = {}): IncomingOffer => {
  const { fp = FP, ...rest } = over;
  return {
    id: "o1",
    from: { id: "d1", name: "Study PC", platform: "linux", version: "0.11.0", ...(fp ? { fp } : {}) },
    items: [1, 2, 3].map((n) => ({ series: "Berserk", kind: "volume", name: `v${n}.cbz`, size: 10 })),
    status: "pending",
    received: [],
    skipped: [],
    bytes: 0,
    total: 30,
    created: 1_700_000_000,
    folders: [],
    ...rest,
  };
};

const storeTrusted = (value: unknown) => localStorage.setItem("pagelin.share.trusted", JSON.stringify(value));

/** Notifications the page showed. */
const shown: { title: string; body: string }[] = [];
class FakeNotification {
  constructor(title: string, options?: { body?: string }) {
    shown.push({ title, body: options?.body ?? "" });
  }
}

interface Pushed {
  text: string;
  kind?: string;
  ms?: number | null;
  action?: string;
}

function mountRoot(over: Partial<ShareRootDeps> = {}) {
  const toasts: Pushed[] = [];
  const opened: string[] = [];
  const deps: ShareRootDeps = {
    roots: ["/lib"],
    toasts: {
      push: (text, kind, ms, action) => {
        toasts.push({ text, kind, ms, action: action?.label });
        return toasts.length;
      },
      error: (e) => {
        toasts.push({ text: String(e), kind: "error" });
        return toasts.length;
      },
    },
    shareShown: false,
    readerFocused: false,
    reloadReaderChapters: vi.fn(),
    openView: (id) => opened.push(id),
    ...over,
  };
  function Host(props: { deps: ShareRootDeps }) {
    useShareRoot(props.deps);
    return null;
  }
  const view = render(<Host deps={deps} />);
  return {
    toasts,
    opened,
    deps,
    rerender: (d: Partial<ShareRootDeps>) => view.rerender(<Host deps={{ ...deps, ...d }} />),
  };
}

beforeEach(() => {
  bridge.reset();
  shown.length = 0;
  vi.stubGlobal("Notification", FakeNotification);
  bridge.reply("plugin:notification|is_permission_granted", true);
  bridge.reply("share_status", { running: false, id: "self" });
  bridge.reply("share_set_roots", null);
});
afterEach(() => vi.useRealTimers());

describe("the root and offers", () => {
  it.each([
    ["the stored fp", { d1: { name: "Study PC", fp: FP } }, FP, true],
    ["another fp", { d1: { name: "Study PC", fp: OTHER_FP } }, FP, false],
    ["no fp proved", { d1: { name: "Study PC", fp: FP } }, null, false],
    ["a bare name stored", { d1: "Study PC" }, FP, false],
    ["trusted not an object", ["d1"], FP, false],
  ])(
    "a trusted id with %s is accepted unasked only when it proved the stored certificate",
    async (_, stored, fp, accepted) => {
      storeTrusted(stored);
      vi.spyOn(document, "hasFocus").mockReturnValue(false);
      bridge.on("share_respond", ({ id }) => offer({ id: String(id), status: "accepted" }));
      const { toasts } = mountRoot();
      await flush();
      act(() => bridge.emit("share:offer", offer({ fp })));
      await flush(20);
      expect(bridge.callsOf("share_respond").map((c) => c.args)).toEqual(accepted ? [{ id: "o1", accept: true }] : []);
      if (accepted) {
        expect(toasts).toEqual([{ text: "Receiving 3 items from Study PC.", kind: "info", ms: 4200, action: "View" }]);
        expect(shown).toEqual([]);
      } else {
        expect(toasts).toEqual([
          { text: "Study PC wants to send you 3 items.", kind: "info", ms: 12_000, action: "Review" },
        ]);
        // The desktop notification goes through a module loaded on first use: wait for it, not for ticks.
        await vi.waitFor(() =>
          expect(shown).toEqual([{ title: "Pagelin Share", body: "Study PC wants to send you 3 items." }]),
        );
      }
    },
  );

  it("shows a failing answer and leaves the offer to the user", async () => {
    storeTrusted({ d1: { name: "Study PC", fp: FP } });
    bridge.fail("share_respond", "That offer is no longer available. Ask them to send it again.");
    const { toasts } = mountRoot();
    await flush();
    act(() => bridge.emit("share:offer", offer()));
    await flush();
    expect(toasts).toEqual([{ text: "That offer is no longer available. Ask them to send it again.", kind: "error" }]);
  });

  it.each<[string, boolean, string | null, string | null, boolean]>([
    ["in the background, both switches missing", false, null, null, true],
    ["in the background, both on", false, "1", "1", true],
    ["in the background, Share offers off", false, "1", "0", false],
    ["in the background, all notifications off", false, "0", null, false],
    ["focused", true, null, null, false],
  ])("notifies an offer %s only while unfocused with both switches on", async (_, focused, master, kind, notified) => {
    if (master !== null) localStorage.setItem("pagelin.notify.enabled", master);
    if (kind !== null) localStorage.setItem("pagelin.notify.shareOffer", kind);
    vi.spyOn(document, "hasFocus").mockReturnValue(focused);
    mountRoot();
    await flush();
    act(() => bridge.emit("share:offer", offer({ fp: null })));
    await flush(20);
    expect(shown.length).toBe(notified ? 1 : 0);
  });

  it("notifies a sender at most once every 30 s, and shows no toast while the Share page is open", async () => {
    vi.spyOn(document, "hasFocus").mockReturnValue(false);
    const now = vi.spyOn(Date, "now").mockReturnValue(1_000_000);
    const { toasts } = mountRoot({ shareShown: true });
    await flush();
    const from = (id: string, name: string) => offer({ fp: null, from: { id, name, platform: "linux" } });
    for (let i = 0; i < 20; i++) act(() => bridge.emit("share:offer", from("d1", "<b>Lap</b>")));
    act(() => bridge.emit("share:offer", from("d2", "Desk")));
    await flush(20);
    now.mockReturnValue(1_000_000 + 30_000);
    act(() => bridge.emit("share:offer", from("d1", "<b>Lap</b>")));
    await flush(20);
    expect(shown.map((s) => s.body)).toEqual([
      "<b>Lap</b> wants to send you 3 items.",
      "Desk wants to send you 3 items.",
      "<b>Lap</b> wants to send you 3 items.",
    ]);
    expect(toasts).toEqual([]);
  });

  it.each([
    [{ count: 2, from: { id: "x", name: "X" } }, "Received 2 items from X."],
    [{ count: 1, from: { id: "x", name: "X" } }, "Received 1 item from X."],
    [{ count: 0, from: { id: "x", name: "X" } }, "Already had everything X sent."],
    [{ count: 0 }, "Already had everything they sent."],
    [{ count: 3 }, "Received 3 items from another device."],
    [null, "Already had everything they sent."],
  ])("reports a receipt %j", async (payload, text) => {
    const reload = vi.fn();
    const { toasts, opened } = mountRoot({ readerFocused: true, reloadReaderChapters: reload });
    await flush();
    act(() => bridge.emit("share:received", payload));
    expect(toasts).toEqual([{ text, kind: "success", ms: 5200, action: "Library" }]);
    expect(reload).toHaveBeenCalledOnce();
    expect(opened).toEqual([]);
  });

  it("names a sender called like this device as the Share page does, by the pair's device tag", async () => {
    localStorage.setItem("pagelin.share.name", "vm");
    bridge.reply("share_status", { running: true, id: "self", fingerprint: "a".repeat(64) });
    await client.status();
    const { toasts } = mountRoot();
    await flush();
    const fp = "0123456789abcdef".repeat(4);
    act(() => bridge.emit("share:received", { count: 3, from: { id: "x", name: "vm", fp } }));
    const code = (await deviceTag("a".repeat(64), fp))!;
    await flush();
    expect(toasts.map((t) => t.text)).toEqual([`Received 3 items from vm · ${code}.`]);
  });

  it("says once why the pair code's exchange stopped an offer", async () => {
    const { toasts } = mountRoot({ shareShown: true });
    await flush();
    const error =
      "The pair code with Study PC didn't check out, so nothing was received: another device may be in between.";
    act(() => {
      bridge.emit("share:incoming", offer({ status: "pending", code: "123 456" }));
      bridge.emit("share:incoming", offer({ status: "cancelled", error }));
    });
    await flush();
    expect(toasts).toEqual([{ text: error, kind: "error", ms: undefined, action: undefined }]);
  });

  it("ignores events missing what they are about", async () => {
    const { toasts } = mountRoot();
    await flush();
    act(() => {
      bridge.emit("share:offer", { from: { name: "X" } });
      bridge.emit("share:offer", null);
      bridge.emit("share:transfer", { status: "done" });
      bridge.emit("share:incoming", "garbage");
    });
    expect(toasts).toEqual([]);
    expect(readHistory()).toEqual([]);
  });
});

describe("switching Share off when unused", () => {
  const running = async (minutes: number, lists: { transfers?: unknown[]; incoming?: unknown[] } = {}) => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "Date"] });
    localStorage.setItem("pagelin.share.autoOffMinutes", String(minutes));
    localStorage.setItem("pagelin.share.enabled", "1");
    bridge.reply("share_start", { running: true, id: "self" });
    bridge.reply("share_stop", { running: false });
    bridge.reply("share_transfers", lists.transfers ?? []);
    bridge.reply("share_incoming", lists.incoming ?? []);
  };

  it.each([
    [15, "Share turned off after 15 minutes without use."],
    [60, "Share turned off after 1 hour without use."],
    [120, "Share turned off after 2 hours without use."],
  ])("after %i minutes names the span", async (minutes, text) => {
    await running(minutes);
    const { toasts } = mountRoot();
    await act(() => flush());
    expect(client.isRunning()).toBe(true);
    await act(async () => {
      vi.advanceTimersByTime(minutes * 60_000 - AUTO_OFF_CHECK_MS);
      await flush();
    });
    expect(bridge.callsOf("share_stop")).toHaveLength(0);
    await act(async () => {
      vi.advanceTimersByTime(AUTO_OFF_CHECK_MS * 2);
      await flush();
    });
    expect(bridge.callsOf("share_stop")).toHaveLength(1);
    expect(localStorage.getItem("pagelin.share.enabled")).toBe("0");
    expect(toasts).toEqual([{ text, kind: "info", ms: 9000, action: "Turn on" }]);
  });

  it.each([
    ["the Share page is open", { shareShown: true }, {}],
    ["a transfer is on its way", {}, { transfers: [{ id: "t", status: "sending" }] }],
    ["an offer is being received", {}, { incoming: [{ id: "o", status: "accepted" }] }],
  ])("never while %s", async (_, deps, lists) => {
    await running(15, lists);
    mountRoot(deps);
    await act(() => flush());
    await act(async () => {
      vi.advanceTimersByTime(60 * 60_000);
      await flush();
    });
    expect(bridge.callsOf("share_stop")).toHaveLength(0);
  });
});

describe("trust", () => {
  it("stores the proved certificate once a pair code was made, never an unproven sender or one without a code", () => {
    for (const unpaired of [offer({ fp: null, code: "123 456" }), offer()]) trustSender(unpaired);
    expect(readTrusted()).toEqual([]);
    trustSender(offer({ code: "123 456" }));
    expect(JSON.parse(localStorage.getItem("pagelin.share.trusted")!)).toEqual({ d1: { name: "Study PC", fp: FP } });
    expect(isTrustedOffer(offer())).toBe(true);
    expect(isTrustedOffer(offer({ fp: FP.toUpperCase() }))).toBe(false);
  });

  it("never replaces a trusted certificate from an offer that proves another, or that Share marks changed", () => {
    trustSender(offer({ code: "123 456" }));
    const other = "b".repeat(64);
    for (const changed of [offer({ fp: other, code: "123 456" }), offer({ changed: true, code: "123 456" })]) {
      expect(canTrust(changed)).toBe(false);
      expect(identityChanged(changed)).toBe(true);
      trustSender(changed);
      expect(readTrusted()).toEqual([{ id: "d1", name: "Study PC", fp: FP }]);
    }
    expect(identityChanged(offer())).toBe(false);
  });

  it.each([
    ["a bare name, as older builds kept it", JSON.stringify({ d1: "Study PC" })],
    ["a list", JSON.stringify([{ id: "d1", fp: FP }])],
    ["an entry without a usable fingerprint", JSON.stringify({ d1: { name: "Study PC", fp: "abc" } })],
    ["not JSON", "{d1:"],
  ])("trusts nobody from a stored value that is %s", (_, stored) => {
    localStorage.setItem("pagelin.share.trusted", stored);
    expect(readTrusted()).toEqual([]);
    expect(isTrustedOffer(offer())).toBe(false);
  });
});

describe("the history", () => {
  const transfer = (id: string, status: string, created: number): ShareTransfer => ({
    id,
    peer: "p",
    peer_name: "Lap",
    peer_platform: "linux",
    items: [{ series: "S", kind: "volume", name: "v1.cbz", size: 5 }],
    status,
    bytes: 5,
    total: 5,
    current: "",
    done: 1,
    count: 1,
    error: "",
    created,
  });

  it("keeps ended records once each, newest first, at most 300", () => {
    recordTransfer(transfer("t1", "sending", 1));
    expect(readHistory()).toEqual([]);
    recordTransfer(transfer("t1", "failed", 1));
    recordTransfer({ ...transfer("t1", "done", 1), done: 1 });
    expect(readHistory().map((e) => [e.id, e.status])).toEqual([["out:t1", "done"]]);
    for (let i = 2; i <= HISTORY_LIMIT + 1; i++) recordTransfer(transfer(`t${i}`, "done", i));
    recordIncoming(offer({ id: "o9", status: "done", received: [0, 1], skipped: [2], created: 10_000 }));
    const list = readHistory();
    expect(list).toHaveLength(HISTORY_LIMIT);
    expect(list[0]).toMatchObject({ id: "in:o9", dir: "received", delivered: 2, skipped: 1, count: 3 });
    expect(list.some((e) => e.id === "out:t1" || e.id === "out:t2")).toBe(false);
  });

  it.each([
    ["not an array", { a: 1 }, 0],
    ["of 10,000 entries", Array.from({ length: 10_000 }, (_, i) => ({ id: `in:${i}`, dir: "received", at: i })), 300],
    ["of the wrong shapes", [null, 3, { id: 1 }, { id: "x", dir: "sideways" }, { id: "in:a", dir: "received" }], 1],
  ])("read from a stored value %s", (_, value, n) => {
    localStorage.setItem("pagelin.share.history", JSON.stringify(value));
    expect(readHistory()).toHaveLength(n);
  });
});

describe("the radar", () => {
  it("lays seven peers on two rings, four outside and three inside", () => {
    const spots = Array.from({ length: 7 }, (_, k) => radarSpot(k, 7));
    expect(spots.filter((s) => !s.inner)).toHaveLength(4);
    expect(spots.filter((s) => s.inner)).toHaveLength(3);
    const at = (r: number, deg: number) => [
      50 + r * Math.cos((deg * Math.PI) / 180),
      50 + r * Math.sin((deg * Math.PI) / 180),
    ];
    expect([spots[0].left, spots[0].top]).toEqual(at(40, -55));
    expect([spots[1].left, spots[1].top]).toEqual(at(27, -55 + 45));
    expect([spots[6].left, spots[6].top]).toEqual(at(40, -55 + 270));
    const six = radarSpot(5, 6);
    expect([six.left, six.top, six.inner]).toEqual([...at(40, -55 + 300), false]);
  });
});

describe("numbers of the Series page's picks", () => {
  it.each<[string, string, number | null]>([
    ["Vol. 3", "volume", 3],
    ["v03", "volume", 3],
    ["Volume 12.5", "volume", 12.5],
    ["Berserk v07 (2004)", "volume", 7],
    ["ch5", "chapter", 5],
    ["Chapter 0012", "chapter", 12],
    ["Love 3", "volume", 3],
    ["Extra 10 - 2", "chapter", 2],
    ["Omake", "chapter", null],
  ])("%s (%s) → %s", (text, kind, n) => {
    expect(itemNumber(text, kind)).toBe(n);
  });
});

describe("sorting series by size", () => {
  const s = (title: string, size?: number): PickerSeries => ({
    path: `/l/${title}`,
    title,
    vols: 1,
    volumesEstimated: false,
    chapters: 1,
    mtime: 0,
    size,
  });
  it.each([
    [false, ["b", "c", "a", "d"]],
    [true, ["c", "b", "a", "d"]],
  ])("keeps unknown sizes last (reversed: %s)", (reversed, order) => {
    const list = [s("a"), s("b", 300), s("c", 100), s("d")];
    expect(sortSeries(list, "size", reversed).map((x) => x.title)).toEqual(order);
  });
});

describe("renaming while Share is off", () => {
  it("only stores the name", async () => {
    const { useShareSwitch } = await import("../src/share/useShareSwitch");
    let sw: ReturnType<typeof useShareSwitch> | null = null;
    function Probe() {
      sw = useShareSwitch(false, () => {});
      return null;
    }
    render(<Probe />);
    await act(() => flush());
    await act(() => sw!.rename("  Study PC  "));
    await act(() => sw!.rename(""));
    expect(localStorage.getItem("pagelin.share.name")).toBe("Study PC");
    expect(bridge.callsOf("share_start")).toHaveLength(0);
    await act(() => sw!.rename("x".repeat(10_000)));
    expect(localStorage.getItem("pagelin.share.name")).toBe("x".repeat(60));
  });
});

describe("the texts", () => {
  it.each([
    [[{ kind: "volume" }, { kind: "volume" }, { kind: "chapter" }], "2 volumes and 1 chapter"],
    [[{ kind: "chapter" }], "1 chapter"],
    [[{ kind: "odd" }], "1 chapter"],
    [[], "0 items"],
  ])("summarises %j as %s", (items, text) => {
    expect(itemSummary(items)).toBe(text);
  });
  it.each([
    [{ items: [{ kind: "volume" }], count: 2000, volumes: 1500 }, "1500 volumes and 500 chapters"],
    [{ items: [{ kind: "volume" }, { kind: "chapter" }] }, "1 volume and 1 chapter"],
  ])("summarises the offer %j over all its items as %s", (offer, text) => {
    expect(offerSummary(offer)).toBe(text);
  });
  it("names two series and counts the rest", () => {
    expect(seriesSummary(["A", "B", "A", "C", "D"].map((series) => ({ series })))).toBe("A, B +2");
  });
});

describe("a reading room's wanted item", () => {
  const items: SendItem[] = [
    { path: "/l/S/v1.cbz", series: "S", kind: "volume", name: "S v01.cbz", label: "S v01", size: 1 },
    { path: "/l/S/v3.cbz", series: "S", kind: "volume", name: "S v03.cbz", label: "S v03", size: 1 },
    { path: "/l/S/c3", series: "S", kind: "chapter", name: "Ch 3.cbz", label: "Chapter 3", size: 1 },
  ];
  it.each([
    ["Vol. 3", "/l/S/v3.cbz"],
    ["S v01", "/l/S/v1.cbz"],
    ["ch 3", "/l/S/c3"],
    ["3", undefined],
  ])("%s picks %s", (label, path) => {
    expect(pickWanted(items, label)?.path).toBe(path);
  });

  it("asks before anything is sent; declining sends nothing", async () => {
    bridge.reply("share_series_items", items);
    bridge.reply("share_status", { running: true, id: "self" });
    const asked: string[] = [];
    const deps = {
      library: [{ id: "1", title: "S", path: "/l/S" } as never],
      askConfirm: async (r: { title: string }) => (asked.push(r.title), false),
      toast: () => 0,
      openShare: () => {},
      wait: async () => {},
    };
    const want = { item: { series: "s", label: "Vol. 3" }, device: "p1", name: "Ann" };
    expect(await sendWanted(deps, want)).toBe("declined");
    expect(asked).toEqual(["“S v03” was asked for by Ann. Send it?"]);
    expect(bridge.callsOf("share_send")).toEqual([]);
    expect(await sendWanted(deps, { ...want, item: { series: "Other", label: "Vol. 3" } })).toBe("missing");
  });
});
