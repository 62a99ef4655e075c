// Other readers against the local stand-in: the reader search, the follow button, another reader's profile
// (private, locked, failing, hostile) and the follow lists.
import { act, fireEvent, render, renderHook, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { keepAccountToken } from "../src/account/token";
import { ActivitySection } from "../src/views/profile/ActivitySection";
import { readerCard, readPercent } from "../src/community/cardModel";
import { dayKey } from "../src/community/cardText";
import { ProfilePicture } from "../src/views/shared/ProfilePicture";
import { readReaderProfile } from "../src/profiles/records";
import { FollowButton, followLabel } from "../src/views/profile/FollowButton";
import { FollowListDialog } from "../src/views/profile/FollowListDialog";
import { ProfileCard } from "../src/views/profile/ProfileCard";
import type { ReaderContext } from "../src/community/communityApi";
import { ReaderProfileBody } from "../src/views/profile/ReaderProfileBody";
import { ReaderSearch } from "../src/views/shared/ReaderSearch";
import { ToastProvider } from "../src/controls/toasts";
import { useCommunityRoot } from "../src/views/profile/useCommunityRoot";
import { fakeAccount } from "./fakeAccount";
import { bridge } from "./fakeBridge";
import { until } from "./fakes/until";
import { USER, withFakeService } from "./fakes/withService";

const fake = withFakeService();
beforeEach(async () => {
  await keepAccountToken(fake.service.signIn(USER, "tok-u1"));
});

const ctx = (over: Partial<ReaderContext> = {}): ReaderContext => ({
  signedIn: true,
  userId: USER.id,
  showSignIn: vi.fn(),
  coverOf: () => "",
  onOpenList: vi.fn(),
  ...over,
});
const withToasts = (ui: React.ReactNode) => render(<ToastProvider>{ui}</ToastProvider>);
const searches = () => fake.service.requests().filter((r) => r.path === "/api/profile/search");
const status = () => document.querySelector<HTMLElement>('.pln-sr-only[role="status"]')?.textContent ?? "";

describe("the reader search", () => {
  beforeEach(() => {
    fake.service.route("GET /api/profile/search", (req) =>
      req.query.get("q") === "zz"
        ? { body: { results: [] } }
        : req.query.get("q") === "err"
          ? { status: 500, raw: "<html>oops</html>" }
          : {
              body: {
                results: [
                  { username: "nina", image_url: null },
                  { username: "nico", image_url: 7 },
                  { username: "<b>nix</b>" },
                  { nope: true },
                ],
              },
            },
    );
  });

  it("waits for two characters, lists the answer as text, and moves with Up, Down and Enter", async () => {
    const onOpen = vi.fn();
    render(<ReaderSearch onOpen={onOpen} />);
    const box = screen.getByRole("combobox", { name: "Find a reader by username" });
    box.focus();
    fireEvent.change(box, { target: { value: " n " } });
    fireEvent.change(box, { target: { value: "ni" } });
    expect(screen.getByText("Searching…")).toBeTruthy();
    await screen.findByRole("option", { name: "nina" });
    expect(searches().map((r) => r.query.get("q"))).toEqual(["ni"]);
    expect(searches()[0].headers.authorization).toBeUndefined();
    const names = screen.getAllByRole("option").map((o) => o.textContent);
    expect(names).toEqual(["nina", "nico", "<b>nix</b>"]);
    expect(document.querySelector(".pln-rs-list b")).toBeNull();
    for (const [key, sel] of [
      ["ArrowDown", 0],
      ["ArrowDown", 1],
      ["ArrowUp", 0],
      ["ArrowUp", 2],
      ["ArrowDown", 0],
    ] as const) {
      fireEvent.keyDown(box, { key });
      expect(screen.getAllByRole("option")[sel].getAttribute("aria-selected")).toBe("true");
    }
    fireEvent.keyDown(box, { key: "ArrowDown" });
    fireEvent.keyDown(box, { key: "Enter" });
    expect(onOpen).toHaveBeenCalledWith("nico");
  });

  it.each([
    ["zz", "No public profile with that name."],
    ["err", "Press Enter to open err's profile."],
  ])("says so when %s finds nothing or fails, and Enter opens the typed name", async (q, text) => {
    const onOpen = vi.fn();
    render(<ReaderSearch onOpen={onOpen} />);
    const box = screen.getByRole("combobox");
    box.focus();
    fireEvent.change(box, { target: { value: q } });
    await screen.findByText(text);
    fireEvent.keyDown(box, { key: "Escape" });
    expect(screen.queryByRole("listbox")).toBeNull();
    fireEvent.keyDown(box, { key: "Enter" });
    expect(onOpen).toHaveBeenCalledWith(q);
  });

  it("asks 250 ms after the last key, once", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      render(<ReaderSearch onOpen={vi.fn()} />);
      const box = screen.getByRole("combobox");
      box.focus();
      fireEvent.change(box, { target: { value: "ni" } });
      await vi.advanceTimersByTimeAsync(200);
      fireEvent.change(box, { target: { value: "nin" } });
      await vi.advanceTimersByTimeAsync(249);
      expect(bridge.callsOf("plugin:http|fetch")).toHaveLength(0);
      await vi.advanceTimersByTimeAsync(1);
      // The request itself runs on the real clock.
      vi.useRealTimers();
      await until(() => searches().length === 1, "the search");
      expect(searches()[0].query.get("q")).toBe("nin");
      await screen.findByRole("option", { name: "nina" });
    } finally {
      vi.useRealTimers();
    }
  });

  it("sends nothing and opens nothing for one character", () => {
    const onOpen = vi.fn();
    render(<ReaderSearch onOpen={onOpen} />);
    const box = screen.getByRole("combobox");
    fireEvent.change(box, { target: { value: "n" } });
    fireEvent.keyDown(box, { key: "Enter" });
    expect(onOpen).not.toHaveBeenCalled();
    expect(screen.queryByText("Searching…")).toBeNull();
    expect(searches()).toEqual([]);
  });
});

