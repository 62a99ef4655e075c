// Book mode's frames: drawn only while a page moves, never after leaving book mode, and the package's own
// endless loop never started.
import { describe, expect, it, vi } from "vitest";
import { driveFlip, withoutOwnLoop, type FrameClock } from "../src/reader/flipRender";

/** A clock whose frames run only when the test says, one by one. */
function frameClock() {
  const queue = new Map<number, (t: number) => void>();
  let next = 1;
  let now = 1000;
  const clock: FrameClock = {
    request: (draw) => (queue.set(next, draw), next++),
    cancel: (id) => void queue.delete(id),
  };
  const step = () => {
    const [id, draw] = queue.entries().next().value ?? [];
    if (!draw) return false;
    queue.delete(id!);
    now += 16;
    draw(now);
    return true;
  };
  /** Runs frames until none is asked for, at most `limit`; how many ran. */
  const settle = (limit = 100) => {
    let n = 0;
    while (n < limit && step()) n++;
    return n;
  };
  return { clock, settle, pending: () => queue.size };
}

/** A book whose animation lasts `frames` frames once started, and whose state the test sets. */
function fakeBook() {
  const drawn: number[] = [];
  const render = {
    animation: null as { startedAt: number; left: number } | null,
    timer: 0,
    render(t: number) {
      drawn.push(t);
      this.timer = t;
      if (this.animation && --this.animation.left <= 0) this.animation = null;
    },
  };
  const book = { state: "read", getState: () => book.state, getRender: () => render };
  return { book, render, drawn };
}

describe("book mode's frames", () => {
  it.each<[string, (b: ReturnType<typeof fakeBook>) => void, number]>([
    ["nothing moving", () => {}, 1],
    ["a flip of 5 frames", ({ render }) => void (render.animation = { startedAt: 0, left: 5 }), 5],
  ])("with %s draw %i frame(s), then stop", (_what, arrange, frames) => {
    const b = fakeBook();
    const c = frameClock();
    const drive = driveFlip(b.book, c.clock);
    arrange(b);
    drive.kick();
    drive.kick(); // a second kick while a frame is asked adds none
    expect(c.settle()).toBe(frames);
    expect([drive.running, c.pending()]).toEqual([false, 0]);
  });

  it("keep drawing while the pointer folds a page, and stop once it lies flat", () => {
    const b = fakeBook();
    const c = frameClock();
    const drive = driveFlip(b.book, c.clock);
    b.book.state = "user_fold";
    drive.kick();
    expect(c.settle(20)).toBe(20);
    expect(drive.running).toBe(true);
    b.book.state = "read";
    expect(c.settle()).toBe(1);
    expect(drive.running).toBe(false);
  });

  it("time a flip from its first frame, not from a frame long past", () => {
    const b = fakeBook();
    const c = frameClock();
    const drive = driveFlip(b.book, c.clock);
    drive.kick();
    c.settle();
    const started: number[] = [];
    const draw = b.render.render.bind(b.render);
    b.render.render = (t: number) => (b.render.animation && started.push(b.render.animation.startedAt, t), draw(t));
    b.render.animation = { startedAt: 3, left: 2 };
    drive.kick();
    c.settle();
    expect(started[0]).toBe(started[1]);
  });

  it("draw nothing after leaving book mode, even when asked", () => {
    const b = fakeBook();
    const c = frameClock();
    const drive = driveFlip(b.book, c.clock);
    b.render.animation = { startedAt: 0, left: 50 };
    drive.kick();
    c.settle(3);
    const before = b.drawn.length;
    drive.stop();
    drive.kick();
    expect(c.settle()).toBe(0);
    expect([b.drawn.length, drive.running]).toEqual([before, false]);
  });

  it("build the book without the package's own loop, and give the window its frames back", () => {
    const real = window.requestAnimationFrame;
    const windowFrames = vi.fn(() => 7);
    window.requestAnimationFrame = windowFrames;
    try {
      const made = withoutOwnLoop(() => {
        const loop = () => requestAnimationFrame(loop);
        requestAnimationFrame(loop);
        return "book";
      });
      expect([made, windowFrames.mock.calls.length, window.requestAnimationFrame]).toEqual(["book", 0, windowFrames]);
      expect(() =>
        withoutOwnLoop(() => {
          throw new Error("bad pages");
        }),
      ).toThrow("bad pages");
      expect(window.requestAnimationFrame).toBe(windowFrames);
    } finally {
      window.requestAnimationFrame = real;
    }
  });
});
