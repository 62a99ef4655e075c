import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { visibleInterval } from "../src/transport/visibleInterval";

const MS = 1000;
let hidden: ReturnType<typeof vi.spyOn>;
const show = (shown: boolean) => {
  hidden.mockReturnValue(!shown);
  document.dispatchEvent(new Event("visibilitychange"));
};

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
  hidden = vi.spyOn(document, "hidden", "get").mockReturnValue(false);
});
afterEach(() => {
  hidden.mockRestore();
  vi.useRealTimers();
});

describe("a check that runs only while the page shows", () => {
  it.each([
    // [runs at once, hidden after, hidden for, runs: before hiding, while hidden, as shown, a period later]
    ["hidden for periods: runs as it shows", false, MS / 2, 5 * MS, [0, 0, 1, 2]],
    ["hidden for less than what was left: the period goes on", false, MS / 2, MS / 4, [0, 0, 0, 1]],
    ["asked to run at once, then hidden for periods", true, MS / 2, 3 * MS, [1, 1, 2, 3]],
  ])("%s", (_, now, after, away, expected) => {
    const run = vi.fn();
    const stop = visibleInterval(run, MS, now);
    const seen: number[] = [];
    vi.advanceTimersByTime(after);
    seen.push(run.mock.calls.length);
    show(false);
    vi.advanceTimersByTime(away);
    seen.push(run.mock.calls.length);
    show(true);
    seen.push(run.mock.calls.length);
    vi.advanceTimersByTime(Math.max(MS - after - away, 0) || MS);
    seen.push(run.mock.calls.length);
    expect(seen).toEqual(expected);
    stop();
  });

  it("started hidden waits for the page to show, and stopped runs no more", () => {
    hidden.mockReturnValue(true);
    const run = vi.fn();
    const stop = visibleInterval(run, MS, true);
    vi.advanceTimersByTime(10 * MS);
    expect(run).not.toHaveBeenCalled();
    expect(vi.getTimerCount()).toBe(0);
    show(true);
    expect(run).toHaveBeenCalledTimes(1);
    stop();
    show(false);
    show(true);
    vi.advanceTimersByTime(10 * MS);
    expect(run).toHaveBeenCalledTimes(1);
  });
});
