// The Discover view drawn from a small catalogue: its rails and See all, its cards and rows, the empty
// results, the tag rules panel, the adult modes, recent searches and catalogue text kept as text.
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { CatalogueSeries, UpdatesFeed } from "../src/catalog/types";
import { discover } from "../src/discover/discoverState";
import { Features, type GivenFeatures } from "./fakes/features";
import { setFollows } from "../src/releases/follows";
import DiscoverView from "../src/views/discover/DiscoverView";
import RequestsView from "../src/views/requests/RequestsView";
import { fakeAccount } from "./fakeAccount";
import { bridge } from "./fakeBridge";
import { applyCorrection, readCorrections } from "../src/catalog/corrections";
import { RANGE_ERROR } from "../src/views/discover/RangeEditor";

const DAY = 86_400_000;
const ago = (d: number) => new Date(Date.now() - d * DAY).toISOString();

function show(
  list: CatalogueSeries[],
  {
    feed = { updates: {}, windowDays: 7 } as UpdatesFeed,
    refreshing = false,
    owned = [] as string[],
    trackerOn = false,
  } = {},
) {
  const openView = vi.fn();
  const given = {
    catalogue: { list, feed, refreshing },
    releases: { on: trackerOn },
    library: { library: { series: owned.map((title) => ({ title })) } },
    nav: { openView },
  };
  render(
    <Features given={given}>
      <DiscoverView />
    </Features>,
  );
  return { openView };
}

const cardTitles = (root: HTMLElement = document.body) =>
  [...root.querySelectorAll(".pln-dgrid .pln-dc-title, .pln-drows .pln-dc-title")].map((e) => e.textContent);

const series = (n: number, over: (i: number) => Partial<CatalogueSeries> = () => ({})): CatalogueSeries[] =>
  Array.from({ length: n }, (_, i) => ({
    id: String(i + 1),
    title: `Series ${i + 1}`,
    popularity: 10_000 - i,
    ...over(i),
  }));

