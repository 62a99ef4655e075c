// Collections: the stored shape read defensively, the changes, the orders and ages, the mirror to the web
// service and the reconciliation at sign-in (against the local stand-in), the two series menus and the view.
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  age,
  creationTime,
  importBulk,
  sortCollections,
  sortSeries,
  searchSeries,
  type Collection,
  type CollectionsData,
  type CollectionSort,
  type SeriesSort,
} from "../src/collections/model";
import * as store from "../src/collections/store";
import { CollectionsMenu, NO_COLLECTIONS_TEXT, StatusMenu } from "../src/views/shared/SeriesMenus";
import { presenceCollections, useCollectionsRoot, type CollectionsApi } from "../src/collections/useCollections";
import { keepAccountToken } from "../src/account/token";
import { Features } from "./fakes/features";
import { freshModuleState } from "../src/store/moduleState";
import CollectionsView from "../src/views/collections/CollectionsView";
import { NO_READING_LISTS } from "../src/views/collections/Overview";
import { EMPTY_COLLECTION } from "../src/views/collections/OpenList";
import type { ServiceUser } from "./fakes/service";
import { USER, withFakeService } from "./fakes/withService";
import { until } from "./fakes/until";

const NOW = 1_760_000_000_000;
const KEY = "pagelin.collections";
const coll = (id: string, over: Partial<Collection> = {}): Collection => ({
  id,
  name: id,
  ids: [],
  createdAt: 0,
  updatedAt: 0,
  ...over,
});
const data = (over: Partial<CollectionsData> = {}): CollectionsData => ({
  status: {},
  collections: [],
  updatedAt: 0,
  ...over,
});
/** What a fresh start of the window reads from storage. */
function stored(value: unknown) {
  localStorage.setItem(KEY, typeof value === "string" ? value : JSON.stringify(value));
  freshModuleState();
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
  vi.setSystemTime(NOW);
});
afterEach(() => vi.useRealTimers());

describe("the stored collections", () => {
  it.each<[string, unknown, CollectionsData]>([
    ["damaged JSON", "{not json", data()],
    ["a list", "[1,2]", data()],
    ["a status that is not an object", { status: ["reading"], collections: [], updatedAt: 5 }, data({ updatedAt: 5 })],
    ["collections that are not a list", { status: {}, collections: { a: 1 } }, data()],
    ["unknown statuses", { status: { "1": "reading", "2": "loved", "3": 4 } }, data({ status: { "1": "reading" } })],
    [
      "ids that are numbers, repeated ids, nameless and repeated collections",
      {
        collections: [
          { id: "c1", name: " Faves ", ids: [7, "7", " 8 ", null, {}, 9.5], createdAt: "x", updatedAt: -3 },
          { id: "c1", name: "Second with the same id", ids: [] },
          { id: "c2", ids: ["1"] },
          { id: "c3", name: "   " },
          "not a collection",
        ],
      },
      data({ collections: [coll("c1", { name: "Faves", ids: ["7", "8", "9.5"] })] }),
    ],
  ])("%s", (_, value, expected) => {
    stored(value);
    expect(store.collectionsData()).toEqual(expected);
  });

  it("keeps 5,000 series in one collection", () => {
    const ids = Array.from({ length: 5000 }, (_, i) => `s${i}`);
    stored({ collections: [{ id: "c1", name: "Big", ids }] });
    expect(store.collectionsData().collections[0].ids).toHaveLength(5000);
  });
});

