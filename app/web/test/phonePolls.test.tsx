// What waits for a phone (its tasks, orders, download requests and the music state it reads) polls only while
// the catalogue server runs: the whole window, left alone with sharing off, asks the back end nothing of it.
import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { OpdsStatus } from "../src/api/opds";
import { startSharing, stopSharing } from "../src/opds/settings";
import { serverRunning } from "../src/opds/serving";
import { Root } from "../src/shell/Root";
import { bridge, flush } from "./fakeBridge";
import { until } from "./fakes/until";
import "./preloadViews";

const STOPPED: OpdsStatus = { running: false, port: 0, auth: false, urls: [] };
const RUNNING: OpdsStatus = { running: true, port: 4568, auth: true, urls: ["http://192.168.1.20:4568/opds"] };
const POLLS = ["opds_take_tasks", "opds_take_controls", "opds_take_downloads", "opds_set_music_state"];

const counts = () => POLLS.map((cmd) => bridge.callsOf(cmd).length);
const idle = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));

beforeEach(async () => {
  // The runner and the player load on demand: taken into the module cache first, they start with the window.
  await Promise.all([import("../src/remote/runner"), import("../src/shell/MusicRoot")]);
  bridge.reset();
  localStorage.setItem("pagelin.roots", JSON.stringify(["/lib/A"]));
  bridge
    .reply("opds_password_get", "pw")
    .reply("opds_start", RUNNING)
    .reply("opds_stop", STOPPED)
    .reply("opds_take_tasks", [])
    .reply("opds_take_controls", [])
    .reply("opds_take_downloads", [])
    .reply("opds_set_music_state", null)
    .reply("opds_set_tasks", null)
    .reply("opds_set_tools", null)
    .reply("opds_set_downloads", null)
    .reply("opds_set_reader_state", null);
  vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
});
afterEach(() => vi.useRealTimers());

describe("the phone's polls", () => {
  it.each([
    // [case, sharing switched on, the server's state when the window starts, polls expected]
    ["sharing off", false, STOPPED, false],
    ["sharing on: started at launch", true, STOPPED, true],
    ["the server still running from before a reload", false, RUNNING, true],
  ])("%s", async (_, enabled, status, polls) => {
    if (enabled) localStorage.setItem("pagelin.opds.enabled", "1");
    bridge.reply("opds_status", status);
    render(<Root />);
    await until(() => bridge.callsOf(enabled ? "opds_start" : "opds_status").length > 0, "the launch's question");
    await act(flush);
    if (polls) await until(() => counts().every((n) => n > 0), "each poll's first ask");
    const first = counts();
    await idle(30_000);
    await act(flush);
    const grown = counts().map((n, i) => n - first[i]);
    // Tasks every 3 s, orders every 4 s, download requests every 10 s, the music state every 5 s.
    expect(grown).toEqual(polls ? [10, 7, 3, 6] : [0, 0, 0, 0]);
    expect(serverRunning()).toBe(polls);
  });

  it("start when the server starts and stop when it stops", async () => {
    bridge.reply("opds_status", STOPPED);
    render(<Root />);
    await until(() => bridge.callsOf("opds_status").length > 0, "the launch's question");
    await act(flush);
    const launch = counts();
    const since = () => counts().map((n, i) => n - launch[i]);
    await idle(30_000);
    expect(since()).toEqual([0, 0, 0, 0]);

    await act(async () => void (await startSharing()));
    await act(flush);
    // Each asks at once on the start, so a request sent while sharing was off is taken now.
    expect(since()).toEqual([1, 1, 1, 1]);
    await idle(12_000);
    await act(flush);
    const on = since();
    expect(on).toEqual([5, 4, 2, 3]);

    await act(async () => void (await stopSharing()));
    await idle(30_000);
    await act(flush);
    expect(since()).toEqual(on);
  });
});

describe("the reader's state for the phone", () => {
  const pushes = () => bridge.callsOf("opds_set_reader_state").length;
  it.each([
    // [case, the server's state when the window starts, repeats expected over 30 s]
    ["sharing off: sent once, not repeated", STOPPED, 0],
    ["the server running: repeated every 5 s", RUNNING, 6],
  ])("%s", async (_, status, repeats) => {
    bridge.reply("opds_status", status);
    render(<Root />);
    await until(() => bridge.callsOf("opds_status").length > 0, "the launch's question");
    await until(() => pushes() > 0, "the state sent after it was made");
    await act(flush);
    const first = pushes();
    await idle(30_000);
    await act(flush);
    expect(pushes() - first).toBe(repeats);
  });
});
