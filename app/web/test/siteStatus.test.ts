// Read Together without the site: only a room service at an address of its own can be reached.
import { afterEach, describe, expect, it } from "vitest";
import { togetherAvailable } from "../src/site/siteStatus";

afterEach(() => localStorage.clear());

describe("togetherAvailable", () => {
  it.each([
    [true, null, true],
    [false, null, false],
    [false, "ws://127.0.0.1:4000/together", true],
    [false, "wss://rooms.example.org/together", true],
    [false, "wss://rooms.pagelin.invalid/together", false],
    [false, "not an address", false],
  ])("site %j, stored room address %j: %j", (site, stored, expected) => {
    if (stored) localStorage.setItem("pagelin.together.url", stored);
    expect(togetherAvailable(site)).toBe(expected);
  });
});