describe("a collection's times", () => {
  const base36 = (t: number) => t.toString(36);
  it.each<[string, Pick<Collection, "id" | "createdAt">, number]>([
    ["its createdAt when positive", { id: `c${base36(NOW)}abcde`, createdAt: 42 }, 42],
    ["the time its id encodes", { id: `c${base36(NOW)}abcde`, createdAt: 0 }, NOW],
    ["an id in capitals", { id: `c${base36(NOW).toUpperCase()}ABCDE`, createdAt: 0 }, NOW],
    ["a time at the lower bound", { id: `c${base36(1_500_000_000_000)}zzzzz`, createdAt: 0 }, 0],
    ["a time before it", { id: `c${base36(1_400_000_000_000)}zzzzz`, createdAt: 0 }, 0],
    ["fewer than 8 characters", { id: "cabc", createdAt: 0 }, 0],
    ["not base 36", { id: "c-mh3k2y1!", createdAt: 0 }, 0],
    ["an id not of ours", { id: "fav", createdAt: 0 }, 0],
  ])("%s", (_, c, expected) => expect(creationTime(c)).toBe(expected));

  it.each<[number, string]>([
    [59_000, "just now"],
    [60_000, "1m ago"],
    [5 * 60_000 + 30_000, "5m ago"],
    [3 * 3_600_000, "3h ago"],
    [86_400_000, "1d ago"],
    [15 * 86_400_000, "2w ago"],
    [31 * 86_400_000, "1mo ago"],
    [400 * 86_400_000, "1y ago"],
    [-5_000, "just now"],
  ])("%i ms ago reads %s", (ms, text) => expect(age(NOW - ms, NOW)).toBe(text));
});

describe("the orders", () => {
  const T = 1_700_000_000_000;
  // Added in this order; "b" has no times of its own and takes its creation from its id (2020).
  const b = `c${(1_600_000_000_000).toString(36)}xxxxx`;
  const list = [
    coll("a", { name: "Volume 10", ids: ["1"], createdAt: T + 3000, updatedAt: T + 9000 }),
    coll(b, { name: "volume 9", ids: ["1", "2", "3"] }),
    coll("c", { name: "Élan", ids: ["1", "2"], createdAt: T + 3000, updatedAt: T + 3000 }),
  ];
  it.each<[CollectionSort, string[]]>([
    ["updated", ["a", "c", b]],
    ["oldest", [b, "a", "c"]],
    // Equal times: the one added later first.
    ["newest", ["c", "a", b]],
    // Accents and case ignored, digits compared as numbers.
    ["name", ["c", b, "a"]],
    ["nameDesc", ["a", b, "c"]],
    ["size", [b, "c", "a"]],
    ["sizeAsc", ["a", "c", b]],
  ])("collections by %s", (sort, ids) => {
    expect(sortCollections(list, sort).map((c) => c.id)).toEqual(ids);
  });

  const series = [
    { title: "beta", vols: 3, chaps: 10, status: "Completed" },
    { title: "Alpha 10", vols: 3, chaps: 40, status: "Ongoing" },
    { title: "alpha 9", vols: 7, chaps: 40, status: "Ongoing" },
  ];
  it.each<[SeriesSort, boolean, string[]]>([
    ["added", true, ["beta", "Alpha 10", "alpha 9"]],
    ["added", false, ["alpha 9", "Alpha 10", "beta"]],
    ["title", true, ["alpha 9", "Alpha 10", "beta"]],
    ["volumes", true, ["alpha 9", "Alpha 10", "beta"]],
    ["chapters", true, ["alpha 9", "Alpha 10", "beta"]],
    ["ongoing", true, ["alpha 9", "Alpha 10", "beta"]],
  ])("series by %s (own order %s)", (sort, own, titles) => {
    expect(sortSeries(series, sort, own).map((s) => s.title)).toEqual(titles);
  });

  it("searches titles, romaji, authors and alternative titles, ignoring case", () => {
    const list = [
      { title: "Harbor Lights", author: "Aki Mori" },
      { title: "Night Train", titleRomaji: "Yoru no Densha" },
      { title: "Glass", altTitles: ["Garasu", 5] },
    ];
    expect(searchSeries(list, "MORI").map((s) => s.title)).toEqual(["Harbor Lights"]);
    expect(searchSeries(list, "densha").map((s) => s.title)).toEqual(["Night Train"]);
    expect(searchSeries(list, "garasu").map((s) => s.title)).toEqual(["Glass"]);
    expect(searchSeries(list, "  ")).toHaveLength(3);
  });
});

