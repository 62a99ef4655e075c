// Progress, settings and follows sync against the local stand-in, on fake timers: the debounced pushes with
// one request in flight, the merges, and two installations meeting on one account.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { readProgress, writeProgress, writeProgressAndNotify, type ProgressStore } from "../src/library/progress";
import {
  pullProgress,
  pullSettings,
  pushProgress,
  setProgressSync,
  setSettingsSync,
  startAccountSync,
  stopAccountSync,
} from "../src/account/sync";
import { follows, mergeFollowsAtSignIn } from "../src/releases/follows";
import { freshModuleState } from "../src/store/moduleState";
import { until } from "./fakes/until";
import { USER, withFakeService } from "./fakes/withService";

const fake = withFakeService();
beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
  vi.setSystemTime(1_700_000_000_000);
  fake.service.accounts.clear();
  signedIn();
});
afterEach(() => {
  stopAccountSync();
  vi.useRealTimers();
});

function signedIn() {
  localStorage.setItem("pagelin.desktop.auth", JSON.stringify({ user: USER }));
  fake.keyring.held.set("account.token", fake.service.signIn(USER, "tok-u1"));
}

/** Lets requests that are under way settle: no request is left without its answer for a few turns. */
async function settled(): Promise<void> {
  for (let i = 0; i < 30; i++) await new Promise((r) => setImmediate(r));
  await vi.advanceTimersByTimeAsync(0);
  for (let i = 0; i < 30; i++) await new Promise((r) => setImmediate(r));
}
const count = (key: string) => fake.service.requests(key).length;
const entry = (read: number, updatedAt: number, title = "Harbor Lights") => ({
  read,
  chapterIndex: read,
  pageIndex: 0,
  chapterPages: {},
  title,
  updatedAt,
});
function events(name: string) {
  const seen: unknown[] = [];
  window.addEventListener(name, (e) => seen.push((e as CustomEvent).detail));
  return seen;
}

/** Runs `body` as another installation: its own storage and a fresh start of the front end, then back. */
async function asInstallation(storage: Record<string, string>, body: () => Promise<void>) {
  stopAccountSync();
  const mine = { ...localStorage };
  localStorage.clear();
  for (const [k, v] of Object.entries(storage)) localStorage.setItem(k, v);
  freshModuleState();
  await body();
  stopAccountSync();
  Object.assign(storage, { ...localStorage });
  localStorage.clear();
  for (const [k, v] of Object.entries(mine)) localStorage.setItem(k, v as string);
  freshModuleState();
}