describe("the follow button", () => {
  it.each([
    [false, {}, "Sign in to follow"],
    [true, {}, "Follow"],
    [true, { followed_by: true }, "Follow back"],
    [true, { following: true }, "Following"],
    [true, { following: true, followed_by: true, friends: true }, "Following"],
  ])("signed in %s with %o reads %s", (signedIn, relation, label) => {
    expect(followLabel(signedIn, relation)).toBe(label);
  });

  it.each([
    ["Follow back", {}, "PUT", { following: true, followed_by: true, friends: true }, "You and a b+c are now friends."],
    ["Follow", {}, "PUT", { following: true }, "You're following a b+c."],
    ["Following", { following: true }, "DELETE", {}, "You stopped following a b+c."],
  ])("%s sends %s to the encoded name and announces the outcome", async (label, start, method, relation, said) => {
    const initial = label === "Follow back" ? { followed_by: true } : start;
    fake.service.route(`${method} /api/profile/follow/:name`, () => ({
      body: { relation, counts: { followers: 1, following: 2, friends: 0 } },
    }));
    const onChange = vi.fn();
    withToasts(<FollowButton name="a b+c" relation={initial} signedIn showSignIn={vi.fn()} onChange={onChange} />);
    fireEvent.click(screen.getByRole("button", { name: label }));
    await until(() => onChange.mock.calls.length > 0, "the follow answer");
    const sent = fake.service.requests().filter((r) => r.path.startsWith("/api/profile/follow/"));
    expect(sent.map((r) => `${r.method} ${r.path}`)).toEqual([`${method} /api/profile/follow/a%20b%2Bc`]);
    expect(onChange).toHaveBeenCalledWith(
      { following: false, followed_by: false, friends: false, ...relation },
      { followers: 1, following: 2, friends: 0 },
    );
    await until(() => status() === said, "the announcement");
  });

  it("shows a failure as an error toast and asks for sign-in when signed out", async () => {
    fake.service.route("PUT /api/profile/follow/:name", () => ({
      status: 429,
      body: { detail: "Slow down a little." },
    }));
    const onChange = vi.fn();
    const showSignIn = vi.fn();
    const { rerender } = withToasts(
      <FollowButton name="ren" relation={{}} signedIn showSignIn={showSignIn} onChange={onChange} />,
    );
    fireEvent.click(screen.getByRole("button", { name: "Follow" }));
    await screen.findByText("Slow down a little.");
    expect(onChange).not.toHaveBeenCalled();
    rerender(
      <ToastProvider>
        <FollowButton name="ren" relation={{}} signedIn={false} showSignIn={showSignIn} onChange={onChange} />
      </ToastProvider>,
    );
    fireEvent.click(screen.getByRole("button", { name: "Sign in to follow" }));
    expect(showSignIn).toHaveBeenCalledOnce();
  });
});

