// The profile's background talk with the service, on fake timers against the local stand-in: follow notices
// and their mark, the once-per-installation toasts and the badges taken as seen, and presence.
import { act, renderHook } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { readLog as readActivity, entryDisplay } from "../src/notify/activity";
import { dueAnnouncements, takeNewBadges, PROFILE_ON_TEXT } from "../src/profiles/announcements";
import { checkNotices, noticeToast, useFollowNotices } from "../src/profiles/notices";
import { presenceReading, usePresenceReport, PRESENCE_EVERY_MS } from "../src/profiles/presence";
import { readOwnProfile } from "../src/profiles/records";
import type { PresenceReading } from "../src/profiles/types";
import { freshModuleState } from "../src/store/moduleState";
import { bridge } from "./fakeBridge";
import { FakeService, type ServiceUser } from "./fakes/service";
import { fakeKeyring, routeShellFetch } from "./fakes/shellFetch";
import { until } from "./fakes/until";

const USER: ServiceUser = { id: "u1", email: "mika@example.org", name: "Mika" };
const NOW = 1_780_000_000_000;
let service: FakeService;

beforeAll(async () => {
  service = await FakeService.start();
});
afterAll(() => service.close());
beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
  vi.setSystemTime(NOW);
  bridge.reset();
  freshModuleState();
  service.log.length = 0;
  service.profiles.presence.length = 0;
  service.profiles.notices.clear();
  routeShellFetch(bridge, () => service.url);
  const keyring = fakeKeyring(bridge);
  localStorage.setItem("pagelin.desktop.auth", JSON.stringify({ user: USER }));
  keyring.held.set("account.token", service.signIn(USER));
});
afterEach(() => vi.useRealTimers());

const notices = (...list: { kind: string; username: string; at?: number }[]) =>
  service.profiles.notices.set(USER.id, list);
const mark = () => localStorage.getItem("pagelin.follows.noticed");

describe("follow notices", () => {
  it("reports nothing on the first check but stores the service's time, then only what is newer", async () => {
    service.profiles.clock = () => NOW - 500;
    notices({ kind: "follow", username: "old", at: NOW - 90_000 });
    await expect(checkNotices()).resolves.toEqual([]);
    expect(mark()).toBe(String(NOW - 500));
    expect(readActivity()).toEqual([]);

    notices(
      { kind: "follow", username: "old", at: NOW - 90_000 },
      { kind: "friend", username: "ana", at: NOW + 2000 },
      { kind: "follow", username: "bo", at: NOW + 1000 },
    );
    const reported = await checkNotices();
    expect(reported.map((n) => n.username)).toEqual(["ana", "bo"]);
    expect(service.requests("GET /api/profile/me/notices")[1].query.get("since")).toBe(String(NOW - 500));
    expect(mark()).toBe(String(NOW + 2000));
    // In the bell in the reverse of the answer's order, so the answer's first is on top.
    expect(readActivity().map((e) => [e.type, e.title])).toEqual([
      ["friended", "ana"],
      ["followed", "bo"],
    ]);
    expect(readActivity().map((e) => entryDisplay(e).verb)).toEqual([
      "Followed you back — you're friends now",
      "Started following you",
    ]);
  });

  it("keeps the mark where it was for notices without a time, and uses the clock when the answer has none", async () => {
    service.script("GET /api/profile/me/notices", { body: { notices: [] } });
    await checkNotices();
    expect(mark()).toBe(String(NOW));
    service.script("GET /api/profile/me/notices", {
      body: { notices: [{ kind: "follow", username: "ana" }, { kind: "follow" }, "x"] },
    });
    await expect(checkNotices()).resolves.toEqual([{ kind: "follow", username: "ana", at: null }]);
    expect(mark()).toBe(String(NOW));
  });

  it.each<[string, { kind: string; username: string }[], string | null]>([
    ["a new follower", [{ kind: "follow", username: "ana" }], "ana started following you."],
    ["a new friend", [{ kind: "friend", username: "bo" }], "bo followed you back. You're friends now."],
    [
      "several",
      [
        { kind: "follow", username: "ana" },
        { kind: "friend", username: "bo" },
        { kind: "follow", username: "cy" },
      ],
      "ana started following you. (+2 more in the bell)",
    ],
    ["nothing", [], null],
  ])("toasts %s", (_, list, text) => {
    expect(noticeToast(list.map((n) => ({ ...n, at: 1 })))?.text ?? null).toBe(text);
  });

  it("toasts the first notice with its action to the reader, then reloads the profile", async () => {
    localStorage.setItem("pagelin.follows.noticed", String(NOW - 10));
    notices({ kind: "follow", username: "ana", at: NOW });
    const toast = vi.fn();
    const openReader = vi.fn();
    const reload = vi.fn();
    renderHook(() => useFollowNotices(USER.id, toast, openReader, reload));
    await until(() => reload.mock.calls.length === 1, "the reload");
    expect(toast).toHaveBeenCalledWith("ana started following you.", "info", 7000, expect.anything());
    toast.mock.calls[0][3].onClick();
    expect(openReader).toHaveBeenCalledWith("ana");
    expect(toast.mock.calls[0][3].label).toBe("See profile");
    // The next check, 30 minutes on, finds nothing new and says nothing.
    await act(() => vi.advanceTimersByTimeAsync(1_800_000));
    await until(() => service.requests("GET /api/profile/me/notices").length === 2, "the second check");
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(toast).toHaveBeenCalledTimes(1);
  });

  it("drops a failed check without moving the mark", async () => {
    localStorage.setItem("pagelin.follows.noticed", "42");
    service.script("GET /api/profile/me/notices", { raw: "<html>502</html>" });
    const toast = vi.fn();
    renderHook(() => useFollowNotices(USER.id, toast, vi.fn(), vi.fn()));
    await until(() => service.requests("GET /api/profile/me/notices").length === 1, "the check");
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(mark()).toBe("42");
    expect(toast).not.toHaveBeenCalled();
  });
});