describe("progress sync", () => {
  it("sends a burst of page turns as one request 4000 ms after the last, with only the title-keyed entries", async () => {
    setProgressSync(true);
    const store: ProgressStore = { "t:harbor-lights": entry(1, 1), "/lib/!!!": entry(3, 1, "!!!") };
    for (let i = 0; i < 3; i++) {
      store["t:harbor-lights"] = entry(i + 1, Date.now());
      writeProgressAndNotify(store);
      await vi.advanceTimersByTimeAsync(1000);
    }
    await vi.advanceTimersByTimeAsync(2999);
    await settled();
    expect(count("PUT /api/progress")).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    await until(() => count("PUT /api/progress") === 1, "the push");
    await settled();
    const [put] = fake.service.requests("PUT /api/progress");
    expect(Object.keys((put.body as { entries: object }).entries)).toEqual(["t:harbor-lights"]);
    expect(count("PUT /api/progress")).toBe(1);
  });

  it("keeps one request in flight and sends a change made during it with one follow-up", async () => {
    setProgressSync(true);
    writeProgress({ "t:a": entry(1, Date.now()) });
    const release = fake.service.gate("PUT /api/progress");
    void pushProgress();
    await until(() => count("PUT /api/progress") === 1);
    for (let i = 2; i <= 4; i++) {
      writeProgressAndNotify({ "t:a": entry(i, Date.now()) });
      await vi.advanceTimersByTimeAsync(4000); // each scheduled push finds the first still out
    }
    expect(count("PUT /api/progress")).toBe(1);
    release();
    await settled();
    await vi.advanceTimersByTimeAsync(3999);
    await settled();
    expect(count("PUT /api/progress")).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    await until(() => count("PUT /api/progress") === 2, "the follow-up");
    await settled();
    await vi.advanceTimersByTimeAsync(10_000);
    await settled();
    expect(count("PUT /api/progress")).toBe(2);
    expect(fake.service.account("u1").progress["t:a"].read).toBe(4);
  });

  it("merges what arrives, the later change winning whole, silently for the push loop", async () => {
    fake.service.account("u1").progress = {
      "t:newer": entry(9, 200),
      "t:older": entry(1, 50),
      "t:equal": entry(7, 100),
      "t:fresh": entry(2, 10),
      "t:text-time": { ...entry(5, 0), updatedAt: "300" },
      "t:not-an-entry": 42 as unknown as Record<string, unknown>,
    };
    writeProgress({ "t:newer": entry(3, 100), "t:older": entry(4, 100), "t:equal": entry(6, 100) });
    const synced = events("pagelin:progress-synced");
    const changed = events("pagelin:progress-changed");
    setProgressSync(true);
    await pullProgress();
    const local = readProgress();
    expect(local["t:newer"].read).toBe(9);
    expect(local["t:older"].read).toBe(4);
    expect(local["t:equal"].read).toBe(6);
    expect(local["t:fresh"].read).toBe(2);
    expect(local["t:text-time"].read).toBe(5); // a time that is not a number counts as 0, above "no entry"
    expect(local["t:not-an-entry"]).toBeUndefined();
    expect(synced).toHaveLength(1);
    expect(changed).toHaveLength(0);
    await pullProgress(); // nothing new: no event
    expect(synced).toHaveLength(1);
  });

  it("brings two installations to the same entries, each keeping its own on equal times", async () => {
    const other: Record<string, string> = {};
    await asInstallation(other, async () => {
      signedIn();
      writeProgress({ "t:shared": entry(5, 500), "t:tie": entry(1, 300), "t:theirs": entry(2, 100) });
      startAccountSync();
      await until(() => count("GET /api/progress") === 1);
      await vi.advanceTimersByTimeAsync(4000);
      await until(() => count("PUT /api/progress") === 1);
      await settled();
    });
    writeProgress({ "t:shared": entry(3, 400), "t:tie": entry(9, 300), "t:mine": entry(4, 200) });
    startAccountSync();
    await until(() => count("GET /api/progress") === 2);
    await vi.advanceTimersByTimeAsync(4000);
    await until(() => count("PUT /api/progress") === 2);
    await settled();
    const here = readProgress();
    expect(here["t:shared"].read).toBe(5);
    expect(here["t:theirs"].read).toBe(2);
    expect(here["t:mine"].read).toBe(4);
    expect(here["t:tie"].read).toBe(9);
    await asInstallation(other, async () => {
      startAccountSync();
      await until(() => count("GET /api/progress") === 3);
      await settled();
      const there = readProgress();
      expect(there["t:mine"].read).toBe(4);
      expect(there["t:shared"].read).toBe(5);
      expect(there["t:tie"].read).toBe(1);
    });
  });

  it("stops with the user: no request after sign-out", async () => {
    startAccountSync();
    await settled();
    stopAccountSync();
    const before = fake.service.log.length;
    writeProgressAndNotify({ "t:a": entry(1, Date.now()) });
    await vi.advanceTimersByTimeAsync(60_000);
    await settled();
    expect(fake.service.log.length).toBe(before);
  });
});

