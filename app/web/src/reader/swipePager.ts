// Trackpad swipes: one horizontal two-finger stroke turns one page; its inertia does not turn another, a
// reversal or a fresh push in the same stroke does.
export const SWIPE = {
  turnPx: 50,
  gapMs: 180,
  axisPx: 4,
  smoothing: 0.35,
  reversal: 6,
  decay: 0.6,
  repush: 2.2,
  linePx: 16,
} as const;

export interface WheelInput {
  dx: number;
  dy: number;
  time: number;
}

export interface PagerTarget {
  zoomed: boolean;
  rtl: boolean;
  pan(dx: number, dy: number): void;
  turn(next: boolean): void;
}

export class SwipePager {
  private last = -Infinity;
  private acc = 0;
  private smoothed = 0;
  private fired = false;
  private firedDir = 0;
  private peak = 0;
  private trough = 0;
  private axis: "h" | "v" | null = null;
  private sumX = 0;
  private sumY = 0;

  /** One wheel event; answers true when its default (scrolling) must be suppressed. */
  wheel({ dx, dy, time }: WheelInput, t: PagerTarget): boolean {
    if (time - this.last > SWIPE.gapMs) {
      this.acc = 0;
      this.smoothed = 0;
      this.fired = false;
      this.axis = null;
      this.sumX = 0;
      this.sumY = 0;
    }
    this.last = time;
    if (t.zoomed) {
      t.pan(-dx, -dy);
      return true;
    }
    this.sumX += Math.abs(dx);
    this.sumY += Math.abs(dy);
    if (!this.axis && this.sumX + this.sumY >= SWIPE.axisPx) this.axis = this.sumX > this.sumY ? "h" : "v";
    if (this.axis === "v") return false;
    if (!this.axis && this.sumY >= this.sumX) return false;
    this.smoothed = SWIPE.smoothing * dx + (1 - SWIPE.smoothing) * this.smoothed;
    const m = Math.abs(this.smoothed);
    if (this.fired) {
      if (m > this.peak) {
        this.peak = m;
        this.trough = m;
      } else if (m < this.trough) this.trough = m;
      const reversed = Math.sign(this.smoothed) === -this.firedDir && m >= SWIPE.reversal;
      const repushed = m >= SWIPE.reversal && this.trough < SWIPE.decay * this.peak && m > SWIPE.repush * this.trough;
      if (!reversed && !repushed) return true;
      this.fired = false;
      this.acc = 0;
    }
    this.acc += dx;
    if (Math.abs(this.acc) < SWIPE.turnPx) return true;
    const dir = Math.sign(this.acc);
    this.fired = true;
    this.firedDir = dir;
    this.peak = this.trough = m;
    this.acc = 0;
    t.turn(dir > 0 !== t.rtl);
    return true;
  }
}

/** Wheel deltas in pixels: lines are 16 px, pages the element's width. */
export function wheelPixels(
  e: { deltaX: number; deltaY: number; deltaMode: number },
  width: number,
): { dx: number; dy: number } {
  const k = e.deltaMode === 1 ? SWIPE.linePx : e.deltaMode === 2 ? width : 1;
  return { dx: e.deltaX * k, dy: e.deltaY * k };
}
