// News: the answer's normalisation, the time, version and audience windows, the read and hidden lists, the
// fetch timing against the local stand-in, the bell's News tab and the banner strip's news entries.
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { logActivity } from "../src/notify/activity";
import { firstTab, NotificationsButton } from "../src/views/notify/NotificationsPanel";
import { hideNewsBanner, isVisible, markNewsRead, newsState, normaliseNews, type NewsItem } from "../src/news/news";
import { NewsList, NO_NEWS_TEXT } from "../src/views/news/NewsList";
import { newsBannerEntries } from "../src/news/newsBanners";
import { useNewsRoot, type NewsApi } from "../src/news/useNews";
import { BannerStrip } from "../src/views/updates/BannerStrip";
import { visibleEntries, type BannerEntry } from "../src/updates/bannerEntries";
import { bridge } from "./fakeBridge";
import { FakeService } from "./fakes/service";
import { routeShellFetch } from "./fakes/shellFetch";
import { until } from "./fakes/until";

const NOW = Date.parse("2026-03-10T12:00:00Z");
const at = (ms: number) => new Date(NOW + ms).toISOString();
const CACHE = "pagelin.news.cache";
const READ = "pagelin.news.read";
const HIDDEN = "pagelin.news.hiddenBanners";

/** One normalised item, as the cache holds it. */
const item = (id: string, over: Partial<NewsItem> = {}): NewsItem => ({
  id,
  title: `Title ${id}`,
  body: "",
  cta: "",
  url: "",
  banner: false,
  news: true,
  tone: "info",
  audience: "all",
  minVersion: "",
  maxVersion: "",
  ...over,
});
const cache = (...items: NewsItem[]) => localStorage.setItem(CACHE, JSON.stringify(items));

beforeEach(() => {
  bridge.reset();
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
  vi.setSystemTime(NOW);
});
afterEach(() => vi.useRealTimers());

describe("an answer's items", () => {
  const one = (raw: Record<string, unknown>) => normaliseNews([{ id: "n1", title: "Hello", ...raw }])![0];
  it.each<[string, Record<string, unknown>, Partial<NewsItem>]>([
    ["text trimmed", { title: "  Hello  ", body: "\tBody \n" }, { title: "Hello", body: "Body" }],
    ["the id cut to 80", { id: "i".repeat(90) }, { id: "i".repeat(80) }],
    ["the title cut to 140", { title: "t".repeat(150) }, { title: "t".repeat(140) }],
    ["the body cut to 400", { body: "b".repeat(401) }, { body: "b".repeat(400) }],
    ["the label cut to 30", { cta: "c".repeat(31) }, { cta: "c".repeat(30) }],
    ["the versions cut to 20", { min_version: "1".repeat(25) }, { minVersion: "1".repeat(20) }],
    ["an emoji never split", { cta: `${"c".repeat(29)}🎉🎉` }, { cta: `${"c".repeat(29)}🎉` }],
    ["an https address kept", { url: "HTTPS://pagelin.test/a" }, { url: "HTTPS://pagelin.test/a" }],
    ["a plain http address dropped", { url: "http://pagelin.test/a" }, { url: "" }],
    ["a script address dropped", { url: "javascript:alert(1)" }, { url: "" }],
    [
      "an address cut to 500",
      { url: `https://x.test/${"p".repeat(600)}` },
      { url: `https://x.test/${"p".repeat(485)}` },
    ],
    ["values that are not text as empty", { body: 5, cta: ["x"], url: { a: 1 } }, { body: "", cta: "", url: "" }],
    ["the date, else the start", { starts: "2026-03-01" }, { date: "2026-03-01", starts: "2026-03-01" }],
    [
      "an unreadable date falling back to the start",
      { date: "soon", starts: "2026-03-01" },
      { date: "2026-03-01", starts: "2026-03-01" },
    ],
    ["unreadable dates absent", { date: "someday", starts: "later", ends: 5 }, {}],
    ["a banner only when exactly true", { banner: "true" }, { banner: false }],
    ["a banner", { banner: true }, { banner: true }],
    ["in the bell unless exactly false", { news: 0 }, { news: true }],
    ["out of the bell", { news: false }, { news: false }],
    ["an unknown tone as info", { tone: "PROMO" }, { tone: "info" }],
    ["a known tone", { tone: "warning" }, { tone: "warning" }],
    ["an unknown audience as everyone", { audience: "everyone" }, { audience: "all" }],
    ["a known audience", { audience: "signed-out" }, { audience: "signed-out" }],
  ])("%s", (_, raw, expected) => {
    const got = one(raw);
    expect(got).toMatchObject(expected);
    for (const k of ["date", "starts", "ends"] as const) if (!(k in expected)) expect(got[k]).toBeUndefined();
  });

  it("read alike from a bare list and from {items}, dropping items without id or title and later duplicates", () => {
    const list = [
      { id: "a", title: "First" },
      { id: "a", title: "Second" },
      { id: 7, title: "A number is not text" },
      { id: "b" },
      { id: "  ", title: "Blank id" },
      "not an item",
      null,
      { id: "c", title: "Third" },
    ];
    const bare = normaliseNews(list);
    expect(bare?.map((i) => `${i.id}:${i.title}`)).toEqual(["a:First", "c:Third"]);
    expect(normaliseNews({ items: list })).toEqual(bare);
  });

  it.each([
    ["an object without items", {}],
    ["items not a list", { items: "x" }],
    ["text", "news"],
    ["null", null],
  ])("are none when the answer is %s", (_, answer) => expect(normaliseNews(answer)).toBeNull());

  it("keeps 10,000 items without a hitch", () => {
    const many = Array.from({ length: 10_000 }, (_, i) => ({ id: `n${i}`, title: `T${i}`, url: "http://x" }));
    const got = normaliseNews(many)!;
    expect(got).toHaveLength(10_000);
    expect(got.every((i) => i.url === "")).toBe(true);
  });
});

