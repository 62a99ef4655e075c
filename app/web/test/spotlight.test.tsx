// The spotlight carousel: autoplay only with two or more slides and motion allowed, pauses, the wheel and
// the dots; and the badges it shows.
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ScoreBadge, StatusBadge } from "../src/controls/badges";
import {
  AUTOPLAY_MS,
  FADE_LEVELS,
  FADE_STEP_MS,
  SpotlightCarousel,
  type Slide,
} from "../src/views/shared/SpotlightCarousel";

const slides = (n: number): Slide[] =>
  Array.from({ length: n }, (_, i) => ({
    id: `s${i}`,
    title: `Title ${i}`,
    genres: ["local", "Drama"],
    onClick: vi.fn(),
  }));
const BOX = { top: 60, left: 24, width: 900, height: 400 };
const current = () => screen.getByRole("group", { name: /of \d+$/ }).getAttribute("aria-label");

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue({
    top: 0,
    bottom: 300,
    left: 0,
    right: 800,
    width: 800,
    height: 300,
  } as DOMRect);
});
afterEach(() => vi.useRealTimers());

describe("spotlight", () => {
  it("advances every 8 s on screen and wraps", () => {
    render(<SpotlightCarousel box={BOX} scrollRoot={null} slides={slides(2)} />);
    expect(current()).toBe("1 of 2");
    act(() => vi.advanceTimersByTime(AUTOPLAY_MS));
    expect(current()).toBe("2 of 2");
    act(() => vi.advanceTimersByTime(AUTOPLAY_MS));
    expect(current()).toBe("1 of 2");
  });

  it.each([
    ["one slide", 1, false],
    ["reduced motion", 3, true],
  ])("never advances with %s", (_, n, reduced) => {
    render(<SpotlightCarousel box={BOX} scrollRoot={null} slides={slides(n)} reducedMotion={reduced} />);
    act(() => vi.advanceTimersByTime(AUTOPLAY_MS * 3));
    expect(current()).toBe(`1 of ${n}`);
    expect(screen.queryByRole("button", { name: "Pause spotlight" })).toBeNull();
    expect(screen.queryByRole("group", { name: "Spotlight series" })).toBeNull();
  });

  it("holds while hovered or paused, and starts a fresh period on play", () => {
    const { container } = render(<SpotlightCarousel box={BOX} scrollRoot={null} slides={slides(3)} />);
    const section = container.querySelector("section")!;
    fireEvent.mouseEnter(section);
    act(() => vi.advanceTimersByTime(AUTOPLAY_MS * 2));
    expect(current()).toBe("1 of 3");
    fireEvent.click(screen.getByRole("button", { name: "Pause spotlight" }));
    fireEvent.mouseLeave(section);
    act(() => vi.advanceTimersByTime(AUTOPLAY_MS * 2));
    expect(current()).toBe("1 of 3");
    fireEvent.mouseEnter(section);
    fireEvent.click(screen.getByRole("button", { name: "Play spotlight" }));
    act(() => vi.advanceTimersByTime(AUTOPLAY_MS - 1));
    expect(current()).toBe("1 of 3");
    act(() => vi.advanceTimersByTime(1));
    expect(current()).toBe("2 of 3");
  });

  it.each([
    ["unfocused", () => window.dispatchEvent(new Event("blur")), () => window.dispatchEvent(new Event("focus"))],
    [
      "hidden",
      () => {
        vi.spyOn(document, "hidden", "get").mockReturnValue(true);
        document.dispatchEvent(new Event("visibilitychange"));
      },
      () => {
        vi.spyOn(document, "hidden", "get").mockReturnValue(false);
        document.dispatchEvent(new Event("visibilitychange"));
      },
    ],
  ])("holds while the window is %s and goes on with the period it was in", (_, away, back) => {
    render(<SpotlightCarousel box={BOX} scrollRoot={null} slides={slides(3)} />);
    act(() => vi.advanceTimersByTime(AUTOPLAY_MS / 4));
    act(() => void away());
    act(() => vi.advanceTimersByTime(AUTOPLAY_MS * 3));
    expect(current()).toBe("1 of 3");
    act(() => void back());
    act(() => vi.advanceTimersByTime((AUTOPLAY_MS * 3) / 4 - 1));
    expect(current()).toBe("1 of 3");
    act(() => vi.advanceTimersByTime(1));
    expect(current()).toBe("2 of 3");
    // Away and back twice inside one period: the time seen adds up to one period.
    act(() => vi.advanceTimersByTime(AUTOPLAY_MS / 2));
    act(() => void away());
    act(() => vi.advanceTimersByTime(AUTOPLAY_MS));
    act(() => void back());
    act(() => void away());
    act(() => void back());
    act(() => vi.advanceTimersByTime(AUTOPLAY_MS / 2 - 1));
    expect(current()).toBe("2 of 3");
    act(() => vi.advanceTimersByTime(1));
    expect(current()).toBe("3 of 3");
  });

  it("starts a fresh period when a pause of the user's ends while the window was away", () => {
    const { container } = render(<SpotlightCarousel box={BOX} scrollRoot={null} slides={slides(3)} />);
    const section = container.querySelector("section")!;
    act(() => vi.advanceTimersByTime(AUTOPLAY_MS / 2));
    act(() => void window.dispatchEvent(new Event("blur")));
    fireEvent.mouseEnter(section);
    fireEvent.mouseLeave(section);
    act(() => vi.advanceTimersByTime(AUTOPLAY_MS));
    expect(current()).toBe("1 of 3");
    act(() => void window.dispatchEvent(new Event("focus")));
    act(() => vi.advanceTimersByTime(AUTOPLAY_MS - 1));
    expect(current()).toBe("1 of 3");
    act(() => vi.advanceTimersByTime(1));
    expect(current()).toBe("2 of 3");
  });

  it("draws no running animation between slide changes", () => {
    const { container } = render(<SpotlightCarousel box={BOX} scrollRoot={null} slides={slides(3)} />);
    act(() => vi.advanceTimersByTime(AUTOPLAY_MS / 2));
    const animated = [...container.querySelectorAll<HTMLElement>("*")].filter((el) => el.style.animationDuration);
    expect(animated).toEqual([]);
    expect(container.querySelector(".pln-spot-dot.pln-on")).not.toBeNull();
  });

  it("keeps every slide and switches which one shows; the timer's change appears at once, the user's fades in", () => {
    const { container } = render(<SpotlightCarousel box={BOX} scrollRoot={null} slides={slides(3)} />);
    const groups = () => [...container.querySelectorAll<HTMLElement>(".pln-spot-slide")];
    const first = groups();
    const opacity = () => screen.getByRole("group", { name: /of 3$/ }).style.opacity;
    expect([current(), opacity()]).toEqual(["1 of 3", ""]);
    act(() => vi.advanceTimersByTime(AUTOPLAY_MS));
    expect([current(), opacity()]).toEqual(["2 of 3", ""]);
    fireEvent.click(screen.getByRole("button", { name: "Title 2, 3 of 3" }));
    const steps = [opacity()];
    for (let i = 0; i < FADE_LEVELS.length; i++) {
      act(() => vi.advanceTimersByTime(FADE_STEP_MS));
      steps.push(opacity());
    }
    expect([current(), ...steps]).toEqual(["3 of 3", ...FADE_LEVELS.map(String), ""]);
    expect(groups()).toEqual(first);
    expect(groups().map((g) => g.hidden)).toEqual([true, true, false]);
  });

  it("fades nothing with reduced motion", () => {
    render(<SpotlightCarousel box={BOX} scrollRoot={null} slides={slides(3)} reducedMotion hold />);
    fireEvent.wheel(screen.getByRole("region", { name: "Spotlight" }), { deltaX: 60, deltaY: 0 });
    expect(current()).toBe("2 of 3");
    expect(screen.getByRole("group", { name: /of 3$/ }).style.opacity).toBe("");
  });

  it("steps one slide for a 200 px horizontal swipe and ignores vertical wheels", () => {
    const { container } = render(<SpotlightCarousel box={BOX} scrollRoot={null} slides={slides(3)} hold />);
    const section = container.querySelector("section")!;
    for (let i = 0; i < 20; i++) {
      fireEvent.wheel(section, { deltaX: 10, deltaY: 1 });
      act(() => vi.advanceTimersByTime(16));
    }
    expect(current()).toBe("2 of 3");
    fireEvent.wheel(section, { deltaX: 10, deltaY: 400 });
    act(() => vi.advanceTimersByTime(300));
    fireEvent.wheel(section, { deltaX: -60, deltaY: 0 });
    expect(current()).toBe("1 of 3");
  });

  it("shows a slide by its dot, leaves out the local genre and offers the right main action", () => {
    const s = slides(3);
    s[1]!.onStart = vi.fn();
    render(<SpotlightCarousel box={BOX} scrollRoot={null} slides={s} hold />);
    fireEvent.click(screen.getByRole("button", { name: "Title 1, 2 of 3" }));
    expect(current()).toBe("2 of 3");
    expect(screen.queryByText("local")).toBeNull();
    expect(within(screen.getByRole("group", { name: "2 of 3" })).getByText("Drama")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Start reading" }));
    expect(s[1]!.onStart).toHaveBeenCalled();
  });
});

describe("badges", () => {
  it.each([
    [0, null],
    [undefined, null],
    [72, "7.2"],
  ])("score %j shows %j", (score, text) => {
    const { container } = render(<ScoreBadge score={score} />);
    expect(container.textContent ? container.textContent.replace("★", "").trim() : null).toBe(text);
  });

  it("draws Hiatus as a dimmer HIATUS pill over art and nothing for no status", () => {
    const { container, rerender } = render(<StatusBadge status="Hiatus" overArt />);
    expect(container.textContent).toContain("HIATUS");
    expect(container.querySelector(".pln-status-dim")).not.toBeNull();
    rerender(<StatusBadge status="" />);
    expect(container.textContent).toBe("");
  });
});
