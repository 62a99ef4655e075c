// The badge celebration: the chime's notes and start times on a recording audio context, and the card's
// turns (by itself unless held, "Next", "Close", "See badges", Escape) with its sound switch.
import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { badgeById, type Badge } from "../src/profiles/badges";
import { MASTER_GAIN, playChime, type ChimeContext } from "../src/profiles/chime";
import { BadgeCelebration, CARD_MS, LEAVE_MS } from "../src/views/badges/BadgeCelebration";

interface Recorded {
  type: string;
  freqs: [string, number, number][];
  start: number;
  stop: number;
}

/** An audio context that records what is asked of it, starting at `currentTime`. */
function recordingContext(currentTime = 10) {
  const oscillators: Recorded[] = [];
  const gains: { value: number }[] = [];
  const param = (log?: [string, number, number][]) => ({
    value: 0,
    setValueAtTime: (v: number, t: number) => log?.push(["set", v, t]),
    exponentialRampToValueAtTime: (v: number, t: number) => log?.push(["ramp", v, t]),
  });
  const ctx = {
    currentTime,
    destination: {},
    createGain: () => {
      const g = { gain: param(), connect: () => {} };
      gains.push(g.gain);
      return g;
    },
    createOscillator: () => {
      const rec: Recorded = { type: "", freqs: [], start: NaN, stop: NaN };
      oscillators.push(rec);
      return {
        set type(t: string) {
          rec.type = t;
        },
        frequency: param(rec.freqs),
        connect: () => {},
        start: (t: number) => (rec.start = t),
        stop: (t: number) => (rec.stop = t),
      };
    },
  };
  return { ctx: ctx as unknown as ChimeContext, oscillators, gains };
}

const near = (a: number, b: number) => Math.abs(a - b) < 1e-9;

describe("the chime", () => {
  it.each<[string, boolean, number[]]>([
    ["plain", false, [659.25, 987.77, 1318.51]],
    ["gold", true, [659.25, 830.61, 987.77, 1318.51]],
  ])("plays the %s notes at their times", (_, gold, notes) => {
    const { ctx, oscillators, gains } = recordingContext(10);
    playChime(ctx, gold);
    expect(gains[0].value).toBe(MASTER_GAIN);
    const at = (o: Recorded) => Math.round((o.start - 10) * 1000);
    const [sweep, ...rest] = oscillators;
    expect([sweep.type, sweep.freqs[0][1], at(sweep)]).toEqual(["sine", 330, 150]);
    expect(near(sweep.freqs[1][1], 858) && near(sweep.freqs[1][2], 10.47)).toBe(true);

    const triangles = rest.filter((o) => o.type === "triangle");
    expect(triangles.map((o) => o.freqs[0][1])).toEqual(notes);
    expect(triangles.map(at)).toEqual(notes.map((_, i) => 440 + 60 * i));
    // Each note 0.1 s shorter than the one before, the first 1.1 s long.
    expect(triangles.map((o) => Math.round((o.stop - o.start) * 100) / 100)).toEqual(
      notes.map((_, i) => Math.round((1.1 - 0.1 * i + 0.02) * 100) / 100),
    );
    // Each with a sine an octave up.
    for (const t of triangles)
      expect(rest.some((o) => o.type === "sine" && o.start === t.start && o.freqs[0][1] === t.freqs[0][1] * 2)).toBe(
        true,
      );

    const sparkles = rest.filter((o) => o.type === "sine" && Math.round((o.stop - o.start) * 100) === 14);
    expect(sparkles.map((o) => o.freqs[0][1])).toEqual([2093, 2637, 3136, 2349, 2794, 3520]);
    expect(sparkles.map(at)).toEqual([620, 690, 760, 830, 900, 970]);

    const glide = oscillators[oscillators.length - 1];
    expect([glide.freqs[0][1], at(glide)]).toEqual([2637, 1000]);
    expect(near(glide.freqs[1][1], 2637 * 1.5) && near(glide.freqs[1][2], 11.45)).toBe(true);
  });
});

