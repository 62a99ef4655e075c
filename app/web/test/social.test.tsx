// The Social page and the Rankings dialog: popular series merged with the catalogue, the age and place texts,
// answers that lie, and the page against the local stand-in (the cache, the minute's refresh while shown, a
// failed refresh keeping the data, section errors), the dialog's boards and the room code field.
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { keepAccountToken } from "../src/account/token";
import type { CatalogueSeries } from "../src/catalog/types";
import { Features } from "./fakes/features";
import { choosePeriod, mergePopular } from "../src/social/popular";
import { readOnline, readRankings } from "../src/profiles/records";
import type { PopularRow } from "../src/profiles/types";
import { fromRankings } from "../src/social/records";
import { cleanRoomCode, recentlyRead } from "../src/social/startRoom";
import { agoText, ownPlace, passText } from "../src/social/texts";
import type { TogetherEntry } from "../src/social/togetherEntry";
import SocialView, { withoutSelf } from "../src/views/social/SocialView";
import { RankingsDialog } from "../src/views/social/RankingsDialog";
import { TogetherSection } from "../src/views/social/TogetherSection";
import { fakeAccount } from "./fakeAccount";
import { until } from "./fakes/until";
import { USER, withFakeService } from "./fakes/withService";
import { routeShellFetch } from "./fakes/shellFetch";
import { bridge } from "./fakeBridge";

const row = (title: string, readers: number, searches: number, id: string | null = null): PopularRow => ({
  id,
  title,
  readers,
  searches,
});
const CATALOGUE: CatalogueSeries[] = [
  { id: "h1", title: "Harbor Lights", altTitles: ["Minato no Akari"] },
  { id: "m2", title: "Moon Garden" },
  { id: "s3", title: "Salt & Stone" },
];

describe("popular series", () => {
  it("merges one series' rows found by id, by title key and by name, and orders by readers × 3 + searches", () => {
    const merged = mergePopular(
      [
        row("Moon Garden", 4, 0, "m2"), // 12
        row("harbor lights!", 2, 1), // by title key
        row("x", 1, 0, "h1"), // by id
        row("Minato no Akari", 0, 4), // by an alternative title: Harbor Lights has 3 readers, 5 searches = 14
        row("Salt & Stone Vol. 3", 0, 13), // by the name matcher: 13
      ],
      CATALOGUE,
    );
    expect(merged.map((p) => [p.id, p.title, p.readers, p.searches])).toEqual([
      ["h1", "Harbor Lights", 3, 5],
      ["s3", "Salt & Stone", 0, 13],
      ["m2", "Moon Garden", 4, 0],
    ]);
  });

  it("drops unmatched rows when there is a catalogue, and merges them by title key without one", () => {
    const rows = [row("Unknown Tale", 1, 0), row("unknown tale", 2, 2), row("Harbor Lights", 1, 0)];
    expect(mergePopular(rows, CATALOGUE).map((p) => p.title)).toEqual(["Harbor Lights"]);
    expect(mergePopular(rows, []).map((p) => [p.title, p.readers, p.searches])).toEqual([
      ["Unknown Tale", 3, 2],
      ["Harbor Lights", 1, 0],
    ]);
  });

  it.each([
    [5, 6, "month"],
    [5, 5, "week"],
    [6, 9, "week"],
    [0, 1, "month"],
  ])("with %i series this week and %i this month shows the %s", (week, month, which) => {
    expect(choosePeriod(Array(week).fill(0), Array(month).fill(0))).toBe(which);
  });
});

