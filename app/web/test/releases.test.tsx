// The release tracker: the updates list's rules, following and its messages, the switch around sign-in and
// sign-out, automatic follows, its notifications, the bell's "Updates" tab and the Plugins card.
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { CatalogueApi } from "../src/catalog/useCatalogue";
import type { CatalogueSeries, UpdatesFeed } from "../src/catalog/types";
import { NotificationsButton } from "../src/views/notify/NotificationsPanel";
import { follows, setFollows } from "../src/releases/follows";
import { Features } from "./fakes/features";
import { PluginCard } from "../src/views/plugins/PluginCard";
import { PLUGIN_CARDS } from "../src/views/plugins/registry";
import { toggleFollow } from "../src/releases/tracker";
import { updateLine, updatesList, type MatchedLibrarySeries } from "../src/releases/updatesList";
import { useReleaseTracker, type ReleaseTracker } from "../src/releases/useReleaseTracker";
import { CAUGHT_UP_TEXT, UpdatesList } from "../src/views/releases/UpdatesList";
import { emitWindowEvent } from "../src/transport/windowEvents";
import { bridge, flush } from "./fakeBridge";

const NOW = Date.parse("2026-03-10T12:00:00Z");
const day = (d: number) => new Date(NOW - d * 86_400_000).toISOString();
const feed = (updates: UpdatesFeed["updates"], windowDays = 7): UpdatesFeed => ({ updates, windowDays });

const lib = (over: Partial<MatchedLibrarySeries> & { id: string; title: string }): MatchedLibrarySeries => ({
  matched: true,
  status: "Ongoing",
  chapters: 10,
  catalogChaps: 12,
  catalogId: `c-${over.id}`,
  path: `/lib/${over.title}`,
  ...over,
});

const shown: { title: string; body: string }[] = [];
beforeEach(() => {
  bridge.reset();
  shown.length = 0;
  vi.stubGlobal(
    "Notification",
    class {
      constructor(title: string, o?: { body?: string }) {
        shown.push({ title, body: o?.body ?? "" });
      }
    },
  );
  bridge.reply("plugin:notification|is_permission_granted", true);
});

describe("the updates list", () => {
  const catalogue: CatalogueSeries[] = [
    { id: "f1", title: "Quiet Orbit", status: "Ongoing", coverImage: "q.jpg" },
    { id: "f2", title: "Ninth Bell", status: "Completed" },
    { id: "f3", title: "Harbor Lights", status: "Ongoing" }, // followed, but in the library
    { id: "f4", title: "Kite Season", status: "Ongoing" },
  ];
  const updates = feed({
    "c-a": { chaptersUpdatedAt: day(1) },
    "c-b": { chaptersUpdatedAt: day(2) },
    "c-c": { chaptersUpdatedAt: day(9) },
    "c-d": { chaptersUpdatedAt: day(1) },
    "c-e": { chaptersUpdatedAt: day(1) },
    f1: { chaptersUpdatedAt: day(3) },
    f2: { chaptersUpdatedAt: day(3) },
    f3: { chaptersUpdatedAt: day(3) },
    f4: { chaptersUpdatedAt: "not a date" },
  });
  const library = [
    lib({ id: "a", title: "Ember Court", chapters: 10, catalogChaps: 11 }),
    lib({ id: "b", title: "Harbor Lights", chapters: 4, catalogChaps: 9 }),
    lib({ id: "c", title: "Old News", catalogChaps: 20 }), // outside the window
    lib({ id: "d", title: "Caught Up", chapters: 12, catalogChaps: 12 }), // as many as the catalogue
    lib({ id: "e", title: "Finished", status: "Completed" }),
    lib({ id: "x", title: "Not Matched", matched: false, catalogId: undefined }),
  ];

  it("lists library series with more catalogue chapters, most first, then followed series not in the library", () => {
    const list = updatesList(library, catalogue, updates, ["f1", "f2", "f3", "f4"], [], undefined, NOW);
    expect(list.map((e) => [e.id, e.newCount, !!e.followed])).toEqual([
      ["b", 5, false],
      ["a", 1, false],
      ["f1", 0, true],
    ]);
    expect(list.map(updateLine)).toEqual(["+5 new chapters", "+1 new chapter", "New chapters available · following"]);
  });

  it("hides what waits in the download queue, by id or by title, until the item ends", () => {
    const list = updatesList(
      library,
      catalogue,
      updates,
      ["f1"],
      [
        { status: "queued", series: { id: "b", title: "x" } },
        { status: "paused", series: { title: "quiet-orbit!" } },
        { status: "done", series: { id: "a", title: "Ember Court" } },
      ],
      undefined,
      NOW,
    );
    expect(list.map((e) => e.id)).toEqual(["a"]);
  });

  it("follows the feed's window", () => {
    const narrow = updatesList(library, catalogue, { ...updates, windowDays: 1.5 }, ["f1"], [], undefined, NOW);
    expect(narrow.map((e) => e.id)).toEqual(["a"]);
  });
});

