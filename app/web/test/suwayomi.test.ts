// The Suwayomi layer: the connection and its password, the one call path with its shared wake, and the
// idle auto-off.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  idleStopIfDue,
  isIdleStopped,
  isManagedUrl,
  minutesText,
  onWake,
  ping,
  readAutoOffMinutes,
  readConnection,
  saveConnection,
  search,
  serverUrl,
} from "../src/sources/suwayomi";
import { rememberPassword } from "../src/sources/suwayomiPassword";
import { idleAutoOffTick } from "../src/sources/useSuwayomiRoot";
import { bridge, deferred } from "./fakeBridge";

beforeEach(() => bridge.reset());
afterEach(() => vi.useRealTimers());

const connection = (url: string) => ({ url, username: "", password: "" });

describe("the connection", () => {
  it.each([
    ["nothing stored", null, true],
    ["an empty value", "", true],
    ["localhost with a trailing slash", "http://localhost:4567/", true],
    ["the loopback address", "http://127.0.0.1:4567", true],
    ["another machine on the same port", "http://192.168.1.5:4567", false],
    ["another port", "http://127.0.0.1:4568", false],
  ])("%s: managed %s", (_, stored, managed) => {
    if (stored !== null) localStorage.setItem("pagelin.suwayomi.url", stored);
    expect(isManagedUrl(readConnection())).toBe(managed);
  });

  it.each([
    [null, 30],
    ["abc", 0],
    ["15", 15],
    ["", 0],
  ])("reads the auto-off minutes %j as %d", (stored, minutes) => {
    if (stored !== null) localStorage.setItem("pagelin.suwayomi.autoOffMinutes", stored);
    expect(readAutoOffMinutes()).toBe(minutes);
  });

  it.each([
    [15, "15 minutes"],
    [60, "1 hour"],
    [90, "1.5 hours"],
    [120, "2 hours"],
  ])("names %d minutes %s", (m, text) => expect(minutesText(m)).toBe(text));

  it("never puts the user name or password into an address", () => {
    const c = { url: "http://nas.local:4567/", username: "me", password: "secret" };
    expect(serverUrl("/api/v1/extension/icon/x.png", c)).toBe("http://nas.local:4567/api/v1/extension/icon/x.png");
    expect(serverUrl("manga/1", c)).toBe("http://nas.local:4567/manga/1");
    expect(serverUrl("https://cdn.test/a.png", c)).toBe("https://cdn.test/a.png");
    expect(serverUrl("", c)).toBe("");
  });
});

describe("the password", () => {
  it.each([
    ["the keyring takes it", () => null, null, "old"],
    [
      "no keyring: kept for this run only",
      () => Promise.reject("No keyring is available, so Pagelin keeps this only until it closes."),
      null,
      "old",
    ],
    ["the back end can't be asked", () => Promise.reject("Command secret_set not found"), "old", "old"],
  ])("moves a stored one to the keyring once: %s", async (_, set, left, known) => {
    localStorage.setItem("pagelin.suwayomi.pass", "old");
    bridge.on("secret_set", set).reply("secret_get", null);
    await rememberPassword();
    expect(bridge.callsOf("secret_set").map((c) => c.args)).toEqual([{ key: "suwayomi.password", value: "old" }]);
    expect(localStorage.getItem("pagelin.suwayomi.pass")).toBe(left);
    expect(readConnection().password).toBe(known);
  });

  it("reads the keyring once, and a saved one reaches the keyring and no storage", async () => {
    bridge.reply("secret_get", "kept").reply("secret_set", null).reply("secret_delete", null);
    expect(await rememberPassword()).toBe("kept");
    await rememberPassword();
    expect(bridge.callsOf("secret_get")).toHaveLength(1);
    await saveConnection({ url: "http://h:1", username: "u", password: "hunter2" });
    expect(readConnection()).toEqual({ url: "http://h:1", username: "u", password: "hunter2" });
    expect(Object.values({ ...localStorage }).some((v) => String(v).includes("hunter2"))).toBe(false);
    await saveConnection({ password: "" });
    expect(bridge.callsOf("secret_delete")).toHaveLength(1);
  });
});

