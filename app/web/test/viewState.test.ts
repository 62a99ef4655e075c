// Where each navigation puts its view, with one view or two.
import { describe, expect, it } from "vitest";
import {
  activeView,
  closeHalf,
  INITIAL_VIEW_STATE,
  openInOtherHalf,
  openView,
  swapHalves,
  type ViewState,
} from "../src/frameState/viewState";

const one = (a: string): ViewState => ({ halves: { a, b: null }, focused: "a" });
const two = (a: string, b: string, focused: "a" | "b"): ViewState => ({ halves: { a, b }, focused });

type Step = (get: () => ViewState, set: (s: ViewState) => void) => void;
const open =
  (id: string): Step =>
  (get, set) =>
    set(openView(get(), id));
const beside =
  (id: string): Step =>
  (get, set) =>
    openInOtherHalf(get, set, () => open(id)(get, set));
const close =
  (h: "a" | "b"): Step =>
  (get, set) =>
    set(closeHalf(get(), h));
const swap: Step = (get, set) => set(swapHalves(get()));

describe("navigation", () => {
  it.each<[string, ViewState, Step, ViewState]>([
    ["one view: every navigation replaces it", one("library"), open("series"), one("series")],
    [
      "the reader replaces the series in the right half",
      two("library", "series", "b"),
      open("reader"),
      two("library", "reader", "b"),
    ],
    [
      "the reader goes where the series is, even from the other half",
      two("series", "library", "b"),
      open("reader"),
      two("reader", "library", "a"),
    ],
    [
      "a view of another family goes to the focused half",
      two("library", "settings", "a"),
      open("discover"),
      two("discover", "settings", "a"),
    ],
    [
      "opening what the focused half shows changes nothing",
      two("library", "settings", "b"),
      open("settings"),
      two("library", "settings", "b"),
    ],
    ["beside one view opens the right half", one("library"), beside("settings"), two("library", "settings", "b")],
    ["beside, the same family goes left and the placeholder goes", one("library"), beside("library"), one("library")],
    [
      "the library from the picker focuses the left half and leaves Discover",
      two("library", "discover", "b"),
      beside("library"),
      two("library", "discover", "a"),
    ],
    ["closing the left half keeps the right one's view", two("library", "settings", "b"), close("a"), one("settings")],
    ["closing with one view does nothing", one("library"), close("a"), one("library")],
    [
      "swapping exchanges the views and moves the focus",
      two("library", "settings", "a"),
      swap,
      two("settings", "library", "b"),
    ],
    ["swapping one view does nothing", one("library"), swap, one("library")],
  ])("%s", (_, start, step, end) => {
    let s = start;
    step(
      () => s,
      (n) => (s = n),
    );
    expect(s).toEqual(end);
  });

  it("starts with the library alone, and the active view follows the focus only when split", () => {
    expect(INITIAL_VIEW_STATE).toEqual(one("library"));
    expect(activeView(two("library", "reader", "b"))).toBe("reader");
    expect(activeView({ halves: { a: "library", b: null }, focused: "b" })).toBe("library");
  });
});