describe("the changes", () => {
  it("fold a tracker's list into the collection of the same name, keeping its name, id and order", () => {
    const before = data({
      status: { "1": "planning" },
      collections: [coll("c1", { name: "favorites ", ids: ["2", "3"], createdAt: 5, updatedAt: 5 })],
    });
    const after = importBulk(
      before,
      {
        status: { "1": "reading", "4": "completed", "5": null },
        collections: [
          { name: "Favorites", ids: ["3", "6", 6, "7"] },
          { name: "  ", ids: ["9"] },
          { name: "Empty", ids: [] },
          { name: "Later", ids: ["8", "8"] },
        ],
      },
      NOW,
    );
    expect(after.status).toEqual({ "1": "reading", "4": "completed" });
    expect(after.collections[0]).toEqual({ ...before.collections[0], ids: ["2", "3", "6", "7"], updatedAt: NOW });
    expect(after.collections.slice(1).map((c) => [c.name, c.ids, c.createdAt])).toEqual([["Later", ["8"], NOW]]);
    expect(after.updatedAt).toBe(NOW);
  });

  it("create, toggle, rename and delete, each stamping the whole; a blank name changes nothing", () => {
    stored("");
    expect(store.createCollection("   ")).toBeNull();
    expect(store.collectionsData().updatedAt).toBe(0);
    const id = store.createCollection("  Weekend  ")!;
    expect(id).toMatch(new RegExp(`^c${NOW.toString(36)}[0-9a-z]{5}$`));
    vi.setSystemTime(NOW + 1000);
    store.toggleInCollection(id, "42");
    store.toggleInCollection(id, "43");
    store.toggleInCollection(id, "42");
    store.renameCollection(id, "  ");
    expect(store.collectionsData()).toMatchObject({
      updatedAt: NOW + 1000,
      collections: [{ id, name: "Weekend", ids: ["43"], createdAt: NOW, updatedAt: NOW + 1000 }],
    });
    // Written at once: a restart reads the same.
    freshModuleState();
    expect(store.collectionsData().collections[0].ids).toEqual(["43"]);
    store.deleteCollection(id);
    expect(JSON.parse(localStorage.getItem(KEY)!).collections).toEqual([]);
  });

  it("hands presence each collection with its library series, so a hidden one keeps them private", () => {
    const d = data({ collections: [coll("c1", { name: "Secret", ids: ["77"] })] });
    const library = [
      { id: "lib-a", catalogId: "77" },
      { id: "lib-b", catalogId: "78" },
      { id: "lib-c", catalogId: 77 },
    ];
    expect(presenceCollections(d, library)).toEqual([{ id: "c1", name: "Secret", seriesIds: ["77", "lib-a"] }]);
  });
});