describe("another reader's profile", () => {
  it("fetches a locked profile again once following makes a friendship, and again when it ends", async () => {
    let friends = false;
    fake.service.route("GET /api/profile/u/:name", (req) => ({
      body: friends
        ? {
            username: req.params.name,
            relation: { following: true, followed_by: true, friends: true },
            stats: { chapters: 3 },
          }
        : { username: req.params.name, relation: { followed_by: true }, locked: true },
    }));
    fake.service.route("PUT /api/profile/follow/:name", () => {
      friends = true;
      return { body: { relation: { following: true, followed_by: true, friends: true }, counts: { followers: 1 } } };
    });
    fake.service.route("DELETE /api/profile/follow/:name", () => {
      friends = false;
      return { body: { relation: { followed_by: true }, counts: { followers: 0 } } };
    });
    withToasts(<ReaderProfileBody name="ren" variant="full" ctx={ctx()} />);
    expect(screen.getByText("Loading ren's profile…")).toBeTruthy();
    await screen.findByText("This profile is private. Readers who follow each other can see it.");
    fireEvent.click(screen.getByRole("button", { name: "Follow back" }));
    await screen.findByText("Friends");
    expect(screen.getByText("chapters read")).toBeTruthy();
    expect(fake.service.requests("GET /api/profile/u/ren")).toHaveLength(2);
    fireEvent.click(screen.getByRole("button", { name: "Following" }));
    await screen.findByText("This profile is private. Readers who follow each other can see it.");
    expect(fake.service.requests("GET /api/profile/u/ren")).toHaveLength(3);
  });

  it.each<[string, object, string[]]>([
    [
      "missing, signed in",
      { status: 404, body: { detail: "Not found" } },
      ["This reader keeps their profile private."],
    ],
    ["failing", { status: 500, raw: "<html>boom</html>" }, ["Couldn't load it: HTTP 500"]],
    [
      "answering a page instead of JSON",
      { raw: "<html>ok</html>" },
      ["Couldn't load it: The profile service didn't answer as expected. Try again in a moment."],
    ],
    [
      "locked and followed",
      { body: { username: "ren", locked: true, relation: { following: true } } },
      ["This profile is private. You'll see it once ren follows you back."],
    ],
  ])("%s reads the right sentence", async (_, answer, texts) => {
    fake.service.script("GET /api/profile/u/ren", answer);
    withToasts(<ReaderProfileBody name="ren" variant="full" ctx={ctx()} />);
    for (const t of texts) await screen.findByText(t);
  });

  it("has no follow button on the user's own profile", async () => {
    fake.service.script("GET /api/profile/u/Mika", { body: { username: "Mika", stats: { chapters: 2 } } });
    withToasts(<ReaderProfileBody name="Mika" variant="compact" ctx={ctx({ isOwn: (n) => n === "Mika" })} />);
    await screen.findByText("chapters read");
    expect(screen.queryByRole("button", { name: /Follow/ })).toBeNull();
  });

  it("offers sign-in on a private profile while signed out, and tries again after a failure", async () => {
    fake.service.script("GET /api/profile/u/ren", { status: 404 }, { status: 502 });
    const c = ctx({ signedIn: false });
    const { unmount } = withToasts(<ReaderProfileBody name="ren" variant="full" ctx={c} />);
    await screen.findByText("Readers who follow each other can see each other's private profiles.");
    fireEvent.click(screen.getByRole("button", { name: "Sign in to follow" }));
    expect(c.showSignIn).toHaveBeenCalledOnce();
    unmount();
    fake.service.route("GET /api/profile/u/:name", () => ({ body: { username: "ren" } }));
    withToasts(<ReaderProfileBody name="ren" variant="full" ctx={ctx()} />);
    await screen.findByText("Couldn't load it: HTTP 502");
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    await screen.findByRole("heading", { name: "ren" });
  });

  it("draws a hostile or malformed profile as plain text without crashing", async () => {
    fake.service.route("GET /api/profile/u/:name", () => ({
      body: {
        username: '<img src=x onerror="alert(1)">',
        image_url: 42,
        joined: "yesterday",
        badges: [{ id: "beta", at: 1 }, { id: "made-up" }, "x"],
        reading: [{ title: "<i>Harbor</i>", read: "7", total: null }, 5, { title: 3 }],
        stats: { streak: 1, chapters: -4, genres: ["Drama", 9] },
        activity: "lots",
        collections: [{ id: 1, name: "<b>Faves</b>", items: "none" }],
        follows: { followers: 10000, following: "many" },
        follows_open: false,
        relation: "friends",
      },
    }));
    withToasts(<ReaderProfileBody name="x" variant="full" ctx={ctx()} />);
    await screen.findByRole("heading", { name: '<img src=x onerror="alert(1)">' });
    expect(document.querySelector("img[onerror]")).toBeNull();
    expect(document.querySelector("b, i")).toBeNull();
    expect(screen.getByText("<i>Harbor</i>")).toBeTruthy();
    expect(screen.getByText("day in a row")).toBeTruthy();
    expect(screen.getByText("Beta reader")).toBeTruthy();
    const followers = screen.getByText("10,000 followers");
    expect(followers.tagName).toBe("SPAN");
    expect(followers.title).toBe("This reader keeps their lists to themselves");
    expect(screen.getByText("This collection is empty.")).toBeTruthy();
    expect(screen.queryByRole("region", { name: "Last 30 days" })).toBeNull();
  });
});