describe("which items show", () => {
  it.each<[string, Partial<NewsItem>, boolean, boolean]>([
    ["before its start", { starts: at(1) }, false, false],
    ["at exactly its start", { starts: at(0) }, false, true],
    ["at exactly its end", { ends: at(0) }, false, false],
    ["just before its end", { ends: at(1) }, false, true],
    ["a minimum version above the program's", { minVersion: "0.11.1" }, false, false],
    ["a minimum version of fewer parts", { minVersion: "0.11" }, false, true],
    ["a maximum equal to the program's without its zero part", { maxVersion: "0.11" }, false, true],
    ["a maximum below the program's", { maxVersion: "0.10.9" }, false, false],
    ["a word after a hyphen counting 0", { maxVersion: "0.11.0-beta" }, false, true],
    ["a version of words", { minVersion: "1.x-beta" }, false, false],
    ["signed-in only, signed out", { audience: "signed-in" }, false, false],
    ["signed-in only, signed in", { audience: "signed-in" }, true, true],
    ["signed-out only, signed in", { audience: "signed-out" }, true, false],
  ])("%s", (_, over, signedIn, shown) => {
    expect(isVisible(item("x", over), NOW, signedIn, "0.11.0")).toBe(shown);
  });

  it("newest first, undated last; bell items and banners apart", () => {
    cache(
      item("undated"),
      item("old", { date: "2026-01-01" }),
      item("strip-only", { news: false, banner: true, date: "2026-03-09" }),
      item("both", { banner: true, date: "2026-03-05" }),
      item("new", { date: "2026-03-08T10:00:00Z" }),
    );
    const s = newsState(NOW, false);
    expect(s.items.map((i) => i.id)).toEqual(["new", "both", "old", "undated"]);
    expect(s.banners.map((i) => i.id)).toEqual(["strip-only", "both"]);
    hideNewsBanner("both");
    expect(newsState(NOW, false).banners.map((i) => i.id)).toEqual(["strip-only"]);
  });

  it.each([
    ["an object", '{"a":1}'],
    ["damaged JSON", "[{"],
    ["a list of strangers", '[1, "x", null, {"id": 3}]'],
  ])("none when the stored list is %s, and stored id lists like it read as empty", (_, stored) => {
    localStorage.setItem(CACHE, stored);
    localStorage.setItem(READ, stored);
    expect(newsState(NOW, false)).toEqual({ items: [], banners: [], unread: 0 });
    cache(item("a"));
    expect(newsState(NOW, false).unread).toBe(1);
  });
});

describe("the read and hidden lists", () => {
  it("mark read stores and tells only when something is new", () => {
    cache(item("a"), item("b"));
    const told = vi.fn();
    window.addEventListener("pagelin:news", told);
    markNewsRead(["a"]);
    markNewsRead(["a"]);
    expect(told).toHaveBeenCalledTimes(1);
    expect(newsState(NOW, false).unread).toBe(1);
    window.removeEventListener("pagelin:news", told);
  });

  it("forgets the oldest marks after 300 more, so a published item reads as unread again", () => {
    cache(item("old"));
    markNewsRead(["old"]);
    expect(newsState(NOW, false).unread).toBe(0);
    markNewsRead(Array.from({ length: 300 }, (_, i) => `m${i}`));
    expect(JSON.parse(localStorage.getItem(READ)!)).toHaveLength(300);
    expect(newsState(NOW, false).items[0].unread).toBe(true);
  });

  it("hides a banner once and keeps 300", () => {
    for (let i = 0; i < 305; i++) hideNewsBanner(`h${i}`);
    hideNewsBanner("h304");
    const hidden = JSON.parse(localStorage.getItem(HIDDEN)!) as string[];
    expect(hidden).toHaveLength(300);
    expect(hidden[0]).toBe("h5");
    expect(hidden.at(-1)).toBe("h304");
  });
});