describe("texts", () => {
  const NOW = Date.parse("2026-03-10T12:00:00Z");
  it.each([
    [30_000, "1 min ago"],
    [59 * 60_000, "59 min ago"],
    [60 * 60_000, "1 hour ago"],
    [2 * 3600_000 + 5, "2 hours ago"],
    [30 * 3600_000, "yesterday"],
    [3 * 86_400_000 + 1, "3 days ago"],
    [-5_000, "1 min ago"],
  ])("%i ms ago reads %s", (ago, text) => {
    expect(agoText(NOW - ago, NOW)).toBe(text);
  });

  it("tells how many more pass the rank above, from the answer's own row or the rows", () => {
    expect(passText({ rank: 5, value: 88, above: 99 })).toBe("12 more to pass #4");
    expect(passText({ rank: 1, value: 500, above: null })).toBe("You're leading");
    expect(passText({ rank: 3, value: 7, above: null })).toBe("");
    const rows = [
      { rank: 1, name: "ana", imageUrl: "", value: 40, hasProfile: true },
      { rank: 2, name: "mika", imageUrl: "", value: 40, hasProfile: true },
    ];
    // Level with the reader above still needs one more.
    expect(passText(ownPlace(rows, null, "mika")!)).toBe("1 more to pass #1");
    expect(ownPlace(rows, { rank: 9, value: 1, above: 2 }, "zoe")).toEqual({ rank: 9, value: 1, above: 2 });
  });

  it("cleans a typed room code to upper-case letters and digits, 8 at most", () => {
    expect(cleanRoomCode("ab-12 cd")).toBe("AB12CD");
    expect(cleanRoomCode("abcd efgh ijk")).toBe("ABCDEFGH");
    expect(cleanRoomCode("é✓")).toBe("");
  });

  it("offers the 5 series read last (6 without a library), as the library names them", () => {
    const recent = ["G", "F", "E", "e!", "D", "C", "B", "A"].map((title, i) => ({
      key: `t:${title}`,
      title,
      read: 1,
      chapterIndex: 0,
      updatedAt: 100 - i,
    }));
    const library = [
      { id: "1", title: "g", author: "", genre: "", kanji: "", bg: "", vols: 1, chapters: 1, read: 0, status: "" },
    ];
    expect(recentlyRead(recent, library).map((r) => r.title)).toEqual(["g", "F", "E", "D", "C"]);
    expect(recentlyRead(recent, []).map((r) => r.title)).toEqual(["G", "F", "E", "D", "C", "B"]);
  });
});

describe("answers that lie", () => {
  it("ranks only rows with a name and a numeric rank, in rank order", () => {
    const answer = readRankings({
      rows: [
        { rank: "1", name: "a", value: 3 },
        { rank: 3, name: "c", value: "3" },
        { rank: 2, name: "", value: 1 },
        { rank: 2, name: "b", value: 5 },
      ],
      me: { rank: "x" },
    });
    expect(fromRankings(answer)).toEqual({
      rows: [
        { rank: 2, name: "b", imageUrl: null, value: 5, hasProfile: true },
        { rank: 3, name: "c", imageUrl: null, value: 0, hasProfile: true },
      ],
      me: null,
    });
  });

  it("leaves the user's own name out of the online lists even when the service lists it", () => {
    const online = readOnline({
      rows: [{ username: "Mika" }, { username: "ana" }],
      recent: [{ username: "mika", at: 1 }],
    });
    expect(withoutSelf(online, "mika")).toEqual({ rows: [online.rows[1]], recent: [] });
  });
});

const fake = withFakeService();

