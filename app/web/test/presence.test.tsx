// Chat presence: the activity built for each situation, and when the hook sends it.
import { act, fireEvent, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { buildActivity, coverForActivity, fitText, type ActivityInput } from "../src/presence/activity";
import { DEFAULT_PREFS, readPresencePrefs, updatePresencePrefs, type PresencePrefs } from "../src/presence/prefs";
import { usePresence, type PresenceInput } from "../src/presence/usePresence";
import { presencePlace } from "../src/reader/remoteState";
import { bridge } from "./fakeBridge";

const SITE = "https://site.test";
const ANILIST = "https://s4.anilist.co/file/anilistcdn/media/manga/cover/large/bx30013.jpg";

function input(over: Partial<Omit<ActivityInput, "prefs">> & { prefs?: Partial<PresencePrefs> } = {}): ActivityInput {
  return {
    view: "reader",
    series: { id: "s1", title: "One Piece", coverImage: "https://img.test/c.jpg" },
    reader: { chapterLabel: "Ch. 105", chapterIndex: 3, pageIndex: 33, totalPages: 52 },
    volume: 12,
    activeDownloads: 0,
    isPrivate: false,
    starts: { app: 100, series: 200, chapter: 300 },
    siteOrigin: SITE,
    ...over,
    prefs: { ...DEFAULT_PREFS, ...over.prefs },
  };
}

describe("activity builder", () => {
  const base = { large_image: "pagelin", large_text: "Pagelin" };
  it.each<[string, ActivityInput, Record<string, unknown> | null]>([
    [
      "reader with title, progress and cover",
      input(),
      {
        details: "Reading One Piece",
        state: "Vol. 12 · Ch. 105 · Page 34/52",
        timestamps: { start: 200 },
        assets: {
          large_image: "https://img.test/c.jpg",
          large_text: "One Piece",
          small_image: "pagelin",
          small_text: "Pagelin",
        },
        type: 0,
        status_display_type: 0,
        buttons: [{ label: "Get Pagelin", url: SITE }],
      },
    ],
    [
      "a build without the product site offers no button to it",
      input({ siteOrigin: "https://www.pagelin.invalid" }),
      { details: "Reading One Piece", buttons: undefined },
    ],
    [
      "private collection hides title and cover even with the cover option on",
      input({ isPrivate: true }),
      { details: "Reading manga", state: "Vol. 12 · Ch. 105 · Page 34/52", assets: base },
    ],
    [
      "a label naming its volume gets no second one",
      input({ reader: { chapterLabel: "Vol.3 Ch. 7", chapterIndex: 0, pageIndex: 0, totalPages: 4 } }),
      { state: "Vol.3 Ch. 7 · Page 1/4" },
    ],
    [
      "the word volume in any case",
      input({
        reader: { chapterLabel: "VOLUME 2", chapterIndex: 0, pageIndex: 1, totalPages: 4 },
        prefs: { progressFormat: "percent" },
      }),
      { state: "VOLUME 2 · 50%" },
    ],
    [
      "a word merely starting with vol keeps the volume",
      input({ reader: { chapterLabel: "Volcano", chapterIndex: 0, pageIndex: 0, totalPages: 4 } }),
      { state: "Vol. 12 · Volcano · Page 1/4" },
    ],
    [
      "chapter timer, watching, details in the member list, no button",
      input({ prefs: { timer: "chapter", activityType: "watching", statusShows: "details", button: false } }),
      { timestamps: { start: 300 }, type: 3, status_display_type: 2, buttons: undefined },
    ],
    [
      "timer off and progress off",
      input({ prefs: { timer: "off", progress: false } }),
      { timestamps: undefined, state: undefined },
    ],
    [
      "a 1-character title is padded",
      input({ series: { id: "x", title: "X" } }),
      { details: "Reading X", assets: base },
    ],
    [
      "a 300-character cover address gives the base art",
      input({ series: { id: "s", title: "T", coverImage: "https://img.test/" + "a".repeat(290) } }),
      { assets: base },
    ],
    [
      "an http cover gives the base art",
      input({ series: { id: "s", title: "T", coverImage: "http://img.test/c.jpg" } }),
      { assets: base },
    ],
    [
      "a 200-character custom text is cut",
      input({ view: "library", prefs: { browsingText: "b".repeat(200) } }),
      { details: "b".repeat(127) + "…", state: undefined, timestamps: { start: 100 }, assets: base },
    ],
    ["the series view names the series", input({ view: "series", reader: null }), { details: "Looking at One Piece" }],
    [
      "the series view of a private series",
      input({ view: "series", isPrivate: true }),
      { details: "Browsing the library" },
    ],
    [
      "downloads in progress",
      input({ view: "downloads", activeDownloads: 1 }),
      { details: "Managing downloads", state: "1 download in progress" },
    ],
    ["several downloads", input({ view: "downloads", activeDownloads: 3 }), { state: "3 downloads in progress" }],
    ["a view without a text", input({ view: "nowhere" }), { details: "In Pagelin" }],
    ["settings", input({ view: "settings" }), { details: "Tweaking settings" }],
    ["browsing off outside the reader", input({ view: "library", prefs: { browsing: false } }), null],
    ["reader without a series follows the browsing rule", input({ series: null, prefs: { browsing: false } }), null],
  ])("%s", (_name, given, expected) => {
    const got = buildActivity(given);
    if (expected === null) return expect(got).toBeNull();
    expect(got).not.toBeNull();
    for (const [k, v] of Object.entries(expected)) expect((got as unknown as Record<string, unknown>)[k], k).toEqual(v);
  });

  it("fits texts and keeps emoji whole", () => {
    expect(fitText("  ")).toBeUndefined();
    expect(fitText(" a ")).toBe("a\u2800");
    expect(fitText("x".repeat(128))).toBe("x".repeat(128));
    expect(Array.from(fitText("😀".repeat(130))!)).toHaveLength(128);
  });

  it.each<[string, string | null]>([
    [ANILIST, `${SITE}/api/covers/square?url=${encodeURIComponent(ANILIST)}`],
    [
      "https://uploads.mangadex.org/covers/abc/def.jpg",
      `${SITE}/api/covers/square?url=${encodeURIComponent("https://uploads.mangadex.org/covers/abc/def.jpg")}`,
    ],
    [
      `/api/covers/image?url=${encodeURIComponent(ANILIST)}`,
      `${SITE}/api/covers/square?url=${encodeURIComponent(ANILIST)}`,
    ],
    [`${SITE}/api/covers/image?url=${encodeURIComponent("http://plain.test/a.jpg")}`, null],
    ["/covers/a.jpg", `${SITE}/covers/a.jpg`],
    ["//evil.test/a.jpg", null],
    ["reader://localhost/?series=a", null],
    ["blob:https://x/1", null],
    // Too long for the square endpoint, short enough to go as it is.
    ["https://s4.anilist.co/file/" + "a".repeat(200), "https://s4.anilist.co/file/" + "a".repeat(200)],
  ])("cover %s", (raw, expected) => {
    expect(coverForActivity(raw, SITE)).toBe(expected);
  });
});

describe("the reader's place, read from its remote snapshot", () => {
  const snapshot = (over: Record<string, unknown>) => ({
    open: true,
    chapter: 4,
    chapterLabel: "Ch. 5",
    page: 0,
    totalPages: 20,
    volume: null,
    ...over,
  });
  it.each<[string, Record<string, unknown>, string | undefined]>([
    ["first page, no volume", snapshot({}), "Ch. 5 · Page 1/20"],
    ["with its volume", snapshot({ page: 1, volume: 2 }), "Vol. 2 · Ch. 5 · Page 2/20"],
    [
      "a label holding Vol keeps one volume",
      snapshot({ chapterLabel: "Vol.2 Ch. 5", volume: 2 }),
      "Vol.2 Ch. 5 · Page 1/20",
    ],
    ["a closed reader has no page", { open: false, recent: [] }, undefined],
  ])("%s", (_, snap, state) => {
    const place = presencePlace(snap);
    const a = buildActivity(input({ reader: place.reader, volume: place.volume }));
    expect(a?.state).toBe(state);
  });
});

describe("preferences", () => {
  it("overlay the stored record on the defaults, announce changes and store custom text trimmed", () => {
    localStorage.setItem("pagelin.discord", "{not json");
    expect(readPresencePrefs()).toEqual(DEFAULT_PREFS);
    const seen = vi.fn();
    window.addEventListener("pagelin:discord-changed", seen);
    updatePresencePrefs({ browsingText: "  hi  ", title: false });
    window.removeEventListener("pagelin:discord-changed", seen);
    expect(seen).toHaveBeenCalledTimes(1);
    expect(JSON.parse(localStorage.getItem("pagelin.discord")!)).toMatchObject({
      on: true,
      title: false,
      browsingText: "hi",
    });
  });
});

describe("presence hook", () => {
  let visible = true;
  let connected = false;
  let configured = true;
  beforeEach(() => {
    bridge.reset();
    visible = true;
    connected = false;
    configured = true;
    bridge
      .on("plugin:window|is_visible", () => visible)
      .reply("discord_presence_set", null)
      .on("discord_presence_status", () => ({ configured, connected }));
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
  });
  afterEach(() => vi.useRealTimers());

  const props = (over: Partial<PresenceInput> = {}): PresenceInput => ({
    view: "library",
    series: null,
    reader: null,
    volume: null,
    activeDownloads: 0,
    collections: [],
    onFirstConnect: () => {},
    ...over,
  });
  function Host(p: PresenceInput) {
    usePresence(p);
    return null;
  }
  const sent = () =>
    bridge.callsOf("discord_presence_set").map((c) => (c.args as { activity: { details?: string } | null }).activity);
  const tick = async (ms: number) => {
    await act(() => vi.advanceTimersByTimeAsync(ms));
    // The window's answer arrives a few promise turns later; a null goes out with a 0 ms timer.
    for (let i = 0; i < 3; i++) await act(() => vi.advanceTimersByTimeAsync(0));
  };

  it("sends after 1.5 s, clears at once when hidden and sends again 1.5 s after showing", async () => {
    render(<Host {...props()} />);
    await tick(1499);
    expect(sent()).toEqual([]);
    await tick(1);
    expect(sent().map((a) => a?.details)).toEqual(["Browsing the library"]);

    visible = false;
    act(() => void document.dispatchEvent(new Event("visibilitychange")));
    await tick(0);
    expect(sent().at(-1)).toBeNull();

    visible = true;
    act(() => void window.dispatchEvent(new Event("focus")));
    await tick(0);
    await tick(1499);
    expect(sent()).toHaveLength(2);
    await tick(1);
    expect(sent().at(-1)?.details).toBe("Browsing the library");
  });

  it("sends only the last of quick changes and nothing for an unchanged activity", async () => {
    const view = render(<Host {...props()} />);
    await tick(1500);
    view.rerender(<Host {...props({ view: "settings" })} />);
    await tick(700);
    view.rerender(<Host {...props({ view: "library" })} />);
    await tick(3000);
    expect(sent().map((a) => a?.details)).toEqual(["Browsing the library"]);
  });

  it("sends null on leaving the reader with browsing off", async () => {
    updatePresencePrefs({ browsing: false });
    const series = { id: "s", title: "Berserk" };
    const reader = { chapterLabel: "Ch. 1", chapterIndex: 0, pageIndex: 0, totalPages: 4 };
    const view = render(<Host {...props({ view: "reader", series, reader })} />);
    await tick(1500);
    expect(sent().at(-1)?.details).toBe("Reading Berserk");
    view.rerender(<Host {...props({ view: "library", series })} />);
    await tick(0);
    expect(sent().at(-1)).toBeNull();
  });

  it("turns idle after the chosen minutes and back on the next action", async () => {
    updatePresencePrefs({ idleMinutes: 2 });
    const series = { id: "s", title: "Berserk" };
    const reader = { chapterLabel: "Ch. 1", chapterIndex: 0, pageIndex: 0, totalPages: 4 };
    render(<Host {...props({ view: "reader", series, reader })} />);
    await tick(105_000);
    await tick(1500);
    expect(sent().at(-1)?.details).toBe("Reading Berserk");
    await tick(15_000);
    await tick(1500);
    expect(sent().at(-1)).toMatchObject({ details: "Idle", state: "Paused on Berserk" });
    act(() => void window.dispatchEvent(new Event("keydown")));
    await tick(1500);
    expect(sent().at(-1)?.details).toBe("Reading Berserk");
  });

  it("announces the first connection once", async () => {
    const first = vi.fn();
    const view = render(<Host {...props({ onFirstConnect: first })} />);
    await tick(8000);
    expect(first).not.toHaveBeenCalled();
    connected = true;
    await tick(4000);
    expect(first).toHaveBeenCalledTimes(1);
    expect(localStorage.getItem("pagelin.discord.announced")).toBe("1");
    const polls = bridge.callsOf("discord_presence_status").length;
    await tick(12_000);
    expect(bridge.callsOf("discord_presence_status").length).toBe(polls);
    view.unmount();
    render(<Host {...props({ onFirstConnect: first })} />);
    await tick(12_000);
    expect(first).toHaveBeenCalledTimes(1);
  });

  it("stops asking when the build cannot connect", async () => {
    configured = false;
    render(<Host {...props()} />);
    await tick(4000);
    expect(bridge.callsOf("discord_presence_status")).toHaveLength(1);
    await tick(20_000);
    expect(bridge.callsOf("discord_presence_status")).toHaveLength(1);
  });
});

describe("Settings section", () => {
  beforeEach(() => bridge.reset());
  afterEach(() => vi.useRealTimers());

  it("asks the status at once and every 3 s, and words it", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    let connected = false;
    bridge.on("discord_presence_status", () => ({ configured: true, connected }));
    const { DiscordSection } = await import("../src/views/settings/sections/DiscordSection");
    const view = render(<DiscordSection />);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(view.container.textContent).toContain("Waiting for the Discord app.");
    connected = true;
    await act(() => vi.advanceTimersByTimeAsync(3000));
    expect(bridge.callsOf("discord_presence_status")).toHaveLength(2);
    expect(view.container.textContent).toContain("Connected to Discord.");

    act(() => void updatePresencePrefs({ on: false }));
    expect(view.container.textContent).not.toContain("Connected to Discord.");
    expect(view.queryByRole("group", { name: "Preview of your Discord status" })).toBeNull();
    view.unmount();
    await act(() => vi.advanceTimersByTimeAsync(9000));
    expect(bridge.callsOf("discord_presence_status")).toHaveLength(2);
  });

  it("says when the build cannot connect, and stores the custom text trimmed on Enter", async () => {
    bridge.reply("discord_presence_status", { configured: false, connected: false });
    const { DiscordSection } = await import("../src/views/settings/sections/DiscordSection");
    const view = render(<DiscordSection />);
    await act(async () => {});
    expect(view.container.textContent).toContain("has no Discord application ID");
    const field = view.getByLabelText("Custom text");
    fireEvent.change(field, { target: { value: "  Reading on the train  " } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(readPresencePrefs().browsingText).toBe("Reading on the train");
  });
});