describe("the Discover view", () => {
  it("draws 120 entries of a long catalogue, in popularity order under the front page", () => {
    show(series(500));
    const titles = cardTitles();
    expect(titles).toHaveLength(120);
    expect(titles.slice(0, 2)).toEqual(["Series 1", "Series 2"]);
    expect(screen.getByText("500 series")).toBeTruthy();
  });

  it("shows the rails with their notes, and See all switches the sort with a way back", () => {
    const list = series(20, (i) => ({ addedAt: i < 18 ? ago(i % 10) : ago(40) }));
    list[2].newChapters = [41];
    list[2].newChaptersAt = ago(1);
    show(list, { feed: { updates: { "5": { volumePlanUpdatedAt: ago(2) } }, windowDays: 7 } });
    const added = screen.getByRole("region", { name: "Recently added" });
    expect(within(added).getByText("Most popular of 18 added in 2 weeks")).toBeTruthy();
    expect(added.querySelectorAll(".pln-dc-card")).toHaveLength(16);
    const updated = screen.getByRole("region", { name: "Recently updated" });
    expect([...updated.querySelectorAll(".pln-dc-meta")].map((e) => e.textContent)).toEqual(["Ch. 41", "New volume"]);
    fireEvent.click(within(added).getByRole("button", { name: "See all" }));
    expect(screen.queryByRole("region", { name: "Recently added" })).toBeNull();
    // Under the added sort the list is cut into its groups.
    expect(screen.getAllByRole("heading", { level: 2 }).map((h) => h.textContent)).toContain("Today");
    fireEvent.click(screen.getByRole("button", { name: "Newest first" }));
    expect(screen.getByRole("button", { name: "Oldest first" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "← Back" }));
    expect(screen.getByRole("region", { name: "Recently added" })).toBeTruthy();
  });

  it.each<[string, CatalogueSeries[], () => void, string, { refreshing?: boolean }?]>([
    ["no catalogue", [], () => {}, "Catalog unavailable"],
    ["favourites without any", series(3), () => discover.setFilter("favoritesOnly", true), "No favorites yet"],
    [
      "following without follows",
      series(3),
      () => discover.setFilter("followingOnly", true),
      "Not following anything yet",
    ],
    ["a query with no match", series(3), () => discover.setFilter("query", "zzz"), "Nothing in the catalog for “zzz”"],
    [
      "a query and a filter",
      series(3),
      () => {
        discover.setFilter("query", "zzz");
        discover.setFilter("status", "Ongoing");
      },
      "No series match these filters",
    ],
  ])("empty results: %s", (_, list, set, heading) => {
    set();
    show(list);
    expect(screen.getByRole("heading", { name: heading })).toBeTruthy();
  });

  it("shows the skeleton while the first catalogue loads", () => {
    show([], { refreshing: true });
    expect(screen.getByRole("status", { name: "Loading the catalog" })).toBeTruthy();
  });

  it("offers a search that finds nothing to the Requests view", () => {
    discover.setFilter("query", "zzz");
    const { openView } = show(series(3));
    fireEvent.click(screen.getByRole("button", { name: "Request “zzz”" }));
    expect(openView).toHaveBeenCalledWith("requests");
  });

  it("list rows show New, In library, the status and the score or a dash; cards New ch. while the tracker is on", () => {
    const list: CatalogueSeries[] = [
      { id: "1", title: "Fresh Tide", addedAt: ago(1), score: 84, status: "Ongoing", popularity: 3 },
      { id: "2", title: "Old Harbor", status: "Completed", popularity: 2 },
    ];
    const feed = { updates: { "1": { chaptersUpdatedAt: ago(1) } }, windowDays: 7 };
    discover.setLayout("list");
    show(list, { owned: ["old harbor!"], trackerOn: true, feed });
    const [fresh, old] = [...document.querySelectorAll<HTMLElement>(".pln-drows .pln-dc-row")];
    expect(within(fresh).getByText("New")).toBeTruthy();
    expect(within(fresh).getByText("New ch.")).toBeTruthy();
    expect(within(fresh).getByTitle("Rated 8.4/10 on AniList").textContent).toBe("8.4");
    expect(within(old).getByText("In library")).toBeTruthy();
    expect(within(old).getByText("—")).toBeTruthy();
    expect(within(old).queryByText("New")).toBeNull();
    expect(localStorage.getItem("pagelin.discover.view")).toBe("list");
  });

  it("with adult series hidden, none is listed or on a rail; blurred, they stay marked", () => {
    const list = series(6, (i) => ({ addedAt: ago(1), isAdult: i % 2 === 0, coverImage: "https://img.example/c.jpg" }));
    discover.setAdult("hide");
    show(list);
    expect(cardTitles()).toEqual(["Series 2", "Series 4", "Series 6"]);
    expect(document.querySelectorAll('[data-adult="1"]')).toHaveLength(0);
    act(() => discover.setAdult("blur"));
    expect(cardTitles()).toHaveLength(6);
    expect(document.querySelectorAll('.pln-dgrid [data-adult="1"]')).toHaveLength(3);
    expect(document.documentElement.getAttribute("data-nsfw-blur")).toBe("1");
  });

  it("draws catalogue text as text", () => {
    show([
      { id: "1", title: '<img src="x" onerror="window.__hit=1">', author: "<b>bold</b>", description: "<script>" },
    ]);
    expect(cardTitles()).toEqual(['<img src="x" onerror="window.__hit=1">']);
    expect(document.querySelector('img[src="x"]')).toBeNull();
  });

  it("stores a search on leaving the field only when it found something", () => {
    show(series(3));
    const field = screen.getByRole("searchbox", { name: "Search the catalog" });
    fireEvent.focus(field);
    fireEvent.change(field, { target: { value: "nothing like it" } });
    fireEvent.blur(field);
    expect(localStorage.getItem("pagelin.recent.discover")).toBeNull();
    fireEvent.focus(field);
    fireEvent.change(field, { target: { value: "Series 2" } });
    fireEvent.blur(field);
    expect(JSON.parse(localStorage.getItem("pagelin.recent.discover")!)).toEqual(["Series 2"]);
  });

  it("the tag rules: a filter field past 12 labels, Show all past 24, and a label cycled through its states", () => {
    const labels = Array.from({ length: 30 }, (_, i) => `Tag ${String(i).padStart(2, "0")}`);
    const list = series(30, (i) => ({ tags: labels.slice(0, 30 - i) }));
    show(list);
    fireEvent.click(screen.getByRole("button", { name: "Filters" }));
    const panel = screen.getByRole("region", { name: "Tag rules" });
    expect(within(panel).getByRole("searchbox", { name: "Filter tags" })).toBeTruthy();
    const chip = (name: string) => within(panel).getByRole("button", { name: new RegExp(`^(⊘ )?${name}`) });
    expect(panel.querySelectorAll(".pln-dtags-list > button")).toHaveLength(24);
    fireEvent.click(within(panel).getByRole("button", { name: "Show all 30 tags" }));
    expect(panel.querySelectorAll(".pln-dtags-list > button")).toHaveLength(30);
    fireEvent.click(chip("Tag 29"));
    expect(chip("Tag 29").dataset.state).toBe("only");
    expect(cardTitles()).toEqual(["Series 1"]);
    fireEvent.click(chip("Tag 29"));
    expect(chip("Tag 29").dataset.state).toBe("hidden");
    expect(cardTitles()).toHaveLength(29);
    expect(within(panel).getByText("29 shown · 1 hidden")).toBeTruthy();
    fireEvent.click(chip("Tag 29"));
    expect(cardTitles()).toHaveLength(30);
    expect(JSON.parse(localStorage.getItem("pagelin.discover.hidden")!)).toMatchObject({ include: [], genres: [] });
  });

  it("hides no filter field for 12 labels, and marks adult labels", () => {
    show(series(1, () => ({ tags: ["Hentai", ...Array.from({ length: 11 }, (_, i) => `T${i}`)] })));
    fireEvent.click(screen.getByRole("button", { name: "Filters" }));
    const panel = screen.getByRole("region", { name: "Tag rules" });
    expect(within(panel).queryByRole("searchbox")).toBeNull();
    expect(within(panel).getByTitle("Counts as 18+").textContent).toBe("18+");
  });

  it("counts followed series for the following switch", () => {
    setFollows(["2"]);
    discover.setFilter("followingOnly", true);
    show(series(3));
    expect(cardTitles()).toEqual(["Series 2"]);
  });
});