describe("the Social page", () => {
  const NOW = Date.parse("2026-03-10T12:00:00Z");
  let online: unknown;
  let rooms: unknown;
  beforeEach(async () => {
    await keepAccountToken(fake.service.signIn(USER, "tok-u1"));
    online = {
      rows: [
        { username: "ana", reading: { id: "h1", title: "Harbor Lights" }, friend: true },
        { username: "mika" },
        { username: "ben", following: true },
      ],
      recent: [{ username: "cho", at: NOW - 2 * 3600_000 }],
    };
    rooms = { rooms: [] };
    fake.service.route("GET /api/profile/online", () => ({ body: online }));
    fake.service.route("GET /together/rooms", () => ({ body: rooms }));
    fake.service.profiles.popular = { 7: [{ id: "m2", title: "Moon Garden", readers: 2, searches: 0 }] };
    fake.service.profiles.rankings = {
      chapters: {
        rows: [1, 2, 3, 4, 5, 6].map((n) => ({ rank: n, name: `r${n}`, value: 200 - n * 10 })),
        me: { rank: 9, value: 100, above: 111 },
      },
    };
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "Date"] });
    vi.setSystemTime(NOW);
  });
  afterEach(() => vi.useRealTimers());

  const openView = vi.fn();
  const openReader = vi.fn();
  const openRankings = vi.fn();
  function View({ signedIn = true }: { signedIn?: boolean }) {
    const given = {
      account: fakeAccount(signedIn ? USER : null),
      profile: signedIn ? { me: { username: "mika" } } : undefined,
      community: { openReader, openRankings },
      catalogue: { list: CATALOGUE },
      library: { library: { series: [] } },
      nav: { openView },
    };
    return (
      <Features given={given}>
        <SocialView />
      </Features>
    );
  }
  const gets = (path: string) => fake.service.requests(`GET ${path}`).length;
  const section = (name: string) => screen.getByRole("region", { name });

  it("shows who is online, the summary, popular series and the boards with the own place", async () => {
    render(<View />);
    const online = section("Online now");
    await within(online).findByText("ana");
    expect(screen.getByText("2 readers online · 3 readers this week")).toBeTruthy();
    expect(within(online).getByText("friend")).toBeTruthy();
    expect(within(online).getByText("following")).toBeTruthy();
    expect(within(online).getByText("Active 2 hours ago")).toBeTruthy();
    expect(within(online).queryByText("mika")).toBeNull();
    fireEvent.click(within(online).getByRole("button", { name: "ben" }));
    expect(openReader).toHaveBeenCalledWith("ben");
    fireEvent.click(within(online).getByText("Reading Harbor Lights"));
    expect(openView).toHaveBeenCalledWith("discover");
    await within(section("Popular on Pagelin")).findByText("Moon Garden");
    // The 7-day list is asked without `days`, the 30-day one with it.
    expect(
      fake.service
        .requests("GET /api/profile/popular")
        .map((r) => r.query.get("days"))
        .sort(),
    ).toEqual(["30", null]);
    const most = await within(section("Rankings")).findByRole("group", { name: "Most read" });
    await within(most).findByText("r5");
    expect(within(most).queryByText("r6")).toBeNull();
    expect(most.querySelector(".pln-social-place")?.textContent).toBe("#9 100 chapters · 12 more to pass #8");
    fireEvent.click(within(most).getByRole("button", { name: "See all" }));
    expect(openRankings).toHaveBeenCalledWith("chapters");
    const finished = within(section("Rankings")).getByRole("group", { name: "Most finished" });
    await within(finished).findByText("Nobody's here yet. Read a little and you could be first.");
    expect(within(finished).getByText("You're not on this board yet.")).toBeTruthy();
  });

  it("refreshes every minute only while shown, keeps the data through a failed refresh, and shows it at once again", async () => {
    const view = render(<View />);
    await within(section("Online now")).findByText("ana");
    await until(() => gets("/together/rooms") === 1 && gets("/api/profile/rankings") === 3, "the first load");
    fake.service.script("GET /api/profile/online", { status: 500, body: { detail: "down" } });
    await act(() => vi.advanceTimersByTimeAsync(60_000));
    await until(() => gets("/api/profile/online") === 2, "the refresh");
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(within(section("Online now")).getByText("ana")).toBeTruthy();
    expect(screen.queryByText(/Couldn't load/)).toBeNull();
    view.unmount();
    await act(() => vi.advanceTimersByTimeAsync(180_000));
    expect(gets("/api/profile/online")).toBe(2);
    // Opened again: the kept data at once, then one refresh.
    online = { rows: [{ username: "dee" }], recent: [] };
    render(<View />);
    expect(within(section("Online now")).getByText("ana")).toBeTruthy();
    await within(section("Online now")).findByText("dee");
    expect(gets("/api/profile/online")).toBe(3);
  });

  it("says a section failed with Try again, and the rest of the page still works", async () => {
    fake.service.script("GET /api/profile/online", { status: 500 });
    fake.service.script("GET /together/rooms", { status: 502 });
    render(<View />);
    const online = section("Online now");
    await within(online).findByText("Couldn't load who's online. Try again in a moment.");
    await within(section("Public rooms")).findByText("Couldn't load public rooms. Try again in a moment.");
    await within(section("Popular on Pagelin")).findByText("Moon Garden");
    fireEvent.click(within(online).getByRole("button", { name: "Try again" }));
    await within(online).findByText("ana");
  });

  it("with the site away says so once, calmly, and each section waits in one state", async () => {
    // Nothing listens on port 1: every request fails as an unreachable site does.
    routeShellFetch(bridge, () => "http://127.0.0.1:1");
    render(<View />);
    const line = await screen.findByRole("status");
    await until(() => line.textContent?.includes("Read Together") ?? false, "every list to fail");
    expect(line.textContent).toMatch(
      /^The Pagelin site.* and Read Together can't be reached right now, so who's online, public rooms, popular series and rankings can't be shown\. They come back on their own\.$/,
    );
    expect(screen.queryAllByRole("alert")).toEqual([]);
    expect(document.body.textContent).not.toMatch(
      /Check your connection|request failed|Couldn't connect|Nobody else online|No public rooms/,
    );
    for (const name of ["Online now", "Popular on Pagelin", "Rankings"])
      expect(within(section(name)).getAllByText("Shows here once it can be reached.")).toHaveLength(1);
    expect(screen.queryByRole("region", { name: "Public rooms" })).toBeNull();
  });

  it("stays usable with 10,000 readers online", async () => {
    online = {
      rows: Array.from({ length: 10_000 }, (_, i) => ({ username: `reader${i}` })),
      recent: [],
    };
    render(<View />);
    await within(section("Online now")).findByText("reader0");
    expect(screen.getByText("10,000 readers online · 10,000 readers this week")).toBeTruthy();
    expect(within(section("Online now")).getAllByRole("listitem").length).toBeLessThan(1000);
    expect(within(section("Online now")).getByRole("button", { name: "Show more" })).toBeTruthy();
  });

  it("asks signed-out users to sign in to show up and to see their place", async () => {
    render(<View signedIn={false} />);
    await within(section("Online now")).findByText("ana");
    expect(section("Online now").textContent).toContain("Sign in to show up here and follow other readers.");
    await within(section("Rankings")).findByText("r1");
    expect(within(section("Rankings")).getAllByText("to see your place.")).toHaveLength(3);
  });
});

