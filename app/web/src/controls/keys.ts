import type { KeyboardEvent } from "react";

/** Enter or Space on the element itself (not a child) runs the action. */
export function activateOnKey(action: () => void) {
  return (e: KeyboardEvent) => {
    if (e.target !== e.currentTarget) return;
    if (e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      action();
    }
  };
}

/** Where a key moves the selection in a row of `n` tabs from `i`: the arrows wrap, Home and End go to the
 *  ends; -1 for any other key. */
export function tabKeyTarget(key: string, i: number, n: number): number {
  if (n === 0) return -1;
  if (key === "ArrowRight" || key === "ArrowDown") return (i + 1) % n;
  if (key === "ArrowLeft" || key === "ArrowUp") return (i - 1 + n) % n;
  if (key === "Home") return 0;
  if (key === "End") return n - 1;
  return -1;
}
