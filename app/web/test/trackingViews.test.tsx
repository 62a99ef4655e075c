// The trackers' card and Manage dialog over the real store and adapters, the sites being stand-ins: signing in
// from the dialog, the pills, the series rows' link states, and the texts for ages.
import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { writeProgress } from "../src/library/progress";
import { TRACKER_ADAPTERS } from "../src/tracking/adapters";
import { MANGABAKA_API } from "../src/tracking/mangabaka";
import { KITSU_ORIGIN } from "../src/tracking/sites";
import {
  installAdapters,
  setTrackedSeries,
  setLink,
  setTrackerPrefs,
  setTrackingCatalogue,
} from "../src/tracking/store";
import { writeAllUnits } from "../src/tracking/units";
import { collectionsData, importBulk } from "../src/collections/store";
import { readProgress } from "../src/library/progress";
import { ageText, chipText, linkText } from "../src/tracking/texts";
import { TrackingCard, TrackingTagline } from "../src/views/plugins/TrackingCard";
import { TrackerChips } from "../src/views/series/TrackerChips";
import { TrackingSheet } from "../src/views/series/TrackingSheet";
import { bridge } from "./fakeBridge";
import { fakeKeyring, routeShellFetch } from "./fakes/shellFetch";
import { FakeKitsu, FakeMangaBaka } from "./fakes/trackers";

let kitsu: FakeKitsu;
let baka: FakeMangaBaka;
let keyring: ReturnType<typeof fakeKeyring>;

beforeEach(async () => {
  kitsu = await new FakeKitsu().start();
  baka = await new FakeMangaBaka().start();
  kitsu.users.set("rin@example.org", { password: "hunter22", id: "77", name: "Rin", slug: "rin" });
  bridge.reset();
  routeShellFetch(bridge, () => "http://127.0.0.1:1", {
    [KITSU_ORIGIN]: () => kitsu.url,
    [new URL(MANGABAKA_API).origin]: () => baka.url,
  });
  keyring = fakeKeyring(bridge);
  await installAdapters(TRACKER_ADAPTERS);
});
afterEach(async () => {
  await Promise.all([kitsu.close(), baka.close()]);
});

const dialog = () => screen.getByRole("dialog");
const openManage = (button: string) => {
  render(
    <>
      <TrackingTagline />
      <TrackingCard />
    </>,
  );
  fireEvent.click(screen.getByRole("button", { name: button }));
  return dialog();
};
const pill = (name: string) =>
  within(within(dialog()).getByRole("navigation")).getByRole("button", { name: new RegExp(`^${name}`) });
const signIn = (password: string) => {
  fireEvent.click(pill("Kitsu"));
  const submit = within(dialog()).getByRole("button", { name: "Connect Kitsu" });
  expect(submit).toHaveProperty("disabled", true);
  fireEvent.change(within(dialog()).getByLabelText("Email"), { target: { value: "rin@example.org" } });
  expect(submit).toHaveProperty("disabled", true);
  fireEvent.change(within(dialog()).getByLabelText("Password"), { target: { value: password } });
  expect(submit).toHaveProperty("disabled", false);
  fireEvent.click(submit);
};