describe("the mirror on the web service", () => {
  const OTHER: ServiceUser = { id: "u2", email: "ren@example.org", name: "Ren" };
  const fake = withFakeService();
  beforeEach(() => fake.service.accounts.clear());
  const signIn = async (user: ServiceUser) => {
    localStorage.setItem("pagelin.desktop.auth", JSON.stringify({ user }));
    await keepAccountToken(fake.service.signIn(user, `tok-${user.id}`));
  };
  const puts = () => fake.service.requests("PUT /api/collections");

  it("sends every change while signed in, without the local time, and nothing signed out", async () => {
    const id = store.createCollection("Offline")!;
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(puts()).toHaveLength(0);
    await signIn(USER);
    await store.reconcileCollections("u1");
    await until(() => puts().length === 1, "the newer local data sent at sign-in");
    store.setStatus("42", "reading");
    store.toggleInCollection(id, "42");
    // One PUT at a time: whether the two changes go out together or apart, the last body holds both.
    const expected = {
      status: { "42": "reading" },
      collections: [{ id, name: "Offline", ids: ["42"], createdAt: NOW, updatedAt: NOW }],
    };
    await until(() => JSON.stringify(puts().at(-1)?.body) === JSON.stringify(expected), "both changes sent");
    expect(puts().at(-1)!.headers.authorization).toBe("Bearer tok-u1");
    await act(() => vi.advanceTimersByTimeAsync(0));
    const sent = puts().length;
    await store.reconcileCollections(null);
    store.setStatus("43", "dropped");
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(puts()).toHaveLength(sent);
  });

  it("keeps one PUT in flight, so an older body never lands after a newer one", async () => {
    await signIn(USER);
    fake.service.account("u1").collections.updatedAt = NOW + 1;
    await store.reconcileCollections("u1");
    const release = fake.service.gate("PUT /api/collections");
    store.setStatus("1", "reading");
    await until(() => puts().length === 1, "the first change sent");
    store.setStatus("2", "reading");
    store.setStatus("3", "reading");
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(puts()).toHaveLength(1);
    release();
    await until(() => puts().length === 2, "the later changes sent together");
    expect(puts()[1].body).toMatchObject({ status: { "1": "reading", "2": "reading", "3": "reading" } });
  });

  it.each<[string, number, "kept" | "replaced" | "sent"]>([
    ["an older server copy gets the local data", NOW - 1, "sent"],
    ["a newer server copy replaces the local data", NOW + 1, "replaced"],
    ["equal times change nothing", NOW, "kept"],
  ])("at sign-in, %s", async (_, serverAt, outcome) => {
    store.createCollection("Local");
    await signIn(USER);
    fake.service.account("u1").collections = {
      status: { "9": "dropped" },
      collections: [{ id: "c-server", name: "Server", ids: ["9"] }],
      updatedAt: serverAt,
    };
    await store.reconcileCollections("u1");
    await act(() => vi.advanceTimersByTimeAsync(0));
    if (outcome === "sent") await until(() => puts().length === 1, "the local data sent");
    const names = store.collectionsData().collections.map((c) => c.name);
    expect(names).toEqual(outcome === "replaced" ? ["Server"] : ["Local"]);
    if (outcome === "replaced") expect(JSON.parse(localStorage.getItem(KEY)!).status).toEqual({ "9": "dropped" });
    if (outcome === "sent") expect(puts()[0].body).toMatchObject({ collections: [{ name: "Local" }] });
    else expect(puts()).toHaveLength(0);
  });

  it("drops the answer of a reconciliation overtaken by another sign-in", async () => {
    store.createCollection("Local");
    await signIn(USER);
    fake.service.account("u1").collections = { status: {}, collections: [], updatedAt: NOW + 100 };
    const open = fake.service.gate("GET /api/collections");
    const first = store.reconcileCollections("u1");
    await until(() => fake.service.requests("GET /api/collections").length === 1, "the first user's request");
    await signIn(OTHER);
    const second = store.reconcileCollections("u2");
    open();
    await Promise.all([first, second]);
    // u1's newer, empty copy did not replace the data; u2's older one received it.
    expect(store.collectionsData().collections.map((c) => c.name)).toEqual(["Local"]);
    await until(() => puts().length === 1, "the upload to the second user");
    expect(puts()[0].user?.id).toBe("u2");
  });

  it.each([
    ["a failure", { status: 500, body: { detail: "down" } }],
    ["HTML", { raw: "<html>busy</html>", headers: { "content-type": "text/html" } }],
  ])("leaves the local data alone when the service answers %s", async (_, answer) => {
    store.createCollection("Local");
    await signIn(USER);
    fake.service.script("GET /api/collections", answer);
    await store.reconcileCollections("u1");
    expect(store.collectionsData().collections.map((c) => c.name)).toEqual(["Local"]);
    expect(puts()).toHaveLength(0);
  });
});

