// The root's rows of the open series: its volume list asked once per path, its chapter numbers once per
// path and chapter count when the volume list does not number them; and the folder's completeness against its plan.
import { useEffect, useMemo, useRef, useState } from "react";
import { chapterNumbers, seriesVolumes } from "../api/library";
import { planCompleteness, type PlanVolume, type VolumeCompleteness } from "../api/organize";
import type { LibrarySeries, VolumePlanEntry } from "./types";
import { buildVolumeRows, type VolumeRow } from "./volumeRows";

type Update<T> = T | ((old: T) => T);

export function useVolumeRows(
  cur: LibrarySeries | null,
  volumeLists: Record<string, unknown>,
  setVolumeLists: (m: Update<Record<string, unknown>>) => void,
): VolumeRow[] {
  const path = cur?.path ?? "";
  const chapters = cur?.chapters ?? 0;
  const asked = useRef(new Set<string>());
  const [numbers, setNumbers] = useState<{ key: string; list: number[] | null } | null>(null);
  const known = path !== "" && path in volumeLists;
  const list = known ? volumeLists[path] : null;

  // A rescan drops the path from the map, so it is asked again.
  useEffect(() => {
    if (!path || known || asked.current.has(path)) return;
    asked.current.add(path);
    seriesVolumes(path)
      .then((v) => setVolumeLists((m) => ({ ...m, [path]: v ?? null })))
      .finally(() => asked.current.delete(path));
  }, [path, known, setVolumeLists]);

  const numbersKey = `${path}\u0000${chapters}`;
  const needNumbers = known && list == null;
  useEffect(() => {
    if (!needNumbers || numbers?.key === numbersKey) return;
    let alive = true;
    chapterNumbers(path).then((n) => alive && setNumbers({ key: numbersKey, list: Array.isArray(n) ? n : null }));
    return () => {
      alive = false;
    };
  }, [needNumbers, numbersKey, numbers?.key, path]);

  return useMemo(() => {
    if (!cur) return [];
    const nums = numbers?.key === numbersKey ? numbers.list : null;
    return buildVolumeRows(cur, list, nums).filter((r) => r.startIndex < chapters);
  }, [cur, list, numbers, numbersKey, chapters]);
}

/** The folder's completeness against the plan's volumes, asked again when the path, the plan or the folder's
 *  `stamp` (its chapter count and time) changes; null while unknown or without a plan. */
export function usePlanCompleteness(
  path: string,
  plan: VolumePlanEntry[] | null,
  stamp: string,
): VolumeCompleteness[] | null {
  const planKey = plan && plan.length > 0 ? JSON.stringify(plan) : "";
  const key = `${path}\u0000${stamp}\u0000${planKey}`;
  const [got, setGot] = useState<{ key: string; list: VolumeCompleteness[] } | null>(null);
  useEffect(() => {
    if (!path || !planKey) return;
    let alive = true;
    void planCompleteness(path, JSON.parse(planKey) as PlanVolume[]).then((list) => alive && setGot({ key, list }));
    return () => {
      alive = false;
    };
  }, [key, path, planKey]);
  return got?.key === key ? got.list : null;
}