describe("calls and the idle auto-off", () => {
  const idleStop = async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(Date.now() + 31 * 60_000);
    bridge.reply("suwayomi_idle_stop", true);
    expect(await idleStopIfDue(30)).toBe(true);
    expect(isIdleStopped()).toBe(true);
  };

  it("wakes an idle-stopped server once for two searches, which both run after it", async () => {
    await idleStop();
    const started = deferred<{ installed: boolean; running: boolean }>();
    bridge.on("suwayomi_install_and_start", () => started.promise).reply("suwayomi_search", []);
    const told: unknown[][] = [];
    onWake((...a) => told.push(a));
    const both = Promise.all([search("7001", "a"), search("7001", "b")]);
    await vi.waitFor(() => expect(bridge.callsOf("suwayomi_install_and_start")).toHaveLength(1));
    expect(bridge.callsOf("suwayomi_search")).toHaveLength(0);
    started.resolve({ installed: true, running: true });
    await both;
    expect(bridge.callsOf("suwayomi_install_and_start")).toHaveLength(1);
    expect(bridge.callsOf("suwayomi_search")).toHaveLength(2);
    expect(told).toEqual([[true], [false, true]]);
    expect(isIdleStopped()).toBe(false);
  });

  it("goes on with the call when the wake fails, and polling never wakes", async () => {
    await idleStop();
    bridge.fail("suwayomi_install_and_start", "no java").reply("suwayomi_search", [{ id: 1 }]);
    const told: unknown[][] = [];
    onWake((...a) => told.push(a));
    bridge.reply("suwayomi_ping", { connected: false, version: null, sources: 0, message: "x" });
    await ping(undefined, false);
    expect(bridge.callsOf("suwayomi_install_and_start")).toHaveLength(0);
    expect(await search("7001", "a")).toEqual([{ id: 1 }]);
    expect(told).toEqual([[true], [false, false]]);
    expect(isIdleStopped()).toBe(true);
  });

  it("a server elsewhere is never woken or idle-stopped", async () => {
    localStorage.setItem("pagelin.suwayomi.url", "http://192.168.1.5:4567");
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(Date.now() + 120 * 60_000);
    bridge.reply("suwayomi_idle_stop", true);
    expect(await idleStopIfDue(30)).toBe(false);
    expect(bridge.callsOf("suwayomi_idle_stop")).toHaveLength(0);
  });

  it("a failing ping answers not connected with the sentence", async () => {
    bridge.fail("suwayomi_ping", "Could not reach Suwayomi: Connection refused");
    expect(await ping(connection("http://127.0.0.1:9"))).toEqual({
      connected: false,
      version: null,
      sources: 0,
      message: "Could not reach Suwayomi: Connection refused",
    });
  });

  it.each([
    [
      "30 minutes without a call, Plugins closed",
      30,
      31,
      false,
      true,
      "Suwayomi turned off after 30 minutes without use. It starts again when needed.",
    ],
    ["an hour", 60, 61, false, true, "Suwayomi turned off after 1 hour without use. It starts again when needed."],
    ["Plugins open", 30, 31, true, false, null],
    ["not idle long enough", 30, 29, false, false, null],
  ])("a tick: %s", async (_, minutes, idle, pluginsShown, stops, notice) => {
    localStorage.setItem("pagelin.suwayomi.autoOffMinutes", String(minutes));
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(Date.now() + idle * 60_000);
    bridge.reply("suwayomi_idle_stop", true);
    const push = vi.fn(() => 1);
    expect(await idleAutoOffTick(pluginsShown, { push })).toBe(stops);
    expect(bridge.callsOf("suwayomi_idle_stop")).toHaveLength(stops ? 1 : 0);
    expect(push.mock.calls.map((c) => (c as unknown[])[0])).toEqual(notice ? [notice] : []);
  });

  it("an idle stop that stopped nothing of ours changes nothing", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(Date.now() + 31 * 60_000);
    bridge.reply("suwayomi_idle_stop", false);
    const push = vi.fn(() => 1);
    expect(await idleAutoOffTick(false, { push })).toBe(false);
    expect(isIdleStopped()).toBe(false);
    expect(push).not.toHaveBeenCalled();
  });
});