describe("following", () => {
  it.each<[string, boolean, string, string]>([
    [
      "with the tracker on",
      true,
      "Now following “Quiet Orbit”. Panel Drift will alert you when new chapters drop.",
      "success",
    ],
    [
      "with the tracker off",
      false,
      "Now following “Quiet Orbit”. Turn on Panel Drift in Plugins to get new-chapter alerts.",
      "success",
    ],
  ])("says so %s, and stops with a second press", (_, on, message, kind) => {
    localStorage.setItem("pagelin.plugin.paneldrift", on ? "1" : "0");
    expect(toggleFollow(42, "Quiet Orbit", false)).toEqual({ message, kind });
    expect(follows()).toEqual(["42"]);
    expect(JSON.parse(localStorage.getItem("pagelin.discover.follows")!)).toEqual(["42"]);
    expect(toggleFollow("42", undefined, false)).toEqual({ message: "Stopped following “this series”.", kind: "info" });
    expect(follows()).toEqual([]);
  });
});

/** A catalogue as the root hands it over. */
function catalogueApi(list: CatalogueSeries[], f: UpdatesFeed): CatalogueApi {
  return {
    list,
    feed: f,
    refreshing: false,
    refresh: async () => {},
    requestPlans: vi.fn(),
    planState: () => "",
    planLimitMessage: () => "",
    withPlan: async (s) => s,
  };
}