describe("the effects' audio output", () => {
  afterEach(() => {
    delete (window as { AudioContext?: unknown }).AudioContext;
    vi.resetModules();
  });

  /** A stand-in output that records what was asked of it and whether it is running. */
  function fakeOutput() {
    const made: { resume: ReturnType<typeof vi.fn>; suspend: ReturnType<typeof vi.fn>; running: boolean }[] = [];
    (window as { AudioContext?: unknown }).AudioContext = class {
      // Opened running, as a web view that lets the page play sound at once does.
      running = true;
      resume = vi.fn(() => {
        this.running = true;
        return Promise.resolve();
      });
      suspend = vi.fn(() => {
        this.running = false;
        return Promise.resolve();
      });
      constructor() {
        made.push(this);
      }
    };
    return made;
  }

  it("is opened once at start, resumed on the first key or pointer press only, and left suspended", async () => {
    const made = fakeOutput();
    vi.resetModules();
    const { startEffectsAudio, effectsAudio } = await import("../src/controls/effectsAudio");
    startEffectsAudio();
    startEffectsAudio();
    expect(effectsAudio()).toBe(made[0]);
    expect(made).toHaveLength(1);
    expect(made[0].resume).not.toHaveBeenCalled();
    // A running output mixes silence all the time: the idle window must not keep one.
    await vi.waitFor(() => expect(made[0].running).toBe(false));
    fireEvent.pointerDown(window);
    fireEvent.keyDown(window, { key: "a" });
    expect(made[0].resume).toHaveBeenCalledTimes(1);
    await vi.waitFor(() => expect(made[0].running).toBe(false));
  });

  it("runs only while effects sound, however they overlap", async () => {
    const made = fakeOutput();
    vi.resetModules();
    vi.useFakeTimers();
    try {
      const { playEffect } = await import("../src/controls/effectsAudio");
      const played: string[] = [];
      playEffect(() => played.push("long"), 1.5);
      await vi.advanceTimersByTimeAsync(0);
      expect([played, made[0].running]).toEqual([["long"], true]);
      await vi.advanceTimersByTimeAsync(500);
      playEffect(() => played.push("short"), 0.2);
      await vi.advanceTimersByTimeAsync(400);
      // The short one has ended; the long one still sounds.
      expect([played, made[0].running]).toEqual([["long", "short"], true]);
      await vi.advanceTimersByTimeAsync(800);
      expect(made[0].running).toBe(false);
    } finally {
      vi.useRealTimers();
    }
  });

  it("is none where the web view has no audio", async () => {
    vi.resetModules();
    const { effectsAudio } = await import("../src/controls/effectsAudio");
    expect(effectsAudio()).toBeNull();
  });
});

describe("the celebration card", () => {
  const badges = [badgeById("streak_7")!, badgeById("top_contributor")!];
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => vi.useRealTimers());

  function show(list: Badge[] = badges) {
    const onDone = vi.fn();
    const onSeeBadges = vi.fn();
    render(<BadgeCelebration badges={list} onDone={onDone} onSeeBadges={onSeeBadges} />);
    return { onDone, onSeeBadges };
  }
  const advance = (ms: number) => act(() => vi.advanceTimersByTime(ms));

  it("moves on after 8000 ms and ends after the last card, each leave taking 220 ms", () => {
    const { onDone } = show();
    screen.getByRole("dialog", { name: "New badge · 1 of 2" });
    screen.getByText("Week streak");
    screen.getByText("Read 7 days in a row.");
    advance(CARD_MS - 1);
    screen.getByText("Week streak");
    advance(1 + LEAVE_MS);
    screen.getByRole("dialog", { name: "New badge · 2 of 2" });
    screen.getByText("Contributor of the month");
    screen.getByRole("button", { name: "Close" });
    advance(CARD_MS + LEAVE_MS - 1);
    expect(onDone).not.toHaveBeenCalled();
    advance(1);
    expect(onDone).toHaveBeenCalledTimes(1);
  });

  it("stays while the pointer or the focus is on it", () => {
    const { onDone } = show([badges[0]]);
    const card = screen.getByRole("dialog", { name: "New badge" });
    fireEvent.pointerEnter(card);
    advance(CARD_MS * 3);
    fireEvent.pointerLeave(card);
    act(() => screen.getByRole("button", { name: "Close" }).focus());
    advance(CARD_MS * 3);
    expect(onDone).not.toHaveBeenCalled();
    act(() => screen.getByRole("button", { name: "Close" }).blur());
    advance(CARD_MS + LEAVE_MS);
    expect(onDone).toHaveBeenCalledTimes(1);
  });

  it.each<[string, () => void, boolean]>([
    ["Next", () => fireEvent.click(screen.getByRole("button", { name: "Next" })), false],
    ["See badges", () => fireEvent.click(screen.getByRole("button", { name: "See badges" })), true],
    ["Escape", () => fireEvent.keyDown(window, { key: "Escape" }), true],
  ])("%s", (name, press, ends) => {
    const { onDone, onSeeBadges } = show();
    press();
    advance(LEAVE_MS);
    expect(onDone).toHaveBeenCalledTimes(ends ? 1 : 0);
    expect(onSeeBadges).toHaveBeenCalledTimes(name === "See badges" ? 1 : 0);
    if (!ends) screen.getByRole("dialog", { name: "New badge · 2 of 2" });
  });

  it("mutes and unmutes its sound, remembered for the next card", () => {
    show();
    fireEvent.click(screen.getByRole("button", { name: "Mute badge sounds" }));
    expect(localStorage.getItem("pagelin.badges.muted")).toBe("1");
    fireEvent.click(screen.getByRole("button", { name: "Turn on badge sounds" }));
    expect(localStorage.getItem("pagelin.badges.muted")).toBe("0");
  });
});