describe("the series menus", () => {
  let api: CollectionsApi;
  function Menus() {
    api = useCollectionsRoot(null);
    return (
      <>
        <StatusMenu api={api} catalogId="42" />
        <CollectionsMenu api={api} catalogId="42" />
      </>
    );
  }
  const open = (name: string) => fireEvent.click(screen.getByRole("button", { name }));

  it("sets a status, clears it when chosen again or removed", () => {
    render(<Menus />);
    expect(screen.getByRole("button", { name: "Reading status" }).textContent).toBe("Status");
    open("Reading status");
    expect(screen.getAllByRole("menuitemcheckbox").map((b) => b.textContent)).toEqual([
      "Reading",
      "Plan to Read",
      "Completed",
      "On Hold",
      "Dropped",
    ]);
    expect(screen.queryByRole("menuitem", { name: "Remove from list" })).toBeNull();
    fireEvent.click(screen.getByRole("menuitemcheckbox", { name: "Plan to Read" }));
    expect(screen.getByRole("button", { name: "Reading status" }).textContent).toBe("Plan to Read");
    open("Reading status");
    expect(screen.getByRole("menuitemcheckbox", { name: "Plan to Read" }).getAttribute("aria-checked")).toBe("true");
    fireEvent.click(screen.getByRole("menuitemcheckbox", { name: "Plan to Read" }));
    expect(api.data.status).toEqual({});
    act(() => api.setStatus("42", "dropped"));
    open("Reading status");
    fireEvent.click(screen.getByRole("menuitem", { name: "Remove from list" }));
    expect(api.data.status).toEqual({});
  });

  it("creates a collection from its field with the series in it; blank and Escape create nothing", () => {
    render(<Menus />);
    open("Collections");
    const menu = screen.getByRole("menu");
    expect(within(menu).getByText(NO_COLLECTIONS_TEXT)).toBeTruthy();
    const field = () => within(menu).getByRole("textbox", { name: "New collection name" });
    fireEvent.click(within(menu).getByRole("button", { name: "+ New collection" }));
    fireEvent.keyDown(field(), { key: "Enter" });
    fireEvent.click(within(menu).getByRole("button", { name: "+ New collection" }));
    fireEvent.change(field(), { target: { value: "Not this" } });
    fireEvent.keyDown(field(), { key: "Escape" });
    expect(screen.getByRole("menu")).toBeTruthy();
    expect(api.data.collections).toEqual([]);
    fireEvent.click(within(menu).getByRole("button", { name: "+ New collection" }));
    fireEvent.change(field(), { target: { value: "Night reads" } });
    fireEvent.blur(field());
    expect(api.data.collections.map((c) => [c.name, c.ids])).toEqual([["Night reads", ["42"]]]);
    expect(screen.getByRole("button", { name: "Collections" }).textContent).toBe("Collections1");
    open("Collections");
    fireEvent.click(screen.getByRole("menuitemcheckbox", { name: "Night reads" }));
    expect(api.data.collections[0].ids).toEqual([]);
    expect(screen.getByRole("button", { name: "Collections" }).textContent).toBe("Collections");
  });
});