describe("the Manage dialog", () => {
  it("signs in to Kitsu with an email and password and shows the user, its pill and the card's line", async () => {
    const d = openManage("Connect a tracker…");
    expect(within(d).getByRole("heading", { name: "Connect a tracker" })).toBeTruthy();
    expect(within(d).getByText(`${TRACKER_ADAPTERS.length} sites you can track your reading with`)).toBeTruthy();
    expect(pill("Kitsu").textContent).toContain("Not connected");
    signIn("hunter22");
    await waitFor(() => expect(within(dialog()).getByText("Rin")).toBeTruthy());
    expect(pill("Kitsu").textContent).toContain("Syncing");
    expect(within(dialog()).getByRole("heading", { name: "Manage trackers" })).toBeTruthy();
    expect(within(dialog()).getByText(`1 of ${TRACKER_ADAPTERS.length} sites connected`)).toBeTruthy();
    expect(screen.getByText("Reading tracker · Kitsu")).toBeTruthy();
    expect(JSON.stringify({ ...localStorage })).not.toMatch(/kitsu-token|hunter22/);

    fireEvent.click(within(dialog()).getByRole("button", { name: "Disconnect" }));
    await waitFor(() => expect(keyring.held.has("tracker.kitsu")).toBe(false));
    expect(pill("Kitsu").textContent).toContain("Not connected");
  });

  it.each([
    ["Kitsu's wrong password", "Kitsu", "nope", "Kitsu didn't take that email and password."],
    [
      "MangaBaka's refused token",
      "MangaBaka",
      "bad-token",
      "MangaBaka didn't take that token. Check it and try again.",
    ],
  ])("shows %s under the form", async (_, site, secret, sentence) => {
    openManage("Connect a tracker…");
    if (site === "Kitsu") signIn(secret);
    else {
      fireEvent.click(pill("MangaBaka"));
      fireEvent.change(within(dialog()).getByLabelText("Access token"), { target: { value: secret } });
      fireEvent.click(within(dialog()).getByRole("button", { name: "Connect MangaBaka" }));
    }
    expect((await within(dialog()).findByRole("alert")).textContent).toBe(sentence);
    expect(keyring.held.size).toBe(0);
  });

  it("lists the series with their link states, filtered, and stops and resumes tracking one", async () => {
    kitsu.tokens.set("t", "77");
    localStorage.setItem("pagelin.kitsu.auth", JSON.stringify({ expiresAt: null, user: { id: "77", name: "Rin" } }));
    keyring.held.set("tracker.kitsu", JSON.stringify({ token: "t" }));
    await installAdapters(TRACKER_ADAPTERS);
    const series = ["Alpha", "Bravo", "Charlie"].map((title, i) => ({ id: `s${i}`, title, chapters: 10 }));
    setTrackedSeries(series);
    writeProgress({ "t:alpha": { read: 3, updatedAt: 1 }, "t:bravo": { read: 1, updatedAt: 1 } });
    setLink("kitsu", series[0], { id: 5, title: "Alpha Prime" } as never);
    const d = openManage("Manage…");
    const rows = () =>
      within(d)
        .getAllByRole("listitem")
        .map((li) => li.textContent);
    expect(within(d).getByRole("button", { name: "With progress 2" })).toBeTruthy();
    expect(rows().filter((t) => /read here/.test(t ?? ""))).toEqual([
      'AlphaAs "Alpha Prime" · 3 read hereChange…Stop',
      "BravoNot matched yet · 1 read hereFind…Stop",
    ]);
    expect(within(d).getByRole("button", { name: "Match 1 now" })).toBeTruthy();
    fireEvent.click(within(d).getAllByRole("button", { name: "Stop" })[0]);
    fireEvent.click(within(d).getByRole("button", { name: "Not tracked 1" }));
    fireEvent.click(within(d).getByRole("button", { name: "Track again" }));
    expect(within(d).getByRole("button", { name: "Not tracked 0" })).toBeTruthy();
  });

  it("finds a series on the site from its row and links it to the picked entry", async () => {
    kitsu.tokens.set("t", "77");
    kitsu.manga.set("41", {
      canonicalTitle: "Bravo Company",
      titles: {},
      subtype: "manga",
      startDate: "2011-01-01",
      chapterCount: 52,
    });
    localStorage.setItem("pagelin.kitsu.auth", JSON.stringify({ expiresAt: null, user: { id: "77", name: "Rin" } }));
    keyring.held.set("tracker.kitsu", JSON.stringify({ token: "t" }));
    await installAdapters(TRACKER_ADAPTERS);
    setTrackedSeries([{ id: "s1", title: "Bravo", chapters: 10 }]);
    writeProgress({ "t:bravo": { read: 1, updatedAt: 1 } });
    const d = openManage("Manage…");
    fireEvent.click(within(d).getByRole("button", { name: "Find…" }));
    const match = screen.getByRole("dialog", { name: "Find on Kitsu" });
    const row = await within(match).findByRole("button", { name: /Bravo Company/ });
    expect(row.textContent).toContain("manga · 2011 · 52 ch.");
    expect(kitsu.requests("GET", /^\/api\/edge\/manga$/)[0].query.get("filter[text]")).toBe("Bravo");
    fireEvent.change(within(match).getByLabelText("Search Kitsu"), { target: { value: "zzz" } });
    await within(match).findByText("Nothing on Kitsu by that name. Try the Japanese or romaji title.");
    fireEvent.change(within(match).getByLabelText("Search Kitsu"), { target: { value: "bravo" } });
    fireEvent.click(await within(match).findByRole("button", { name: /Bravo Company/ }));
    expect(screen.queryByRole("dialog", { name: "Find on Kitsu" })).toBeNull();
    expect(within(d).getAllByRole("listitem")[0].textContent).toContain('As "Bravo Company" · 1 read here');
    expect(within(d).getByRole("button", { name: "Change…" })).toBeTruthy();
  });
});