describe("the Rankings dialog", () => {
  beforeEach(async () => {
    await keepAccountToken(fake.service.signIn(USER, "tok-u1"));
    fake.service.profiles.rankings = {
      chapters: {
        rows: [1, 2, 3, 4].map((n) => ({ rank: n, name: `r${n}`, value: 50 - n })),
        me: { rank: 7, value: 30, above: 41 },
      },
    };
    fake.service.leaderboard["all:edits"] = [
      { name: "fixer", rank: 1, edits: 12, has_profile: false },
      { name: "mika", rank: 2, edits: 1, has_profile: true },
    ];
  });

  it("stands the top 3 on a podium (2nd, 1st, 3rd), lists the rest, and shows the own place", async () => {
    const openProfile = vi.fn();
    render(<RankingsDialog board="chapters" ownName="mika" onClose={() => {}} openProfile={openProfile} />);
    const podium = await screen.findByRole("list", { name: "Podium" });
    expect(
      within(podium)
        .getAllByRole("listitem")
        .map((li) => li.querySelector(".pln-social-name")?.textContent),
    ).toEqual(["r2", "r1", "r3"]);
    expect(screen.getByRole("heading", { name: "Most read · This month · top 50" })).toBeTruthy();
    expect(screen.getByRole("group", { name: "Your place" }).textContent).toBe(
      "Your place#730 chapters12 more to pass #6",
    );
    fireEvent.click(within(podium).getByRole("button", { name: "r1" }));
    expect(openProfile).toHaveBeenCalledWith("r1");
  });

  it("moves between boards with the keys, reads catalogue boards from the leaderboard, and says what is empty", async () => {
    const onClose = vi.fn();
    render(<RankingsDialog board="chapters" ownName="mika" onClose={onClose} openProfile={() => {}} />);
    await screen.findByRole("list", { name: "Podium" });
    const tab = (name: string) => screen.getByRole("tab", { name });
    fireEvent.keyDown(tab("Most read"), { key: "End" });
    expect(tab("Most badges").getAttribute("aria-selected")).toBe("true");
    await screen.findByText("Nobody has a badge yet. See which ones you can earn on your profile.");
    expect(screen.getByRole("heading", { name: "Most badges · All time · top 50" })).toBeTruthy();
    fireEvent.keyDown(tab("Most badges"), { key: "ArrowDown" });
    expect(tab("Most read").getAttribute("aria-selected")).toBe("true");
    fireEvent.keyDown(tab("Most read"), { key: "ArrowUp" });
    fireEvent.keyDown(tab("Most badges"), { key: "ArrowUp" });
    expect(tab("Most fixes").getAttribute("aria-selected")).toBe("true");
    fireEvent.click(screen.getByRole("button", { name: "All time" }));
    await screen.findByText("fixer");
    // A catalogue name opens a profile only when it has one; the own row says "you" and leads nobody.
    expect(screen.queryByRole("button", { name: "fixer" })).toBeNull();
    expect(screen.getByRole("group", { name: "Your place" }).textContent).toBe("Your place#21 fix12 more to pass #1");
    fake.service.script("GET /api/contrib/leaderboard", { status: 500 });
    fireEvent.click(screen.getByRole("button", { name: "This month" }));
    await screen.findByText("Couldn't load this ranking. Try again in a moment.");
    fireEvent.keyDown(tab("Most fixes"), { key: "Escape" });
    expect(onClose).toHaveBeenCalled();
  });
});