describe("the once-per-installation toasts", () => {
  const me = (badges: unknown) => readOwnProfile({ username: "mika", badges })!;

  it("announces the profile once, with badges named when the profile has them, and takes them as seen", () => {
    expect(dueAnnouncements(me({ beta: 1, streak_7: 2 })).map((a) => a.text)).toEqual([
      `${PROFILE_ON_TEXT} You can earn badges for it too.`,
    ]);
    expect(dueAnnouncements(me({ beta: 1 }))).toEqual([]);
    // The first badge set the celebration sees is the first run's: nothing celebrated.
    expect(takeNewBadges(["beta", "streak_7"])).toEqual([]);
    expect(takeNewBadges(["beta", "streak_7", "curator"])).toEqual(["curator"]);
  });

  it("announces badges to an installation that saw the profile toast before badges existed", () => {
    localStorage.setItem("pagelin.profile.noticed", "1");
    expect(dueAnnouncements(me(null))).toEqual([]);
    const [a] = dueAnnouncements(
      me([
        { id: "beta", at: 1 },
        { id: "nope", at: 2 },
        { id: "tester", at: 3 },
      ]),
    );
    expect(a).toEqual({
      text: "Profiles now have badges, and you already have 2. See which ones, and what else you can earn.",
      action: "See badges",
    });
    expect(JSON.parse(localStorage.getItem("pagelin.badges.seen")!)).toEqual(["beta", "tester"]);
    expect(takeNewBadges(["beta", "tester"])).toEqual([]);
  });
});

describe("presence", () => {
  const catalogue = [{ id: 7, title: "Harbor Lights" }];
  const sent = () => service.profiles.presence;

  it("names the catalogue's series when the title key matches, else the reader's title", () => {
    expect(presenceReading("harbor  LIGHTS!", catalogue)).toEqual({ title: "Harbor Lights", id: "7" });
    expect(presenceReading("Salt Road", catalogue)).toEqual({ title: "Salt Road", id: null });
    expect(presenceReading(null, catalogue)).toBeNull();
  });

  it("reports at once and every 120 s, and at once again when the series changes", async () => {
    const { rerender } = renderHook((r: PresenceReading) => usePresenceReport(USER.id, r), {
      initialProps: { title: "Harbor Lights", id: "7" } as PresenceReading,
    });
    await until(() => sent().length === 1, "the first report");
    await act(() => vi.advanceTimersByTimeAsync(PRESENCE_EVERY_MS - 1));
    expect(sent()).toHaveLength(1);
    await act(() => vi.advanceTimersByTimeAsync(1));
    await until(() => sent().length === 2, "the tick");
    rerender({ title: "Salt Road", id: null });
    await until(() => sent().length === 3, "the report of the new series");
    expect(sent()).toEqual([
      { title: "Harbor Lights", id: "7" },
      { title: "Harbor Lights", id: "7" },
      { title: "Salt Road", id: null },
    ]);
  });

  it("skips a tick while the window is hidden and nothing is read", async () => {
    // The window as the shell tells it: hidden to the tray.
    let shown = false;
    bridge.on("plugin:window|is_visible", () => shown);
    const { rerender } = renderHook((r: PresenceReading) => usePresenceReport(USER.id, r), {
      initialProps: null as PresenceReading,
    });
    await act(() => vi.advanceTimersByTimeAsync(PRESENCE_EVERY_MS));
    rerender({ title: "Salt Road", id: null });
    await until(() => sent().length === 1, "the report while reading");
    shown = true;
    rerender(null);
    await until(() => sent().length === 2, "the report of reading nothing");
    expect(sent()).toEqual([{ title: "Salt Road", id: null }, null]);
  });

  it("sends nothing signed out", async () => {
    renderHook(() => usePresenceReport(null, { title: "Salt Road", id: null }));
    await act(() => vi.advanceTimersByTimeAsync(PRESENCE_EVERY_MS * 2));
    expect(service.log).toEqual([]);
  });
});