describe("the import dialog", () => {
  async function signedIn() {
    kitsu.tokens.set("t", "77");
    localStorage.setItem("pagelin.kitsu.auth", JSON.stringify({ expiresAt: null, user: { id: "77", name: "Rin" } }));
    keyring.held.set("tracker.kitsu", JSON.stringify({ token: "t" }));
    await installAdapters(TRACKER_ADAPTERS);
  }
  const openImport = (before = () => {}) => {
    const d = openManage("Manage…");
    fireEvent.click(within(d).getByRole("button", { name: /^Kitsu/ }));
    before();
    fireEvent.click(within(d).getByRole("button", { name: "Import from Kitsu…" }));
    return screen.getByRole("dialog", { name: "Import from Kitsu" });
  };

  it("offers what is further along there, leaves guesses and replaced statuses unticked, and applies the ticked", async () => {
    await signedIn();
    kitsu.manga.set("41", { canonicalTitle: "Bravo", titles: {}, chapterCount: 30 });
    kitsu.manga.set("42", { canonicalTitle: "Charlie", titles: {} });
    kitsu.entries.set("1", { attributes: { status: "current", progress: 6 }, user: "77", manga: "41" });
    kitsu.entries.set("2", { attributes: { status: "on_hold", progress: 4 }, user: "77", manga: "42" });
    setTrackedSeries([
      { id: "b", title: "Bravo", chapters: 10 },
      { id: "c", title: "Charlie", chapters: 10 },
    ]);
    writeProgress({ "t:bravo": { read: 1, updatedAt: 1 } });
    writeAllUnits({ "t:bravo": { seq: 1, len: 10, at: 1 } });
    setTrackingCatalogue([
      { id: "cat-b", title: "Bravo" },
      { id: "cat-c", title: "Charlie" },
    ]);
    importBulk({ status: { "cat-b": "completed" } });
    const d = openImport();
    const progress = await within(d).findByRole("region", { name: "Reading progress" });
    const ticks = (region: HTMLElement) =>
      within(region)
        .getAllByRole("listitem")
        .map((li) => [li.textContent, within(li).getByRole<HTMLInputElement>("checkbox").checked]);
    expect(ticks(progress)).toEqual([
      ["Bravo1 → 6 of 10 read · ch. 6 there", true],
      ["Charlie0 → 4 of 10 read · ch. 4 there ≈ guessed", false],
    ]);
    expect(ticks(within(d).getByRole("region", { name: "Reading status" }))).toEqual([
      ["BravoCompleted → Reading", false],
      ["CharlieOn Hold", true],
    ]);
    fireEvent.click(within(d).getByRole("button", { name: "Import 2" }));
    await within(d).findByText("Imported from Kitsu");
    expect(
      within(d).getByText("1 series moved forward in your library · 1 reading statuses set in Collections"),
    ).toBeTruthy();
    expect([readProgress()["t:bravo"].read, readProgress()["t:charlie"]?.read]).toEqual([6, undefined]);
    expect(collectionsData().status).toEqual({ "cat-b": "completed", "cat-c": "onhold" });
  });

  it.each([
    ["an empty list", 200, "Nothing new to import"],
    ["a site failing", 500, "Couldn't reach Kitsu"],
  ])("with %s says %s", async (_, status, text) => {
    await signedIn();
    const d = openImport(() => status !== 200 && kitsu.script({ status, body: { errors: [] } }));
    await within(d).findByText(text);
    expect(within(d).queryByRole("button", { name: /^Import \d/ })).toBeNull();
  });
});