describe("the feed", () => {
  let service: FakeService;
  beforeEach(async () => {
    service = await FakeService.start();
    routeShellFetch(bridge, () => service.url);
  });
  afterEach(() => service.close());

  let news: NewsApi;
  function Probe({ signedIn = false }: { signedIn?: boolean }) {
    news = useNewsRoot(signedIn);
    return null;
  }
  const gets = () => service.requests("GET /api/news");

  it("is asked without a token or extra headers, at start, every 30 minutes and on focus after 5 minutes", async () => {
    service.news = [{ id: "a", title: "Hello" }];
    render(<Probe />);
    await until(() => news.items.length === 1, "the first fetch");
    const [first] = gets();
    expect(first.headers.authorization).toBeUndefined();
    expect(first.headers["content-type"]).toBeUndefined();
    await act(() => vi.advanceTimersByTimeAsync(299_000));
    act(() => void window.dispatchEvent(new Event("focus")));
    expect(gets()).toHaveLength(1);
    await act(() => vi.advanceTimersByTimeAsync(2_000));
    act(() => void window.dispatchEvent(new Event("focus")));
    await until(() => gets().length === 2, "the fetch on focus");
    await act(() => vi.advanceTimersByTimeAsync(1_800_000 - 301_000));
    await until(() => gets().length === 3, "the half-hourly fetch");
  });

  it("reads {items} like a list, and a second view within 5 minutes does not fetch again", async () => {
    service.news = { items: [{ id: "a", title: "Hello", banner: true, news: false }] };
    const { unmount } = render(<Probe />);
    await until(() => news.banners.length === 1, "the banner");
    expect(news.items).toEqual([]);
    unmount();
    render(<Probe />);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(gets()).toHaveLength(1);
  });

  it.each([
    ["a failure", { status: 500, body: { detail: "down" } }],
    ["HTML", { raw: "<html>busy</html>" }],
    ["an object", { body: { news: [] } }],
  ])("keeps the last list on %s", async (_, answer) => {
    cache(item("kept"));
    service.script("GET /api/news", answer);
    render(<Probe />);
    await until(() => gets().length === 1, "the fetch");
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(news.items.map((i) => i.id)).toEqual(["kept"]);
  });

  it("drops an item whose end passed within a minute, without a refetch; re-reads at sign-in", async () => {
    service.news = [
      { id: "ending", title: "Ends soon", ends: at(30_000) },
      { id: "members", title: "For members", audience: "signed-in" },
    ];
    const { rerender } = render(<Probe />);
    await until(() => news.items.length === 1, "the fetch");
    await act(() => vi.advanceTimersByTimeAsync(60_000));
    expect(news.items).toEqual([]);
    rerender(<Probe signedIn />);
    expect(news.items.map((i) => i.id)).toEqual(["members"]);
    expect(gets()).toHaveLength(1);
  });

  it("re-reads only while the page shows, and a re-read that finds the same news renders nothing", async () => {
    service.news = [
      { id: "kept", title: "Stays" },
      { id: "ending", title: "Ends soon", ends: at(90_000) },
    ];
    let renders = 0;
    function Counted() {
      news = useNewsRoot(false);
      renders += 1;
      return null;
    }
    render(<Counted />);
    await until(() => news.items.length === 2, "the fetch");
    const settled = renders;
    await act(() => vi.advanceTimersByTimeAsync(60_000));
    expect(renders).toBe(settled);
    const hidden = vi.spyOn(document, "hidden", "get").mockReturnValue(true);
    try {
      act(() => void document.dispatchEvent(new Event("visibilitychange")));
      await act(() => vi.advanceTimersByTimeAsync(120_000));
      expect(news.items.map((i) => i.id)).toEqual(["kept", "ending"]);
      hidden.mockReturnValue(false);
      act(() => void document.dispatchEvent(new Event("visibilitychange")));
      expect(news.items.map((i) => i.id)).toEqual(["kept"]);
    } finally {
      hidden.mockRestore();
    }
  });
});