describe("the series panel", () => {
  const plan = [
    { n: 1, chapters: [1, 2, 3] },
    { n: 2, chapters: [4, 5, 6] },
  ];
  function withPanel(list: CatalogueSeries[], over: GivenFeatures = {}) {
    const withPlan = vi.fn(async (s: CatalogueSeries) => ({ ...s, volumePlan: plan }));
    const openView = vi.fn();
    const root = {
      catalogue: { list, feed: { updates: {}, windowDays: 7 }, refreshing: false, withPlan, planState: () => "" },
      releases: { on: false, toggleFollow: vi.fn() },
      library: { library: { series: [] }, showSeries: vi.fn() },
      nav: { openView },
      frame: { askConfirm: vi.fn() },
      ...over,
    };
    render(
      <Features given={root}>
        <DiscoverView />
      </Features>,
    );
    return { root, withPlan, openView };
  }

  it("opens on a card with its plan's tiles, moves between tabs by key, and closes on Escape marking the card", async () => {
    const { withPlan } = withPanel([
      {
        id: "1",
        title: "Blue Tide",
        status: "Ongoing",
        altTitles: ["Aoi Shio"],
        author: "",
        popularity: 5,
        genres: ["Action"],
      },
    ]);
    fireEvent.click(document.querySelector<HTMLElement>('.pln-dgrid [data-series="1"]')!);
    const panel = screen.getByRole("complementary", { name: "Blue Tide" });
    expect(await within(panel).findByText("VOL. 02")).toBeTruthy();
    expect(withPlan).toHaveBeenCalledTimes(1);
    expect(within(panel).getByText("Ch. 4-6")).toBeTruthy();
    expect(within(panel).getByText("Unknown author")).toBeTruthy();
    const tabs = within(panel).getAllByRole("tab");
    expect(tabs.map((t) => t.textContent)).toEqual(["Volumes · 2", "Chapters · 6"]);
    fireEvent.keyDown(tabs[0], { key: "End" });
    expect(within(panel).getByRole("tab", { name: "Chapters · 6" }).getAttribute("aria-selected")).toBe("true");
    expect(within(panel).getByText("Vol. 01")).toBeTruthy();
    // Without a download queue the buttons say so and do nothing.
    const whole = within(panel).getByRole("button", { name: /^Download and Organize/ }) as HTMLButtonElement;
    expect(whole.disabled).toBe(true);
    fireEvent.keyDown(window, { key: "Escape" });
    await waitFor(() => expect(screen.queryByRole("complementary")).toBeNull());
    expect(document.querySelector('.pln-dgrid [data-series="1"]')!.className).toContain("pln-dc-recent");
  });

  it("steps through the volume covers in the viewer, whose Escape leaves the panel open", async () => {
    withPanel([{ id: "1", title: "Blue Tide", popularity: 5 }]);
    fireEvent.click(document.querySelector<HTMLElement>('.pln-dgrid [data-series="1"]')!);
    const panel = screen.getByRole("complementary", { name: "Blue Tide" });
    fireEvent.click(await within(panel).findByRole("button", { name: "View Vol. 01" }));
    expect(screen.getByRole("dialog", { name: "Vol. 01" })).toBeTruthy();
    fireEvent.keyDown(window, { key: "ArrowRight" });
    fireEvent.keyDown(window, { key: "ArrowRight" });
    expect(screen.getByRole("dialog", { name: "Vol. 02" }).textContent).toContain("2 of 2");
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    // The panel did not start closing.
    expect(screen.getByRole("complementary", { name: "Blue Tide" }).className).not.toContain("pln-closing");
  });

  it.each([
    [{ id: "4", title: "Ōkami & Friends", popularity: 5 }, "/series/okami-friends-4"],
    [{ id: "5", title: "Only Contributed", popularity: 5, contributed: true }, null],
  ])("Open on offers the site page of %j", async (s, path) => {
    const opened: string[] = [];
    bridge.on("plugin:opener|open_url", ({ url }) => void opened.push(url as string));
    withPanel([s]);
    fireEvent.click(document.querySelector<HTMLElement>(`.pln-dgrid [data-series="${s.id}"]`)!);
    const panel = screen.getByRole("complementary", { name: s.title });
    if (!path) return expect(within(panel).queryByRole("button", { name: "Open on ▾" })).toBeNull();
    fireEvent.click(within(panel).getByRole("button", { name: "Open on ▾" }));
    fireEvent.click(within(panel).getByRole("menuitem", { name: "Pagelin ↗" }));
    await waitFor(() => expect(opened).toHaveLength(1));
    expect(opened[0].endsWith(path)).toBe(true);
  });

  it("hands the queue a volume's request, one per button at a time, and a loose chapter's", async () => {
    const requests: unknown[] = [];
    let release: (ok: boolean) => void = () => {};
    const discoverDownloads = {
      items: [],
      owned: async () => ({ volumes: [], chapters: [] }),
      request: vi.fn((r: unknown) => {
        requests.push(r);
        return new Promise<boolean>((res) => (release = res));
      }),
      libraryRoot: () => "/lib",
      defaults: () => ({ format: "cbz", nameTemplate: null }),
    };
    withPanel([{ id: "1", title: "Blue Tide", popularity: 5 }], { discoverQueue: discoverDownloads });
    fireEvent.click(document.querySelector<HTMLElement>('.pln-dgrid [data-series="1"]')!);
    const panel = screen.getByRole("complementary", { name: "Blue Tide" });
    await within(panel).findByText("VOL. 02");
    const buttons = within(panel).getAllByRole("button", { name: "Download just this volume" });
    fireEvent.click(buttons[1]);
    fireEvent.click(buttons[1]);
    await waitFor(() => expect(requests).toHaveLength(1));
    expect(requests[0]).toMatchObject({
      seriesTitle: "Blue Tide · Vol. 02",
      plan: [{ n: 2, chapters: [4, 5, 6], count: 3 }],
      libraryRoot: "/lib",
      format: "cbz",
      raw: false,
      force: false,
    });
    await act(async () => release(true));
    fireEvent.click(within(panel).getByRole("tab", { name: "Chapters · 6" }));
    fireEvent.click(within(panel).getByRole("button", { name: "Download chapter 5 (loose)" }));
    await waitFor(() => expect(requests).toHaveLength(2));
    expect(requests[1]).toMatchObject({ seriesTitle: "Blue Tide · Ch. 5", plan: [{ n: 2, chapters: [5] }], raw: true });
  });

  it("asks first for a chapter already in the library, sends it again with force, and offers Organize", async () => {
    bridge.reply("organize_candidates", [
      { title: "Blue Tide", path: "/lib/Blue Tide", chapters: 6, organized: false },
    ]);
    const namesAsked: unknown[] = [];
    bridge.on("redownload_names", (args: unknown) => {
      namesAsked.push(args);
      return { volumes: [], chapters: ["Blue Tide Ch. 2 (copy).cbz"] };
    });
    const request = vi.fn(async (_r: unknown) => true);
    const askConfirm = vi.fn(async () => true);
    const { openView } = withPanel([{ id: "1", title: "Blue Tide", popularity: 5 }], {
      library: {
        library: { series: [{ title: "Blue Tide", path: "/lib/Blue Tide" }], folders: { roots: ["/lib"] } },
        showSeries: vi.fn(),
      },
      frame: { askConfirm },
      discoverQueue: {
        items: [],
        owned: async () => ({ volumes: [1], chapters: [1, 2, 3] }),
        request,
        libraryRoot: () => "/lib",
        defaults: () => ({ format: "cbz", nameTemplate: null }),
      },
    });
    fireEvent.click(document.querySelector<HTMLElement>('.pln-dgrid [data-series="1"]')!);
    const panel = screen.getByRole("complementary", { name: "Blue Tide" });
    expect(await within(panel).findByText("In library")).toBeTruthy();
    fireEvent.click(within(panel).getByRole("tab", { name: "Chapters · 6" }));
    fireEvent.click(within(panel).getByRole("button", { name: "Download chapter 2 again" }));
    await waitFor(() => expect(request).toHaveBeenCalledTimes(1));
    expect(askConfirm).toHaveBeenCalledWith(
      expect.objectContaining({ eyebrow: "Already downloaded", title: "You already have Ch. 2" }),
    );
    expect(namesAsked[0]).toMatchObject({ libraryRoot: "/lib", seriesName: "Blue Tide", chapters: [2], volumes: [] });
    expect(askConfirm).toHaveBeenCalledWith(
      expect.objectContaining({ detail: "Saved as a copy — the one you have is kept:\nBlue Tide Ch. 2 (copy).cbz" }),
    );
    expect(request.mock.calls[0][0]).toMatchObject({ force: true, plan: [{ n: 1, chapters: [2] }] });
    // The organiser lists it with loose chapters: the panel offers Organize on it.
    fireEvent.click(await within(panel).findByRole("button", { name: "Organize" }));
    expect(openView).toHaveBeenCalledWith("organize");
  });

  const fourVolumes = {
    id: "7",
    title: "Salt Roads",
    status: "Ongoing",
    popularity: 5,
    volumePlan: [1, 2, 3, 4].map((n) => ({ n, chapters: [1, 2, 3, 4, 5].map((c) => (n - 1) * 5 + c) })),
    pendingVolumes: [{ n: 5 }],
  };
  const asIs = (list: CatalogueSeries[]) => ({
    catalogue: {
      list,
      feed: { updates: {}, windowDays: 7 },
      refreshing: false,
      withPlan: async (s: CatalogueSeries) => s,
      planState: () => "",
    },
  });

  it("sets the series' status and collections from its menus", async () => {
    const collections = {
      data: {
        status: {},
        collections: [{ id: "c1", name: "Beach reads", ids: [], createdAt: 1, updatedAt: 1 }],
        updatedAt: 0,
      },
      setStatus: vi.fn(),
      toggleInCollection: vi.fn(),
      createCollection: vi.fn(),
    };
    withPanel([fourVolumes], { ...asIs([fourVolumes]), collections });
    fireEvent.click(document.querySelector<HTMLElement>('.pln-dgrid [data-series="7"]')!);
    const panel = screen.getByRole("complementary", { name: "Salt Roads" });
    fireEvent.click(within(panel).getByRole("button", { name: "Reading status" }));
    fireEvent.click(within(panel).getByRole("menuitemcheckbox", { name: "Reading" }));
    expect(collections.setStatus).toHaveBeenCalledWith("7", "reading");
    fireEvent.click(within(panel).getByRole("button", { name: "Collections" }));
    fireEvent.click(within(panel).getByRole("menuitemcheckbox", { name: "Beach reads" }));
    expect(collections.toggleInCollection).toHaveBeenCalledWith("c1", "7");
    // The menus' clicks are inside the panel: it stays open.
    expect(panel.className).not.toContain("pln-closing");
  });

  it("opens the fix of the series with a pending volume's suggested range", async () => {
    const { root, openView } = withPanel([fourVolumes], asIs([fourVolumes]));
    fireEvent.click(document.querySelector<HTMLElement>('.pln-dgrid [data-series="7"]')!);
    const panel = screen.getByRole("complementary", { name: "Salt Roads" });
    expect(await within(panel).findByText(/suggested Ch\. 21-25/)).toBeTruthy();
    fireEvent.click(within(panel).getByRole("button", { name: "Add the range of Vol. 05" }));
    const edit = within(panel).getByRole("form", { name: "Chapters in this volume" });
    expect((within(edit).getByRole("textbox", { name: "Chapters" }) as HTMLInputElement).value).toBe("21-25");
    fireEvent.click(within(edit).getByRole("button", { name: "Send it for review" }));
    expect(openView).toHaveBeenCalledWith("requests");
    render(
      <Features given={{ ...root, account: fakeAccount({ id: "u1", email: "", name: "M" }) }}>
        <RequestsView />
      </Features>,
    );
    const editor = await screen.findByRole("region", { name: "Chapters in each volume" });
    expect((within(editor).getByRole("textbox", { name: "Volume 5 chapters" }) as HTMLInputElement).value).toBe(
      "21-25",
    );
    expect(within(editor).getByText("Was: empty")).toBeTruthy();
  });

  it("keeps a pending volume's range for the user's downloads, refusing text that names no chapters", async () => {
    const corrected = (s: CatalogueSeries) => applyCorrection(s, readCorrections()[String(s.id)]);
    withPanel([fourVolumes], {
      catalogue: { ...asIs([fourVolumes]).catalogue, withPlan: async (s: CatalogueSeries) => corrected(s) },
    });
    fireEvent.click(document.querySelector<HTMLElement>('.pln-dgrid [data-series="7"]')!);
    const panel = screen.getByRole("complementary", { name: "Salt Roads" });
    fireEvent.click(await within(panel).findByRole("button", { name: "Add the range of Vol. 05" }));
    const edit = within(panel).getByRole("form", { name: "Chapters in this volume" });
    const field = within(edit).getByRole("textbox", { name: "Chapters" });
    for (const bad of ["", "21-", "twenty"]) {
      fireEvent.change(field, { target: { value: bad } });
      fireEvent.click(within(edit).getByRole("button", { name: "Use for my downloads" }));
      expect(within(within(edit).getByRole("alert")).getByText(RANGE_ERROR)).toBeTruthy();
    }
    expect(localStorage.getItem("pagelin.downloads.planOverrides")).toBeNull();
    fireEvent.change(field, { target: { value: "21-24, 25" } });
    fireEvent.click(within(edit).getByRole("button", { name: "Use for my downloads" }));
    expect(JSON.parse(localStorage.getItem("pagelin.downloads.planOverrides")!)).toEqual({
      "7": { add: { "21": 5, "22": 5, "23": 5, "24": 5, "25": 5 }, drop: [] },
    });
    // The plan redraws with the volume, which is pending no more.
    expect(await within(panel).findByText("VOL. 05")).toBeTruthy();
    expect(within(panel).queryByText("New volumes with no ranges")).toBeNull();
  });

  it("shows each chapter's page count from the matched source while the release tracker is on", async () => {
    const pageCounts = vi.fn(async () => new Map([[2, 31]]));
    withPanel([fourVolumes], {
      ...asIs([fourVolumes]),
      releases: { on: true, toggleFollow: vi.fn() },
      discoverQueue: {
        items: [],
        owned: async () => ({ volumes: [], chapters: [] }),
        request: vi.fn(),
        libraryRoot: () => "/lib",
        defaults: () => ({ format: "cbz", nameTemplate: null }),
        pageCounts,
      },
    });
    fireEvent.click(document.querySelector<HTMLElement>('.pln-dgrid [data-series="7"]')!);
    const panel = screen.getByRole("complementary", { name: "Salt Roads" });
    expect(pageCounts).not.toHaveBeenCalled();
    fireEvent.click(within(panel).getByRole("tab", { name: "Chapters · 20" }));
    expect(await within(panel).findByText("31 pages")).toBeTruthy();
    expect(within(panel).getAllByText(/ pages$/)).toHaveLength(1);
  });
});