describe("the Collections view", () => {
  const catalogue = [
    { id: 1, title: "Harbor Lights", author: "Aki Mori", vols: 4, chaps: 30, coverImage: "https://c.test/1.jpg" },
    { id: "2", title: "Night Train", vols: 2, chaps: 12 },
  ];
  const confirm = vi.fn();
  function View() {
    const collections = useCollectionsRoot(null);
    return (
      <Features given={{ collections, catalogue: { list: catalogue }, frame: { askConfirm: confirm } }}>
        <CollectionsView />
      </Features>
    );
  }
  beforeEach(() => confirm.mockReset());

  it("says so with empty reading lists, and counts each status's series", () => {
    const { unmount } = render(<View />);
    expect(screen.getByText(NO_READING_LISTS)).toBeTruthy();
    unmount();
    // "99" is not in the catalogue: kept in the data, counted, but not shown.
    stored({ status: { "1": "reading", "2": "reading", "99": "dropped" } });
    render(<View />);
    const lists = screen.getByRole("region", { name: "Reading lists" });
    const tile = (name: string) => within(lists).getByRole("button", { name: new RegExp(`^${name}`) });
    expect(tile("Reading").textContent).toBe("Reading2");
    expect(tile("Dropped").textContent).toBe("Dropped1");
    fireEvent.click(tile("Reading"));
    const open = screen.getByRole("region", { name: "Reading" });
    expect(
      within(open)
        .getAllByText(/vols ·/)
        .map((e) => e.textContent),
    ).toEqual(["4 vols · 30 ch", "2 vols · 12 ch"]);
    fireEvent.change(within(open).getByRole("searchbox"), { target: { value: "mori" } });
    expect(within(open).getAllByText(/vols ·/)).toHaveLength(1);
    fireEvent.change(within(open).getByRole("searchbox"), { target: { value: "zzz" } });
    expect(within(open).getByText("No series match “zzz”.")).toBeTruthy();
    fireEvent.keyDown(within(open).getByRole("searchbox"), { key: "Escape" });
    fireEvent.click(within(open).getAllByRole("button", { name: "Remove from this list" })[0]);
    expect(store.collectionsData().status).toEqual({ "2": "reading", "99": "dropped" });
  });

  it("creates, renames (Escape restores) and deletes after the confirmation", async () => {
    render(<View />);
    const mine = () => screen.getByRole("region", { name: "My collections" });
    const field = within(mine()).getByRole("textbox", { name: "New collection name" });
    fireEvent.change(field, { target: { value: "Weekend" } });
    fireEvent.submit(field);
    vi.setSystemTime(NOW + 5 * 60_000);
    act(() => store.toggleInCollection(store.collectionsData().collections[0].id, "2"));
    vi.setSystemTime(NOW + 10 * 60_000);
    act(() => store.renameCollection(store.collectionsData().collections[0].id, "Weekend"));
    expect(within(mine()).getByText("1 series · updated just now")).toBeTruthy();

    const rename = () => {
      fireEvent.click(within(mine()).getByRole("button", { name: /^Options for/ }));
      fireEvent.click(screen.getByRole("menuitem", { name: "Rename" }));
      return within(mine()).getByRole("textbox", { name: "Collection name" });
    };
    let input = rename();
    fireEvent.change(input, { target: { value: "Lost" } });
    fireEvent.keyDown(input, { key: "Escape" });
    expect(within(mine()).getByText("Weekend")).toBeTruthy();
    input = rename();
    fireEvent.change(input, { target: { value: "Sunday" } });
    fireEvent.keyDown(input, { key: "Enter" });
    expect(store.collectionsData().collections[0].name).toBe("Sunday");

    fireEvent.click(within(mine()).getByRole("button", { name: "Open Sunday" }));
    expect(within(screen.getByRole("region", { name: "Sunday" })).getByText("Night Train")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Back" }));

    confirm.mockResolvedValueOnce(false);
    fireEvent.click(within(mine()).getByRole("button", { name: "Options for Sunday" }));
    await act(async () => void fireEvent.click(screen.getByRole("menuitem", { name: "Delete" })));
    expect(confirm).toHaveBeenCalledWith(
      expect.objectContaining({ title: "Delete “Sunday”?", body: "The series stay in your library." }),
    );
    expect(store.collectionsData().collections).toHaveLength(1);
    confirm.mockResolvedValueOnce(true);
    fireEvent.click(within(mine()).getByRole("button", { name: "Options for Sunday" }));
    await act(async () => void fireEvent.click(screen.getByRole("menuitem", { name: "Delete" })));
    expect(store.collectionsData().collections).toEqual([]);
  });

  it("shows an empty collection's text", () => {
    stored({ collections: [{ id: "c1", name: "Nothing yet", ids: ["99"] }] });
    render(<View />);
    fireEvent.click(screen.getByRole("button", { name: "Open Nothing yet" }));
    expect(screen.getByText(EMPTY_COLLECTION)).toBeTruthy();
  });
});
