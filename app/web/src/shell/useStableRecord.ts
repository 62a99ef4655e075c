// A record that keeps its identity while every field keeps its own: context readers re-render only when a
// field changed, without a hand-kept list of dependencies.
import { useRef } from "react";

export function useStableRecord<T extends object>(next: T): T {
  const kept = useRef(next);
  const prev = kept.current as Record<string, unknown>;
  const keys = Object.keys(next) as (keyof T & string)[];
  const same = keys.length === Object.keys(prev).length && keys.every((k) => Object.is(prev[k], next[k]));
  if (!same) kept.current = next;
  return kept.current;
}
