import { describe, expect, it, vi } from "vitest";
import { windowImmediate } from "../src/shell/immediate";

const settled = () => new Promise((r) => setTimeout(r, 20));

describe("windowImmediate", () => {
  it("runs tasks after the current one, in order, skipping cleared ones, unseen by other listeners", async () => {
    const immediate = windowImmediate(window);
    const other = vi.fn();
    window.addEventListener("message", other);
    const ran: string[] = [];
    immediate.set(() => ran.push("a"));
    const b = immediate.set(() => ran.push("b"));
    immediate.set(() => {
      ran.push("c");
      immediate.set(() => ran.push("d"));
    });
    immediate.clear(b);
    expect(ran).toEqual([]);
    await settled();
    expect(ran).toEqual(["a", "c", "d"]);
    expect(other).not.toHaveBeenCalled();
    window.removeEventListener("message", other);
  });
});