describe("the bell", () => {
  it.each<[string, Parameters<typeof firstTab>[0], string]>([
    ["updates first", { updates: 1, newsUnread: 3, news: 3, queue: 1, activity: 1 }, "updates"],
    ["unread news next", { updates: 0, newsUnread: 1, news: 3, queue: 1, activity: 1 }, "news"],
    ["read news gives way to the queue", { updates: 0, newsUnread: 0, news: 3, queue: 2, activity: 1 }, "queue"],
    ["then the activity", { updates: 0, newsUnread: 0, news: 3, queue: 0, activity: 1 }, "activity"],
    ["then read news", { updates: 0, newsUnread: 0, news: 3, queue: 0, activity: 0 }, "news"],
    ["nothing at all", { updates: 0, newsUnread: 0, news: 0, queue: 0, activity: 0 }, "queue"],
  ])("opens on %s", (_, counts, tab) => expect(firstTab(counts)).toBe(tab));

  function Bell() {
    const news = useNewsRoot(false);
    return (
      <NotificationsButton
        expanded
        news={{
          unread: news.unread,
          count: news.items.length,
          render: () => <NewsList items={news.items} markRead={news.markRead} />,
        }}
      />
    );
  }
  const badge = () => document.querySelector(".pln-rail-badge")?.textContent ?? "";

  it("counts unread news in the badge, opens on News and marks what it lists read", () => {
    // Without a route for the shell's fetch the feed fails, and the stored list shows.
    cache(
      item("a", { body: "First body", url: "https://pagelin.test/a", cta: "Read more", date: "2026-03-09" }),
      item("b", { url: "http://pagelin.test/b" }),
      item("c"),
    );
    logActivity("queued", { title: "Harbor" });
    render(<Bell />);
    expect(badge()).toBe("4");
    fireEvent.click(screen.getByRole("button", { name: /Notifications/ }));
    const panel = screen.getByRole("dialog", { name: "Notifications" });
    // Listing them marked them read: the tab's count and the badge dropped by three.
    expect(within(panel).getByRole("tab", { selected: true }).textContent).toBe("News0");
    expect(badge()).toBe("");
    expect(within(panel).getAllByRole("img", { name: "Unread" })).toHaveLength(3);
    expect(within(panel).getByText("First body")).toBeTruthy();
    expect(within(panel).getByText(new Date("2026-03-09").toLocaleDateString())).toBeTruthy();
    // Only the https item has a link button, labelled with its call to action.
    expect(
      within(panel)
        .getAllByRole("button", { name: /↗/ })
        .map((b) => b.textContent),
    ).toEqual(["Read more ↗"]);
    expect(JSON.parse(localStorage.getItem(READ)!)).toEqual(["a", "b", "c"]);
  });

  it("says so when there is no news", () => {
    render(<NewsList items={[]} markRead={() => {}} />);
    expect(screen.getByText(NO_NEWS_TEXT)).toBeTruthy();
  });

  it("shows an item's text as text, never as markup", () => {
    const items = [{ ...item("x", { title: "<b>bold</b>", body: "<img src=x onerror=alert(1)>" }), unread: true }];
    const { container } = render(<NewsList items={items} markRead={() => {}} />);
    expect(container.querySelector("b, img")).toBeNull();
    expect(screen.getByText("<b>bold</b>")).toBeTruthy();
  });
});

describe("the banner strip's news", () => {
  const banners = [
    item("i", { banner: true, body: "Details", url: "https://pagelin.test/i" }),
    item("p", { banner: true, tone: "promo" }),
    item("w", { banner: true, tone: "warning", cta: "Status", url: "https://pagelin.test/w" }),
  ];

  it("tints by tone, marks warnings urgent and offers a button only with an address", () => {
    const entries = newsBannerEntries(banners, () => {});
    expect(entries.map((e) => [e.id, e.tint, !!e.urgent, e.rest, e.action?.label])).toEqual([
      ["news-i", "#4f8cff26", false, " · Details", "Open"],
      ["news-p", "#e6892c40", false, undefined, undefined],
      ["news-w", "#e0a24a38", true, undefined, "Status"],
    ]);
    expect(visibleEntries(entries, false).map((e) => e.id)).toEqual(["news-w"]);
  });

  it("hides every news entry shown for good and snoozes the others", () => {
    const other: BannerEntry = { id: "subreddit", lead: "Join", action: { label: "Join", run: () => {} } };
    const entries = [...newsBannerEntries(banners, hideNewsBanner), other];
    const onDismiss = vi.fn();
    render(<BannerStrip entries={entries} onDismiss={onDismiss} />);
    expect(screen.getByRole("region", { name: "Announcements" }).querySelector("strong")?.textContent).toBe("Title i");
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(JSON.parse(localStorage.getItem(HIDDEN)!)).toEqual(["i", "p", "w"]);
    expect(sessionStorage.getItem("pagelin.banner.subreddit.snooze")).not.toBeNull();
    expect(sessionStorage.getItem("pagelin.banner.news-i.snooze")).toBeNull();
    expect(onDismiss).toHaveBeenCalledOnce();
  });
});