describe("the Tracking sheet", () => {
  const series = { id: "s1", title: "Bravo", chapters: 30 };

  it("edits the entry on the site: a completed status fills its date and count, and removing asks first", async () => {
    kitsu.tokens.set("t", "77");
    kitsu.manga.set("41", { canonicalTitle: "Bravo", titles: {}, chapterCount: 30, status: "finished" });
    kitsu.entries.set("5", { attributes: { status: "current", progress: 6 }, user: "77", manga: "41" });
    localStorage.setItem("pagelin.kitsu.auth", JSON.stringify({ expiresAt: null, user: { id: "77", name: "Rin" } }));
    keyring.held.set("tracker.kitsu", JSON.stringify({ token: "t" }));
    await installAdapters(TRACKER_ADAPTERS);
    setLink("kitsu", series, { id: "41", title: "Bravo" } as never);
    render(<TrackingSheet series={series} onClose={() => {}} />);
    const d = screen.getByRole("dialog", { name: "Tracking" });
    expect(within(d).getByRole("tab", { name: "Kitsu" }).getAttribute("aria-selected")).toBe("true");
    const status = await within(d).findByLabelText<HTMLSelectElement>("Status");
    expect(within(d).getByText("Finished · 30 ch.")).toBeTruthy();
    expect(within(d).getByLabelText<HTMLInputElement>("Chapters").value).toBe("6");
    expect(within(d).queryByLabelText("Volumes")).toBeNull();
    fireEvent.change(status, { target: { value: "completed" } });
    await within(d).findByText("Saved to Kitsu");
    expect(kitsu.entries.get("5")?.attributes).toMatchObject({ status: "completed", progress: 30 });
    expect(within(d).getByLabelText<HTMLInputElement>("Chapters").value).toBe("30");
    const chapters = within(d).getByLabelText<HTMLInputElement>("Chapters");
    fireEvent.change(chapters, { target: { value: "99" } });
    fireEvent.blur(chapters);
    expect(chapters.value).toBe("30");
    fireEvent.click(within(d).getByRole("button", { name: "Fewer chapters" }));
    await waitFor(() => expect(kitsu.entries.get("5")?.attributes).toMatchObject({ progress: 29 }));

    fireEvent.click(within(d).getByRole("button", { name: "Remove from list" }));
    expect(within(d).getByText("Remove from your Kitsu list?")).toBeTruthy();
    fireEvent.click(within(d).getByRole("button", { name: "Keep" }));
    expect(kitsu.entries.has("5")).toBe(true);
    fireEvent.click(within(d).getByRole("button", { name: "Remove from list" }));
    fireEvent.click(within(d).getByRole("button", { name: "Remove" }));
    await within(d).findByText("Not on your list");
    expect(kitsu.entries.has("5")).toBe(false);
    expect(within(d).getByRole("button", { name: "Add as Reading" })).toBeTruthy();

    fireEvent.click(within(d).getByRole("button", { name: "Stop tracking" }));
    expect(
      within(d).getByText("You stopped tracking this series on Kitsu: reading it doesn't update your list there."),
    ).toBeTruthy();
  });

  it("offers the Plugins view with no tracker connected", () => {
    let went = 0;
    render(<TrackingSheet series={series} onClose={() => {}} goPlugins={() => went++} />);
    fireEvent.click(screen.getByRole("button", { name: "Connect a tracker in Plugins" }));
    expect(went).toBe(1);
  });
});

describe("the series page's chips", () => {
  it("shows a linked site's progress, finds an unlinked series once, and hides when the site's chips are off", async () => {
    kitsu.tokens.set("t", "77");
    kitsu.manga.set("41", { canonicalTitle: "Bravo", titles: {}, slug: "bravo" });
    localStorage.setItem("pagelin.kitsu.auth", JSON.stringify({ expiresAt: null, user: { id: "77", name: "Rin" } }));
    keyring.held.set("tracker.kitsu", JSON.stringify({ token: "t" }));
    await installAdapters(TRACKER_ADAPTERS);
    const series = { id: "s1", title: "Bravo", chapters: 10 };
    const { unmount } = render(<TrackerChips series={series} />);
    expect((await screen.findByRole("button", { name: "Kitsu" })).title).toBe("Open on kitsu.app");
    expect(kitsu.requests("GET", /^\/api\/edge\/manga$/)).toHaveLength(1);
    unmount();
    localStorage.setItem(
      "pagelin.kitsu.sent",
      JSON.stringify({ "t:bravo": { id: 41, progress: 3, volumes: 0, status: "reading", at: 1 } }),
    );
    const again = render(<TrackerChips series={series} />);
    expect(screen.getByRole("button", { name: "Kitsu · ch. 3" })).toBeTruthy();
    expect(kitsu.requests("GET", /^\/api\/edge\/manga$/)).toHaveLength(1);
    setTrackerPrefs("kitsu", { chip: false });
    await waitFor(() => expect(screen.queryByRole("button", { name: /^Kitsu/ })).toBeNull());
    again.unmount();
  });
});

describe("the texts", () => {
  it.each([
    [59_000, "just now"],
    [90_000, "2 min ago"],
    [59 * 60_000, "59 min ago"],
    [5.4 * 3600_000, "5 h ago"],
    [36 * 3600_000, "2 d ago"],
  ])("an age of %i ms reads %s", (ms, text) => expect(ageText(0, ms)).toBe(text));

  it.each([
    [null, "Not matched yet"],
    [{ id: null, title: "", how: "off", at: 0 }, "Not tracked"],
    [{ id: 1, title: "Harbor Lights!", how: "search", at: 0 }, "Matched"],
    [{ id: 1, title: "Harbor Lights", how: "manual", at: 0 }, "Picked by you"],
    [{ id: 1, title: "Minato", how: "manual", at: 0 }, 'As "Minato"'],
    [{ id: null, title: "", how: "none", at: 0 }, "Not found"],
  ] as const)("a link %j reads %s", (link, text) => expect(linkText(link, "Harbor Lights")).toBe(text));

  it.each([
    [null, "Kitsu"],
    [{ progress: 0, volumes: 0 }, "Kitsu"],
    [{ progress: 12 }, "Kitsu · ch. 12"],
    [{ progress: 12, volumes: 3 }, "Kitsu · ch. 12 · vol. 3"],
  ])("a chip for %j reads %s", (at, text) => expect(chipText("Kitsu", at)).toBe(text));
});