describe("the tracker in the root", () => {
  let tracker: ReleaseTracker;
  const toast = vi.fn();
  function Harness(p: { library: MatchedLibrarySeries[]; catalogue: CatalogueApi; signedInId: string | null }) {
    const t = useReleaseTracker({ ...p, downloads: null, toast, openView: vi.fn() });
    tracker = t;
    return (
      <NotificationsButton
        expanded
        updates={{ count: t.updates.length, render: () => <UpdatesList entries={t.updates} download={t.download} /> }}
      />
    );
  }
  const catalogue = catalogueApi(
    [{ id: "c-a", title: "Ember Court", status: "Ongoing" }],
    feed({ "c-a": { chaptersUpdatedAt: new Date().toISOString() } }),
  );

  it("turns on at the first sign-in only, and forgets the choice and the follows at sign-out", async () => {
    const { rerender } = render(<Harness library={[]} catalogue={catalogue} signedInId={null} />);
    expect(tracker.on).toBe(false);
    rerender(<Harness library={[]} catalogue={catalogue} signedInId="u1" />);
    expect(localStorage.getItem("pagelin.plugin.paneldrift")).toBe("1");
    expect(tracker.on).toBe(true);
    setFollows(["1", "2"]);
    const drift: unknown[] = [];
    window.addEventListener("pagelin:paneldrift", (e) => drift.push(e));
    act(() => emitWindowEvent("pagelin:signout"));
    expect(localStorage.getItem("pagelin.plugin.paneldrift")).toBeNull();
    expect(localStorage.getItem("pagelin.discover.follows")).toBeNull();
    expect(follows()).toEqual([]);
    expect(drift).toHaveLength(1);
    expect(tracker.on).toBe(false);
    // A user who turned it off keeps it off at the next sign-in.
    localStorage.setItem("pagelin.plugin.paneldrift", "0");
    rerender(<Harness library={[]} catalogue={catalogue} signedInId={null} />);
    rerender(<Harness library={[]} catalogue={catalogue} signedInId="u2" />);
    expect(localStorage.getItem("pagelin.plugin.paneldrift")).toBe("0");
  });

  it("follows ongoing matched library series by itself and asks for the plans of what it follows", () => {
    setFollows(["f9"]);
    const library = [
      lib({ id: "a", title: "Ember Court" }),
      lib({ id: "b", title: "Done", status: "Completed" }),
      lib({ id: "x", title: "Local", matched: false, catalogId: undefined }),
    ];
    render(<Harness library={library} catalogue={catalogue} signedInId={null} />);
    expect(follows()).toEqual(["f9", "c-a"]);
    expect(catalogue.requestPlans).toHaveBeenLastCalledWith(["f9", "c-a", "c-b"]);
  });

  it("notifies a change of the list once, again when a count grows, never while off", async () => {
    localStorage.setItem("pagelin.plugin.paneldrift", "1");
    const library = [lib({ id: "a", title: "Ember Court", chapters: 10, catalogChaps: 12 })];
    const { rerender } = render(<Harness library={library} catalogue={catalogue} signedInId={null} />);
    await waitFor(() => expect(shown).toEqual([{ title: "Ember Court", body: "2 new chapters available" }]));
    rerender(<Harness library={[...library]} catalogue={catalogue} signedInId={null} />);
    await act(() => flush());
    expect(shown).toHaveLength(1);
    const more = [lib({ id: "a", title: "Ember Court", chapters: 10, catalogChaps: 13 })];
    rerender(<Harness library={more} catalogue={catalogue} signedInId={null} />);
    await waitFor(() => expect(shown.at(-1)).toEqual({ title: "Ember Court", body: "3 new chapters available" }));
    act(() => tracker.setOn(false));
    const most = [lib({ id: "a", title: "Ember Court", chapters: 10, catalogChaps: 20 })];
    rerender(<Harness library={most} catalogue={catalogue} signedInId={null} />);
    await act(() => flush());
    expect(shown).toHaveLength(2);
  });

  it("shows the updates in the bell while on, adding to its badge, and nothing while off", async () => {
    localStorage.setItem("pagelin.plugin.paneldrift", "1");
    const followed = catalogueApi(
      [{ id: "f1", title: "Quiet Orbit", status: "Ongoing" }],
      feed({ f1: { chaptersUpdatedAt: new Date().toISOString() } }),
    );
    setFollows(["f1"]);
    render(<Harness library={[]} catalogue={followed} signedInId={null} />);
    const bell = screen.getByRole("button", { name: /^Notifications/ });
    expect(within(bell).getByText("1")).toBeTruthy();
    fireEvent.click(bell);
    expect(screen.getByRole("tab", { selected: true }).textContent).toBe("Updates1");
    expect(screen.getByText("Quiet Orbit")).toBeTruthy();
    expect(screen.getByText("New chapters available · following")).toBeTruthy();
    expect(screen.queryByRole("button", { name: /^Download the new chapters/ })).toBeNull(); // no queue yet
    act(() => tracker.setOn(false));
    fireEvent.click(screen.getByRole("tab", { name: /Updates/ }));
    expect(screen.getByText(CAUGHT_UP_TEXT)).toBeTruthy();
  });
});

describe("the Panel Drift card", () => {
  const card = (on: boolean, followCount: number) => {
    const setOn = vi.fn();
    render(
      <Features given={{ releases: { on, followCount, setOn } }}>
        <PluginCard def={PLUGIN_CARDS.find((c) => c.id === "paneldrift")!} request={null} acknowledge={vi.fn()} />
      </Features>,
    );
    expect(screen.getByRole("heading", { name: "Panel Drift" })).toBeTruthy();
    return setOn;
  };
  it.each<[boolean, number, string, string, string]>([
    [true, 3, "Release tracker · following 3", "Watching your followed series for new chapters.", "Turn off"],
    [true, 0, "Release tracker", "Watching your followed series for new chapters.", "Turn off"],
    [false, 3, "Release tracker", "Following and new-chapter alerts are paused.", "Turn on"],
  ])("on %s with %i follows", (on, n, tagline, note, button) => {
    const setOn = card(on, n);
    expect(screen.getByText(tagline)).toBeTruthy();
    expect(screen.getByRole("status").textContent).toBe(note);
    fireEvent.click(screen.getByRole("button", { name: button }));
    expect(setOn).toHaveBeenCalledWith(!on);
  });
});