describe("settings sync", () => {
  const settings = () => fake.service.account("u1").settings;
  async function pollAndPush() {
    await vi.advanceTimersByTimeAsync(4000); // the poll notices
    await vi.advanceTimersByTimeAsync(3000); // the push
    await settled();
  }

  it("uploads every synced key with a value when the account has none", async () => {
    localStorage.setItem("pagelin.theme", "mocha");
    localStorage.setItem("pagelin.reader.series.t:harbor", '{"fit":"width"}');
    localStorage.setItem("pagelin.roots", '["/lib"]'); // not synced
    setSettingsSync(true);
    await pullSettings();
    await vi.advanceTimersByTimeAsync(3000);
    await until(() => count("PUT /api/settings") === 1);
    await settled();
    expect(settings()).toEqual({ "pagelin.theme": "mocha", "pagelin.reader.series.t:harbor": '{"fit":"width"}' });
  });

  it("applies what the account has, but never a key outside the list nor one changed here and not yet sent", async () => {
    Object.assign(fake.service.account("u1"), {
      settings: { "pagelin.theme": "latte", "pagelin.reader.fit": "height", "pagelin.roots": '["/elsewhere"]' },
      settingsAt: 1000,
    });
    localStorage.setItem("pagelin.reader.fit", "width");
    const synced = events("pagelin:settings-synced");
    setSettingsSync(true);
    localStorage.setItem("pagelin.reader.fit", "original"); // a local change the poll saw
    await vi.advanceTimersByTimeAsync(4000);
    await pullSettings();
    expect(localStorage.getItem("pagelin.theme")).toBe("latte");
    expect(localStorage.getItem("pagelin.reader.fit")).toBe("original");
    expect(localStorage.getItem("pagelin.roots")).toBeNull();
    expect(synced).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(3000);
    await until(() => count("PUT /api/settings") === 1);
    await settled();
    expect(settings()).toEqual({
      "pagelin.theme": "latte",
      "pagelin.reader.fit": "original",
      "pagelin.roots": '["/elsewhere"]',
    });
  });

  it("removes a key removed here and leaves the account's other keys as they were", async () => {
    Object.assign(fake.service.account("u1"), {
      settings: { "pagelin.theme": "mocha", "pagelin.library.view": "list", "pagelin.later.key": "kept" },
      settingsAt: 1000,
    });
    setSettingsSync(true);
    await pullSettings();
    localStorage.removeItem("pagelin.theme");
    await pollAndPush();
    expect(settings()).toEqual({ "pagelin.library.view": "list", "pagelin.later.key": "kept" });
  });

  it("sends a change made while a push is in flight with one follow-up 3000 ms after it ends", async () => {
    Object.assign(fake.service.account("u1"), { settings: { "pagelin.theme": "a" }, settingsAt: 1000 });
    setSettingsSync(true);
    await pullSettings();
    const release = fake.service.gate("PUT /api/settings");
    localStorage.setItem("pagelin.theme", "b");
    await vi.advanceTimersByTimeAsync(7000);
    await until(() => count("PUT /api/settings") === 1, "the first push");
    localStorage.setItem("pagelin.theme", "c");
    await vi.advanceTimersByTimeAsync(7000); // noticed, and its push finds the first still out
    release();
    await settled();
    expect(settings()["pagelin.theme"]).toBe("b");
    await vi.advanceTimersByTimeAsync(2999);
    await settled();
    expect(count("PUT /api/settings")).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    await until(() => count("PUT /api/settings") === 2, "the follow-up");
    await settled();
    expect(settings()["pagelin.theme"]).toBe("c");
    await vi.advanceTimersByTimeAsync(20_000);
    await settled();
    expect(count("PUT /api/settings")).toBe(2);
  });

  it("sends a change the poll had not seen yet when a request ended", async () => {
    Object.assign(fake.service.account("u1"), { settings: { "pagelin.theme": "a" }, settingsAt: 1000 });
    setSettingsSync(true);
    const pullHeld = fake.service.gate("GET /api/settings");
    const pulled = pullSettings();
    await until(() => count("GET /api/settings") === 1);
    localStorage.setItem("pagelin.library.view", "list"); // between two polls, while the pull is out
    pullHeld();
    await pulled;
    await vi.advanceTimersByTimeAsync(3000);
    await until(() => count("PUT /api/settings") === 1, "the push");
    await settled();
    expect(settings()).toEqual({ "pagelin.theme": "a", "pagelin.library.view": "list" });
  });

  it("keeps changes dirty across a failed push and sends them with the unload", async () => {
    Object.assign(fake.service.account("u1"), { settings: { "pagelin.theme": "a" }, settingsAt: 1000 });
    setSettingsSync(true);
    await pullSettings();
    fake.service.script("PUT /api/settings", { status: 500, body: {} });
    localStorage.setItem("pagelin.theme", "b");
    await pollAndPush();
    expect(count("PUT /api/settings")).toBe(1);
    expect(settings()["pagelin.theme"]).toBe("a");
    window.dispatchEvent(new Event("beforeunload"));
    await until(() => count("PUT /api/settings") === 2);
    await settled();
    expect(settings()["pagelin.theme"]).toBe("b");
  });

  it("pulls again on focus only when the last pull is more than a minute old", async () => {
    setSettingsSync(true);
    await pullSettings();
    window.dispatchEvent(new Event("focus"));
    await settled();
    expect(count("GET /api/settings")).toBe(1);
    vi.setSystemTime(Date.now() + 60_001);
    window.dispatchEvent(new Event("focus"));
    await until(() => count("GET /api/settings") === 2);
  });
});

describe("the follows merge at sign-in", () => {
  it.each<[string, string[], string[], string[], boolean]>([
    [
      "stores the union and sends it when the account lacks some",
      ["1", "2", "3"],
      ["2", "3", "4", "5", "6"],
      ["1", "2", "3", "4", "5", "6"],
      true,
    ],
    ["sends nothing when the local list is part of the account's", ["2", "3"], ["2", "3", "4"], ["2", "3", "4"], false],
  ])("%s", async (_, local, remote, union, sent) => {
    localStorage.setItem("pagelin.discover.follows", JSON.stringify(local));
    fake.service.account("u1").follows = remote;
    await mergeFollowsAtSignIn();
    expect(JSON.parse(localStorage.getItem("pagelin.discover.follows")!)).toEqual(union);
    expect(follows()).toEqual(union);
    expect(count("PUT /api/follows")).toBe(sent ? 1 : 0);
    expect(fake.service.account("u1").follows).toEqual(sent ? union : remote);
  });

  it.each([
    ["a failure", { status: 500, body: {} }],
    ["ids that are not a list", { body: { ids: "1,2" } }],
  ])("changes nothing on %s", async (_, answer) => {
    localStorage.setItem("pagelin.discover.follows", '["1"]');
    fake.service.script("GET /api/follows", answer);
    await mergeFollowsAtSignIn();
    expect(localStorage.getItem("pagelin.discover.follows")).toBe('["1"]');
    expect(count("PUT /api/follows")).toBe(0);
  });
});