describe("joining a friend's room", () => {
  it("cleans the typed code, shows Joining… and the failure under the form", async () => {
    let fail!: (e: Error) => void;
    const entry: TogetherEntry = {
      savedCode: null,
      join: vi.fn(() => new Promise<void>((_, reject) => (fail = reject))),
      rejoin: vi.fn(),
      start: vi.fn(() => ""),
      joinPublic: vi.fn(),
    };
    render(<TogetherSection entry={entry} recent={[]} library={[]} rooms={0} showRooms={() => {}} />);
    const field = screen.getByRole("textbox", { name: "Room code" }) as HTMLInputElement;
    fireEvent.change(field, { target: { value: "ab-12 cd" } });
    expect(field.value).toBe("AB12CD");
    fireEvent.click(screen.getByRole("button", { name: "Join room" }));
    expect(entry.join).toHaveBeenCalledWith("AB12CD");
    expect(screen.getByRole("button", { name: "Joining…" })).toBeTruthy();
    await act(async () => fail(new Error("No room with that code. Check it with the host.")));
    expect(screen.getByRole("alert").textContent).toBe("No room with that code. Check it with the host.");
    expect(screen.getByText("Add a series to your library to start a room on it.")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Rejoin" })).toBeNull();
  });

  it("starts a room on a recent series or one picked from the library by title key, with the keys", () => {
    const entry: TogetherEntry = {
      savedCode: "AB12CD",
      join: vi.fn(() => Promise.resolve()),
      rejoin: vi.fn(() => Promise.resolve()),
      start: vi.fn(() => ""),
      joinPublic: vi.fn(),
    };
    const series = (title: string) => ({
      id: title,
      title,
      author: "",
      genre: "",
      kanji: "",
      bg: "",
      vols: 1,
      chapters: 1,
      read: 0,
      status: "",
    });
    const library = ["Moon Garden", "Harbor Lights", "Hárbor Tales", "Zebra"].map(series);
    render(
      <TogetherSection
        entry={entry}
        recent={[{ title: "Zebra", series: library[3] }]}
        library={library}
        rooms={2}
        showRooms={() => {}}
      />,
    );
    fireEvent.click(screen.getByRole("button", { name: "Rejoin" }));
    expect(entry.rejoin).toHaveBeenCalledOnce();
    fireEvent.click(screen.getByRole("button", { name: "Zebra" }));
    expect(entry.start).toHaveBeenLastCalledWith({ title: "Zebra", series: library[3] });
    fireEvent.click(screen.getByRole("button", { name: "Another series" }));
    const find = screen.getByRole("combobox", { name: "Find a series in your library" });
    fireEvent.change(find, { target: { value: "harbor" } });
    expect(screen.getAllByRole("option").map((o) => o.textContent)).toEqual(["Harbor Lights", "Hárbor Tales"]);
    fireEvent.keyDown(find, { key: "ArrowDown" });
    fireEvent.keyDown(find, { key: "Enter" });
    expect(entry.start).toHaveBeenLastCalledWith({ title: "Hárbor Tales", series: library[2] });
    expect(screen.queryByRole("combobox")).toBeNull();
  });
});
