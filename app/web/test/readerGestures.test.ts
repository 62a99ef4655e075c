import { describe, expect, it } from "vitest";
import { SwipePager, wheelPixels, type WheelInput } from "../src/reader/swipePager";
import { NO_ZOOM, clampPercent, pan, toggleZoom, wheelZoom, zoomAt } from "../src/reader/zoom";

function stroke(parts: { dx: number; dy?: number; n: number }[], start = 0, gap = 10): WheelInput[] {
  const out: WheelInput[] = [];
  let t = start;
  for (const p of parts)
    for (let i = 0; i < p.n; i++) {
      out.push({ dx: p.dx, dy: p.dy ?? 0, time: t });
      t += gap;
    }
  return out;
}

/** A trackpad's inertia: deltas that decay towards zero. */
function inertia(from: number, start: number, n = 30): WheelInput[] {
  const out: WheelInput[] = [];
  let dx = from;
  for (let i = 0; i < n; i++, dx *= 0.85) out.push({ dx: Math.round(dx), dy: 0, time: start + i * 10 });
  return out;
}

function run(events: WheelInput[], rtl = false) {
  const turns: string[] = [];
  const pans: [number, number][] = [];
  const pager = new SwipePager();
  let suppressed = 0;
  for (const e of events)
    if (
      pager.wheel(e, {
        zoomed: false,
        rtl,
        pan: (x, y) => pans.push([x, y]),
        turn: (next) => turns.push(next ? "next" : "prev"),
      })
    )
      suppressed++;
  return { turns, suppressed };
}

describe("trackpad swipe pager", () => {
  it.each([
    ["200 px in one stroke turns one page", stroke([{ dx: 20, n: 10 }]), false, ["next"]],
    ["its inertia does not turn a second one", [...stroke([{ dx: 20, n: 10 }]), ...inertia(20, 100)], false, ["next"]],
    [
      "reversing in the same stroke turns back",
      stroke([
        { dx: 20, n: 10 },
        { dx: -25, n: 10 },
      ]),
      false,
      ["next", "prev"],
    ],
    [
      "a fresh push after the inertia turns again",
      [...stroke([{ dx: 20, n: 10 }]), ...inertia(20, 100, 12), ...stroke([{ dx: 30, n: 8 }], 220)],
      false,
      ["next", "next"],
    ],
    ["a vertical two-finger scroll never turns", stroke([{ dx: 3, dy: 30, n: 30 }]), false, []],
    ["in rtl the same swipe turns back", stroke([{ dx: 20, n: 10 }]), true, ["prev"]],
    ["in rtl a leftward swipe turns forward", stroke([{ dx: -20, n: 10 }]), true, ["next"]],
    [
      "a pause of 180 ms ends the gesture",
      [...stroke([{ dx: 20, n: 10 }]), ...stroke([{ dx: 20, n: 10 }], 300)],
      false,
      ["next", "next"],
    ],
    ["small strokes below 50 px turn nothing", stroke([{ dx: 10, n: 4 }]), false, []],
  ])("%s", (_name, events, rtl, want) => {
    expect(run(events, rtl).turns).toEqual(want);
  });

  it("lets vertical scrolling through and pans instead of turning while zoomed", () => {
    expect(run(stroke([{ dx: 0, dy: 30, n: 5 }])).suppressed).toBe(0);
    const pans: [number, number][] = [];
    const turns: boolean[] = [];
    const pager = new SwipePager();
    for (const e of stroke([{ dx: 40, dy: 5, n: 5 }]))
      pager.wheel(e, { zoomed: true, rtl: false, pan: (x, y) => pans.push([x, y]), turn: (n) => turns.push(n) });
    expect(turns).toEqual([]);
    expect(pans[0]).toEqual([-40, -5]);
  });

  it("counts wheel lines as 16 px and pages as the element's width", () => {
    expect(wheelPixels({ deltaX: 2, deltaY: 1, deltaMode: 1 }, 800)).toEqual({ dx: 32, dy: 16 });
    expect(wheelPixels({ deltaX: 1, deltaY: 0, deltaMode: 2 }, 800)).toEqual({ dx: 800, dy: 0 });
  });
});

describe("zoom arithmetic", () => {
  const W = 1000;
  const H = 800;
  it("double-click zooms to 2.5 keeping the point under the pointer, and back", () => {
    const s = toggleZoom(NO_ZOOM, 400, 300, W, H);
    expect(s).toEqual({ z: 2.5, x: 400 - 2.5 * 400, y: 300 - 2.5 * 300 });
    // The page point under the pointer is (X - x) / z.
    expect((400 - s.x) / s.z).toBeCloseTo(400);
    expect(toggleZoom(s, 10, 10, W, H)).toEqual(NO_ZOOM);
  });

  it("never leaves empty space past the page edges", () => {
    const corner = zoomAt(NO_ZOOM, 2, W, H, W, H);
    expect(corner).toEqual({ z: 2, x: -W, y: -H });
    const s = zoomAt(NO_ZOOM, 3, 500, 400, W, H);
    for (const [dx, dy] of [
      [1e5, 1e5],
      [-1e5, -1e5],
      [300, -50],
    ]) {
      const p = pan(s, dx, dy, W, H);
      expect(p.x).toBeLessThanOrEqual(0);
      expect(p.y).toBeLessThanOrEqual(0);
      expect(p.x).toBeGreaterThanOrEqual((1 - p.z) * W);
      expect(p.y).toBeGreaterThanOrEqual((1 - p.z) * H);
    }
    expect(pan(NO_ZOOM, 50, 50, W, H)).toEqual(NO_ZOOM);
  });

  it.each([
    [1, -100, 1.25],
    [3.9, -100, 4],
    [4, -100, 4],
    [1.25, 100, 1],
    [1, 100, 1],
  ])("Ctrl + wheel from %s by %s gives %s", (z, deltaY, want) => {
    const from = z === 1 ? NO_ZOOM : zoomAt(NO_ZOOM, z, 0, 0, W, H);
    expect(wheelZoom(from, deltaY, 200, 200, W, H).z).toBe(want);
  });

  it.each([
    [150, 150],
    [99, 100],
    [401, 400],
    [152.6, 153],
    ["abc", 100],
    [Infinity, 100],
  ])("zoom percentage %s → %s", (v, want) => {
    expect(clampPercent(v)).toBe(want);
  });
});