describe("the card", () => {
  it.each([
    [7, 10, 70],
    [13, 10, 100],
    [1, 3, 33],
    [5, null, null],
  ])("%i of %s chapters draws a bar of %s %%", (read, total, pct) => {
    expect(readPercent(read, total)).toBe(pct);
  });

  it("fills the bar of 130 % and no further", () => {
    const card = readerCard(
      readReaderProfile({ username: "ren", reading: [{ id: "h1", title: "Harbor", read: 13, total: 10 }] })!,
    );
    render(<ProfileCard card={card} coverOf={() => ""} />);
    const bar = screen.getByRole("progressbar");
    expect(bar.getAttribute("aria-valuenow")).toBe("100");
    expect((bar.firstChild as HTMLElement).style.width).toBe("100%");
    expect(screen.getByText("Ch. 13 / 10")).toBeTruthy();
  });

  it("draws the last 30 days: a bar per day, the newest six reading days, and nothing older", () => {
    const now = new Date(2025, 6, 20, 15, 0);
    const day = (ago: number) => dayKey(new Date(2025, 6, 20 - ago));
    const activity = [
      { date: day(0), chapters: 3, titles: ["<b>Harbor</b>", "Orbit"] },
      { date: day(1), chapters: 1, titles: [] },
      ...[3, 5, 8, 13, 21].map((ago) => ({ date: day(ago), chapters: 2, titles: ["Orbit"] })),
      { date: day(30), chapters: 9, titles: ["Too old"] },
    ];
    render(<ActivitySection days={activity} now={now} />);
    const bars = screen.getAllByRole("listitem").filter((e) => e.classList.contains("pln-pf-day"));
    expect(bars).toHaveLength(30);
    expect(bars.at(-1)!.title).toBe("Today · 3");
    expect(bars.at(-2)!.title).toBe("Yesterday · 1");
    expect(bars[0].title).toBe("Sat, Jun 21 · 0");
    const rows = [...document.querySelectorAll(".pln-pf-day-list li")].map((li) => li.textContent);
    expect(rows).toEqual([
      "Today<b>Harbor</b>, Orbit3 ch",
      "Yesterday—1 ch",
      "Thu, Jul 17Orbit2 ch",
      "Tue, Jul 15Orbit2 ch",
      "Sat, Jul 12Orbit2 ch",
      "Mon, Jul 7Orbit2 ch",
    ]);
    expect(screen.queryByText("Too old")).toBeNull();
  });

  it("reads no reading in the window as empty", () => {
    render(<ActivitySection days={[{ date: "2020-01-01", chapters: 4, titles: [] }]} now={new Date(2025, 0, 1)} />);
    expect(screen.getByText("No reading in the last 30 days.")).toBeTruthy();
  });

  it("falls back to the username's mascot when a picture fails to load", () => {
    render(<ProfilePicture image="https://site.test/broken.png" username="mika" />);
    const img = document.querySelector("img")!;
    expect(img.getAttribute("src")).toBe("https://site.test/broken.png");
    fireEvent.error(img);
    expect(img.getAttribute("src")).toBe("mascots/panda.svg");
  });

  it("says when nothing is shared, and names a reader without a name", () => {
    render(
      <ProfileCard
        card={readerCard(readReaderProfile({ joined: Date.UTC(2025, 2, 15), badges: {} })!)}
        coverOf={() => ""}
      />,
    );
    expect(screen.getByText("Nothing shared yet.")).toBeTruthy();
    expect(screen.getByRole("heading", { name: "Reader" })).toBeTruthy();
    expect(screen.getByText("On Pagelin since March 2025")).toBeTruthy();
  });
});

describe("the follow-list dialog", () => {
  beforeEach(() => {
    fake.service.route("GET /api/profile/u/:name/follows", (req) =>
      req.query.get("list") === "followers"
        ? {
            body: {
              rows: [
                { username: "Mika", you: true },
                { username: "ren", friend: true, following: true, follows_you: true },
                { username: "hidden", private: true },
              ],
              total: 10000,
            },
          }
        : req.query.get("list") === "friends"
          ? { body: { rows: [], total: 0 } }
          : { status: 403, body: { detail: "These lists are closed." } },
    );
  });

  it("moves between tabs with wrapping arrows, and reads each list's rows, counts and texts", async () => {
    const onOpenProfile = vi.fn();
    withToasts(
      <FollowListDialog
        owner="a b+c"
        list="followers"
        signedIn
        showSignIn={vi.fn()}
        onOpenProfile={onOpenProfile}
        onClose={vi.fn()}
      />,
    );
    expect(screen.getByRole("heading", { name: "a b+c's followers" })).toBeTruthy();
    await screen.findByText("10,000 followers");
    expect(screen.getByText("Showing the latest 3 of 10000.")).toBeTruthy();
    expect(fake.service.requests().some((r) => r.path === "/api/profile/u/a%20b%2Bc/follows")).toBe(true);
    const rows = screen.getAllByRole("listitem");
    expect(rows.map((r) => r.querySelector(".pln-fl-line")?.textContent ?? "")).toEqual([
      "you",
      "friends with a b+c",
      "private profile",
    ]);
    // Only readers other than the user open, and only public ones; every row but the user's has a button.
    expect(within(rows[0]).queryByRole("button")).toBeNull();
    expect(within(rows[2]).queryByRole("button", { name: "hidden" })).toBeNull();
    expect(within(rows[1]).getByRole("button", { name: "Following" })).toBeTruthy();
    expect(within(rows[2]).getByRole("button", { name: "Follow" })).toBeTruthy();
    fireEvent.click(within(rows[1]).getByRole("button", { name: "ren" }));
    expect(onOpenProfile).toHaveBeenCalledWith("ren");

    const tablist = screen.getByRole("tablist");
    fireEvent.keyDown(tablist, { key: "ArrowLeft" });
    expect(screen.getByRole("tab", { name: "Friends" }).getAttribute("aria-selected")).toBe("true");
    await screen.findByText("No friends yet. Readers who follow each other are friends.");
    expect(screen.getByText("0 friends")).toBeTruthy();
    fireEvent.keyDown(tablist, { key: "ArrowRight" });
    expect(screen.getByRole("tab", { name: "Followers" }).getAttribute("aria-selected")).toBe("true");
    fireEvent.keyDown(tablist, { key: "End" });
    fireEvent.keyDown(tablist, { key: "ArrowLeft" });
    expect(screen.getByRole("tab", { name: "Following" }).getAttribute("aria-selected")).toBe("true");
    await screen.findByText("Couldn't load the list. These lists are closed.");
    expect(screen.getByRole("button", { name: "Try again" })).toBeTruthy();
  });

  it("titles the user's own lists and reads them with the token", async () => {
    fake.service.route("GET /api/profile/me/follows", () => ({
      body: { rows: [{ username: "ren", friend: true }], total: 1 },
    }));
    withToasts(
      <FollowListDialog
        owner={null}
        list="following"
        signedIn={false}
        showSignIn={vi.fn()}
        onOpenProfile={vi.fn()}
        onClose={vi.fn()}
      />,
    );
    expect(screen.getByRole("heading", { name: "Your following" })).toBeTruthy();
    await screen.findByText("your friend");
    expect(screen.getByText("1 following")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Follow" })).toBeNull();
    expect(fake.service.requests("GET /api/profile/me/follows")[0].headers.authorization).toBe("Bearer tok-u1");
  });
});

describe("opening profiles from the root", () => {
  const deps = (over: Partial<Parameters<typeof useCommunityRoot>[0]> = {}) => ({
    account: fakeAccount(USER),
    ownName: "Mika",
    readerCard: null,
    setReaderCard: vi.fn(),
    catalogue: [],
    activeView: "social",
    openView: vi.fn(),
    discoverOffered: true,
    ...over,
  });

  it("sends the user's own name to the own view, others to the reader page with the view to go back to", () => {
    const d = deps();
    const { result, rerender } = renderHook((p) => useCommunityRoot(p), { initialProps: d });
    act(() => result.current.api.openReaderPage("mika"));
    expect(d.openView).toHaveBeenLastCalledWith("profile");
    expect(result.current.api.userPage).toBeNull();
    act(() => result.current.api.openReaderPage("ren"));
    expect(d.openView).toHaveBeenLastCalledWith("user");
    expect(result.current.api.userPage).toEqual({ name: "ren", from: "social" });
    // From one reader's page to another's, the way back still leads to where it started.
    rerender({ ...d, activeView: "user" });
    act(() => result.current.api.openReaderPage("nico"));
    expect(result.current.api.userPage).toEqual({ name: "nico", from: "social" });
    act(() => result.current.api.leaveReaderPage());
    expect(d.openView).toHaveBeenLastCalledWith("social");
  });

  it("opens a catalogue series in Discover only where Discover is offered", () => {
    const { result, rerender } = renderHook((p) => useCommunityRoot(p), { initialProps: deps() });
    expect(result.current.api.readerContext.onOpenSeries).toBeTypeOf("function");
    rerender(deps({ discoverOffered: false }));
    expect(result.current.api.readerContext.onOpenSeries).toBeUndefined();
  });
});
